#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "imaging/ops/geometry/translate.h"
#include "imaging/ops/morphology/fold.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;

const double kNan = qel_test::NaN;

// The double folds' NaN rules, pixel by pixel: the maximum never takes a NaN, the minimum takes
// the source unless it is greater than or equal to the destination.
TEST(QelInPlaceFolds, NaNRulesOfDoubles) {
    const auto src = Row<QelReal>({kNan, 1.0, kNan, 5.0, -0.0});
    auto maxDst = Row<QelReal>({3.0, kNan, kNan, 2.0, 0.0});
    QelMaxInPlace(maxDst, src, src.GetRoD());
    const auto m = Read(maxDst);
    EXPECT_EQ(m[0], 3.0);
    EXPECT_TRUE(std::isnan(m[1]));  // a NaN destination stays
    EXPECT_TRUE(std::isnan(m[2]));
    EXPECT_EQ(m[3], 5.0);
    EXPECT_FALSE(std::signbit(m[4]));  // equal values: the destination stays

    auto minDst = Row<QelReal>({3.0, kNan, kNan, 2.0, 0.0});
    QelMinInPlace(minDst, src, src.GetRoD());
    const auto n = Read(minDst);
    EXPECT_TRUE(std::isnan(n[0]));  // a NaN source replaces
    EXPECT_EQ(n[1], 1.0);           // and a NaN destination is replaced
    EXPECT_TRUE(std::isnan(n[2]));
    EXPECT_EQ(n[3], 2.0);
    EXPECT_FALSE(std::signbit(n[4]));
}

TEST(QelInPlaceFolds, OnlyWhereThePartMeetsTheSource) {
    // A view of the source moved by 2 covers x 2..6 of the destination; the part x 0..3.
    const auto src = Row<QelShort>({9, 9, 9, 9, 9});
    auto dst = Row<QelShort>({0, 0, 0, 0, 0, 0, 0});
    QelMaxInPlace(dst, QelTranslate(src, 2, 0, 0, 0), QelRoDRef(0, 0, 0, 0, 3, 0, 0, 0));
    EXPECT_EQ(Read(dst), (std::vector<QelShort>{0, 0, 9, 9, 0, 0, 0}));
    // A part beyond the destination writes nothing outside it.
    QelMinInPlace(dst, QelTranslate(Row<QelShort>({-1, -1, -1}), 5, 0, 0, 0),
                  QelRoDRef(-10, 0, 0, 0, 10, 0, 0, 0));
    EXPECT_EQ(Read(dst), (std::vector<QelShort>{0, 0, 9, 9, 0, -1, -1}));

    // Whole images: the two regions' intersection; bool as bytes.
    auto b = Row<QelBool>({0, 0, 1});
    QelMaxInPlace(b, QelTranslate(Row<QelBool>({1, 0}), 1, 0, 0, 0));
    EXPECT_EQ(Read(b), (std::vector<unsigned char>{0, 1, 1}));

    auto rgb = Row<QelByte>({1, 2, 3, 4}, 2);
    EXPECT_EQ(ThrownMessage([&] {
                  QelMaxInPlace(rgb, Row<QelByte>({7, 7}));
              }),
              "QelMaxInPlace: the source has fewer channels than the destination (1<2)");
}

}  // namespace
