#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/regions/region_label.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Image;
using qel_test::Pixels;
using qel_test::Read;
using qel_test::ThrownMessage;
using Labels = std::vector<QelLong>;

TEST(QelRegionLabel, ComponentsUnderEightAndFourNeighbours) {
    // Two pixels touching at a corner, and one alone.
    const auto image = Image<QelBool>(5, 3, 1,
                                      {0, 1, 0, 0, 0,  //
                                       1, 0, 0, 0, 1,  //
                                       0, 0, 0, 0, 0});
    EXPECT_EQ(Read(QelRegionLabel(image, QelCon8)),
              (Labels{0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0}));
    // Apart under QelCon4; the upper one, met first, gets the smaller label.
    EXPECT_EQ(Read(QelRegionLabel(image, QelCon4)),
              (Labels{0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0}));
    // Nothing true: all 0, the counter unchanged.
    QelLong counter = 7;
    const QelImage<QelBool> none(QelRect{0, 0, 0, 0, 3, 2, 0, 0}, 1, false);
    EXPECT_EQ(Read(QelRegionLabel(none, QelCon8, counter)), Labels(12, 0));
    EXPECT_EQ(counter, 7);
}

TEST(QelRegionLabel, CounterRunsOnAcrossChannels) {
    // Three components from 10 on; the second channel goes on counting.
    const auto image = Image<QelBool>(4, 2, 2,
                                      {1, 0, 1, 1,  //
                                       0, 0, 0, 0,  //
                                       0, 1, 0, 0,  //
                                       0, 1, 0, 1});
    QelLong counter = 10;
    EXPECT_EQ(Read(QelRegionLabel(image, QelCon4, counter)),
              (Labels{10, 0, 11, 11, 0, 0, 0, 0, 0, 12, 0, 0, 0, 12, 0, 13}));
    EXPECT_EQ(counter, 14);
}

TEST(QelRegionLabel, FrameOfZerosAroundTheRegion) {
    // A component along the border of a region away from the origin.
    const auto image = Image<QelBool>(3, 2, 1, {1, 1, 1, 1, 0, 0}, -5, 4);
    const QelImage<QelLong> labels = QelRegionLabel(image, QelCon8);
    EXPECT_EQ(Read(labels), (Labels{1, 1, 1, 1, 0, 0}));
    const QelRaster& r = labels.GetRaster();
    EXPECT_EQ(r.GetXSz(), 5);
    EXPECT_EQ(r.GetYSz(), 4);
    for (int y = 3; y <= 6; ++y)
        for (int x = -6; x <= -2; ++x)
            if (!labels.GetRoD().InP(x, y, 0, 0)) {
                EXPECT_EQ(labels(x, y, 0, 0, 0), 0) << x << y;
            }
}

TEST(QelRegionLabel, ConnectivityAsGiven) {
    // Only the right neighbour: a component is the run reached rightwards from its first pixel.
    const auto right = Image<QelBool>(2, 1, 1, {1, 1});
    const auto image = Image<QelBool>(3, 2, 1,
                                      {0, 1, 1,  //
                                       1, 1, 0});
    EXPECT_EQ(Read(QelRegionLabel(image, right)), (Labels{0, 1, 1, 2, 2, 0}));
    // Face neighbours in 3-D: planes joined through z.
    QelImage<QelBool> con6(QelRect{-1, -1, -1, 0, 1, 1, 1, 0}, 1, false);
    for (int a : {-1, 1}) con6(a, 0, 0, 0, 0) = con6(0, a, 0, 0, 0) = con6(0, 0, a, 0, 0) = true;
    QelImage<QelBool> volume(QelRect{0, 0, 0, 0, 2, 0, 2, 0}, 1, false);
    volume(0, 0, 0, 0, 0) = volume(0, 0, 1, 0, 0) = volume(1, 0, 1, 0, 0) = true;
    volume(2, 0, 0, 0, 0) = volume(2, 0, 2, 0, 0) = true;
    EXPECT_EQ(Read(QelRegionLabel(volume, con6)), (Labels{1, 0, 2, 1, 1, 0, 0, 0, 3}));
}

