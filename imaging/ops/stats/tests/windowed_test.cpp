#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/arith/additive.h"
#include "imaging/ops/arith/divide.h"
#include "imaging/ops/arith/minmax.h"
#include "imaging/ops/arith/multiply.h"
#include "imaging/ops/convolution/conv.h"
#include "imaging/ops/convolution/separable.h"
#include "imaging/ops/convolution/window_sum.h"
#include "imaging/ops/pointwise/sqr.h"
#include "imaging/ops/stats/sums.h"
#include "imaging/ops/stats/windowed.h"
#include "imaging/ops/stats/windowed_mask.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Bits;
using qel_test::Bounds;
using qel_test::Image;
using qel_test::PoolSize;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;

using Box = std::vector<int>;

// A build's name in failure reports, between commas.
std::string BuildName(detail::VectorBuild build) {
    return build == detail::VectorBuild::Widest ? ", widest, "
           : build == detail::VectorBuild::Wide ? ", wide, "
                                                : ", baseline, ";
}

// The three statistics of one image and window, side by side.
struct Stats {
    QelImage<QelReal> mean, deviation, variance;
};
template <class T, class Window>
Stats Windowed(const QelImage<T>& image, const Window& window) {
    return {QelMean(image, window), QelStdDeviation(image, window), QelVariance(image, window)};
}

TEST(WindowedStatistics, MasksAreUnreflectedAndWeightsReflected) {
    std::vector<QelByte> pixels;
    for (int x = 0; x < 10; ++x) pixels.push_back(static_cast<QelByte>(x * x));
    const QelImage<QelByte> image = Row<QelByte>(pixels);
    const auto expectMeans = [&](const QelImage<QelReal>& mean, int begin, int first) {
        EXPECT_EQ(Bounds(mean.GetRoD()), (Box{begin, 0, 0, 0, begin + 7, 0, 0, 0}));
        for (int x = begin; x <= begin + 7; ++x) {
            const int a = x - begin + first;
            EXPECT_EQ(mean(x, 0, 0, 0, 0), (a * a + (a + 1) * (a + 1) + (a + 2) * (a + 2)) / 3.0);
        }
    };
    // Windows on x 0..2: a mask gives x..x+2 at x = 0..7, weights x-2..x at x = 2..9.
    expectMeans(QelMean(image, Row<QelBool>({true, true, true})), 0, 0);
    expectMeans(QelMean(image, Row<QelLong>({1, 1, 1})), 2, 0);
    expectMeans(QelMean(image, Row<QelReal>({1.0, 1.0, 1.0})), 2, 0);
    expectMeans(QelMean(image, QelKernel<QelLong>(Row<QelLong>({1, 1, 1}))), 2, 0);
    expectMeans(QelMean(image, QelKernel<QelReal>(Row<QelReal>({1.0, 1.0, 1.0}))), 2, 0);

    // A window over (-1,-1)-(1,1) leaves (1,1)-(98,98) of (0,0)-(99,99) in every form; a lone
    // true pixel at the centre of a 5x5 mask gives the image, deviation and variance 0.
    const QelImage<QelShort> square(QelRect{0, 0, 0, 0, 99, 99, 0, 0}, 1, QelShort{-7});
    const QelRect three{-1, -1, 0, 0, 1, 1, 0, 0};
    for (const QelImage<QelReal>& r :
         {QelMean(square, QelImage<QelBool>(three, 1, true)),
          QelStdDeviation(square, QelImage<QelLong>(three, 1, QelLong{2})),
          QelVariance(square, QelImage<QelReal>(three, 1, 0.5)),
          QelMean(square, QelKernel<QelLong>(QelImage<QelLong>(three, 1, QelLong{1})))})
        EXPECT_EQ(Bounds(r.GetRoD()), (Box{1, 1, 0, 0, 98, 98, 0, 0}));
    QelImage<QelBool> centre(QelRect{-2, -2, 0, 0, 2, 2, 0, 0}, 1, false);
    centre.SetPixel(0, 0, 0, 0, 0, true);
    const QelImage<QelByte> ramp = Image<QelByte>(6, 6, 1, qel_test::Random<QelByte>(36, 3));
    const Stats lone = Windowed(ramp, centre);
    EXPECT_EQ(Bounds(lone.mean.GetRoD()), (Box{2, 2, 0, 0, 3, 3, 0, 0}));
    for (int y = 2; y <= 3; ++y)
        for (int x = 2; x <= 3; ++x) {
            EXPECT_EQ(lone.mean(x, y, 0, 0, 0), ramp(x, y, 0, 0, 0));
            EXPECT_EQ(lone.deviation(x, y, 0, 0, 0), 0.0);
            EXPECT_EQ(lone.variance(x, y, 0, 0, 0), 0.0);
        }

    // Too large a window: an empty result.
    EXPECT_TRUE(QelMean(image, QelImage<QelBool>(QelRect{0, 0, 0, 0, 10, 0, 0, 0}, 1, true))
                    .GetRoD()
                    .EmptyP());
}

