#include "imaging/ops/reflections/seeded_reflections.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/ops/reflections/seeded_growth.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/recording_display_server.h"
#include "imaging/testing/seeded_reference.h"
#include "services/book/kvdisplay.h"
#include "services/kernel/display_link.h"
#include "services/kernel/memory.h"
#include "services/platform/box.h"
#include "services/testing/captured_stdout.h"
#include "services/testing/temp_files.h"

namespace {
namespace seeded_reflections_test {

using qel_test::Image;
using qel_test::Read;
using Export = QelImage<QelLong> (*)(const QelImage<QelByte>&, int);

QelImage<QelByte> Bytes(int w, int h, const std::vector<int>& v) {
    return Image<QelByte>(w, h, 1, qel_test::Pixels<QelByte>(v.begin(), v.end()));
}
std::vector<int> Ints(const QelImage<QelLong>& lab) {
    const auto p = Read(lab);
    return std::vector<int>(p.begin(), p.end());
}
// Every cell of the one-pixel frame around the w x h region holds frame.
void ExpectFrame(const QelImage<QelLong>& lab, int w, int h, QelLong frame) {
    for (int y = -1; y <= h; ++y)
        for (int x = -1; x <= w; ++x)
            if (x < 0 || y < 0 || x == w || y == h) {
                EXPECT_EQ(lab(x, y, 0, 0, 0), frame) << x << "," << y;
            }
}

// Every test binds the recording server: variants 3 and 4 always show their difference image.
class Seeded : public ::testing::Test {
protected:
    void SetUp() override { KvConnectIOWinServer(&server); }
    void TearDown() override { KvDisconnectIOServer(); }
    std::vector<std::string> Titles() const {
        std::vector<std::string> t;
        for (const auto& w : server.opened) t.push_back(w.title);
        return t;
    }
    qel_test::RecordingServer server;
};

TEST(QelPopulationContrast, ValuesAndEmptySides) {
    struct Case {
        double nA, sA, qA, nB, sB, qB, contrast;
    };
    for (const Case& c : {
             Case{2, 10, 58, 2, 4, 8, 3.25},   // A = {3, 7}, B = {2, 2}
             Case{2, 4, 8, 2, 10, 58, 3.25},   // the smaller variance on the other side
             Case{2, 10, 58, 2, 10, 58, 0.0},  // equal populations
             Case{0, 0, 0, 2, 4, 8, 0.0},      // empty sides, whatever the other holds
             Case{2, 10, 58, 0, 1, 1, 0.0},
             Case{0, NAN, NAN, 2, 4, 8, 0.0},
         })
        EXPECT_EQ(QelPopulationContrast(c.nA, c.sA, c.qA, c.nB, c.sB, c.qB), c.contrast)
            << c.nA << " " << c.nB;
}

TEST_F(Seeded, Variant1SplitsARowAtTheFirstDecrease) {
    struct Case {
        int maxSize;
        std::vector<int> labels;
    };
    for (const Case& c : {Case{10, {0, 1, 1, 0, 0}}, Case{2, {0, 1, 0, 0, 0}},
                          Case{0, {0, 0, 0, 0, 0}}, Case{-3, {0, 0, 0, 0, 0}}}) {
        const QelImage<QelLong> lab =
            QelSeedReflections1(Bytes(5, 1, {10, 200, 150, 20, 10}), c.maxSize);
        EXPECT_EQ(Ints(lab), c.labels) << c.maxSize;
        ExpectFrame(lab, 5, 1, -100);
    }
    EXPECT_TRUE(server.opened.empty());  // label 6 is never grown
}

TEST_F(Seeded, Variant1OnAFlatImageKeepsAllButTheLastPixelTaken) {
    // Every pixel is a seed and every contrast 0: the first seed keeps 15 of its 16 pixels, the
    // pixel left grows alone (label 2, kept by none) and the other seeds are skipped.
    const QelImage<QelLong> lab = QelSeedReflections1(Bytes(4, 4, std::vector<int>(16, 77)), 100);
    const std::vector<int> v = Ints(lab);
    EXPECT_EQ(std::count(v.begin(), v.end(), 1), 15);
    EXPECT_EQ(std::count(v.begin(), v.end(), 0), 1);
}

TEST_F(Seeded, Variant3And4OnARowKeepTheirFrames) {
    const QelImage<QelByte> row = Bytes(5, 1, {10, 200, 150, 20, 10});
    QelImage<QelLong> three;
    // Five pixels never leave a window of 8: nothing is kept, and the label is used up.
    EXPECT_EQ(kvtest::StdoutOf([&] { three = QelSeedReflections3(row, 10); }),
              "Extender max (1, 0, 0, 0): 200\n<1,0,200>");
    ExpectFrame(three, 5, 1, 2147483647);
    EXPECT_EQ(Ints(three), std::vector<int>(5, 0));
    EXPECT_EQ(Ints(QelSeedReflections4(row, 10)), std::vector<int>(5, 0));
}

// A test variant on the engine: keeps every pixel taken except for the first grown seed.
struct KeepAllButFirst : detail::seeded_growth::GrowthPolicy<detail::seed_flood::GreyEntry> {
    static constexpr QelLong Frame = -100;
    static constexpr detail::seeded_growth::Commit commit = detail::seeded_growth::Commit::Drain;
    int maxSize = 2;
    std::uint32_t count = 0;
    std::vector<QelLong> grown;

