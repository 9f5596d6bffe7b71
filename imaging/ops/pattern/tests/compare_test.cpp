#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/pattern/compare.h"
#include "imaging/ops/pattern/tests/pattern_reference.h"
#include "imaging/testing/image_test_util.h"

namespace {

using namespace pattern_test;
using qel_test::Bounds;
using qel_test::Image;
using qel_test::PoolSize;
using qel_test::Read;
using qel_test::ThrownMessage;

const char* const kNoPixel =
    "QelDisplacementValueArray<PixT>::FromPixels Un elemento estructurante ha de tener como "
    "mínimo un pixel";

// A 10 x 10 ramp, and the 3 x 3 patterns cut from it at their own coordinates.
QelImage<QelByte> Ramp() {
    QelImage<QelByte> image(QelRect{0, 0, 0, 0, 9, 9, 0, 0}, 1, QelByte{0});
    ForBox(image.GetRoD().Rect(),
           [&](const Point& p) { image(p, 0) = QelByte(p.x * 7 + p.y * 13); });
    return image;
}

TEST(PatternPlacement, MapRegionsFollowThePatternsBox) {
    const QelImage<QelByte> image = Ramp();
    const auto corner = QelCopy(image.Cut(QelRect{0, 0, 0, 0, 2, 2, 0, 0}));
    const auto l1 = QelPatternCmpL1<QelLong>(image, corner);
    EXPECT_EQ(Bounds(l1.GetRoD()), (std::vector<int>{0, 0, 0, 0, 7, 7, 0, 0}));
    EXPECT_EQ(l1(0, 0, 0, 0, 0), 0);
    EXPECT_NE(l1(1, 0, 0, 0, 0), 0);
    // Centred on the placement: the pixels around (4, 5).
    QelImage<QelByte> around(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, QelByte{0});
    ForBox(around.GetRoD().Rect(),
           [&](const Point& q) { around(q, 0) = image(q.x + 4, q.y + 5, 0, 0, 0); });
    const auto l2 = QelPatternCmpL2<QelLong>(image, around);
    EXPECT_EQ(Bounds(l2.GetRoD()), (std::vector<int>{1, 1, 0, 0, 8, 8, 0, 0}));
    EXPECT_EQ(l2(4, 5, 0, 0, 0), 0);
    // Longer than the image: an empty map, nothing thrown.
    const QelImage<QelByte> tall(QelRect{0, 0, 0, 0, 1, 10, 0, 0}, 1, QelByte{1});
    EXPECT_TRUE(QelPatternCmpMax<QelLong>(image, tall).GetRoD().EmptyP());
    EXPECT_TRUE(QelPatternCmpL1<QelLong>(image, tall).GetRoD().EmptyP());
}

TEST(PatternPlacement, APatternBoxAwayFromTheOrigin) {
    // A box 5..9 along x over an image 0..99: placements -5..90, and -5 compares pixels 0..4.
    std::vector<QelByte> row(100);
    for (int x = 0; x < 100; ++x) row[x] = QelByte(x * 3);
    const auto image = Image<QelByte>(100, 1, 1, row);
    const QelImage<QelByte> pattern(QelRect{5, 0, 0, 0, 9, 0, 0, 0}, 1, row.data());
    const auto map = QelPatternCmpL1<QelLong>(image, pattern);
    EXPECT_EQ(Bounds(map.GetRoD()), (std::vector<int>{-5, 0, 0, 0, 90, 0, 0, 0}));
    EXPECT_EQ(map(-5, 0, 0, 0, 0), 0);
    EXPECT_EQ(map(-4, 0, 0, 0, 0), 5 * 3);
}

TEST(PatternCompare, ChannelsAreSummedAndMustAgree) {
    const auto image = RandomImage<QelShort>(QelRect{0, 0, 0, 0, 6, 5, 0, 0}, 3, 1, 50);
    const auto pattern = RandomImage<QelShort>(QelRect{0, 0, 0, 0, 2, 1, 0, 0}, 3, 2, 50);
    const auto map = QelPatternCmpL1<QelLong>(image, pattern);
    QelLong sum = 0;
    for (int c = 0; c < 3; ++c)
        sum +=
            QelPatternCmpL1<QelLong>(image.Channel(c), QelCopy(pattern.Channel(c)))(2, 3, 0, 0, 0);
    EXPECT_EQ(map(2, 3, 0, 0, 0), sum);
    const auto one = QelCopy(pattern.Channel(0));
    EXPECT_EQ(ThrownMessage([&] { QelPatternCmpL1<QelLong>(image, one); }),
              "QelPatternCmpL1: Diferent number of channels are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelPatternCmpL2<QelLong>(image, one); }),
              "QelPatternCmpL2: Diferent number of channels are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelPatternCmpMax<QelLong>(image, one); }),
              "QelPatternCmpMax: Diferent number of channels are not allowed");
    const QelImage<QelShort> empty;
    EXPECT_EQ(ThrownMessage([&] { QelPatternCmpL2<QelLong>(image.Channel(0), empty); }), kNoPixel);
}

TEST(PatternCompare, PixelTypeArithmetic) {
    // 65535^2 in 32-bit two's complement.
    const auto shorts = QelPatternCmpL2<QelLong>(qel_test::Row<QelShort>({32767, 0}),
                                                 qel_test::Row<QelShort>({-32768}));
    EXPECT_EQ(Read(shorts), (qel_test::Pixels<QelLong>{-131071, 1073741824}));
    // Longs differ by more than 2^31: the difference wraps, and so does the sum.
    const auto longs = QelPatternCmpL1<QelLong>(qel_test::Row<QelLong>({INT32_MAX, 5}),
                                                qel_test::Row<QelLong>({-2, 1}));
    EXPECT_EQ(Read(longs), (qel_test::Pixels<QelLong>{-2147483645}));
    // Bool L1 counts the mismatches over all channels.
    const auto a = Image<QelBool>(4, 1, 2, {1, 0, 1, 1, 0, 0, 1, 0});
    const auto b = Image<QelBool>(2, 1, 2, {1, 1, 0, 1});
    EXPECT_EQ(Read(QelPatternCmpL1<QelLong>(a, b)), (qel_test::Pixels<QelLong>{2, 1, 2}));
    // Max of a one-pixel pattern: the absolute difference, placement by placement.
    const auto d = qel_test::Row<QelReal>({-1.5, 4.0, 2.25});
    EXPECT_EQ(Read(QelPatternCmpMax<QelReal>(d, qel_test::Row<QelReal>({2.0}))),
              (qel_test::Pixels<QelReal>{3.5, 2.0, 0.25}));
}

// Every map against the plain loop, for every pixel type, with pattern boxes that hold the
// origin and that lie away from it, in 2-D and 3-D, one and two channels; the same at 1 and 32
// tasks.
template <class T>
void ExpectMapsAsThePlainLoop() {
    using R = QelPatternCost<T>;
    struct Case {
        QelRect image, pattern;
        int channels;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 40, 23, 0, 0}, {0, 0, 0, 0, 4, 2, 0, 0}, 1},
        {{-7, 3, 0, 0, 300, 9, 0, 0}, {-2, -1, 0, 0, 1, 1, 0, 0}, 2},
        {{0, 0, 0, 0, 150, 5, 0, 0}, {3, 2, 0, 0, 19, 3, 0, 0}, 1},
        {{2, 0, -1, 0, 20, 6, 2, 1}, {-1, 0, 1, 0, 1, 1, 2, 1}, 1},
        // Rows of placements longer than a block.
        {{-600, 0, 0, 0, 700, 2, 0, 0}, {0, 0, 0, 0, 6, 1, 0, 0}, 1},
        // One pixel, and the pattern as large as the image.
        {{0, 0, 0, 0, 9, 4, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 3},
        {{5, 5, 0, 0, 9, 8, 0, 0}, {5, 5, 0, 0, 9, 8, 0, 0}, 1},
    };
    // Each map's results at one task, then at 32 (one pool of each size).
    std::vector<std::vector<qel_test::Pixels<R>>> results(2);
    for (int round = 0; round < 2; ++round) {
        const PoolSize pool(round == 0 ? 1 : 32);
        unsigned seed = 1;
        for (const Case& k : cases) {
            // The full range of each type: long differences and sums wrap.
            const auto image = RandomImage<T>(k.image, k.channels, seed++);
            const auto pattern = RandomImage<T>(k.pattern, k.channels, seed++);
            const auto taps = Taps(k.pattern, k.channels);
            for (const Kind kind : {Kind::L1, Kind::L2, Kind::Max}) {
                const auto run = [&] {
                    return kind == Kind::L1   ? QelPatternCmpL1<R>(image, pattern)
                           : kind == Kind::L2 ? QelPatternCmpL2<R>(image, pattern)
                                              : QelPatternCmpMax<R>(image, pattern);
                };
                results[round].push_back(Read(run()));
                if (round == 1) continue;
                const std::string what =
                    "kind " + std::to_string(int(kind)) + " case " + std::to_string(seed);
                EXPECT_EQ(results[0].back(), Map<R>(image, pattern, kind, taps)) << what;
                qel_test::ExpectSameOnBothBuilds(what, run);
            }
        }
    }
    EXPECT_EQ(results[0], results[1]);
}

