/*
 * Tests the partial binary pattern searches, which score every placement of a binary pattern over
 * a feature image in four channels. The channels hold the pattern points farther from a feature
 * than maxDistance, the summed distance of the others, the features inside the pattern's zone
 * deeper than that bound, and the summed depth of the rest. Plain rebuilds all four channels by
 * coordinates from chamfer distance maps. In its fast mode Plain also floods: a placement with too
 * many missing points marks nearby placements unevaluated. The tests compare both search forms
 * with it, work small cases by hand and check the refusals.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/distance/chamfer.h"
#include "imaging/ops/pattern/partial_binary.h"
#include "imaging/ops/pattern/tests/pattern_reference.h"
#include "imaging/ops/pointwise/logical.h"
#include "imaging/testing/image_test_util.h"

namespace {

using namespace pattern_test;
using qel_test::Bounds;
using qel_test::Read;
using qel_test::ThrownMessage;

// Channel 0 value of a placement that the fast form flooded over without evaluating, and of the
// one-pixel margin around the placement box.
constexpr QelLong kMarked = 268435455;

// A one-channel bool image over box, true only at the given points.
QelImage<QelBool> Points(const QelRect& box, const std::vector<Point>& points) {
    QelImage<QelBool> b(box, 1, false);
    for (const Point& p : points) b(p, 0) = true;
    return b;
}

// The plain and fast searches by coordinates: the chamfer maps from QelDistMap, every placement
// of the pattern's box, the flood by levels over the placement box.
struct Reference {
    QelRect box;
    // One vector per output channel, laid out row by row over box.
    std::vector<QelLong> channels[4];
};
Reference Plain(const QelImage<QelBool>& image, const QelImage<QelBool>& pattern,
                const QelImage<QelBool>& zone, int maxDistance, bool fast, int maxMissing) {
    // Distances come in steps of 16 per pixel: di is the distance to the nearest feature, and dz
    // is the distance from a zone pixel to the nearest pixel outside the zone, 0 off the zone.
    const auto di = QelDistMap(image, QelChamferWeights);
    const auto dz = QelDistMap(!zone, QelChamferWeights);
    const QelRect pr = pattern.GetRoD().Rect();
    Reference out;
    out.box = PlacementBox(image.GetRoD().Rect(), pr);
    const int w = out.box.EndX - out.box.BeginX + 1, h = out.box.EndY - out.box.BeginY + 1;
    // Every channel starts at -1, which a rejected or flooded placement keeps in channels 1 to 3.
    for (auto& c : out.channels) c.assign(std::size_t(w) * h, -1);
    const auto index = [&](const Point& p) {
        return std::size_t(p.y - out.box.BeginY) * w + (p.x - out.box.BeginX);
    };
    // maxDistance is in pixels and the maps in sixteenths, so maxDistance 1 allows 16.
    const QelLong thr = maxDistance * 16;
    ForBox(out.box, [&](const Point& p) {
        const std::size_t i = index(p);
        // In fast mode a placement already marked by an earlier flood is skipped.
        if (fast && out.channels[0][i] != -1) return;
        QelLong missing = 0, near = 0, intruders = 0, depth = 0;
        std::vector<int> hist(250, 0);
        ForBox(pr, [&](const Point& q) {
            if (!pattern(q, 0)) return;
            const QelLong d = di(Add(p, q), 0);
            if (d > thr) {
                ++missing;
                // A miss's excess over the bound, in whole pixels, is counted in a 250-bucket
                // histogram; a larger excess only adds to missing.
                if ((d - thr) >> 4 < 250) ++hist[(d - thr) >> 4];
            } else {
                near += d;
            }
        });
        out.channels[0][i] = missing;
        if (fast && missing > maxMissing) {
            // r is the least j for which the misses with excess j or more number at most
            // maxMissing, or 250 if none does. For example, one miss of excess 16 lands in bucket
            // 1: j = 1 leaves 1 and j = 2 leaves 0, so r = 2.
            int r = 250, left = missing;
            for (int j = 1; j <= 250; ++j)
                if ((left -= hist[j - 1]) <= maxMissing) {
                    r = j;
                    break;
                }
            // levels is ((r - 1) * 946) >> 10, at least 1: r = 2 gives 1, and r = 250 gives 230.
            const int levels = std::max((r * 946 - 946) >> 10, 1);
            // Breadth-first waves over 4-neighbours inside the placement box; each wave marks only
            // placements still at -1, so evaluated ones keep their counts.
            std::vector<Point> wave{p};
            for (int level = 0; level < levels && !wave.empty(); ++level) {
                std::vector<Point> next;
                for (const Point& a : wave)
                    for (const Point& d : {P(1), P(-1), P(0, 1), P(0, -1)}) {
                        const Point n = Add(a, d);
                        if (n.x < out.box.BeginX || n.x > out.box.EndX || n.y < out.box.BeginY ||
                            n.y > out.box.EndY || out.channels[0][index(n)] != -1)
                            continue;
                        out.channels[0][index(n)] = kMarked;
                        next.push_back(n);
                    }
                wave = next;
            }
            // The rejected placement keeps its missing count in channel 0 and -1 in the rest.
            return;
        }
        ForBox(pr, [&](const Point& q) {
            // dz is read in pattern coordinates and the image at the placement; only zone pixels
            // over a feature count.
            const QelLong z = dz(q, 0);
            if (z == 0 || !image(Add(p, q), 0)) return;
            // Features deeper in the zone than the bound are intruders; shallower ones add their
            // depth.
            if (z > thr)
                ++intruders;
            else
                depth += z;
        });
        // Sums become whole pixels by >> 4, so 38 gives 2.
        out.channels[1][i] = near >> 4;
        out.channels[2][i] = intruders;
        out.channels[3][i] = depth >> 4;
    });
    return out;
}

std::vector<QelLong> Channel(const QelImage<QelLong>& result, int c) {
    return Read(result.Channel(c));
}

void ExpectReference(const QelImage<QelLong>& result, const Reference& ref) {
    // The result's region must be the placement box, and each channel must match value for value.
    EXPECT_EQ(Bounds(result.GetRoD()), (std::vector<int>{ref.box.BeginX, ref.box.BeginY, 0, 0,
                                                         ref.box.EndX, ref.box.EndY, 0, 0}));
    for (int c = 0; c < 4; ++c) EXPECT_EQ(Channel(result, c), ref.channels[c]) << "channel " << c;
}

TEST(PartialBinaryPattern, MatchesAPlainLoop) {
    const auto image = RandomImage<QelBool>(QelRect{0, 0, 0, 0, 29, 19, 0, 0}, 1, 3, 2);
    // A ring of pattern points around a zone, over a box without its origin.
    const QelRect pr{2, 1, 0, 0, 8, 6, 0, 0};
    const auto pattern = Points(pr, {P(2, 1), P(8, 1), P(5, 3), P(2, 6), P(8, 6), P(6, 6)});
    const auto zone = Points(pr, {P(4, 3), P(5, 4), P(6, 4), P(4, 5), P(5, 5), P(6, 5)});
    for (const int maxDistance : {0, 1, 3}) {
        ExpectReference(QelSearchParcialBinaryPattern(image, pattern, zone, maxDistance),
                        Plain(image, pattern, zone, maxDistance, false, 0));
        // Plain has no counterpart of the fast form's last argument, 9 here.
        for (const int maxMissing : {0, 2, 6})
            ExpectReference(
                QelFastSearchParcialBinaryPattern(image, pattern, zone, maxDistance, maxMissing, 9),
                Plain(image, pattern, zone, maxDistance, true, maxMissing));
    }
}

TEST(PartialBinaryPattern, TheFacts) {
    // A two-point pattern along x over a 10x10 image leaves 9 x 10 = 90 placements, x 0..8 and y
    // 0..9.
    const QelRect box{0, 0, 0, 0, 9, 9, 0, 0}, pr{0, 0, 0, 0, 1, 0, 0, 0};
    const auto pattern = Points(pr, {P(0), P(1)});
    const auto noZone = Points(pr, {P(1)});
    // No features: every point missing, nothing near.
    const auto none =
        QelSearchParcialBinaryPattern(QelImage<QelBool>(box, 1, false), pattern, noZone, 5);
    EXPECT_EQ(Channel(none, 0), std::vector<QelLong>(90, 2));
    EXPECT_EQ(Channel(none, 1), std::vector<QelLong>(90, 0));
    // One feature at (3, 3): at (3, 3) the point (1, 0) is one step (16) away; at (2, 2) the
    // points are 22 and 16 away, 38 units, 2 whole pixels; with maximum distance 0 only the
    // exact hit counts.
    const auto one = Points(box, {P(3, 3)});
    const auto r1 = QelSearchParcialBinaryPattern(one, pattern, noZone, 1);
    EXPECT_EQ(r1(3, 3, 0, 0, 0), 0);
    EXPECT_EQ(r1(3, 3, 0, 0, 1), 1);
    EXPECT_EQ(r1(2, 2, 0, 0, 0), 1);  // 22 > 16
    const auto r2 = QelSearchParcialBinaryPattern(one, pattern, noZone, 2);
    EXPECT_EQ(r2(2, 2, 0, 0, 0), 0);
    EXPECT_EQ(r2(2, 2, 0, 0, 1), 38 >> 4);
    const auto r0 = QelSearchParcialBinaryPattern(one, pattern, noZone, 0);
    EXPECT_EQ(r0(3, 3, 0, 0, 0), 1);
    EXPECT_EQ(r0(3, 3, 0, 0, 1), 0);
    // The zone (1, 0) is the only zone pixel: depth 16 (one step to the pattern pixel outside
    // it); a feature under it at (2, 3) intrudes 16 deep.
    EXPECT_EQ(r1(2, 3, 0, 0, 2), 0);
    EXPECT_EQ(r1(2, 3, 0, 0, 3), 1);
    EXPECT_EQ(r0(2, 3, 0, 0, 2), 1);
    // A zone over the whole region: nothing is outside it, every feature intrudes.
    const auto whole = Points(pr, {P(0), P(1)});
    const auto rw = QelSearchParcialBinaryPattern(one, pattern, whole, 100);
    EXPECT_EQ(rw(3, 3, 0, 0, 2), 1);
    EXPECT_EQ(rw(2, 3, 0, 0, 2), 1);
    EXPECT_EQ(rw(3, 3, 0, 0, 3), 0);
}

TEST(PartialBinaryPattern, TheFastFormsFlood) {
    const QelRect box{0, 0, 0, 0, 9, 9, 0, 0}, pr{0, 0, 0, 0, 1, 0, 0, 0};
    const auto pattern = Points(pr, {P(0), P(1)});
    const auto noZone = Points(pr, {P(1)});
    const auto one = Points(box, {P(3, 3)});
    // Nothing rejected: the plain result.
    EXPECT_EQ(Read(QelFastSearchParcialBinaryPattern(one, pattern, noZone, 1, 2, 0)),
              Read(QelSearchParcialBinaryPattern(one, pattern, noZone, 1)));
    // No features, none allowed missing: (0, 0) misses both points by more than the histogram
    // holds, so r = 250 and 230 levels are marked: every other placement.
    const auto empty = QelImage<QelBool>(box, 1, false);
    const auto rejected = QelFastSearchParcialBinaryPattern(empty, pattern, noZone, 0, 0, 0);
    EXPECT_EQ(rejected(0, 0, 0, 0, 0), 2);
    EXPECT_EQ(rejected(0, 0, 0, 0, 1), -1);
    EXPECT_EQ(rejected(1, 0, 0, 0, 0), kMarked);
    // (8, 9) is 17 steps from (0, 0), well inside 230 levels.
    EXPECT_EQ(rejected(8, 9, 0, 0, 0), kMarked);
    const auto corner = Points(box, {P(0, 0)});
    const auto near = QelFastSearchParcialBinaryPattern(corner, pattern, noZone, 1, 0, 0);
    // (0, 0): point (1, 0) is 16 away, within 16: 0 missing, accepted. (1, 0): points 16, 32:
    // one missing with excess 16, h[1] = 1, r = 2: the neighbours (2, 0) and (1, 1) are marked
    // and not evaluated.
    EXPECT_EQ(near(0, 0, 0, 0, 0), 0);
    EXPECT_EQ(near(1, 0, 0, 0, 0), 1);
    EXPECT_EQ(near(2, 0, 0, 0, 0), kMarked);
    EXPECT_EQ(near(1, 1, 0, 0, 0), kMarked);
    // A flooded placement keeps -1 in channel 1 as well.
    EXPECT_EQ(near(2, 0, 0, 0, 1), -1);
    // The margin keeps its mark, and floods never cross it.
    for (int x = -1; x <= 9; ++x) {
        EXPECT_EQ(near(x, -1, 0, 0, 0), kMarked);
        EXPECT_EQ(near(x, 10, 0, 0, 0), kMarked);
    }
    for (int y = 0; y <= 9; ++y) {
        EXPECT_EQ(near(-1, y, 0, 0, 0), kMarked);
        // x = 9 is one past the last placement column, since the pattern's second point would fall
        // off the image there.
        EXPECT_EQ(near(9, y, 0, 0, 0), kMarked);
    }
}

TEST(PartialBinaryPattern, Refusals) {
    const QelRect box{0, 0, 0, 0, 9, 9, 0, 0}, pr{0, 0, 0, 0, 1, 0, 0, 0};
    const auto image = Points(box, {P(3, 3)});
    const auto pattern = Points(pr, {P(0), P(1)});
    const auto zone = Points(pr, {P(1)});
    const QelImage<QelBool> two(pr, 2, true);
    // Runs a case through the plain and the fast form and requires both to throw the same message.
    const auto both = [&](auto&& f) {
        const std::string a = ThrownMessage([&] { f(false); });
        EXPECT_EQ(ThrownMessage([&] { f(true); }), a);
        return a;
    };
    // The fast form is called with maxMissing 0 and last argument 0.
    const auto run = [&](bool fast, const QelImage<QelBool>& i, const QelImage<QelBool>& p,
                         const QelImage<QelBool>& z, int d) {
        if (fast)
            QelFastSearchParcialBinaryPattern(i, p, z, d, 0, 0);
        else
            QelSearchParcialBinaryPattern(i, p, z, d);
    };
    // A two-channel zone draws this message.
    EXPECT_EQ(both([&](bool f) { run(f, image, pattern, two, 1); }),
              "QelSearchBinaryPattern: only a one channel feature image are allowed");
    EXPECT_EQ(both([&](bool f) {
                  // A zone over x 0..2 differs in region from the pattern's x 0..1.
                  run(f, image, pattern, Points(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, {}), 1);
              }),
              "QelSearchBinaryPattern: pattern and no parttern has differen RoD");
    EXPECT_EQ(both([&](bool f) { run(f, image, pattern, zone, -1); }),
              "QelSearchBinaryPattern: negative maxDistance");
    // An empty pattern is refused where its displacement list is built.
    EXPECT_EQ(both([&](bool f) { run(f, image, Points(pr, {}), zone, 1); }),
              "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener como "
              "mínimo un pixel");
    // An empty zone is refused where the zone's weighted displacement list is built.
    EXPECT_EQ(both([&](bool f) { run(f, image, pattern, Points(pr, {}), 1); }),
              "QelDisplacementValueArray<PixT>::FromNonZeroPixels Un elemento estructurante ha de "
              "tener como mínimo un pixel");
    // A pattern wider than the image: the plain form gives an empty result, the fast form cannot
    // frame one.
    const QelRect wide{0, 0, 0, 0, 11, 0, 0, 0};
    // A 12-pixel pattern over a 10-pixel row leaves no placement.
    EXPECT_TRUE(QelSearchParcialBinaryPattern(image, Points(wide, {P(0)}), Points(wide, {P(1)}), 1)
                    .GetRoD()
                    .EmptyP());
    EXPECT_EQ(ThrownMessage([&] {
                  QelFastSearchParcialBinaryPattern(image, Points(wide, {P(0)}),
                                                    Points(wide, {P(1)}), 1, 0, 0);
              }),
              "QelRaster: It is not allowed create a framed raster with an empty RoD");
}

}  // namespace