TEST(WindowedStatistics, Failures) {
    const QelImage<QelByte> image = Row<QelByte>({1, 2, 3, 4});
    const QelRect box{0, 0, 0, 0, 1, 0, 0, 0};
    const QelImage<QelBool> mask2(box, 2, true);
    const QelImage<QelLong> long2(box, 2, QelLong{1});
    const QelImage<QelReal> real2(box, 2, 1.0);
    for (const std::string name : {"QelMean", "QelStdDeviation", "QelVariance"}) {
        const std::string message = name + " only allows a mask with one channel";
        const auto call = [&](const auto& window) {
            return ThrownMessage([&] {
                if (name == "QelMean") QelMean(image, window);
                if (name == "QelStdDeviation") QelStdDeviation(image, window);
                if (name == "QelVariance") QelVariance(image, window);
            });
        };
        EXPECT_EQ(call(mask2), message);
        EXPECT_EQ(call(long2), message);
        EXPECT_EQ(call(real2), message);
        EXPECT_EQ(call(QelKernel<QelLong>(long2)), message);
        EXPECT_EQ(call(QelKernel<QelReal>(real2)), message);
    }
    // An all-false mask: the window sum's own message.
    EXPECT_EQ(ThrownMessage([&] {
                  QelVariance(image, QelImage<QelBool>(box, 1, false));
              }).rfind("QelDisplacementArray::FromNonZeroPixels ", 0),
              0u);
    // Weights summing to 0: infinities and NaN, no error.
    const QelImage<QelReal> mean = QelMean(image, Row<QelLong>({-1, 0, 1}));
    EXPECT_EQ(Read(mean), (std::vector<double>{-qel_test::Inf, -qel_test::Inf}));
    EXPECT_TRUE(std::isnan(
        QelMean(Row<QelByte>({5, 5, 5}), Row<QelReal>({-1.0, 0.0, 1.0}))(2, 0, 0, 0, 0)));
}

// The results are the composition of the library's operations, bit for bit: window sums or
// convolutions of the image and of its squares, then the pixel-wise steps.
template <class S, class N>
Stats Composed(const QelImage<S>& s1, const QelImage<S>& s2, N n) {
    const QelImage<QelReal> a = s1, b = s2;
    const double nd = static_cast<double>(n);
    const QelImage<QelReal> sq = QelSqr<QelReal, QelReal>(a);
    Stats r{a / nd, {}, (b - sq / nd) / nd};
    r.deviation = QelSqrt(QelMax(0.0, nd * b - sq)) / nd;
    return r;
}

void ExpectSame(const Stats& got, const Stats& expected, bool deviation, const std::string& what) {
    EXPECT_EQ(Bounds(got.mean.GetRoD()), Bounds(expected.mean.GetRoD())) << what;
    EXPECT_EQ(Bits(Read(got.mean)), Bits(Read(expected.mean))) << what;
    EXPECT_EQ(Bits(Read(got.variance)), Bits(Read(expected.variance))) << what;
    if (deviation) {
        EXPECT_EQ(Bits(Read(got.deviation)), Bits(Read(expected.deviation))) << what;
    }
}

// The deviation of 32-bit sums with a 32-bit N, from the exact N·S2 - S1².
QelImage<QelReal> ExactDeviation(const QelImage<QelLong>& s1, const QelImage<QelLong>& s2,
                                 QelLong n) {
    QelImage<QelReal> r(s1.GetRoD(), s1.GetCSz(), QelUndefinedPixels<QelReal>());
    const auto a = Read(s1), b = Read(s2);
    std::vector<double> out;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::int64_t d = std::int64_t{n} * b[i] - std::int64_t{a[i]} * a[i];
        out.push_back(std::sqrt(static_cast<double>(d > 0 ? d : 0)) / n);
    }
    r.SetPixels(out.data());
    return r;
}

