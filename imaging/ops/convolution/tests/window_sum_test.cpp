#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "imaging/ops/convolution/accum.h"
#include "imaging/ops/convolution/shared_window_rows.h"
#include "imaging/ops/convolution/window_sum.h"
#include "imaging/ops/convolution/window_sum_masked.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

const char* const NoPixelText =
    "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener como mínimo "
    "un pixel";

QelImage<QelBool> Mask(const QelRect& box, int c, const Pixels<QelBool>& pixels) {
    return Image<QelBool>(box, c, pixels);
}
QelImage<QelBool> Box3x3() {
    return Mask(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, Pixels<QelBool>(9, 1));
}

// The plain definition for a one-channel mask over a 2-D image: the sum over the true pixels at
// every position whose whole mask box lies inside.
template <class R, class T>
Pixels<R> Reference(const QelImage<T>& image, const QelImage<QelBool>& mask) {
    const QelRect ir = image.GetRoD().Rect(), mr = mask.GetRoD().Rect();
    Pixels<R> out;
    for (int c = 0; c < image.GetCSz(); ++c)
        for (int y = ir.BeginY - mr.BeginY; y <= ir.EndY - mr.EndY; ++y)
            for (int x = ir.BeginX - mr.BeginX; x <= ir.EndX - mr.EndX; ++x) {
                std::conditional_t<std::is_same_v<R, QelLong>, std::uint32_t, R> s{};
                for (int ky = mr.BeginY; ky <= mr.EndY; ++ky)
                    for (int kx = mr.BeginX; kx <= mr.EndX; ++kx)
                        if (mask(kx, ky, 0, 0, 0)) {
                            if constexpr (std::is_same_v<R, QelLong>)
                                s += static_cast<std::uint32_t>(
                                    static_cast<std::int32_t>(image(x + kx, y + ky, 0, 0, c)));
                            else
                                s += image(x + kx, y + ky, 0, 0, c);
                        }
                out.push_back(static_cast<R>(s));
            }
    return out;
}

void ExpectNear(const std::vector<double>& got, const std::vector<double>& expected,
                double tolerance) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_LE(std::abs(got[i] - expected[i]), tolerance) << i;
}

