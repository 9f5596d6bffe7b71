#include "imaging/ops/reflections/seeded_band.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/ops/reflections/band_growth.h"
#include "imaging/ops/reflections/band_ring.h"
#include "imaging/ops/reflections/tests/reflections_test_util.h"
#include "imaging/testing/band_reference.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/recording_display_server.h"
#include "services/kernel/display_link.h"
#include "services/platform/box.h"
#include "services/testing/captured_stdout.h"

namespace {
namespace seeded_band_test {

using detail::seed_flood::GreyEntry;
using detail::seed_flood::SeedFlood;
using qel_test::Image;
using qel_test::Read;

constexpr QelLong Frame = 2147483647;

QelImage<QelByte> Bytes(int w, int h, const std::vector<int>& v) {
    return Image<QelByte>(w, h, 1, qel_test::Pixels<QelByte>(v.begin(), v.end()));
}
std::vector<int> Ints(const QelImage<QelLong>& lab) {
    const auto p = Read(lab);
    return std::vector<int>(p.begin(), p.end());
}

TEST(BandRing, MarksChessboardDistancesUpToFiveAndShortensThem) {
    const int side = 13;
    const QelImage<QelByte> img = Bytes(side, side, std::vector<int>(side * side, 0));
    SeedFlood<GreyEntry> f(img.GetRoD(), Frame, img, nullptr, 0);
    detail::band_ring::BandRing<GreyEntry> band;
    std::vector<std::pair<int, int>> members;
    // The middle pixel alone, then a ring-2 pixel beside it, then a corner.
    for (const auto& [mx, my] : {std::pair{6, 6}, std::pair{8, 6}, std::pair{12, 12}}) {
        std::vector<QelLong> before;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) before.push_back(f.lab(x, y, 0, 0, 0));
        const GreyEntry e = f.At(mx, my);
        *e.lab = detail::band_ring::Member;
        members.push_back({mx, my});
        int entered = 0, queued = 0;
        band.Extend(
            e, [&f](const GreyEntry& p, int k) { return f.Neighbour(p, k); },
            [&](const GreyEntry& n) {
                EXPECT_EQ(*n.lab, 0);  // told before its mark is written
                ++entered;
            },
            [&](const GreyEntry& n) {
                EXPECT_EQ(*n.lab, detail::band_ring::Ring1);
                ++queued;
            });
        int wasFree = 0, newRing1 = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                int d = 99;
                for (const auto& [px, py] : members)
                    d = std::min(d, std::max(std::abs(x - px), std::abs(y - py)));
                const QelLong expected = d == 0 ? -1 : d <= 5 ? -(d + 1) : 0;
                ASSERT_EQ(f.lab(x, y, 0, 0, 0), expected) << x << "," << y << " " << mx;
                const QelLong old = before[std::size_t(y) * side + x];
                wasFree += old == 0 && expected < -1;
                newRing1 += old != -2 && expected == -2;
            }
        EXPECT_EQ(entered, wasFree);
        EXPECT_EQ(queued, newRing1);
    }
    for (int x = -1; x <= side; ++x) EXPECT_EQ(f.lab(x, side, 0, 0, 0), Frame);

    // Given back: the band cells and the cells touched by hand.
    for (const auto& [mx, my] : members) band.Touch(&f.lab(mx, my, 0, 0, 0));
    f.lab(6, 6, 0, 0, 0) = 4;  // a final label stays
    band.GiveBack(true);
    std::vector<int> expected(side * side, 0);
    expected[6 * side + 6] = 4;
    EXPECT_EQ(Ints(f.lab), expected);
}

// Entries of the level rebuild: a band cell, its grey value and its level.
struct LevelCell {
    QelLong* lab;
    QelByte* grey;
    QelByte* level;
};

