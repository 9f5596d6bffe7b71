#include "imaging/ops/reflections/side_faces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/ops/arith/additive.h"
#include "imaging/ops/arith/compare.h"
#include "imaging/ops/arith/imif.h"
#include "imaging/ops/convolution/accum.h"
#include "imaging/ops/convolution/conv.h"
#include "imaging/ops/convolution/window_sum.h"
#include "imaging/ops/drawing/shapes.h"
#include "imaging/ops/gaussian/gaussian_grad.h"
#include "imaging/ops/pointwise/byte_norm.h"
#include "imaging/ops/pointwise/logical.h"
#include "imaging/ops/pointwise/maxcon.h"
#include "imaging/ops/pointwise/sqr.h"
#include "imaging/ops/stats/local_extrema.h"
#include "imaging/ops/stats/sums.h"
#include "imaging/ops/watershed/wsh.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/recording_display_server.h"
#include "services/kernel/display_link.h"

namespace {

using namespace detail::side_faces;
using qel_test::Image;
using qel_test::Read;

// Every test binds the recording server: several operations always open a window.
class SideFaces : public ::testing::Test {
protected:
    void SetUp() override { KvConnectIOWinServer(&server); }
    void TearDown() override { KvDisconnectIOServer(); }
    qel_test::RecordingServer server;
};

std::vector<bool> ColumnOf(const QelImage<QelBool>& b, int x, int y0, int y1) {
    std::vector<bool> v;
    for (int y = y0; y <= y1; ++y) v.push_back(b(x, y, 0, 0, 0) != 0);
    return v;
}

std::vector<int> ColumnOf(const QelImage<QelLong>& l, int x = 0) {
    std::vector<int> v;
    for (int y = l.GetRoD().BeginY(); y <= l.GetRoD().EndY(); ++y) v.push_back(l(x, y, 0, 0, 0));
    return v;
}

// A one-column image of the values, rows from y0.
template <class T>
QelImage<T> Column(const std::vector<T>& values, int y0 = 0) {
    qel_test::Pixels<T> p(values.begin(), values.end());
    return Image<T>(1, int(values.size()), 1, p, 0, y0);
}

TEST_F(SideFaces, SideFaceKeepsTheLargestPositiveWithinReach) {
    // Columns 5 5 5 and 9 -3 5.
    const QelImage<QelReal> deriv = Image<QelReal>(2, 3, 1, {5, 9, 5, -3, 5, 5});
    const QelImage<QelByte> img(QelRect{-4, -4, 0, 0, 8, 8, 0, 0}, 1, QelByte{0});
    struct Case {
        int reach, x;
        std::vector<bool> column;
    };
    for (const Case& c : {Case{0, 0, {false, false, true}}, Case{1, 1, {false, true, true}},
                          Case{2, 1, {true, false, false}}, Case{-1, 0, {false, false, true}}}) {
        const QelImage<QelBool> r = QelSegmentSideFace(img, deriv, c.reach);
        EXPECT_EQ(qel_test::Bounds(r.GetRoD()), (std::vector<int>{0, 0, 0, 0, 1, 2, 0, 0}));
        // The frame rows stay false.
        EXPECT_EQ(ColumnOf(r, c.x, -1, 3),
                  (std::vector<bool>{false, c.column[0], c.column[1], c.column[2], false}))
            << "reach " << c.reach;
    }
}

TEST_F(SideFaces, SideFaceStretchEndsAtTheMostNegativeAndClearsWhatItTouches) {
    // One column: from the 8 at row 4 a stretch up to the -7 at row 2; from the 6 at row 6,
    // with reach 1 a stretch up to the -9 at row 5 that clears the stretch above it, with reach
    // 2 nothing (the 8 lies in its window).
    const QelImage<QelReal> deriv = Column<QelReal>({0, -1, -7, -2, 8, -9, 6, 0});
    const QelImage<QelByte> img = Column<QelByte>(std::vector<QelByte>(8, 0));
    EXPECT_EQ(ColumnOf(QelSegmentSideFace(img, deriv, 1), 0, 0, 7),
              (std::vector<bool>{false, false, false, false, false, true, true, false}));
    EXPECT_EQ(ColumnOf(QelSegmentSideFace(img, deriv, 2), 0, 0, 7),
              (std::vector<bool>{false, false, true, true, true, false, false, false}));
}

TEST_F(SideFaces, TextonTableListsTruePixelsInRasterOrder) {
    const QelImage<QelBool> points = Image<QelBool>(3, 2, 1, {0, 0, 1, 0, 1, 0});
    const QelImage<QelReal> table =
        QelTextonCharacteristics(points, points, QelImage<QelReal>(points.GetRoD(), 1, 7.0));
    EXPECT_EQ(qel_test::Bounds(table.GetRoD()), (std::vector<int>{0, 0, 0, 0, 10, 1, 0, 0}));
    std::vector<double> expected(22, 0.0);
    expected[0] = 2;                                       // (2, 0), row 0
    expected[11] = 1, expected[12] = 1, expected[13] = 1;  // (1, 1), row 1
    EXPECT_EQ(Read(table), expected);

    const QelImage<QelBool> none(QelRect{0, 0, 0, 0, 4, 4, 0, 0}, 1, false);
    const QelImage<QelReal> empty = QelTextonCharacteristics(none, none, table);
    EXPECT_EQ(empty.GetRoD().EndY(), -1);
    EXPECT_TRUE(empty.GetRoD().EmptyP());
}

// One column with negative edges at 5, 12, 20 and positive ones at 8, 16, 24: from row 5 the
// chain P N P N P ends at row 24 (o5 = 19); from 12 and 20 it runs out.
struct ChainCase {
    int window, minLength, margin;
    std::vector<int> extraN, extraP;
    bool found;
};

TEST_F(SideFaces, EdgeChainsHonourWindowLengthAndMargins) {
    for (const ChainCase& c : {
             ChainCase{20, 0, 0, {}, {}, true},
             ChainCase{19, 19, 1, {}, {}, true},    // the last search tests row window
             ChainCase{18, 0, 0, {}, {}, false},    // o5 = 19 lies beyond the window
             ChainCase{20, 20, 0, {}, {}, false},   // too short
             ChainCase{20, 0, 1, {}, {4}, false},   // an edge in the margin above
             ChainCase{20, 0, 2, {26}, {}, false},  // an edge in the margin below
             ChainCase{20, 0, 1, {}, {26}, true},   // outside the margin
         }) {
        std::vector<QelBool> n(30, false), p(30, false);
        for (int r : {5, 12, 20}) n[r] = true;
        for (int r : {8, 16, 24}) p[r] = true;
        for (int r : c.extraN) n[r] = true;
        for (int r : c.extraP) p[r] = true;
        // N and P have no frame: every read below row 29 or above row 0 counts as unmarked.
        QelImage<QelLong> result(QelRect{0, 0, 0, 0, 0, 29, 0, 0}, 1, QelLong{0});
        SearchEdgeChains(Column(n), Column(p), c.window, c.minLength, c.margin, result);
        std::vector<int> expected(30, 0);
        if (c.found) {
            for (int r = 5; r < 24; ++r) expected[r] = 1;
            expected[5] = 2, expected[8] = 3, expected[12] = 4, expected[16] = 5;
            expected[20] = 6, expected[24] = 7;
        }
        EXPECT_EQ(ColumnOf(result), expected) << c.window << " " << c.minLength << " " << c.margin;
    }
}

// Horizontal stripes of 8 rows, dark and bright, over a picture wide enough for the edge areas.
QelImage<QelByte> Stripes(int w, int h, int channels, int period = 16) {
    qel_test::Pixels<QelByte> p;
    for (int c = 0; c < channels; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p.push_back((y % period) < period / 2 ? 50 : 200);
    return Image<QelByte>(w, h, channels, p);
}

TEST_F(SideFaces, SideFace2FindsStripeChainsUnlessTheyCannotBeLongEnough) {
    const QelImage<QelByte> img = Stripes(60, 120, 1);
    const std::vector<int> found = Read(QelSegmentSideFace2(img, 50, 0, 0));
    EXPECT_NE(std::count(found.begin(), found.end(), 7), 0);
    for (int margin : {0, 2}) {
        const QelImage<QelLong> none = QelSegmentSideFace2(img, 50, 55, margin);
        EXPECT_EQ(none.GetRoD().Rect(), img.GetRoD().Rect());
        EXPECT_EQ(Read(none), std::vector<int>(60 * 120, 0));
    }
    // A frame smaller than the reach of the searches: reads outside it are unmarked.
    EXPECT_EQ(Read(QelSegmentSideFace2(img, 0, 0, 0)), std::vector<int>(60 * 120, 0));
}

// Windows and margins past the image's 120 rows reach no further mark: sizes up to the int limit
// give what 120 rows give, without a frame of their height or a sum beyond the int range.
TEST_F(SideFaces, SideFace2SizesBeyondTheImage) {
    const QelImage<QelByte> img = Stripes(60, 120, 1);
    const std::vector<int> found = Read(QelSegmentSideFace2(img, 120, 0, 0));
    EXPECT_NE(std::count(found.begin(), found.end(), 7), 0);
    EXPECT_EQ(Read(QelSegmentSideFace2(img, 1 << 30, 0, 0)), found);
    EXPECT_EQ(Read(QelSegmentSideFace2(img, INT_MAX, 0, 0)), found);
    const std::vector<int> margins = Read(QelSegmentSideFace2(img, 120, 0, 120));
    EXPECT_EQ(Read(QelSegmentSideFace2(img, 1 << 30, 0, 1 << 30)), margins);
    EXPECT_EQ(Read(QelSegmentSideFace2(img, INT_MAX, 0, INT_MAX)), margins);
    EXPECT_EQ(Read(QelSegmentSideFace2(img, 50, 0, INT_MAX)),
              Read(QelSegmentSideFace2(img, 50, 0, 120)));
}

TEST_F(SideFaces, ScoredEdgesTakeTheBestChainOfFiveOrSixEdges) {
    struct Case {
        std::vector<std::pair<int, double>> edges;
        int dimRow;  // a row of the summed channel set to 50 (-1: none)
        std::vector<std::pair<int, int>> codes;
    };
    const std::vector<Case> cases = {
        // Six edges: 0 - 2 + 12 - 14 + 16 - 22 +.
        {{{0, -1}, {2, 1}, {12, -1}, {14, 1}, {16, -1}, {22, 1}},
         -1,
         {{0, 2}, {2, 3}, {12, 4}, {14, 5}, {16, 6}, {22, 7}}},
        // The mean between the fourth and fifth edge below 100: nothing.
        {{{0, -1}, {2, 1}, {12, -1}, {14, 1}, {16, -1}, {22, 1}}, 15, {}},
        // Five edges, the last 12 rows below the third: it ends with 7.
        {{{0, -1}, {2, 1}, {12, -1}, {14, 1}, {24, -1}},
         -1,
         {{0, 2}, {2, 3}, {12, 4}, {14, 5}, {24, 7}}},
    };
    for (const Case& c : cases) {
        std::vector<QelReal> d(40, 0.0);
        for (auto [r, v] : c.edges) d[r] = v;
        std::vector<QelLong> s(40, 150);
        if (c.dimRow >= 0) s[c.dimRow] = 50;
        QelImage<QelLong> result(QelRect{0, 0, 0, 0, 0, 39, 0, 0}, 1, QelLong{0});
        SearchScoredEdges(Column(d), QelYAccumImage<QelLong, QelLong>(Column(s)), result);
        std::vector<int> expected(40, 0);
        if (!c.codes.empty()) {
            for (int r = 0; r < c.codes.back().first; ++r) expected[r] = 1;
            for (auto [r, code] : c.codes) expected[r] = code;
        }
        EXPECT_EQ(ColumnOf(result), expected) << &c - cases.data();
    }
}

TEST_F(SideFaces, SideFace3OnAFlatImageFindsNothingAndShowsMinMax) {
    const QelImage<QelByte> flat(QelRect{0, 0, 0, 0, 29, 29, 0, 0}, 3, QelByte{90});
    EXPECT_EQ(Read(QelSegmentSideFace3(flat, 1, 2, 3)), std::vector<int>(900, 0));
    ASSERT_EQ(server.opened.size(), 1u);
    EXPECT_EQ(server.opened[0].title, "minMax");
    EXPECT_EQ(server.opened[0].pages.size(), 4u);
    // Two channels: the overlay is drawn on channel 1.
    EXPECT_NO_THROW(QelSegmentSideFace3(Stripes(30, 140, 2), 0, 0, 0));
    EXPECT_EQ(server.opened.size(), 2u);
    EXPECT_EQ(qel_test::ThrownMessage([] { QelSegmentSideFace3(Stripes(30, 30, 1), 0, 0, 0); }),
              "QelImage<PixT>::Channel: channel 1 out of image");
}

TEST_F(SideFaces, SideFace3FindsTheSameFacesInEveryColumnOfStripes) {
    // Every 48 rows: 6 dark, 20 bright, 6 dark, 16 bright, the chain of edges a face needs.
    const int w = 120, h = 200;
    qel_test::Pixels<QelByte> p;
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int r = y % 48;
                p.push_back(r < 6 || (r >= 26 && r < 32) ? 40 : 180);
            }
    const QelImage<QelLong> r = QelSegmentSideFace3(Image<QelByte>(w, h, 3, p), 0, 0, 0);
    const std::vector<int> first = ColumnOf(r, 10);
    EXPECT_NE(std::count(first.begin(), first.end(), 7), 0);
    for (int x = 11; x < w - 10; ++x) EXPECT_EQ(ColumnOf(r, x), first) << x;
}

// A one-column watershed with a band of k rows of 2 between lines at 0 and k + 1, then 1s.
QelImage<QelLong> Band(int k, int rows) {
    std::vector<QelLong> w(rows, 1);
    w[0] = -1;
    for (int i = 1; i <= k; ++i) w[i] = 2;
    w[k + 1] = -1;
    return Column(w);
}

std::vector<int> BandOnes(int k, int rows) {
    std::vector<int> v(rows, 0);
    for (int i = 0; i <= k; ++i) v[i] = 1;
    return v;
}

QelImage<QelLong> RunningSum(const std::vector<QelByte>& ch0) {
    return QelYAccumImage<QelLong, QelByte>(Column(ch0));
}

TEST_F(SideFaces, Liso1BandsOfTheAcceptedHeightAreCut) {
    const int rows = 50;
    const std::vector<QelByte> flat(rows, 100);
    for (int k : {20, 21, 109, 110}) {
        const int n = k + 10;
        QelImage<QelLong> result(QelRect{0, 0, 0, 0, 0, n - 1, 0, 0}, 1, QelLong{0});
        SearchBandsLiso1(Band(k, n), RunningSum(std::vector<QelByte>(n, 100)), result);
        // Flat channel: every score is negative, so an accepted band gets 1 only.
        EXPECT_EQ(ColumnOf(result), k == 20 || k == 110 ? std::vector<int>(n, 0) : BandOnes(k, n))
            << k;
    }
    // Bright between the first and second and between the third and fourth cut; the cut rows
    // themselves mid-grey, so each cut is the only best.
    std::vector<QelByte> ch0(rows, 20);
    for (int r = 6; r <= 19; ++r) ch0[r] = 230;
    for (int r = 26; r <= 34; ++r) ch0[r] = 230;
    for (int r : {5, 20, 25, 35}) ch0[r] = 128;
    QelImage<QelLong> result(QelRect{0, 0, 0, 0, 0, rows - 1, 0, 0}, 1, QelLong{0});
    SearchBandsLiso1(Band(40, rows), RunningSum(ch0), result);
    std::vector<int> expected = BandOnes(40, rows);
    expected[0] = 2, expected[5] = 3, expected[20] = 4, expected[25] = 5, expected[35] = 6;
    expected[41] = 7;
    EXPECT_EQ(ColumnOf(result), expected);
}

TEST_F(SideFaces, Liso2CutsOnEdgesOnlyWhereTheStretchesStepUp) {
    const int k = 30, rows = 40;
    std::vector<QelByte> e(rows, 0);
    e[5] = 2, e[20] = 1, e[23] = 2;
    struct Case {
        QelByte a, b, c;
        bool codes;
    };
    for (const Case& c :
         {Case{20, 100, 200, true}, Case{20, 28, 200, false}, Case{20, 100, 105, false}}) {
        // Groups: A rows 1..4, 21..22 and the tail, B rows 6..19, C below row 23; a little
        // texture keeps every spread above 0.
        std::vector<QelByte> ch0(rows);
        for (int r = 0; r < rows; ++r) {
            const int base = r < 5 || (r > 20 && r < 23) || r > 27 ? c.a : r < 20 ? c.b : c.c;
            ch0[r] = QelByte(base + (r % 2 ? 2 : -2));
        }
        std::vector<QelLong> squares(rows);
        for (int r = 0; r < rows; ++r) squares[r] = QelLong(ch0[r]) * ch0[r];
        QelImage<QelLong> result(QelRect{0, 0, 0, 0, 0, rows - 1, 0, 0}, 1, QelLong{0});
        SearchBandsLiso2(Band(k, rows), RunningSum(ch0),
                         QelYAccumImage<QelLong, QelLong>(Column(squares)), Column(e), result);
        const std::vector<int> got = ColumnOf(result);
        if (!c.codes) {
            EXPECT_EQ(got, BandOnes(k, rows)) << int(c.b);
            continue;
        }
        // The fourth cut falls where C ends (row 28).
        std::vector<int> expected = BandOnes(k, rows);
        expected[0] = 2, expected[5] = 3, expected[20] = 4, expected[23] = 5, expected[28] = 6;
        expected[k + 1] = 7;
        EXPECT_EQ(got, expected);
    }
    // Heights: 15 is refused, 16 searched (no edges: 1 only).
    for (int h : {15, 16}) {
        QelImage<QelLong> result(QelRect{0, 0, 0, 0, 0, rows - 1, 0, 0}, 1, QelLong{0});
        const std::vector<QelLong> zeros(rows, 0);
        SearchBandsLiso2(Band(h, rows), RunningSum(std::vector<QelByte>(rows, 9)),
                         QelYAccumImage<QelLong, QelLong>(Column(zeros)),
                         Column(std::vector<QelByte>(rows, 0)), result);
        EXPECT_EQ(ColumnOf(result), h == 15 ? std::vector<int>(rows, 0) : BandOnes(h, rows));
    }
}

TEST_F(SideFaces, RugosoCutsOnceWithinItsHeights) {
    for (int k : {33, 34, 104, 105}) {
        const int rows = k + 5;
        const int cut = std::max(5, k - 79);  // the only row of the loop for 34 and 104
        std::vector<QelByte> ch0(rows, 150);
        for (int r = 0; r < cut; ++r) ch0[r] = 20;
        QelImage<QelLong> result(QelRect{0, 0, 0, 0, 0, rows - 1, 0, 0}, 1, QelLong{0});
        SearchBandsRugoso(Band(k, rows), RunningSum(ch0), Column(std::vector<QelReal>(rows, 1.0)),
                          result);
        std::vector<int> expected(rows, 0);
        if (k == 34 || k == 104) {
            expected = BandOnes(k, rows);
            expected[0] = 2, expected[cut] = 3, expected[k + 1] = 4;
        }
        EXPECT_EQ(ColumnOf(result), expected) << k;
        // A falling gradient at the cut: no positive score, 1 only.
        QelImage<QelLong> flat(QelRect{0, 0, 0, 0, 0, rows - 1, 0, 0}, 1, QelLong{0});
        SearchBandsRugoso(Band(k, rows), RunningSum(ch0), Column(std::vector<QelReal>(rows, -1.0)),
                          flat);
        EXPECT_EQ(ColumnOf(flat),
                  k == 34 || k == 104 ? BandOnes(k, rows) : std::vector<int>(rows, 0));
    }
}

TEST_F(SideFaces, BandVariantsRefuseOneChannel) {
    const QelImage<QelByte> grey = Stripes(40, 40, 1);
    for (auto* f : {&QelSegmentSideFaceLiso1, &QelSegmentSideFaceLiso2, &QelSegmentSideFaceRugoso})
        EXPECT_EQ(qel_test::ThrownMessage([&] { f(grey); }),
                  "QelImage<PixT>::Channel: channel 1 out of image");
    EXPECT_TRUE(server.opened.empty());
}

// Two channels: channel 1 above channel 0 everywhere but in rows 50 .. 149, where channel 0
// has dark and bright stretches.
QelImage<QelByte> TwoChannelBands() {
    const int w = 60, h = 220;
    qel_test::Pixels<QelByte> p(2 * w * h);
    for (int y = 0; y < h; ++y) {
        const bool band = y >= 50 && y < 150;
        const bool bright = (y >= 70 && y < 100) || (y >= 115 && y < 135);
        for (int x = 0; x < w; ++x) {
            p[y * w + x] = bright ? 200 : 30;
            p[w * h + y * w + x] = band ? 10 : 250;
        }
    }
    return Image<QelByte>(w, h, 2, p);
}

TEST_F(SideFaces, BandVariantsEndToEndAgreeWithTheirSearches) {
    const QelImage<QelByte> img = TwoChannelBands();
    const QelImage<QelByte> ch0 = img.Channel(0), ch1 = img.Channel(1);
    const QelImage<QelLong> y = QelYAccumImage<QelLong, QelByte>(ch0);
    QelImage<QelBool> disc(QelRect{-10, -10, 0, 0, 10, 10, 0, 0}, 1, false);
    QelDrawFilledCircle<QelBool>(disc, QelBasePoint<int>{0, 0, 0, 0}, 10, true, 0);
    const QelLong area = QelSum<QelLong, QelBool>(disc);
    const QelImage<QelLong> count = QelSum<QelLong, QelBool>(ch1 > ch0, disc);
    const QelImage<QelLong> markers =
        QelImIf<QelLong>(count >= area, 1, QelImIf<QelLong>(count < area / 2, 2, QelLong{0}));
    const auto watershed = [&](double sigma) {
        const QelImage<QelLong> diff = QelImage<QelLong>(ch1) - QelImage<QelLong>(ch0);
        return QelWsh<QelByte>(
            QelMaxcon<QelReal>(QelNorm<QelReal>(QelGaussianGrad<QelLong>(diff, sigma, 12))),
            markers, QelCon8);
    };
    const QelImage<QelLong> w3 = watershed(3.0), w4 = watershed(4.0);
    const auto blank = [&] { return QelImage<QelLong>(img.GetRoD(), 1, QelLong{0}); };

    QelImage<QelLong> liso1 = blank();
    SearchBandsLiso1(w3, y, liso1);
    const std::vector<int> got1 = Read(QelSegmentSideFaceLiso1(img));
    EXPECT_EQ(got1, Read(liso1));
    EXPECT_NE(std::count(got1.begin(), got1.end(), 7), 0);

    QelImage<QelLong> liso2 = blank();
    const QelImage<QelReal> c = QelConv<QelReal, QelByte>(
        ch0, QelImage<QelReal>(QelRect{0, -12, 0, 0, 0, 12, 0, 0}, 1,
                               [] {
                                   std::vector<QelReal> k;
                                   for (int i = -12; i <= 12; ++i)
                                       k.push_back(-double(i) *
                                                   std::exp(-double(i) * i * 0.05555555555555555) *
                                                   0.014775640014867879);
                                   return k;
                               }()
                                   .data()));
    const QelBool v[] = {true, false, true};
    const QelImage<QelBool> conn(QelRect{0, -1, 0, 0, 0, 1, 0, 0}, 1, v);
    const QelImage<QelByte> e =
        QelImIf<QelByte>(QelLocalMax<QelReal>(c, conn) && (c > 1.0), 2,
                         QelImIf<QelByte>(QelLocalMin<QelReal>(c, conn) && (c < -1.0), 1, 0));
    SearchBandsLiso2(w3, y, QelYAccumImage<QelLong, QelLong>(QelSqr<QelLong, QelByte>(ch0)), e,
                     liso2);
    EXPECT_EQ(Read(QelSegmentSideFaceLiso2(img)), Read(liso2));

    QelImage<QelLong> rugoso = blank();
    SearchBandsRugoso(w4, y, QelGaussianGrad<QelByte>(ch0, 4.0, 12).Channel(1), rugoso);
    const std::vector<int> gotR = Read(QelSegmentSideFaceRugoso(img));
    EXPECT_EQ(gotR, Read(rugoso));
    EXPECT_NE(std::count(gotR.begin(), gotR.end(), 1), 0);

    // Liso2 shows nothing; the others one window of seven images each.
    ASSERT_EQ(server.opened.size(), 2u);
    EXPECT_EQ(server.opened[0].title, "QelSegmentSideFaceLiso");
    EXPECT_EQ(server.opened[1].title, "QelSegmentSideFaceRugoso");
    for (const auto& window : server.opened) EXPECT_EQ(window.pages.size(), 7u);
}

}  // namespace