template <class T>
void CheckAgainstComposition(unsigned seed) {
    const QelImage<T> image = Image<T>(37, 23, 3, qel_test::Random<T>(37 * 23 * 3, seed), -4, 6);
    QelImage<QelBool> mask = Image<QelBool>(QelRect{-1, -2, 0, 0, 2, 1, 0, 0}, 1,
                                            {1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 1, 0});
    const QelImage<QelReal> realWeights = Image<QelReal>(
        QelRect{0, -1, 0, 0, 2, 1, 0, 0}, 1, {0.5, 1.0, 0.0, 2.0, 0.25, 1.5, 0.75, 1.0, 3.0});
    const QelKernel<QelReal> realKernel(Row<QelReal>({0.5, 1.0, 0.5}),
                                        Image<QelReal>(1, 3, 1, {1.0, 2.0, 1.0}, 0, -1),
                                        QelImage<QelReal>(), QelImage<QelReal>());
    using S = QelSumResult<T>;
    for (int threads : {1, 8}) {
        const PoolSize pool(threads);
        const std::string what =
            std::to_string(sizeof(T)) + " bytes, " + std::to_string(threads) + " threads";
        ExpectSame(Windowed(image, mask),
                   Composed(QelSum<S, T>(image, mask), QelSum<S, S>(QelSqr<S, T>(image), mask),
                            QelSum<QelLong, QelBool>(mask)),
                   true, "mask, " + what);
        ExpectSame(Windowed(image, realWeights),
                   Composed(QelConv<QelReal, T>(image, realWeights),
                            QelConv<QelReal, QelReal>(QelSqr<QelReal, T>(image), realWeights),
                            QelSum<QelReal, QelReal>(realWeights)),
                   true, "double weights, " + what);
        ExpectSame(Windowed(image, realKernel),
                   Composed(QelConv<QelReal, T>(image, realKernel),
                            QelConv<QelReal, QelReal>(QelSqr<QelReal, T>(image), realKernel),
                            realKernel.Sum(0)),
                   true, "double kernel, " + what);
        if constexpr (std::is_integral_v<T>) {
            const QelImage<QelLong> longWeights =
                Image<QelLong>(QelRect{-1, 0, 0, 0, 1, 1, 0, 0}, 1, {1, 3, 0, 2, 1, 1});
            const QelKernel<QelLong> longKernel(Row<QelLong>({1, 2, 1}),
                                                Image<QelLong>(1, 2, 1, {1, 1}, 0, 0),
                                                QelImage<QelLong>(), QelImage<QelLong>());
            const auto s1 = QelConv<QelLong, T>(image, longWeights);
            const auto s2 = QelConv<QelLong, QelLong>(QelSqr<QelLong, T>(image), longWeights);
            const QelLong n = QelSum<QelLong, QelLong>(longWeights);
            const Stats w = Windowed(image, longWeights);
            ExpectSame(w, Composed(s1, s2, n), false, "long weights, " + what);
            EXPECT_EQ(Bits(Read(w.deviation)), Bits(Read(ExactDeviation(s1, s2, n)))) << what;
            const auto k1 = QelConv<QelLong, T>(image, longKernel);
            const auto k2 = QelConv<QelLong, QelLong>(QelSqr<QelLong, T>(image), longKernel);
            const Stats k = Windowed(image, longKernel);
            ExpectSame(k, Composed(k1, k2, longKernel.Sum(0)), false, "long kernel, " + what);
            EXPECT_EQ(Bits(Read(k.deviation)),
                      Bits(Read(ExactDeviation(k1, k2, longKernel.Sum(0)))))
                << what;
        }
    }
}

TEST(WindowedStatistics, RandomImagesAreTheCompositionBitForBit) {
    CheckAgainstComposition<QelBool>(1);
    CheckAgainstComposition<QelByte>(2);
    CheckAgainstComposition<QelShort>(3);
    CheckAgainstComposition<QelLong>(4);
    CheckAgainstComposition<QelReal>(5);
}

