/*
 * Checks QelLocalMax and QelLocalMin, which return a one-byte mark per sample telling whether it
 * lies on a plateau that the given connectivity finds no higher (or lower) neighbour of.
 * Hand-worked rows and planes come first, under both stock connectivities and a one-row
 * connectivity from AlongX. Then come the framed shape of the result, a plateau large enough to
 * need a deep walk, and the messages thrown for bad input. Last, random images with few grey
 * levels, and so many plateaus, are compared sample for sample with
 * qel_test::RegionalExtremaReference.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/stats/local_extrema.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/regional_extrema_reference.h"

namespace {

using qel_test::Image;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;
using Marks = std::vector<std::uint8_t>;

// A connectivity over x from -1 to 1 holding the given offsets.
QelImage<QelBool> AlongX(bool left, bool right) {
    // The three samples sit at x = -1, 0 and 1, so the middle one is the origin, and it is left
    // false.
    return Image<QelBool>(3, 1, 1, {left, 0, right}, -1, 0);
}

TEST(QelLocalMaxMin, RowsAlongX) {
    const auto both = AlongX(true, true);
    // The two 3s form one plateau whose neighbours 1 and 2 are both lower, so both are maxima. The
    // end samples 1 and 2 have only higher in-row neighbours, so they are minima.
    EXPECT_EQ(Read(QelLocalMax(Row<QelByte>({1, 3, 3, 2}), both)), (Marks{0, 1, 1, 0}));
    EXPECT_EQ(Read(QelLocalMin(Row<QelByte>({1, 3, 3, 2}), both)), (Marks{1, 0, 0, 1}));
    // Signed and floating comparisons.
    EXPECT_EQ(Read(QelLocalMax(Row<QelShort>({-5, -2, -9, -9}), both)), (Marks{0, 1, 0, 0}));
    // The extreme 32-bit values compare correctly. INT32_MIN at the edge and -1 between 0 and
    // INT32_MAX are the minima.
    EXPECT_EQ(Read(QelLocalMin(Row<QelLong>({INT32_MIN, 0, -1, INT32_MAX}), both)),
              (Marks{1, 0, 1, 0}));
    // Both end values beat their one neighbour 0.25, and the 0.75 pair is marked whole.
    EXPECT_EQ(Read(QelLocalMax(Row<QelReal>({0.5, 0.25, 0.75, 0.75}), both)), (Marks{1, 0, 1, 1}));
    // Only the left neighbour: the result follows the scan and the rule that the higher
    // neighbour must still be marked.
    EXPECT_EQ(Read(QelLocalMax(Row<QelByte>({9, 5, 1}), AlongX(true, false))), (Marks{1, 0, 1}));
    // The origin set true changes nothing.
    const auto withOrigin = Image<QelBool>(3, 1, 1, {1, 1, 1}, -1, 0);
    // The result is the same as the first row of this test.
    EXPECT_EQ(Read(QelLocalMax(Row<QelByte>({1, 3, 3, 2}), withOrigin)), (Marks{0, 1, 1, 0}));
}

TEST(QelLocalMaxMin, PlanesUnderBothConnectivities) {
    const auto peak = Image<QelShort>(3, 3, 1, {0, 0, 0, 0, 9, 0, 0, 0, 0});
    for (const QelImage<QelBool>* con : {&QelCon8, &QelCon4}) {
        // The 3 x 3 image has one 9 in the middle. Under both connectivities the ring of eight
        // zeros is a single plateau, because it is joined even through side neighbours, so every
        // zero is a minimum.
        EXPECT_EQ(Read(QelLocalMax(peak, *con)), (Marks{0, 0, 0, 0, 1, 0, 0, 0, 0}));
        EXPECT_EQ(Read(QelLocalMin(peak, *con)), (Marks{1, 1, 1, 1, 0, 1, 1, 1, 1}));
        // Constant: one plateau, marked by both.
        const QelImage<QelReal> flat(QelRect{2, 2, 0, 0, 6, 5, 0, 0}, 1, 4.0);
        EXPECT_EQ(Read(QelLocalMax(flat, *con)), Marks(20, 1));
        EXPECT_EQ(Read(QelLocalMin(flat, *con)), Marks(20, 1));
    }
    // The largest value on the border is marked: the frame is never compared.
    EXPECT_EQ(Read(QelLocalMax(Image<QelByte>(3, 2, 1, {1, 2, 7, 1, 2, 3}), QelCon8)),
              (Marks{0, 0, 1, 0, 0, 0}));
}

TEST(QelLocalMaxMin, ResultIsFramedAndChannelsAreSeparate) {
    // Two channels, each judged by itself, on a box away from the origin.
    const auto image = Image<QelByte>(3, 1, 2, {1, 5, 2, 8, 1, 8}, 10, -3);
    // The image is 3 x 1 with two channels, placed at x = 10, y = -3. Channel 0 is {1, 5, 2}, so
    // only the 5 is marked. Channel 1 is {8, 1, 8}, so both 8s are marked.
    const QelImage<QelBool> max = QelLocalMax(image, QelCon8);
    EXPECT_EQ(max.GetCSz(), 2);
    EXPECT_EQ(Read(max), (Marks{0, 1, 0, 1, 0, 1}));
    // The raster is the region's box widened by one pixel in x and y; the frame is false.
    const QelRaster& r = max.GetRaster();
    // The box is 3 x 1, so widening it by one pixel on each side gives 5 x 3.
    EXPECT_EQ(r.GetXSz(), 5);
    EXPECT_EQ(r.GetYSz(), 3);
    const auto* marks = static_cast<const std::uint8_t*>(r.GetData());
    int frameTrue = 0;
    // x from 9 to 13 and y from -4 to -2 cover the box at x 10..12, y -3 and its whole frame. Only
    // samples outside the RoD are summed, so any true frame byte makes the count nonzero.
    for (int c = 0; c < 2; ++c)
        for (int y = -4; y <= -2; ++y)
            for (int x = 9; x <= 13; ++x)
                if (!max.GetRoD().InP(x, y, 0, 0))
                    frameTrue +=
                        marks[r.Displacement(x - r.GetMPX(), y - r.GetMPY(), 0, 0, c - r.GetMPC())];
    EXPECT_EQ(frameTrue, 0);
}

TEST(QelLocalMaxMin, LargePlateauIsClearedWhole) {
    // A plateau of 39,999 pixels of 5 beside one pixel of 6: clearing it grows the stack.
    QelImage<QelLong> image(QelRect{0, 0, 0, 0, 199, 199, 0, 0}, 1, 5);
    image(120, 77, 0, 0, 0) = 6;
    const Marks max = Read(QelLocalMax(image, QelCon4));
    EXPECT_EQ(std::count(max.begin(), max.end(), 1), 1);
    // Read is row-major, so (120, 77) is index 77 * 200 + 120 = 15,520.
    EXPECT_EQ(max[77 * 200 + 120], 1);
    const Marks min = Read(QelLocalMin(image, QelCon4));
    EXPECT_EQ(std::count(min.begin(), min.end(), 1), 39999);
}

TEST(QelLocalMaxMin, Refusals) {
    const auto row = Row<QelByte>({1, 2});
    // This 1 x 1 connectivity sits at x = 1, so its box does not hold the origin.
    const auto notOrigin = Image<QelBool>(1, 1, 1, {1}, 1, 0);
    const QelImage<QelBool> twoChannels(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 2, true);
    EXPECT_EQ(ThrownMessage([&] { QelLocalMax(row, notOrigin); }),
              "LocalMax: Dimensions of the connectivity image are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelLocalMax(row, twoChannels); }),
              "LocalMax: Dimensions of the connectivity image are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelLocalMin(row, notOrigin); }),
              "LocalMin: Dimensions of the connectivity image are not allowed");
    // A connectivity with no true offset fails while the offset list is built, before any LocalMin
    // check has its own message.
    EXPECT_EQ(ThrownMessage([&] { QelLocalMin(row, AlongX(false, false)); }),
              "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener como "
              "mínimo un pixel");
    // A default image has an empty RoD, and that fails when the framed result raster is made.
    EXPECT_EQ(ThrownMessage([] { QelLocalMax(QelImage<QelReal>(), QelCon8); }),
              "QelRaster: It is not allowed create a framed raster with an empty RoD");
}

// Random images with few values (many plateaus) against the breadth-first reference.
template <class T>
void CrossCheck(unsigned values, unsigned seed) {
    // In a 61 x 47 image, a plateau walk gets long runs to cover.
    constexpr int W = 61, H = 47;
    std::mt19937 gen(seed);
    std::vector<QelStoredPixel<T>> pixels(W * H);
    for (auto& v : pixels)
        v = static_cast<T>(int(gen() % values) - int(values / 2) * std::is_signed_v<T>);
    // The image is placed at (-20, 7). The reference works on plain indices, which still match
    // Read's row-major order.
    const QelImage<T> image = Image<T>(W, H, 1, pixels, -20, 7);
    // These are the neighbour offsets the reference walks, the eight around a pixel and then the
    // four side ones, set against QelCon8 and QelCon4.
    const std::vector<std::pair<int, int>> con8 = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                                   {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
    const std::vector<std::pair<int, int>> con4 = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
    EXPECT_EQ(
        Read(QelLocalMax(image, QelCon8)),
        (qel_test::RegionalExtremaReference<QelStoredPixel<T>, true>(pixels.data(), W, H, con8)));
    EXPECT_EQ(
        Read(QelLocalMin(image, QelCon8)),
        (qel_test::RegionalExtremaReference<QelStoredPixel<T>, false>(pixels.data(), W, H, con8)));
    EXPECT_EQ(
        Read(QelLocalMax(image, QelCon4)),
        (qel_test::RegionalExtremaReference<QelStoredPixel<T>, true>(pixels.data(), W, H, con4)));
    EXPECT_EQ(
        Read(QelLocalMin(image, QelCon4)),
        (qel_test::RegionalExtremaReference<QelStoredPixel<T>, false>(pixels.data(), W, H, con4)));
}

TEST(QelLocalMaxMin, RandomImagesAgainstAPlateauWalk) {
    // Three seeds per pixel type, each with only a handful of levels.
    for (unsigned seed = 1; seed <= 3; ++seed) {
        CrossCheck<QelByte>(4, seed);
        CrossCheck<QelShort>(6, seed);
        CrossCheck<QelLong>(3, seed);
        CrossCheck<QelReal>(5, seed);
    }
}

}  // namespace
