/*
 * Tests for the level-limited seed-reflection variants 6, 7 and 8 on small synthetic byte images.
 * A fixture routes display windows to a recording server, and captured stdout checks what each
 * variant prints. Variant 6 prints one "Label" line per region. Variant 7 prints nothing and fills
 * a features image with one column per record. Variant 8 opens no windows and rejects a maxSize
 * that is not positive. Separate tests cover the Sobel gradient helper and the length and walk of
 * the seed-flood level queue.
 */
#include "imaging/ops/reflections/level_limited_reflections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/ops/reflections/seed_flood.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/recording_display_server.h"
#include "imaging/testing/seed_pictures.h"
#include "services/book/kvdisplay.h"
#include "services/kernel/display_link.h"
#include "services/kernel/memory.h"
#include "services/testing/captured_stdout.h"

namespace {
namespace level_limited_reflections_test {

using qel_test::Image;
using qel_test::Read;

// Builds a single-channel byte image from values given row by row, so index y * w + x holds pixel
// (x, y).
QelImage<QelByte> Bytes(int w, int h, const std::vector<int>& v) {
    return Image<QelByte>(w, h, 1, qel_test::Pixels<QelByte>(v.begin(), v.end()));
}
std::vector<int> Ints(const QelImage<QelLong>& lab) {
    const auto p = Read(lab);
    return std::vector<int>(p.begin(), p.end());
}
// Features images checked here have rows 0 to 4. Row 0 matches the maxSz that variant 6 prints,
// and row 4 matches its Diff.
std::vector<double> Column(const QelImage<QelReal>& f, int x) {
    std::vector<double> c;
    for (int y = 0; y < 5; ++y) c.push_back(f(x, y, 0, 0, 0));
    return c;
}

using qel_test::TwoBlobs;
// The labels of the 3 x 3 cores of the two blobs, 0 elsewhere.
std::vector<int> BlobCores() {
    // For d = 0..8, d / 3 - 1 and d % 3 - 1 run over -1..1. This labels the 3 x 3 block centred on
    // (4, 4) as 1 and the one centred on (11, 10) as 2. For example, d = 0 gives index 3 * 16 + 3
    // = 51.
    std::vector<int> v(256, 0);
    for (int d = 0; d < 9; ++d) {
        v[(4 + d / 3 - 1) * 16 + 4 + d % 3 - 1] = 1;
        v[(10 + d / 3 - 1) * 16 + 11 + d % 3 - 1] = 2;
    }
    return v;
}

// SetUp connects the recording server before each test, so every window a variant opens is
// appended to server.opened in order. TearDown disconnects it.
class LevelLimited : public ::testing::Test {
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

TEST_F(LevelLimited, BlobsKeepTheirCores) {
    const QelImage<QelByte> img = Bytes(16, 16, TwoBlobs());
    QelImage<QelLong> six;
    // Only variant 6 writes these lines. Label 1's tArea of 26 is also the step count behind the
    // marker totals checked in the last fixture test.
    EXPECT_EQ(kvtest::StdoutOf([&] { six = QelSeedReflections6(img, 400); }),
              "VER Label 1 Diff=1455.16 maxSz=9 tArea=26\n"
              "Label 2 Diff=943.676 maxSz=9 tArea=14\n");
    EXPECT_EQ(Ints(six), BlobCores());
    EXPECT_EQ(six.GetRoD().BeginX(), 0);

    QelImage<QelReal> features;
    QelImage<QelLong> seven;
    EXPECT_EQ(kvtest::StdoutOf([&] { seven = QelSeedReflections7(img, 400, features); }), "");
    EXPECT_EQ(Ints(seven), BlobCores());
    // Reading at (-1, -1), outside the 16 x 16 area, gives 2147483647, the largest 32-bit int.
    EXPECT_EQ(seven(-1, -1, 0, 0, 0), 2147483647);
    // Column 0 is all zeros and each record takes one further column, so two labels end at x = 2.
    ASSERT_EQ(features.GetRoD().EndX(), 2);
    ASSERT_EQ(features.GetRoD().EndY(), 4);
    EXPECT_EQ(Column(features, 0), std::vector<double>(5, 0.0));
    const std::vector<double> one = Column(features, 1);
    EXPECT_EQ(std::vector<double>(one.begin(), one.begin() + 3),
              (std::vector<double>{9, 250, 199}));
    EXPECT_NEAR(one[3], 214.889, 1e-3);
    EXPECT_NEAR(one[4], 1455.16, 1e-2);
    EXPECT_EQ(Column(features, 2)[0], 9.0);
    EXPECT_EQ(Column(features, 2)[1], 200.0);

    // The gradient cut keeps a region around each peak.
    server.opened.clear();
    QelImage<QelReal> untouched;
    // Only the two peaks and a corner are checked, because the extent of the gradient-cut region
    // is not fixed by this test.
    const std::vector<int> eight = Ints(QelSeedReflections8(img, 400, untouched));
    EXPECT_EQ(eight[4 * 16 + 4], 1);
    EXPECT_EQ(eight[10 * 16 + 11], 2);
    EXPECT_EQ(eight[0], 0);
    EXPECT_TRUE(server.opened.empty());
}

TEST_F(LevelLimited, DarkSeedsGrowNothing) {
    // The brightest seed is below 40: nothing is grown, whatever maxSize.
    const QelImage<QelByte> dark =
        Bytes(5, 3, {10, 39, 10, 0, 0, 10, 10, 10, 0, 38, 0, 0, 0, 0, 0});
    // The same all-zero result is expected for each maxSize, including 0.
    for (const int maxSize : {0, 1, 100}) {
        std::vector<int> zeros(15, 0);
        // Variant 6's printed text is captured and discarded here.
        kvtest::StdoutOf([&] { EXPECT_EQ(Ints(QelSeedReflections6(dark, maxSize)), zeros); });
        QelImage<QelReal> features;
        EXPECT_EQ(Ints(QelSeedReflections7(dark, maxSize, features)), zeros);
        // No records means only the zero column, so the image ends at x = 0.
        ASSERT_EQ(features.GetRoD().EndX(), 0);
        ASSERT_EQ(features.GetRoD().EndY(), 4);
        EXPECT_EQ(Column(features, 0), std::vector<double>(5, 0.0));
        // Variant 8 is skipped for 0 because it throws for any maxSize not above zero.
        if (maxSize > 0) {
            EXPECT_EQ(Ints(QelSeedReflections8(dark, maxSize, features)), zeros);
        }
    }
}

TEST_F(LevelLimited, WeakRegionsOfSixAreNegated) {
    // A peak of 60 on a floor of 50: the best split is the peak alone, worth 25.
    std::vector<int> grey(25, 50);
    grey[12] = 60;
    const QelImage<QelByte> img = Bytes(5, 5, grey);
    std::vector<int> expected(25, 0);
    // Variant 6 stores this weak region as -1, while variant 7 below stores the same pixel as 1.
    expected[12] = -1;
    EXPECT_EQ(kvtest::StdoutOf([&] { EXPECT_EQ(Ints(QelSeedReflections6(img, 100)), expected); }),
              "VER Label 1 Diff=25 maxSz=1 tArea=25\n");
    QelImage<QelReal> features;
    expected[12] = 1;
    EXPECT_EQ(Ints(QelSeedReflections7(img, 100, features)), expected);
    EXPECT_EQ(Column(features, 1), (std::vector<double>{1, 60, 60, 60, 25}));
}

TEST_F(LevelLimited, SixPrintsLabelsOneToNine) {
    // Twelve single-pixel peaks on a row, brightest first from the left.
    std::vector<int> row(25, 0);
    for (int i = 0; i < 12; ++i) row[2 * i + 1] = 250 - 10 * i;
    const std::string out = kvtest::StdoutOf([&] { QelSeedReflections6(Bytes(25, 1, row), 10); });
    std::istringstream lines(out);
    std::vector<std::string> got;
    for (std::string l; std::getline(lines, l);) got.push_back(l);
    // Twelve peaks of 250 down to 140 are given, but exactly nine lines are expected.
    ASSERT_EQ(got.size(), 9u);
    EXPECT_EQ(got[0], "VER Label 1 Diff=15625 maxSz=1 tArea=2");
    EXPECT_EQ(got[1], "Label 2 Diff=14400 maxSz=1 tArea=2");
    EXPECT_EQ(got[8].substr(0, 8), "Label 9 ");
}

TEST_F(LevelLimited, SevenRecordsAnEmptyCutAsZeros) {
    // A saturated plateau cut short: every flood level equals the seed's, so nothing is kept
    // and every plateau pixel grows in turn (the record's level and mean would have no member).
    QelImage<QelReal> features;
    // Sixteen records are expected, one per plateau pixel, each with 200 in row 1 and zeros
    // elsewhere, and no pixel labelled.
    const QelImage<QelLong> lab =
        QelSeedReflections7(Bytes(4, 4, std::vector<int>(16, 200)), 5, features);
    EXPECT_EQ(Ints(lab), std::vector<int>(16, 0));
    ASSERT_EQ(features.GetRoD().EndX(), 16);
    for (int x = 1; x <= 16; ++x)
        EXPECT_EQ(Column(features, x), (std::vector<double>{0, 200, 0, 0, 0})) << x;
}

TEST_F(LevelLimited, EightRefusesAnEmptyGrowthAndKeepsItsArgument) {
    const QelImage<QelByte> img = Bytes(16, 16, TwoBlobs());
    QelImage<QelReal> arg = Image<QelReal>(2, 2, 1, {1.0, 2.0, 3.0, 4.0});
    const QelRegionOfDefinition* region = &arg.GetRoD().RoD();
    const QelReal* pixels = &arg(0, 0, 0, 0, 0);
    const auto before = KvGetMemSz();
    for (const int maxSize : {0, -5}) {
        try {
            QelSeedReflections8(img, maxSize, arg);
            ADD_FAILURE() << maxSize;
        } catch (const KvException& e) {
            // Both 0 and -5 must throw KvException with this exact message. Reaching ADD_FAILURE
            // means no exception was thrown.
            EXPECT_STREQ(e.what(), "QelSeedReflections8: maxSize ha de ser mayor que cero");
        }
    }
    EXPECT_EQ(KvGetMemSz(), before);
    QelSeedReflections8(img, 1, arg);
    QelSeedReflections8(img, 400, arg);
    // After valid calls the argument still has the same region object, the same pixel storage and
    // the same values.
    EXPECT_EQ(&arg.GetRoD().RoD(), region);
    EXPECT_EQ(&arg(0, 0, 0, 0, 0), pixels);
    EXPECT_EQ(Read(arg), (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
}

TEST_F(LevelLimited, WatchedLabelShowsItsBooksAndPicture) {
    const QelImage<QelByte> blobs = Bytes(16, 16, TwoBlobs());
    kvtest::StdoutOf([&] { QelSeedReflections6(blobs, 400); });
    ASSERT_EQ(Titles(), (std::vector<std::string>{"Grafica1", "Grafica2", "VERLABEL",
                                                  "Imagen de diferencias"}));
    const auto& differences = server.opened[0];
    EXPECT_EQ(differences.name, "Grafica1");
    EXPECT_TRUE(differences.yUp);
    EXPECT_FALSE(differences.activate);
    EXPECT_EQ(differences.pages, std::vector<std::string>{"Grafica de diferencias coordinates"});
    // Three markers per step (the first step: both maxima 0, best -1 before its update), then
    // the cut.
    ASSERT_EQ(differences.elements.size(), 3u * 26 + 1);
    EXPECT_EQ(
        std::vector<std::string>(differences.elements.begin(), differences.elements.begin() + 3),
        (std::vector<std::string>{"marker 7 2 00FF00 (1,0)", "marker 7 2 FF8000 (1,0)",
                                  "marker 7 3 008080 (1,-1)"}));
    EXPECT_EQ(differences.elements.back(), "marker 7 5 0000FF (9,1455.16)");
    const auto& positions = server.opened[1];
    EXPECT_EQ(positions.pages, std::vector<std::string>{"Grafica de posicion maximo coordinates"});
    ASSERT_EQ(positions.elements.size(), 3u * 26 + 1);
    // The first positions element is a horizontal line at y = 9 spanning x = 0 to 26.
    EXPECT_EQ(positions.elements.front(), "line 0000FF (0,9)-(26,9)");
    EXPECT_EQ(positions.elements.back().substr(0, 19), "marker 7 3 008080 (");
    EXPECT_EQ(server.opened[2].pages, (std::vector<std::string>{"16 x 16", "16 x 16", "16 x 16"}));

    // Variant 7 on one wide dome: label 1 grows past 100 pixels, so its third book is fed.
    server.opened.clear();
    // A 40 x 40 dome peaks at 20 + 230 = 250 in the centre (20, 20) and falls toward 20 at the
    // edges.
    std::vector<int> dome;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            dome.push_back(
                int(20 + 230 * std::exp(-((x - 20) * (x - 20) + (y - 20) * (y - 20)) / 200.0)));
    QelImage<QelReal> features;
    EXPECT_EQ(kvtest::StdoutOf([&] { QelSeedReflections7(Bytes(40, 40, dome), 2000, features); }),
              "");
    ASSERT_EQ(Titles(), (std::vector<std::string>{"Grafica1", "Grafica2", "Grafica3", "VERLABEL"}));
    EXPECT_EQ(server.opened[0].elements.size() % 2, 1u);  // two markers per step and the cut
    // There are two markers per step plus one cut, so 2n + 1 elements give count = n after integer
    // division.
    const int count = int(server.opened[0].elements.size() / 2);
    EXPECT_EQ(server.opened[1].pages,
              std::vector<std::string>{"Grafica de posicion maximo coordinates"});
    const auto& means = server.opened[2];
    EXPECT_EQ(means.pages,
              std::vector<std::string>{"Grafica de media de la región del reflejo coordinates"});
    // The line, then the newest step's two markers first, down to count 100.
    ASSERT_EQ(means.elements.size(), 1u + 2 * (count - 99));
    char line[64];
    // The reference line's height is twice the square root of label 1's row-4 feature. It spans x
    // = 0 to count.
    std::snprintf(line, sizeof line, "line 0000FF (0,%g)-(%d,%g)",
                  2 * std::sqrt(features(1, 4, 0, 0, 0)), count,
                  2 * std::sqrt(features(1, 4, 0, 0, 0)));
    EXPECT_EQ(means.elements[0], line);
    const std::string newest = "(" + std::to_string(count) + ",";
    // "marker 7 2 0080FF " is 18 characters long, so the step position starts at offset 18.
    EXPECT_EQ(means.elements[1].substr(0, 18), "marker 7 2 0080FF ");
    EXPECT_EQ(means.elements[1].substr(18, newest.size()), newest);
    EXPECT_EQ(means.elements[2].substr(0, 18 + newest.size()), "marker 7 3 008080 " + newest);
    EXPECT_EQ(means.elements.back().substr(0, 23), "marker 7 3 008080 (100,");

    // Variant 8 shows nothing.
    server.opened.clear();
    QelSeedReflections8(Bytes(40, 40, dome), 2000, features);
    EXPECT_TRUE(server.opened.empty());
}

TEST(SeedGradient, NormOfSobelWithAZeroRing) {
    // A vertical step: the Sobel x derivative is 4 x 100 beside it, y is 0.
    std::vector<int> grey;
    // The values change between x = 2 and x = 3. At both columns, the x derivative is (100 - 0) x
    // (1 + 2 + 1) = 400, and y contributes 0.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) grey.push_back(x < 3 ? 0 : 100);
    const QelImage<QelReal> g = detail::seeded_growth::SeedGradient(Bytes(6, 5, grey));
    ASSERT_EQ(g.GetRoD().BeginX(), 0);
    ASSERT_EQ(g.GetRoD().EndX(), 5);
    ASSERT_EQ(g.GetRoD().EndY(), 4);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            // Every pixel on the outer ring is expected to be 0, whatever the image holds there.
            const bool ring = x == 0 || y == 0 || x == 5 || y == 4;
            const double inner = x == 2 || x == 3 ? 400.0 : 0.0;
            EXPECT_EQ(g(x, y, 0, 0, 0), ring ? 0.0 : inner) << x << "," << y;
        }
    // Too narrow for the mask: all ring.
    const QelImage<QelReal> thin =
        detail::seeded_growth::SeedGradient(Bytes(4, 2, {9, 1, 9, 1, 1, 9, 1, 9}));
    EXPECT_EQ(Read(thin), std::vector<double>(8, 0.0));
}

TEST(LevelQueueLength, CountsWhatTheWalkFinds) {
    using namespace detail::seed_flood;
    const QelImage<QelByte> grey = Bytes(30, 10, std::vector<int>(300, 0));
    SeedFlood<GreyEntry> f(grey.GetRoD(), -100, grey, nullptr, 0);
    auto walked = [&] {
        std::int64_t n = 0;
        f.ForEachQueued([&](const GreyEntry&) { ++n; });
        return n;
    };
    // 250 entries over three levels, more than two blocks on one of them.
    for (int i = 0; i < 250; ++i)
        f.queue.Push(i % 5 == 0 ? 7 : i % 2 ? 200 : 90, f.At(i % 30, i / 30));
    EXPECT_EQ(f.queue.GetLength(), 250);
    EXPECT_EQ(walked(), 250);
    for (int i = 0; i < 130; ++i) {
        ASSERT_FALSE(f.queue.EmptyP());
        f.queue.Pop();
    }
    // 250 - 130 pops - 1 more from level 7 leaves 119.
    f.queue.Pop(7);
    EXPECT_EQ(f.queue.GetLength(), 119);
    EXPECT_EQ(walked(), 119);
    f.queue.Clear();
    EXPECT_EQ(f.queue.GetLength(), 0);
    EXPECT_EQ(walked(), 0);
    // Pushing through the flood rather than its queue still counts one entry per pixel, and Drain
    // leaves nothing for the walk to visit.
    for (int i = 0; i < 40; ++i) f.Push(f.At(i % 30, i / 30));
    EXPECT_EQ(f.queue.GetLength(), 40);
    EXPECT_EQ(walked(), 40);
    f.Drain();
    EXPECT_EQ(f.queue.GetLength(), 0);
    EXPECT_EQ(walked(), 0);
}

}  // namespace level_limited_reflections_test
}  // namespace
