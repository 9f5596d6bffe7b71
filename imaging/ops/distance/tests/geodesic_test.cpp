/*
 * Checks QelGeodesicDistance, which spreads distances from seed pixels through a mask, step costs
 * coming from a pixel-distance image or a named metric. It also checks QelDijkstra, which sums
 * pixel weights along connected paths from origin pixels and caps the sums at a limit. Dot builds
 * one-seed images, and ReferencePaths is a plain priority-queue search that random weights are
 * checked against. The refusal tests also pin down which argument is checked first.
 */
#include <gtest/gtest.h>

#include <functional>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/distance/geodesic.h"
#include "imaging/ops/distance/tests/pictures.h"
#include "imaging/testing/image_test_util.h"

namespace {

using distance_test::Picture;
using qel_test::Image;
using qel_test::Pixels;
using qel_test::Read;
using qel_test::ThrownMessage;

// Returns an all-false w x h image with one true pixel at (x, y), indexed row-major as y*w + x.
QelImage<QelBool> Dot(int w, int h, int x, int y) {
    Pixels<QelBool> p(std::size_t(w) * h, 0);
    p[std::size_t(y) * w + x] = 1;
    return Image<QelBool>(w, h, 1, p);
}

TEST(QelGeodesicDistance, AroundTheBendOfAU) {
    const QelImage<QelBool> mask = Picture({
        "#...#",
        "#...#",
        "#####",
    });
    // The seed is the top-left pixel of the U; the hollow of the U lies outside the mask and holds
    // 0, like the seed.
    const QelImage<QelLong> d = QelGeodesicDistance<QelLong>(Dot(5, 3, 0, 0), mask, QelDistL1);
    // 8-connected steps of 1: down the left arm, along the bottom, up the right arm.
    EXPECT_EQ(Read(d), (Pixels<QelLong>{0, 0, 0, 0, 6, 1, 0, 0, 0, 5, 2, 2, 3, 4, 5}));
    // The frame holds 0.
    EXPECT_EQ(d(-1, -1, 0, 0, 0), 0);
    // Reads one pixel beyond each corner of the 5 x 3 region.
    EXPECT_EQ(d(5, 3, 0, 0, 0), 0);
}

TEST(QelGeodesicDistance, UnreachedMaskPixelsStayMinusOneAndOutsideSeedsStartWaves) {
    const QelImage<QelBool> mask = Picture({
        ".##.#",
        ".....",
    });
    const QelImage<QelBool> seeds = Dot(5, 2, 0, 0);  // outside the mask, beside (1, 0)
    // The step-cost image is centred on (0, 0): side steps cost 2, and the diagonals and the
    // centre are 0.
    const QelImage<QelReal> d = QelGeodesicDistance<QelReal>(
        seeds, mask, Image<QelReal>(3, 3, 1, {0, 2, 0, 2, 0, 2, 0, 2, 0}, -1, -1));
    // From the seed at (0, 0) the side step to (1, 0) costs 2, then (2, 0) costs 2 + 2 = 4; (4, 0)
    // has no mask neighbour that is reached, so it stays -1, while pixels off the mask read 0.
    EXPECT_EQ(Read(d), (Pixels<QelReal>{0, 2, 4, 0, -1, 0, 0, 0, 0, 0}));
}

TEST(QelGeodesicDistance, WavesAreServedInArrivalOrder) {
    // 5 on the sides, 7 on the diagonals, 11 on the knight moves: (0, 3) is first reached by a
    // diagonal and a knight move (18), before the side steps' third wave (15) arrives.
    std::vector<QelLong> w(25, 0);
    // Writes the step cost for offset (x, y) into the 5 x 5 grid whose centre (0, 0) is at index
    // 12.
    const auto set = [&](int x, int y, QelLong v) { w[(y + 2) * 5 + x + 2] = v; };
    for (auto [x, y] : std::vector<std::pair<int, int>>{{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
        set(x, y, 5);
    for (auto [x, y] : std::vector<std::pair<int, int>>{{1, 1}, {-1, 1}, {1, -1}, {-1, -1}})
        set(x, y, 7);
    for (auto [x, y] : std::vector<std::pair<int, int>>{
             {1, 2}, {2, 1}, {-1, 2}, {-2, 1}, {1, -2}, {2, -1}, {-1, -2}, {-2, -1}})
        set(x, y, 11);
    const QelImage<QelLong> weights = Image<QelLong>(5, 5, 1, w, -2, -2);
    // The mask covers the whole 7 x 7 region, so only the costs shape the waves.
    const QelImage<QelBool> all(QelRect{0, 0, 0, 0, 6, 6, 0, 0}, 1, true);
    const QelImage<QelLong> d = QelGeodesicDistance<QelLong>(Dot(7, 7, 0, 0), all, weights);
    EXPECT_EQ(d(0, 3, 0, 0, 0), 18);
    // These three pixels are one step from the seed, so each holds the cost of its step: side 5,
    // knight 11, diagonal 7.
    EXPECT_EQ(d(0, 1, 0, 0, 0), 5);
    EXPECT_EQ(d(1, 2, 0, 0, 0), 11);
    EXPECT_EQ(d(1, 1, 0, 0, 0), 7);
}

TEST(QelGeodesicDistance, Refusals) {
    const QelImage<QelBool> one = Dot(3, 3, 1, 1);
    const QelImage<QelBool> two(QelRect{0, 0, 0, 0, 2, 2, 0, 0}, 2, true);
    // The seed image has 1 channel and the mask 2, and the message shows both counts.
    EXPECT_EQ(ThrownMessage([&] { QelGeodesicDistance<QelLong>(one, two, QelDistL1); }),
              "QelGeodesicDistMap: Diferent number of channels 1!=2");
    EXPECT_EQ(ThrownMessage([&] {
                  // A 1 x 1 cost image whose region is moved to (1, 1) is refused for its
                  // dimensions.
                  QelGeodesicDistance<QelLong>(one, one, Image<QelLong>(1, 1, 1, {1}, 1, 1));
              }),
              "QelGeodesicDistMap: Dimensions of the pixel distance image are not allowed");
    // A cost image whose only pixel is 0 gives no step at all, and the refusal comes from building
    // the displacement array.
    EXPECT_EQ(ThrownMessage(
                  [&] { QelGeodesicDistance<QelReal>(one, one, Image<QelReal>(1, 1, 1, {0.0})); }),
              "QelDisplacementValueArray<PixT>::FromGreaterPixels Un elemento estructurante ha de "
              "tener como mínimo un pixel");
}

TEST(QelDijkstra, RingsAroundAnOriginUpToTheLimit) {
    const QelImage<QelLong> weights = [] {
        // Weights are 1 everywhere except 3 at the origin. Sums include both ends, so the origin
        // holds 3 and each 8-connected ring adds 1: (0, 0) is 4 rings out, giving 7.
        QelImage<QelLong> w(QelRect{0, 0, 0, 0, 8, 8, 0, 0}, 1, QelLong{1});
        w.SetPixel(4, 4, 0, 0, 0, 3);
        return w;
    }();
    const QelImage<QelBool> origin = Dot(9, 9, 4, 4);
    const QelImage<QelLong> d = QelDijkstra<QelLong>(origin, weights, 1000, QelCon8);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(d(x, y, 0, 0, 0), 3 + std::max(std::abs(x - 4), std::abs(y - 4)));
    // A limit of 6 caps the sums: (0, 0) gets min(6, 7) = 6.
    const QelImage<QelLong> capped = QelDijkstra<QelLong>(origin, weights, 6, QelCon8);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(capped(x, y, 0, 0, 0),
                      std::min(6, 3 + std::max(std::abs(x - 4), std::abs(y - 4))));
    const QelImage<QelLong> ten = QelDijkstra<QelLong>(
        Dot(12, 1, 0, 0), QelImage<QelLong>(QelRect{0, 0, 0, 0, 11, 0, 0, 0}, 1, QelLong{1}), 10,
        QelCon8);
    // Along a row of weight-1 pixels the sums climb 1..10 and then stay at the limit 10.
    EXPECT_EQ(Read(ten), (Pixels<QelLong>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 10}));
}

// Smallest sums of pixel weights along 8-connected paths, both ends included.
template <class T>
std::vector<T> ReferencePaths(const Pixels<QelBool>& origin, const std::vector<T>& w, int width,
                              int height, T limit) {
    // Pixels start at limit and only a smaller sum replaces it, so unreached pixels and longer
    // paths read limit, as QelDijkstra's cap does.
    std::vector<T> d(w.size(), limit);
    using Item = std::pair<T, int>;
    // A min-heap on (distance, index) pairs, so the smallest distance is served first.
    std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
    for (std::size_t i = 0; i < w.size(); ++i)
        if (origin[i]) d[i] = w[i], queue.push({w[i], int(i)});
    std::vector<bool> done(w.size());
    while (!queue.empty()) {
        const auto [dist, i] = queue.top();
        queue.pop();
        // A pixel can be queued several times as its sum drops; only its first pop, which has the
        // smallest sum, expands it.
        if (done[i]) continue;
        done[i] = true;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = i % width + dx, y = i / width + dy;
                if ((dx == 0 && dy == 0) || x < 0 || y < 0 || x >= width || y >= height) continue;
                const int j = y * width + x;
                // Entering pixel j adds j's own weight to the sum that reached i.
                if (d[i] + w[j] < d[j]) queue.push({d[j] = d[i] + w[j], j});
            }
    }
    return d;
}

TEST(QelDijkstra, RandomWeightsMatchAPlainDijkstra) {
    std::mt19937 gen(17);
    const int w = 31, h = 19;
    Pixels<QelBool> origin(w * h);
    // About one pixel in 50 is an origin.
    for (auto& o : origin) o = gen() % 50 == 0;
    std::vector<QelLong> lw(w * h);
    std::vector<QelReal> dw(w * h);
    // The real weights are the integer weights times 0.25, which is exact in binary, so real sums
    // compare exactly and the limit 15.0 matches 60 / 4.
    for (int i = 0; i < w * h; ++i) lw[i] = gen() % 20, dw[i] = lw[i] * 0.25;
    const QelImage<QelBool> o = Image<QelBool>(w, h, 1, origin);
    EXPECT_EQ(Read(QelDijkstra<QelLong>(o, Image<QelLong>(w, h, 1, lw), 60, QelCon8)),
              ReferencePaths<QelLong>(origin, lw, w, h, 60));
    EXPECT_EQ(Read(QelDijkstra<QelReal>(o, Image<QelReal>(w, h, 1, dw), 15.0, QelCon8)),
              ReferencePaths<QelReal>(origin, dw, w, h, 15.0));
}

TEST(QelDijkstra, RefusalsInOrder) {
    const QelImage<QelBool> two(QelRect{0, 0, 0, 0, 2, 2, 0, 0}, 2, true);
    const QelImage<QelLong> w(QelRect{0, 0, 0, 0, 2, 2, 0, 0}, 1, QelLong{1});
    const QelImage<QelLong> w2(QelRect{0, 0, 0, 0, 2, 2, 0, 0}, 2, QelLong{1});
    // A 1 x 1 connectivity image whose region is moved to (1, 0).
    const QelImage<QelBool> noOrigin = Image<QelBool>(1, 1, 1, {1}, 1, 0);
    // The connectivity is checked first: it is refused even though the origin and the weights both
    // have two channels.
    EXPECT_EQ(ThrownMessage([&] { QelDijkstra<QelLong>(two, w2, 5, noOrigin); }),
              "QelDijkstra: Dimensions of the connectivity image are not allowed");
    // With a named connectivity, the origin's channels are checked before the weights'.
    EXPECT_EQ(ThrownMessage([&] { QelDijkstra<QelLong>(two, w2, 5, QelCon4); }),
              "QelDijkstra: multichannel origin image is not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelDijkstra<QelLong>(two.Channel(0), w2, 5, QelCon4); }),
              "QelDijkstra: multichannel weights image is not allowed");
    // Every pixel of the all-true origin is an origin and holds its own weight, 1.
    EXPECT_EQ(Read(QelDijkstra<QelLong>(two.Channel(0), w, 5, QelCon4)), Pixels<QelLong>(9, 1));
}

}  // namespace