TEST(BandRing, RebuildsLevelsFromTheRegionOutward) {
    // A row: a member of level 100, then ring 1 (a) and ring 2 (b). a is pushed first, so b is
    // rebuilt first (from nothing: 0) and again when a rises.
    struct Case {
        int greyA, greyB;
        bool bFresh;
        int levelA, levelB;
    };
    for (const Case& c : {
             Case{150, 150, true, 100, 100},  // the region's level carried out
             Case{150, 80, true, 100, 80},    // never above the pixel's grey value
             Case{60, 150, true, 60, 60},     // nor above the level it is reached through
             Case{150, 150, false, 100, 30},  // an older band pixel keeps its level
         }) {
        const QelImage<QelByte> grey = Bytes(3, 1, {200, c.greyA, c.greyB});
        QelImage<QelLong> w = detail::seed_flood::LabelImage(grey.GetRoD(), Frame);
        QelImage<QelByte> level(grey.GetRoD(), 1, QelByte(0));
        std::int64_t wOff[8], gOff[8], lOff[8];
        detail::seed_flood::Con8Offsets(w.GetRaster(), wOff);
        detail::seed_flood::Con8Offsets(grey.GetRaster(), gOff);
        detail::seed_flood::Con8Offsets(level.GetRaster(), lOff);
        auto at = [&](int x) {
            return LevelCell{&w(x, 0, 0, 0, 0), const_cast<QelByte*>(&grey(x, 0, 0, 0, 0)),
                             &level(x, 0, 0, 0, 0)};
        };
        w(0, 0, 0, 0, 0) = -1;
        w(1, 0, 0, 0, 0) = -2;
        w(2, 0, 0, 0, 0) = -3;
        level(0, 0, 0, 0, 0) = 100;
        level(2, 0, 0, 0, 0) = c.bFresh ? 0 : 30;
        QelWorkStack<LevelCell> stack(4);
        QelWorkStack<QelByte*> fresh(4);
        stack.Push(at(1));
        fresh.Push(at(1).level);
        if (c.bFresh) {
            stack.Push(at(2));
            fresh.Push(at(2).level);
        }
        detail::band_ring::RebuildLevels(stack, fresh, [&](const LevelCell& p, int k) {
            return LevelCell{p.lab + wOff[k], p.grey + gOff[k], p.level + lOff[k]};
        });
        EXPECT_EQ(std::vector<int>({level(1, 0, 0, 0, 0), level(2, 0, 0, 0, 0)}),
                  std::vector<int>({c.levelA, c.levelB}))
            << c.greyA << " " << c.greyB << " " << c.bFresh;
        QelFreeWorkStack(&stack);
        QelFreeWorkStack(&fresh);
    }
}

using SeededBand = reflections_test::BoundServer;

TEST_F(SeededBand, ARowKeepsItsBrightPair) {
    // Both variants reach their best at area 2 (6417.33). Variant 5 with maxSize 2 rises in one
    // run: one checkpoint, cut 0.
    struct Case {
        int maxSize;
        std::vector<int> two, five;
    };
    const QelImage<QelByte> row = Bytes(5, 1, {10, 200, 150, 20, 10});
    for (const Case& c :
         {Case{10, {0, 1, 1, 0, 0}, {0, 1, 1, 0, 0}}, Case{2, {0, 1, 1, 0, 0}, {0, 0, 0, 0, 0}},
          Case{0, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}, Case{-4, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}}) {
        const QelImage<QelLong> two = QelSeedReflections2(row, c.maxSize);
        EXPECT_EQ(Ints(two), c.two) << c.maxSize;
        for (int x : {-1, 5}) EXPECT_EQ(two(x, 0, 0, 0, 0), Frame);
        EXPECT_EQ(Ints(QelSeedReflections5(row, c.maxSize)), c.five) << c.maxSize;
    }
    EXPECT_TRUE(server.opened.empty());
}

