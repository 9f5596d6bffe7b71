/*
 * Tests QelMinCone, which grows a cone from a given minimum by climbing to strictly higher
 * neighbours under a connectivity. It refuses any candidate that touches open ground no higher
 * than the pixel it was reached from. Hand-made rows pin down the climbing and stopping rules and
 * the order in which bad arguments are refused. PlainCone repeats the walk by coordinates with a
 * last-in-first-out stack, and ExpectThePlainCone compares both on noisy bowls for four pixel
 * types and four connectivities, one of them spanning z.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/pattern/min_cone.h"
#include "imaging/ops/pattern/tests/pattern_reference.h"
#include "imaging/testing/image_test_util.h"

namespace {

using namespace pattern_test;
using qel_test::Bounds;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;

// Displacements -1, 0 and 1 along x; the origin does no harm, since a pixel is never higher than
// itself.
const QelImage<QelBool> kConeAlongX(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 1, true);

TEST(MinCone, ClimbsStrictlyUpAndStopsBesideLowGround) {
    struct Case {
        const char* name;
        qel_test::Pixels<QelShort> row;
        int minimum;
        qel_test::Pixels<QelBool> cone;
    };
    const Case cases[] = {
        // The ridge 5 borders the unexplored 4 beyond it, no higher than 4.
        {"valley", {0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0}, 0, {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0}},
        {"slope to the border", {0, 1, 2, 3, 4, 5}, 0, {1, 1, 1, 1, 1, 1}},
        {"constant", {3, 3, 3, 3}, 2, {0, 0, 1, 0}},
        // The equal neighbour on the right stops the climb that way only.
        {"plateau", {5, 4, 0, 0, 1, 2}, 2, {1, 1, 1, 0, 0, 0}},
        // From the middle: both slopes, each stopping short of the far side's low pixel.
        {"two sides", {1, 2, 0, 2, 3, 1}, 2, {0, 1, 1, 1, 0, 0}},
    };
    for (const Case& k : cases) {
        const auto image = Row<QelShort>(k.row);
        const auto cone = QelMinCone(image, P(k.minimum), kConeAlongX);
        // Each cone must cover the image's region, with 1 on cone pixels.
        EXPECT_EQ(Bounds(cone.GetRoD()), Bounds(image.GetRoD())) << k.name;
        EXPECT_EQ(Read(cone), k.cone) << k.name;
    }
}

TEST(MinCone, BoolImages) {
    // From a false pixel, true neighbours join unless they border another false pixel; nothing
    // climbs further.
    const auto image = Row<QelBool>({1, 1, 0, 1, 0, 1, 1});
    // Pixel 3 is true, above the minimum, but it borders pixel 4, which is false and open, so it
    // stays out; from pixel 1 nothing is higher than true.
    EXPECT_EQ(Read(QelMinCone(image, P(2), kConeAlongX)),
              (qel_test::Pixels<QelBool>{0, 1, 1, 0, 0, 0, 0}));
}

TEST(MinCone, RefusalsInTheirOrder) {
    const auto image = Row<QelLong>({0, 1, 2});
    const QelImage<QelLong> two(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 2, QelLong{0});
    const QelImage<QelBool> right(QelRect{1, 0, 0, 0, 1, 0, 0, 0}, 1, true);
    const QelImage<QelBool> twoChannels(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 2, true);
    const QelImage<QelBool> none(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 1, false);
    // right spans x = 1 only and twoChannels has two channels; both draw this same message.
    const char* const dimensions =
        "QelMinCone: Dimensions of the connectivity image are not allowed";
    // two also has two channels and a minimum 9 outside it, yet the connectivity message comes
    // first, so the connectivity is checked before the channels and the minimum.
    EXPECT_EQ(ThrownMessage([&] { QelMinCone(two, P(9), right); }), dimensions);
    EXPECT_EQ(ThrownMessage([&] { QelMinCone(image, P(0), twoChannels); }), dimensions);
    // With a valid connectivity, the two-channel image is refused before its out-of-range minimum
    // is looked at.
    EXPECT_EQ(ThrownMessage([&] { QelMinCone(two, P(9), kConeAlongX); }),
              "QelMinCone: Multichannels images are not allowed");
    // P(3) is past the last column.
    EXPECT_EQ(ThrownMessage([&] { QelMinCone(image, P(3), kConeAlongX); }),
              "QelMinCone: minimum is out of image");
    // P(0, 1) is off the only row.
    EXPECT_EQ(ThrownMessage([&] { QelMinCone(image, P(0, 1), kConeAlongX); }),
              "QelMinCone: minimum is out of image");
    // An all-false connectivity yields no displacements and is refused where the displacement list
    // is built.
    EXPECT_EQ(ThrownMessage([&] { QelMinCone(image, P(0), none); }),
              "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener como "
              "mínimo un pixel");
}

// The plain loop: marks by coordinates, the same last-in-first-out walk with the neighbours
// in the connectivity's sweep order.
template <class T>
std::vector<QelStoredPixel<QelBool>> PlainCone(const QelImage<T>& image, const Point& minimum,
                                               const QelImage<QelBool>& connectivity) {
    const QelRect box = image.GetRoD().Rect();
    std::vector<Point> ds;
    // ds lists the true connectivity pixels in ForBox order, which is the order in which
    // neighbours are tried and pushed.
    ForBox(connectivity.GetRoD().Rect(), [&](const Point& d) {
        if (connectivity(d, 0)) ds.push_back(d);
    });
    // Linear index relative to the region's start, with x fastest, then y, z and t; the last
    // corner's index plus one is the pixel count.
    const auto index = [&](const Point& p) {
        return ((std::size_t(p.t - box.BeginT) * (box.EndZ - box.BeginZ + 1) + p.z - box.BeginZ) *
                    (box.EndY - box.BeginY + 1) +
                p.y - box.BeginY) *
                   (box.EndX - box.BeginX + 1) +
               p.x - box.BeginX;
    };
    std::vector<QelStoredPixel<QelBool>> cone(index(P(box.EndX, box.EndY, box.EndZ, box.EndT)) + 1);
    // Open: in the region and not in the cone.
    const auto open = [&](const Point& p) { return image.GetRoD().InP(p) && !cone[index(p)]; };
    std::vector<Point> stack{minimum};
    // The minimum is marked before the walk, so it is never pushed again.
    cone[index(minimum)] = 1;
    while (!stack.empty()) {
        const Point p = stack.back();
        stack.pop_back();
        const T v = image(p, 0);
        for (const Point& d : ds) {
            const Point q = Add(p, d);
            // Only open, strictly higher neighbours are candidates.
            if (!open(q) || image(q, 0) <= v) continue;
            bool low = false;
            // A candidate is refused if any open pixel around it is no higher than v, the value it
            // was reached from, not its own value; a refused pixel stays open and may still join
            // later from another pixel.
            for (const Point& e : ds) {
                const Point r = Add(q, e);
                if (open(r) && image(r, 0) <= v) low = true;
            }
            if (low) continue;
            // Marking at push time keeps a pixel from being stacked twice.
            cone[index(q)] = 1;
            stack.push_back(q);
        }
    }
    return cone;
}

// Bowls with noise, from their lowest pixel, under several connectivities: the cones are large
// and reach the borders.
template <class T>
void ExpectThePlainCone() {
    // A lopsided connectivity over x -2..1 and y -1..1, read row by row: (-1, -1), (-2, 0), (0,
    // 0), (1, 0) and (0, 1).
    const QelImage<QelBool> skewed(
        QelRect{-2, -1, 0, 0, 1, 1, 0, 0}, 1,
        reinterpret_cast<const QelBool*>(std::vector<unsigned char>{0, 1, 0, 0,  //
                                                                    1, 0, 1, 1,  //
                                                                    0, 0, 1, 0}
                                             .data()));
    // Every displacement with x and y in 0..1 and z in -1..1, so the walk runs along z too.
    const QelImage<QelBool> depth(QelRect{0, 0, -1, 0, 1, 1, 1, 0}, 1, true);
    struct Case {
        QelRect box;
        const QelImage<QelBool>* connectivity;
    };
    const Case cases[] = {{{-5, 3, 0, 0, 60, 40, 0, 0}, &QelCon8},
                          {{0, 0, 0, 0, 70, 30, 0, 0}, &QelCon4},
                          {{0, 0, 0, 0, 40, 35, 0, 0}, &skewed},
                          {{2, 1, 0, 0, 14, 12, 4, 0}, &depth}};
    unsigned seed = 3;
    for (const Case& k : cases) {
        std::mt19937 gen(seed++);
        QelImage<T> image(k.box, 1, T{});
        // Only a strictly lower value replaces lowest, so the first lowest pixel in sweep order is
        // the start.
        Point lowest = P(k.box.BeginX, k.box.BeginY, k.box.BeginZ);
        ForBox(k.box, [&](const Point& p) {
            const double cx = p.x - (k.box.BeginX + k.box.EndX) / 2.0,
                         cy = p.y - (k.box.BeginY + k.box.EndY) / 2.0, cz = p.z - k.box.BeginZ;
            // Bool images are true outside squared radius 20 or where gen() % 11 is 0; the others
            // rise with the squared distance from the centre in x and y, plus z and noise 0..4.
            const double v = std::is_same_v<T, QelBool>
                                 ? (cx * cx + cy * cy > 20) + (gen() % 11 == 0)
                                 : cx * cx + cy * cy + cz + int(gen() % 5);
            image(p, 0) = static_cast<T>(v);
            if (image(p, 0) < image(lowest, 0)) lowest = p;
        });
        const std::string what = "case " + std::to_string(seed);
        const auto cone = Read(QelMinCone(image, lowest, *k.connectivity));
        EXPECT_EQ(cone, PlainCone(image, lowest, *k.connectivity)) << what;
        if (!std::is_same_v<T, QelBool>) {
            // Numeric cones must also be large; bool cones are only compared.
            EXPECT_GT(std::count(cone.begin(), cone.end(), 1), 9) << what;
        }
    }
}

TEST(MinCone, IsThePlainWalk) {
    ExpectThePlainCone<QelBool>();
    ExpectThePlainCone<QelShort>();
    ExpectThePlainCone<QelLong>();
    ExpectThePlainCone<QelReal>();
}

}  // namespace
