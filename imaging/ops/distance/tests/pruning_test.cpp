#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/distance/pruning.h"
#include "imaging/ops/distance/tests/pictures.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/square_spiral.h"
#include "services/testing/captured_stdout.h"

namespace {

using distance_test::Picture;
using distance_test::Text;
using qel_test::Pixels;
using qel_test::Read;
using qel_test::ThrownMessage;

const std::vector<std::string> Y = {"#.......#", ".#.....#.", "..#...#..", "...#.#...",
                                    "....#....", "....#....", "....#....", "....#....",
                                    "....#....", "....#....", "....#...."};

QelImage<QelReal> Ones(const QelImage<QelBool>& like) {
    return QelImage<QelReal>(like.GetRoD(), 1, 1.0);
}

// The short arms (4.24 long up to the junction) go, the long one (5) stays with the junction.
TEST(QelPruning, ShortArmsOfAY) {
    const QelImage<QelBool> y = Picture(Y);
    std::vector<std::string> pruned(4, ".........");
    for (int i = 4; i < 11; ++i) pruned.push_back("....#....");
    EXPECT_EQ(Text(QelPruning(y, Ones(y), 4.5)), pruned);
    EXPECT_EQ(Text(QelPruning(y, Ones(y), 0.0)), Y);
}

// A curve without junction: traced whole from one end, then erased from the other as soon as
// dist times factor is positive there.
TEST(QelPruning, CurveWithoutJunction) {
    const QelImage<QelBool> curve = Picture({".......", ".#####.", "......."});
    EXPECT_EQ(Text(QelPruning(curve, Ones(curve), 1.0)),
              (std::vector<std::string>{".......", ".......", "......."}));
    EXPECT_EQ(Text(QelPruning(curve, Ones(curve), 0.0)),
              (std::vector<std::string>{".......", ".#####.", "......."}));
}

TEST(QelPruning, Refusals) {
    const QelImage<QelBool> y = Picture(Y);
    const QelImage<QelReal> small(QelRect{0, 0, 0, 0, 8, 9, 0, 0}, 1, 1.0);
    const QelImage<QelReal> shifted(QelRect{1, 0, 0, 0, 9, 10, 0, 0}, 1, 1.0);
    for (const auto* dist : {&small, &shifted})
        EXPECT_EQ(ThrownMessage([&] { QelPruning(y, *dist, 1.0); }),
                  "QelPruning: the distance image does not cover the skeleton");
    EXPECT_EQ(ThrownMessage([&] { QelPruning(y, QelImage<QelReal>(y.GetRoD(), 2, 1.0), 1.0); }),
              "QelPruning: it don't allow multichannel images");
    EXPECT_EQ(
        ThrownMessage([&] { QelPruning(QelImage<QelBool>(y.GetRoD(), 2, true), Ones(y), 1.0); }),
        "QelPruning: it don't allow multichannel images");
    // A larger distance image is fine.
    const QelImage<QelReal> large(QelRect{-3, -3, 0, 0, 20, 20, 0, 0}, 1, 1.0);
    EXPECT_EQ(Text(QelPruning(y, large, 0.0)), Y);
}

QelImage<QelReal> Block(int size, int block) {
    Pixels<QelReal> p(size * size, 0.0);
    const int b = (size - block) / 2;
    for (int y = b; y < b + block; ++y)
        for (int x = b; x < b + block; ++x) p[y * size + x] = 1.0;
    return qel_test::Image<QelReal>(size, size, 1, p);
}

// One pixel is left: the centre of a 3x3 block.
TEST(QelThinningReal, BlocksShrinkToOnePixel) {
    for (auto [block, cycles] : {std::pair{3, 1}, std::pair{5, 2}}) {
        const int size = block + 2;
        kvtest::CapturedStdout out;
        const QelImage<QelReal> thin = QelThinningReal(Block(size, block));
        std::string expected;
        for (int i = 0; i < cycles; ++i) expected += "modificado\n";
        EXPECT_EQ(out.Take(), expected) << block;
        const Pixels<QelReal> left = Read(thin);
        EXPECT_EQ(std::count(left.begin(), left.end(), 1.0), 1) << block;
        EXPECT_EQ(std::count(left.begin(), left.end(), 0.0), size * size - 1) << block;
        if (block == 3) {
            EXPECT_EQ(thin(2, 2, 0, 0, 0), 1.0);
        }
        EXPECT_EQ(thin.GetRaster().GetXSz(), size + 2);
        EXPECT_EQ(thin(-1, -1, 0, 0, 0), 100.0);
    }
}

// Values of 100 and above, 0 and negatives stay; removed pixels become 0.
TEST(QelThinningReal, OnlyValuesBetweenZeroAndAHundredChange) {
    std::mt19937 gen(5);
    const double values[] = {-1.0, 0.0, 0.0, 0.5, 7.0, 100.0, 250.0};
    Pixels<QelReal> p(20 * 15);
    for (auto& v : p) v = values[gen() % 7];
    kvtest::CapturedStdout out;
    const Pixels<QelReal> thin = Read(QelThinningReal(qel_test::Image<QelReal>(20, 15, 1, p)));
    out.Take();
    bool removed = false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] > 0 && p[i] < 100) {
            EXPECT_TRUE(thin[i] == p[i] || thin[i] == 0.0);
            removed |= thin[i] == 0.0;
        } else {
            EXPECT_EQ(thin[i], p[i]);
        }
    }
    EXPECT_TRUE(removed);
    // Nothing between 0 and 100: no cycle changes anything.
    kvtest::CapturedStdout quiet;
    const QelImage<QelReal> big(QelRect{0, 0, 0, 0, 4, 4, 0, 0}, 1, 150.0);
    EXPECT_EQ(Read(QelThinningReal(big)), Pixels<QelReal>(25, 150.0));
    EXPECT_EQ(quiet.Take(), "");
}