TEST(QelSumWindow, MaskExamples) {
    const auto image = Image<QelByte>(10, 10, 1, Random<QelByte>(100, 1));
    // The all-true 3 x 3 mask (sliding) and the box (-1,-1)-(1,1) agree, on (1,1)-(8,8).
    const QelImage<QelLong> slid = QelSum<QelLong>(image, Box3x3());
    const QelImage<QelLong> boxed = QelSum<QelLong>(image, QelRect{-1, -1, 0, 0, 1, 1, 0, 0});
    EXPECT_EQ(slid.GetRoD().Rect(), (QelRect{1, 1, 0, 0, 8, 8, 0, 0}));
    EXPECT_EQ(boxed.GetRoD().Rect(), slid.GetRoD().Rect());
    EXPECT_EQ(Read(slid), Read(boxed));
    EXPECT_EQ(Read(slid), (Reference<QelLong>(image, Box3x3())));
    // A second channel subtracts: the centre taken out leaves the eight neighbours.
    Pixels<QelBool> two(18, 1);
    for (int i = 9; i < 18; ++i) two[i] = i == 13;
    const auto ring = Mask(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 2, two);
    const QelImage<QelLong> neighbours = QelSum<QelLong>(image, ring);
    EXPECT_EQ(neighbours(4, 4, 0, 0, 0), slid(4, 4, 0, 0, 0) - image(4, 4, 0, 0, 0));
    // The origin and the two pixels to its right; the single origin gives the input as long.
    const auto right = Mask(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 1, {1, 1, 1});
    const QelImage<QelLong> three = QelSum<QelLong>(Row<QelShort>({1, -2, 3, 4, 5}), right);
    EXPECT_EQ(three.GetRoD().Rect(), (QelRect{0, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(Read(three), (Pixels<QelLong>{2, 5, 12}));
    const auto origin = Mask(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, {1});
    EXPECT_EQ(Read(QelSum<QelLong>(Row<QelShort>({-1, 7}), origin)), (Pixels<QelLong>{-1, 7}));
    // Long sums wrap; bool pixels count 1.
    EXPECT_EQ(Read(QelSum<QelLong>(Row<QelLong>({INT32_MAX, INT32_MAX}),
                                   QelRect{0, 0, 0, 0, 1, 0, 0, 0})),
              (Pixels<QelLong>{-2}));
    EXPECT_EQ(Read(QelSum<QelLong>(Row<QelLong>({INT32_MAX, INT32_MAX}),
                                   Mask(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 1, {1, 1}))),
              (Pixels<QelLong>{-2}));
    EXPECT_EQ(Read(QelSum<QelLong>(Image<QelBool>(4, 1, 1, {1, 0, 1, 1}), right)),
              (Pixels<QelLong>{2, 2}));
}

TEST(QelSumWindow, MaskRefusalsAndEmptyResults) {
    const auto image = Image<QelReal>(4, 3, 1, Pixels<QelReal>(12, 1.0));
    EXPECT_EQ(ThrownMessage([&] {
                  QelSum<QelReal>(image, Image<QelBool>(1, 1, 3, {1, 1, 1}));
              }),
              "QelSum only allows a mask with one or two channels");
    EXPECT_EQ(ThrownMessage([&] {
                  QelSum<QelReal>(image, Mask(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 1, {0, 0}));
              }),
              NoPixelText);
    EXPECT_EQ(ThrownMessage([&] {
                  QelSum<QelReal>(image, Mask(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 2, {1, 0}));
              }),
              NoPixelText);
    // A mask box taller than the image.
    const auto tall = Mask(QelRect{0, 0, 0, 0, 0, 3, 0, 0}, 1, {1, 0, 0, 1});
    EXPECT_TRUE(QelSum<QelReal>(image, tall).GetRoD().EmptyP());
    EXPECT_EQ(ThrownMessage([&] {
                  QelSum<QelReal>(image, QelRect{0, 1, 0, 0, 0, 0, 0, 0});
              }),
              "QelSum: empty rectangle is not allowed");
    EXPECT_TRUE(QelSum<QelReal>(image, QelRect{0, 0, 0, 0, 4, 0, 0, 0}).GetRoD().EmptyP());
}

TEST(QelSumWindow, BoxFormSkipsAndShifts) {
    // (0,0,0,0): no pass; a long image comes back with its own storage, a byte one as a copy.
    const auto longs = Row<QelLong>({1, 2, 3});
    EXPECT_EQ(QelSum<QelLong>(longs, QelRect{}).GetData(), longs.GetData());
    const auto bytes = Row<QelByte>({200, 2, 3});
    const QelImage<QelLong> copy = QelSum<QelLong>(bytes, QelRect{});
    EXPECT_NE(copy.GetData(), bytes.GetData());
    EXPECT_EQ(Read(copy), (Pixels<QelLong>{200, 2, 3}));
    // (2,0,0,0)-(2,0,0,0) moves the values by two; a one-row shift in y likewise.
    const auto image = Image<QelReal>(5, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    const QelImage<QelReal> moved = QelSum<QelReal>(image, QelRect{2, 0, 0, 0, 2, 0, 0, 0});
    EXPECT_EQ(moved.GetRoD().Rect(), (QelRect{-2, 0, 0, 0, 2, 1, 0, 0}));
    EXPECT_EQ(Read(moved), Read(image));
    const QelImage<QelReal> up = QelSum<QelReal>(image, QelRect{0, 1, 0, 0, 0, 1, 0, 0});
    EXPECT_EQ(up.GetRoD().Rect(), (QelRect{0, -1, 0, 0, 4, 0, 0, 0}));
    EXPECT_EQ(Read(up), Read(image));
    // The region form with a box region is the box form.
    const QelRoDRef window(-1, 0, 0, 0, 1, 1, 0, 0);
    EXPECT_EQ(Read(QelSum<QelReal>(image, window)),
              Read(QelSum<QelReal>(image, QelRect{-1, 0, 0, 0, 1, 1, 0, 0})));
    // Each channel on its own, and the z and t passes.
    const auto deep = Image<QelShort>(
        QelRect{0, 0, 0, 0, 1, 0, 2, 1}, 2,
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    const QelImage<QelLong> zt = QelSum<QelLong>(deep, QelRect{0, 0, 0, 0, 1, 0, 1, 1});
    EXPECT_EQ(zt.GetRoD().Rect(), (QelRect{0, 0, 0, 0, 0, 0, 1, 0}));
    // Channel 0 at z 0: (1+2) + (3+4) + (7+8) + (9+10); at z 1: (3+4) + (5+6) + (9+10) + (11+12).
    EXPECT_EQ(Read(zt), (Pixels<QelLong>{44, 60, 0, 1}));
}

// Random images: every form against the plain definition, integer sums bit for bit and double
// sums within a few units in the last place, at one and eight pool threads.
TEST(QelSumWindow, RandomImagesMatchThePlainDefinition) {
    const int w = 150, h = 70;
    const QelImage<QelByte> bytes = Image<QelByte>(w, h, 2, Random<QelByte>(w * h * 2, 5), 3, -2);
    auto reals = Random<QelReal>(w * h, 6);
    const QelImage<QelReal> real = Image<QelReal>(w, h, 1, reals);
    // A disc-like mask (slides) and a sparse one (summed directly).
    Pixels<QelBool> disc(11 * 11), sparse(7 * 5, 0);
    for (int y = -5; y <= 5; ++y)
        for (int x = -5; x <= 5; ++x) disc[(y + 5) * 11 + x + 5] = x * x + y * y <= 25;
    sparse[0] = sparse[9] = sparse[20] = sparse[34] = 1;
    const auto discMask = Mask(QelRect{-5, -5, 0, 0, 5, 5, 0, 0}, 1, disc);
    const auto sparseMask = Mask(QelRect{-2, 1, 0, 0, 4, 5, 0, 0}, 1, sparse);
    // Double sums are not the reference's bits, but the same bits at any pool size and on every
    // vector build.
    std::vector<Pixels<QelReal>> first;
    for (const detail::VectorBuild build : VectorBuilds)
        for (const int threads : {1, 8}) {
            PoolSize pool(threads);
            const UseVectorBuild use(build);
            std::vector<Pixels<QelReal>> doubles;
            doubles.push_back(Read(QelSum<QelReal>(real, discMask)));
            for (const int r : {1, 7, 31})
                doubles.push_back(Read(QelSum<QelReal>(real, QelRect{-r, -r, 0, 0, r, r, 0, 0})));
            doubles.push_back(Read(QelSum<QelReal>(real.Cut(QelRect{0, 0, 0, 0, 149, 5, 0, 0}),
                                                   QelRect{-7, -1, 0, 0, 7, 1, 0, 0})));
            // A planar box runs its two passes at once: the same bits as one pass after the other.
            EXPECT_EQ(doubles[2],
                      Read(QelSum<QelReal>(QelSum<QelReal>(real, QelRect{-7, 0, 0, 0, 7, 0, 0, 0}),
                                           QelRect{0, -7, 0, 0, 0, 7, 0, 0})));
            if (first.empty())
                first = doubles;
            else
                EXPECT_EQ(doubles, first);
            EXPECT_EQ(Read(QelSum<QelLong>(bytes, discMask)),
                      (Reference<QelLong>(bytes, discMask)));
            EXPECT_EQ(Read(QelSum<QelLong>(bytes, sparseMask)),
                      (Reference<QelLong>(bytes, sparseMask)));
            ExpectNear(Read(QelSum<QelReal>(real, discMask)), Reference<QelReal>(real, discMask),
                       1e-9);
            for (const int r : {1, 7, 31}) {
                const QelRect box{-r, -r, 0, 0, r, r, 0, 0};
                const auto square = Mask(box, 1, Pixels<QelBool>((2 * r + 1) * (2 * r + 1), 1));
                EXPECT_EQ(Read(QelSum<QelLong>(bytes, box)), (Reference<QelLong>(bytes, square)))
                    << r;
                ExpectNear(Read(QelSum<QelReal>(real, box)), Reference<QelReal>(real, square),
                           1e-8);
            }
        }
}

// Sliding sums one pixel at a time, as written plainly: a direct sum at each restart (from
// the region's first pixel, every WindowRestart pixels; a run starting between restarts slides
// from the one before it), then previous + (0 + entering - ...) - leaving, in list order.
template <class R, class S>
std::vector<R> SlidingOneAtATime(const S* in, std::ptrdiff_t n, const detail::WindowOffsets& full,
                                 const detail::WindowOffsets& enter,
                                 const detail::WindowOffsets& leave, std::ptrdiff_t phase) {
    using Acc = detail::WindowAcc<R>;
    constexpr std::ptrdiff_t Restart = detail::WindowRestart<R>;
    std::vector<R> out(static_cast<std::size_t>(n));
    Acc s{};
    const std::ptrdiff_t first =
        Restart == std::numeric_limits<std::ptrdiff_t>::max() ? 0 : -(phase % Restart);
    for (std::ptrdiff_t q = first; q < n; ++q) {
        if ((q - first) % Restart == 0) {
            s = detail::WindowSumAt<R>(in + q, full);
        } else {
            Acc d{};
            for (std::ptrdiff_t j = 0; j < enter.nplus; ++j)
                d += detail::WindowTerm<R>(in[q + enter.plus[j]]);
            for (std::ptrdiff_t j = 0; j < enter.nminus; ++j)
                d -= detail::WindowTerm<R>(in[q + enter.minus[j]]);
            for (std::ptrdiff_t j = 0; j < leave.nplus; ++j)
                d -= detail::WindowTerm<R>(in[q - 1 + leave.plus[j]]);
            for (std::ptrdiff_t j = 0; j < leave.nminus; ++j)
                d += detail::WindowTerm<R>(in[q - 1 + leave.minus[j]]);
            s += d;
        }
        if (q >= 0) out[static_cast<std::size_t>(q)] = static_cast<R>(s);
    }
    return out;
}

// The blocked sliding sums give those bits exactly, on both vector builds: runs shorter and
// longer than a block, phases inside and past a restart period, windows with subtracted parts.
template <class R, class S>
void CheckSlidingRuns(unsigned seed) {
    std::mt19937 gen(seed);
    const std::ptrdiff_t margin = 64;
    const Pixels<S> data = Random<S>(2000 + 2 * margin, seed);
    const S* in = data.data() + margin;
    const auto offsets = [&](int count) {
        std::vector<std::int64_t> v;
        for (int i = 0; i < count; ++i) v.push_back(static_cast<std::int64_t>(gen() % 41) - 20);
        return v;
    };
    for (const int terms : {3, 30}) {
        const auto fp = offsets(terms), fm = offsets(terms / 3), ep = offsets(terms / 3 + 1),
                   em = offsets(1), lp = offsets(terms / 3 + 1), lm = offsets(1);
        const detail::WindowOffsets full{fp.data(), terms, fm.data(), terms / 3};
        const detail::WindowOffsets enter{ep.data(), terms / 3 + 1, em.data(), 1};
        const detail::WindowOffsets leave{lp.data(), terms / 3 + 1, lm.data(), 1};
        for (const std::ptrdiff_t n : {1, 31, 32, 33, 257, 700})
            for (const std::ptrdiff_t phase : {0, 5, 31, 32, 1000}) {
                const std::vector<R> expected =
                    SlidingOneAtATime<R>(in, n, full, enter, leave, phase);
                for (const detail::VectorBuild build : VectorBuilds) {
                    const UseVectorBuild use(build);
                    std::vector<R> got(static_cast<std::size_t>(n));
                    detail::SlidingWindowRun<R>(got.data(), in, n, full, enter, leave, phase);
                    EXPECT_TRUE(got == expected) << terms << " terms, n " << n << ", phase "
                                                 << phase << ", build " << int(build);
                }
            }
    }
}

TEST(QelSumWindow, SlidingRunsAreTheOneAtATimeSums) {
    CheckSlidingRuns<QelReal, QelReal>(21);
    CheckSlidingRuns<QelLong, QelByte>(22);
    CheckSlidingRuns<QelLong, QelLong>(23);
    CheckSlidingRuns<QelComplex, QelComplex>(24);
}

// The double moves in registers are the plain forms' bits, both vector widths, with
// subtracted parts, plain and squared terms.
template <bool Squares>
void CheckDoubleLanes() {
    std::mt19937 gen(31);
    const std::ptrdiff_t margin = 300;
    const Pixels<QelReal> data = Random<QelReal>(600 + 2 * margin, 32);
    const QelReal* in = data.data() + margin;
    const auto offsets = [&](int count) {
        std::vector<std::int64_t> v;
        for (int i = 0; i < count; ++i) v.push_back(static_cast<std::int64_t>(gen() % 41) - 20);
        return v;
    };
    const auto ep = offsets(9), em = offsets(2), lp = offsets(9), lm = offsets(2);
    const detail::WindowOffsets enter{ep.data(), 9, em.data(), 2};
    const detail::WindowOffsets leave{lp.data(), 9, lm.data(), 2};
    const std::ptrdiff_t m = 256;
    std::vector<QelReal> expected(m, 0.0);
    detail::AddOffsets<QelReal, Squares>(expected.data(), in, m, enter.plus, enter.nplus, false);
    detail::AddOffsets<QelReal, Squares>(expected.data(), in, m, enter.minus, enter.nminus, true);
    detail::AddOffsets<QelReal, Squares>(expected.data(), in - 1, m, leave.plus, leave.nplus, true);
    detail::AddOffsets<QelReal, Squares>(expected.data(), in - 1, m, leave.minus, leave.nminus,
                                         false);
    using namespace detail;
    std::vector<QelReal> got2(m, -1.0), got4(m, -1.0);
    EXPECT_EQ((DoubleMoveBlocks<DoubleVector2, 8, Squares>(got2.data(), in, m, enter, leave)), m);
    EXPECT_EQ((DoubleMoveBlocks<DoubleVector4, 8, Squares>(got4.data(), in, m, enter, leave)), m);
    EXPECT_EQ(Bits(got2), Bits(expected)) << "2 x 8, squares " << Squares;
    EXPECT_EQ(Bits(got4), Bits(expected)) << "4 x 8, squares " << Squares;
}

TEST(QelSumWindow, DoubleLanesAreThePlainSums) {
    CheckDoubleLanes<false>();
    CheckDoubleLanes<true>();
}

// The AVX-512 sliding sums give the one-at-a-time sums of the terms and of their squares, each
// alone and both from one pass: windows with runs of consecutive offsets longer and shorter
// than a transposed stretch and scattered ones, subtracted parts, runs shorter than a restart
// stretch and of several chunks, every phase class, infinities, NaN and -0.0.
TEST(QelSumWindow, DoubleSlidingSumsInLanesAreTheOneAtATimeSums) {
    if (detail::ProcessorVectorBuild() != detail::VectorBuild::Widest) GTEST_SKIP() << "no AVX-512";
    const std::ptrdiff_t margin = 80, size = 2600;
    Pixels<QelReal> data = Random<QelReal>(size + 2 * margin, 41);
    data[margin + 100] = INFINITY, data[margin + 1500] = NAN, data[margin + 7] = -0.0;
    data[margin + 2200] = -INFINITY;
    std::vector<QelReal> squares(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) squares[i] = data[i] * data[i];
    const QelReal* in = data.data() + margin;
    const QelReal* in2 = squares.data() + margin;
    std::mt19937 gen(42);
    const auto scattered = [&](int count) {
        std::vector<std::int64_t> v;
        for (int i = 0; i < count; ++i) v.push_back(static_cast<std::int64_t>(gen() % 41) - 20);
        return v;
    };
    std::vector<std::int64_t> rows;  // a 15 x 3 box over rows 40 pixels apart, row by row
    for (int y = -1; y <= 1; ++y)
        for (int x = -7; x <= 7; ++x) rows.push_back(40 * y + x);
    const std::vector<std::int64_t> enterRows{-33, 7, 47}, leaveRows{-47, -7, 33};
    const auto fp = scattered(30), fm = scattered(10), ep = scattered(11), em = scattered(1),
               lp = scattered(11), lm = scattered(1);
    struct Window {
        detail::WindowOffsets full, enter, leave;
    };
    const Window windows[] = {{{rows.data(), 45}, {enterRows.data(), 3}, {leaveRows.data(), 3}},
                              {{fp.data(), 30, fm.data(), 10},
                               {ep.data(), 11, em.data(), 1},
                               {lp.data(), 11, lm.data(), 1}}};
    for (const Window& w : windows)
        for (const std::ptrdiff_t n : {1, 9, 32, 33, 1023, 1024, 1025, 2500})
            for (const std::ptrdiff_t phase : {0, 1, 31, 32, 45}) {
                const auto s1 = SlidingOneAtATime<QelReal>(in, n, w.full, w.enter, w.leave, phase);
                const auto s2 = SlidingOneAtATime<QelReal>(in2, n, w.full, w.enter, w.leave, phase);
                std::vector<QelReal> both1(n, -1.0), both2(n, -1.0), one1(n, -1.0), one2(n, -1.0);
                const auto groups = detail::OffsetGroups(w.full);
                const auto sums = [&](double* s1, double* s2) {
                    detail::avx512::SlidingDoubleSums(s1, s2, in, n, phase, groups.data(),
                                                      groups.size(), w.enter, w.leave);
                };
                sums(both1.data(), both2.data());
                sums(one1.data(), nullptr);
                sums(nullptr, one2.data());
                const std::string what = std::to_string(w.full.nplus) + " terms, n " +
                                         std::to_string(n) + ", phase " + std::to_string(phase);
                EXPECT_EQ(Bits(both1), Bits(s1)) << what;
                EXPECT_EQ(Bits(both2), Bits(s2)) << what;
                EXPECT_EQ(Bits(one1), Bits(s1)) << what;
                EXPECT_EQ(Bits(one2), Bits(s2)) << what;
            }
}

TEST(QelSumMasked, SumsWhereTheMaskIsSet) {
    const auto image = Image<QelShort>(5, 4, 1, Random<QelShort>(20, 3));
    Pixels<QelBool> set(4 * 3, 0);
    set[0] = set[5] = set[11] = 1;
    // The mask's region (1,1)-(4,3) against the shrunk image region (1,1)-(3,2).
    const auto mask = Mask(QelRect{1, 1, 0, 0, 4, 3, 0, 0}, 1, set);
    const QelImage<QelLong> sums = QelSumMasked<QelLong>(image, Box3x3(), mask, -7);
    const QelImage<QelLong> all = QelSum<QelLong>(image, Box3x3());
    EXPECT_EQ(sums.GetRoD().Rect(), (QelRect{1, 1, 0, 0, 3, 2, 0, 0}));
    EXPECT_EQ(sums(1, 1, 0, 0, 0), all(1, 1, 0, 0, 0));
    EXPECT_EQ(sums(2, 2, 0, 0, 0), all(2, 2, 0, 0, 0));
    EXPECT_EQ(sums(3, 1, 0, 0, 0), -7);
    // Three channels: channel c of the mask decides for channel c.
    const auto rgb = Image<QelReal>(3, 3, 3, Pixels<QelReal>(27, 1.0));
    const auto masks = Image<QelBool>(
        3, 3, 3, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0});
    EXPECT_EQ(Read(QelSumMasked<QelReal>(rgb, Box3x3(), masks, 0.5)), (Pixels<QelReal>{9, 0.5, 9}));
    // A two-channel element: the eight neighbours.
    Pixels<QelBool> two(18, 1);
    for (int i = 9; i < 18; ++i) two[i] = i == 13;
    EXPECT_EQ(
        Read(QelSumMasked<QelReal>(rgb.Channel(0), Mask(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 2, two),
                                   masks.Channel(0).Cut(QelRect{1, 1, 0, 0, 1, 1, 0, 0}), 0.0)),
        (Pixels<QelReal>{8.0}));
    EXPECT_EQ(
        Read(QelSumMasked<QelReal>(rgb.Channel(1), Mask(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 2, two),
                                   masks.Channel(1), 0.0)),
        (Pixels<QelReal>{0.0}));
    // Check order: the channels of image and mask before the element.
    EXPECT_EQ(ThrownMessage([&] {
                  QelSumMasked<QelReal>(rgb.Channel(0), Image<QelBool>(1, 1, 3, {1, 1, 1}),
                                        masks.Channels(0, 1), 0.0);
              }),
              "QelSumMasked: It don't allows image and mask with different number of channels");
    EXPECT_EQ(ThrownMessage([&] {
                  QelSumMasked<QelReal>(rgb.Channel(0), Image<QelBool>(1, 1, 3, {1, 1, 1}),
                                        masks.Channel(0), 0.0);
              }),
              "QelSum only allows a kernel with one or two channels");
}

TEST(QelSumThr, CountsTheWindowPixelsReachingTheThreshold) {
    // Against itself with the 3 x 3 box: 1 at a strict maximum, 9 on a flat area.
    const auto image = Image<QelLong>(5, 3, 1, {0, 0, 0, 4, 4, 0, 9, 0, 4, 4, 0, 0, 0, 4, 4});
    const QelImage<QelLong> counts = QelSumThr<QelLong>(image, image, Box3x3());
    EXPECT_EQ(Read(counts), (Pixels<QelLong>{1, 9, 6}));
    // NaN on either side counts.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto right = Mask(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 1, {1, 1});
    EXPECT_EQ(Read(QelSumThr<QelReal>(Row<QelReal>({1, nan, 3}), Row<QelReal>({2, nan, 5}), right)),
              (Pixels<QelReal>{1, 2}));
    // An element beside the origin: the result stays within the threshold's region.
    const auto beside = Mask(QelRect{1, 0, 0, 0, 1, 0, 0, 0}, 1, {1});
    const QelImage<QelByte> bytes = Row<QelByte>({1, 5, 2, 9});
    const QelImage<QelLong> shifted = QelSumThr<QelLong>(bytes, bytes, beside);
    EXPECT_EQ(shifted.GetRoD().Rect(), (QelRect{0, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(Read(shifted), (Pixels<QelLong>{1, 0, 1}));
    const QelImage<QelByte> small = Row<QelByte>({1, 5});
    EXPECT_EQ(QelSumThr<QelLong>(bytes, small, beside).GetRoD().Rect(),
              (QelRect{0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ThrownMessage([&] {
                  QelSumThr<QelLong>(bytes, bytes, Image<QelBool>(1, 1, 2, {1, 1}));
              }),
              "QelSumThr only allows a mask with one channel");
    const QelImage<QelByte> two = Row<QelByte>({1, 5, 2, 9}, 2);
    EXPECT_EQ(ThrownMessage([&] { QelSumThr<QelLong>(two, two.Channel(0), right); }),
              "QelSumThr: the threshold image has fewer channels than the image");
}

TEST(QelAccumImage, IntegralAndRunningSums) {
    const auto image = Image<QelByte>(3, 2, 1, {1, 2, 3, 4, 5, 6});
    const QelImage<QelLong> integral = QelAccumImage<QelLong>(image);
    EXPECT_EQ(integral.GetRoD().Rect(), (QelRect{-1, -1, 0, 0, 2, 1, 0, 0}));
    EXPECT_EQ(Read(integral), (Pixels<QelLong>{0, 0, 0, 0, 0, 1, 3, 6, 0, 5, 12, 21}));
    const QelImage<QelLong> rows = QelXAccumImage<QelLong>(image);
    EXPECT_EQ(rows.GetRoD().Rect(), (QelRect{-1, 0, 0, 0, 2, 1, 0, 0}));
    EXPECT_EQ(Read(rows), (Pixels<QelLong>{0, 1, 3, 6, 0, 4, 9, 15}));
    const QelImage<QelLong> columns = QelYAccumImage<QelLong>(image);
    EXPECT_EQ(columns.GetRoD().Rect(), (QelRect{0, -1, 0, 0, 2, 1, 0, 0}));
    EXPECT_EQ(Read(columns), (Pixels<QelLong>{0, 0, 0, 1, 2, 3, 5, 7, 9}));
    // Long sums wrap; double sums add in order; channels apart.
    EXPECT_EQ(Read(QelXAccumImage<QelLong>(Row<QelLong>({INT32_MAX, 1}))),
              (Pixels<QelLong>{0, INT32_MAX, INT32_MIN}));
    EXPECT_EQ(Read(QelAccumImage<QelReal>(Row<QelReal>({0.5, 1, 2, 4}, 2))),
              (Pixels<QelReal>{0, 0, 0, 0, 0.5, 1.5, 0, 0, 0, 0, 2, 6}));
}

TEST(QelAccumImage, PlanesFramesAndEmptyImages) {
    // Two planes: refused by the integral image, summed plane by plane by the others.
    const auto planes =
        Image<QelShort>(QelRect{0, 0, 0, 0, 1, 1, 1, 0}, 1, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(ThrownMessage([&] { QelAccumImage<QelLong>(planes); }),
              "QelAccumImage only allows 2D rectangular images");
    EXPECT_EQ(Read(QelXAccumImage<QelLong>(planes)),
              (Pixels<QelLong>{0, 1, 3, 0, 3, 7, 0, 5, 11, 0, 7, 15}));
    EXPECT_EQ(Read(QelYAccumImage<QelLong>(planes)),
              (Pixels<QelLong>{0, 0, 1, 2, 4, 6, 0, 0, 5, 6, 12, 14}));
    const QelImage<QelReal> empty;
    EXPECT_EQ(ThrownMessage([&] { QelAccumImage<QelReal>(empty); }),
              "QelAccumImage only allows 2D rectangular images");
    EXPECT_TRUE(QelXAccumImage<QelReal>(empty).GetRoD().EmptyP());
    EXPECT_TRUE(QelYAccumImage<QelReal>(empty).GetRoD().EmptyP());
    // One row, any pool: one task; many rows: cut into parts of whole rows.
    for (const int threads : {1, 8}) {
        PoolSize pool(threads);
        const auto row = Row<QelByte>(Random<QelByte>(1000, 9));
        const Pixels<QelLong> got = Read(QelXAccumImage<QelLong>(row));
        QelLong s = 0;
        for (int i = 0; i < 1000; ++i) {
            ASSERT_EQ(got[i], s);
            s += row(i, 0, 0, 0, 0);
        }
        const auto big = Image<QelReal>(40, 50, 2, Random<QelReal>(4000, 10));
        const QelImage<QelReal> xs = QelXAccumImage<QelReal>(big);
        EXPECT_EQ(xs(39, 49, 0, 0, 1), xs(38, 49, 0, 0, 1) + big(39, 49, 0, 0, 1));
        EXPECT_EQ(xs(-1, 30, 0, 0, 0), 0.0);
    }
}

}  // namespace
