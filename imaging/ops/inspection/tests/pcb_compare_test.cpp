/*
 * Tests the PCB row-matching functions against per-pixel reference versions built from a small
 * picture type, Pic, that holds a box and its pixels. For each output row, BestOf tries every
 * candidate row in the window's vertical range and every shift in its horizontal range, and keeps
 * the cheapest; ties go to the earliest row, then the earliest shift. PCBCompare and PCBCompare2
 * are checked against a mismatch count. PCBCompare3 to PCBCompare6 are checked against sums of
 * per-pixel copper and substrate costs, which the functions receive as row prefix sums
 * (CopperDMap, SubsDMap). Further tests check error messages, a report on a negative map
 * difference, and that PCBCompare6 matches PCBCompare4 under several pool sizes.
 */
#include "imaging/ops/inspection/pcb_compare.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/testing/image_test_util.h"
#include "services/kernel/exception.h"
#include "services/platform/box.h"
#include "services/testing/pool_size.h"

namespace {

using qel_test::Pixels;

// A plain picture of one channel: its box and pixels, read as 0 outside the box.
template <class T>
struct Pic {
    // x0 and y0 are the first pixel, w and h the size; px is row-major, so row y starts at offset
    // (y - y0) * w.
    int x0 = 0, y0 = 0, w = 0, h = 0;
    Pixels<T> px;

