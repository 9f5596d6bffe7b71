/*
 * Checks the 4-connected ring of integer points that QelCircleContinuous4ConCoordinates returns
 * for a radius, and the boolean image that QelDrawCircleContinuous4Con draws from it. Ring turns
 * the returned array into plain (x, y) pairs after checking it along the way, so the tests compare
 * pairs. They cover exact small rings, the size, closure and axis points of rings over many radii,
 * the drawn image against the coordinates, and radii that give nothing or are refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/array.h"
#include "imaging/core/image.h"
#include "imaging/ops/distance/circles.h"
#include "imaging/testing/image_test_util.h"
#include "services/testing/captured_stdout.h"

namespace {

using qel_test::Read;
using qel_test::ThrownMessage;
using Points = std::vector<std::pair<int, int>>;

// Every test that goes through Ring also asserts that the array is exactly full (capacity equals
// length) and that every point lies in the plane z = t = 0.
Points Ring(double r) {
    const QelArray<QelBasePoint<int>> a = QelCircleContinuous4ConCoordinates(r);
    EXPECT_EQ(a.GetCapacity(), a.GetLength());
    Points out;
    for (unsigned i = 0; i < a.GetLength(); ++i) {
        EXPECT_EQ(a[i].z, 0);
        EXPECT_EQ(a[i].t, 0);
        out.emplace_back(a[i].x, a[i].y);
    }
    return out;
}

TEST(QelCircleContinuous4ConCoordinates, SmallRings) {
    // Radius 1 rounds to n = 1: all eight neighbours of the origin, in counter-clockwise order
    // from (1, 0).
    EXPECT_EQ(Ring(1.0),
              (Points{{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}}));
    // 1.5 and 2.0 both round to n = 2, since r + 0.5 truncates to 2, so each gives 16 points; the
    // first quarter climbs from (2, 0) to (0, 2) at index 2n = 4.
    for (double r : {1.5, 2.0}) {
        const Points p = Ring(r);
        ASSERT_EQ(p.size(), 16u) << r;
        EXPECT_EQ(Points(p.begin(), p.begin() + 5),
                  (Points{{2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}}));
    }
    // 2.5 rounds to n = 3, so the first quarter runs from index 0 to index 6 = 2n, ending at (0,
    // 3) in unit steps.
    const Points p = Ring(2.5);
    EXPECT_EQ(Points(p.begin(), p.begin() + 7),
              (Points{{3, 0}, {3, 1}, {3, 2}, {2, 2}, {2, 3}, {1, 3}, {0, 3}}));
    // The radius enters the error term: the same n, another ring.
    EXPECT_NE(Ring(3.5), Ring(4.0));
}

// Every radius: 8n points in a closed 4-connected ring without repetition, the axis points at
// the quarter indices.
TEST(QelCircleContinuous4ConCoordinates, ClosedRingsForManyRadii) {
    // 0.0625 is a power of two, so adding it keeps r exact and hits each n - 0.5 boundary exactly;
    // every n from 1 to 60 is reached by several radii.
    for (double r = 0.5; r < 60; r += 0.0625) {
        const Points p = Ring(r);
        // The ring's half-width is r rounded half up: for example r = 3.49 gives 3 and r = 3.5
        // gives 4.
        const int n = static_cast<int>(r + 0.5);
        ASSERT_EQ(p.size(), 8u * n) << r;
        EXPECT_EQ(p[0], std::make_pair(n, 0));
        // Each quarter holds 2n steps, so the axis points sit at 0, 2n, 4n and 6n.
        EXPECT_EQ(p[2 * n], std::make_pair(0, n));
        EXPECT_EQ(p[4 * n], std::make_pair(-n, 0));
        EXPECT_EQ(p[6 * n], std::make_pair(0, -n));
        // Duplicates collapse in the set, so equal sizes mean that no point repeats.
        const std::set<std::pair<int, int>> distinct(p.begin(), p.end());
        EXPECT_EQ(distinct.size(), p.size()) << r;
        for (std::size_t i = 0; i < p.size(); ++i) {
            const auto& a = p[i];
            // The modulo pairs the last point with the first, so the loop also checks that the
            // ring closes.
            const auto& b = p[(i + 1) % p.size()];
            EXPECT_EQ(std::abs(a.first - b.first) + std::abs(a.second - b.second), 1)
                << r << " " << i;
        }
    }
}

TEST(QelDrawCircleContinuous4Con, ImageAndReport) {
    // Everything the draw prints goes into out until Take returns it.
    kvtest::CapturedStdout out;
    const QelImage<QelBool> image = QelDrawCircleContinuous4Con(3.3);
    // 3.3 rounds to n = 3, so the report gives 8 x 3 = 24 in both counts.
    EXPECT_EQ(out.Take(), "radius=3.3 cnt=24 24 rep=0\n");
    // The image spans -5..5 on x and y, two pixels wider than the ring's reach of 3 on each side,
    // with a single z and t plane.
    EXPECT_EQ(qel_test::Bounds(image.GetRoD()), (std::vector<int>{-5, -5, 0, 0, 5, 5, 0, 0}));
    int count = 0;
    for (auto v : Read(image)) count += v;
    // Because exactly 24 pixels are true and every ring point is among them, the image holds the
    // ring and nothing else.
    EXPECT_EQ(count, 24);
    const QelArray<QelBasePoint<int>> ring = QelCircleContinuous4ConCoordinates(3.3);
    for (unsigned i = 0; i < ring.GetLength(); ++i)
        EXPECT_TRUE(image(ring[i].x, ring[i].y, 0, 0, 0));
}

// Below 0.5 there is no point; a NaN or a radius past the array's limit is refused.
TEST(QelDrawCircleContinuous4Con, RadiiOutsideTheRing) {
    // Radii that round to n <= 0 give an empty array rather than a throw.
    EXPECT_EQ(QelCircleContinuous4ConCoordinates(0.4).GetLength(), 0u);
    EXPECT_EQ(QelCircleContinuous4ConCoordinates(-3).GetLength(), 0u);
    kvtest::CapturedStdout out;
    const QelImage<QelBool> image = QelDrawCircleContinuous4Con(0.25);
    EXPECT_EQ(out.Take(), "radius=0.25 cnt=0 0 rep=0\n");
    for (auto v : Read(image)) EXPECT_FALSE(v);
    // Each of these radii throws, and the message names the function that was called, not the one
    // it relies on.
    for (double r : {std::nan(""), 268435455.5, 1e300, HUGE_VAL}) {
        EXPECT_EQ(ThrownMessage([&] { QelCircleContinuous4ConCoordinates(r); }),
                  "QelCircleContinuous4ConCoordinates: radius not allowed");
        EXPECT_EQ(ThrownMessage([&] { QelDrawCircleContinuous4Con(r); }),
                  "QelDrawCircleContinuous4Con: radius not allowed");
    }
}

}  // namespace
