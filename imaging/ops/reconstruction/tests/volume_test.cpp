/*
 * Checks the volume erosion and dilation against hand-worked rows, against filtering each channel
 * by itself, against the 32-bit wrap of the integer volume, against NaN volumes and non-finite
 * pixels, and against refused connectivity images. The Erode and Dilate helpers let one typed
 * suite run every case on all four pixel types.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/reconstruction/tests/line_connectivity.h"
#include "imaging/ops/reconstruction/volume.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Image;
using qel_test::Line;
using qel_test::Pixels;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;

template <class T>
QelImage<T> Erode(const QelImage<T>& image, int volume, const QelImage<QelBool>& con) {
    // QelReal is not among the template's pixel types, so it must go to the double overload; the
    // discarded branch of if constexpr is never instantiated for it.
    if constexpr (std::is_same_v<T, QelReal>)
        return QelErodeVolume(image, static_cast<double>(volume), con);
    else
        return QelErodeVolume<T>(image, volume, con);
}
template <class T>
QelImage<T> Dilate(const QelImage<T>& image, int volume, const QelImage<QelBool>& con) {
    if constexpr (std::is_same_v<T, QelReal>)
        return QelDilateVolume(image, static_cast<double>(volume), con);
    else
        return QelDilateVolume<T>(image, volume, con);
}

template <class T>
class VolumeTest : public ::testing::Test {};
using VolumeTypes = ::testing::Types<QelByte, QelShort, QelLong, QelReal>;
TYPED_TEST_SUITE(VolumeTest, VolumeTypes);

TYPED_TEST(VolumeTest, RowExamples) {
    using T = TypeParam;
    // Worked trace, erosion of peaks at volume 4 on a line: the flood from 4 at x = 1 takes x = 2
    // and stops with volume 4 + 2 - 2*2 = 2 when 6 lies above level 2; the flood from 6 then takes
    // x = 2 (input 2) for volume 6 + 2 - 2*2 = 4, exactly 4, so x = 2 and x = 3 keep level 2.
    const Pixels<T> peaks{1, 4, 2, 6, 1}, pits{5, 2, 4, 1, 5}, hill{1, 2, 3, 2, 1};
    struct Case {
        bool erosion;
        int volume;
        Pixels<T> in, out;
    } cases[] = {
        {true, 4, peaks, {1, 2, 2, 2, 1}},
        {true, 9, peaks, {1, 1, 1, 1, 1}},
        // The second flood passes the volume on taking x = 2 and goes back to 6, written into
        // x = 2 as well.
        {true, 2, peaks, {1, 2, 6, 6, 1}},
        {true, 0, peaks, peaks},
        {true, -4, peaks, peaks},
        {false, 3, pits, {5, 4, 4, 4, 5}},
        {false, 8, pits, {5, 5, 5, 5, 5}},
        {false, 2, pits, {5, 4, 1, 1, 5}},
        {false, 0, pits, pits},
        // The whole image flooded before the volume is reached ends at its lowest value.
        {true, 100, hill, {1, 1, 1, 1, 1}},
        // x = 0, queued first, is taken first; the volume then passes 2 and x = 0 gets level 2.
        {true, 2, hill, {2, 2, 2, 2, 1}},
    };
    for (const Case& c : cases) {
        const QelImage<T> in = Row<T>(c.in);
        const QelImage<T> out =
            c.erosion ? Erode<T>(in, c.volume, Line()) : Dilate<T>(in, c.volume, Line());
        EXPECT_EQ(Read(out), c.out) << c.erosion << " volume " << c.volume;
        // The input must come back unchanged, since the floods work on a copy.
        EXPECT_EQ(Read(in), c.in);
    }
}

// Two channels give what each channel gives alone.
TYPED_TEST(VolumeTest, ChannelsFilteredApart) {
    using T = TypeParam;
    std::mt19937 gen(7);
    const int w = 13, h = 11, n = w * h;
    // The values are laid out as the first channel's n pixels, then the second's, so the
    // two-channel result can be compared with the two single-channel results joined in that order.
    Pixels<T> both(2 * n);
    for (auto& v : both) v = static_cast<T>(gen() % 50);
    const Pixels<T> first(both.begin(), both.begin() + n), second(both.begin() + n, both.end());
    for (int volume : {3, 40, 500})
        for (const QelImage<QelBool>* con : {&QelCon4, &QelCon8}) {
            for (bool erosion : {true, false}) {
                auto run = [&](const Pixels<T>& px, int c) {
                    const QelImage<T> image = Image<T>(w, h, c, px);
                    return Read(erosion ? Erode<T>(image, volume, *con)
                                        : Dilate<T>(image, volume, *con));
                };
                Pixels<T> apart = run(first, 1);
                const Pixels<T> other = run(second, 1);
                apart.insert(apart.end(), other.begin(), other.end());
                EXPECT_EQ(run(both, 2), apart) << volume << " " << erosion;
            }
        }
}

// The integer volume wraps in 32 bits: 3e9 above level 0 reads as a negative volume, below 1,
// so the flood runs to its end at 0; the double form goes back to the plateau's level.
TEST(VolumeWrapTest, IntegerVolumeWraps) {
    // Taking x = 1 and x = 2 gives sum 3e9 at level 1.5e9 and volume 0; taking x = 0 at level 0
    // leaves 3e9, which reads as -1294967296 in int32, so the flood never has enough and covers
    // the row at 0.
    EXPECT_EQ(
        Read(QelErodeVolume<QelLong>(Row<QelLong>({0, 1500000000, 1500000000, 0, 0}), 1, Line())),
        (Pixels<QelLong>{0, 0, 0, 0, 0}));
    // With doubles the same step gives 3e9 > 1, so the level goes back to 1.5e9 and x = 0, the
    // last pixel taken, is raised to it.
    EXPECT_EQ(Read(QelErodeVolume(Row<QelReal>({0, 1.5e9, 1.5e9, 0, 0}), 1.0, Line())),
              (Pixels<QelReal>{1.5e9, 1.5e9, 1.5e9, 0, 0}));
}

TEST(VolumeWrapTest, NanVolumeAndNonFinitePixels) {
    const Pixels<QelReal> peaks{1, 4, 2, 6, 1};
    // NaN > 0 is false, so the rule is inactive and the image comes back as a copy.
    EXPECT_EQ(Read(QelErodeVolume(Row<QelReal>(peaks), std::nan(""), Line())), peaks);
    EXPECT_EQ(Read(QelDilateVolume(Row<QelReal>(peaks), std::nan(""), Line())), peaks);
    const double inf = std::numeric_limits<double>::infinity();
    const Pixels<QelReal> odd{1, std::nan(""), inf, -inf, 2, std::nan(""), 0};
    for (double volume : {1.0, 5.0, 1e300}) {
        // Only the size is checked: with NaN or infinite pixels no values are fixed, only that
        // each call ends.
        EXPECT_EQ(Read(QelErodeVolume(Row<QelReal>(odd), volume, Line())).size(), 7u);
        EXPECT_EQ(Read(QelDilateVolume(Row<QelReal>(odd), volume, Line())).size(), 7u);
    }
}

TEST(VolumeWrapTest, RefusesConnectivity) {
    const QelImage<QelBool> away = Image<QelBool>(2, 2, 1, {1, 1, 1, 1}, 1, 1);
    const QelImage<QelBool> two = Image<QelBool>(3, 1, 2, {1, 0, 1, 1, 0, 1}, -1, 0);
    for (const QelImage<QelBool>* con : {&away, &two}) {
        // The input is empty, so the message can only come from the connectivity check, which runs
        // before any work.
        EXPECT_EQ(ThrownMessage([&] { QelErodeVolume<QelByte>(QelImage<QelByte>(), 3, *con); }),
                  "QelErodeVolume: Dimensions of the connectivity image are not allowed");
        EXPECT_EQ(ThrownMessage([&] { QelDilateVolume(QelImage<QelReal>(), 3.0, *con); }),
                  "QelDilateVolume: Dimensions of the connectivity image are not allowed");
    }
}

}  // namespace