// The thinning as plainly written: each mask a sweep over every pixel, reading one copy and
// writing the other, until a cycle removes nothing. In: the pixels of w x h planes; out: the
// framed planes and the number of changing cycles.
struct PlainThinned {
    std::vector<double> framed;
    int cycles = 0;
};

PlainThinned PlainThinning(const Pixels<QelReal>& pixels, int w, int h, int planes) {
    // '0' must be 0.0, '#' non-zero, '.' not examined; rows top to bottom.
    static const char* const masks[11][3] = {
        {"..0", "##0", "..0"}, {"0..", "0##", "0.."}, {".#.", ".#.", "000"}, {"000", ".#.", ".#."},
        {"#.0", ".#0", "000"}, {"0.#", "0#.", "000"}, {"000", "0#.", "0.#"}, {"000", ".#0", "#.0"},
        {"##.", ".#0", "000"}, {"#.0", "##0", "..0"}, {".##", ".#.", "000"}};
    const int fw = w + 2, fh = h + 2;
    std::vector<double> a(std::size_t(fw) * fh * planes, 100.0);
    for (int p = 0; p < planes; ++p)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                a[(std::size_t(p) * fh + y + 1) * fw + x + 1] =
                    pixels[(std::size_t(p) * h + y) * w + x];
    for (PlainThinned out;; ++out.cycles) {
        bool changed = false;
        for (const auto& mask : masks) {
            std::vector<double> r = a;
            for (int p = 0; p < planes; ++p)
                for (int y = 1; y <= h; ++y)
                    for (int x = 1; x <= w; ++x) {
                        const std::size_t i = (std::size_t(p) * fh + y) * fw + x;
                        if (!(a[i] > 0 && a[i] < 100)) continue;
                        bool fits = true;
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx) {
                                const char c = mask[dy + 1][dx + 1];
                                const double u = a[i + dy * fw + dx];
                                fits &= !(c == '0' && u != 0.0) && !(c == '#' && u == 0.0);
                            }
                        if (fits) {
                            r[i] = 0.0;
                            changed = true;
                        }
                    }
            a.swap(r);
        }
        if (!changed) {
            out.framed = a;
            return out;
        }
    }
}

// The result's whole raster, frame included, as bits (so -0.0 and NaN compare exactly).
std::vector<std::uint64_t> FramedBits(const QelImage<QelReal>& thin, const QelRoDRef& r) {
    std::vector<std::uint64_t> bits;
    for (int t = r.BeginT(); t <= r.EndT(); ++t)
        for (int z = r.BeginZ(); z <= r.EndZ(); ++z)
            for (int y = r.BeginY() - 1; y <= r.EndY() + 1; ++y)
                for (int x = r.BeginX() - 1; x <= r.EndX() + 1; ++x)
                    bits.push_back(std::bit_cast<std::uint64_t>(thin(x, y, z, t, 0)));
    return bits;
}

std::string Modificados(int cycles) {
    std::string lines;
    for (int i = 0; i < cycles; ++i) lines += "modificado\n";
    return lines;
}

// The same image and the same lines as the plain sweeps.
void ExpectAsPlainThinning(const QelImage<QelReal>& in, const std::string& name) {
    const QelRoDRef& r = in.GetRoD();
    const PlainThinned plain =
        PlainThinning(Read(in), r.RoDXSz(), r.RoDYSz(), r.RoDZSz() * r.RoDTSz());
    std::vector<std::uint64_t> expected;
    for (const double v : plain.framed) expected.push_back(std::bit_cast<std::uint64_t>(v));
    kvtest::CapturedStdout out;
    const QelImage<QelReal> thin = QelThinningReal(in);
    EXPECT_EQ(out.Take(), Modificados(plain.cycles)) << name;
    EXPECT_EQ(FramedBits(thin, thin.GetRoD()), expected) << name;
}

// Pixels of 1.0 with the given density.
Pixels<QelReal> Sprinkled(std::size_t n, double density, std::mt19937& gen) {
    Pixels<QelReal> p(n);
    for (auto& v : p) v = std::uniform_real_distribution<double>(0, 1)(gen) < density ? 1.0 : 0.0;
    return p;
}