// Box windows of ones over integer images: the same bits as the window sums and convolutions
// for narrow and wide boxes (direct sums along x for each width up to 4, running ones in vectors
// beyond), off-centre ones, three planes of two channels, wrapping 32-bit sums, bool pixels stored
// as bytes above 1, 32- and 64-bit sums for double weights, on both vector builds and at 1 and 8
// threads.
template <class T>
void CheckBoxWindows(unsigned seed) {
    const QelRect frame{-5, 3, 0, 0, 35, 31, 2, 0};
    qel_test::Pixels<T> pixels = qel_test::Random<T>(41 * 29 * 3 * 2, seed);
    if constexpr (std::is_same_v<T, QelBool>)
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<QelByte>(i * 37);
    const QelImage<T> image = Image<T>(frame, 2, pixels);
    using S = QelSumResult<T>;
    for (const QelRect box : {QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, QelRect{0, -3, 0, 0, 0, 2, 0, 0},
                              QelRect{-2, 1, 0, 0, 4, 3, 0, 0}, QelRect{-7, -7, 0, 0, 7, 7, 0, 0},
                              QelRect{0, 0, 0, 0, 1, 1, 0, 0}, QelRect{-2, -1, 0, 0, 1, 0, 0, 0}}) {
        const QelImage<QelBool> mask(box, 1, true);
        const QelImage<QelLong> longs(box, 1, QelLong{1});
        const QelImage<QelReal> reals(box, 1, 1.0);
        const Stats byMask =
            Composed(QelSum<S, T>(image, mask), QelSum<S, S>(QelSqr<S, T>(image), mask),
                     QelSum<QelLong, QelBool>(mask));
        const auto l1 = QelConv<QelLong, T>(image, longs);
        const auto l2 = QelConv<QelLong, QelLong>(QelSqr<QelLong, T>(image), longs);
        const Stats byLongs = Composed(l1, l2, QelSum<QelLong, QelLong>(longs));
        const QelImage<QelReal> longDeviation =
            ExactDeviation(l1, l2, QelSum<QelLong, QelLong>(longs));
        const Stats byReals = Composed(QelConv<QelReal, T>(image, reals),
                                       QelConv<QelReal, QelReal>(QelSqr<QelReal, T>(image), reals),
                                       QelSum<QelReal, QelReal>(reals));
        for (const detail::VectorBuild build : qel_test::VectorBuilds)
            for (int threads : {1, 8}) {
                const PoolSize pool(threads);
                const qel_test::UseVectorBuild use(build);
                const std::string what = std::to_string(sizeof(T)) + " bytes, box " +
                                         std::to_string(box.BeginX) + "," +
                                         std::to_string(box.BeginY) + ".." +
                                         std::to_string(box.EndX) + "," + std::to_string(box.EndY) +
                                         BuildName(build) + std::to_string(threads) + " threads";
                ExpectSame(Windowed(image, mask), byMask, true, "mask, " + what);
                const Stats w = Windowed(image, longs);
                ExpectSame(w, byLongs, false, "long ones, " + what);
                EXPECT_EQ(Bits(Read(w.deviation)), Bits(Read(longDeviation))) << what;
                ExpectSame(Windowed(image, reals), byReals, true, "double ones, " + what);
            }
    }
}

TEST(WindowedStatistics, BoxWindowsOfOnesAreTheCompositionBitForBit) {
    CheckBoxWindows<QelBool>(6);
    CheckBoxWindows<QelByte>(7);
    CheckBoxWindows<QelShort>(8);
    CheckBoxWindows<QelLong>(9);
}

