/*
 * Checks the tolerant L1 maps and the masked search. With maxDiff alone, a placement is rejected
 * with kReject once one pixel differs from its pattern pixel by more than maxDiff. With a local
 * environment, each pattern pixel gets a band from the least to the greatest pattern value under
 * the environment, widened by maxDiff and held to the pixel type's range. An image value outside
 * its band rejects the placement, while one inside costs its plain difference to the pattern
 * pixel. Random images of every type are compared with a reference loop walking the taps in the
 * same order, and the masked search is checked for the line it prints, its bound and its refusals.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/array.h"
#include "imaging/core/image.h"
#include "imaging/ops/morphology/element.h"
#include "imaging/ops/pattern/compare.h"
#include "imaging/ops/pattern/masked.h"
#include "imaging/ops/pattern/search.h"
#include "imaging/ops/pattern/tests/pattern_reference.h"
#include "imaging/testing/image_test_util.h"

namespace {

using namespace pattern_test;
using qel_test::Image;
using qel_test::PoolSize;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;

// The value the tolerant maps write for a rejected placement; double maps write 536870911.0.
constexpr QelLong kReject = 536870911;
// What the masked search returns when no placement passes under the bound.
const Point kNotFound = P(134217727, 134217727, 134217727, 134217727);

// A one-channel bool image over box filled with value, used as the local environment; false
// everywhere gives an empty environment.
QelImage<QelBool> Env(const QelRect& box, bool value = true) {
    return QelImage<QelBool>(box, 1, value);
}
// QelRect{} is the single pixel at the origin, so each band is just the pattern value widened by
// maxDiff.
const QelImage<QelBool> kMaskedOrigin = Env(QelRect{});
// A 3 x 3 square around the origin; on a one-row pattern only the left and right neighbours lie
// inside it.
const QelImage<QelBool> k3x3 = Env(QelRect{-1, -1, 0, 0, 1, 1, 0, 0});

// |a - b| in 32-bit two's complement, as the long maps form it.
std::int32_t WrappedAbs(std::int64_t a, std::int64_t b) {
    // The subtraction wraps modulo 2^32 and a negative result is negated, so a huge gap folds
    // back: INT32_MAX against INT32_MIN gives 0xFFFFFFFF, read as -1, hence 1; the integer maxDiff
    // reference compares this, not the true distance.
    const std::uint32_t d = std::uint32_t(a) - std::uint32_t(b);
    return std::int32_t(std::int32_t(d) < 0 ? 0u - d : d);
}

// The taps in the spread-out order that the maxDiff map walks.
std::vector<Tap> SpreadOut(const std::vector<Tap>& taps) {
    std::vector<Tap> out(taps.size());
    // The callback gives each output slot i the tap at position, so the reference meets taps in
    // the order the map under test does.
    detail::QelSpreadOutOrder(
        std::uint32_t(taps.size()),
        [&](std::uint32_t i, std::uint32_t position) { out[i] = taps[position]; });
    return out;
}

TEST(PatternMaxDiff, RejectsWhereAPixelDiffersByMore) {
    const auto image = RandomImage<QelByte>(QelRect{0, 0, 0, 0, 30, 20, 0, 0}, 2, 21, 4);
    const auto pattern = QelCopy(image.Cut(QelRect{3, 4, 0, 0, 6, 6, 0, 0}));
    const auto l1 = Read(QelPatternCmpL1<QelLong>(image, pattern));
    // maxDiff 0: 0 where every pixel agrees, the rejection elsewhere.
    const auto zero = QelPatternCmpL1<QelLong>(image, pattern, QelByte{0});
    // Displacement 0 lays the pattern on its source, so every pixel agrees there.
    EXPECT_EQ(zero(0, 0, 0, 0, 0), 0);
    const auto z = Read(zero);
    // With maxDiff 0 no partial cost survives: each cell is either a perfect match (L1 0) or
    // rejected.
    for (std::size_t i = 0; i < z.size(); ++i) ASSERT_EQ(z[i], l1[i] == 0 ? 0 : kReject);
    // Large enough never to reject: the L1 map.
    EXPECT_EQ(Read(QelPatternCmpL1<QelLong>(image, pattern, QelByte{255})), l1);
    // A negative maxDiff rejects everything.
    const auto shorts = RandomImage<QelShort>(QelRect{0, 0, 0, 0, 9, 9, 0, 0}, 1, 22);
    // Even the exact match at displacement 0 is rejected.
    for (QelLong v : Read(QelPatternCmpL1<QelLong>(
             shorts, QelCopy(shorts.Cut(QelRect{0, 0, 0, 0, 1, 1, 0, 0})), QelShort{-1})))
        ASSERT_EQ(v, kReject);
    // Bool: true never rejects and counts the mismatches; false rejects any.
    const auto a = Row<QelBool>({1, 0, 1, 1});
    const auto b = Row<QelBool>({1, 1});
    // Placements 0, 1 and 2 meet {1, 0}, {0, 1} and {1, 1}: one, one and no mismatch.
    EXPECT_EQ(Read(QelPatternCmpL1<QelLong>(a, b, true)), (qel_test::Pixels<QelLong>{1, 1, 0}));
    // With false the two placements holding a mismatch are rejected and the match still costs 0.
    EXPECT_EQ(Read(QelPatternCmpL1<QelLong>(a, b, false)),
              (qel_test::Pixels<QelLong>{kReject, kReject, 0}));
    // Doubles: rejection 536870911.0.
    EXPECT_EQ(Read(QelPatternCmpL1<QelReal>(Row<QelReal>({1.0, 4.0}), Row<QelReal>({1.5}), 0.5)),
              (qel_test::Pixels<QelReal>{0.5, 536870911.0}));
    EXPECT_EQ(ThrownMessage([&] {
                  QelPatternCmpL1<QelLong>(image, QelCopy(pattern.Channel(0)), QelByte{3});
              }),
              "QelPatternCmpL1: Diferent number of channels are not allowed");
}

TEST(PatternBands, TheLocalEnvironmentWidensEachPixelsBand) {
    const auto image = RandomImage<QelShort>(QelRect{0, 0, 0, 0, 40, 30, 0, 0}, 3, 23, 9);
    const auto pattern = QelCopy(image.Cut(QelRect{10, 10, 0, 0, 14, 13, 0, 0}));
    // One pixel at the origin: the maxDiff map.
    for (const QelShort m : {0, 2, 5})
        EXPECT_EQ(Read(QelPatternCmpL1<QelLong>(image, pattern, kMaskedOrigin, m)),
                  Read(QelPatternCmpL1<QelLong>(image, pattern, m)));
    // The environment does not change the 0 where the pattern lies on its source.
    EXPECT_EQ(QelPatternCmpL1<QelLong>(image, pattern, k3x3, QelShort{0})(0, 0, 0, 0, 0), 0);
    // 3 x 3 around, maxDiff 0: a value of any neighbour passes, and costs its difference.
    const auto line = Row<QelByte>({5, 9, 7});
    // Bands from the neighbours: 5..9 at x = 0 and x = 1, 7..9 at x = 2; an image value inside its
    // band costs its distance to the pattern pixel itself, not to the band.
    const auto pat = Image<QelByte>(3, 1, 1, {5, 9, 7});
    auto shifted = Row<QelByte>({9, 9, 5});
    // 5 at x = 2 lies below 7..9.
    EXPECT_EQ(Read(QelPatternCmpL1<QelLong>(shifted, pat, k3x3, QelByte{0})),
              (qel_test::Pixels<QelLong>{kReject}));
    shifted = Row<QelByte>({9, 5, 9});
    // Each value lies in its band, costing |9 - 5| + |5 - 9| + |9 - 7|.
    EXPECT_EQ(Read(QelPatternCmpL1<QelLong>(shifted, pat, k3x3, QelByte{0})),
              (qel_test::Pixels<QelLong>{4 + 4 + 2}));
    EXPECT_EQ(Read(QelPatternCmpL1<QelLong>(line, pat, k3x3, QelByte{0})),
              (qel_test::Pixels<QelLong>{0}));
}

TEST(PatternBands, BandEndsHoldToThePixelRange) {
    // Pattern values 3 and 250, maxDiff 10: bands 0..13 and 240..255.
    const auto pat = Row<QelByte>({3, 250});
    // 3 - 10 would be -7 and 250 + 10 would be 260; both ends clamp, so 0 and 255 pass, costing 3
    // and 5.
    EXPECT_EQ(
        Read(QelPatternCmpL1<QelLong>(Row<QelByte>({0, 255}), pat, kMaskedOrigin, QelByte{10})),
        (qel_test::Pixels<QelLong>{3 + 5}));
    // 14 is one above 3 + 10.
    EXPECT_EQ(
        Read(QelPatternCmpL1<QelLong>(Row<QelByte>({14, 255}), pat, kMaskedOrigin, QelByte{10})),
        (qel_test::Pixels<QelLong>{kReject}));
    // Shorts and longs the same at their ranges: -32768 with maxDiff 5 keeps -32768.
    const auto low = Row<QelShort>({-32768, 32767});
    EXPECT_EQ(Read(QelPatternCmpL1<QelLong>(low, low, kMaskedOrigin, QelShort{5})),
              (qel_test::Pixels<QelLong>{0}));
    // At the ends of the 32-bit range, widening by 1 must not wrap the band round to the other
    // end.
    const auto longs = Row<QelLong>({INT32_MIN, INT32_MAX});
    EXPECT_EQ(Read(QelPatternCmpL1<QelLong>(longs, longs, kMaskedOrigin, QelLong{1})),
              (qel_test::Pixels<QelLong>{0}));
    // Bool bands: lo and not m .. hi or m.
    const auto bits = Row<QelBool>({1, 0});
    // true widens each band to 0..1, so both mismatches pass and count one each.
    EXPECT_EQ(Read(QelPatternCmpL1<QelLong>(Row<QelBool>({0, 1}), bits, kMaskedOrigin, true)),
              (qel_test::Pixels<QelLong>{2}));
    // false leaves each band at the pattern value itself, so any mismatch rejects.
    EXPECT_EQ(Read(QelPatternCmpL1<QelLong>(Row<QelBool>({0, 1}), bits, kMaskedOrigin, false)),
              (qel_test::Pixels<QelLong>{kReject}));
}

TEST(PatternBands, Refusals) {
    const auto image = RandomImage<QelLong>(QelRect{0, 0, 0, 0, 9, 9, 0, 0}, 2, 24, 5);
    const auto pattern = QelCopy(image.Cut(QelRect{0, 0, 0, 0, 2, 2, 0, 0}));
    const QelImage<QelLong> none(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 2, QelLong{0});
    const auto twoChannels = QelImage<QelBool>(QelRect{}, 2, true);
    const auto allFalse = Env(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, false);
    QelLong bound = 7;
    struct Case {
        const QelImage<QelLong>* pattern;
        const QelImage<QelBool>* env;
        const char* what;
    };
    const auto one = QelCopy(pattern.Channel(0));
    // The checks run in this order: channels, empty pattern, multichannel environment, empty
    // environment; the second case pairs an empty pattern with a two-channel environment and must
    // report the pattern.
    const Case cases[] = {
        {&one, &kMaskedOrigin, "Diferent number of channels are not allowed"},
        {&none, &twoChannels, "It don't allows empty patterns"},
        {&pattern, &twoChannels, "It don't allows multichannel Local environment"},
        {&pattern, &allFalse, "It don't allows empty Local environment"}};
    // The search prints its argument line to standard output, so output is captured and dropped
    // around the calls.
    testing::internal::CaptureStdout();
    for (const Case& k : cases) {
        EXPECT_EQ(
            ThrownMessage([&] { QelPatternCmpL1<QelLong>(image, *k.pattern, *k.env, QelLong{1}); }),
            std::string("QelPatternCmpL1: ") + k.what);
        EXPECT_EQ(ThrownMessage([&] {
                      QelSearchPatternL1<QelLong>(image, *k.pattern, *k.env, QelLong{1}, bound);
                  }),
                  std::string("QelSearchPatternL1: ") + k.what);
    }
    testing::internal::GetCapturedStdout();
    // No refusal touches the bound.
    EXPECT_EQ(bound, 7);
    // Without an environment the empty pattern fails inside the displacement array built from it,
    // under that class's message.
    EXPECT_EQ(ThrownMessage([&] { QelPatternCmpL1<QelLong>(image, none, QelLong{1}); }),
              "QelDisplacementValueArray<PixT>::FromPixels Un elemento estructurante ha de tener "
              "como mínimo un pixel");
}

TEST(PatternMaskedSearch, PrintsItsLineThenSearches) {
    const auto image = RandomImage<QelReal>(QelRect{0, 0, 0, 0, 20, 15, 0, 0}, 1, 25, 7);
    const auto pattern = QelCopy(image.Cut(QelRect{5, 5, 0, 0, 8, 7, 0, 0}));
    // Builds the text the search prints: the image, pattern and environment through
    // QelGenericImagePrint, then maxDiff and bound each after a space, then a newline.
    const auto line = [&](double maxDiff, const std::string& bound) {
        std::ostringstream os;
        QelGenericImagePrint(os, image);
        QelGenericImagePrint(os, pattern);
        QelGenericImagePrint(os, k3x3);
        os << ' ' << maxDiff << ' ' << bound << '\n';
        return os.str();
    };
    double bound = 0;
    testing::internal::CaptureStdout();
    // maxDiff -2.75 finds nothing, so the bound stays 0; the printed line shows maxDiff as -2.
    EXPECT_EQ(V(QelSearchPatternL1(image, pattern, k3x3, -2.75, bound)), V(kNotFound));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line(-2, "0"));
    EXPECT_EQ(bound, 0.0);
    bound = 1e6;
    testing::internal::CaptureStdout();
    const PoolSize pool(1);
    // 0.5 prints as 0 and the bound in default stream form as 1e+06; the exact match at P(0, 0)
    // sets the bound to 0.
    EXPECT_EQ(V(QelSearchPatternL1(image, pattern, k3x3, 0.5, bound)), V(P(0, 0)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line(0, "1e+06"));
    EXPECT_EQ(bound, 0.0);
    // A long bound prints as an integer.
    const auto bytes = RandomImage<QelByte>(QelRect{0, 0, 0, 0, 9, 9, 0, 0}, 1, 26);
    // Bytes searched against themselves find the exact match and drop the bound to 0.
    QelLong whole = 2147483647;
    testing::internal::CaptureStdout();
    QelSearchPatternL1(bytes, bytes, kMaskedOrigin, QelByte{200}, whole);
    std::ostringstream expected;
    QelGenericImagePrint(expected, bytes);
    QelGenericImagePrint(expected, bytes);
    QelGenericImagePrint(expected, kMaskedOrigin);
    expected << " 200 2147483647\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected.str());
    EXPECT_EQ(whole, 0);
}

// Random images of every type: the band map against the plain loop (1 and 32 tasks), the
// maxDiff map too, and the masked search against the least cost that passes the bands.
template <class T>
void ExpectTolerantAsThePlainLoop() {
    using R = QelPatternCost<T>;
    // Three image and pattern box pairs, the second starting at negative x and spanning two
    // planes, the third a strip 1201 wide.
    const QelRect boxes[][2] = {{{0, 0, 0, 0, 60, 25, 0, 0}, {0, 0, 0, 0, 3, 2, 0, 0}},
                                {{-4, 0, 0, 0, 30, 12, 1, 0}, {2, -1, 0, 0, 4, 1, 1, 0}},
                                {{0, 0, 0, 0, 1200, 3, 0, 0}, {0, 0, 0, 0, 4, 1, 0, 0}}};
    for (const int threads : {1, 32}) {
        const PoolSize pool(threads);
        unsigned seed = 80;
        for (const auto& box : boxes) {
            const int channels = seed % 2 ? 2 : 1;
            const auto image = RandomImage<T>(box[0], channels, seed++, 6);
            const auto pattern = RandomImage<T>(box[1], channels, seed++, 6);
            // Bool takes false, so its bands are just the eroded and dilated pattern; other types
            // widen by 2.
            const T maxDiff = std::is_same_v<T, QelBool> ? T(0) : T(2);
            // Erosion and dilation with the 3 x 3 give each pattern pixel's least and greatest
            // neighbour, the two ends of its band.
            const auto lo = QelErodeEx(pattern, k3x3);
            const auto hi = QelDilateEx(pattern, k3x3);
            // True for an image value v outside the tap's band, which Map and LeastL1 treat as a
            // rejection; for bytes a band 3..7 widened by 2 becomes 1..9, and 255 + 2 is held to
            // 255.
            const auto band = [&](const Tap& tap, double v) {
                const double l = std::is_same_v<T, QelBool>
                                     ? double(lo(tap.q, tap.c))
                                     : double(lo(tap.q, tap.c)) - double(maxDiff);
                const double h = std::is_same_v<T, QelBool>
                                     ? double(hi(tap.q, tap.c))
                                     : double(hi(tap.q, tap.c)) + double(maxDiff);
                return v < std::max(l, double(std::numeric_limits<T>::lowest())) ||
                       v > std::min(h, double(std::numeric_limits<T>::max()));
            };
            const auto taps = Taps(box[1], channels);
            const auto expectedBands = Map<R>(image, pattern, Kind::L1, taps, band);
            const auto spread = SpreadOut(taps);
            const auto expectedMaxDiff =
                Map<R>(image, pattern, Kind::L1, spread, [&](const Tap& tap, double v) {
                    if constexpr (std::is_integral_v<T>)
                        return WrappedAbs(std::int64_t(v), Num(pattern, tap.q, tap.c)) >
                               std::int32_t(maxDiff);
                    else
                        return std::fabs(v - pattern(tap.q, tap.c)) > maxDiff;
                });
            EXPECT_EQ(Read(QelPatternCmpL1<R>(image, pattern, k3x3, maxDiff)), expectedBands);
            EXPECT_EQ(Read(QelPatternCmpL1<R>(image, pattern, maxDiff)), expectedMaxDiff);
            // Only the single-task run checks the search, whose choice among equal costs follows
            // the sweep order.
            if (threads > 1) continue;
            Point at;
            double least;
            // LeastL1 gives the least cost below 2147483647 among placements passing every band.
            const bool found = LeastL1(image, pattern, 2147483647.0, at, least, band);
            testing::internal::CaptureStdout();
            R bound = R(2147483647);
            EXPECT_EQ(V(QelSearchPatternL1(image, pattern, k3x3, maxDiff, bound)),
                      V(found ? at : kNotFound));
            // With nothing found the bound keeps its starting 2147483647.
            EXPECT_EQ(double(bound), found ? least : 2147483647.0);
            testing::internal::GetCapturedStdout();
        }
    }
}

TEST(PatternBands, RandomImagesOfEveryType) {
    ExpectTolerantAsThePlainLoop<QelBool>();
    ExpectTolerantAsThePlainLoop<QelByte>();
    ExpectTolerantAsThePlainLoop<QelShort>();
    ExpectTolerantAsThePlainLoop<QelLong>();
    ExpectTolerantAsThePlainLoop<QelReal>();
}

TEST(PatternMaskedSearch, CostsDoNotWrapBelowTheBound) {
    const WrappingPlanes planes;
    const auto& image = planes.image;
    const auto& pattern = planes.pattern;
    QelLong bound = 2147483647;
    testing::internal::CaptureStdout();
    // The least cost, 5, lies at P(0, 0, 1, 0), one step along the third coordinate; the search
    // must reach it starting from the long maximum as its bound.
    EXPECT_EQ(V(QelSearchPatternL1(image, pattern, kMaskedOrigin, QelShort{32767}, bound)),
              V(P(0, 0, 1, 0)));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(bound, 5);
}

}  // namespace