    Pic(int x0_, int y0_, int w_, int h_)
        : x0(x0_), y0(y0_), w(w_), h(h_), px(std::size_t(w_) * h_) {}
    bool In(int x, int y) const { return x >= x0 && x < x0 + w && y >= y0 && y < y0 + h; }
    // At has no bounds check, so callers either test In first or stay inside the box.
    auto& At(int x, int y) { return px[std::size_t(y - y0) * w + (x - x0)]; }
    // Returns int64 so that bools, bytes and longs can be compared and summed as one type. The 0
    // outside the box makes shifted-out pixels count as background.
    std::int64_t Get(int x, int y) const {
        return In(x, y) ? px[std::size_t(y - y0) * w + (x - x0)] : 0;
    }
    // One channel on the same origin, so results read back in the same row-major order as px.
    QelImage<T> Image() const { return qel_test::Image<T>(w, h, 1, px, x0, y0); }
};

// With emptyEvery 0 no row is empty; otherwise rows y0, y0 + emptyEvery and so on are all false.
Pic<QelBool> RandomBinary(int x0, int y0, int w, int h, unsigned seed, int emptyEvery = 0) {
    Pic<QelBool> p(x0, y0, w, h);
    std::mt19937 gen(seed);
    for (int y = y0; y < y0 + h; ++y) {
        // Runs of random lengths, some rows empty, some touching either end.
        const bool empty = emptyEvery && (y - y0) % emptyEvery == 0;
        // The first run's state is random; after that, runs of 1 to 4 pixels alternate, and the
        // last run is cut at the row's end.
        bool on = gen() & 1;
        for (int x = x0; x < x0 + w;) {
            const int len = 1 + int(gen() % 4);
            for (int i = 0; i < len && x < x0 + w; ++i, ++x) p.At(x, y) = !empty && on;
            on = !on;
        }
    }
    return p;
}

// The prefix sums of per-pixel costs along each row.
Pic<QelLong> Prefix(const Pic<QelLong>& cost) {
    Pic<QelLong> m = cost;
    for (int y = cost.y0; y < cost.y0 + cost.h; ++y)
        for (int x = cost.x0 + 1; x < cost.x0 + cost.w; ++x) m.At(x, y) += m.At(x - 1, y);
    return m;
}

Pic<QelLong> RandomCosts(int x0, int y0, int w, int h, unsigned seed) {
    Pic<QelLong> c(x0, y0, w, h);
    std::mt19937 gen(seed);
    // Per-pixel costs from 0 to 6.
    for (auto& v : c.px) v = QelLong(gen() % 7);
    return c;
}

// found stays false when no candidate row lies in range; y is the chosen candidate row and dx the
// chosen shift.
struct Choice {
    bool found = false;
    int y = 0, dx = 0;
};

// The search as users see it: first lowest cost in the order of rows, then shifts.
Choice BestOf(int y, const QelRect& w, int first, int last,
              const std::function<std::int64_t(int, int)>& cost) {
    Choice c;
    // Because the comparison is strict, the first candidate in row-then-shift order survives a
    // tie; every cost in these tests is far below INT_MAX.
    std::int64_t best = INT_MAX;
    // Candidate rows are y + BeginY to y + EndY, clipped to first..last; if that range is empty,
    // nothing is chosen.
    for (int yc = std::max(y + w.BeginY, first); yc <= std::min(y + w.EndY, last); ++yc)
        for (int dx = w.BeginX; dx <= w.EndX; ++dx)
            if (const std::int64_t v = cost(yc, dx); v < best) best = v, c = {true, yc, dx};
    return c;
}

// Per-pixel reference of PCBCompare.
Pixels<QelBool> ExpectedByPixels(const Pic<QelBool>& ref, const Pic<QelBool>& tgt,
                                 const QelRect& w) {
    // The output takes the target's box; rows with no choice keep their initial pixels, which the
    // tests read as 0.
    Pic<QelBool> out(tgt.x0, tgt.y0, tgt.w, tgt.h);
    for (int y = tgt.y0; y < tgt.y0 + tgt.h; ++y) {
        const Choice c = BestOf(y, w, ref.y0, ref.y0 + ref.h - 1, [&](int yc, int dx) {
            std::int64_t n = 0;
            // The compared span joins the target box moved by dx with the reference box, so a set
            // pixel that only one side has still counts as a mismatch.
            const int lo = std::min(tgt.x0 + dx, ref.x0),
                      hi = std::max(tgt.x0 + tgt.w + dx, ref.x0 + ref.w);
            for (int x = lo; x < hi; ++x) n += tgt.Get(x - dx, y) != ref.Get(x, yc);
            return n;
        });
        if (!c.found) continue;
        // Output column x takes reference column x + dx on the chosen row; pixels whose source
        // lies outside the reference are not written.
        for (int x = tgt.x0; x < tgt.x0 + tgt.w; ++x)
            if (ref.In(x + c.dx, c.y)) out.At(x, y) = ref.Get(x + c.dx, c.y);
    }
    return out.px;
}

// Per-pixel map cost: pattern row (moved by dx) against the per-pixel costs of row r.
std::int64_t PixelMapCost(const Pic<QelBool>& pat, int py, int dx, const Pic<QelLong>& copper,
                          const Pic<QelLong>& subs, int r) {
    std::int64_t n = 0;
    // Only columns of the substrate box count; where the moved pattern is off or outside its box,
    // the pixel pays substrate cost.
    for (int x = subs.x0; x < subs.x0 + subs.w; ++x)
        n += pat.Get(x - dx, py) ? copper.Get(x, r) : subs.Get(x, r);
    return n;
}

TEST(PCBCompare, IdenticalImagesGiveTheTarget) {
    // Every fifth row is empty. On identical images shift 0 on the same row costs 0, so both
    // functions must return the board.
    const Pic<QelBool> board = RandomBinary(-3, 5, 40, 12, 1, 5);
    const QelRect w{-2, -2, 0, 0, 2, 2, 0, 0};
    EXPECT_EQ(qel_test::Read(PCBCompare(board.Image(), board.Image(), w)), board.px);
    EXPECT_EQ(qel_test::Read(PCBCompare2(board.Image(), board.Image(), w)), board.px);
}

TEST(PCBCompare, ShiftedRowIsMovedBack) {
    const Pixels<QelBool> ref = {0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    // Shift -3 compares target columns 4, 5, 7 with reference columns 1, 2, 4 at cost 0; output
    // column x reads reference x - 3, and columns 0..2 fall outside and stay false.
    const Pixels<QelBool> tgt = {0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0};  // moved right by 3
    const QelRect w{-5, 0, 0, 0, 5, 0, 0, 0};
    EXPECT_EQ(
        qel_test::Read(PCBCompare(qel_test::Row<QelBool>(ref), qel_test::Row<QelBool>(tgt), w)),
        tgt);
}

TEST(PCBCompare, TiesTakeTheFirstRowThenTheFirstShift) {
    // Every candidate costs 1: reference row 0, shift -2 wins, so its pixel lands at column 4.
    Pic<QelBool> ref(0, 0, 8, 2), tgt(0, 0, 8, 1);
    // Against an all-false target, each candidate row's single set pixel stays inside the compared
    // span for every shift, so each candidate costs 1.
    ref.At(2, 0) = 1;
    ref.At(5, 1) = 1;
    const Pixels<QelBool> out =
        qel_test::Read(PCBCompare(ref.Image(), tgt.Image(), QelRect{-2, 0, 0, 0, 2, 1, 0, 0}));
    // Output column x reads reference row 0 at x - 2, so its pixel at column 2 lands at column 4.
    EXPECT_EQ(out, (Pixels<QelBool>{0, 0, 0, 0, 1, 0, 0, 0}));
}

TEST(PCBCompare, EqualsPerPixelReferenceOnRandomRows) {
    // One window reaches rows above and below, one shifts further than any row is wide, and one
    // allows only positive shifts.
    const QelRect windows[] = {
        {-4, -2, 0, 0, 3, 1, 0, 0}, {-30, 0, 0, 0, 30, 3, 0, 0}, {5, -1, 0, 0, 9, 1, 0, 0}};
    for (unsigned seed = 0; seed < 6; ++seed) {
        // The reference covers rows 1..9 while the target covers rows -1..10 with other columns,
        // so the edge rows have clipped candidate ranges.
        const Pic<QelBool> ref = RandomBinary(int(seed) - 2, 1, 25 + int(seed), 9, seed * 7 + 1, 4);
        const Pic<QelBool> tgt = RandomBinary(1, -1, 22, 12, seed * 7 + 2, 3);
        for (const QelRect& w : windows)
            EXPECT_EQ(qel_test::Read(PCBCompare(ref.Image(), tgt.Image(), w)),
                      ExpectedByPixels(ref, tgt, w))
                << "seed " << seed << " window " << w.BeginX << ".." << w.EndX;
    }
}

TEST(PCBCompare, RowsWithoutCandidatesAreLeftFalse) {
    const Pic<QelBool> board = RandomBinary(0, 0, 10, 3, 4);
    const Pixels<QelBool> out =
        qel_test::Read(PCBCompare(board.Image(), board.Image(), QelRect{0, 5, 0, 0, 0, 9, 0, 0}));
    EXPECT_EQ(out, Pixels<QelBool>(30, 0));
}

TEST(PCBCompare, RowsOfTwentyThousandTransitions) {
    Pic<QelBool> board(0, 0, 40002, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = y; x < 40002; x += 2) board.At(x, y) = 1;
    const QelRect w{-1, -1, 0, 0, 1, 1, 0, 0};
    EXPECT_EQ(qel_test::Read(PCBCompare(board.Image(), board.Image(), w)), board.px);
}

// The inputs of the map-cost functions: an inspected picture, a pattern and the per-pixel costs
// behind the maps, all on one box.
struct MapCase {
    // The functions never see the per-pixel costs themselves, only their prefix maps.
    Pic<QelByte> inspected;
    Pic<QelBool> pattern;
    Pic<QelLong> copper, subs;
    QelImage<QelLong> CopperDMap() const { return Prefix(copper).Image(); }
    QelImage<QelLong> SubsDMap() const { return Prefix(subs).Image(); }
};

MapCase RandomMapCase(int x0, int y0, int w, int h, unsigned seed) {
    // The cost seeds differ, so copper and substrate costs differ; every fourth pattern row is
    // empty.
    MapCase m{Pic<QelByte>(x0, y0, w, h), RandomBinary(x0, y0, w, h, seed, 4),
              RandomCosts(x0, y0, w, h, seed + 100), RandomCosts(x0, y0, w, h, seed + 200)};
    std::mt19937 gen(seed);
    for (auto& v : m.inspected.px) v = QelByte(gen());
    return m;
}

// Without scatter this is PCBCompare4's result; with scatter it is PCBCompare5's.
Pixels<QelByte> ExpectedCompare4(const MapCase& m, const QelRect& w, bool scatter) {
    const Pic<QelBool>& p = m.pattern;
    Pic<QelByte> out(p.x0, p.y0, p.w, p.h);
    const Pic<QelByte>& in = m.inspected;
    for (int y = p.y0; y < p.y0 + p.h; ++y) {
        // For each pattern row the candidates are inspected rows, and the cost is that pattern row
        // against the chosen row's cost maps.
        const Choice c = BestOf(y, w, in.y0, in.y0 + in.h - 1, [&](int yc, int dx) {
            return PixelMapCost(p, y, dx, m.copper, m.subs, yc);
        });
        if (!c.found) continue;
        if (!scatter) {
            for (int x = p.x0; x < p.x0 + p.w; ++x)
                if (in.In(x + c.dx, c.y)) out.At(x, y) = QelByte(in.Get(x + c.dx, c.y));
        } else {
            // Scatter writes inspected row y (the pattern row's own number) at the chosen row,
            // moved by dx; a later pattern row choosing the same row overwrites the earlier one.
            for (int x = in.x0; x < in.x0 + in.w; ++x)
                if (out.In(x + c.dx, c.y)) out.At(x + c.dx, c.y) = QelByte(in.Get(x, y));
        }
    }
    return out.px;
}

Pixels<QelBool> ExpectedCompare3(const MapCase& m, const QelRect& w) {
    const Pic<QelBool>& p = m.pattern;
    // Here the roles turn: the output covers the maps' box, and for each map row the candidates
    // are pattern rows.
    Pic<QelBool> out(m.subs.x0, m.subs.y0, m.subs.w, m.subs.h);
    for (int y = out.y0; y < out.y0 + out.h; ++y) {
        const Choice c = BestOf(y, w, p.y0, p.y0 + p.h - 1, [&](int yc, int dx) {
            return PixelMapCost(p, yc, dx, m.copper, m.subs, y);
        });
        if (!c.found) continue;
        for (int x = out.x0; x < out.x0 + out.w; ++x)
            if (p.In(x - c.dx, c.y)) out.At(x, y) = p.Get(x - c.dx, c.y);
    }
    return out.px;
}

const QelRect MapWindows[] = {
    {-3, -2, 0, 0, 3, 2, 0, 0},
    {-40, 0, 0, 0, 40, 1, 0, 0},  // pushes runs partly and wholly outside the maps
    {2, -1, 0, 0, 6, 0, 0, 0},
};

TEST(PCBCompareMaps, EqualPerPixelReferenceOnRandomRows) {
    for (unsigned seed = 0; seed < 5; ++seed) {
        // The origin moves with the seed, including negative columns and rows.
        const MapCase m = RandomMapCase(int(seed) - 3, 2 - int(seed), 30, 10, seed + 11);
        const QelImage<QelLong> copper = m.CopperDMap(), subs = m.SubsDMap();
        for (const QelRect& w : MapWindows) {
            SCOPED_TRACE(testing::Message()
                         << "seed " << seed << " window " << w.BeginX << ".." << w.EndX);
            const QelImage<QelByte> in = m.inspected.Image();
            const QelImage<QelBool> pat = m.pattern.Image();
            const Pixels<QelByte> four = ExpectedCompare4(m, w, false);
            EXPECT_EQ(qel_test::Read(PCBCompare4(in, copper, subs, pat, w)), four);
            EXPECT_EQ(qel_test::Read(PCBCompare5(in, copper, subs, pat, w)),
                      ExpectedCompare4(m, w, true));
            EXPECT_EQ(qel_test::Read(PCBCompare3(pat, copper, subs, w)), ExpectedCompare3(m, w));
            // PCBCompare6 must equal PCBCompare4's expected result under pool sizes 1, 2, 3 and 8.
            for (int n : {1, 2, 3, 8}) {
                PoolSize pool(n);
                EXPECT_EQ(qel_test::Read(PCBCompare6(in, copper, subs, pat, w)), four)
                    << n << " threads";
            }
        }
    }
}

TEST(PCBCompareMaps, EmptyPatternRowCostsTheWholeSubstrateRow) {
    // Row 1 of the inspected board has the cheaper substrate; copper is never paid.
    MapCase m{Pic<QelByte>(0, 0, 4, 2), Pic<QelBool>(0, 0, 4, 1), Pic<QelLong>(0, 0, 4, 2),
              Pic<QelLong>(0, 0, 4, 2)};
    m.inspected.px = {1, 2, 3, 4, 5, 6, 7, 8};
    m.subs.px = {1, 1, 1, 1, 1, 0, 1, 1};
    m.copper.px = {0, 0, 0, 0, 9, 9, 9, 9};
    // The empty pattern makes every shift cost the whole substrate row: 4 on row 0 and 3 on row 1.
    // Row 1 and shift -1 win, and output column x reads inspected x - 1, giving 0 (outside), 5, 6,
    // 7.
    const QelRect w{-1, 0, 0, 0, 1, 1, 0, 0};
    // Shift -1 (the first of equal costs) draws row 1 moved right by one.
    EXPECT_EQ(qel_test::Read(PCBCompare4(m.inspected.Image(), m.CopperDMap(), m.SubsDMap(),
                                         m.pattern.Image(), w)),
              (Pixels<QelByte>{0, 5, 6, 7}));
}

TEST(PCBCompareMaps, ScatterWritesTheInspectedRowAtTheChosenRow) {
    // Both pattern rows choose inspected row 1 shifted right by one (copper is free only at
    // column 1 of that row), so each writes its own inspected row at row 1, one column to the
    // right; row 0 of the result is never written.
    MapCase m{Pic<QelByte>(0, 0, 4, 2), Pic<QelBool>(0, 0, 4, 2), Pic<QelLong>(0, 0, 4, 2),
              Pic<QelLong>(0, 0, 4, 2)};
    m.inspected.px = {1, 2, 3, 4, 5, 6, 7, 8};
    m.pattern.px = {1, 0, 0, 0, 1, 0, 0, 0};
    m.subs.px = {5, 5, 5, 5, 1, 1, 1, 1};
    m.copper.px = {9, 9, 9, 9, 9, 0, 9, 9};
    // Shift 1 on row 1 puts the pattern pixel on column 1, whose copper costs 0, for a total of 0
    // + 1 + 1 + 1 = 3. Shift -1 pays 4 and row 0 pays at least 20. Pattern row 1's write {5, 6, 7}
    // replaces row 0's {1, 2, 3}.
    const QelRect w{-1, -1, 0, 0, 1, 1, 0, 0};
    const Pixels<QelByte> out = qel_test::Read(
        PCBCompare5(m.inspected.Image(), m.CopperDMap(), m.SubsDMap(), m.pattern.Image(), w));
    EXPECT_EQ(out, ExpectedCompare4(m, w, true));
    EXPECT_EQ(out, (Pixels<QelByte>{0, 0, 0, 0, 0, 5, 6, 7}));
}

TEST(PCBCompareMaps, Compare3ReportsNegativeDifferencesAndGoesOn) {
    MapCase m = RandomMapCase(0, 0, 6, 2, 3);
    Pic<QelLong> subs = Prefix(m.subs);
    subs.At(5, 1) = -1;  // the last prefix of row 1 below 0: the closing gap goes negative
    KvRecordingBoxHandler boxes;
    const QelRect w{0, 0, 0, 0, 0, 0, 0, 0};
    // With an empty pattern and a zero window, each map row can only take the pattern row of the
    // same number at shift 0, so the output is all false. The test then checks the text of the
    // first recorded box.
    m.pattern.px.assign(12, 0);
    const QelImage<QelBool> out = PCBCompare3(m.pattern.Image(), m.CopperDMap(), subs.Image(), w);
    EXPECT_EQ(qel_test::Read(out), Pixels<QelBool>(12, 0));
    ASSERT_FALSE(boxes.Boxes().empty());
    const std::string text = boxes.Boxes().front().text;
    EXPECT_NE(text.find("SubsDMap(mX0-1,y0)>=0"), std::string::npos) << text;
    EXPECT_NE(text.find("pcb"), std::string::npos) << text;
    EXPECT_NE(text.find("1055"), std::string::npos) << text;
}

TEST(PCBCompareMaps, RefusesMapsThatDifferOrDoNotCover) {
    const MapCase m = RandomMapCase(0, 0, 6, 4, 5);
    const QelImage<QelLong> copper = m.CopperDMap(), subs = m.SubsDMap();
    // narrow lacks one column and short_ lacks one of the inspected image's four rows.
    const QelImage<QelLong> narrow = Prefix(RandomCosts(0, 0, 5, 4, 1)).Image();
    const QelImage<QelLong> short_ = Prefix(RandomCosts(0, 0, 6, 3, 1)).Image();
    const QelImage<QelByte> in = m.inspected.Image();
    const QelImage<QelBool> pat = m.pattern.Image();
    const QelRect w{0, 0, 0, 0, 0, 0, 0, 0};
    // Returns what() of a thrown KvException, or "no failure" if nothing is thrown.
    const auto message = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const KvException& e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    };
    EXPECT_EQ(message([&] { PCBCompare3(pat, copper, narrow, w); }),
              "PCBCompare3: the cost maps differ");
    EXPECT_EQ(message([&] { PCBCompare4(in, narrow, subs, pat, w); }),
              "PCBCompare4: the cost maps differ");
    // Both maps passed here are the same, so only the coverage check can fail.
    EXPECT_EQ(message([&] { PCBCompare5(in, short_, short_, pat, w); }),
              "PCBCompare5: the cost maps do not cover the inspected image");
    EXPECT_EQ(message([&] { PCBCompare6(in, short_, short_, pat, w); }),
              "PCBCompare6: the cost maps do not cover the inspected image");
}

TEST(PCBCompareMaps, ParallelEqualsSequentialForFewRowsAndLongRows) {
    // Three pattern rows (fewer than the threads) and rows of 20,000 transitions.
    for (const int width : {17, 40000}) {
        MapCase m = RandomMapCase(0, 0, width, 3, 9);
        // Each pattern row alternates at every column, with 20000 set pixels, and row y + 1 is row
        // y moved by one.
        if (width == 40000)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < width; ++x) m.pattern.At(x, y) = (x + y) % 2;
        const QelImage<QelLong> copper = m.CopperDMap(), subs = m.SubsDMap();
        const QelRect w{-2, -1, 0, 0, 2, 1, 0, 0};
        const Pixels<QelByte> four =
            qel_test::Read(PCBCompare4(m.inspected.Image(), copper, subs, m.pattern.Image(), w));
        // Only the 17-column result is checked against the per-pixel reference; the wide case only
        // compares PCBCompare6 with PCBCompare4.
        if (width == 17) {
            EXPECT_EQ(four, ExpectedCompare4(m, w, false));
        }
        // Three rows are fewer than the larger pool sizes, so some threads may get no row.
        for (int n : {1, 2, 3, 8}) {
            PoolSize pool(n);
            EXPECT_EQ(qel_test::Read(
                          PCBCompare6(m.inspected.Image(), copper, subs, m.pattern.Image(), w)),
                      four)
                << width << " columns, " << n << " threads";
        }
    }
}

}  // namespace
