#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/inspection/pcb.h"
#include "imaging/ops/inspection/pcb_ring.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/pcb_board.h"
#include "services/kernel/exception.h"
#include "services/kernel/memory.h"

namespace {

using qel_test::Pixels;

using Fiducials = GravityCenter* (*)(const QelImage<QelBool>&, int, int, int, int, int, int);

struct Variant {
    const char* name;
    Fiducials f;
};
const Variant Variants[] = {
    {"PCBFiducials", PCBFiducials},
    {"PCBFiducials2", PCBFiducials2},
    {"PCBFiducials3", PCBFiducials3},
};

// Area, extent and border limits, each inclusive.
struct Limits {
    int minArea = 1, maxArea = INT_MAX, minExtent = 0, maxExtent = INT_MAX, minBorder = 0,
        maxBorder = INT_MAX;
};

struct Centre {
    double x, y;
    friend bool operator==(const Centre&, const Centre&) = default;
};
std::ostream& operator<<(std::ostream& os, const Centre& c) {
    return os << "(" << c.x << ", " << c.y << ")";
}
using Centres = std::vector<Centre>;

// One call: its centres (the result block checked to come from the low arena, to end with the
// end record and to free with KvFree) and what it printed.
struct Outcome {
    Centres centres;
    std::string printed;
};

Outcome Call(Fiducials f, const QelImage<QelBool>& image, const Limits& l = {}) {
    testing::internal::CaptureStdout();
    GravityCenter* block = nullptr;
    try {
        block = f(image, l.minArea, l.maxArea, l.minExtent, l.maxExtent, l.minBorder, l.maxBorder);
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    Outcome out{{}, testing::internal::GetCapturedStdout()};
    EXPECT_TRUE(KvLowArenaP(block));
    std::size_t i = 0;
    for (; block[i].x != -100 || block[i].y != -100; ++i)
        out.centres.push_back({block[i].x, block[i].y});
    KvFree(block);
    return out;
}

// A one-channel binary image from rows of '#' (true) and '.' (false), its first pixel at (x0, y0).
QelImage<QelBool> Picture(const std::vector<std::string>& rows, int x0 = 0, int y0 = 0) {
    Pixels<QelBool> pixels;
    for (const std::string& row : rows)
        for (char c : row) pixels.push_back(c == '#');
    return qel_test::Image<QelBool>(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()),
                                    1, pixels, x0, y0);
}

// A w x h image, false but for the filled box [x0, x1] x [y0, y1].
QelImage<QelBool> Square(int w, int h, int x0, int y0, int x1, int y1) {
    QelImage<QelBool> image(QelRect{0, 0, 0, 0, w - 1, h - 1, 0, 0}, 1, false);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) image(x, y, 0, 0, 0) = true;
    return image;
}

// ---- the definitions, on small pictures -----------------------------------------------------

struct Case {
    const char* what;
    QelImage<QelBool> image;
    Limits limits;
    Centres expected;
};

std::vector<Case> Cases() {
    // A 5 x 5 square in a 9 x 9 image: area 25, border 16, width and height 4.
    const QelImage<QelBool> square = Square(9, 9, 2, 2, 6, 6);
    const Centres middle{{4, 4}};
    const QelImage<QelBool> ring = Picture({
        "#####",
        "#...#",
        "#.#.#",
        "#...#",
        "#####",
    });
    return {
        {"square, every limit exact", square, {25, 25, 4, 4, 16, 16}, middle},
        {"square, area one too small", square, {26, INT_MAX, 0, INT_MAX, 0, INT_MAX}, {}},
        {"square, area one too large", square, {1, 24, 0, INT_MAX, 0, INT_MAX}, {}},
        {"square, border one too small", square, {1, INT_MAX, 0, INT_MAX, 17, INT_MAX}, {}},
        {"square, border one too large", square, {1, INT_MAX, 0, INT_MAX, 0, 15}, {}},
        {"square, extent one too small", square, {1, INT_MAX, 5, INT_MAX, 0, INT_MAX}, {}},
        {"square, extent one too large", square, {1, INT_MAX, 0, 3, 0, INT_MAX}, {}},
        {"square, inverted area range", square, {25, 24, 0, INT_MAX, 0, INT_MAX}, {}},
        {"single pixel at its own coordinates",
         Picture({"...", "..#", "..."}, 10, 20),
         {1, 1, 0, 0, 1, 1},
         {{12, 21}}},
        {"the whole image: the frame makes its edge a border",
         Square(5, 5, 0, 0, 4, 4),
         {25, 25, 4, 4, 16, 16},
         {{2, 2}}},
        {"a one-row image: every pixel on the border",
         Picture({"####"}),
         {4, 4, 0, 3, 4, 4},
         {{1.5, 0}}},
        {"diagonal neighbours are two regions",
         Picture({"#..", ".#.", "..#"}),
         {1, 1, 0, 0, 1, 1},
         {{0, 0}, {1, 1}, {2, 2}}},
        // The ring's 16 pixels all touch the background; the enclosed pixel is a region too.
        {"a ring and the pixel inside it", ring, {}, {{2, 2}, {2, 2}}},
        {"a ring: border pixels inside count too", ring, {16, 16, 4, 4, 16, 16}, {{2, 2}}},
        {"extents apart: wide region with a narrow limit",
         Picture({"#####", "#####"}),
         {1, INT_MAX, 1, 4, 0, INT_MAX},
         {{2, 0.5}}},
        {"extents apart: a 5 x 2 region's height 1 is below 2",
         Picture({"#####", "#####"}),
         {1, INT_MAX, 2, 4, 0, INT_MAX},
         {}},
        {"an image whose region starts elsewhere",
         Picture({"##.", "##.", "..#"}, -7, 100),
         {},
         {{-6.5, 100.5}, {-5, 102}}},
        {"no true pixel", Picture({"...", "..."}), {}, {}},
        {"an empty image", QelImage<QelBool>(), {}, {}},
    };
}