TEST(QelRegionLabel, Refusals) {
    const auto image = Image<QelBool>(2, 1, 1, {1, 0});
    const QelImage<QelBool> twoChannels(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 2, true);
    const auto positive = Image<QelBool>(2, 1, 1, {1, 1}, 1, 0);
    const QelImage<QelBool> none(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, false);
    EXPECT_EQ(ThrownMessage([&] { QelRegionLabel(image, twoChannels); }),
              "RegionLabel: Dimensions of the connectivity image are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelRegionLabel(image, positive); }),
              "RegionLabel: Dimensions of the connectivity image are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelRegionLabel(image, none); }),
              "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener "
              "como mínimo un pixel");
    // The counter may not reach the mark of unlabelled pixels; it keeps the value reached.
    QelLong counter = -2;
    const auto three = Image<QelBool>(5, 1, 1, {1, 0, 1, 0, 1});
    EXPECT_EQ(ThrownMessage([&] { QelRegionLabel(three, QelCon8, counter); }),
              "RegionLabel: The label -1 can not be given");
    EXPECT_EQ(counter, -1);
    // An empty image gives an empty label image.
    EXPECT_TRUE(QelRegionLabel(QelImage<QelBool>(), QelCon8).GetRoD().EmptyP());
}

// Components by breadth-first walks from each unlabelled true pixel in sweep order.
Labels ByDefinition(const Pixels<QelBool>& in, int w, int h,
                    const std::vector<std::pair<int, int>>& offsets) {
    Labels out(in.size(), 0);
    QelLong next = 1;
    for (std::size_t start = 0; start < in.size(); ++start) {
        if (!in[start] || out[start]) continue;
        std::vector<std::size_t> todo = {start};
        out[start] = next;
        for (std::size_t i = 0; i < todo.size(); ++i) {
            const std::size_t p = todo[i];
            const int x = int(p % w), y = int(p / w % h);
            for (const auto& [dx, dy] : offsets) {
                if (x + dx < 0 || y + dy < 0 || x + dx >= w || y + dy >= h) continue;
                const std::size_t q = p + std::ptrdiff_t(dy) * w + dx;
                if (in[q] && !out[q]) out[q] = next, todo.push_back(q);
            }
        }
        ++next;
    }
    return out;
}

