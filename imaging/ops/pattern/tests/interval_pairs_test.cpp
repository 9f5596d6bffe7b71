/*
 * Tests interval matching and the counting of close pairs. For each placement of a pattern,
 * QelPatternByIntervalPixelJustification counts the pattern pixels, over all channels, whose value
 * falls outside the low and high bounds at the pixel they land on; the Lim variant stops once the
 * count passes its limit. QelLocalPairs counts pairs of pixels, one from each image and offset by
 * a boolean neighbourhood, whose difference is below a threshold: at the first image's pixel in
 * channel 0 and at the second's in channel 1. Each is checked on small traced cases, on its
 * refusals, and against a plain loop for every pixel type.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/pattern/interval_pairs.h"
#include "imaging/ops/pattern/tests/pattern_reference.h"
#include "imaging/testing/image_test_util.h"

namespace {

using namespace pattern_test;
using qel_test::Bounds;
using qel_test::NaN;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;

using Longs = qel_test::Pixels<QelLong>;

// The two images the operations take and never read.
const QelImage<QelByte> kUnreadByte;
const QelImage<QelReal> kUnreadReal;

// A constant image over the box, used alike for images, patterns and bounds.
QelImage<QelByte> Flat(const QelRect& box, QelByte v, int channels = 1) {
    return QelImage<QelByte>(box, channels, v);
}

TEST(IntervalJustification, CountsThePixelsOutsideTheirIntervals) {
    const QelRect row{0, 0, 0, 0, 9, 0, 0, 0};
    // Ten zeros: only the bounds decide, since each pattern value is compared with the low and
    // high images where it lands, never with the image's own value.
    const auto image = Flat(row, 0);
    const auto five = Row<QelByte>({5});
    // Each call uses constant bounds l and h over the image's own row.
    const auto count = [&](const QelImage<QelByte>& pattern, QelByte l, QelByte h) {
        return QelPatternByIntervalPixelJustification(pattern, kUnreadByte, kUnreadByte, image,
                                                      Flat(row, l), Flat(row, h));
    };
    const auto inside = count(five, 3, 7);
    // A one-pixel pattern at the origin can be placed at every pixel, so the map has the image's
    // box.
    EXPECT_EQ(Bounds(inside.GetRoD()), Bounds(image.GetRoD()));
    EXPECT_EQ(Read(inside), Longs(10, 0));
    // 5 is above the high bound 4, so every placement counts one.
    EXPECT_EQ(Read(count(five, 3, 4)), Longs(10, 1));
    // 1 is below 2, 9 above 8.
    const auto spread = Row<QelByte>({1, 5, 9});
    // Three pattern pixels fit at x 0..7, eight placements, each counting two pixels.
    EXPECT_EQ(Read(count(spread, 2, 8)), Longs(8, 2));
    // Counting stops at the first count above the limit: limits 0 and -5 stop at 1, while 1 and 7
    // let both misses count, since the full count is 2.
    for (const auto& [limit, expected] :
         std::vector<std::pair<int, QelLong>>{{0, 1}, {-5, 1}, {1, 2}, {7, 2}}) {
        const auto lim = QelPatternByIntervalPixelJustificationLim(
            spread, kUnreadByte, kUnreadByte, image, Flat(row, 2), Flat(row, 8), limit);
        EXPECT_EQ(Read(lim), Longs(8, expected)) << limit;
    }
    // A pattern box around its origin: placements 1..8.
    const QelImage<QelByte> centred(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 1, QelByte{5});
    EXPECT_EQ(Bounds(count(centred, 3, 7).GetRoD()), (std::vector<int>{1, 0, 0, 0, 8, 0, 0, 0}));
}

TEST(IntervalJustification, NaNValuesAndLowerBoundsCount) {
    const QelRect row{0, 0, 0, 0, 3, 0, 0, 0};
    const auto image = QelImage<QelReal>(row, 1, 0.0);
    // Index 1 has a NaN low bound and index 2 a NaN high bound. A pixel counts when it is above
    // high or not at least low; every comparison with NaN is false, so a NaN low counts and a NaN
    // high does not.
    const auto low = Row<QelReal>({0, NaN, 0, 0}), high = Row<QelReal>({9, 9, NaN, 9});
    const auto pattern = Row<QelReal>({5});
    EXPECT_EQ(Read(QelPatternByIntervalPixelJustification(pattern, kUnreadReal, kUnreadReal, image,
                                                          low, high)),
              (Longs{0, 1, 0, 0}));
    // A NaN pattern value is never at least the low bound, so it counts at every placement.
    EXPECT_EQ(Read(QelPatternByIntervalPixelJustification(Row<QelReal>({NaN}), kUnreadReal,
                                                          kUnreadReal, image, low, high)),
              (Longs{1, 1, 1, 1}));
}

TEST(IntervalJustification, Refusals) {
    const QelRect box{0, 0, 0, 0, 9, 4, 0, 0};
    const auto image = Flat(box, 0);
    const auto bound = Flat(box, 3);
    const auto pattern = Flat(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 1);
    const auto justify = [&](const QelImage<QelByte>& p, const QelImage<QelByte>& l,
                             const QelImage<QelByte>& h) {
        return ThrownMessage([&] {
            QelPatternByIntervalPixelJustification(p, kUnreadByte, kUnreadByte, image, l, h);
        });
    };
    const auto justifyLim = [&](const QelImage<QelByte>& p, const QelImage<QelByte>& l,
                                const QelImage<QelByte>& h) {
        return ThrownMessage([&] {
            QelPatternByIntervalPixelJustificationLim(p, kUnreadByte, kUnreadByte, image, l, h, 3);
        });
    };
    const char* const channels =
        "QelPatternByIntervalPixelJustification: it only allows images with the same number of "
        "channels";
    // A two-channel pattern over a one-channel image and bounds.
    const auto two = Flat(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 1, 2);
    const auto short1 = Flat(QelRect{0, 0, 0, 0, 9, 3, 0, 0}, 3);
    EXPECT_EQ(justify(two, short1, bound), channels);
    EXPECT_EQ(justifyLim(two, short1, bound), channels);
    // A bound one row short (either one); a bound that covers the image in a storage of other
    // sizes; bounds with fewer channels than the pattern.
    const auto wider = Flat(QelRect{0, 0, 0, 0, 10, 4, 0, 0}, 3);
    // A two-channel pattern and image with one-channel bounds, refused as not covering rather than
    // by the channel check.
    const auto image2 = Flat(box, 0, 2), pattern2 = Flat(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 1, 2);
    struct Bad {
        const char* name;
        QelImage<QelByte> pattern, image, low, high;
    };
    const Bad bad[] = {{"low short", pattern, image, short1, bound},
                       {"high short", pattern, image, bound, short1},
                       {"other sizes", pattern, image, wider, bound},
                       {"fewer channels", pattern2, image2, bound, bound}};
    // Both variants refuse each case, with their own name in the message; the Lim call passes
    // limit 0.
    for (const Bad& k : bad) {
        EXPECT_EQ(ThrownMessage([&] {
                      QelPatternByIntervalPixelJustification(k.pattern, kUnreadByte, kUnreadByte,
                                                             k.image, k.low, k.high);
                  }),
                  "QelPatternByIntervalPixelJustification: the bound images do not cover the image")
            << k.name;
        EXPECT_EQ(ThrownMessage([&] {
                      QelPatternByIntervalPixelJustificationLim(k.pattern, kUnreadByte, kUnreadByte,
                                                                k.image, k.low, k.high, 0);
                  }),
                  "QelPatternByIntervalPixelJustificationLim: the bound images do not cover the "
                  "image")
            << k.name;
    }
    // Views of one larger storage each, covering the image: accepted.
    const auto big = Flat(QelRect{-2, -2, 0, 0, 12, 6, 0, 0}, 0);
    // big.Cut(box) covers exactly the image and bigger covers more, and both have one storage
    // size. With the pattern's value 1 between 0 and 8, each of the 9 x 4 placements of a 2 x 2
    // pattern over 10 x 5 counts 0.
    const auto bigger = Flat(QelRect{-2, -2, 0, 0, 12, 6, 0, 0}, 8);
    EXPECT_EQ(Read(QelPatternByIntervalPixelJustification(pattern, kUnreadByte, kUnreadByte, image,
                                                          big.Cut(box), bigger)),
              Longs(9 * 4, 0));
    // An empty pattern is refused when its displacements are built.
    EXPECT_EQ(justify(QelImage<QelByte>(), bound, bound),
              "QelDisplacementValueArray<PixT>::FromPixels Un elemento estructurante ha de tener "
              "como mínimo un pixel");
}

// The plain loop of the counts: every placement, every pattern pixel and channel in sweep order.
template <class T>
Longs PlainCounts(const QelImage<T>& pattern, const QelImage<T>& image, const QelImage<T>& low,
                  const QelImage<T>& high, const int* limit) {
    // One tap per pattern pixel and channel, in the order the comparison sweeps them.
    const auto taps = Taps(pattern.GetRoD().Rect(), pattern.GetCSz());
    Longs out;
    // Placements that keep the whole pattern inside the image; the image is read only for its box.
    ForBox(PlacementBox(image.GetRoD().Rect(), pattern.GetRoD().Rect()), [&](const Point& p) {
        QelLong n = 0;
        for (const Tap& tap : taps) {
            const Point q = Add(p, tap.q);
            const T v = pattern(tap.q, tap.c);
            // Skips a pixel that lies inside its interval. The negated form makes a NaN value or
            // NaN low bound count, while a NaN high bound does not.
            if (!(v > high(q, tap.c) || !(v >= low(q, tap.c)))) continue;
            // With a limit, counting stops once n passes it, so a negative limit gives 1 at the
            // first miss; a null limit counts every pixel.
            if (++n, limit && n > *limit) break;
        }
        out.push_back(n);
    });
    return out;
}

template <class T>
QelImage<T> Levels(const QelRect& box, int channels, unsigned seed) {
    // For floating types, about one pixel in 17 per channel is then made NaN, drawn from a
    // generator on the same seed, so patterns and bounds exercise the NaN rules.
    auto image = RandomImage<T>(box, channels, seed, 9);
    if constexpr (std::is_floating_point_v<T>) {
        std::mt19937 gen(seed);
        for (int c = 0; c < channels; ++c)
            ForBox(box, [&](const Point& p) {
                if (gen() % 17 == 0) image(p, c) = NaN;
            });
    }
    return image;
}

template <class T>
void ExpectThePlainCounts() {
    struct Case {
        QelRect image, pattern;
        int channels;
    };
    // Pattern boxes at the origin, around it, away from it, and spanning two z planes; one case
    // has two channels.
    const Case cases[] = {
        {{0, 0, 0, 0, 30, 12, 0, 0}, {0, 0, 0, 0, 3, 2, 0, 0}, 1},
        {{-4, 2, 0, 0, 20, 9, 0, 0}, {-1, -1, 0, 0, 1, 1, 0, 0}, 2},
        {{0, 0, 0, 0, 25, 8, 0, 0}, {2, 3, 0, 0, 6, 4, 0, 0}, 1},
        {{0, 0, 0, 0, 9, 7, 2, 0}, {0, -1, 0, 0, 1, 0, 1, 0}, 1},
    };
    unsigned seed = 5;
    for (const Case& k : cases) {
        const auto image = Levels<T>(k.image, k.channels, seed++);
        const auto pattern = Levels<T>(k.pattern, k.channels, seed++);
        // Bounds as views of larger storages of equal sizes, one of them a channel view.
        QelRect grown = k.image;
        // Both bounds come from this grown box, so their storages are larger than the image but
        // equal in extent to each other.
        grown.BeginX -= 2, grown.EndX += 3, grown.EndY += 1;
        const auto low = Levels<T>(grown, k.channels, seed++).Cut(k.image);
        // A view of channels 1 onward of an image with one channel more.
        const auto high = Levels<T>(grown, k.channels + 1, seed++).Channels(1, k.channels);
        const std::string what = "case " + std::to_string(seed);
        // An empty image for the two parameters that are not read.
        const QelImage<T> unread;
        EXPECT_EQ(
            Read(QelPatternByIntervalPixelJustification(pattern, unread, unread, image, low, high)),
            PlainCounts(pattern, image, low, high, nullptr))
            << what;
        // Limits below, at and above zero.
        for (const int limit : {-1, 0, 2}) {
            EXPECT_EQ(Read(QelPatternByIntervalPixelJustificationLim(pattern, unread, unread, image,
                                                                     low, high, limit)),
                      PlainCounts(pattern, image, low, high, &limit))
                << what << " limit " << limit;
        }
    }
}

TEST(IntervalJustification, IsThePlainLoop) {
    ExpectThePlainCounts<QelByte>();
    ExpectThePlainCounts<QelShort>();
    ExpectThePlainCounts<QelLong>();
    ExpectThePlainCounts<QelReal>();
}

// Offsets -1, 0 and +1 along x.
const QelImage<QelBool> kAlongX(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 1, true);

TEST(LocalPairs, BothCountsOfAPair) {
    const auto a = Row<QelByte>({10, 20, 30}), b = Row<QelByte>({20, 10, 30});
    // With threshold 1 only equal values pair, and only x 1 has its whole neighbourhood in the
    // common box. a(1) = 20 matches b(0) = 20, counted at x 1 in channel 0 and at x 0 in channel
    // 1; a(2) = b(2) = 30 is not counted.
    const auto pairs = QelLocalPairs<QelLong>(a, b, kAlongX, 1);
    EXPECT_EQ(Bounds(pairs.GetRoD()), (std::vector<int>{0, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(Read(pairs.Channel(0)), (Longs{0, 1, 0}));
    EXPECT_EQ(Read(pairs.Channel(1)), (Longs{1, 0, 0}));
    // A distance is never below zero or a negative threshold, so no pairs.
    for (const QelLong threshold : {0, -3})
        EXPECT_EQ(Read(QelLocalPairs<QelLong>(a, b, kAlongX, threshold)), Longs(6, 0));
    // A NaN difference is a pair.
    const auto pairsReal =
        QelLocalPairs<QelReal>(Row<QelReal>({0, NaN, 0}), Row<QelReal>({5, 5, 5}), kAlongX, 1.0);
    // |NaN - 5| >= 1 is false, so all three offsets from x 1 pair: 3 in channel 0, and one each at
    // x 0..2 in channel 1, read channel 0 first.
    EXPECT_EQ(Read(pairsReal), (Longs{0, 3, 0, 1, 1, 1}));
    // Apart: an empty result.
    const auto apart = qel_test::Image<QelByte>(2, 1, 1, {1, 2}, 5);
    // b lies on x 5..6, away from a's 0..2, so the common box is empty.
    EXPECT_TRUE(QelLocalPairs<QelLong>(a, apart, kAlongX, 1).GetRoD().EmptyP());
}

TEST(LocalPairs, Refusals) {
    const auto one = Row<QelShort>({1, 2, 3}), two = Row<QelShort>({1, 2, 3, 4, 5, 6}, 2);
    EXPECT_EQ(ThrownMessage([&] { QelLocalPairs<QelLong>(two, one, kAlongX, 1); }),
              "QelLocalPairs: it only allows images with the same number of channels");
    EXPECT_EQ(ThrownMessage([&] { QelLocalPairs<QelLong>(two, two, kAlongX, 1); }),
              "QelLocalPairs: it is only implemented for 1,2 and 3 channels");
    const QelImage<QelBool> none(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 1, false);
    // A neighbourhood with no true pixel fails when its displacements are built.
    EXPECT_EQ(ThrownMessage([&] { QelLocalPairs<QelLong>(two, two, none, 1); }),
              "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener como "
              "mínimo un pixel");
    // Would read a outside its region.
    const QelImage<QelBool> right(QelRect{1, 0, 0, 0, 1, 0, 0, 0}, 1, true);
    const QelImage<QelBool> twoChannels(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 2, true);
    const auto wide = Row<QelShort>({1, 2, 3, 4, 5, 6, 7});
    // A neighbourhood holding only offset +1, and a two-channel one, are both refused with the
    // dimensions message.
    for (const auto* n : {&right, &twoChannels})
        EXPECT_EQ(ThrownMessage([&] { QelLocalPairs<QelLong>(one, wide, *n, 1); }),
                  "QelLocalPairs: Dimensions of the neighbourhood image are not allowed");
}

// Few levels, so that pairs are common; long pixels spread over the whole range, so that their
// differences wrap (-2^31 apart has no positive distance, and pairs).
template <class T>
QelImage<T> PairOperand(const QelRect& box, unsigned seed) {
    auto image = Levels<T>(box, 1, seed);
    // The shift is done on an unsigned 32-bit value, so a level of 1 becomes 2^29 and bits past 31
    // are lost.
    if constexpr (std::is_same_v<T, QelLong>)
        ForBox(box,
               [&](const Point& p) { image(p, 0) = QelLong(std::uint32_t(image(p, 0)) << 29); });
    return image;
}

// The plain loop of the pairs, and both channels summing to the number of pairs.
template <class T>
void ExpectThePlainPairs() {
    using R = QelLocalDifferenceCost<T>;
    // a and b overlap on x 0..40, y 0..11, the box in, which is the result's box.
    const QelRect ra{-3, 0, 0, 0, 40, 14, 0, 0}, rb{0, -2, 0, 0, 44, 11, 0, 0};
    const QelRect in{0, 0, 0, 0, 40, 11, 0, 0};
    // Offsets x -2..1 and y -1..2, so the inner placements run from in.BeginX + 2 to in.EndX - 1
    // and from in.BeginY + 1 to in.EndY - 2.
    const QelRect nb{-2, -1, 0, 0, 1, 2, 0, 0};
    unsigned seed = 9;
    // A small threshold and a large one, so that both few and many pairs are checked.
    for (const R threshold : {R(3), R(100000)}) {
        const auto a = PairOperand<T>(ra, seed++), b = PairOperand<T>(rb, seed++);
        std::mt19937 gen(seed++);
        QelImage<QelBool> n(nb, 1, false);
        // A random half of the offsets, with offset 0 forced on so the neighbourhood is never
        // empty.
        ForBox(nb, [&](const Point& d) { n(d, 0) = gen() % 2; });
        n(P(0), 0) = true;
        const auto pairs = QelLocalPairs<R>(a, b, n, threshold);
        ASSERT_EQ(Bounds(pairs.GetRoD()), Bounds(QelRoDRef(in)));
        QelImage<QelLong> plain(in, 2, QelLong{0});
        // Only placements whose whole neighbourhood lies inside in are counted, though the pair's
        // second pixel may fall anywhere in in.
        const QelRect inner{in.BeginX + 2, in.BeginY + 1, 0, 0, in.EndX - 1, in.EndY - 2, 0, 0};
        ForBox(inner, [&](const Point& p) {
            ForBox(nb, [&](const Point& d) {
                if (!n(d, 0)) return;
                const Point q = Add(p, d);
                bool pair;
                if constexpr (std::is_floating_point_v<T>)
                    pair = !(std::fabs(a(p, 0) - b(q, 0)) >= threshold);
                else {
                    // The distance in wrapping 32-bit arithmetic: a = -2^31 and b = 0 give diff
                    // 0x80000000, whose negation is itself. Read as signed, that is -2^31, below
                    // any positive threshold, so they pair.
                    const std::uint32_t diff =
                        std::uint32_t(std::int64_t(a(p, 0))) - std::uint32_t(std::int64_t(b(q, 0)));
                    pair = std::int32_t(std::int32_t(diff) < 0 ? 0u - diff : diff) < threshold;
                }
                // Each pair adds one at p in channel 0 and one at q in channel 1, so the two
                // channels' totals match.
                if (pair) ++plain(p, 0), ++plain(q, 1);
            });
        });
        EXPECT_EQ(Read(pairs), Read(plain)) << threshold;
        std::int64_t sums[2] = {0, 0};
        for (int c = 0; c < 2; ++c)
            for (QelLong v : Read(pairs.Channel(c))) sums[c] += v;
        EXPECT_EQ(sums[0], sums[1]);
        // At least one pair, so the sums are not a match of two empty maps.
        EXPECT_GT(sums[0], 0);
    }
}

TEST(LocalPairs, IsThePlainLoop) {
    ExpectThePlainPairs<QelByte>();
    ExpectThePlainPairs<QelShort>();
    ExpectThePlainPairs<QelLong>();
    ExpectThePlainPairs<QelReal>();
}

}  // namespace