TEST(PatternCompare, MapsAreThePlainLoop) {
    ExpectMapsAsThePlainLoop<QelBool>();
    ExpectMapsAsThePlainLoop<QelByte>();
    ExpectMapsAsThePlainLoop<QelShort>();
    ExpectMapsAsThePlainLoop<QelLong>();
    ExpectMapsAsThePlainLoop<QelReal>();
}

TEST(PatternCompare, ByteSumsPastTheNarrowLanes) {
    // 32 x 32 pattern entries, each 255 away: the 16-bit lanes fold into the 32-bit sums.
    const QelImage<QelByte> image(QelRect{0, 0, 0, 0, 200, 40, 0, 0}, 1, QelByte{255});
    const QelImage<QelByte> pattern(QelRect{0, 0, 0, 0, 31, 31, 0, 0}, 1, QelByte{0});
    const auto map = Read(QelPatternCmpL1<QelLong>(image, pattern));
    EXPECT_EQ(map.size(), std::size_t(170 * 10));
    for (QelLong v : map) ASSERT_EQ(v, 1024 * 255);
}

// A table of cost per pattern pixel and grey level.
template <class R>
QelImage<R> LevelTable(const QelRect& box, int channels,
                       const std::function<R(const Point&, int, int)>& cost) {
    QelRect b = box;
    b.BeginT = 0, b.EndT = 255;
    QelImage<R> table(b, channels, R{});
    for (int c = 0; c < channels; ++c)
        ForBox(b, [&](const Point& p) { table(p, c) = cost(P(p.x, p.y, p.z), c, p.t); });
    return table;
}