    void Start(Flood&, detail::seeded_growth::Seed<Entry>& seed) {
        grown.push_back(seed.label);
        count = 0;
    }
    bool Full() const { return int(count) >= maxSize; }
    void Take(Flood& f, Entry& e, detail::seeded_growth::Seed<Entry>&) {
        *e.lab = detail::seed_flood::Member;
        f.members.Put(e);
        ++count;
    }
    std::uint32_t Cut(Flood&, detail::seeded_growth::Seed<Entry>& seed) {
        return seed.label == 1 ? 0 : count;
    }
};

TEST(SeededGrowth, SkippedSeedsUseNoLabelAndEmptyCutsLeaveGaps) {
    // The 200 seed keeps nothing (label 1 unused); one pixel of the 150 plateau grows both and
    // the other is skipped. The watch rule -2 boxes after labels 1 and 2.
    KvRecordingBoxHandler boxes;
    KeepAllButFirst v;
    v.watch = detail::seeded_growth::WatchRule::FromDebugLabel(-2);
    const QelImage<QelLong> lab =
        detail::seeded_growth::GrowSeeded(Bytes(6, 1, {200, 0, 0, 150, 150, 0}), 2, v);
    EXPECT_EQ(Ints(lab), (std::vector<int>{0, 0, 0, 2, 2, 0}));
    EXPECT_EQ(v.grown, (std::vector<QelLong>{1, 2}));
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Etiqueta 1");
    EXPECT_EQ(boxes.Boxes()[1].text, "Etiqueta 2");

    using detail::seeded_growth::WatchRule;
    EXPECT_FALSE(WatchRule::FromDebugLabel(0).Watches(1));
    EXPECT_TRUE(WatchRule::FromDebugLabel(4).Watches(4));
    EXPECT_FALSE(WatchRule::FromDebugLabel(4).Watches(3));
    EXPECT_FALSE(WatchRule::FromDebugLabel(4).box);
    EXPECT_TRUE(WatchRule::FirstEight().Watches(8) && WatchRule::FirstEight().box);
    EXPECT_FALSE(WatchRule::FirstEight().Watches(9));
}

// Random small images whose regional maxima all differ in value (no plateaus), so that the
// seed order is fixed.
struct Picture {
    int w, h;
    std::vector<int> grey;
};
std::vector<Picture> Pictures(int count, unsigned seed) {
    std::vector<Picture> out;
    std::mt19937 rng(seed);
    while (int(out.size()) < count) {
        Picture p{int(5 + rng() % 10), int(4 + rng() % 8), {}};
        for (int i = 0; i < p.w * p.h; ++i) p.grey.push_back(int(rng() % 250));
        qel_test::seed_flood::Flood f(p.w, p.h, p.grey, -100);
        std::set<int> values;
        bool distinct = true;
        for (int c : f.Maxima()) distinct = distinct && values.insert(f.Grey(c)).second;
        if (distinct && values.size() >= 6) out.push_back(p);
    }
    return out;
}

TEST_F(Seeded, MatchThePlainReference) {
    int shown1 = 0, kept = 0, kept3 = 0, drops = 0;
    for (const Picture& p : Pictures(60, 96)) {
        const QelImage<QelByte> img = Bytes(p.w, p.h, p.grey);
        for (int maxSize : {0, 3, 12, 40}) {
            server.opened.clear();
            const auto one = qel_test::seeded::Seeded1(p.w, p.h, p.grey, maxSize);
            const QelImage<QelLong> lab1 = QelSeedReflections1(img, maxSize);
            ASSERT_EQ(Ints(lab1), one.labels) << maxSize;
            ExpectFrame(lab1, p.w, p.h, -100);
            if (!server.opened.empty()) {
                ++shown1;
                ASSERT_EQ(server.opened.size(), 1u);
                EXPECT_EQ(server.opened[0].elements, one.markers);
            }
            for (const int v : one.labels) kept += v > 0;

            for (const bool fixed : {false, true}) {
                server.opened.clear();
                std::ostringstream expectedOut;
                const auto r =
                    qel_test::seeded::Seeded34(p.w, p.h, p.grey, maxSize, fixed, expectedOut);
                kvtest::CapturedStdout out;
                const QelImage<QelLong> lab =
                    (fixed ? QelSeedReflections4 : QelSeedReflections3)(img, maxSize);
                ASSERT_EQ(Ints(lab), r.labels) << fixed << " " << maxSize;
                EXPECT_EQ(out.Take(), expectedOut.str());
                if (!fixed) ExpectFrame(lab, p.w, p.h, 2147483647);
                if (!fixed)
                    for (const int v : r.labels) kept3 += v > 0;
                for (const std::string& m : r.markers) drops += m.find("FF0080") != m.npos;
                // The watched seed's book and picture, then the differences.
                ASSERT_EQ(Titles(), (std::vector<std::string>{"Grafica", "VERLABEL",
                                                              "Imagen de diferencias"}));
                EXPECT_EQ(server.opened[0].elements, r.markers);
            }
        }
    }
    // The pictures reach the watched label of variant 1, keep regions, and show variant 3's
    // recoveries after a drop.
    EXPECT_GT(shown1, 10);
    EXPECT_GT(kept, 100);
    EXPECT_GT(kept3, 100);
    EXPECT_GT(drops, 10);
}

// Pixels of a flat background of 10 with domes of peak - 3·d² within radius² r2.
std::vector<int> Domes(int w, int h, const std::vector<std::vector<int>>& domes) {
    std::vector<int> grey(w * h, 10);
    for (const auto& d : domes)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int d2 = (x - d[0]) * (x - d[0]) + (y - d[1]) * (y - d[1]);
                if (d2 < d[3]) grey[y * w + x] = d[2] - 3 * d2;
            }
    return grey;
}

TEST_F(Seeded, Variant3CarriesItsWindowToTheNextSeed) {
    // A 12 x 4 picture: a bright dome on the left, a lower one on the right. Grown first, the
    // bright dome widens the window, so the lower dome's few free pixels never leave it.
    auto picture = [](bool bright) {
        std::vector<int> grey;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 12; ++x)
                grey.push_back(
                    std::max({bright ? 240 - 30 * std::abs(x - 2) - 7 * std::abs(y - 1) : 0,
                              150 - 25 * std::abs(x - 9) - 6 * std::abs(y - 2), 5}));
        return grey;
    };
    std::ostringstream ignored;
    std::vector<std::vector<int>> labels;
    for (bool bright : {false, true}) {
        const std::vector<int> grey = picture(bright);
        kvtest::StdoutOf(
            [&] { labels.push_back(Ints(QelSeedReflections3(Bytes(12, 4, grey), 100))); });
        EXPECT_EQ(labels.back(),
                  qel_test::seeded::Seeded34(12, 4, grey, 100, false, ignored).labels);
    }
    // The lower dome: 27 pixels alone, 3 after the bright dome (which keeps 24).
    EXPECT_EQ(std::count(labels[0].begin(), labels[0].end(), 1), 27);
    EXPECT_EQ(std::count(labels[1].begin(), labels[1].end(), 1), 24);
    EXPECT_EQ(std::count(labels[1].begin(), labels[1].end(), 2), 3);
}

