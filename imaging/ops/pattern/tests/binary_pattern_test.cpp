#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/core/point_list.h"
#include "imaging/ops/pattern/binary_pattern.h"
#include "imaging/ops/pattern/tests/pattern_reference.h"
#include "imaging/testing/image_test_util.h"

namespace {

using namespace pattern_test;
using qel_test::Bounds;
using qel_test::Image;
using qel_test::Read;
using qel_test::ThrownMessage;

using Longs = qel_test::Pixels<QelLong>;
using Reals = qel_test::Pixels<QelReal>;
constexpr QelLong R = 268435455;
constexpr double RR = 268435455.0;

// A one-row image distance map: distances, then skip distances.
QelImage<QelLong> RowMap(const Longs& d, const Longs& skip) {
    Longs both = d;
    both.insert(both.end(), skip.begin(), skip.end());
    return Image<QelLong>(int(d.size()), 1, 2, both);
}

QelImage<QelBool> NoFeatures(int w, int h = 1) {
    return Image<QelBool>(w, h, 1, qel_test::Pixels<QelBool>(std::size_t(w) * h, 0));
}

const auto kOrigin = Image<QelBool>(1, 1, 1, {1});
const auto kOriginDistance = Image<QelLong>(1, 1, 1, {1});

TEST(SearchBinaryPattern, SkipsAlongTheRunAndEvaluatesItsLastPlacement) {
    // A one-point pattern reads d at the placement; 9 is above the limit 5.
    const struct {
        Longs d, skip;
        QelLong offset;
        double scale;
        Longs forward;
    } cases[] = {
        // Skip 3 from placement 2: 2, 3, 4 rejected, 5 evaluated.
        {{1, 2, 9, 3, 4, 0, 1, 2}, {0, 0, 3, 0, 0, 0, 0, 0}, 0, 1.0, {1, 2, R, R, R, 0, 1, 2}},
        // (7 - 1) x 0.5 = 3.
        {{1, 2, 9, 3, 4, 0, 1, 2}, {0, 0, 7, 0, 0, 0, 0, 0}, 1, 0.5, {1, 2, R, R, R, 0, 1, 2}},
        // A skip of 0 or less, or NaN, still rejects one placement.
        {{1, 9, 3}, {0, -4, 0}, 0, 1.0, {1, R, 3}},
        {{1, 9, 3}, {0, 4, 0}, 0, std::nan(""), {1, R, 3}},
        // Clipped short of the run's last placement, which is evaluated.
        {{1, 2, 9, 3, 4}, {0, 0, 50, 0, 0}, 0, 1.0, {1, 2, R, R, 4}},
        {{1, 2, 9, 9, 4}, {0, 0, 50, 50, 0}, 0, 1.0, {1, 2, R, R, 4}},
        // Started on the last placement: that one alone.
        {{1, 2, 3, 9}, {0, 0, 0, 50}, 0, 1.0, {1, 2, 3, R}},
        // The difference wraps in 32 bits: INT_MIN - 1 is INT_MAX.
        {{9, 1, 1}, {INT32_MIN, 0, 0}, 1, 1.0, {R, R, 1}},
    };
    for (const auto& c : cases) {
        const int w = int(c.d.size());
        const auto out = QelSearchBinaryPattern(NoFeatures(w), RowMap(c.d, c.skip), 5, c.offset,
                                                kOrigin, kOriginDistance, 10, c.scale);
        Longs backward(w, 0);
        for (int k = 0; k < w; ++k)
            if (c.forward[k] == R) backward[k] = R;
        Longs expected = c.forward;
        expected.insert(expected.end(), backward.begin(), backward.end());
        EXPECT_EQ(Read(out), expected) << ::testing::PrintToString(c.d);
    }
}

TEST(SearchBinaryPattern, ASkipStaysInItsRow) {
    const auto map = Image<QelLong>(3, 2, 2, {1, 9, 1, 2, 2, 2, 0, 8, 0, 0, 0, 0});
    const auto out =
        QelSearchBinaryPattern(NoFeatures(3, 2), map, 5, 0, kOrigin, kOriginDistance, 10, 1.0);
    EXPECT_EQ(Read(out), (Longs{1, R, 1, 2, 2, 2, 0, R, 0, 0, 0, 0}));
}

TEST(SearchBinaryPattern, ScoresAndTheWindowLimit) {
    // The pattern: true pixels at x = 0 and 2 of a box 0..2; its distance map 0 3 0 with 7 at
    // x = 1 beyond the pattern limit 5 once raised.
    const auto pattern = Image<QelBool>(3, 1, 1, {1, 0, 1});
    const auto window = Image<QelLong>(3, 1, 1, {0, 3, 0});
    const auto far = Image<QelLong>(3, 1, 1, {0, 7, 0});
    const auto features = Image<QelBool>(7, 1, 1, {0, 0, 1, 0, 0, 0, 0});
    const auto map = RowMap({1, 2, 0, 2, 3, 4, 5}, Longs(7, 100));
    // Placements 0..4; the feature at 2 lies under window pixel 1 from placement 1 only.
    EXPECT_EQ(Read(QelSearchBinaryPattern(features, map, 10, 0, pattern, window, 5, 1.0)),
              (Longs{1, 4, 3, 6, 8, 0, 3, 0, 0, 0}));
    // Beyond the pattern limit: placement 1 alone is rejected, without a skip.
    EXPECT_EQ(Read(QelSearchBinaryPattern(features, map, 10, 0, pattern, far, 5, 1.0)),
              (Longs{1, R, 3, 6, 8, 0, R, 0, 0, 0}));
}

TEST(SearchBinaryPattern, PatternWiderThanTheImageGivesNothing) {
    const auto pattern = Image<QelBool>(4, 1, 1, {1, 0, 0, 1});
    const auto window = Image<QelLong>(4, 1, 1, {1, 0, 0, 1});
    const auto out = QelSearchBinaryPattern(NoFeatures(3), RowMap({0, 0, 0}, {0, 0, 0}), 5, 0,
                                            pattern, window, 5, 1.0);
    EXPECT_TRUE(out.GetRoD().EmptyP());
    // A pattern box around its origin: placements -BeginX .. EndX - EndX(pattern).
    const auto centred = QelImage<QelBool>(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 1, QelBool{1});
    const auto centredWindow = QelImage<QelLong>(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 1, QelLong{1});
    EXPECT_EQ(Bounds(QelSearchBinaryPattern(NoFeatures(5), RowMap(Longs(5, 0), Longs(5, 0)), 5, 0,
                                            centred, centredWindow, 5, 1.0)
                         .GetRoD()),
              (std::vector<int>{1, 0, 0, 0, 3, 0, 0, 0}));
}

TEST(SearchBinaryPattern, RefusalsInOrder) {
    const auto f = NoFeatures(4), f2 = Image<QelBool>(4, 1, 2, qel_test::Pixels<QelBool>(8, 0));
    const auto map = RowMap(Longs(4, 0), Longs(4, 0));
    const auto map1 = Image<QelLong>(4, 1, 1, Longs(4, 0));
    const auto other = Image<QelLong>(4, 1, 2, Longs(8, 0), 1);
    const auto p = Image<QelBool>(2, 1, 1, {1, 1}), p2 = Image<QelBool>(1, 1, 2, {1, 1});
    const auto w = Image<QelLong>(2, 1, 1, {1, 1}), w2 = Image<QelLong>(1, 1, 2, {1, 1});
    const auto wShort = Image<QelLong>(1, 1, 1, {1});
    const std::string pre = "QelSearchBinaryPattern: ";
    const auto message = [&](const QelImage<QelBool>& features, const QelImage<QelLong>& m,
                             const QelImage<QelBool>& pattern, const QelImage<QelLong>& window) {
        return ThrownMessage(
            [&] { QelSearchBinaryPattern(features, m, 5, 0, pattern, window, 5, 1.0); });
    };
    EXPECT_EQ(message(f2, map1, p2, w2), pre + "only a one channel feature image are allowed");
    EXPECT_EQ(message(f, map1, p2, w2), pre + "only a one channel feature image are allowed");
    EXPECT_EQ(message(f, map1, p, w2), pre + "only a two channel image distance map are allowed");
    EXPECT_EQ(message(f, other, p, w2),
              pre + "only a one channel pattern distance map are allowed");
    EXPECT_EQ(message(f, other, p, wShort), pre + "Diferent region of definition are not allowed");
    EXPECT_EQ(message(f, map, p, wShort), pre + "Diferent region of definition are not allowed");
    EXPECT_EQ(message(f, map, Image<QelBool>(2, 1, 1, {0, 0}), w),
              "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener "
              "como mínimo un pixel");
    EXPECT_EQ(message(f, map, p, Image<QelLong>(2, 1, 1, {0, 0})),
              "QelDisplacementValueArray<PixT>::FromNonZeroPixels Un elemento estructurante ha "
              "de tener como mínimo un pixel");
}

// A square map: distances then skip distances, both w x h.
QelImage<QelLong> SquareMap(int w, int h, const Longs& d, const Longs& skip) {
    Longs both = d;
    both.insert(both.end(), skip.begin(), skip.end());
    return Image<QelLong>(w, h, 2, both);
}

TEST(SearchBinaryPatternTR, OnePointAtTheOriginIsScoredAtAngleZeroWithMarginOne) {
    const auto map = SquareMap(5, 3, {0, 0, 0, 0, 0, 0, 4, 9, 6, 0, 0, 0, 0, 0, 0},
                               Longs{0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0});
    const auto out = QelSearchBinaryPatternTR(NoFeatures(5, 3), map, 8, 0, kOrigin, 1.0);
    EXPECT_EQ(Bounds(out.GetRoD()), (std::vector<int>{1, 1, 0, 0, 3, 1, 0, 0}));
    // 9 at x = 2 is beyond the limit, r = 0: skip trunc(2) clipped before the last placement.
    EXPECT_EQ(Read(out), (Reals{4, RR, 6, 0, RR, 0}));
}

TEST(SearchBinaryPatternTR, TiesKeepTheSmallerAngle) {
    // One point at (1, 0): R = 1, angles 0, 1, ... 6; the probe is p + 1 at angle 0 and p
    // itself at 1 and 2 (cos 1 = 0.54 and -sin 2 = -0.91 truncate to 0).
    const auto pattern = Image<QelBool>(2, 1, 1, {0, 1});
    Longs d(7 * 5, 0);
    d[2 * 7 + 3] = 3, d[2 * 7 + 4] = 5;
    const auto out = QelSearchBinaryPatternTR(NoFeatures(7, 5), SquareMap(7, 5, d, Longs(35, 0)),
                                              100, 0, pattern, 1.0);
    // Margin trunc(1 + 1) = 2.
    EXPECT_EQ(Bounds(out.GetRoD()), (std::vector<int>{2, 2, 0, 0, 4, 2, 0, 0}));
    // (2, 2): 3 at angle 0, then 0 at every later angle: the first, 1, is kept. (3, 2): 5, then
    // 3. (4, 2): 0 at angle 0, 5 after.
    EXPECT_EQ(Read(out), (Reals{0, 3, 0, 1, 1, 0}));
}

TEST(SearchBinaryPatternTR, AJumpReachingTwoPiRejectsLikeARowSkip) {
    const auto pattern = Image<QelBool>(2, 1, 1, {0, 1});
    Longs d(8 * 5, 0), skip(8 * 5, 0);
    // The probe at angle 0 from (2, 2) is (3, 2), beyond the limit, at r = 1: the jump 40 / 1
    // reaches 2 pi, so trunc(40 - 1) placements are rejected, clipped before the run's last.
    d[2 * 8 + 3] = 50, skip[2 * 8 + 3] = 40;
    const auto out =
        QelSearchBinaryPatternTR(NoFeatures(8, 5), SquareMap(8, 5, d, skip), 10, 0, pattern, 1.0);
    ASSERT_EQ(Bounds(out.GetRoD()), (std::vector<int>{2, 2, 0, 0, 5, 2, 0, 0}));
    EXPECT_EQ(Read(out), (Reals{RR, RR, RR, 0, RR, RR, RR, 0}));
}

TEST(SearchBinaryPatternTR, RefusalsInOrder) {
    const auto f = NoFeatures(4), f2 = Image<QelBool>(4, 1, 2, qel_test::Pixels<QelBool>(8, 0));
    const auto map = RowMap(Longs(4, 0), Longs(4, 0));
    const auto map1 = Image<QelLong>(4, 1, 1, Longs(4, 0));
    const auto other = Image<QelLong>(4, 1, 2, Longs(8, 0), 1);
    const auto p2 = Image<QelBool>(1, 1, 2, {1, 1});
    const std::string pre = "QelSearchBinaryPattern: ";
    const auto message = [&](const QelImage<QelBool>& features, const QelImage<QelLong>& m,
                             const QelImage<QelBool>& pattern) {
        return ThrownMessage([&] { QelSearchBinaryPatternTR(features, m, 5, 0, pattern, 1.0); });
    };
    EXPECT_EQ(message(f2, map1, p2), pre + "only a one channel feature image is allowed");
    EXPECT_EQ(message(f, map1, p2), pre + "only a one channel feature image is allowed");
    EXPECT_EQ(message(f, map1, kOrigin), pre + "only a two channel image distance map is allowed");
    EXPECT_EQ(message(f, other, kOrigin), pre + "Different regions of definition are not allowed");
    EXPECT_EQ(message(f, map, Image<QelBool>(2, 1, 1, {0, 0})),
              "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener "
              "como mínimo un pixel");
}

QelPointList List(const std::vector<Point>& points) {
    QelPointList list;
    for (const Point& p : points) list.Put(p);
    return list;
}

TEST(TrimmedDiameters, FirstAndLastMeasuredDiameters) {
    double first = -1, last = -1;
    std::vector<Point> points;
    for (int x = 0; x < 9; ++x) points.push_back(P(x, 0));
    detail::QelTrimmedDiameters(List(points), first, last);
    EXPECT_EQ(first, 0.0);
    EXPECT_EQ(last, 0.0);
    // 20 points: two passes; the diameter 0..40 loses 0, leaving 1..40.
    for (int x = 9; x < 19; ++x) points.push_back(P(x, 0));
    points.push_back(P(40, 0, 7));
    detail::QelTrimmedDiameters(List(points), first, last);
    EXPECT_EQ(first, std::sqrt(40.0 * 40 + 49));
    EXPECT_EQ(last, 39.0);
    std::vector<Point> square;
    for (int x = 0; x <= 10; ++x) square.push_back(P(x, 0));
    for (int x = 0; x <= 10; ++x) square.push_back(P(x, 5));
    // 22 points, two passes: the diagonal (0, 0)-(10, 5), met first, loses (0, 0); the other
    // diagonal (10, 0)-(0, 5) remains.
    detail::QelTrimmedDiameters(List(square), first, last);
    EXPECT_EQ(first, std::sqrt(125.0));
    EXPECT_EQ(last, std::sqrt(125.0));
}

// An irregular pattern of 22 points around its origin: two passes of the trimmed diameter.
QelImage<QelBool> Irregular(const QelRect& box) {
    QelImage<QelBool> image(box, 1, QelBool{0});
    for (const Point& p :
         {P(0, 0),  P(7, 1),  P(2, 9),  P(11, 4),  P(5, 5),  P(1, 3),  P(9, 10),  P(3, 12),
          P(12, 0), P(6, 2),  P(10, 7), P(4, 8),   P(-2, 6), P(8, -3), P(13, 13), P(-1, -2),
          P(7, 14), P(14, 9), P(0, 15), P(11, -1), P(5, 11), P(9, 4)})
        image(p, 0) = 1;
    return image;
}

TEST(AlingTransform, TheOriginCollectsOneVotePerQualifyingChordInBinZero) {
    const QelRect box{-2, -3, 0, 0, 14, 15, 0, 0};
    const auto pattern = Irregular(box);
    const int n = 8;
    const auto votes = AlingTransform(pattern, pattern, n);
    EXPECT_EQ(Bounds(votes.GetRoD()), (std::vector<int>{-2, -3, 0, 0, 14, 15, n - 1, 0}));
    // The chords the pattern keeps: lengths in [D1, D0 + 1).
    std::vector<Point> points;
    ForBox(box, [&](const Point& p) {
        if (pattern(p, 0)) points.push_back(p);
    });
    double d0 = 0, d1 = 0;
    detail::QelTrimmedDiameters(List(points), d0, d1);
    ASSERT_GT(d0, d1);
    int chords = 0;
    for (std::size_t a = 0; a < points.size(); ++a)
        for (std::size_t b = a + 1; b < points.size(); ++b) {
            const double d = std::hypot(points[b].x - points[a].x, points[b].y - points[a].y);
            chords += d - d1 >= 0 && int(d - d1) < int(d0 + 1.0 - d1);
        }
    ASSERT_GT(chords, 0);
    EXPECT_EQ(votes(0, 0, 0, 0, 0), chords);
    // n = 1: every vote in plane 0, the origin's count unchanged.
    const auto one = AlingTransform(pattern, pattern, 1);
    EXPECT_EQ(one.GetRoD().EndZ(), 0);
    EXPECT_EQ(one(0, 0, 0, 0, 0), chords);
    QelLong all8 = 0, all1 = 0;
    for (const QelLong v : Read(votes)) all8 += v;
    for (const QelLong v : Read(one)) all1 += v;
    EXPECT_EQ(all8, all1);
}

TEST(AlingTransform, FewerThanTenPointsGiveZeros) {
    const auto pattern = Image<QelBool>(3, 3, 1, {1, 0, 1, 0, 1, 0, 1, 0, 1});
    const auto votes = AlingTransform(pattern, pattern, 4);
    EXPECT_EQ(Read(votes), Longs(9 * 4, 0));
}

TEST(AlingTransform, Refusals) {
    const auto one = Image<QelBool>(2, 1, 1, {1, 0}), two = Image<QelBool>(1, 1, 2, {1, 0});
    const std::string channels =
        "QelSearchBinaryPattern: only a one channel feature image is allowed";
    EXPECT_EQ(ThrownMessage([&] { AlingTransform(two, one, 0); }), channels);
    EXPECT_EQ(ThrownMessage([&] { AlingTransform(one, two, 0); }), channels);
    for (const int n : {0, -3})
        EXPECT_EQ(ThrownMessage([&] { AlingTransform(one, one, n); }),
                  "AlingTransform: the number of angle bins must be at least 1");
}

}  // namespace