TEST(PatternLUTCmp, TheTablesTimeAxisIsTheGreyLevel) {
    const auto image = RandomImage<QelByte>(QelRect{0, 0, 0, 0, 20, 9, 0, 2}, 2, 5);
    const auto pattern = RandomImage<QelByte>(QelRect{-1, 0, 0, 0, 2, 2, 0, 0}, 2, 6);
    // |g - v(q)| reproduces L1, frame by frame; the map keeps the image's t range.
    const auto table = LevelTable<QelLong>(
        pattern.GetRoD().Rect(), 2,
        [&](const Point& q, int c, int g) { return std::abs(g - int(pattern(q, c))); });
    for (const int threads : {1, 32}) {
        const PoolSize pool(threads);
        const auto map = QelPatternLUTCmp(image, table);
        EXPECT_EQ(Bounds(map.GetRoD()), (std::vector<int>{1, 0, 0, 0, 18, 7, 0, 2}));
        for (int t = 0; t <= 2; ++t)
            EXPECT_EQ(Read(map.Frame(t)),
                      Read(QelPatternCmpL1<QelLong>(QelCopy(image.Frame(t)), pattern)));
    }
    // Doubles: the sum of the table's costs in the pattern's order.
    const auto real =
        LevelTable<QelReal>(pattern.GetRoD().Rect(), 2,
                            [](const Point& q, int c, int g) { return 0.1 * g + q.x - 0.5 * c; });
    const auto map = QelPatternLUTCmp(image, real);
    const auto taps = Taps(pattern.GetRoD().Rect(), 2);
    std::vector<double> expected;
    ForBox(map.GetRoD().Rect(), [&](const Point& p) {
        double s = 0;
        bool first = true;
        for (const Tap& tap : taps) {
            const int g = image(Add(p, tap.q), tap.c);
            const double v = real(P(tap.q.x, tap.q.y, tap.q.z, g), tap.c);
            s = first ? v : s + v;
            first = false;
        }
        expected.push_back(s);
    });
    EXPECT_EQ(Read(map), expected);
}

TEST(PatternLUTCmp, Refusals) {
    const auto image = RandomImage<QelByte>(QelRect{0, 0, 0, 0, 9, 9, 0, 0}, 1, 7);
    for (const auto& t : {QelRect{0, 0, 0, 0, 2, 2, 0, 254}, QelRect{0, 0, 0, 1, 2, 2, 0, 256}}) {
        const QelImage<QelLong> table(t, 1, QelLong{0});
        EXPECT_EQ(ThrownMessage([&] { QelPatternLUTCmp(image, table); }),
                  "QelPatternLUTCmp: The temporal coords of PatLUT are diferent of [0..255]");
    }
    const QelImage<QelReal> two(QelRect{0, 0, 0, 0, 2, 2, 0, 255}, 2, 0.0);
    EXPECT_EQ(ThrownMessage([&] { QelPatternLUTCmp(image, two); }),
              "QelPatternLUTCmp: Diferent number of channels are not allowed");
    const QelImage<QelLong> empty(QelRect{0, 0, 0, 0, -1, 2, 0, 255}, 1, QelLong{0});
    EXPECT_EQ(ThrownMessage([&] { QelPatternLUTCmp(image, empty); }),
              "QelDisplacementAddressArray<PixT>::FromPixels Un elemento estructurante ha de "
              "tener como mínimo un pixel");
}

}  // namespace