// Double images under masks take one pass (sums of squares formed on the fly, runs cut into
// chunks; windows of more than 32 pixels four rows at a time, the rows' moves from shared
// loads): the composition's bits for sliding and direct masks, rows of several chunks starting
// off a restart, rows left over from the fours, a ragged mask (rows of different extents, one
// with a gap) off the origin, a mask two planes deep, two channels, infinities, NaN and -0.0
// inside shared windows, a result large enough to be written past the caches, on both vector
// builds, 1 and 8 threads. The four rows' input lines are copied into a ring that the next four
// rows reuse: boxes 4 and 3 rows tall (one term of all four rows, none), a mask with an empty
// middle row, and the large result's many groups of rows.
TEST(WindowedStatistics, DoubleMasksAreTheCompositionBitForBit) {
    const int w = 2100, h = 27;
    qel_test::Pixels<QelReal> pixels = qel_test::Random<QelReal>(w * h * 2, 12);
    pixels[3 * w + 40] = INFINITY, pixels[5 * w + 1500] = NAN, pixels[9 * w + 7] = -0.0;
    pixels[14 * w + 700] = -INFINITY, pixels[w * h + 18 * w + 1030] = NAN;
    const QelImage<QelReal> image = Image<QelReal>(w, h, 2, pixels, -13, 4);
    const QelImage<QelBool> sparse =
        Image<QelBool>(QelRect{-1, 0, 0, 0, 2, 1, 0, 0}, 1, {1, 0, 0, 1, 0, 1, 0, 0});
    // 12 x 8 from (-2,-3): each row true over its own extent, row 5 with a gap.
    qel_test::Pixels<QelBool> ragged(12 * 8, 0);
    const int from[8] = {3, 1, 0, 0, 2, 0, 4, 6}, to[8] = {6, 8, 11, 10, 11, 11, 9, 7};
    for (int y = 0; y < 8; ++y)
        for (int x = from[y]; x <= to[y]; ++x) ragged[y * 12 + x] = y != 5 || x < 4 || x > 6;
    // 9 x 7 from (-4,-3), its middle row false.
    qel_test::Pixels<QelBool> gap(9 * 7, 1);
    std::fill_n(gap.begin() + 3 * 9, 9, QelBool{0});
    for (const QelImage<QelBool>& mask :
         {QelImage<QelBool>(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, true),
          QelImage<QelBool>(QelRect{-7, -7, 0, 0, 7, 7, 0, 0}, 1, true), sparse,
          Image<QelBool>(QelRect{-2, -3, 0, 0, 9, 4, 0, 0}, 1, ragged),
          QelImage<QelBool>(QelRect{-4, -2, 0, 0, 4, 1, 0, 0}, 1, true),
          QelImage<QelBool>(QelRect{-15, -1, 0, 0, 15, 1, 0, 0}, 1, true),
          Image<QelBool>(QelRect{-4, -3, 0, 0, 4, 3, 0, 0}, 1, gap)}) {
        const Stats expected = Composed(QelSum<QelReal, QelReal>(image, mask),
                                        QelSum<QelReal, QelReal>(QelSqr<QelReal>(image), mask),
                                        QelSum<QelLong, QelBool>(mask));
        for (const detail::VectorBuild build : qel_test::VectorBuilds)
            for (int threads : {1, 8}) {
                const PoolSize pool(threads);
                const qel_test::UseVectorBuild use(build);
                ExpectSame(Windowed(image, mask), expected, true,
                           "mask " + std::to_string(mask.GetRoD().Rect().EndX) + "," +
                               std::to_string(mask.GetRoD().Rect().EndY) + BuildName(build) +
                               std::to_string(threads));
            }
    }
    const QelImage<QelReal> planes = Image<QelReal>(QelRect{0, 0, 0, 0, 300, 14, 2, 0}, 1,
                                                    qel_test::Random<QelReal>(301 * 15 * 3, 19));
    const QelImage<QelBool> deep(QelRect{-2, -2, 0, 0, 2, 2, 1, 0}, 1, true);
    ExpectSame(Windowed(planes, deep),
               Composed(QelSum<QelReal, QelReal>(planes, deep),
                        QelSum<QelReal, QelReal>(QelSqr<QelReal>(planes), deep),
                        QelSum<QelLong, QelBool>(deep)),
               true, "two planes deep");
    // Lines too short for the ring (the window reaches over a quarter line): read in place.
    const QelImage<QelReal> narrow =
        Image<QelReal>(26, 30, 1, qel_test::Random<QelReal>(26 * 30, 21));
    const QelImage<QelBool> box(QelRect{-7, -7, 0, 0, 7, 7, 0, 0}, 1, true);
    for (int threads : {1, 8}) {
        const PoolSize pool(threads);
        ExpectSame(Windowed(narrow, box),
                   Composed(QelSum<QelReal, QelReal>(narrow, box),
                            QelSum<QelReal, QelReal>(QelSqr<QelReal>(narrow), box),
                            QelSum<QelLong, QelBool>(box)),
                   true, "narrow, " + std::to_string(threads));
    }
    // A result of 16 MiB or more is written past the caches: rows of 2050 pixels start at every
    // alignment.
    qel_test::Pixels<QelReal> large = qel_test::Random<QelReal>(2064 * 1038, 20);
    large[500 * 2064 + 1000] = NAN, large[700 * 2064 + 3] = -INFINITY;
    const QelImage<QelReal> big = Image<QelReal>(2064, 1038, 1, large);
    const Stats bigExpected = Composed(QelSum<QelReal, QelReal>(big, box),
                                       QelSum<QelReal, QelReal>(QelSqr<QelReal>(big), box),
                                       QelSum<QelLong, QelBool>(box));
    for (int threads : {1, 8}) {
        const PoolSize pool(threads);
        ExpectSame(Windowed(big, box), bigExpected, true, "16 MiB, " + std::to_string(threads));
    }
}

