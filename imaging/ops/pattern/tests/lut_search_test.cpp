/*
 * Checks the look-up-table pattern maps and searches against the L1 map and against a plain
 * reference search. Tables are one-channel images. A difference table is indexed by image minus
 * pattern value over -255..255. A joint table is indexed by the image value along x and the
 * pattern value along y. Absolute-difference tables must reproduce L1, and the point-wise maps
 * work on channel 0 over the two boxes' intersection. Every entry point must refuse mismatched
 * channels, wrongly shaped tables and empty patterns without touching the bound, and the search
 * lowers the bound only on a strictly smaller cost.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/pattern/compare.h"
#include "imaging/ops/pattern/lut_search.h"
#include "imaging/ops/pattern/tests/pattern_reference.h"
#include "imaging/testing/image_test_util.h"

namespace {

using namespace pattern_test;
using qel_test::Bounds;
using qel_test::Image;
using qel_test::PoolSize;
using qel_test::Read;
using qel_test::ThrownMessage;

// Entry x = d holds cost(d) for every difference d from -255 to 255; the point-wise map below
// reads it at image minus pattern, so 20 against 25 reads d = -5.
template <class R>
QelImage<R> DifferenceTable(const std::function<R(int)>& cost) {
    QelImage<R> t(QelRect{-255, 0, 0, 0, 255, 0, 0, 0}, 1, R{});
    for (int d = -255; d <= 255; ++d) t(d, 0, 0, 0, 0) = cost(d);
    return t;
}

// Entry (g, h) holds cost(g, h), with g the image value along x and h the pattern value along y,
// so 256 by 256 entries cover every byte pair.
template <class R>
QelImage<R> JointTable(const std::function<R(int, int)>& cost) {
    QelImage<R> t(QelRect{0, 0, 0, 0, 255, 255, 0, 0}, 1, R{});
    for (int h = 0; h <= 255; ++h)
        for (int g = 0; g <= 255; ++g) t(g, h, 0, 0, 0) = cost(g, h);
    return t;
}

// Absolute difference, so a table built from it makes the LUT maps add the same terms as L1.
const auto kAbs = [](int d) { return QelLong(std::abs(d)); };
const auto kAbs2D = [](int g, int h) { return QelLong(std::abs(g - h)); };

TEST(PatternTables, AbsoluteDifferenceTablesReproduceL1) {
    const auto image = RandomImage<QelByte>(QelRect{0, 0, 0, 0, 50, 30, 1, 0}, 3, 11);
    const auto pattern = RandomImage<QelByte>(QelRect{-2, 1, 0, 0, 3, 4, 1, 0}, 3, 12);
    const auto l1 = Read(QelPatternCmpL1<QelLong>(image, pattern));
    // Both the difference table and the joint table filled with |g - h| must equal the L1 map cell
    // for cell.
    EXPECT_EQ(Read(QelPatternCmpLUT(image, pattern, DifferenceTable<QelLong>(kAbs))), l1);
    EXPECT_EQ(Read(QelPatternCmpLUT2D(image, pattern, JointTable<QelLong>(kAbs2D))), l1);
    // Doubles: the sum in the pattern's order, exact here.
    const auto d = Read(QelPatternCmpLUT(
        image, pattern, DifferenceTable<QelReal>([](int v) { return std::abs(v) * 1.0; })));
    EXPECT_EQ(d, std::vector<double>(l1.begin(), l1.end()));
    // The point-wise maps: channel 0 only, over the intersection.
    const auto a = Image<QelByte>(3, 1, 2, {10, 20, 30, 99, 99, 99});
    // b's box is x = 1..2, as the RoD check below shows, so it shares only those two columns with
    // a.
    const auto b = Image<QelByte>(2, 1, 2, {25, 5, 1, 1}, 1);
    const auto diff =
        QelPatternDiffLUT(a, b, DifferenceTable<QelLong>([](int v) { return 3 * v; }));
    EXPECT_EQ(Bounds(diff.GetRoD()), (std::vector<int>{1, 0, 0, 0, 2, 0, 0, 0}));
    // At x = 1: 3 * (20 - 25) = -15; at x = 2: 3 * (30 - 5) = 75; channel 1 (99 against 1) plays
    // no part.
    EXPECT_EQ(Read(diff), (qel_test::Pixels<QelLong>{-15, 75}));
    const auto joint =
        QelPatternDiffLUT2D(a, b, JointTable<QelReal>([](int g, int h) { return g + 1000.0 * h; }));
    // 20 + 1000 * 25 = 25020 and 30 + 1000 * 5 = 5030, so g is taken from the image and h from the
    // pattern.
    EXPECT_EQ(Read(joint), (qel_test::Pixels<QelReal>{25020.0, 5030.0}));
    const auto apart = Image<QelByte>(2, 1, 2, {1, 2, 3, 4}, 10);
    // apart lies at x = 10 and 11, clear of a, so the map has an empty domain instead of failing.
    EXPECT_TRUE(QelPatternDiffLUT(a, apart, DifferenceTable<QelLong>(kAbs)).GetRoD().EmptyP());
}

// Each refusal is an exception with a fixed message; several entry points report under another
// function's name, so the expected text is not always the caller's.
TEST(PatternTables, Refusals) {
    const auto image = RandomImage<QelByte>(QelRect{0, 0, 0, 0, 9, 9, 0, 0}, 3, 13);
    const auto pattern = RandomImage<QelByte>(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 3, 14);
    const auto one = QelCopy(pattern.Channel(0));
    const auto diff = DifferenceTable<QelLong>(kAbs);
    const auto joint = JointTable<QelLong>(kAbs2D);
    QelLong bound = 100;
    // Channels first.
    const QelImage<QelLong> bad(QelRect{-255, 0, 0, 0, 254, 0, 0, 0}, 1, QelLong{0});
    // The table is also one entry short, yet the channel message comes out, so channels are
    // checked before the table.
    EXPECT_EQ(ThrownMessage([&] { QelPatternCmpLUT(image, one, bad); }),
              "QelPatternCmpLUT: Diferent number of channels are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelPatternDiffLUT(image, one, diff); }),
              "QelPatternCmpLUT: Diferent number of channels are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelSearchPatternLUT(image, one, diff, bound); }),
              "QelPatternCmpLUT: Diferent number of channels are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelPatternDiffLUT2D(image, one, joint); }),
              "QelPatternDiffLUT2D: Diferent number of channels are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelPatternCmpLUT2D(image, one, joint); }),
              "QelPatternCmpLUT2D: Diferent number of channels are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelSearchPatternLUT2D(image, one, joint, bound); }),
              "QelPatternCmpLUT2D: Diferent number of channels are not allowed");
    // Tables: a short box, two channels, a short joint table, the other kind.
    const QelImage<QelLong> twoChannels(QelRect{-255, 0, 0, 0, 255, 0, 0, 0}, 2, QelLong{0});
    const QelImage<QelLong> shortJoint(QelRect{0, 0, 0, 0, 255, 254, 0, 0}, 1, QelLong{0});
    // bad is one entry short, twoChannels has the right box but two channels, and joint has the 2D
    // shape; each must fail the 1D check.
    for (const QelImage<QelLong>* t : {&bad, &twoChannels, &joint}) {
        EXPECT_EQ(ThrownMessage([&] { QelPatternCmpLUT(image, pattern, *t); }),
                  "QelPatternCmpLUT: Incorrect LUT dimensions");
        EXPECT_EQ(ThrownMessage([&] { QelPatternDiffLUT(image, pattern, *t); }),
                  "QelPatternCmpLUT: Incorrect LUT dimensions");
        EXPECT_EQ(ThrownMessage([&] { QelSearchPatternLUT(image, pattern, *t, bound); }),
                  "QelSearchPatternLUT: Incorrect LUT dimensions");
    }
    // shortJoint lacks its last row of h and diff has the 1D shape; both must fail the 2D check.
    for (const QelImage<QelLong>* t : {&shortJoint, &diff}) {
        EXPECT_EQ(ThrownMessage([&] { QelPatternCmpLUT2D(image, pattern, *t); }),
                  "QelPatternCmpLUT2D: Incorrect LUT dimensions");
        EXPECT_EQ(ThrownMessage([&] { QelPatternDiffLUT2D(image, pattern, *t); }),
                  "QelPatternDiffLUT2D: Incorrect LUT dimensions");
        EXPECT_EQ(ThrownMessage([&] { QelSearchPatternLUT2D(image, pattern, *t, bound); }),
                  "QelSearchPatternLUT2D: Incorrect LUT dimensions");
    }
    // Empty patterns.
    const QelImage<QelByte> none(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 3, QelByte{0});
    // none has x2 below x1, so it holds no pixel.
    EXPECT_EQ(ThrownMessage([&] { QelPatternCmpLUT(image, none, diff); }),
              "QelPatternCmpLUT::El patrón ha de tener como mínimo un pixel");
    EXPECT_EQ(ThrownMessage([&] { QelSearchPatternLUT(image, none, diff, bound); }),
              "QelSearchPatternLUT::El patrón ha de tener como mínimo un pixel");
    EXPECT_EQ(ThrownMessage([&] { QelPatternCmpLUT2D(image, none, joint); }),
              "QelPatternCmpLUT2D: El patrón ha de tener como mínimo un pixel");
    EXPECT_EQ(ThrownMessage([&] { QelSearchPatternLUT2D(image, none, joint, bound); }),
              "QelSearchPatternLUT2D: El patrón ha de tener como mínimo un pixel");
    // No refusal may write the bound.
    EXPECT_EQ(bound, 100);
}

TEST(PatternTables, SearchBounds) {
    const auto image = RandomImage<QelByte>(QelRect{0, 0, 0, 0, 40, 30, 0, 0}, 3, 15, 200);
    // The pattern is cut at its own coordinates, so displacement P(0, 0) lays it on its source at
    // cost 0.
    const auto pattern = QelCopy(image.Cut(QelRect{20, 5, 0, 0, 24, 8, 0, 0}));
    const auto diff = DifferenceTable<QelLong>(kAbs);
    for (const int threads : {1, 8}) {
        const PoolSize pool(threads);
        QelLong bound = 0;
        // No absolute-difference cost is strictly below 0, so the search reports P(0, 0) and
        // leaves the bound.
        EXPECT_EQ(V(QelSearchPatternLUT(image, pattern, diff, bound)), V(P(0, 0)));
        EXPECT_EQ(bound, 0);
        // Costs of 1 per pixel and channel: 60 at every placement, and the cut-out place is the
        // first in sweep order only at one task; the cost is 60 in any case.
        const auto flat = DifferenceTable<QelLong>([](int) { return QelLong(1); });
        // Equal to every placement's cost, so none beats it and the bound stays.
        bound = 60;
        EXPECT_EQ(V(QelSearchPatternLUT(image, pattern, flat, bound)), V(P(0, 0)));
        EXPECT_EQ(bound, 60);
        bound = 61;
        // The first placement at cost 60 beats 61; with one task that is P(-20, -5), putting the
        // pattern's corner (20, 5) on the image origin, and later equal costs do not replace it.
        const Point any = QelSearchPatternLUT(image, pattern, flat, bound);
        EXPECT_EQ(bound, 60);
        if (threads == 1) {
            EXPECT_EQ(V(any), V(P(-20, -5)));
        }
        double real = 1e9;
        // Halved absolute differences in doubles: the exact match costs 0, below 1e9, so the joint
        // search finds P(0, 0) and writes 0.0.
        EXPECT_EQ(V(QelSearchPatternLUT2D(image, pattern, JointTable<QelReal>([](int g, int h) {
                                              return std::abs(g - h) * 0.5;
                                          }),
                                          real)),
                  V(P(0, 0)));
        EXPECT_EQ(real, 0.0);
    }
}

// The search as placements walked one by one, each given up once its partial cost (from the
// first entry on) reaches the best so far, against the table.
Point OneByOne(const QelImage<QelByte>& image, const QelImage<QelByte>& pattern,
               const QelImage<QelLong>& diff, std::int64_t& best, bool& found) {
    // Taps lists each pattern position and channel, and the walk adds their table costs in that
    // order.
    const auto taps = Taps(pattern.GetRoD().Rect(), pattern.GetCSz());
    Point at{};
    found = false;
    ForBox(PlacementBox(image.GetRoD().Rect(), pattern.GetRoD().Rect()), [&](const Point& p) {
        std::int64_t cost = 0;
        for (const Tap& tap : taps) {
            cost += diff(int(image(Add(p, tap.q), tap.c)) - int(pattern(tap.q, tap.c)), 0, 0, 0, 0);
            // Giving up at cost >= best keeps the first placement on ties and, with negative
            // entries, also drops a placement whose partial sum peaks early, so the search under
            // test has to give up at the same point to agree.
            if (cost >= best) return;
        }
        // Only a strict improvement lands here, and the new best tightens the give-up for later
        // placements.
        best = cost, at = p, found = true;
    });
    // With nothing below best, at stays default-constructed and found stays false.
    return at;
}

TEST(PatternTables, RandomSearchesAgainstOneByOne) {
    // One task, so the sweep order, and with it which equal cost wins, matches OneByOne.
    const PoolSize pool(1);
    unsigned seed = 60;
    for (const bool negative : {false, true}) {
        for (int round = 0; round < 4; ++round) {
            const auto image =
                RandomImage<QelByte>(QelRect{0, 0, 0, 0, 150, 20, 0, 0}, 1, seed++, 12);
            const auto pattern =
                RandomImage<QelByte>(QelRect{1, -1, 0, 0, 4, 1, 0, 0}, 1, seed++, 12);
            std::mt19937 gen(seed++);
            const auto table = DifferenceTable<QelLong>(
                [&](int) { return QelLong(int(gen() % 50) - (negative ? 20 : 0)); });
            std::int64_t best = 400;
            bool found;
            const Point at = OneByOne(image, pattern, table, best, found);
            QelLong bound = 400;
            const Point got = QelSearchPatternLUT(image, pattern, table, bound);
            // A search that finds nothing under 400 reports P(0, 0) and keeps the bound; the seed
            // is printed on failure.
            EXPECT_EQ(V(got), V(found ? at : P(0, 0))) << seed;
            EXPECT_EQ(bound, found ? best : 400) << seed;
        }
    }
}

}  // namespace