// Random small images whose regional maxima all differ in value, at least eight of them.
std::vector<std::pair<int, std::vector<int>>> Pictures(int count, unsigned seed) {
    std::vector<std::pair<int, std::vector<int>>> out;
    std::mt19937 rng(seed);
    while (int(out.size()) < count) {
        const int w = int(6 + rng() % 10), h = int(5 + rng() % 8);
        std::vector<int> grey;
        for (int i = 0; i < w * h; ++i) grey.push_back(int(rng() % 250));
        qel_test::seed_flood::Flood f(w, h, grey, 0);
        std::set<int> values;
        bool distinct = true;
        for (int c : f.Maxima()) distinct = distinct && values.insert(f.Grey(c)).second;
        if (distinct && values.size() >= 8) out.push_back({w, std::move(grey)});
    }
    return out;
}

TEST_F(SeededBand, Variant2MatchesThePlainReference) {
    KvRecordingBoxHandler boxes;
    int watched = 0, kept = 0, recoveries = 0;
    for (const auto& [w, grey] : Pictures(50, 97)) {
        const int h = int(grey.size()) / w;
        for (int maxSize : {0, 3, 12, 60}) {
            server.opened.clear();
            std::ostringstream expectedOut;
            const auto r = qel_test::band::Seeded2(w, h, grey, maxSize, expectedOut);
            kvtest::CapturedStdout out;
            const QelImage<QelLong> lab = QelSeedReflections2(Bytes(w, h, grey), maxSize);
            ASSERT_EQ(Ints(lab), r.labels) << w << "x" << h << " " << maxSize;
            EXPECT_EQ(out.Take(), expectedOut.str());
            if (r.markers.empty()) {  // label 7 was not reached
                EXPECT_TRUE(server.opened.empty());
                continue;
            }
            ASSERT_EQ(Titles(), (std::vector<std::string>{"Grafica", "VERLABEL"}));
            EXPECT_EQ(server.opened[0].elements, r.markers);
            EXPECT_EQ(server.opened[1].pages.size(), maxSize > 0 ? 2u : 1u);
            watched += maxSize > 0;
            for (const int v : r.labels) kept += v > 0;
            for (const std::string& m : r.markers) recoveries += m.find("FF0080") != m.npos;
        }
    }
    EXPECT_GT(watched, 40);
    EXPECT_GT(kept, 200);
    EXPECT_GT(recoveries, 10);
    EXPECT_TRUE(boxes.Boxes().empty());  // the band never runs short
}

// Seven single-pixel peaks on a row of 0, brightest first.
const std::vector<int> SevenPeaks = {0, 250, 0, 240, 0, 230, 0, 220, 0, 210, 0, 200, 0, 190, 0};

TEST_F(SeededBand, WatchedSeedsShowTheirBookAndPicture) {
    server.keepPictures = true;
    // Variant 2 watches label 7: its book, then {labels at the best step, img}.
    std::string printed =
        kvtest::StdoutOf([&] { QelSeedReflections2(Bytes(15, 1, SevenPeaks), 3); });
    EXPECT_EQ(printed.substr(0, 32), "Extender max (13, 0, 0, 0): 190\n");
    ASSERT_EQ(Titles(), (std::vector<std::string>{"Grafica", "VERLABEL"}));
    EXPECT_EQ(server.opened[0].pages,
              std::vector<std::string>{"Grafica de diferencias coordinates"});
    const std::vector<std::string>& two = server.opened[0].elements;
    ASSERT_EQ(two.size(), 2u + 3 * 3 + 1);  // lines of steps 2 and 3 first
    EXPECT_EQ(two[0].substr(0, 15), "line 00C800 (2,");
    EXPECT_EQ(two[2].substr(0, 19), "marker 7 2 008000 (");
    EXPECT_EQ(two.back().substr(0, 19), "marker 7 5 0000FF (");
    const QelImage<QelByte>& v2 = server.opened[1].pictures.at(0);
    // The region (the peak) 100, its band and queue 200 (shown scaled); earlier labels kept.
    EXPECT_GT(v2(13, 0, 0, 0, 0), 0);
    EXPECT_EQ(v2(12, 0, 0, 0, 0), 2 * v2(13, 0, 0, 0, 0));
    EXPECT_GT(v2(9, 0, 0, 0, 0), 0);
    EXPECT_LT(v2(9, 0, 0, 0, 0), v2(13, 0, 0, 0, 0));

    // Variant 5 watches label 5: {W at the best step, B at the best step, img}.
    server.opened.clear();
    printed = kvtest::StdoutOf([&] { QelSeedReflections5(Bytes(15, 1, SevenPeaks), 3); });
    EXPECT_EQ(printed, "Extender max (9, 0, 0, 0): 210\n");
    ASSERT_EQ(Titles(), (std::vector<std::string>{"Grafica", "VERLABEL"}));
    EXPECT_EQ(server.opened[0].elements[0], "line 00C8C8 (0,1.5)-(3,1.5)");
    ASSERT_EQ(server.opened[1].pictures.size(), 3u);
    const QelImage<QelByte>& v5 = server.opened[1].pictures[0];
    EXPECT_EQ(std::vector<int>(
                  {v5(8, 0, 0, 0, 0), v5(9, 0, 0, 0, 0), v5(4, 0, 0, 0, 0), v5(3, 0, 0, 0, 0)}),
              std::vector<int>({128, 255, 128, 0}));
}

