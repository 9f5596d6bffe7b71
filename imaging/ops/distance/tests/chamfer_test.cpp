/*
 * Checks the distance-map operations against hand-computed values, against a pixel-by-pixel model
 * of the two raster passes, and against a shortest-path search. The operations covered are plain
 * QelDistMap with byte, long and real weights, its grey-weighted form, erosion and dilation of
 * 0/255 images through distance maps, the running-sum variant that writes into a caller's buffer,
 * and QelConvexHull. ReferenceMap reuses detail::ChamferFrame, ChamferInfinity and ChamferMin, so
 * it shares those pieces with the code under test and checks the order and scope of the passes.
 * Random pictures come from fixed seeds, so each run sees the same inputs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <queue>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/distance/chamfer.h"
#include "imaging/ops/distance/chamfer_passes.h"
#include "imaging/ops/distance/tests/pictures.h"
#include "imaging/testing/image_test_util.h"

namespace {

using distance_test::Sites;
using qel_test::Image;
using qel_test::Pixels;
using qel_test::Read;
using qel_test::ThrownMessage;

// The largest finite double, which the tests expect as the infinity of real-valued maps.
constexpr QelReal MaxDouble = std::numeric_limits<QelReal>::max();

// A 3 x 3 weights image around the origin: sides and corners.
template <class T>
QelImage<T> Weights3(T side, T corner, T centre = 0) {
    // Values run row by row from the top-left corner, and the last two arguments put the first
    // pixel at (-1, -1), so the centre pixel is the origin.
    return Image<T>(3, 3, 1, {corner, side, corner, side, centre, side, corner, side, corner}, -1,
                    -1);
}

// The map pixel by pixel, each pass taking every step of the weights image in its raster order,
// as the two passes are defined; any region, channels and four axes.
template <class T>
QelImage<T> ReferenceMap(const QelImage<QelBool>& in, const QelImage<T>& weights) {
    // The map gets a frame sized from the weights region and filled with infinity, so steps taken
    // from border pixels read infinity inside the raster.
    const QelRect frame = detail::ChamferFrame(weights.GetRoD());
    const T inf = detail::ChamferInfinity<T>();
    QelImage<T> map(in.GetRoD(), frame, in.GetCSz(), QelUndefinedPixels<T>());
    in.GetRoD().RoD().DrawOutFrame(map, frame, inf);
    const QelRect b = in.GetRoD().Rect();
    struct Step {
        int x, y, z, t;
        T w;
    };
    std::vector<Step> forward, backward;
    const QelRect wb = weights.GetRoD().Rect();
    for (int t = wb.BeginT; t <= wb.EndT; ++t)
        for (int z = wb.BeginZ; z <= wb.EndZ; ++z)
            for (int y = wb.BeginY; y <= wb.EndY; ++y)
                for (int x = wb.BeginX; x <= wb.EndX; ++x) {
                    const T w = weights(x, y, z, t, 0);
                    // Negative weights and NaN both fail w >= 0 and are no steps, and the origin
                    // is never a step.
                    if (!(w >= T{0}) || (x == 0 && y == 0 && z == 0 && t == 0)) continue;
                    // A step whose (t, z, y, x) comes before the origin in raster order points at
                    // a pixel the forward scan has already visited, so it joins the forward pass;
                    // every other step joins the backward pass. In Weights3 the top row and the
                    // left neighbour are forward, and the right neighbour and the bottom row are
                    // backward.
                    const bool before = std::tuple(t, z, y, x) < std::tuple(0, 0, 0, 0);
                    (before ? forward : backward).push_back({x, y, z, t, w});
                }
    // Sites start at 0 and every other pixel starts at infinity, channel by channel.
    for (int c = 0; c < in.GetCSz(); ++c)
        for (int t = b.BeginT; t <= b.EndT; ++t)
            for (int z = b.BeginZ; z <= b.EndZ; ++z)
                for (int y = b.BeginY; y <= b.EndY; ++y)
                    for (int x = b.BeginX; x <= b.EndX; ++x)
                        map(x, y, z, t, c) = in(x, y, z, t, c) ? T{0} : inf;
    // Relaxes one pixel in place against each step's pixel, so later pixels of the same pass
    // already see improved values. ChamferMin decides how the step weight combines with the
    // neighbour's value.
    const auto relax = [&](int x, int y, int z, int t, int c, const std::vector<Step>& steps) {
        T& d = map(x, y, z, t, c);
        for (const Step& s : steps)
            d = detail::ChamferMin(d, map(x + s.x, y + s.y, z + s.z, t + s.t, c), s.w);
    };
    for (int c = 0; c < in.GetCSz(); ++c)
        for (int t = b.BeginT; t <= b.EndT; ++t)
            for (int z = b.BeginZ; z <= b.EndZ; ++z)
                for (int y = b.BeginY; y <= b.EndY; ++y)
                    for (int x = b.BeginX; x <= b.EndX; ++x) relax(x, y, z, t, c, forward);
    // The backward pass walks every axis in reverse, so the backward steps read pixels this pass
    // has already finished.
    for (int c = in.GetCSz() - 1; c >= 0; --c)
        for (int t = b.EndT; t >= b.BeginT; --t)
            for (int z = b.EndZ; z >= b.BeginZ; --z)
                for (int y = b.EndY; y >= b.BeginY; --y)
                    for (int x = b.EndX; x >= b.BeginX; --x) relax(x, y, z, t, c, backward);
    return map;
}

TEST(QelDistMap, OriginOnlyWeightsGiveZeroAtSitesAndInfinityElsewhere) {
    const QelImage<QelBool> in = Sites(4, 2, {{1, 0}, {3, 1}});
    const Pixels<QelBool> bits = Read(in);
    const auto expect = [&](auto map, auto inf) {
        const auto values = Read(map);
        for (std::size_t i = 0; i < bits.size(); ++i) EXPECT_EQ(values[i], bits[i] ? 0 : inf) << i;
    };
    // A 1 x 1 weights image holds only the origin, so there are no steps. The map is 0 at sites
    // and infinity elsewhere: 255 for bytes, 0x3fffffff for longs, the largest double for reals.
    expect(QelDistMap(in, Image<QelByte>(1, 1, 1, {7})), QelByte{255});
    expect(QelDistMap(in, Image<QelLong>(1, 1, 1, {7})), QelLong{0x3fffffff});
    expect(QelDistMap(in, Image<QelReal>(1, 1, 1, {7})), MaxDouble);
}

TEST(QelDistMap, NoTruePixelGivesInfinityEverywhereAndInTheFrame) {
    const QelImage<QelBool> in = Sites(3, 3, {});
    const auto expect = [&](auto map, auto inf) {
        for (auto v : Read(map)) EXPECT_EQ(v, inf);
        // Frame pixels, one beyond each side of the 3 x 3 region, are read directly and must hold
        // infinity too.
        EXPECT_EQ(map(-1, -1, 0, 0, 0), inf);
        EXPECT_EQ(map(3, 3, 0, 0, 0), inf);
    };
    expect(QelDistMap(in, Weights3<QelByte>(1, 1)), QelByte{255});
    expect(QelDistMap(in, Weights3<QelLong>(1, 1)), QelLong{0x3fffffff});
    expect(QelDistMap(in, Weights3<QelReal>(1, 1)), MaxDouble);
}

TEST(QelDistMap, ChamferWeightsAndChessboardFromOneSite) {
    const QelImage<QelBool> in = Sites(7, 7, {{0, 0}}, -3, -3);
    // From the single site at the origin the expected values give 16 per side step (3 steps make
    // 48) and 22 per diagonal (3 diagonals make 66). The offset (2, 1) costs one diagonal plus one
    // side step, 22 + 16 = 38.
    const QelImage<QelLong> chamfer = QelDistMap(in, QelChamferWeights);
    EXPECT_EQ(chamfer(3, 0, 0, 0, 0), 48);
    EXPECT_EQ(chamfer(3, 3, 0, 0, 0), 66);
    EXPECT_EQ(chamfer(2, 1, 0, 0, 0), 38);
    // QelDistL1 is expected to give the chessboard distance max(|x|, |y|) at every pixel.
    const QelImage<QelLong> chess = QelDistMap(in, QelDistL1);
    for (int y = -3; y <= 3; ++y)
        for (int x = -3; x <= 3; ++x)
            EXPECT_EQ(chess(x, y, 0, 0, 0), std::max(std::abs(x), std::abs(y)));
}

TEST(QelDistMap, ByteDistancesStopAt255) {
    const QelImage<QelBool> in = Sites(300, 1, {{0, 0}});
    const QelImage<QelByte> map = QelDistMap(in, Weights3<QelByte>(1, 1));
    // With unit steps the distance equals x until it reaches 255, the byte infinity, and then
    // stays at 255.
    EXPECT_EQ(map(254, 0, 0, 0, 0), 254);
    EXPECT_EQ(map(255, 0, 0, 0, 0), 255);
    EXPECT_EQ(map(299, 0, 0, 0, 0), 255);
    // Steps of 200: the sum passes 255 at once and is stored as 255.
    const QelImage<QelByte> big = QelDistMap(in, Weights3<QelByte>(200, 200));
    EXPECT_EQ(big(1, 0, 0, 0, 0), 200);
    EXPECT_EQ(big(2, 0, 0, 0, 0), 255);
}

TEST(QelDistMap, NegativeLongWeightIsNoStepAndZeroWeightIsAFreeStep) {
    const QelImage<QelBool> in = Sites(4, 1, {{0, 0}});
    // Only the right neighbour's step (from the left), free.
    const QelImage<QelLong> free = QelDistMap(in, Image<QelLong>(3, 1, 1, {0, -1, -5}, -1, 0));
    EXPECT_EQ(Read(free), (Pixels<QelLong>{0, 0, 0, 0}));
    const QelImage<QelReal> freeReal =
        QelDistMap(in, Image<QelReal>(3, 1, 1, {0.0, -1, -5}, -1, 0));
    EXPECT_EQ(Read(freeReal), (Pixels<QelReal>{0, 0, 0, 0}));
    // Steps only to the left: nothing right of the site is reached.
    const QelImage<QelLong> left = QelDistMap(in, Image<QelLong>(3, 1, 1, {-1, 0, 2}, -1, 0));
    EXPECT_EQ(Read(left), (Pixels<QelLong>{0, 0x3fffffff, 0x3fffffff, 0x3fffffff}));
}

TEST(QelDistMap, LongSumsWrapAsTheyAlwaysHave) {
    // From infinity in the frame, a step of 0x40000001 wraps to a negative sum that wins.
    const QelImage<QelBool> in = Sites(2, 1, {{1, 0}});
    const QelImage<QelLong> map = QelDistMap(in, Image<QelLong>(2, 1, 1, {0x40000001, 0}, -1, 0));
    // The expected value is formed in unsigned arithmetic, where the sum is well defined, and then
    // cast to QelLong.
    EXPECT_EQ(map(0, 0, 0, 0, 0), static_cast<QelLong>(0x3fffffffu + 0x40000001u));
}

// The whole-run passes against the pixel-by-pixel definition: random weights of every kind of
// pixel (negative, zero, NaN), steps in x, y and z, several channels and an offset region.
TEST(QelDistMap, PassesMatchThePixelByPixelDefinition) {
    std::mt19937 gen(11);
    // The region spans x -3..17, y 2..12 and z 0..2 with two channels: 21 * 11 * 3 * 2 values,
    // which is n.
    const QelRect box{-3, 2, 0, 0, 17, 12, 2, 0};
    const int n = 21 * 11 * 3 * 2;
    for (int round = 0; round < 12; ++round) {
        Pixels<QelBool> bits(n);
        // Each round picks a site density from 1 to 20 percent.
        const unsigned density = 1 + gen() % 20;
        for (auto& b : bits) b = gen() % 100 < density;
        const QelImage<QelBool> in = Image<QelBool>(box, 2, bits);
        // Odd rounds use a flat 5 x 5 weights image centred on the origin. Even rounds use a 4 x 4
        // x 3 one spanning x -1..2, y -2..1 and z -1..1, which adds steps in z and an off-centre
        // origin.
        const QelRect wbox =
            round % 2 ? QelRect{-2, -2, 0, 0, 2, 2, 0, 0} : QelRect{-1, -2, -1, 0, 2, 1, 1, 0};
        const int wn = (wbox.EndX - wbox.BeginX + 1) * (wbox.EndY - wbox.BeginY + 1) *
                       (wbox.EndZ - wbox.BeginZ + 1);
        Pixels<QelLong> lw(wn);
        Pixels<QelReal> dw(wn);
        Pixels<QelByte> bw(wn);
        for (int i = 0; i < wn; ++i) {
            // Long weights run from -8 to 31, so about a fifth of them are negative. The real
            // weights are NaN where the long weight is -1 and 0.75 times it elsewhere, so
            // negatives stay negative. Byte weights run from 0 to 89.
            lw[i] = static_cast<QelLong>(gen() % 40) - 8;
            dw[i] = lw[i] == -1 ? qel_test::NaN : lw[i] * 0.75;
            bw[i] = static_cast<QelByte>(gen() % 90);
        }
        const std::string what = "round " + std::to_string(round);
        EXPECT_EQ(Read(QelDistMap(in, Image<QelLong>(wbox, 1, lw))),
                  Read(ReferenceMap(in, Image<QelLong>(wbox, 1, lw))))
            << what;
        // Real maps are compared by bit pattern, so a NaN result must match bit for bit where ==
        // would always fail.
        EXPECT_EQ(qel_test::Bits(Read(QelDistMap(in, Image<QelReal>(wbox, 1, dw)))),
                  qel_test::Bits(Read(ReferenceMap(in, Image<QelReal>(wbox, 1, dw)))))
            << what;
        EXPECT_EQ(Read(QelDistMap(in, Image<QelByte>(wbox, 1, bw))),
                  Read(ReferenceMap(in, Image<QelByte>(wbox, 1, bw))))
            << what;
    }
}

TEST(QelDistMap, Refusals) {
    const QelImage<QelBool> in = Sites(3, 3, {{1, 1}});
    // The first three calls are refused for their weights image: one whose region, x = 1..2,
    // leaves out the origin; one with two channels; and a two-channel real weights image passed
    // with a grey image.
    const std::string weights =
        "QelDistMap: Dimensions of the pixel distance image are not allowed";
    EXPECT_EQ(ThrownMessage([&] {
                  QelDistMap(in, Image<QelLong>(2, 1, 1, {1, 1}, 1, 0));
              }),
              weights);
    EXPECT_EQ(ThrownMessage([&] { QelDistMap(in, Image<QelByte>(1, 1, 2, {0, 0})); }), weights);
    EXPECT_EQ(ThrownMessage([&] {
                  QelDistMap(in, Image<QelReal>(1, 1, 2, {0, 0}),
                             Image<QelReal>(3, 3, 1, Pixels<QelReal>(9)));
              }),
              weights);
    // Weights of -1 everywhere leave no pixel at or above zero, which the displacement array
    // refuses.
    EXPECT_EQ(ThrownMessage([&] { QelDistMap(in, Weights3<QelLong>(-1, -1, -1)); }),
              "QelDisplacementValueArray<PixT>::FromGreaterEqPixels Un elemento estructurante ha "
              "de tener como mínimo un pixel");
    // A default image has an empty region, which is refused when the framed map is built.
    EXPECT_EQ(ThrownMessage([&] { QelDistMap(QelImage<QelBool>(), QelDistL1); }),
              "QelRaster: It is not allowed create a framed raster with an empty RoD");
}

// Shortest paths over the positive weights, for comparing the grey-weighted map with a constant
// grey image.
std::vector<double> ReferencePaths(const QelImage<QelBool>& in, int w, int h,
                                   const std::vector<std::tuple<int, int, double>>& steps) {
    // Dijkstra's search from all sites at once, dropping stale queue entries when they are popped.
    // Steps leaving the w x h picture are skipped, so there is no frame, and unreached pixels keep
    // the largest double.
    std::vector<double> d(std::size_t(w) * h, MaxDouble);
    using Item = std::pair<double, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
    for (int i = 0; i < w * h; ++i)
        if (in(i % w, i / w, 0, 0, 0)) d[i] = 0, queue.push({0, i});
    while (!queue.empty()) {
        const auto [dist, i] = queue.top();
        queue.pop();
        // A stale entry: the pixel was reached more cheaply after this entry was queued.
        if (dist > d[i]) continue;
        for (auto [sx, sy, sw] : steps) {
            const int x = i % w + sx, y = i / w + sy;
            if (x < 0 || y < 0 || x >= w || y >= h) continue;
            if (dist + sw < d[y * w + x]) queue.push({d[y * w + x] = dist + sw, y * w + x});
        }
    }
    return d;
}

TEST(QelDistMapGrey, ConstantGreyGivesShortestPathsOverThePositiveWeights) {
    std::mt19937 gen(3);
    const int w = 23, h = 17;
    Pixels<QelBool> bits(w * h);
    for (auto& b : bits) b = gen() % 40 == 0;
    const QelImage<QelBool> in = Image<QelBool>(w, h, 1, bits);
    // Side steps of 1, diagonals of 1.5, the knight move right-down of 2; the zero and negative
    // weights are no steps here.
    const QelImage<QelReal> weights = Image<QelReal>(
        5, 5, 1,
        {0, 0, 0, 0, 0, 0, 1.5, 1, 1.5, 0, 0, 1, 0, 1, -3, 0, 1.5, 1, 1.5, 2, 0, 0, 0, 2, 0}, -2,
        -2);
    // Only the positive weights become reference steps, each from a pixel p to p + (x, y).
    std::vector<std::tuple<int, int, double>> steps;
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x)
            if (weights(x, y, 0, 0, 0) > 0) steps.emplace_back(x, y, weights(x, y, 0, 0, 0));
    // A constant grey of 7 makes every grey difference zero, so each step costs only its weight.
    // All weights are multiples of 0.5, so every path sum is exact in double and the two searches
    // can be compared with ==.
    const QelImage<QelReal> map = QelDistMap(in, weights, QelImage<QelReal>(in.GetRoD(), 1, 7.0));
    EXPECT_EQ(Read(map), ReferencePaths(in, w, h, steps));
}

TEST(QelDistMapGrey, GreyDifferencesAddToEachStepAndUnreachedPixelsStayLargest) {
    const QelImage<QelBool> in = Sites(5, 1, {{1, 0}});
    // Steps only rightwards: here a weights pixel at d steps from p to p + d.
    const QelImage<QelReal> weights = Image<QelReal>(3, 1, 1, {0, 0, 1}, -1, 0);
    // The grey image is 6 wide with two channels, while the binary image has one. The first six
    // values form the first channel, giving grey 0, 5, 5, 0 at x = 1..4.
    const QelImage<QelReal> grey = Image<QelReal>(6, 1, 2, {9, 0, 5, 5, 0, 0, 1, 1, 1, 1, 1, 1});
    const QelImage<QelReal> map = QelDistMap(in, weights, grey);
    // Each step adds its weight and the absolute grey difference: x = 2 gets 0 + 1 + |5 - 0| = 6,
    // x = 3 gets 6 + 1 + 0 = 7, and x = 4 gets 7 + 1 + |0 - 5| = 13. Nothing steps leftwards, so x
    // = 0 keeps the largest double.
    EXPECT_EQ(Read(map), (Pixels<QelReal>{MaxDouble, 0, 6, 7, 13}));
    // Frame pixels of the grey-weighted map are expected to hold 0, not infinity.
    EXPECT_EQ(map(-1, 0, 0, 0, 0), 0.0);
    EXPECT_EQ(map(5, 0, 0, 0, 0), 0.0);
    const QelImage<QelBool> twoChannels = Image<QelBool>(2, 1, 2, {0, 1, 1, 0});
    EXPECT_EQ(ThrownMessage([&] {
                  QelDistMap(twoChannels, weights, Image<QelReal>(2, 1, 1, {0, 0}));
              }),
              "QelDistMap: the grey image has fewer channels than the binary image");
}

// A 0/255 image of w x h with a 255 square, on a raster with a frame of one pixel.
QelImage<QelByte> Square(int w, int h, int x0, int y0, int side) {
    // The one-pixel frame is filled with 0 like the background, and the square covers side pixels
    // each way from (x0, y0).
    QelImage<QelByte> img(QelRoDRef(0, 0, 0, 0, w - 1, h - 1, 0, 0),
                          QelRect{1, 1, 0, 0, 1, 1, 0, 0}, 1, QelByte{0});
    for (int y = y0; y < y0 + side; ++y)
        for (int x = x0; x < x0 + side; ++x) img(x, y, 0, 0, 0) = 255;
    return img;
}

TEST(ErodeDilateByDistMap, OpeningOfASquareIsTheSquare) {
    QelImage<QelByte> img = Square(21, 21, 5, 5, 11);
    const Pixels<QelByte> before = Read(img);
    // On the 11-wide square the thresholds 2 and 3 give the square back, and the frame pixel
    // beyond its corner is expected to be 255 afterwards.
    ErodeDilateByDistMap2(img, 2, 3);
    EXPECT_EQ(Read(img), before);
    EXPECT_EQ(img(-1, -1, 0, 0, 0), 255);

    // By a 3 x 3 weights image of ones: the same steps.
    QelImage<QelByte> other = Square(21, 21, 5, 5, 11);
    ErodeDilateByDistMap(other, Weights3<QelByte>(1, 1), 2, 3);
    EXPECT_EQ(Read(other), before);

    // An erosion deeper than the square's half side leaves nothing.
    QelImage<QelByte> gone = Square(21, 21, 5, 5, 11);
    // Side 11 has half side 5.5, so an erosion of 6 clears every pixel.
    ErodeDilateByDistMap2(gone, 6, 3);
    EXPECT_EQ(Read(gone), Pixels<QelByte>(21 * 21, 0));
}

TEST(ErodeDilateByDistMap, NegativeErodeInBothForms) {
    // One image: the first threshold clears everything, so every pixel is a source.
    QelImage<QelByte> one = Square(9, 9, 2, 2, 4);
    ErodeDilateByDistMap2(one, -1, 1);
    EXPECT_EQ(Read(one), Pixels<QelByte>(81, 255));
    // Two images: the 0 pixels of the first map come back as 255, so the image is its own
    // complement after the first threshold and itself after the second.
    QelImage<QelByte> two = Square(9, 9, 2, 2, 4);
    const Pixels<QelByte> before = Read(two);
    ErodeDilateByDistMap2(two, QelImage<QelByte>(), -1, 1);
    EXPECT_EQ(Read(two), before);
}

TEST(ErodeDilateByDistMap, RasterWithoutRoomForTheFrameIsRefusedUntouched) {
    QelImage<QelByte> bare(QelRect{0, 0, 0, 0, 4, 4, 0, 0}, 1, QelByte{255});
    // A raster with no frame around the 5 x 5 region is refused by both forms, including with a
    // weights image spanning x -2..0, and the pixels stay 255.
    EXPECT_EQ(ThrownMessage([&] { ErodeDilateByDistMap2(bare, 1, 1); }),
              "ErodeDilateByDistMap2: the image's raster does not hold the frame");
    EXPECT_EQ(ThrownMessage([&] {
                  ErodeDilateByDistMap(
                      bare, QelImage<QelByte>(QelRect{-2, 0, 0, 0, 0, 0, 0, 0}, 1, QelByte{1}), 1,
                      1);
              }),
              "ErodeDilateByDistMap: the image's raster does not hold the frame");
    EXPECT_EQ(Read(bare), Pixels<QelByte>(25, 255));
    // A weights image that fails QelDistMap's check is reported with QelDistMap's message.
    EXPECT_EQ(ThrownMessage(
                  [&] { ErodeDilateByDistMap(bare, Image<QelByte>(1, 1, 1, {1}, 1, 0), 1, 1); }),
              "QelDistMap: Dimensions of the pixel distance image are not allowed");

    // A cut of a larger image has its frame in the larger one's raster.
    QelImage<QelByte> large(QelRect{0, 0, 0, 0, 6, 6, 0, 0}, 1, QelByte{0});
    // The cut covers 1..5 of the 7 x 7 image, so the large image's outer ring serves as its frame.
    // The call writes 255 there while the all-0 inside stays 0.
    QelImage<QelByte> cut = large.Cut(QelRect{1, 1, 0, 0, 5, 5, 0, 0});
    ErodeDilateByDistMap2(cut, 1, 1);
    EXPECT_EQ(large(0, 0, 0, 0, 0), 255);
    EXPECT_EQ(large(3, 3, 0, 0, 0), 0);

    QelImage<QelByte> empty;
    // An empty image gives no exception.
    ErodeDilateByDistMap2(empty, 1, 1);
}

TEST(MorvelErodeDilateByDistMap, WorksOnAFramedCopyAndPrintsTheTime) {
    QelImage<QelByte> img = QelImage<QelByte>(QelRect{0, 0, 0, 0, 20, 20, 0, 0}, 2, QelByte{0});
    const QelImage<QelByte> square = Square(21, 21, 5, 5, 11);
    img.Channel(0).SetPixels(square);
    testing::internal::CaptureStdout();
    // The input has two channels and the result keeps only the first, opened back to the square.
    // Its frame pixel at (21, 21) is 255, and the input's first channel is left as it was.
    const QelImage<QelByte> out = MorvelErodeDilateByDistMap(img, QelImage<QelByte>(), 2, 3);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("TIME: ", 0), 0u) << printed;
    EXPECT_EQ(printed.back(), '\n');
    EXPECT_EQ(out.GetCSz(), 1);
    EXPECT_EQ(Read(out), Read(square));
    EXPECT_EQ(out(21, 21, 0, 0, 0), 255);
    EXPECT_EQ(Read(img.Channel(0)), Read(square));
}

TEST(QelXAccumDistMap, RunningSumsOfTheMapInTheCallersBuffer) {
    const QelImage<QelBool> in = Sites(4, 1, {{1, 0}});
    // A 4 x 1 map with a one-pixel frame takes 6 x 3 = 18 values, row by row from the top-left
    // frame corner, so the region starts at index 7. The distances 1, 0, 1, 2 summed along x give
    // 1, 1, 2, 4. Entry 0 (a frame corner) and entry 11 (the right frame of the middle row) keep
    // the long infinity.
    std::vector<QelLong> buffer(6 * 3, -7);
    const QelImage<QelLong> sums = QelXAccumDistMap(in, QelDistL1, buffer.data());
    EXPECT_EQ(Read(sums), (Pixels<QelLong>{1, 1, 2, 4}));
    EXPECT_EQ(buffer[7], 1);
    EXPECT_EQ(buffer[10], 4);
    EXPECT_EQ(buffer[0], 0x3fffffff);
    EXPECT_EQ(buffer[11], 0x3fffffff);
    EXPECT_EQ(ThrownMessage([&] { QelXAccumDistMap(in, QelDistL1, nullptr); }),
              "QelXAccumDistMap: the buffer is null");
}

TEST(QelConvexHull, BetweenTruePixelsDirectionByDirection) {
    // With 4-connectivity the hull fills only along rows and columns, and the two diagonal corners
    // share neither, so nothing is added.
    const QelImage<QelBool> two = Sites(5, 5, {{0, 0}, {4, 4}});
    EXPECT_EQ(Read(QelConvexHull(two, QelCon4)), Read(two));

    std::vector<std::pair<int, int>> outline;
    for (int i = 1; i <= 5; ++i) outline.insert(outline.end(), {{i, 1}, {i, 5}, {1, i}, {5, i}});
    const QelImage<QelBool> square = Sites(7, 7, outline);
    std::vector<std::pair<int, int>> filled;
    for (int y = 1; y <= 5; ++y)
        for (int x = 1; x <= 5; ++x) filled.emplace_back(x, y);
    // The hollow 5 x 5 outline fills to the solid square under both connectivities.
    EXPECT_EQ(Read(QelConvexHull(square, QelCon4)), Read(Sites(7, 7, filled)));
    EXPECT_EQ(Read(QelConvexHull(square, QelCon8)), Read(Sites(7, 7, filled)));

    // A connectivity image whose region starts at (1, 1) is refused.
    EXPECT_EQ(ThrownMessage([&] { QelConvexHull(two, Image<QelBool>(1, 1, 1, {1}, 1, 1)); }),
              "QelConvexHull: Dimensions of the conectivity image are not allowed");
}

}  // namespace
