/*
 * Tests QelSmoothEx, a normalised filter: each output pixel is the weighted sum under a kernel
 * divided by the weights that landed inside the image. For one-dimensional kernels, a pixel whose
 * taps all lie inside a run longer than the kernel divides by the kernel's full sum; for reals
 * this is a multiply by its reciprocal. Reference recomputes this per pixel with the same Add and
 * Term arithmetic and is compared over pixel types, kernel shapes, thread counts and vector
 * builds. Boolean masks give plain means, with 0 where nothing lies inside. The
 * QelGaussianSmoothEx tests require the two-axis Gaussian to equal an x pass then a y pass.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "imaging/ops/gaussian/gaussian_filters.h"
#include "imaging/ops/gaussian/kernels.h"
#include "imaging/ops/gaussian/smooth_ex.h"
#include "imaging/ops/gaussian/tests/term_arith.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

// Builds a one-row kernel whose first tap sits at x = begin; for example, RowKernel({1, 2, 1}, −1)
// covers −1..1.
QelImage<QelReal> RowKernel(std::vector<double> w, int begin) {
    const int end = begin + static_cast<int>(w.size()) - 1;
    return Image<QelReal>(QelRect{begin, 0, 0, 0, end, 0, 0, 0}, 1, w);
}

TEST(QelSmoothEx, KernelFacts) {
    const double a = 3, b = 8, c = 1, d = 6;
    const auto abcd = Row<QelReal>({a, b, c, d});
    // Border pixels divide by the taps inside, so the first divides by 2 + 1 = 3. Middle pixels
    // multiply by 1/4, the reciprocal of the full sum.
    EXPECT_EQ(Read(QelSmoothEx(abcd, RowKernel({1, 2, 1}, -1))),
              (std::vector<double>{(2 * a + b) / 3, (a + 2 * b + c) * (1.0 / 4),
                                   (b + 2 * c + d) * (1.0 / 4), (c + 2 * d) / 3}));
    const auto longKernel = Image<QelLong>(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 1, {1, 2, 1});
    // An integer kernel truncates: 14 / 3 = 4, 20 / 4 = 5, 16 / 4 = 4 and 13 / 3 = 4.
    EXPECT_EQ(Read(QelSmoothEx(Row<QelByte>({3, 8, 1, 6}), longKernel)),
              (Pixels<QelLong>{14 / 3, 20 / 4, 16 / 4, 13 / 3}));
    // A run not longer than the kernel: every pixel divides by its own taps.
    EXPECT_EQ(Read(QelSmoothEx(Row<QelReal>({a, b}), RowKernel({1, 2, 1}, -1))),
              (std::vector<double>{(2 * a + b) / 3, (a + 2 * b) / 3}));
    // 0, 0, 1 along x reads x + 1; the last pixel's taps weigh 0: 0 / 0.
    const auto shifted = Read(QelSmoothEx(abcd, RowKernel({0, 0, 1}, -1)));
    EXPECT_EQ(std::vector<double>(shifted.begin(), shifted.end() - 1),
              (std::vector<double>{b, c, d}));
    EXPECT_TRUE(std::isnan(shifted.back()));
    // The same weights in a box spanning y: the general path, reflected, reads x - 1.
    std::vector<double> w9(9, 0.0);
    // Index 5 of the 3 × 3 box starting at (−1, −1) is offset (1, 0).
    w9[5] = 1;
    const auto general = Read(QelSmoothEx(abcd, Image<QelReal>(3, 3, 1, w9, -1, -1)));
    // At x = 0 the only weighted tap reads x − 1 = −1, outside the image, so the result is 0 / 0.
    EXPECT_TRUE(std::isnan(general.front()));
    EXPECT_EQ(std::vector<double>(general.begin() + 1, general.end()),
              (std::vector<double>{a, b, c}));
    // A single pixel of weight 1: the input converted.
    EXPECT_EQ(Read(QelSmoothEx(Image<QelShort>(2, 2, 2, {1, -2, 3, 4, 5, 6, 7, 8}),
                               Image<QelLong>(1, 1, 1, {1}))),
              (Pixels<QelLong>{1, -2, 3, 4, 5, 6, 7, 8}));
    // A kernel with two channels is refused.
    EXPECT_EQ(ThrownMessage([&] {
                  QelSmoothEx(abcd, Image<QelReal>(1, 1, 2, {1, 1}));
              }),
              "QelSmooth: Multichannel kernels are not allowed");
}

TEST(QelSmoothEx, LongZeroDivisorsGiveZero) {
    constexpr QelLong lo = std::numeric_limits<QelLong>::min();
    // QelLong's minimum is −2^31 here, the value whose division by −1 would not fit.
    const auto image = Row<QelLong>({5, lo, 7, 9});
    // S = 0: middle pixels 0; the border pixels divide by their own taps (the first one
    // -(-2^31) / -1).
    EXPECT_EQ(
        Read(QelSmoothEx(image, Image<QelLong>(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 1, {1, 0, -1}))),
        (Pixels<QelLong>{lo, 0, 0, 7}));
    // -2^31 / -1 stays -2^31.
    EXPECT_EQ(Read(QelSmoothEx(image, Image<QelLong>(1, 1, 1, {-1})))[1], lo);
    // The general path: the first pixel has no weight (W = 0).
    EXPECT_EQ(Read(QelSmoothEx(Row<QelByte>({4, 6}),
                               Image<QelLong>(3, 2, 1, {0, 0, 0, 0, 0, 2}, -1, -1))),
              (Pixels<QelLong>{0, 4}));
}

// The definitions, pixel by pixel.
template <class R>
R Divide(R n, R d, bool middle, R s) {
    // Integer rules: a zero divisor gives 0. A divisor of −1 negates through 32-bit unsigned
    // arithmetic, so −2^31 wraps back to itself rather than dividing out of range. Other divisors
    // truncate.
    if constexpr (std::is_integral_v<R>) {
        if (d == 0) return 0;
        if (d == -1) return static_cast<R>(0u - std::uint32_t(n));
        return n / d;
    } else {
        // For reals, middle pixels multiply by 1 / S and the others divide by their own weight
        // sum; these are the two roundings the filter must match bit for bit.
        return middle ? n * (1.0 / s) : n / d;
    }
}

template <class R, class T>
std::vector<R> Reference(const QelImage<T>& image, const QelImage<R>& kernel) {
    const QelRect b = image.GetRoD().Rect(), k = kernel.GetRoD().Rect();
    // S is the sum of every kernel weight, zeros included.
    R s{};
    for (R v : Read(kernel)) s = Add(s, v);
    // A kernel confined to column x = 0 takes the column path, and a 1 × 1 kernel at the origin
    // counts as a column. Otherwise, one confined to row y = 0 takes the row path. Any other shape
    // takes the general path.
    const bool column = k.BeginX == 0 && k.EndX == 0, row = !column && k.BeginY == 0 && k.EndY == 0;
    std::vector<R> out;
    for (int c = 0; c < image.GetCSz(); ++c)
        for (int y = b.BeginY; y <= b.EndY; ++y)
            for (int x = b.BeginX; x <= b.EndX; ++x) {
                R n{}, d{};
                // In the one-dimensional paths, tap i reads image(x + i) or image(y + i) without
                // reflection. Taps beyond the run are skipped and mark the pixel as a border
                // pixel.
                if (column || row) {
                    const int kb = column ? k.BeginY : k.BeginX, ke = column ? k.EndY : k.EndX;
                    const int j = column ? y - b.BeginY : x - b.BeginX;
                    const int len = column ? b.EndY - b.BeginY + 1 : b.EndX - b.BeginX + 1;
                    bool all = true;
                    for (int i = kb; i <= ke; ++i) {
                        if (j + i < 0 || j + i > len - 1) {
                            all = false;
                            continue;
                        }
                        const R w = column ? kernel(0, i, 0, 0, 0) : kernel(i, 0, 0, 0, 0);
                        const auto v = static_cast<QelStoredPixel<T>>(
                            column ? image(x, y + i, 0, 0, c) : image(x + i, y, 0, 0, c));
                        n = Add(n, Term(w, v));
                        d = Add(d, w);
                    }
                    // A pixel is middle only if all its taps fell inside and the run is longer
                    // than the kernel. A run of 2 under 3 taps gives 1 > 2, which is false, so
                    // both pixels divide by d.
                    const bool middle = all && len - 1 > ke - kb;
                    out.push_back(Divide(n, middle ? s : d, middle, s));
                } else {
                    // The general path reads image(x − bx, y − by), reflected. Zero or NaN weights
                    // and samples outside the region add nothing, and every pixel divides by its
                    // own d.
                    for (int by = k.BeginY; by <= k.EndY; ++by)
                        for (int bx = k.BeginX; bx <= k.EndX; ++bx) {
                            const R w = kernel(bx, by, 0, 0, 0);
                            if (w == R{} || w != w || !image.GetRoD().InP(x - bx, y - by, 0, 0))
                                continue;
                            n = Add(n, Term(w, static_cast<QelStoredPixel<T>>(
                                                   image(x - bx, y - by, 0, 0, c))));
                            d = Add(d, w);
                        }
                    out.push_back(Divide(n, d, false, s));
                }
            }
    return out;
}

template <class R, class T>
void CheckKernels(unsigned seed) {
    // Rows longer than the stretches the one-dimensional paths sum before dividing.
    const auto big =
        Image<T>(QelRect{-3, -2, 0, 0, 2100, 30, 0, 0}, 2, Random<T>(2104 * 33 * 2, seed));
    const std::vector<QelImage<T>> images = {big.Cut(QelRect{0, 0, 0, 0, 2090, 22, 0, 0}),
                                             big.Cut(QelRect{1, 1, 0, 0, 3, 2, 0, 0})};
    // The kernels are: a row, a column, a row and a column that miss the origin, a box around the
    // origin, and a box beside it.
    const std::vector<QelRect> boxes = {
        {-2, 0, 0, 0, 3, 0, 0, 0},  {0, -3, 0, 0, 0, 1, 0, 0},
        {1, 0, 0, 0, 4, 0, 0, 0},   {0, -4, 0, 0, 0, -2, 0, 0},
        {-1, -2, 0, 0, 2, 1, 0, 0}, {2, 1, 0, 0, 4, 3, 0, 0}};  // origin outside
    for (const QelRect& box : boxes) {
        const std::size_t n = (box.EndX - box.BeginX + 1) * (box.EndY - box.BeginY + 1);
        Pixels<R> weights;
        // Weights cycle through 0..4; for example, seed 1 gives 1, 3, 0, 2, 4 and so on.
        for (std::size_t i = 0; i < n; ++i) weights.push_back(R((i * 7 + seed) % 5));  // zeros too
        const auto kernel = Image<R>(box, 1, weights);
        for (const auto& image : images) {
            const auto expected = Reference(image, kernel);
            for (const int threads : {1, 8})
                for (const detail::VectorBuild build : VectorBuilds) {
                    PoolSize pool(threads);
                    const UseVectorBuild use(build);
                    const auto r = QelSmoothEx(image, kernel);
                    EXPECT_EQ(Bounds(r.GetRoD()), Bounds(image.GetRoD()));
                    // Integers compare as values and reals as bits, so NaN results must match as
                    // well.
                    if constexpr (std::is_integral_v<R>)
                        EXPECT_EQ(Read(r), expected) << box.BeginX << "," << box.BeginY;
                    else
                        EXPECT_EQ(Bits(Read(r)), Bits(expected)) << box.BeginX << "," << box.BeginY;
                }
        }
    }
}

TEST(QelSmoothEx, KernelsAgainstPerPixelReference) {
    // Kernel type comes first, then pixel type: long kernels on byte, long and real pixels, and
    // real kernels on short, real and bool pixels.
    CheckKernels<QelLong, QelByte>(1);
    CheckKernels<QelLong, QelLong>(2);
    CheckKernels<QelLong, QelReal>(3);
    CheckKernels<QelReal, QelShort>(4);
    CheckKernels<QelReal, QelReal>(5);
    CheckKernels<QelReal, QelBool>(6);
}

// Declared here so the Masks test can call it ahead of its definition.
template <class T>
void CheckMasks(unsigned seed);

TEST(QelSmoothEx, Masks) {
    const auto image = Image<QelByte>(4, 3, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // 3 x 3 box: the mean of the neighbours inside (4 at a corner, 6 on an edge, 9 inside).
    const auto box = QelSmoothEx(image, Image<QelBool>(3, 3, 1, Pixels<QelBool>(9, 1), -1, -1));
    EXPECT_EQ(box(0, 0, 0, 0, 0), (1 + 2 + 5 + 6) / 4.0);
    EXPECT_EQ(box(1, 0, 0, 0, 0), (1 + 2 + 3 + 5 + 6 + 7) / 6.0);
    EXPECT_EQ(box(1, 1, 0, 0, 0), 54 / 9.0);
    // One true pixel at (1, 0): image(x - 1), 0.0 where nothing is inside.
    EXPECT_EQ(Read(QelSmoothEx(image, Image<QelBool>(2, 1, 1, {0, 1}))),
              (std::vector<double>{0, 1, 2, 3, 0, 5, 6, 7, 0, 9, 10, 11}));
    // With an all-false mask nothing is ever inside, so every pixel is 0 rather than 0 / 0.
    EXPECT_EQ(Read(QelSmoothEx(image, Image<QelBool>(2, 1, 1, {0, 0}))),
              std::vector<double>(12, 0.0));
    EXPECT_EQ(ThrownMessage([&] {
                  QelSmoothEx(image, Image<QelBool>(1, 1, 2, {1, 1}));
              }),
              "QelSmoothEx only allows a mask with one or two channels");
    CheckMasks<QelShort>(7);
    CheckMasks<QelLong>(8);
    CheckMasks<QelReal>(9);
}

// Random masks and full boxes (the latter summed by running sums for integers) against the
// kernel path's reference with weight 1.
template <class T>
void CheckMasks(unsigned seed) {
    // The image spans x 2..30 and y 3..20 with two channels.
    const auto random =
        Image<T>(QelRect{2, 3, 0, 0, 30, 20, 0, 0}, 2, Random<T>(29 * 18 * 2, seed));
    // The boxes sit around the origin, off it to the right, and one is 44 wide, wider than the
    // 29-column image.
    const std::vector<QelRect> boxes = {
        {-2, -1, 0, 0, 2, 2, 0, 0}, {1, -3, 0, 0, 5, 0, 0, 0}, {-40, -1, 0, 0, 3, 0, 0, 0}};
    // (Boxes of one row would take the reference's row path: all span y.)
    for (const QelRect& box : boxes) {
        const int n = (box.EndX - box.BeginX + 1) * (box.EndY - box.BeginY + 1);
        for (const bool full : {false, true}) {
            const Pixels<QelBool> bits =
                full ? Pixels<QelBool>(n, 1) : Random<QelBool>(n, seed + n);
            Pixels<QelReal> ones;
            for (auto v : bits) ones.push_back(v ? 1.0 : 0.0);
            std::vector<double> expected = Reference(random, Image<QelReal>(box, 1, ones));
            // The reference gives NaN where no set mask pixel lands inside the image, while the
            // mask's answer there is 0.
            for (double& v : expected) v = std::isnan(v) ? 0.0 : v;
            for (const int threads : {1, 8})
                for (const detail::VectorBuild build : VectorBuilds) {
                    PoolSize pool(threads);
                    const UseVectorBuild use(build);
                    EXPECT_EQ(Bits(Read(QelSmoothEx(random, Image<QelBool>(box, 1, bits)))),
                              Bits(expected))
                        << box.BeginX << "," << box.BeginY << (full ? " full" : "") << " seed "
                        << seed;
                }
        }
    }
}

// Full boxes of integers (running sums) against the accumulation of shifted images that a
// kernel of ones takes (0 / 0 there is the mask's 0.0): views off the origin with two channels
// and two planes; boxes narrow and wide, off the origin, wider than the image, reaching it from
// a few columns only or from no row; 1 and 8 threads, every vector build.
template <class T>
void CheckFullBoxes(unsigned seed) {
    const QelRect wide{-7, 0, 0, 0, 40, 30, 1, 0}, box{-3, 2, 0, 0, 36, 26, 1, 0};
    const std::size_t count = 48 * 31 * 2 * 2;
    // The image is a view x −3..36, y 2..26 into a raster 48 wide, with two planes and two
    // channels.
    const QelImage<T> image = Image<T>(wide, 2, Random<T>(count, seed)).Cut(box);
    // The masks are: 3 × 3; 12 × 8 off-centre; entirely above the pixel; 44 wide, beyond the
    // 40-column view; offsets 30..35, reaching it from a few columns; and y 40..41, past the 25
    // rows, so no row is reached.
    for (const QelRect& m : std::vector<QelRect>{{-1, -1, 0, 0, 1, 1, 0, 0},
                                                 {-5, -4, 0, 0, 6, 3, 0, 0},
                                                 {2, -7, 0, 0, 14, -1, 0, 0},
                                                 {-40, -1, 0, 0, 3, 0, 0, 0},
                                                 {30, 0, 0, 0, 35, 1, 0, 0},
                                                 {0, 40, 0, 0, 1, 41, 0, 0}}) {
        const std::size_t n = std::size_t(m.EndX - m.BeginX + 1) * (m.EndY - m.BeginY + 1);
        // The expected values come from the kernel path with real weights of 1.
        std::vector<double> expected =
            Read(QelSmoothEx(image, Image<QelReal>(m, 1, Pixels<QelReal>(n, 1.0))));
        for (double& v : expected) v = std::isnan(v) ? 0.0 : v;
        const auto mask = Image<QelBool>(m, 1, Pixels<QelBool>(n, 1));
        for (const int threads : {1, 8})
            for (const detail::VectorBuild build : VectorBuilds) {
                PoolSize pool(threads);
                const UseVectorBuild use(build);
                const auto r = QelSmoothEx(image, mask);
                EXPECT_EQ(Bounds(r.GetRoD()), Bounds(image.GetRoD()));
                EXPECT_EQ(Bits(Read(r)), Bits(expected))
                    << m.BeginX << "," << m.BeginY << " threads " << threads << " build "
                    << int(build);
            }
    }
}

TEST(QelSmoothEx, FullBoxesAgainstTheAccumulation) {
    CheckFullBoxes<QelBool>(11);
    CheckFullBoxes<QelByte>(12);
    CheckFullBoxes<QelShort>(13);
    CheckFullBoxes<QelLong>(14);
}

// Constant images: every mean is the constant, though the running totals along a row pass
// 2^31 (60 rows of 32767 over 1500 columns).
TEST(QelSmoothEx, FullBoxTotalsPastTwoToThe31) {
    // The mask has 12 × 60 = 720 pixels. 60 rows of 32767 over 1500 columns total about 2.95·10^9,
    // past 2^31 ≈ 2.15·10^9.
    const auto mask =
        Image<QelBool>(QelRect{-6, -30, 0, 0, 5, 29, 0, 0}, 1, Pixels<QelBool>(720, 1));
    for (const QelShort v : {QelShort(32767), QelShort(-32768)})
        for (const detail::VectorBuild build : VectorBuilds) {
            const UseVectorBuild use(build);
            EXPECT_EQ(
                Read(QelSmoothEx(Image<QelShort>(1500, 64, 1, Pixels<QelShort>(96000, v)), mask)),
                std::vector<double>(96000, v))
                << v << " build " << int(build);
        }
}

TEST(QelGaussianSmoothEx, KeepsTheRegion) {
    const auto image = Image<QelByte>(10, 10, 1, Random<QelByte>(100, 9));
    // The region is unchanged; normalisation handles the border.
    const auto r = QelGaussianSmoothEx(image, 1.0, 0);
    EXPECT_EQ(Bounds(r.GetRoD()), Bounds(image.GetRoD()));
    // The corner: the mean over i, j = 0..2 with weights g(i) g(j).
    const auto g = QelGaussianX(1.0, 0);
    // At the corner only offsets 0..2 in x and y land inside, so both sums run over them alone.
    double n = 0, d = 0;
    for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= 2; ++i) {
            n += g(i, 0, 0, 0, 0) * g(j, 0, 0, 0, 0) * image(i, j, 0, 0, 0);
            d += g(i, 0, 0, 0, 0) * g(j, 0, 0, 0, 0);
        }
    EXPECT_NEAR(r(0, 0, 0, 0, 0), n / d, 1e-12);
    // Both passes, x first, are the two averages.
    EXPECT_EQ(Bits(Read(r)), Bits(Read(QelSmoothEx(QelSmoothEx(image, g), QelGaussianY(1.0, 0)))));
    // A constant stays constant, because each pixel divides by exactly the weights it summed.
    for (double v :
         Read(QelGaussianSmoothEx(Image<QelShort>(7, 9, 1, Pixels<QelShort>(63, 37)), 1.5, 0)))
        EXPECT_NEAR(v, 37, 1e-12);
    // Sigma 0: the input (double: the same storage); a column: y only, the whole region.
    const auto reals = Image<QelReal>(2, 2, 1, {1, 2, 3, 4});
    // The result's pixel sits at the input's pixel address.
    EXPECT_EQ(&QelGaussianSmoothEx(reals, NaN, -4)(0, 0, 0, 0, 0), &reals(0, 0, 0, 0, 0));
    const auto column = Image<QelLong>(1, 20, 1, Random<QelLong>(20, 5));
    // A one-column image must give exactly the y pass alone.
    EXPECT_EQ(Bits(Read(QelGaussianSmoothEx(column, 1.0, 0))),
              Bits(Read(QelSmoothEx(column, QelGaussianY(1.0, 0)))));
    // sx 0 with a negative x radius is accepted and keeps the region.
    EXPECT_EQ(Bounds(QelGaussianXYSmoothEx(column, 0.0, 2.0, -5, 0).GetRoD()),
              Bounds(column.GetRoD()));
    EXPECT_EQ(ThrownMessage([&] { QelGaussianSmoothEx(image, -1.0, 0); }),
              "QelGaussianY: Sigma negative not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelGaussianXYSmoothEx(image, 1.0, 1.0, -1, 0); }),
              "QelGaussianX: Radius negative not allowed");
}

// Both passes at once equal the two averages bit for bit: each pixel type, views into wider
// rasters off the origin with two channels and two planes, columns and rows shorter than the
// kernel, 1 and 8 threads, every vector build.
template <class T>
void ExpectRingEqualsTwoAverages(unsigned seed) {
    struct Case {
        QelRect box;
        double sx, sy;
        int rx, ry;
    };
    // The cases are: 41 × 29 with two planes; 4 rows under sigma 2; 3 columns under sigma 5; and
    // radii 9 and 14 on 21 × 13, where the y kernel outruns the 13 rows.
    for (const Case& c : std::vector<Case>{{{-3, 2, 0, 0, 40, 30, 1, 0}, 1, 2, 0, 0},
                                           {{0, 0, 0, 0, 36, 3, 0, 0}, 2, 2, 0, 0},
                                           {{5, -4, 0, 0, 7, 20, 0, 0}, 5, 1, 0, 0},
                                           {{0, 0, 0, 0, 20, 12, 0, 0}, 1, 1, 9, 14}}) {
        // The raster extends the view by 4 columns on the left, 5 on the right, 1 row above and 2
        // below, so reading past the view would change the bytes.
        const QelRect wide{c.box.BeginX - 4, c.box.BeginY - 1, c.box.BeginZ, 0,
                           c.box.EndX + 5,   c.box.EndY + 2,   c.box.EndZ,   0};
        const std::size_t count = std::size_t(wide.EndX - wide.BeginX + 1) *
                                  (wide.EndY - wide.BeginY + 1) * (wide.EndZ - wide.BeginZ + 1) * 2;
        // seed++ gives each case its own data.
        const QelImage<T> image = Image<T>(wide, 2, Random<T>(count, seed++)).Cut(c.box);
        // StoredBytes compares raw storage, so every type's bit pattern must agree.
        const auto expected = StoredBytes(
            QelSmoothEx(QelSmoothEx(image, QelGaussianX(c.sx, c.rx)), QelGaussianY(c.sy, c.ry)));
        const auto run = [&] { return QelGaussianXYSmoothEx(image, c.sx, c.sy, c.rx, c.ry); };
        for (const int threads : {1, 8})
            for (const detail::VectorBuild build : VectorBuilds) {
                PoolSize pool(threads);
                const UseVectorBuild use(build);
                EXPECT_TRUE(StoredBytes(run()) == expected)
                    << c.sx << " " << threads << " build " << int(build);
            }
    }
}

TEST(QelGaussianSmoothEx, RingEqualsTheTwoAverages) {
    // Every pixel type is run, each with its own seed.
    ExpectRingEqualsTwoAverages<QelBool>(21);
    ExpectRingEqualsTwoAverages<QelByte>(22);
    ExpectRingEqualsTwoAverages<QelShort>(23);
    ExpectRingEqualsTwoAverages<QelLong>(24);
    ExpectRingEqualsTwoAverages<QelReal>(25);
}

}  // namespace
