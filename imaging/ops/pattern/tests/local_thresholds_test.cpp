/*
 * Checks the threshold forms of the minimum local difference, each of which decides per result
 * pixel from the distances to the true neighbours. Thr is true when no neighbour's summed absolute
 * difference is below the threshold. L2Thr is true when no neighbour's summed squared difference
 * is below the threshold squared. L2Weighted maps the smallest squared sum onto a ramp between two
 * values over the squared thresholds. Angle scores two-channel pixels. Worked cases cover ties at
 * the threshold, 32-bit wraparound and byte-range ends. A plain coordinate loop over random images
 * is compared with each form at one and at seven tasks. Refusals follow the order of the
 * displacement forms: unsupported channel counts inside the tasks, then channel agreement, then
 * neighbourhood shape.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/pattern/local_thresholds.h"
#include "imaging/ops/pattern/tests/pattern_reference.h"
#include "imaging/testing/image_test_util.h"

namespace {

using namespace pattern_test;
using qel_test::Bounds;
using qel_test::PoolSize;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;

// Offsets dx = -1, 0, 1 on one row. Operands on x 0..2 give one result pixel, at x 1.
const QelImage<QelBool> kAlongX = Neighbourhood(QelRect{-1, 0, 0, 0, 1, 0, 0, 0});
// Only the origin, so each result pixel is compared with b at the same position.
const QelImage<QelBool> kOrigin = Neighbourhood(QelRect{0, 0, 0, 0, 0, 0, 0, 0});

std::pair<std::string, std::string> Failure(const std::function<void()>& f) {
    // Capture begins before the call, so the per-task error lines end up in the first string.
    testing::internal::CaptureStdout();
    const std::string message = ThrownMessage(f);
    return {testing::internal::GetCapturedStdout(), message};
}

template <class T>
void ExpectTheThresholdExamples() {
    using R = QelLocalDifferenceCost<T>;
    const auto a = Row<T>({10, 20, 30});
    // a(1) = 20 meets b(2) = 20: false from threshold 1 on.
    const auto b = Row<T>({30, 10, 20});
    // The minimum distance is 0, and 0 < 0 is false, so no neighbour lies below the threshold and
    // the result is true.
    const auto at0 = QelMinLocalDifferenceThr<R>(a, b, kAlongX, R(0));
    EXPECT_EQ(Bounds(at0.GetRoD()), (std::vector<int>{1, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(Read(at0), (qel_test::Pixels<QelBool>{1}));
    // At threshold 1, 0 < 1 makes a neighbour lie below, so the result is false.
    EXPECT_EQ(Read(QelMinLocalDifferenceThr<R>(a, b, kAlongX, R(1))),
              (qel_test::Pixels<QelBool>{0}));
    // The smallest distance is exactly 10.
    const auto far = Row<T>({10, 99, 30});
    // The distances are 10, 79 and 10. None is below 10, but 10 < 11, so the result flips between
    // thresholds 10 and 11.
    EXPECT_EQ(Read(QelMinLocalDifferenceThr<R>(a, far, kAlongX, R(10))),
              (qel_test::Pixels<QelBool>{1}));
    EXPECT_EQ(Read(QelMinLocalDifferenceThr<R>(a, far, kAlongX, R(11))),
              (qel_test::Pixels<QelBool>{0}));
    // Two channels against one neighbour (2, 2): S = 8, below 9 whatever the threshold's sign.
    const auto zero = Row<T>({0, 0}, 2), two = Row<T>({2, 2}, 2);
    // The threshold is squared before comparing, so 3 and -3 both give 9, and 8 < 9.
    for (const R t : {R(3), R(-3)})
        EXPECT_EQ(Read(QelMinLocalDifferenceL2Thr<R>(zero, two, kOrigin, t)),
                  (qel_test::Pixels<QelBool>{0}));
    // At threshold 2, the square is 4 and 8 is not below it, so the result is true.
    EXPECT_EQ(Read(QelMinLocalDifferenceL2Thr<R>(zero, two, kOrigin, R(2))),
              (qel_test::Pixels<QelBool>{1}));
}

TEST(MinLocalDifferenceThresholds, TheExamples) {
    ExpectTheThresholdExamples<QelByte>();
    ExpectTheThresholdExamples<QelShort>();
    ExpectTheThresholdExamples<QelLong>();
    ExpectTheThresholdExamples<QelReal>();
}

TEST(MinLocalDifferenceThresholds, TheWeightedRamp) {
    // One channel, one neighbour: S is the squared difference of the two pixels.
    const auto a = Row<QelByte>({0, 0, 0, 0, 0, 0});
    const auto b = Row<QelByte>({1, 2, 3, 4, 5, 200});  // S = 1, 4, 9, 16, 25, 40000
    using W = std::vector<QelByte>;
    // The squared thresholds are 4 and 16. S = 1 is below 4 and gives 0. S = 4 is at the start of
    // the ramp and gives 0 + 200 * (4 - 4) / 12 = 0. S = 9 gives 200 * 5 / 12. Values from 16 on
    // give 200.
    EXPECT_EQ(Read(QelMinLocalDifferenceL2Weighted<QelByte, QelLong>(a, b, kOrigin, 2, 4,
                                                                     QelByte(0), QelByte(200))),
              (W{0, 0, 200 * 5 / 12, 200, 200, 200}));
    // Reversed thresholds: a plain step at 16.
    EXPECT_EQ(Read(QelMinLocalDifferenceL2Weighted<QelByte, QelLong>(a, b, kOrigin, 4, 2,
                                                                     QelByte(0), QelByte(200))),
              (W{0, 0, 0, 200, 200, 200}));
    // Two channels: S of 2 gives 0, of 10 gives 200 * 6 / 12 = 100.
    const auto a2 = Row<QelLong>({0, 0}, 2);
    // b3 gives S = 1 + 1 = 2, which is below 4. b10 gives S = 1 + 9 = 10, halfway along the 4..16
    // ramp.
    const auto b3 = Row<QelLong>({1, 1}, 2), b10 = Row<QelLong>({1, 3}, 2);
    const auto ramp = [](const QelImage<QelLong>& a, const QelImage<QelLong>& b) {
        return Read(QelMinLocalDifferenceL2Weighted<QelLong, QelLong>(a, b, kOrigin, 2, 4,
                                                                      QelLong(0), QelLong(200)));
    };
    EXPECT_EQ(ramp(a2, b3), (std::vector<QelLong>{0}));
    EXPECT_EQ(ramp(a2, b10), (std::vector<QelLong>{100}));
    // A falling ramp truncates toward zero: 100 + (-56 * 5) / 12 = 100 - 23.
    EXPECT_EQ(Read(QelMinLocalDifferenceL2Weighted<QelByte, QelLong>(
                  Row<QelByte>({0}), Row<QelByte>({3}), kOrigin, 2, 4, QelByte(100), QelByte(44))),
              (W{QelByte(100 + (44 - 100) * 5 / 12)}));
    // Double: the same ramp without truncation.
    const auto d = QelMinLocalDifferenceL2Weighted<QelReal, QelReal>(
        Row<QelReal>({0}), Row<QelReal>({std::sqrt(10.0)}), kOrigin, 2.0, 4.0, 0.0, 200.0);
    // sqrt(10) squared is 10 only up to rounding, hence the tolerance.
    EXPECT_NEAR(Read(d)[0], 200.0 * 6.0 / 12.0, 1e-9);
    // A NaN distance counts as below the lower threshold.
    EXPECT_EQ(Read(QelMinLocalDifferenceL2Weighted<QelReal, QelReal>(
                  Row<QelReal>({0}), Row<QelReal>({qel_test::NaN}), kOrigin, 2.0, 4.0, 7.0, 9.0)),
              (std::vector<QelReal>{7.0}));
}

TEST(MinLocalDifferenceThresholds, LongArithmeticWraps) {
    // Short pixels 65535 apart square to 4294836225, -131071 in 32 bits: below any positive
    // squared threshold.
    const auto a = Row<QelShort>({-32768}), b = Row<QelShort>({32767});
    EXPECT_EQ(Read(QelMinLocalDifferenceL2Thr<QelLong>(a, b, kOrigin, 1)),
              (qel_test::Pixels<QelBool>{0}));
    // The absolute sum 65535 is not below 65535, so the result is true.
    EXPECT_EQ(Read(QelMinLocalDifferenceThr<QelLong>(a, b, kOrigin, 65535)),
              (qel_test::Pixels<QelBool>{1}));
    // A threshold of 65536 squares to 0 in 32 bits.
    EXPECT_EQ(Read(QelMinLocalDifferenceL2Thr<QelLong>(Row<QelShort>({0}), Row<QelShort>({1}),
                                                       kOrigin, 65536)),
              (qel_test::Pixels<QelBool>{1}));
}

TEST(MinLocalDifferenceThresholds, ThresholdsAtTheEndsOfTheByteRange) {
    // D = 255 on one channel, 510 on two: thresholds up to D give true, beyond it false.
    // 40 pixels: a vector of 32 and a remainder.
    const auto a = Row<QelByte>(qel_test::Pixels<QelByte>(40, 0));
    const auto b = Row<QelByte>(qel_test::Pixels<QelByte>(40, 255));
    const auto a2 = Row<QelByte>({0, 0}, 2), b2 = Row<QelByte>({255, 255}, 2);
    // Negative thresholds, including INT32_MIN written as -2147483647 - 1, are below every
    // distance and give true.
    for (const auto& [t, one, two] :
         std::vector<std::tuple<QelLong, bool, bool>>{{-2147483647 - 1, true, true},
                                                      {-5, true, true},
                                                      {0, true, true},
                                                      {255, true, true},
                                                      {256, false, true},
                                                      {510, false, true},
                                                      {511, false, false},
                                                      {2147483647, false, false}}) {
        EXPECT_EQ(Read(QelMinLocalDifferenceThr<QelLong>(a, b, kOrigin, t)),
                  qel_test::Pixels<QelBool>(40, one))
            << t;
        EXPECT_EQ(Read(QelMinLocalDifferenceThr<QelLong>(a2, b2, kOrigin, t)),
                  (qel_test::Pixels<QelBool>{two}))
            << t;
    }
}

TEST(MinLocalDifferenceThresholds, TheAngleScore) {
    // a is one two-channel pixel (3, 4), compared at the origin only.
    const auto score = [](const std::vector<QelReal>& b, double threshold) {
        return Read(QelMinLocalDifferenceAngle(Row<QelReal>({3, 4}, 2), Row<QelReal>(b, 2), kOrigin,
                                               threshold))[0];
    };
    EXPECT_EQ(score({4, 3}, 5), 1.0 - 24.0 / 25.0);
    EXPECT_EQ(score({-3, -4}, 5), 0.0);
    EXPECT_EQ(score({30, 40}, 5), 1.0);
    EXPECT_EQ(score({4, 3}, 5.5), 0.0);
    // Short pixels, two neighbours: the antiparallel one wins.
    const auto a = Row<QelShort>({0, 3, 0, 0, 4, 0}, 2);
    const auto b = Row<QelShort>({4, 9, -3, 3, 9, -4}, 2);
    EXPECT_EQ(Read(QelMinLocalDifferenceAngle(a, b, kAlongX, 5)), (std::vector<QelReal>{0.0}));
}

// A plain coordinate loop of the three decisions over random images, against the operations
// at one and at many tasks.
template <class T>
void ExpectThePlainLoop(int channels, unsigned seed) {
    using R = QelLocalDifferenceCost<T>;
    // Rows of 69 results: whole vectors of 32 and a remainder.
    const QelRect box{0, 0, 0, 0, 70, 9, 0, 0};
    const auto a = RandomImage<T>(box, channels, seed, 12);
    const auto b = RandomImage<T>(QelRect{1, 0, 0, 0, 72, 9, 0, 0}, channels, seed + 1, 12);
    // The box holds the origin, so it passes the shape check, but the predicate leaves the origin
    // and the other diagonal offsets false.
    const auto n =
        Neighbourhood(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, [](const Point& d) { return d.x != d.y; });
    const R t = R(3), lo = R(2), hi = R(5);
    const R t0 = lo * lo, t1 = hi * hi;
    qel_test::Pixels<QelBool> l1, l2;
    std::vector<R> weighted;
    // This region is the intersection x 1..70, y 0..9, shrunk by the 3x3 box.
    ForBox(QelRect{2, 1, 0, 0, 69, 8, 0, 0}, [&](const Point& p) {
        bool l1Below = false, l2Below = false;
        R m = 0;
        bool first = true;
        ForBox(n.GetRoD().Rect(), [&](const Point& d) {
            if (!n(d, 0)) return;
            R dist = 0, s = 0;
            for (int c = 0; c < channels; ++c) {
                // The channel difference is taken in R, and the absolute and squared sums
                // accumulate in R.
                const R x = R(a(p, c)) - R(b(Add(p, d), c));
                dist += x < 0 ? -x : x;
                s += x * x;
            }
            // Each flag records whether any neighbour falls strictly below the threshold. The
            // stored result is its negation.
            l1Below |= dist < t;
            l2Below |= s < t * t;
            // m keeps the smallest squared sum, and the first neighbour always sets it.
            m = first || s < m ? s : m;
            first = false;
        });
        l1.push_back(!l1Below);
        l2.push_back(!l2Below);
        // Below lo squared gives lo, from hi squared up gives hi, and in between the value is
        // linear. Integer types truncate in the division.
        weighted.push_back(m < t0 ? lo : m < t1 ? lo + (hi - lo) * (m - t0) / (t1 - t0) : hi);
    });
    // One task and seven tasks must both match the loop.
    for (const int tasks : {1, 7}) {
        const PoolSize pool(tasks);
        EXPECT_EQ(Read(QelMinLocalDifferenceThr<R>(a, b, n, t)), l1) << channels;
        qel_test::ExpectSameOnBothBuilds("Thr",
                                         [&] { return QelMinLocalDifferenceThr<R>(a, b, n, t); });
        EXPECT_EQ(Read(QelMinLocalDifferenceL2Thr<R>(a, b, n, t)), l2) << channels;
        EXPECT_EQ(Read(QelMinLocalDifferenceL2Weighted<R, R>(a, b, n, lo, hi, lo, hi)), weighted)
            << channels;
        qel_test::ExpectSameOnBothBuilds("Weighted", [&] {
            return QelMinLocalDifferenceL2Weighted<R, R>(a, b, n, lo, hi, lo, hi);
        });
    }
}

TEST(MinLocalDifferenceThresholds, MatchAPlainLoop) {
    for (const int c : {1, 2, 3}) {
        ExpectThePlainLoop<QelByte>(c, 10 * c);
        ExpectThePlainLoop<QelShort>(c, 10 * c + 1);
        ExpectThePlainLoop<QelLong>(c, 10 * c + 2);
        ExpectThePlainLoop<QelReal>(c, 10 * c + 3);
    }
}

TEST(MinLocalDifferenceThresholds, Refusals) {
    // Two tasks, so each failure prints two report lines.
    const PoolSize pool(2);
    const QelRect box{0, 0, 0, 0, 5, 3, 0, 0};
    const auto four = RandomImage<QelByte>(box, 4, 1), one = RandomImage<QelByte>(box, 1, 2);
    const auto three = RandomImage<QelReal>(box, 3, 3);
    auto [out, message] =
        Failure([&] { QelMinLocalDifferenceThr<QelLong>(four, four, kAlongX, 1); });
    EXPECT_EQ(message, "QelMinLocalDiffereceThr: it is only implemented for 1,2 and 3 channels");
    EXPECT_EQ(out,
              "Error en CTask 0 de tipo CTaskMinLocalDifferenceThr<int, unsigned char>\n"
              "Error en CTask 1 de tipo CTaskMinLocalDifferenceThr<int, unsigned char>\n");
    std::tie(out, message) =
        Failure([&] { QelMinLocalDifferenceL2Thr<QelLong>(four, four, kAlongX, 1); });
    EXPECT_EQ(message, "QelMinLocalDiffereceL2Thr: it is only implemented for 1,2 and 3 channels");
    std::tie(out, message) = Failure([&] {
        QelMinLocalDifferenceL2Weighted<QelByte, QelLong>(four, four, kAlongX, 1, 2, QelByte(0),
                                                          QelByte(1));
    });
    EXPECT_EQ(message,
              "QelMinLocalDiffereceL2Weighted: it is only implemented for 1,2 and 3 channels");
    EXPECT_EQ(out,
              "Error en CTask 0 de tipo CTaskMinLocalDifferenceL2Weighted<unsigned char, int, "
              "unsigned char>\n"
              "Error en CTask 1 de tipo CTaskMinLocalDifferenceL2Weighted<unsigned char, int, "
              "unsigned char>\n");
    // One channel and four channels are both refused by Angle, which takes only two.
    for (const auto* image : {&one, &four}) {
        std::tie(out, message) =
            Failure([&] { QelMinLocalDifferenceAngle(*image, *image, kAlongX, 1.0); });
        EXPECT_EQ(message, "QelMinLocalDifferenceAngle: it is only implemented for 2 channels");
        EXPECT_EQ(out,
                  "Error en CTask 0 de tipo CTaskMinLocalDifferenceAngle<unsigned char>\n"
                  "Error en CTask 1 de tipo CTaskMinLocalDifferenceAngle<unsigned char>\n");
    }

    // Channel counts first, before the neighbourhood.
    const QelImage<QelBool> none(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 2, false);
    EXPECT_EQ(ThrownMessage([&] { QelMinLocalDifferenceThr<QelLong>(four, one, none, 1); }),
              "QelMinLocalDifferenceThr: it only allows images with the same number of channels");
    EXPECT_EQ(ThrownMessage([&] { QelMinLocalDifferenceL2Thr<QelLong>(four, one, none, 1); }),
              "QelMinLocalDifferenceThr: it only allows images with the same number of channels");
    EXPECT_EQ(ThrownMessage([&] {
                  QelMinLocalDifferenceL2Weighted<QelLong, QelLong>(four, one, none, 1, 2,
                                                                    QelLong(0), QelLong(1));
              }),
              "QelMinLocalDifferenceWeighted: it only allows images with the same number of "
              "channels");
    EXPECT_EQ(ThrownMessage([&] { QelMinLocalDifferenceAngle(four, one, none, 1.0); }),
              "QelMinLocalDifferenceAngle: it only allows images with the same number of "
              "channels");
    // Neighbourhoods that would read outside a, or across b's channels.
    const auto right = Neighbourhood(QelRect{1, 0, 0, 0, 1, 0, 0, 0});
    // right lacks the origin in its box, and none has two channels. Each shape is refused by all
    // four forms.
    for (const QelImage<QelBool>* n : {&right, &none}) {
        EXPECT_EQ(
            ThrownMessage([&] { QelMinLocalDifferenceThr<QelReal>(three, three, *n, 1.0); }),
            "QelMinLocalDifferenceThr: Dimensions of the neighbourhood image are not allowed");
        EXPECT_EQ(
            ThrownMessage([&] { QelMinLocalDifferenceL2Thr<QelReal>(three, three, *n, 1.0); }),
            "QelMinLocalDifferenceL2Thr: Dimensions of the neighbourhood image are not allowed");
        EXPECT_EQ(ThrownMessage([&] {
                      QelMinLocalDifferenceL2Weighted<QelReal, QelReal>(three, three, *n, 1.0, 2.0,
                                                                        0.0, 1.0);
                  }),
                  "QelMinLocalDifferenceL2Weighted: Dimensions of the neighbourhood image are not "
                  "allowed");
        EXPECT_EQ(ThrownMessage([&] { QelMinLocalDifferenceAngle(three, three, *n, 1.0); }),
                  "QelMinLocalDifferenceAngle: Dimensions of the neighbourhood image are not "
                  "allowed");
    }
    // The box holds the origin but has no true pixel. Thr then fails in the displacement-array
    // builder.
    const auto empty = Neighbourhood(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, [](auto&) { return false; });
    EXPECT_EQ(ThrownMessage([&] { QelMinLocalDifferenceThr<QelReal>(three, three, empty, 1.0); }),
              "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener como "
              "mínimo un pixel");
}

}  // namespace
