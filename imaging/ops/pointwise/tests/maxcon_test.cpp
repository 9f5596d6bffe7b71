#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/pointwise/maxcon.h"
#include "services/kernel/exception.h"
#include "services/testing/thrown_message.h"

namespace {

// One row; the values come channel by channel, as the image stores them.
template <class T>
QelImage<T> RowOf(const std::vector<T>& values, int channels = 1) {
    const int w = static_cast<int>(values.size()) / channels;
    return QelImage<T>(QelRect{0, 0, 0, 0, w - 1, 0, 0, 0}, channels, values.data());
}

std::vector<int> BytesOf(const QelImage<QelByte>& image) {
    std::vector<int> out;
    for (int c = 0; c < image.GetCSz(); ++c)
        for (int x = image.GetRoD().BeginX(); x <= image.GetRoD().EndX(); ++x)
            out.push_back(image(x, 0, 0, 0, c));
    return out;
}

// Each range's own values and where they land; the factor is rounded once, so some ranges top
// out at 254.
TEST(QelMaxcon, IntegerRanges) {
    EXPECT_EQ(BytesOf(QelMaxcon(RowOf<QelByte>({10, 11, 12, 13}))),
              (std::vector<int>{0, 85, 170, 255}));
    EXPECT_EQ(BytesOf(QelMaxcon(RowOf<QelByte>({0, 5, 25}))), (std::vector<int>{0, 51, 254}));
    EXPECT_EQ(BytesOf(QelMaxcon(RowOf<QelByte>({0, 50, 100}))), (std::vector<int>{0, 127, 254}));
    EXPECT_EQ(BytesOf(QelMaxcon(RowOf<QelByte>({0, 1, 128, 254, 255}))),
              (std::vector<int>{0, 1, 128, 254, 255}));
    EXPECT_EQ(BytesOf(QelMaxcon(RowOf<QelShort>({-100, 0, 100}))), (std::vector<int>{0, 127, 254}));
    EXPECT_EQ(BytesOf(QelMaxcon(RowOf<QelLong>({-3, -2, 0}))), (std::vector<int>{0, 85, 255}));
    const bool both[] = {false, true, true};
    EXPECT_EQ(BytesOf(QelMaxcon(QelImage<QelBool>(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 1, both))),
              (std::vector<int>{0, 255, 255}));
}

TEST(QelMaxcon, FlatImagesGiveZero) {
    EXPECT_EQ(BytesOf(QelMaxcon(RowOf<QelShort>({-9, -9, -9}, 3))), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(BytesOf(QelMaxcon(QelImage<QelBool>(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 1, true))),
              (std::vector<int>{0, 0}));
    EXPECT_EQ(BytesOf(QelMaxcon(RowOf<QelReal>({2.5, 2.5}))), (std::vector<int>{0, 0}));
}

TEST(QelMaxcon, OneRangeForAllChannels) {
    // Channels spanning 0..50, 0..100 and 50..100 are stretched with min 0 and max 100.
    const QelImage<QelByte> out = QelMaxcon(RowOf<QelByte>({0, 50, 0, 100, 50, 100}, 3));
    EXPECT_EQ(out.GetCSz(), 3);
    EXPECT_EQ(BytesOf(out), (std::vector<int>{0, 127, 0, 254, 127, 254}));
}

TEST(QelMaxcon, RealImages) {
    EXPECT_EQ(BytesOf(QelMaxcon(RowOf<QelSReal>({-1.0f, 0.0f, 1.0f}))),
              (std::vector<int>{0, 127, 255}));
    // A NaN pixel gives 0 and the others stretch over the numbers.
    EXPECT_EQ(BytesOf(QelMaxcon(RowOf<QelReal>({0.0, NAN, 255.0}))), (std::vector<int>{0, 0, 255}));
    // An infinite pixel makes the factor 0 and its own product NaN: 0 everywhere.
    EXPECT_EQ(BytesOf(QelMaxcon(RowOf<QelReal>({0.0, 7.0, HUGE_VAL}))),
              (std::vector<int>{0, 0, 0}));
}

TEST(QelMaxcon, WideLongRangesStillStretch) {
    // max - min does not fit in 32 bits: the difference is taken exactly.
    EXPECT_EQ(BytesOf(QelMaxcon(RowOf<QelLong>({INT32_MIN, 0, INT32_MAX}))),
              (std::vector<int>{0, 127, 255}));
}

TEST(QelMaxcon, RegionAndErrors) {
    QelImage<QelShort> big(QelRect{0, 0, 0, 0, 9, 0, 0, 0}, 1, QelShort{0});
    big(0, 0, 0, 0, 0) = -1000;
    big(3, 0, 0, 0, 0) = 10;
    const QelImage<QelByte> out = QelMaxcon(big.Cut(QelRect{2, 0, 0, 0, 5, 0, 0, 0}));
    EXPECT_EQ(out.GetRoD().Rect(), (QelRect{2, 0, 0, 0, 5, 0, 0, 0}));
    EXPECT_EQ(BytesOf(out), (std::vector<int>{0, 255, 0, 0}));
    EXPECT_EQ(ThrownMessage([] { QelMaxcon(QelImage<QelSReal>()); }),
              "QelMinMax:Valor indefinido por imagen vacia");
}

}  // namespace