TEST(QelThinningReal, AsThePlainSweepsOnSpiralsAndRandomPictures) {
    for (int n : {15, 16, 51})
        ExpectAsPlainThinning(
            qel_test::Image<QelReal>(n, n, 1, qel_test::SquareSpiral<QelReal>(n), -n / 2, 7),
            "spiral " + std::to_string(n));
    // Small and flat shapes, densities from sparse to nearly full, boxes away from (0, 0).
    std::mt19937 gen(114);
    const std::pair<int, int> sizes[] = {{1, 1}, {1, 6},  {6, 1},  {2, 2},   {3, 3},
                                         {5, 4}, {13, 7}, {7, 13}, {24, 24}, {48, 33}};
    int k = 0;
    for (const auto& [w, h] : sizes)
        for (double density : {0.15, 0.5, 0.85, 1.0}) {
            const int x0 = (k % 3 - 1) * 9, y0 = (k % 5 - 2) * 4;
            ++k;
            ExpectAsPlainThinning(
                qel_test::Image<QelReal>(w, h, 1, Sprinkled(std::size_t(w) * h, density, gen), x0,
                                         y0),
                std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(density));
        }
}

// Thick blobs take one cycle per layer; values outside (0, 100) stay put and count as object or
// background by being non-zero or zero (-0.0 is zero, NaN is not).
TEST(QelThinningReal, AsThePlainSweepsOnBlobsAndEveryValue) {
    const int w = 40, h = 30;
    Pixels<QelReal> blobs(w * h, 0.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double disc = std::hypot(x - 12, y - 14), ring = std::hypot(x - 30, y - 10);
            const bool inBox = x >= 22 && y >= 17;  // to the right and bottom borders
            blobs[y * w + x] = disc < 10 || (ring > 3 && ring < 8) || inBox ? 1.0 : 0.0;
        }
    ExpectAsPlainThinning(qel_test::Image<QelReal>(w, h, 1, blobs, 3, -5), "blobs");

    std::mt19937 gen(7);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.0,   0.0,   0.0,   -0.0, 1.0, 1.0, 1.0, 0.5,
                             99.99, 100.0, 250.0, -1.0, nan, inf, -inf};
    for (double density : {0.3, 0.7}) {
        Pixels<QelReal> p(26 * 19);
        for (auto& v : p)
            v = std::uniform_real_distribution<double>(0, 1)(gen) < density
                    ? values[4 + gen() % (std::size(values) - 4)]
                    : values[gen() % 4];
        ExpectAsPlainThinning(qel_test::Image<QelReal>(26, 19, 1, p),
                              "values " + std::to_string(density));
    }
}

// Planes of a volume and of a sequence thin each on its own; views of a larger raster (a cut, a
// channel) thin their own pixels only.
TEST(QelThinningReal, AsThePlainSweepsOnEveryForm) {
    std::mt19937 gen(21);
    const QelRect volume{-2, 4, 5, 0, 14, 15, 7, 0}, sequence{0, 0, 0, -1, 9, 8, 1, 1};
    for (const QelRect& box : {volume, sequence}) {
        const std::size_t n = std::size_t(box.EndX - box.BeginX + 1) * (box.EndY - box.BeginY + 1) *
                              (box.EndZ - box.BeginZ + 1) * (box.EndT - box.BeginT + 1);
        ExpectAsPlainThinning(qel_test::Image<QelReal>(box, 1, Sprinkled(n, 0.6, gen)), "4-D box");
    }
    const QelImage<QelReal> wide = qel_test::Image<QelReal>(30, 20, 1, Sprinkled(600, 0.6, gen));
    ExpectAsPlainThinning(wide.Cut(QelRect{4, 3, 0, 0, 21, 15, 0, 0}), "cut");
    const QelImage<QelReal> colour =
        qel_test::Image<QelReal>(16, 12, 3, Sprinkled(16 * 12 * 3, 0.6, gen), 5, 5);
    ExpectAsPlainThinning(colour.Channel(1), "channel");
}

// Spirals too long for the plain sweeps in a test (101: about a second; 251: half a minute; 501:
// eleven minutes), with the lines and pixels those sweeps gave: the inner end is eaten back to
// the ten pixels at the outer corners.
TEST(QelThinningReal, LongSpiralsAsThePlainSweepsLeftThem) {
    for (auto [n, cycles] : {std::pair{101, 4610}, {251, 30260}, {501, 123010}}) {
        kvtest::CapturedStdout out;
        const QelImage<QelReal> thin =
            QelThinningReal(qel_test::Image<QelReal>(n, n, 1, qel_test::SquareSpiral<QelReal>(n)));
        const std::string lines = out.Take();
        EXPECT_TRUE(lines == Modificados(cycles))
            << n << ": " << std::count(lines.begin(), lines.end(), '\n') << " lines";
        const int e = n - 1;
        const std::vector<std::pair<int, int>> corners = {{0, 0},     {e - 1, 0}, {e, 0}, {e, 1},
                                                          {0, e - 1}, {e, e - 1}, {0, e}, {1, e},
                                                          {e - 1, e}, {e, e}};
        Pixels<QelReal> expected(std::size_t(n) * n, 0.0);
        for (auto [x, y] : corners) expected[std::size_t(y) * n + x] = 1.0;
        EXPECT_EQ(Read(thin), expected) << n;
    }
}

}  // namespace