TEST_F(SeededBand, Variant5EdgeCases) {
    using detail::band_growth::LevelBand;
    using detail::seeded_growth::GrowSeeded;
    using detail::seeded_growth::WatchRule;
    server.keepPictures = true;
    struct Case {
        const char* what;
        std::vector<int> row;
        int maxSize;
        QelLong watch;
        std::vector<int> labels;
        std::vector<std::string> book;  // empty: not checked
        std::vector<int> levels;        // the watched growth's B at its best step
    };
    for (const Case& c : {
             // The 0.6 end at the second step: 90 stays queued; one checkpoint, cut 0. The
             // levels: the region's 200, 100 carried to 90 through ring 1.
             Case{"end",
                  {200, 100, 90},
                  10,
                  1,
                  {0, 0, 0},
                  {"line 00C8C8 (0,1.5)-(2,1.5)", "line 008000 (0,0)-(1,2455.56)",
                   "marker 7 2 008000 (1,2455.56)", "line 008000 (1,2455.56)-(2,1355.56)",
                   "marker 7 2 008000 (2,1355.56)", "marker 7 5 0000FF (1,2455.56)"},
                  {200, 100, 90}},
             // A seed on an earlier region (the 200 plateau's second pixel) is skipped; label 2
             // is the 120 peak's, whose band reaches label 1 and rewrites its levels there, but
             // never takes it.
             Case{"earlier",
                  {10, 200, 200, 20, 120, 110, 10},
                  10,
                  2,
                  {0, 1, 1, 0, 2, 2, 0},
                  {},
                  {10, 20, 20, 20, 120, 110, 10}},
             // maxSize 0: nothing grows, each seed uses its label (the third is watched).
             Case{"none", {250, 0, 240, 0, 230}, 0, 3, {0, 0, 0, 0, 0}, {}, {}},
         }) {
        server.opened.clear();
        const QelImage<QelByte> img = Bytes(int(c.row.size()), 1, c.row);
        LevelBand v(img, c.maxSize);
        v.watch = WatchRule::One(c.watch);
        QelImage<QelLong> lab;
        kvtest::StdoutOf([&] { lab = GrowSeeded(img, c.maxSize, v); });
        EXPECT_EQ(Ints(lab), c.labels) << c.what;
        ASSERT_EQ(Titles(), (std::vector<std::string>{"Grafica", "VERLABEL"})) << c.what;
        if (!c.book.empty()) {
            EXPECT_EQ(server.opened[0].elements, c.book) << c.what;
        }
        const auto& pictures = server.opened[1].pictures;
        if (c.levels.empty()) {
            EXPECT_EQ(pictures.size(), 1u) << c.what;
            continue;
        }
        ASSERT_EQ(pictures.size(), 3u) << c.what;
        const auto levels = Read(pictures[1]);
        EXPECT_EQ(std::vector<int>(levels.begin(), levels.end()), c.levels) << c.what;
    }
}

}  // namespace seeded_band_test
}  // namespace
