/*
 * Checks QelMaxPaths and QelFrontierDistance by comparing them with searches written out by
 * coordinates. For each pixel, QelMaxPaths walks n breadth-first levels out from that pixel. A
 * reached pixel's path is its value plus the best path among its neighbours already processed, or
 * plus 0 if that is larger. The result is the best path found, starting from the pixel's own
 * value. For each true pixel, QelFrontierDistance floods true pixels through the connectivity
 * while staying within a radius in x and y. It writes the minimum, maximum, mean and deviation of
 * the distances to frontier pixels into four channels, and gives false pixels 0. Both references
 * take offsets from Displacements, which drops the origin.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/stats/paths.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Bits;
using qel_test::Image;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;

// A w x h image of ones.
QelImage<QelReal> Ones(int w, int h) {
    return QelImage<QelReal>(QelRect{0, 0, 0, 0, w - 1, h - 1, 0, 0}, 1, 1.0);
}

TEST(QelMaxPaths, RingsOfOnes) {
    // QelCon8, one level: the ring pixels chain through one another, in the connectivity's
    // order: 7 inside, 4 at the corners, 5 on the top and bottom borders, and 6 on the left and
    // right ones, where the ring's last two pixels see four processed ones.
    const QelImage<QelReal> eight = QelMaxPaths(Ones(5, 4), 1, QelCon8);
    // Passing n = 0 or a negative n still runs the first level, so it gives the same result.
    EXPECT_EQ(Read(eight), (std::vector<double>{4, 5, 5, 5, 4, 6, 7, 7, 7, 6,  //
                                                6, 7, 7, 7, 6, 4, 5, 5, 5, 4}));
    for (int n : {0, -3}) EXPECT_EQ(Read(QelMaxPaths(Ones(5, 4), n, QelCon8)), Read(eight));
    // QelCon4: ring pixels are not neighbours of one another.
    EXPECT_EQ(QelMaxPaths(Ones(5, 5), 1, QelCon4)(2, 2, 0, 0, 0), 2.0);
    EXPECT_EQ(QelMaxPaths(Ones(5, 5), 2, QelCon4)(2, 2, 0, 0, 0), 3.0);
    // A true origin in the connectivity is ignored.
    QelImage<QelBool> withOrigin = QelCopy(QelCon8);
    withOrigin.SetPixel(0, 0, 0, 0, 0, true);
    EXPECT_EQ(Read(QelMaxPaths(Ones(5, 4), 1, withOrigin)), Read(eight));
}

TEST(QelMaxPaths, Values) {
    // Zeros are not above 0, so nothing past the first level is queued, and first-level paths stay
    // 0 + 0.
    EXPECT_EQ(
        Read(QelMaxPaths(QelImage<QelReal>(QelRect{0, 0, 0, 0, 3, 2, 0, 0}, 1, 0.0), 3, QelCon8)),
        std::vector<double>(12, 0.0));
    // A positive pixel in a ring of negatives keeps its own value: the ring is entered, the
    // zeros beyond it are not. Positive pixels beyond the ring are reached from the second level.
    std::vector<double> ringed(25, 0.0);
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x) ringed[y * 5 + x] = -1;
    ringed[12] = 5;
    // The centre is 5 inside a ring of -1. The ring paths are 5 - 1 = 4, below 5, and the zeros
    // beyond the ring are never queued.
    EXPECT_EQ(QelMaxPaths(Image<QelReal>(5, 5, 1, ringed), 4, QelCon8)(2, 2, 0, 0, 0), 5.0);
    ringed[0] = 2;  // reached from (1, 1), whose path is -1 + 5
    EXPECT_EQ(QelMaxPaths(Image<QelReal>(5, 5, 1, ringed), 1, QelCon8)(2, 2, 0, 0, 0), 5.0);
    EXPECT_EQ(QelMaxPaths(Image<QelReal>(5, 5, 1, ringed), 2, QelCon8)(2, 2, 0, 0, 0), 6.0);
}

TEST(QelPaths, Failures) {
    // A box at 1..2 that excludes the origin.
    const QelImage<QelBool> offCentre(QelRect{1, 1, 0, 0, 2, 2, 0, 0}, 1, true);
    const QelImage<QelBool> twoChannels(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 2, true);
    const QelImage<QelReal> reals = Ones(3, 3);
    const QelImage<QelBool> bools(QelRect{0, 0, 0, 0, 2, 2, 0, 0}, 1, true);
    EXPECT_EQ(
        ThrownMessage([&] {
            QelMaxPaths(QelImage<QelReal>(QelRect{0, 0, 0, 0, 2, 2, 0, 0}, 2, 1.0), 1, QelCon8);
        }),
        "QelMaxPaths: Multichannel images are not allowed");
    EXPECT_EQ(ThrownMessage([&] {
                  QelFrontierDistance(QelImage<QelBool>(QelRect{0, 0, 0, 0, 2, 2, 0, 0}, 2, true),
                                      1, QelCon8);
              }),
              "QelFrontierDistance: Multichannel images are not allowed");
    for (const QelImage<QelBool>* c : {&offCentre, &twoChannels}) {
        EXPECT_EQ(ThrownMessage([&] { QelMaxPaths(reals, 1, *c); }),
                  "QelMaxPaths: Dimensions of the connectivity image are not allowed");
        EXPECT_EQ(ThrownMessage([&] { QelFrontierDistance(bools, 1, *c); }),
                  "QelFrontierDistance: Dimensions of the connectivity image are not allowed");
    }
}

// The four channels at (x, y).
std::vector<double> At(const QelImage<QelReal>& r, int x, int y, int z = 0) {
    return {r(x, y, z, 0, 0), r(x, y, z, 0, 1), r(x, y, z, 0, 2), r(x, y, z, 0, 3)};
}

TEST(QelFrontierDistance, Distances) {
    // The top and bottom offsets fall outside the one-row image, so every reached pixel is a
    // frontier pixel. From x = 2 the distances are 1, 0 and 1. Their mean is 2/3, and the
    // deviation is sqrt(3 * 2 - 2 * 2) / 3 = sqrt(2) / 3.
    const QelImage<QelReal> row = QelFrontierDistance(Row<QelBool>({0, 1, 1, 1, 0}), 5, QelCon8);
    EXPECT_EQ(At(row, 0, 0), (std::vector<double>{0, 0, 0, 0}));
    const auto x2 = At(row, 2, 0);
    EXPECT_EQ(x2[0], 0.0);
    EXPECT_EQ(x2[1], 1.0);
    EXPECT_NEAR(x2[2], 2.0 / 3, 1e-15);
    EXPECT_NEAR(x2[3], std::sqrt(2.0) / 3, 1e-15);
    // From x = 1 the distances are 0, 1 and 2. The mean is 1 and the deviation is sqrt(3 * 5 - 9)
    // / 3 = sqrt(6) / 3.
    const auto x1 = At(row, 1, 0);
    EXPECT_EQ((std::vector<double>{x1[0], x1[1], x1[2]}), (std::vector<double>{0, 2, 1}));
    EXPECT_NEAR(x1[3], std::sqrt(6.0) / 3, 1e-15);

    // A 3x3 block in a 5x5 image, QelCon4: the centre sees its eight ring pixels.
    std::vector<QelByte> block(25, 0);
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x) block[y * 5 + x] = 1;
    const QelImage<QelBool> square = Image<QelBool>(5, 5, 1, block);
    // The centre's four side neighbours are true, so the centre is not a frontier pixel. The
    // frontier is four pixels at 1 and four at sqrt(2), and their deviation is sqrt(8 * 12 - (4 +
    // 4 sqrt(2))^2) / 8 = (sqrt(2) - 1) / 2.
    const auto centre = At(QelFrontierDistance(square, 10, QelCon4), 2, 2);
    EXPECT_EQ(centre[0], 1.0);
    EXPECT_EQ(centre[1], std::sqrt(2.0));
    EXPECT_NEAR(centre[2], (1 + std::sqrt(2.0)) / 2, 1e-15);
    EXPECT_NEAR(centre[3], (std::sqrt(2.0) - 1) / 2, 1e-15);
    // The corner (1, 1) is a frontier pixel itself, at distance 0, and the far corner (3, 3) lies
    // at sqrt(8).
    const auto corner = At(QelFrontierDistance(square, 10, QelCon4), 1, 1);
    EXPECT_EQ(corner[0], 0.0);
    EXPECT_EQ(corner[1], std::sqrt(8.0));
    // Radius 0 or below: the seed alone, at distance 0 or nothing.
    for (double radius : {0.0, -1.0})
        EXPECT_EQ(Read(QelFrontierDistance(square, radius, QelCon4)),
                  std::vector<double>(100, 0.0));
}

TEST(QelFrontierDistance, PlanesAddNoDistance) {
    // Two planes of one pixel each: the pixel above the seed is reached at distance 0.
    const QelImage<QelBool> column(QelRect{0, 0, 0, 0, 0, 0, 1, 0}, 1, true);
    const QelImage<QelBool> cube(QelRect{-1, -1, -1, 0, 1, 1, 1, 0}, 1, true);
    // Both pixels touch the image edge in x and y, so they are frontier pixels at planar distance
    // 0.
    const QelImage<QelReal> r = QelFrontierDistance(column, 3, cube);
    EXPECT_EQ(At(r, 0, 0, 0), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(r(0, 0, 0, 0, 2), 0.0);
}

// Offsets past 46,340 pixels: their squares pass 2^31 and must not wrap.
TEST(QelFrontierDistance, LongOffsets) {
    // 46,341^2 = 2,147,488,281, which is above 2^31 - 1.
    constexpr int Far = 46341;
    QelImage<QelBool> image(QelRect{0, 0, 0, 0, Far, 0, 0, 0}, 1, false);
    image.SetPixel(0, 0, 0, 0, 0, true);
    image.SetPixel(Far, 0, 0, 0, 0, true);
    // A connectivity whose only offset is (Far, 0). The seed's one neighbour is true, so only the
    // far pixel is a frontier pixel, at Far, and the deviation is 0.
    QelImage<QelBool> jump(QelRect{0, 0, 0, 0, Far, 0, 0, 0}, 1, false);
    jump.SetPixel(Far, 0, 0, 0, 0, true);
    EXPECT_EQ(At(QelFrontierDistance(image, 1e6, jump), 0, 0),
              (std::vector<double>{Far, Far, Far, 0}));
}

// References by coordinates: the same searches over a plain grid with bounds tests.
struct Grid {
    // A w x h grid of row-major indices. In tests whether a point lies inside it.
    int w, h;
    bool In(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
};
// Reads only the z = 0, t = 0 plane of the connectivity.
std::vector<std::pair<int, int>> Displacements(const QelImage<QelBool>& c) {
    std::vector<std::pair<int, int>> d;
    const QelRoDRef& r = c.GetRoD();
    for (int y = r.BeginY(); y <= r.EndY(); ++y)
        for (int x = r.BeginX(); x <= r.EndX(); ++x)
            if (c(x, y, 0, 0, 0) && (x || y)) d.push_back({x, y});
    return d;
}

// state 0 means unseen, 1 means queued and 2 means processed. The first level is queued whatever
// its values, and later pixels are queued only if above 0.
std::vector<double> MaxPathsReference(const std::vector<double>& v, Grid g, int n,
                                      const std::vector<std::pair<int, int>>& d) {
    std::vector<double> out;
    for (int py = 0; py < g.h; ++py)
        for (int px = 0; px < g.w; ++px) {
            std::vector<int> state(v.size(), 0);
            std::vector<double> path(v.size());
            const auto at = [&](int x, int y) { return y * g.w + x; };
            std::deque<int> fifo;  // -1: end of a level
            state[at(px, py)] = 2, path[at(px, py)] = v[at(px, py)];
            for (auto [dx, dy] : d)
                if (g.In(px + dx, py + dy) && state[at(px + dx, py + dy)] == 0)
                    state[at(px + dx, py + dy)] = 1, fifo.push_back(at(px + dx, py + dy));
            fifo.push_back(-1);
            int level = 0;
            double best = v[at(px, py)];
            while (!fifo.empty()) {
                const int r = fifo.front();
                fifo.pop_front();
                if (r < 0) {
                    // Stops after n levels, or once a level marker comes with nothing queued
                    // behind it.
                    if (++level >= n || fifo.empty()) break;
                    fifo.push_back(-1);
                    continue;
                }
                state[r] = 2;
                double m = 0.0;
                for (auto [dx, dy] : d) {
                    const int x = r % g.w + dx, y = r / g.w + dy;
                    if (!g.In(x, y)) continue;
                    const int q = at(x, y);
                    if (state[q] == 0 && !(v[q] <= 0)) state[q] = 1, fifo.push_back(q);
                    // Because m starts at 0, neighbour paths below 0 are never taken.
                    if (state[q] == 2 && !(m >= path[q])) m = path[q];
                }
                path[r] = m + v[r];
                if (path[r] > best) best = path[r];
            }
            out.push_back(best);
        }
    return out;
}

// out holds four planes of image.size() samples each, for minimum, maximum, mean and deviation,
// with false or frontier-free pixels left 0.
std::vector<double> FrontierReference(const std::vector<QelByte>& image, Grid g, double radius,
                                      const std::vector<std::pair<int, int>>& d) {
    std::vector<double> out(image.size() * 4, 0.0);
    for (int py = 0; py < g.h; ++py)
        for (int px = 0; px < g.w; ++px) {
            const int p = py * g.w + px;
            if (!image[p]) continue;
            std::vector<bool> reached(image.size(), false);
            std::deque<int> fifo{p};
            reached[p] = true;
            int count = 0;
            double sum = 0, sumsq = 0, maxd = 0, mind = 1e99;
            while (!fifo.empty()) {
                const int r = fifo.front();
                fifo.pop_front();
                const int rx = r % g.w - px, ry = r / g.w - py;
                bool frontier = false;
                for (auto [dx, dy] : d) {
                    const int x = px + rx + dx, y = py + ry + dy;
                    // An offset that leaves the grid or lands on a false pixel makes r a frontier
                    // pixel. Otherwise the neighbour is queued only if its offset from the seed is
                    // within the radius.
                    if (!g.In(x, y) || !image[y * g.w + x]) {
                        frontier = true;
                    } else if (!reached[y * g.w + x] &&
                               !(std::sqrt(double((rx + dx) * (rx + dx) + (ry + dy) * (ry + dy))) >
                                 radius)) {
                        reached[y * g.w + x] = true;
                        fifo.push_back(y * g.w + x);
                    }
                }
                if (frontier) {
                    const double d2 = rx * rx + ry * ry, dist = std::sqrt(d2);
                    sum += dist, sumsq += d2, ++count;
                    maxd = dist > maxd ? dist : maxd, mind = dist < mind ? dist : mind;
                }
            }
            if (!count) continue;
            const double inv = 1.0 / count;
            const std::size_t plane = image.size();
            out[p] = mind, out[p + plane] = maxd, out[p + 2 * plane] = inv * sum;
            // The deviation is computed as sqrt(n * S2 - S1^2) / n.
            out[p + 3 * plane] = std::sqrt(count * sumsq - sum * sum) * inv;
        }
    return out;
}

TEST(QelPaths, RandomImagesAgainstCoordinateSearches) {
    // An irregular connectivity reaching two pixels left and one up.
    const QelImage<QelBool> c =
        Image<QelBool>(QelRect{-2, -1, 0, 0, 1, 1, 0, 0}, 1, {1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 1, 0});
    const Grid g{23, 17};
    std::vector<double> values = qel_test::Random<QelReal>(g.w * g.h, 7);
    for (double& v : values) v = std::floor(v / 300);  // -4 .. 3
    // The image is placed at (4, -2). The references use plain indices, which Read's row order
    // still matches.
    const QelImage<QelReal> image = Image<QelReal>(g.w, g.h, 1, values, 4, -2);
    for (int n : {1, 3, 50})
        EXPECT_EQ(Bits(Read(QelMaxPaths(image, n, c))),
                  Bits(MaxPathsReference(values, g, n, Displacements(c))))
            << n;
    std::vector<QelByte> bools = qel_test::Random<QelBool>(g.w * g.h, 8);
    // Forcing every third pixel true joins the random ones into large components.
    for (std::size_t i = 0; i < bools.size(); i += 3) bools[i] = 1;  // large components
    for (double radius : {2.5, 6.0, 100.0})
        EXPECT_EQ(
            Bits(Read(QelFrontierDistance(Image<QelBool>(g.w, g.h, 1, bools, -7, 3), radius, c))),
            Bits(FrontierReference(bools, g, radius, Displacements(c))))
            << radius;
}

}  // namespace
