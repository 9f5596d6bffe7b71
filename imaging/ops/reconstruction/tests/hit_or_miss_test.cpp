#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/reconstruction/hit_or_miss.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/thread_counts.h"

namespace {

using qel_test::Bounds;
using qel_test::Image;
using qel_test::Pixels;
using qel_test::PoolSize;
using qel_test::Read;
using qel_test::ThrownMessage;
using Bits = Pixels<QelBool>;

// A 7 x 7 image holding a filled 3 x 3 square at (2, 2)-(4, 4).
QelImage<QelBool> Square() {
    QelImage<QelBool> image(QelRect{0, 0, 0, 0, 6, 6, 0, 0}, 1, false);
    for (int y = 2; y <= 4; ++y)
        for (int x = 2; x <= 4; ++x) image(x, y, 0, 0, 0) = true;
    return image;
}

TEST(QelThinning, FirstStepTakesTheSquaresTopMiddle) {
    const Bits step1 = Read(ThinStep(Square(), QelThinningMasks[0]));
    Bits expected = Read(Square());
    expected[2 * 7 + 3] = 0;
    EXPECT_EQ(step1, expected);
    // The hit-or-miss of the same mask marks exactly that pixel, on the input shrunk by one.
    const QelImage<QelBool> hits = QelHitOrMiss(Square(), QelThinningMasks[0]);
    EXPECT_EQ(Bounds(hits.GetRoD()), (std::vector<int>{1, 1, 0, 0, 5, 5, 0, 0}));
    Bits marks(25, 0);
    marks[1 * 5 + 2] = 1;
    EXPECT_EQ(Read(hits), marks);
}

TEST(QelThinning, LinesAndTheBorderStay) {
    // A one-pixel line away from the border: no mask matches any of its pixels.
    QelImage<QelBool> line(QelRect{0, 0, 0, 0, 9, 4, 0, 0}, 1, false);
    for (int x = 2; x <= 7; ++x) line(x, 2, 0, 0, 0) = true;
    EXPECT_EQ(Read(QelThinning(line)), Read(line));
    // All true: only the interior can go, the outermost rows and columns stay.
    const QelImage<QelBool> full(QelRect{0, 0, 0, 0, 5, 4, 0, 0}, 1, true);
    const QelImage<QelBool> thinned = QelThinning(full);
    for (int y = 0; y <= 4; ++y)
        for (int x = 0; x <= 5; ++x)
            if (x == 0 || y == 0 || x == 5 || y == 4) {
                EXPECT_TRUE(thinned.GetPixel(x, y, 0, 0, 0));
            }
}

TEST(QelHitOrMiss, ElementsWithoutTestsOrBeyondTheInput) {
    const auto input = Image<QelBool>(4, 3, 2, {1, 0, 1, 1, 0, 0, 1, 0, 1, 1, 1, 1,  //
                                                0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1, 0});
    // Zeros only: every pixel of W matches, in both channels.
    const QelImage<QelByte> blank(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, QelByte{0});
    const QelImage<QelBool> all = QelHitOrMiss(input, blank);
    EXPECT_EQ(Bounds(all.GetRoD()), (std::vector<int>{1, 1, 0, 0, 2, 1, 0, 0}));
    EXPECT_EQ(all.GetCSz(), 2);
    EXPECT_EQ(Read(all), Bits(4, 1));
    Bits cleared = Read(input);
    for (int c = 0; c < 2; ++c) cleared[c * 12 + 5] = cleared[c * 12 + 6] = 0;
    EXPECT_EQ(Read(ThinStep(input, blank)), cleared);
    // Wider than the input: W is empty.
    const QelImage<QelByte> wide(QelRect{-3, -1, 0, 0, 3, 1, 0, 0}, 1, QelByte{2});
    EXPECT_TRUE(QelHitOrMiss(input, wide).GetRoD().EmptyP());
    EXPECT_EQ(Read(ThinStep(input, wide)), Read(input));
}

TEST(QelHitOrMiss, WorkRegionStaysInTheInput) {
    const auto input = Image<QelBool>(5, 1, 1, {1, 1, 0, 1, 0}, 10, 0);
    // An element with no pixel: W would outgrow the input by its empty box.
    const QelImage<QelByte> none(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 1, QelByte{0});
    const QelImage<QelBool> hits = QelHitOrMiss(input, none);
    EXPECT_EQ(Bounds(hits.GetRoD()), Bounds(input.GetRoD()));
    EXPECT_EQ(Read(hits), Bits(5, 1));
    EXPECT_EQ(Read(ThinStep(input, none)), Bits(5, 0));
    // An element off the origin, "the right neighbour is true": W keeps to the input.
    const QelImage<QelByte> right(QelRect{1, 0, 0, 0, 1, 0, 0, 0}, 1, QelByte{2});
    const QelImage<QelBool> r = QelHitOrMiss(input, right);
    EXPECT_EQ(Bounds(r.GetRoD()), (std::vector<int>{10, 0, 0, 0, 13, 0, 0, 0}));
    EXPECT_EQ(Read(r), (Bits{1, 0, 1, 0}));
    EXPECT_EQ(Read(ThinStep(input, right)), (Bits{0, 1, 0, 1, 0}));
}

TEST(QelHitOrMiss, MultichannelElementsAreRefused) {
    const QelImage<QelByte> two(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 2, QelByte{1});
    EXPECT_EQ(ThrownMessage([&] { QelHitOrMiss(Square(), two); }),
              "QelHitOrMiss: Multichannel structuring elements are not allowed");
    EXPECT_EQ(ThrownMessage([&] { ThinStep(Square(), two); }),
              "ThinStep: Multichannel structuring elements are not allowed");
}

// One step written out: a pixel of the interior is cleared when the mask matches on the image
// before the step.
Bits StepByDefinition(const Bits& in, int w, int h, int c, const QelImage<QelByte>& mask) {
    Bits out = in;
    for (int ch = 0; ch < c; ++ch)
        for (int y = 1; y + 1 < h; ++y)
            for (int x = 1; x + 1 < w; ++x) {
                bool match = true;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const QelByte m = mask.GetPixel(dx, dy, 0, 0, 0);
                        const bool v = in[(std::size_t(ch) * h + y + dy) * w + x + dx] != 0;
                        if ((m == 1 && v) || (m == 2 && !v)) match = false;
                    }
                if (match) out[(std::size_t(ch) * h + y) * w + x] = 0;
            }
    return out;
}