TEST_F(Seeded, Variant4NegatesWeakRegions) {
    // A bright dome and a faint single-pixel bump on a flat background of 10.
    const int w = 40, h = 40;
    std::vector<int> grey(w * h, 10);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int d2 = (x - 10) * (x - 10) + (y - 10) * (y - 10);
            if (d2 < 64) grey[y * w + x] = 250 - 3 * d2;
        }
    grey[30 * w + 30] = 11;
    std::ostringstream ignored;
    const auto expected = qel_test::seeded::Seeded34(w, h, grey, 400, true, ignored);
    const std::vector<int> lab = Ints(QelSeedReflections4(Bytes(w, h, grey), 400));
    EXPECT_EQ(lab, expected.labels);
    EXPECT_EQ(lab[10 * w + 10], 1);
    EXPECT_EQ(lab[30 * w + 30], -2);
    EXPECT_GT(std::count(lab.begin(), lab.end(), 0), 0);
    EXPECT_EQ(server.opened.back().pages, (std::vector<std::string>{"40 x 40", "40 x 40"}));
}

TEST_F(Seeded, WatchedSeedsShowTheirCurvesAndPictures) {
    // Variant 1 watches label 6: the sixth peak keeps 150 and 140 (splits at 1 and 2 accepted).
    QelSeedReflections1(
        Bytes(19, 1, {0, 250, 0, 0, 240, 0, 0, 230, 0, 0, 220, 0, 0, 210, 0, 0, 150, 140, 0}), 3);
    ASSERT_EQ(server.opened.size(), 1u);
    const auto& book = server.opened[0];
    EXPECT_EQ(book.message, KV_MSG_BOOK_OPEN);
    EXPECT_EQ(book.name, "Grafica");
    EXPECT_EQ(book.title, "Grafica");
    EXPECT_FALSE(book.activate);
    EXPECT_TRUE(book.yUp);
    EXPECT_EQ(book.pages, std::vector<std::string>{"Grafica de diferencias coordinates"});
    EXPECT_EQ(book.elements, (std::vector<std::string>{"marker 7 1 000000 (1,2511.11)",
                                                       "marker 7 1 000000 (2,4677.78)"}));
    EXPECT_EQ(server.others.back(), std::make_pair(KV_MSG_BOOK_DETACH, WPARAM(41)));

    // Variants 3 and 4 watch label 1, the bright dome.
    server.keepPictures = true;
    const std::vector<int> grey = Domes(40, 40, {{10, 10, 250, 64}, {30, 30, 150, 10}});
    for (const Export f : {QelSeedReflections3, QelSeedReflections4}) {
        server.opened.clear();
        kvtest::StdoutOf([&] { f(Bytes(40, 40, grey), 300); });
        ASSERT_EQ(Titles(),
                  (std::vector<std::string>{"Grafica", "VERLABEL", "Imagen de diferencias"}));
        EXPECT_EQ(server.opened[0].pages,
                  std::vector<std::string>{"Grafica de diferencias coordinates"});
        EXPECT_EQ(server.opened[0].elements.back().substr(0, 19), "marker 7 5 0000FF (");
        EXPECT_EQ(server.opened[1].pages.size(), 3u);
        EXPECT_EQ(server.opened[2].pages, (std::vector<std::string>{"40 x 40", "40 x 40"}));
    }
    // Variant 4's first picture: the region green, its seed red.
    const QelImage<QelByte>& region = server.opened[1].pictures.at(0);
    ASSERT_EQ(region.GetCSz(), 3);
    EXPECT_EQ(std::vector<int>(
                  {region(10, 10, 0, 0, 0), region(10, 10, 0, 0, 1), region(10, 10, 0, 0, 2)}),
              (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(std::vector<int>(
                  {region(10, 11, 0, 0, 0), region(10, 11, 0, 0, 1), region(10, 11, 0, 0, 2)}),
              (std::vector<int>{0, 255, 0}));
}

// With no display server configured nothing opens, and what was built is released (the
// sanitizer build's leak check sees the books and pictures).
TEST(SeededWithoutServer, ShowsNothing) {
    const kvtest::TempDir dir;
    kvtest::WriteAll(dir / "Kvbase.ini", "[TCP_DISPLAY_SERVER]\nSERVER=\nRUN=\n");
    detail::SetDisplayLinkIniPath(dir / "Kvbase.ini");
    KvDisconnectIOServer();
    const QelImage<QelByte> img = Bytes(40, 40, Domes(40, 40, {{10, 10, 250, 64}}));
    const auto before = KvGetMemSz();
    kvtest::StdoutOf([&] {
        EXPECT_EQ(QelSeedReflections3(img, 300)(10, 10, 0, 0, 0), 1);
        EXPECT_EQ(QelSeedReflections4(img, 300)(10, 10, 0, 0, 0), 1);
    });
    EXPECT_EQ(KvGetMemSz(), before);
    detail::SetDisplayLinkIniPath("");
}

}  // namespace seeded_reflections_test
}  // namespace