// Small sliding masks with AVX-512: each run's means are the sliding sums of QelSum's AVX-512
// form divided by N, bit for bit, for a 3 x 3 box over rows 40 pixels apart and a scattered
// window with subtracted parts; runs shorter than a stretch, cut inside a group of stretches and
// of several chunks, every phase class, infinities, NaN and -0.0; nothing written outside the
// run.
TEST(WindowedStatistics, SmallMaskMeansAreTheSlidingSumsOverN) {
    if (detail::ProcessorVectorBuild() != detail::VectorBuild::Widest) GTEST_SKIP() << "no AVX-512";
    const std::ptrdiff_t margin = 80, size = 2600;
    qel_test::Pixels<QelReal> data = qel_test::Random<QelReal>(size + 2 * margin, 43);
    data[margin + 100] = INFINITY, data[margin + 1500] = NAN, data[margin + 7] = -0.0;
    data[margin + 2200] = -INFINITY;
    const QelReal* in = data.data() + margin;
    const std::vector<std::int64_t> box{-41, -40, -39, -1, 0, 1, 39, 40, 41}, enterBox{-39, 1, 41},
        leaveBox{-41, -1, 39}, plus{-20, 3, 17, -5, 0}, minus{2}, enterPlus{4, -19, 18},
        enterMinus{3}, leavePlus{-4, 19, -18}, leaveMinus{-3};
    struct Window {
        detail::WindowOffsets full, enter, leave;
        double n;
    };
    const Window windows[] = {{{box.data(), 9}, {enterBox.data(), 3}, {leaveBox.data(), 3}, 9.0},
                              {{plus.data(), 5, minus.data(), 1},
                               {enterPlus.data(), 3, enterMinus.data(), 1},
                               {leavePlus.data(), 3, leaveMinus.data(), 1},
                               3.0}};
    for (const Window& w : windows)
        for (const std::ptrdiff_t n : {1, 9, 32, 33, 255, 300, 1023, 1025, 2500})
            for (const std::ptrdiff_t phase : {0, 1, 31, 32, 45, 300}) {
                const auto groups = detail::OffsetGroups(w.full);
                std::vector<QelReal> expected(n + 16, -7.0), got(n + 16, -7.0);
                detail::avx512::SlidingDoubleSums(expected.data() + 8, nullptr, in, n, phase,
                                                  groups.data(), groups.size(), w.enter, w.leave);
                for (std::ptrdiff_t i = 0; i < n; ++i) expected[8 + i] /= w.n;
                detail::avx512::SmallMaskMeanRun(got.data() + 8, in, n, phase, groups.data(),
                                                 groups.size(), w.enter, w.leave, w.n);
                EXPECT_EQ(Bits(got), Bits(expected))
                    << w.full.nplus << " terms, n " << n << ", phase " << phase;
            }
}

// Double weights take one pass (squares formed band by band, sums and combine run by run): the
// composition's bits for rows so wide that a band holds only a few of them (several bands per
// part, the last one short), weights with zeros (summed run by run) and a whole box of them
// (four rows at a time), negative and fractional weights, infinities, NaN and -0.0, planes under
// weights three planes deep, a byte image, two channels, on both vector builds, 1 and 8 threads.
template <class T>
void CheckWeights(const QelImage<T>& image, const QelImage<QelReal>& weights,
                  const std::string& what) {
    const Stats expected = Composed(QelConv<QelReal, T>(image, weights),
                                    QelConv<QelReal, QelReal>(QelSqr<QelReal, T>(image), weights),
                                    QelSum<QelReal, QelReal>(weights));
    for (const detail::VectorBuild build : qel_test::VectorBuilds)
        for (int threads : {1, 8}) {
            const PoolSize pool(threads);
            const qel_test::UseVectorBuild use(build);
            ExpectSame(Windowed(image, weights), expected, true,
                       what + BuildName(build) + std::to_string(threads));
        }
}