TEST(QelThinning, MatchesStepsWrittenOutAtAnyPoolSize) {
    constexpr int W = 83, H = 61, C = 2;
    std::mt19937 gen(3);
    Bits pixels(W * H * C);
    // Thick blobs: a pixel is true when most of a coarse cell is.
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const int x = int(i % W), y = int(i / W % H);
        pixels[i] = ((x / 7 + y / 5 + int(i / (W * H))) % 3 != 0) != (gen() % 13 == 0);
    }
    const QelImage<QelBool> input = Image<QelBool>(W, H, C, pixels, -4, 9);
    Bits expected = pixels;
    for (const QelImage<QelByte>& mask : QelThinningMasks)
        expected = StepByDefinition(expected, W, H, C, mask);
    Bits byThreads[2];
    for (int t : {0, 1}) {
        PoolSize pool(t == 0 ? 1 : 8);
        byThreads[t] = Read(QelThinning(input));
        EXPECT_EQ(byThreads[t], expected) << t;
    }
    // Repeated sweeps only clear pixels, until one changes nothing.
    QelImage<QelBool> r = input;
    for (int i = 0; i < 200; ++i) {
        const QelImage<QelBool> next = QelThinning(r);
        const Bits a = Read(r), b = Read(next);
        for (std::size_t k = 0; k < a.size(); ++k) ASSERT_LE(b[k], a[k]);
        if (a == b) break;
        r = next;
    }
    EXPECT_EQ(Read(QelThinning(r)), Read(r));
}

// Small images (whose rows are cut into columns at 4N parts) and a large one give the same
// bits at every pool size, on the pool and as one part on the calling thread.
TEST(QelHitOrMiss, SameBitsAtEveryPoolSize) {
    struct Size {
        int w, h;
    };
    for (const Size s : {Size{37, 23}, Size{32, 32}, Size{700, 500}}) {
        std::mt19937 gen(5);
        Bits pixels(std::size_t(s.w) * s.h);
        for (auto& p : pixels) p = gen() % 3 != 0;
        const QelImage<QelBool> input = Image<QelBool>(s.w, s.h, 1, pixels, -4, 9);
        qel_test::ExpectSameBitsAtEveryPoolSize({
            {"hit or miss " + std::to_string(s.w),
             [&] { return qel_test::PixelBytes(QelHitOrMiss(input, QelThinningMasks[2])); }},
            {"thinning " + std::to_string(s.w),
             [&] { return qel_test::PixelBytes(QelThinning(input)); }},
        });
    }
}

}  // namespace
