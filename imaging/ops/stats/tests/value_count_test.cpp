/*
 * Tests QelPixelValueCnt, which builds a count image whose x, y and z coordinates are the values
 * of a pixel's first, second and third channels, each cell holding how many pixels carry that
 * combination. A weighted form adds a second image's channel-0 values over the pixels where both
 * images overlap. The expected box runs from the smallest to the largest value seen on each axis.
 * Cells reads back the nonzero cells and ExpectedCounts recounts them pixel by pixel, so results
 * compare whatever the box size. Tests cover cuts whose frames must not count, pool sizes, bools,
 * wrap, NaN, errors and boxes too large.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/stats/value_count.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Bounds;
using qel_test::Image;
using qel_test::PoolSize;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;

using Box = std::vector<int>;
using Cell = std::tuple<int, int, int>;

// Every cell of a count image, zeros left out.
template <class R>
std::map<Cell, R> Cells(const QelImage<R>& counts) {
    std::map<Cell, R> cells;
    const QelRoDRef& r = counts.GetRoD();
    // Only t = 0 and channel 0 are read; cells that hold zero are skipped, so a box wider than the
    // hit values does not change the map.
    for (int z = r.BeginZ(); z <= r.EndZ(); ++z)
        for (int y = r.BeginY(); y <= r.EndY(); ++y)
            for (int x = r.BeginX(); x <= r.EndX(); ++x)
                if (const R v = counts(x, y, z, 0, 0); v != R{0}) cells[{x, y, z}] = v;
    return cells;
}

// The counts of a w x h image of c channels, pixel by pixel.
template <class T>
std::map<Cell, QelLong> ExpectedCounts(const std::vector<T>& pixels, int c) {
    const std::size_t n = pixels.size() / c;
    std::map<Cell, QelLong> cells;
    // Samples are stored channel by channel, so channel k of pixel i sits at i + k * n; axes
    // without a channel take 0.
    for (std::size_t i = 0; i < n; ++i)
        ++cells[{int(pixels[i]), c > 1 ? int(pixels[i + n]) : 0,
                 c > 2 ? int(pixels[i + 2 * n]) : 0}];
    return cells;
}

TEST(QelPixelValueCnt, OneChannelBoxesAreTheValues) {
    const QelImage<QelLong> bytes = QelPixelValueCnt(Row<QelByte>({7, 3, 4, 7, 3, 3}));
    // Values 3 to 7 give the box x 3..7, and the counts read 3 three times, 4 once, 5 and 6 never,
    // 7 twice.
    EXPECT_EQ(Bounds(bytes.GetRoD()), (Box{3, 0, 0, 0, 7, 0, 0, 0}));
    EXPECT_EQ(Read(bytes), (std::vector<QelLong>{3, 1, 0, 0, 2}));

    const QelImage<QelLong> shorts = QelPixelValueCnt(Row<QelShort>({-2, 2, 0, -2}));
    EXPECT_EQ(Bounds(shorts.GetRoD()), (Box{-2, 0, 0, 0, 2, 0, 0, 0}));
    // Box -2..2: -2 twice, -1 never, 0 once, 1 never, 2 once.
    EXPECT_EQ(Read(shorts), (std::vector<QelLong>{2, 0, 1, 0, 1}));

    const QelImage<QelLong> falses =
        QelPixelValueCnt(QelImage<QelBool>(QelRect{0, 0, 0, 0, 9, 4, 0, 0}, 1, false));
    // All 50 pixels of the 10 x 5 image are false, so the box shrinks to the single cell at 0.
    EXPECT_EQ(Bounds(falses.GetRoD()), (Box{0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Read(falses), (std::vector<QelLong>{50}));

    const QelImage<QelLong> longs = QelPixelValueCnt(Row<QelLong>({-1000000, -999998}));
    // Only the two values seen set the box, three cells wide with the middle one empty.
    EXPECT_EQ(Read(longs), (std::vector<QelLong>{1, 0, 1}));
}

// Random images of one to three channels, against the counts taken pixel by pixel; the image is a
// cut of a larger one, so the counted region is not the raster's.
TEST(QelPixelValueCnt, JointCountsOfRandomImages) {
    for (int c = 1; c <= 3; ++c) {
        std::vector<QelShort> pixels = qel_test::Random<QelShort>(std::size_t(40 * 30 * c), 5 + c);
        // The remainder keeps the sign, so values fall in -8..8 and some are negative.
        for (QelShort& v : pixels) v = static_cast<QelShort>(v % 9);  // -8 .. 8
        const QelImage<QelShort> image = Image<QelShort>(40, 30, c, pixels, -3, 2);
        // The image starts at x -3, y 2, so this cut's region is not the raster's.
        const QelImage<QelShort> cut = image.Cut(QelRect{0, 5, 0, 0, 30, 20, 0, 0});
        const auto cutPixels = Read(cut);
        const QelImage<QelLong> counts = QelPixelValueCnt(cut);
        EXPECT_EQ(Cells(counts), ExpectedCounts(cutPixels, c)) << c << " channels";
        const Box b = Bounds(counts.GetRoD());
        // The t bounds, entries 3 and 7, stay at 0.
        EXPECT_EQ(b[3], 0);
        EXPECT_EQ(b[7], 0);
        if (c < 3) {
            // With fewer than three channels the z bounds are expected to add to zero.
            EXPECT_EQ(b[2] + b[6], 0);
        }
    }
    std::vector<QelByte> bytes = qel_test::Random<QelByte>(64 * 64 * 2, 11);
    EXPECT_EQ(Cells(QelPixelValueCnt(Image<QelByte>(64, 64, 2, bytes))), ExpectedCounts(bytes, 2));
}

// One-channel bool, byte and short images are counted by tables on the pool: on every pool size
// the counts and the box are those taken pixel by pixel, over a cut whose frame holds values the
// cut lacks (large enough for several parts with short tables); a bool byte other than 0 and 1
// counts as true.
TEST(QelPixelValueCnt, OneChannelCountsOnEveryPoolSize) {
    // The w x h cut sits at x 7, y 3 inside a W x H raster; the frame around it takes a value the
    // cut never holds.
    constexpr int W = 800, H = 700, w = 780, h = 694;
    const QelRect inner{7, 3, 0, 0, 7 + w - 1, 3 + h - 1, 0, 0};
    const auto framed = [&](auto pixels, auto outside) {
        decltype(pixels) all(std::size_t(W) * H, outside);
        for (int y = 0; y < h; ++y)
            std::copy_n(pixels.begin() + y * w, w, all.begin() + (y + 3) * W + 7);
        return all;
    };
    std::vector<QelByte> bytes = qel_test::Random<QelByte>(w * h, 21);
    // Bytes fall in 40..189, so the frame's 255 would show up in the box if it were counted.
    for (QelByte& v : bytes) v = static_cast<QelByte>(40 + v % 150);
    std::vector<QelShort> shorts = qel_test::Random<QelShort>(w * h, 22);
    // Shorts fall in -2999..2999, far from the frame's -32768.
    for (QelShort& v : shorts) v = static_cast<QelShort>(v % 3000);
    std::vector<QelByte> bools(w * h);
    // The pattern 0, 1, 7 repeats; 7 must count as true.
    for (std::size_t i = 0; i < bools.size(); ++i) bools[i] = i % 3 == 0 ? 0 : i % 3 == 1 ? 1 : 7;
    const auto byteFrame = framed(bytes, QelByte{255});
    const auto shortFrame = framed(shorts, QelShort{-32768});
    const auto boolFrame = framed(bools, QelByte{0});
    const auto [loB, hiB] = std::minmax_element(bytes.begin(), bytes.end());
    const auto [loS, hiS] = std::minmax_element(shorts.begin(), shorts.end());

    for (const int threads : {1, 8}) {
        PoolSize pool(threads);
        const QelImage<QelLong> b = QelPixelValueCnt(Image<QelByte>(W, H, 1, byteFrame).Cut(inner));
        EXPECT_EQ(Cells(b), ExpectedCounts(bytes, 1)) << threads;
        // The box spans exactly the minimum and maximum of the cut's values on the x axis.
        EXPECT_EQ(Bounds(b.GetRoD()), (Box{*loB, 0, 0, 0, *hiB, 0, 0, 0})) << threads;

        const QelImage<QelLong> s =
            QelPixelValueCnt(Image<QelShort>(W, H, 1, shortFrame).Cut(inner));
        EXPECT_EQ(Cells(s), ExpectedCounts(shorts, 1)) << threads;
        EXPECT_EQ(Bounds(s.GetRoD()), (Box{*loS, 0, 0, 0, *hiS, 0, 0, 0})) << threads;

        const QelImage<QelLong> t = QelPixelValueCnt(Image<QelBool>(W, H, 1, boolFrame).Cut(inner));
        // 780 x 694 = 541,320 pixels, divisible by 3: one third false, two thirds true, and the
        // frame's zeros add nothing.
        EXPECT_EQ(Read(t), (std::vector<QelLong>{w * h / 3, w * h * 2 / 3})) << threads;
        const QelImage<QelLong> trues = QelPixelValueCnt(Image<QelBool>(2, 1, 1, {7, 200}));
        // Bytes 7 and 200 both count as true, so the box is the single cell x 1.
        EXPECT_EQ(Bounds(trues.GetRoD()), (Box{1, 0, 0, 0, 1, 0, 0, 0})) << threads;
        EXPECT_EQ(Read(trues), (std::vector<QelLong>{2})) << threads;
    }
}

TEST(QelPixelValueCnt, WeightedCounts) {
    const QelImage<QelLong> sums =
        QelPixelValueCnt<QelLong>(Row<QelByte>({1, 1, 2}), Row<QelLong>({10, 20, 5}));
    EXPECT_EQ(Bounds(sums.GetRoD()), (Box{1, 0, 0, 0, 2, 0, 0, 0}));
    // Bin 1 gets 10 + 20 = 30 and bin 2 gets 5.
    EXPECT_EQ(Read(sums), (std::vector<QelLong>{30, 5}));

    // Bool values add 0 or 1, short values by sign.
    EXPECT_EQ(Read(QelPixelValueCnt<QelLong>(Row<QelShort>({-1, 0, -1}),
                                             Row<QelBool>({true, true, true}))),
              (std::vector<QelLong>{2, 1}));
    // False pixels take weight 3; true ones take -7 and -2, giving -9.
    EXPECT_EQ(Read(QelPixelValueCnt<QelLong>(Row<QelBool>({true, false, true}),
                                             Row<QelShort>({-7, 3, -2}))),
              (std::vector<QelLong>{3, -9}));

    // Long sums wrap.
    constexpr QelLong Max = std::numeric_limits<QelLong>::max();
    // Both pixels fall in bin 4: Max + 2 wraps to Min + 1.
    EXPECT_EQ(Read(QelPixelValueCnt<QelLong>(Row<QelLong>({4, 4}), Row<QelLong>({Max, 2}))),
              (std::vector<QelLong>{std::numeric_limits<QelLong>::min() + 1}));

    // Double sums; a NaN spoils its own cell only.
    const QelImage<QelReal> reals = QelPixelValueCnt<QelReal>(
        Row<QelByte>({0, 2, 0, 2}), Row<QelReal>({0.5, qel_test::NaN, 0.25, 1.0}));
    // Bin 0 gets 0.5 + 0.25; bin 1 is never hit and stays 0.0; bin 2 gets NaN + 1.0.
    EXPECT_EQ(reals(0, 0, 0, 0, 0), 0.75);
    EXPECT_EQ(reals(1, 0, 0, 0, 0), 0.0);
    EXPECT_TRUE(std::isnan(reals(2, 0, 0, 0, 0)));
}

TEST(QelPixelValueCnt, WeightedCountsOverTheOverlapAndValueChannelZero) {
    // Bins on x 0..4, values on x 2..6: only x 2..4 counts, and the box comes from those bins.
    const QelImage<QelByte> bins = Image<QelByte>(5, 1, 1, {9, 9, 3, 4, 3});
    // The values image starts at x 2, so it covers x 2..6.
    const QelImage<QelLong> values = Image<QelLong>(5, 1, 1, {1, 2, 4, 8, 16}, 2);
    const QelImage<QelLong> sums = QelPixelValueCnt<QelLong>(bins, values);
    EXPECT_EQ(Bounds(sums.GetRoD()), (Box{3, 0, 0, 0, 4, 0, 0, 0}));
    // Overlap x 2..4 pairs bins 3, 4, 3 with values 1, 2, 4: bin 3 gets 5, bin 4 gets 2, and the
    // 9s never enter the box.
    EXPECT_EQ(Read(sums), (std::vector<QelLong>{1 + 4, 2}));

    // Two channels: bins (x, y); the values' channel 1 is never read.
    const QelImage<QelByte> bins2 = Row<QelByte>({1, 2, 1, 5, 6, 5}, 2);
    const auto sums2 = [&](QelLong other) {
        return Cells(
            QelPixelValueCnt<QelLong>(bins2, Row<QelLong>({1, 10, 100, other, other, other}, 2)));
    };
    // Pixels (1, 5), (2, 6), (1, 5) take channel-0 values 1, 10 and 100: cell (1, 5) gets 101 and
    // cell (2, 6) gets 10.
    const std::map<Cell, QelLong> expected{{{1, 5, 0}, 101}, {{2, 6, 0}, 10}};
    EXPECT_EQ(sums2(0), expected);
    // The result does not change when channel 1 of the values changes, so only channel 0 is
    // summed.
    EXPECT_EQ(sums2(-77), expected);
}

TEST(QelPixelValueCnt, Failures) {
    const auto four = Image<QelByte>(2, 1, 4, {1, 2, 3, 4, 5, 6, 7, 8});
    const std::string channels = "QelPixelValueCnt: number of channels not allowed";
    // Four channels are refused, in both the plain and the weighted form.
    EXPECT_EQ(ThrownMessage([&] { QelPixelValueCnt(four); }), channels);
    EXPECT_EQ(ThrownMessage([&] { QelPixelValueCnt<QelLong>(four, four); }), channels);
    // Unequal channel counts are tested first.
    EXPECT_EQ(ThrownMessage([&] {
                  // Four bins against one value channel gives the mismatch message, not the
                  // four-channel one.
                  QelPixelValueCnt<QelLong>(four, Row<QelByte>({1, 2}));
              }),
              "QelPixelValueCnt: Binds and value image don't have the same number of channels");
    EXPECT_EQ(ThrownMessage([&] {
                  QelPixelValueCnt<QelLong>(Row<QelByte>({1, 2}), Row<QelByte>({1, 2, 3, 4}, 2));
              }),
              "QelPixelValueCnt: Binds and value image don't have the same number of channels");
    // Nothing to count.
    const std::string empty = "QelMinMax:Valor indefinido por imagen vacia";
    // An empty image and a weighted pair with no overlap both end in the message QelMinMax raises.
    EXPECT_EQ(ThrownMessage([] { QelPixelValueCnt(QelImage<QelShort>()); }), empty);
    EXPECT_EQ(ThrownMessage([] {
                  // Bins cover x 0..1 and values x 5..6, so no pixel pairs up.
                  QelPixelValueCnt<QelReal>(Image<QelByte>(2, 1, 1, {1, 2}),
                                            Image<QelReal>(2, 1, 1, {1.0, 2.0}, 5));
              }),
              empty);
}

// Count images the model cannot hold are refused with the ranges, before anything is made.
TEST(QelPixelValueCnt, RefusesCountImagesTooLarge) {
    constexpr QelLong Min = std::numeric_limits<QelLong>::min(),
                      Max = std::numeric_limits<QelLong>::max();
    EXPECT_EQ(
        ThrownMessage([&] {
            // Min..Max spans 2^32 values on one axis and is refused.
            QelPixelValueCnt(Row<QelLong>({Min, Max}));
        }),
        "QelPixelValueCnt: Count image too big for the value ranges [-2147483648, 2147483647]");
    EXPECT_EQ(ThrownMessage([&] {
                  // 0..Max, 2^31 cells, is refused as well.
                  QelPixelValueCnt<QelReal>(Row<QelLong>({0, Max}), Row<QelReal>({1.0, 1.0}));
              }),
              "QelPixelValueCnt: Count image too big for the value ranges [0, 2147483647]");
    // Two axes of 65,536 cells: 2^32 cells in all.
    EXPECT_EQ(ThrownMessage([&] {
                  QelPixelValueCnt(Row<QelLong>({0, 65535, 0, 65535}, 2));
              }),
              "QelPixelValueCnt: Count image too big for the value ranges [0, 65535] x [0, 65535]");
    EXPECT_EQ(ThrownMessage([&] {
                  // The message lists each axis's range, joined by x.
                  QelPixelValueCnt(Row<QelShort>({-32768, 32767, -32768, 32767, 0, 1}, 3));
              }),
              "QelPixelValueCnt: Count image too big for the value ranges [-32768, 32767] x "
              "[-32768, 32767] x [0, 1]");
    // Every byte triple: 2^24 cells, which fits.
    const QelImage<QelLong> cube = QelPixelValueCnt(Row<QelByte>({0, 255, 0, 255, 0, 255}, 3));
    // 256^3 = 2^24 cells fits, and only the two corners are hit.
    EXPECT_EQ(Bounds(cube.GetRoD()), (Box{0, 0, 0, 0, 255, 255, 255, 0}));
    EXPECT_EQ(Cells(cube), (std::map<Cell, QelLong>{{{0, 0, 0}, 1}, {{255, 255, 255}, 1}}));
}

}  // namespace
