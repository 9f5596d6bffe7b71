/*
 * Checks the threshold operations on each pixel type: QelThr keeps pixels at or above the level,
 * QelDblThr keeps those within both bounds inclusive, NaN fails every comparison, channels are
 * kept, and a random image gives the same bounds and result on one and eight threads.
 */
#include <gtest/gtest.h>

#include <vector>

#include "imaging/ops/watershed/thresholds.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

TEST(QelThr, ComparisonsOfEachType) {
    const auto bytes = Row<QelByte>({0, 5, 6, 200, 255});
    EXPECT_EQ(Read(QelThr<QelByte>(bytes, 0)), (Pixels<QelBool>{1, 1, 1, 1, 1}));
    EXPECT_EQ(Read(QelThr<QelByte>(bytes, 200)), (Pixels<QelBool>{0, 0, 0, 1, 1}));
    EXPECT_EQ(Read(QelDblThr<QelByte>(bytes, 5, 5)), (Pixels<QelBool>{0, 1, 0, 0, 0}));
    // A lower bound above the upper one selects nothing.
    EXPECT_EQ(Read(QelDblThr<QelByte>(bytes, 6, 5)), (Pixels<QelBool>{0, 0, 0, 0, 0}));
    const auto shorts = Row<QelShort>({-300, -1, 0, 7}, 2);  // two channels
    EXPECT_EQ(QelThr<QelShort>(shorts, -1).GetCSz(), 2);
    EXPECT_EQ(Read(QelThr<QelShort>(shorts, -1)), (Pixels<QelBool>{0, 1, 1, 1}));
    // Both bounds are inclusive, so INT32_MIN and -1 pass.
    EXPECT_EQ(Read(QelDblThr<QelLong>(Row<QelLong>({INT32_MIN, -1, 0, INT32_MAX}), INT32_MIN, -1)),
              (Pixels<QelBool>{1, 1, 0, 0}));
    const auto reals = Row<QelReal>({NaN, -Inf, 0.5, 1.0, Inf});
    EXPECT_EQ(Read(QelThr<QelReal>(reals, 0.5)), (Pixels<QelBool>{0, 0, 1, 1, 1}));
    // Infinities lie within -Inf..Inf, and only NaN stays out.
    EXPECT_EQ(Read(QelDblThr<QelReal>(reals, -Inf, Inf)), (Pixels<QelBool>{0, 1, 1, 1, 1}));
    for (const int threads : {1, 8}) {
        PoolSize pool(threads);
        const auto image = Image<QelShort>(97, 31, 1, Random<QelShort>(97 * 31, 4), -5, 3);
        const auto r = QelDblThr<QelShort>(image, -1000, 20000);
        EXPECT_EQ(Bounds(r.GetRoD()), Bounds(image.GetRoD()));
        Pixels<QelBool> expected;
        for (QelShort v : Read(image)) expected.push_back(v >= -1000 && v <= 20000);
        EXPECT_EQ(Read(r), expected);
    }
}

}  // namespace