TEST(QelRegionLabel, MatchesTheDefinitionOnRandomImages) {
    const std::vector<std::pair<int, int>> con8 = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                                   {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
    const std::vector<std::pair<int, int>> con4 = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
    std::mt19937 gen(5);
    constexpr int W = 53, H = 41, C = 2;
    Pixels<QelBool> pixels(W * H * C);
    for (auto& p : pixels) p = gen() % 100 < 55;
    const auto image = Image<QelBool>(W, H, C, pixels, 7, -3);
    EXPECT_EQ(Read(QelRegionLabel(image, QelCon8)), ByDefinition(pixels, W, H, con8));
    EXPECT_EQ(Read(QelRegionLabel(image, QelCon4)), ByDefinition(pixels, W, H, con4));
    // One component far larger than the stack's first block.
    const QelImage<QelBool> full(QelRect{0, 0, 0, 0, 299, 199, 0, 0}, 1, true);
    EXPECT_EQ(Read(QelRegionLabel(full, QelCon4)), Labels(60000, 1));
}

// Images large enough to be labelled in bands, under several pool sizes: random densities, and
// a snake that winds through every band (one component whose runs meet across each border).
TEST(QelRegionLabel, BandsGiveTheSameLabels) {
    const std::vector<std::pair<int, int>> con8 = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                                   {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
    const std::vector<std::pair<int, int>> con4 = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
    constexpr int W = 301, H = 257;
    std::mt19937 gen(9);
    std::vector<Pixels<QelBool>> pictures;
    for (const int percent : {30, 50, 60, 90}) {
        Pixels<QelBool> p(W * H);
        for (auto& v : p) v = gen() % 100 < unsigned(percent);
        pictures.push_back(p);
    }
    Pixels<QelBool> snake(W * H, 0);
    for (int y = 0; y < H; y += 2) {
        for (int x = 1; x < W - 1; ++x) snake[y * W + x] = 1;
        if (y + 1 < H) snake[(y + 1) * W + ((y / 2) % 2 ? 1 : W - 2)] = 1;
    }
    pictures.push_back(snake);
    for (const int threads : {1, 3, 8, 32}) {
        PoolSize pool(threads);
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const auto image = Image<QelBool>(W, H, 1, pictures[i], -40, 11);
            EXPECT_EQ(Read(QelRegionLabel(image, QelCon8)), ByDefinition(pictures[i], W, H, con8))
                << threads << " " << i;
            EXPECT_EQ(Read(QelRegionLabel(image, QelCon4)), ByDefinition(pictures[i], W, H, con4))
                << threads << " " << i;
        }
        // The snake is one component.
        EXPECT_EQ(Read(QelRegionLabel(Image<QelBool>(W, H, 1, snake), QelCon4)),
                  Labels(snake.begin(), snake.end()));
    }
}

TEST(QelRegionLabel, BandsOverPlanesAndChannelsCountOn) {
    // Two planes and two channels of a 3-D image under the plane's 8 neighbours: four pictures
    // labelled one after the other, from the counter on.
    constexpr int W = 260, H = 260;
    std::mt19937 gen(3);
    Pixels<QelBool> pixels(std::size_t(W) * H * 4);
    for (auto& v : pixels) v = gen() % 100 < 45;
    const QelImage<QelBool> image(QelRect{0, 0, 5, 0, W - 1, H - 1, 6, 0}, 2,
                                  reinterpret_cast<const QelBool*>(pixels.data()));
    const std::vector<std::pair<int, int>> con8 = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                                   {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
    Labels expected;
    QelLong next = 100;
    for (int plane = 0; plane < 4; ++plane) {
        const Pixels<QelBool> one(pixels.begin() + plane * W * H,
                                  pixels.begin() + (plane + 1) * W * H);
        Labels l = ByDefinition(one, W, H, con8);
        QelLong most = 0;
        for (QelLong& v : l)
            if (v) most = std::max(most, v), v += next - 1;
        next += most;
        expected.insert(expected.end(), l.begin(), l.end());
    }
    PoolSize pool(4);
    QelLong counter = 100;
    EXPECT_EQ(Read(QelRegionLabel(image, QelCon8, counter)), expected);
    EXPECT_EQ(counter, next);
    // The same displacements in a wider connectivity image: the frame grows with it.
    QelImage<QelBool> wide(QelRect{-2, -1, 0, 0, 2, 3, 0, 0}, 1, false);
    for (const auto& [dx, dy] : con8) wide(dx, dy, 0, 0, 0) = true;
    counter = 100;
    const QelImage<QelLong> labels = QelRegionLabel(image, wide, counter);
    EXPECT_EQ(Read(labels), expected);
    EXPECT_EQ(labels.GetRaster().GetXSz(), W + 4);
    EXPECT_EQ(labels.GetRaster().GetYSz(), H + 4);
    for (int x = -2; x < W + 2; ++x) EXPECT_EQ(labels(x, H + 2, 6, 0, 1), 0);
}

TEST(QelRegionLabel, BandsRefuseTheLabelMinusOne) {
    // Ten components from -5: the sixth would be -1; labels up to -2 were given.
    const QelImage<QelBool> image(QelRect{0, 0, 0, 0, 399, 399, 0, 0}, 1, false);
    QelImage<QelBool> dots = QelCopy(image);
    for (int i = 0; i < 10; ++i) dots(i * 40, i * 40, 0, 0, 0) = true;
    PoolSize pool(8);
    QelLong counter = -5;
    EXPECT_EQ(ThrownMessage([&] { QelRegionLabel(dots, QelCon8, counter); }),
              "RegionLabel: The label -1 can not be given");
    EXPECT_EQ(counter, -1);
    // Wrapping past the largest label is allowed.
    counter = 2147483645;
    const QelImage<QelLong> labels = QelRegionLabel(dots, QelCon4, counter);
    EXPECT_EQ(counter, -2147483641);
    EXPECT_EQ(labels(0, 0, 0, 0, 0), 2147483645);
    EXPECT_EQ(labels(360, 360, 0, 0, 0), -2147483642);
}

}  // namespace