TEST(WindowedStatistics, DoubleWeightsAreTheCompositionBitForBit) {
    const int w = 1 << 14, h = 9;
    qel_test::Pixels<QelReal> pixels = qel_test::Random<QelReal>(w * h * 2, 13);
    pixels[3 * w + 40] = INFINITY, pixels[5 * w + 1500] = NAN, pixels[6 * w + 7] = -0.0;
    pixels[w * h + 2 * w + 100] = -INFINITY;
    const QelImage<QelReal> image = Image<QelReal>(w, h, 2, pixels, -13, 4);
    const QelImage<QelReal> weights = Image<QelReal>(
        QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, {0.5, -1.0, 0.0, 2.0, 0.25, 1.5, 0.0, 1.0, -3.0});
    CheckWeights(image, weights, "3x3");
    // A whole box of weights (no zero): the sums take rows four at a time.
    CheckWeights(
        image,
        Image<QelReal>(QelRect{-2, -1, 0, 0, 1, 1, 0, 0}, 1, qel_test::Random<QelReal>(12, 17)),
        "4x3");
    CheckWeights(image,
                 Image<QelReal>(QelRect{0, -2, 0, 0, 1, 2, 0, 0}, 1,
                                {1.0, 0.5, -2.0, 0.0, 0.125, 3.0, 1.0, 1.0, -0.5, 2.0}),
                 "2x5");
    const QelImage<QelReal> deep = Image<QelReal>(QelRect{-1, 0, -1, 0, 1, 1, 1, 0}, 1,
                                                  qel_test::Random<QelReal>(3 * 2 * 3, 14));
    CheckWeights(Image<QelReal>(QelRect{2, -3, 0, 0, 40, 30, 4, 0}, 2,
                                qel_test::Random<QelReal>(39 * 34 * 5 * 2, 15)),
                 deep, "planes");
    CheckWeights(Image<QelByte>(w, 9, 1, qel_test::Random<QelByte>(w * 9, 16)), weights, "bytes");
}

// Byte windows of 31x31 long ones whose deviation passes 48.2 grey levels: N·S2 - S1² passes
// 2^31 and must not wrap. Against double weights (exact here: every term is below 2^53) and the
// plain per-pixel definition.
TEST(WindowedStatistics, LongWindowDeviationDoesNotWrap) {
    std::vector<QelByte> pixels(40 * 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) pixels[y * 40 + x] = (x + y) % 2 ? 255 : (x < 20 ? 0 : 100);
    const QelImage<QelByte> image = Image<QelByte>(40, 40, 1, pixels);
    const QelRect box{-15, -15, 0, 0, 15, 15, 0, 0};
    const QelImage<QelReal> longs = QelStdDeviation(image, QelImage<QelLong>(box, 1, QelLong{1}));
    const QelImage<QelReal> kernel =
        QelStdDeviation(image, QelKernel<QelLong>(QelImage<QelLong>(box, 1, QelLong{1})));
    const QelImage<QelReal> reals = QelStdDeviation(image, QelImage<QelReal>(box, 1, 1.0));
    EXPECT_EQ(Bits(Read(longs)), Bits(Read(reals)));
    EXPECT_EQ(Bits(Read(kernel)), Bits(Read(reals)));
    // At (15, 15) the window holds 481 pixels of 255 and 480 of 0 or 100.
    double s1 = 0, s2 = 0;
    for (int y = 0; y <= 30; ++y)
        for (int x = 0; x <= 30; ++x)
            s1 += pixels[y * 40 + x], s2 += double(pixels[y * 40 + x]) * pixels[y * 40 + x];
    EXPECT_EQ(longs(15, 15, 0, 0, 0), std::sqrt(961 * s2 - s1 * s1) / 961);
    EXPECT_GT(longs(15, 15, 0, 0, 0), 100.0);
}

}  // namespace