TEST(PCBFiducials, RegionsByDefinition) {
    for (const Case& c : Cases())
        for (const Variant& v : Variants) {
            SCOPED_TRACE(std::string(v.name) + ": " + c.what);
            EXPECT_EQ(Call(v.f, c.image, c.limits).centres, c.expected);
        }
}

// Channels, planes and frames are searched one by one: the frame keeps regions of neighbouring
// planes apart, and only x and y enter the centres.
TEST(PCBFiducials, ChannelsAndPlanesAreSeparate) {
    Pixels<QelBool> both(12, true);
    both[6 + 5] = false;  // channel 1 without its last pixel
    const QelImage<QelBool> channels = qel_test::Image<QelBool>(3, 2, 2, both);
    Pixels<QelBool> planes(12, true);
    planes[0] = false;  // plane 0 without its first pixel
    const QelImage<QelBool> stacked(QelRect{0, 0, 0, 0, 2, 1, 1, 0}, 1,
                                    reinterpret_cast<const QelBool*>(planes.data()));
    const double fifth = 1.0 / 5;  // centres are sums times the inverse area
    for (const Variant& v : Variants) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(Call(v.f, channels).centres, (Centres{{1, 0.5}, {4 * fifth, 2 * fifth}}));
        EXPECT_EQ(Call(v.f, stacked).centres, (Centres{{6 * fifth, 3 * fifth}, {1, 0.5}}));
        EXPECT_EQ(Call(v.f, channels, {6, 6}).centres, (Centres{{1, 0.5}}));
    }
}

// ---- against a plain reference on random images ---------------------------------------------

