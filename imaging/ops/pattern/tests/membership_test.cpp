/*
 * Tests the belong function and the two searches built on it. The belong function turns each pixel
 * into a 32-bit set with one bit per value class (value >> 3) reached within a radius over a
 * neighbourhood. PlainSearch recomputes by coordinates what QelPatternSearchByBelong and
 * QelPatternSearchPlaceByBelong must give: a screening pass counts pattern pixels whose class is
 * absent from the other image's set, then survivors get a weighted nearest-difference cost.
 * Further cases cover an exact copy, total rejection, the 64-bit sum that picks the winner and the
 * argument refusals. A last test checks FiltroDataMatrix against a local-contrast formula fed to
 * QelMaxcon.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/pattern/membership.h"
#include "imaging/ops/pattern/tests/pattern_reference.h"
#include "imaging/ops/pointwise/maxcon.h"
#include "imaging/testing/image_test_util.h"

namespace {

using namespace pattern_test;
using qel_test::Bounds;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;

// The map holds this value for a rejected placement, and the place search returns it in every
// coordinate when nothing wins; PlainSearch also starts its best cost here, so a placement whose
// exact cost reaches it can never win.
constexpr QelLong kRejected = 134217727;

// A one-channel neighbourhood, true over the whole of box.
QelImage<QelBool> Only(const QelRect& box) {
    return QelImage<QelBool>(box, 1, true);
}

TEST(BelongFunction, ClassesReachedAroundEachPixel) {
    // A pixel's set has bit 1 << class for each class reached: 100 is class 12, so 1 << 12; with
    // radius 8 it spans 92..108, classes 11, 12 and 13.
    const auto grey = Row<QelByte>({0, 8, 255, 100});
    // Radius 0, the origin alone: each pixel's own class.
    EXPECT_EQ(Read(QelBelongFunction(grey, 0, Only(QelRect{0, 0, 0, 0, 0, 0, 0, 0}))),
              (std::vector<QelLong>{1, 2, QelLong(1u << 31), 1 << 12}));
    // Radius 8 spans two classes; 255 + 8 is clamped to 255.
    EXPECT_EQ(Read(QelBelongFunction(grey, 8, Only(QelRect{0, 0, 0, 0, 0, 0, 0, 0}))),
              (std::vector<QelLong>{3, 7, QelLong(3u << 30), 3 << 11 | 1 << 13}));
    // Neighbours -1..1 along x: pixel c gathers the classes at c - d inside the row only.
    const auto along = Read(QelBelongFunction(grey, 0, Only(QelRect{-1, 0, 0, 0, 1, 0, 0, 0})));
    // Pixel 1 (value 8) reaches 0, 8 and 255, bits 0, 1 and 31; pixel 0 has no left neighbour, so
    // it gets only bits 0 and 1.
    EXPECT_EQ(along, (std::vector<QelLong>{1 | 2, QelLong(1u | 2u | 1u << 31),
                                           QelLong(2u | 1u << 31 | 1u << 12),
                                           QelLong(1u << 31 | 1u << 12)}));
    // A neighbourhood displaced to +2 only: pixel c takes the class of c - 2.
    EXPECT_EQ(Read(QelBelongFunction(grey, 0, Only(QelRect{2, 0, 0, 0, 2, 0, 0, 0}))),
              (std::vector<QelLong>{0, 0, 1, 2}));
    // Channels stay apart.
    EXPECT_EQ(Read(QelBelongFunction(Row<QelByte>({0, 255}, 2), 0,
                                     Only(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}))),
              (std::vector<QelLong>{1, QelLong(1u << 31)}));
}

TEST(BelongFunction, Refusals) {
    const auto grey = Row<QelByte>({0, 8});
    // A two-channel neighbourhood and a negative radius are each refused with their own message.
    EXPECT_EQ(
        ThrownMessage([&] {
            QelBelongFunction(grey, 0, QelImage<QelBool>(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 2, true));
        }),
        "QelBelongFunction: it only allows neighborhoots with one channel");
    EXPECT_EQ(ThrownMessage([&] {
                  QelBelongFunction(grey, -1, Only(QelRect{0, 0, 0, 0, 0, 0, 0, 0}));
              }),
              "QelBelongFunction: negative radius is not allowed");
}

// The plain loops of the map and of the best placement, by coordinates.
struct Plain {
    std::vector<QelLong> map;  // 32-bit wrapping, as the map
    // All four coordinates start at kRejected, which the place search must return when no
    // placement wins.
    Point best{kRejected, kRejected, kRejected, kRejected};
};
// Each placement is first screened for class misses against k, then costed by nearest weighted
// differences in both directions; the cost is summed once exactly in 64 bits and once wrapping in
// 32 bits.
Plain PlainSearch(const QelImage<QelByte>& p, const QelImage<QelLong>& pb,
                  const QelImage<QelByte>& s, const QelImage<QelLong>& sb,
                  const QelImage<QelLong>& n, int k) {
    const QelRect pr = p.GetRoD().Rect(), nr = n.GetRoD().Rect(), sr = s.GetRoD().Rect();
    const int channels = p.GetCSz();
    // Placements keep every pattern pixel plus every neighbourhood offset inside s: with s 0..15 x
    // 0..11, p 5..8 x 3..5 and n -1..1 each way, this gives -4..6 x -2..5, the bounds the first
    // search test expects.
    const QelRect placements{
        sr.BeginX - pr.BeginX - nr.BeginX, sr.BeginY - pr.BeginY - nr.BeginY, 0, 0,
        sr.EndX - pr.EndX - nr.EndX,       sr.EndY - pr.EndY - nr.EndY,       0, 0};
    // A neighbour outside the pattern reads -32000, so a term using it costs at least 32000 plus
    // its weight.
    const auto patternAt = [&](const Point& q, int c) -> int {
        return p.GetRoD().InP(q) ? int(p(q, c)) : -32000;
    };
    Plain out;
    std::int64_t best = kRejected;
    int bestMisses = 0;
    ForBox(placements, [&](const Point& at) {
        int misses = 0;
        bool rejected = false;
        // Each miss is counted, and the (k+1)-th rejects the placement; once rejected, the short
        // circuit stops the count, so a surviving placement's misses never exceed k.
        const auto miss = [&] { rejected = rejected || misses++ >= k; };
        for (int c = 0; c < channels; ++c)
            ForBox(pr, [&](const Point& q) {
                // First screen: the search set at at + q must hold the class of the pattern value
                // there.
                if (!((std::uint32_t(sb(Add(at, q), c)) >> (p(q, c) >> 3)) & 1)) miss();
            });
        for (int c = 0; c < channels; ++c)
            ForBox(pr, [&](const Point& q) {
                // Second screen, the other way round: the pattern set at q must hold the class of
                // the search value under it.
                if (!((std::uint32_t(pb(q, c)) >> (s(Add(at, q), c) >> 3)) & 1)) miss();
            });
        // A rejected placement writes kRejected to the map and never competes for best.
        if (rejected) {
            out.map.push_back(kRejected);
            return;
        }
        std::int64_t exact = 0;
        std::uint32_t wrapped = 0;
        for (int c = 0; c < channels; ++c)
            ForBox(pr, [&](const Point& q) {
                // m1 compares the search pixel displaced by o with the pattern pixel, and m2
                // compares the search pixel with the pattern pixel displaced by o. Each keeps its
                // least term both exactly and as a 32-bit wrapped value; the two minima can pick
                // different terms once terms wrap negative.
                std::int64_t m1 = std::numeric_limits<QelLong>::max(), m2 = m1;
                QelLong w1 = QelLong(m1), w2 = QelLong(m1);
                ForBox(nr, [&](const Point& o) {
                    const QelLong w = n(o, 0);
                    // A negative weight drops that offset from the neighbourhood.
                    if (w < 0) return;
                    const std::int64_t t1 =
                        std::abs(int(s(Add(Add(at, q), o), c)) - patternAt(q, c)) + std::int64_t(w);
                    const std::int64_t t2 =
                        std::abs(int(s(Add(at, q), c)) - patternAt(Add(q, o), c)) + std::int64_t(w);
                    m1 = std::min(m1, t1), m2 = std::min(m2, t2);
                    w1 = std::min(w1, QelLong(std::uint32_t(t1))),
                    w2 = std::min(w2, QelLong(std::uint32_t(t2)));
                });
                exact += m1 + m2;
                wrapped += std::uint32_t(w1) + std::uint32_t(w2);
            });
        // The map stores the wrapped sum, while the exact sum picks the winner. Since best starts
        // at kRejected, an exact cost of kRejected or more never wins, and a tie replaces the
        // earlier placement only when that one had more misses.
        out.map.push_back(QelLong(wrapped));
        // The fewest misses first, then raster order: the first of the least cost wins.
        if (exact < best || (exact == best && best < kRejected && misses < bestMisses))
            best = exact, bestMisses = misses, out.best = at;
    });
    return out;
}

// Random one-channel weights are mapped by % 6 - 1; the origin, inside the box the tests pass, is
// forced to weight 0 so every pattern pixel keeps at least one term.
QelImage<QelLong> Weights(const QelRect& box, unsigned seed) {
    auto w = RandomImage<QelLong>(box, 1, seed, 6);
    ForBox(box, [&](const Point& o) { w(o, 0) = w(o, 0) % 6 - 1; });  // -1 leaves a pixel out
    w(0, 0, 0, 0, 0) = 0;
    return w;
}

TEST(PatternSearchByBelong, MatchesAPlainLoop) {
    // Each seed cuts a pattern from the search image at 5..8 x 3..5 and raises one of its pixels
    // by 40; k runs from strict to tolerant.
    for (const unsigned seed : {1u, 2u, 3u}) {
        const auto s = RandomImage<QelByte>(QelRect{0, 0, 0, 0, 15, 11, 0, 0}, 1, seed, 64);
        auto p = QelCopy(s.Cut(QelRect{5, 3, 0, 0, 8, 5, 0, 0}));
        p(6, 4, 0, 0, 0) = QelByte(p(6, 4, 0, 0, 0) + 40);  // one pixel off
        const auto square = Only(QelRect{-1, -1, 0, 0, 1, 1, 0, 0});
        const auto pb = QelBelongFunction(p, 10, square);
        const auto sb = QelBelongFunction(s, 10, square);
        const auto n = Weights(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, seed);
        for (const int k : {0, 1, 3, 100}) {
            const Plain plain = PlainSearch(p, pb, s, sb, n, k);
            // The 12 pattern pixels give at most 24 misses, so k = 100 screens nothing out, and
            // the test expects the cut position (0, 0) to stay cheapest despite the altered pixel.
            if (k == 100) {
                EXPECT_EQ(V(plain.best), V(P(0, 0))) << seed;
            }
            const auto map = QelPatternSearchByBelong(p, pb, s, sb, n, k);
            EXPECT_EQ(Bounds(map.GetRoD()), (std::vector<int>{-4, -2, 0, 0, 6, 5, 0, 0}));
            // The map must match PlainSearch value for value, kRejected entries and wrapped sums
            // included.
            EXPECT_EQ(Read(map), plain.map) << seed << " " << k;
            EXPECT_EQ(V(QelPatternSearchPlaceByBelong(p, pb, s, sb, n, k)), V(plain.best))
                << seed << " " << k;
        }
    }
}

TEST(PatternSearchByBelong, AnExactCopyCostsNothing) {
    const auto s = RandomImage<QelByte>(QelRect{0, 0, 0, 0, 9, 7, 0, 0}, 2, 5);
    const auto p = QelCopy(s.Cut(QelRect{2, 3, 0, 0, 5, 4, 0, 0}));
    const auto origin = Only(QelRect{0, 0, 0, 0, 0, 0, 0, 0});
    const auto pb = QelBelongFunction(p, 0, origin), sb = QelBelongFunction(s, 0, origin);
    const QelImage<QelLong> n(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, QelLong(0));
    // The pattern cut at 2..5 x 3..4 with radius 0 and a lone origin of weight 0 matches itself
    // exactly at placement (0, 0).
    const auto map = QelPatternSearchByBelong(p, pb, s, sb, n, 0);
    EXPECT_EQ(map(0, 0, 0, 0, 0), 0);
    EXPECT_EQ(V(QelPatternSearchPlaceByBelong(p, pb, s, sb, n, 0)), V(P(0, 0)));
}

TEST(PatternSearchByBelong, NothingPassesTheScreening) {
    const auto s = RandomImage<QelByte>(QelRect{0, 0, 0, 0, 7, 7, 0, 0}, 1, 7);
    const auto p = QelCopy(s.Cut(QelRect{2, 2, 0, 0, 3, 3, 0, 0}));
    // none holds no class bits, so every pattern pixel fails the first screen; pb with radius 255
    // holds every class, so the second screen never misses. That makes four misses for the 2x2
    // pattern.
    const QelImage<QelLong> none(s.GetRoD(), 1, QelLong(0));
    const auto pb = QelBelongFunction(p, 255, Only(QelRect{0, 0, 0, 0, 0, 0, 0, 0}));
    const QelImage<QelLong> n(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 1, QelLong(1));
    // Every pattern pixel misses: k = 3 still rejects the four of them.
    for (const int k : {0, 3}) {
        const auto map = Read(QelPatternSearchByBelong(p, pb, s, none, n, k));
        EXPECT_EQ(map, std::vector<QelLong>(map.size(), kRejected));
        EXPECT_EQ(V(QelPatternSearchPlaceByBelong(p, pb, s, none, n, k)),
                  V(P(kRejected, kRejected, kRejected, kRejected)));
    }
    // Four misses are tolerated by k = 4.
    EXPECT_NE(Read(QelPatternSearchByBelong(p, pb, s, none, n, 4))[0], kRejected);
}

TEST(PatternSearchByBelong, TheBestPlacementSumsIn64Bits) {
    // Every class everywhere, and one neighbour of weight 2147483647: a term with any difference
    // wraps negative in the map, and in 64 bits exceeds every bound.
    const auto s = Row<QelByte>({10, 20, 30, 40, 50});
    const auto p = Row<QelByte>({21, 31});
    // The value -1 sets all 32 bits, so every class passes both screens.
    const QelImage<QelLong> sb(s.GetRoD(), 1, QelLong(-1)), pb(p.GetRoD(), 1, QelLong(-1));
    const QelImage<QelLong> n(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1,
                              std::numeric_limits<QelLong>::max());
    const auto map = Read(QelPatternSearchByBelong(p, pb, s, sb, n, 0));
    // Four terms of d + 2147483647 each, d = 11, 1, 9, 19: 4 (2^31 + d - 1) wraps to 4 (d - 1)
    // in 32 bits, so placement 1 looks cheap.
    EXPECT_EQ(map, (std::vector<QelLong>{40, 0, 32, 72}));
    // Each placement's exact cost is 4 (2^31 + d - 1), above kRejected, so none wins even though
    // the map shows placement 1 at 0.
    EXPECT_EQ(V(QelPatternSearchPlaceByBelong(p, pb, s, sb, n, 0)),
              V(P(kRejected, kRejected, kRejected, kRejected)));
    // A matching placement costs 4 x 2147483647 exactly: no winner either.
    const auto exact = Row<QelByte>({20, 30});
    EXPECT_EQ(V(QelPatternSearchPlaceByBelong(exact, pb, s, sb, n, 0)),
              V(P(kRejected, kRejected, kRejected, kRejected)));
}

TEST(PatternSearchByBelong, Refusals) {
    const auto s = Row<QelByte>({1, 2, 3, 4});
    const auto p = Row<QelByte>({1, 2});
    const QelImage<QelLong> sb(s.GetRoD(), 1, QelLong(-1)), pb(p.GetRoD(), 1, QelLong(-1));
    const QelImage<QelLong> sb2(s.GetRoD(), 2, QelLong(-1)), pbMoved = Row<QelLong>({-1, -1, -1});
    const QelImage<QelLong> n(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, QelLong(0));
    const QelImage<QelLong> n2(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 2, QelLong(0));
    const QelImage<QelLong> negative(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, QelLong(-1));
    // Runs the same call through both search forms, requires both to throw the same message and
    // returns that message.
    const auto both = [&](auto&& f) {
        const std::string a = ThrownMessage([&] { f(QelPatternSearchByBelong); });
        EXPECT_EQ(ThrownMessage([&] { f(QelPatternSearchPlaceByBelong); }), a);
        return a;
    };
    // sb2 has two channels against one in the other images.
    EXPECT_EQ(both([&](auto op) { op(p, pb, s, sb2, n, 0); }),
              "QelPatternSearchByBelong: it only allows images with the same number of channels");
    // pbMoved covers three pixels, while p covers two.
    EXPECT_EQ(both([&](auto op) { op(p, pbMoved, s, sb, n, 0); }),
              "QelPatternSearchByBelong: It only allows pattern images with same RoD");
    // pb passed as the search set has the pattern's region, not the search image's.
    EXPECT_EQ(both([&](auto op) { op(p, pb, s, pb, n, 0); }),
              "QelPatternSearchByBelong: It only allows search images with same RoD");
    EXPECT_EQ(both([&](auto op) { op(p, pb, s, sb, n2, 0); }),
              "QelPatternSearchByBelong: Multichannel neighborhoots are not allowed");
    // Every weight is -1, so no offset has a weight of at least 0 and the neighbourhood is left
    // with no pixel.
    EXPECT_EQ(both([&](auto op) { op(p, pb, s, sb, negative, 0); }),
              "QelDisplacementValueArray<PixT>::FromGreaterEqPixels Un elemento estructurante ha "
              "de tener como mínimo un pixel");
}

TEST(FiltroDataMatrix, LocalContrastStretched) {
    QelImage<QelByte> flat(QelRect{0, 0, 0, 0, 14, 12, 0, 0}, 1, QelByte(77));
    const auto f = FiltroDataMatrix(flat);
    // The flat 15x13 image shrinks by 5 on each side to 5..9 x 5..7, 15 pixels, all 0.
    EXPECT_EQ(Bounds(f.GetRoD()), (std::vector<int>{5, 5, 0, 0, 9, 7, 0, 0}));
    EXPECT_EQ(Read(f), std::vector<QelByte>(15, 0));
    QelImage<QelByte> narrow(QelRect{0, 0, 0, 0, 9, 20, 0, 0}, 1, QelByte(3));
    // Ten columns leave nothing once 5 are dropped from each side, so the region is empty.
    EXPECT_TRUE(FiltroDataMatrix(narrow).GetRoD().EmptyP());

    auto image = RandomImage<QelByte>(QelRect{0, 0, 0, 0, 16, 13, 0, 0}, 1, 9);
    // The expected stretch before QelMaxcon, over the same shrunken region 5..11 x 5..8: each
    // pixel plus ten times its excess over the mean of its 11x11 window of 121 pixels.
    QelImage<QelReal> e(QelRect{5, 5, 0, 0, 11, 8, 0, 0}, 1, 0.0);
    ForBox(e.GetRoD().Rect(), [&](const Point& at) {
        QelLong sum = 0;
        ForBox(QelRect{-5, -5, 0, 0, 5, 5, 0, 0},
               [&](const Point& d) { sum += image(Add(at, d), 0); });
        const double d = image(at, 0), m = double(sum) / 121.0;
        e(at, 0) = d + (d - m) * 10.0;
    });
    // FiltroDataMatrix must give exactly what QelMaxcon gives on that real-valued image.
    EXPECT_EQ(Read(FiltroDataMatrix(image)), Read(QelMaxcon(e)));
}

}  // namespace