// Labels with 4-connectivity in raster order and measures each region by definition.
Centres Reference(const std::vector<char>& on, int w, int h, int x0, int y0, const Limits& l) {
    std::vector<int> label(on.size(), 0);
    Centres out;
    int next = 0;
    for (int s = 0; s < w * h; ++s) {
        if (!on[s] || label[s]) continue;
        ++next;
        std::vector<int> members{s}, todo{s};
        label[s] = next;
        while (!todo.empty()) {
            const int p = todo.back();
            todo.pop_back();
            const int px = p % w, py = p / w;
            const int nx[4] = {px, px - 1, px + 1, px}, ny[4] = {py - 1, py, py, py + 1};
            for (int i = 0; i < 4; ++i) {
                if (nx[i] < 0 || nx[i] >= w || ny[i] < 0 || ny[i] >= h) continue;
                const int q = ny[i] * w + nx[i];
                if (on[q] && !label[q]) label[q] = next, members.push_back(q), todo.push_back(q);
            }
        }
        const auto inside = [&](int x, int y) {
            return x >= 0 && x < w && y >= 0 && y < h && label[y * w + x] == next;
        };
        std::int64_t area = 0, sx = 0, sy = 0, border = 0;
        int minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
        for (const int p : members) {
            const int x = p % w, y = p / w;
            ++area, sx += x + x0, sy += y + y0;
            if (inside(x, y - 1) && inside(x - 1, y) && inside(x + 1, y) && inside(x, y + 1))
                continue;
            ++border;
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
        const auto within = [](std::int64_t v, int lo, int hi) { return v >= lo && v <= hi; };
        if (within(area, l.minArea, l.maxArea) && within(border, l.minBorder, l.maxBorder) &&
            within(maxX - minX, l.minExtent, l.maxExtent) &&
            within(maxY - minY, l.minExtent, l.maxExtent)) {
            const double r = 1.0 / static_cast<double>(area);
            out.push_back({static_cast<double>(sx) * r, static_cast<double>(sy) * r});
        }
    }
    return out;
}

TEST(PCBFiducials, AllThreeMatchTheReferenceOnRandomImages) {
    std::mt19937 gen(86);
    const Limits limits[] = {
        {},
        {3, 40, 1, 6, 3, 30},
        {1, 1, 0, 0, 0, INT_MAX},
        {10, INT_MAX, 0, INT_MAX, 0, INT_MAX},
    };
    int accepted = 0;
    for (int trial = 0; trial < 24; ++trial) {
        const int w = 1 + static_cast<int>(gen() % 70), h = 1 + static_cast<int>(gen() % 50);
        const int x0 = static_cast<int>(gen() % 200) - 100, y0 = static_cast<int>(gen() % 200);
        const unsigned density = 30 + gen() % 45;  // percent of true pixels
        std::vector<char> on(std::size_t(w) * h);
        Pixels<QelBool> pixels(on.size());
        for (std::size_t i = 0; i < on.size(); ++i) pixels[i] = on[i] = gen() % 100 < density;
        const QelImage<QelBool> image = qel_test::Image<QelBool>(w, h, 1, pixels, x0, y0);
        for (const Limits& l : limits) {
            SCOPED_TRACE("trial " + std::to_string(trial) + ", " + std::to_string(w) + " x " +
                         std::to_string(h) + ", areas " + std::to_string(l.minArea) + ".." +
                         std::to_string(l.maxArea));
            const Centres expected = Reference(on, w, h, x0, y0, l);
            accepted += static_cast<int>(expected.size());
            for (const Variant& v : Variants) {
                SCOPED_TRACE(v.name);
                EXPECT_EQ(Call(v.f, image, l).centres, expected);
            }
            EXPECT_EQ(qel_test::Read(image), pixels);  // the input is not changed
        }
    }
    EXPECT_GT(accepted, 100);  // the cases are not all empty
}

// A small synthetic board: the limits that fit its discs keep exactly them, pads, traces and
// pours aside, at the discs' centres.
TEST(PCBFiducials, FindsTheFiducialsOfASyntheticBoard) {
    qel_test::PcbBoard b;
    b.width = 600, b.height = 500, b.pours = 2, b.traces = 40, b.pads = 150, b.fiducials = 8;
    const qel_test::PcbBoardPicture board = qel_test::DrawPcbBoard(b);
    ASSERT_EQ(board.fiducials.size(), 8u);
    for (const Variant& v : Variants) {
        SCOPED_TRACE(v.name);
        const Centres found =
            Call(v.f, board.image, {board.fiducialArea, board.fiducialArea, 24, 24}).centres;
        ASSERT_EQ(found.size(), board.fiducials.size());
        std::vector<QelBasePoint2D<int>> rounded;
        for (const Centre& c : found) {
            EXPECT_NEAR(c.x, std::round(c.x), 1e-9);
            EXPECT_NEAR(c.y, std::round(c.y), 1e-9);
            rounded.push_back(
                {static_cast<int>(std::lround(c.x)), static_cast<int>(std::lround(c.y))});
        }
        EXPECT_TRUE(std::is_permutation(rounded.begin(), rounded.end(), board.fiducials.begin()));
    }
}

// ---- the work lists' capacities, printed --------------------------------------------------

TEST(PCBFiducials, PrintsTheCapacitiesItsListsReached) {
    const QelImage<QelBool> small = Square(9, 9, 2, 2, 6, 6);
    const QelImage<QelBool> square50 = Square(52, 52, 1, 1, 50, 50);
    const QelImage<QelBool> square300 = Square(300, 300, 0, 0, 299, 299);
    EXPECT_EQ(Call(PCBFiducials, small).printed, "40000000\n900\n");
    EXPECT_EQ(Call(PCBFiducials, square50).printed, "40000000\n1800\n");
    EXPECT_EQ(Call(PCBFiducials2, small).printed, "5000\n200\n");
    EXPECT_EQ(Call(PCBFiducials2, square300).printed, "5000\n400\n");
    EXPECT_EQ(Call(PCBFiducials3, square300).printed, "");
    // A region rejected by its area is never measured: its measuring list stays as it was.
    const Limits tooSmall{2501, INT_MAX};
    EXPECT_EQ(Call(PCBFiducials, square50, tooSmall).printed, "40000000\n900\n");
    EXPECT_EQ(Call(PCBFiducials2, square300, {90001, INT_MAX}).printed, "5000\n200\n");
    EXPECT_EQ(Call(PCBFiducials2, QelImage<QelBool>()).printed, "5000\n200\n");
}

// ---- the ring of PCBFiducials2 -------------------------------------------------------------

TEST(PcbRing, WrapsAndKeepsItsOrder) {
    detail::PcbRing<int> ring(4);  // holds 3
    int put = 0, got = 0;
    for (int round = 0; round < 10; ++round) {
        for (int i = 0; i < 3; ++i) ring.Put(put++);
        EXPECT_EQ(ring.Size(), 3u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(ring.Get(), got++);
        EXPECT_TRUE(ring.EmptyP());
    }
    EXPECT_EQ(ring.Capacity(), 4u);  // full ten times over, never doubled
}

// A full ring doubles with its read position at every slot of the block, the block start (no
// wrap) included, and gives its entries back in order.
TEST(PcbRing, DoublesWithTheReadPositionAnywhere) {
    constexpr int Slots = 5;
    for (int shift = 0; shift < Slots; ++shift) {
        SCOPED_TRACE("read position " + std::to_string(shift));
        detail::PcbRing<int> ring(Slots);
        int put = 0, got = 0;
        for (int i = 0; i < shift; ++i) ring.Put(put++), ring.Get(), ++got;
        for (int i = 0; i < Slots - 1; ++i) ring.Put(put++);
        EXPECT_EQ(ring.Capacity(), std::size_t(Slots));
        ring.Put(put++);  // full: doubles
        EXPECT_EQ(ring.Capacity(), std::size_t(2 * Slots));
        // Goes on wrapping in the doubled block.
        for (int i = 0; i < 3 * Slots; ++i) {
            ring.Put(put++);
            EXPECT_EQ(ring.Get(), got++);
        }
        EXPECT_EQ(ring.Size(), std::size_t(Slots));
        while (!ring.EmptyP()) EXPECT_EQ(ring.Get(), got++);
        EXPECT_EQ(got, put);
        EXPECT_EQ(ring.Capacity(), std::size_t(2 * Slots));
    }
}

// ---- memory ---------------------------------------------------------------------------------

// Makes the n-th counted allocation from now on fail: the collector, called before every
// counted allocation once the limit is 0, throws the allocator's failure.
class FailingAllocation : public testing::Test {
protected:
    FailingAllocation() : m_Lim(KvMemLim), m_GC(KvGC) {}
    ~FailingAllocation() override {
        KvMemLim = m_Lim;
        KvGC = m_GC;
    }
    static void FailAt(int n) {
        countdown = n;
        KvMemLim = 0;
        KvGC = [] {
            if (--countdown == 0) throw KvExcepOutOfMemory("OutOfMemory (%d)", 0);
            return 0;
        };
    }
    static void Disarm() { KvGC = nullptr; }
    static int countdown;

private:
    std::size_t m_Lim;
    KvGCFunction m_GC;
};
int FailingAllocation::countdown = 0;

// Every counted block of a call, the result's included, is released when any of them cannot be
// had; the lists grow during these calls, so their growths fail too.
TEST_F(FailingAllocation, ReleasesEverythingWhicheverAllocationFails) {
    QelImage<QelBool> board = Square(260, 230, 0, 0, 219, 219);
    for (int i = 0; i < 40; ++i) board(225 + (i % 8) * 4, 3 + (i / 8) * 4, 0, 0, 0) = true;
    const Pixels<QelBool> before = qel_test::Read(board);
    for (const Variant& v : Variants) {
        SCOPED_TRACE(v.name);
        const Centres expected = Call(v.f, board).centres;
        ASSERT_EQ(expected.size(), 41u);
        int failures = 0;
        for (int n = 1;; ++n) {
            const std::size_t used = KvGetMemSz();
            FailAt(n);
            try {
                const Centres got = Call(v.f, board).centres;
                Disarm();
                EXPECT_EQ(got, expected);
                break;
            } catch (const KvExcepOutOfMemory&) {
                Disarm();
                ++failures;
            }
            EXPECT_EQ(KvGetMemSz(), used) << "allocation " << n;
            ASSERT_LT(n, 100);
        }
        // The lists, their growths, the neighbours, the centres and the result at least.
        EXPECT_GE(failures, 5);
        EXPECT_EQ(qel_test::Read(board), before);
    }
}

// A failed doubling leaves the ring as it was.
TEST_F(FailingAllocation, RingUnchangedByAFailedDoubling) {
    detail::PcbRing<int> ring(3);
    ring.Put(1), ring.Put(2);
    FailAt(1);
    EXPECT_THROW(ring.Put(3), KvExcepOutOfMemory);
    Disarm();
    EXPECT_EQ(ring.Capacity(), 3u);
    ring.Put(3);
    EXPECT_EQ(ring.Get(), 1);
    EXPECT_EQ(ring.Get(), 2);
    EXPECT_EQ(ring.Get(), 3);
    EXPECT_TRUE(ring.EmptyP());
}

}  // namespace
