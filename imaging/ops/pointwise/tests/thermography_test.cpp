/*
 * Checks that QelThermography turns a row of grey bytes into the palette's RGB colours on the same
 * region, on both sides of each segment seam. It also checks that pixels with a nonzero further
 * channel get black, and that a five-channel image is refused with the look-up's message.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/pointwise/thermography.h"
#include "services/kernel/exception.h"
#include "services/testing/thrown_message.h"

namespace {

using Rgb = std::array<int, 3>;

Rgb At(const QelImage<QelByte>& image, int x) {
    return {image(x, 0, 0, 0, 0), image(x, 0, 0, 0, 1), image(x, 0, 0, 0, 2)};
}

TEST(QelThermography, PaletteEntries) {
    const std::vector<QelByte> grey = {0,   1,   42,  43,  64,  100, 127,
                                       128, 150, 170, 171, 200, 230, 255};
    const QelImage<QelByte> image(QelRect{0, 0, 0, 0, 13, 0, 0, 0}, 1, grey.data());
    const QelImage<QelByte> colour = QelThermography(image);
    ASSERT_EQ(colour.GetCSz(), 3);
    EXPECT_EQ(colour.GetRoD().Rect(), image.GetRoD().Rect());
    const Rgb expected[] = {{0, 0, 64},      {0, 0, 67},     {0, 0, 192},   {0, 0, 192},
                            {0, 127, 96},    {87, 255, 0},   {255, 255, 0}, {255, 255, 0},
                            {255, 188, 0},   {255, 127, 0},  {255, 128, 0}, {255, 38, 0},
                            {255, 103, 103}, {255, 255, 255}};
    // Worked entry: grey 64 lies in the second segment at j = 21. That gives G = 255 * 21 / 42 =
    // 127 and B = 192 - 192 * 21 / 42 = 96.
    for (int x = 0; x < 14; ++x) EXPECT_EQ(At(colour, x), expected[x]) << "grey " << int(grey[x]);
}

TEST(QelThermography, FurtherChannelsMustBeZero) {
    // (v, 0, 0) is coloured like v; a nonzero channel 1 or 2 falls outside the palette.
    const QelByte planes[] = {64, 64, 64, /**/ 0, 1, 0, /**/ 0, 0, 9};
    // The planes are given channel after channel, so the three pixels are (64, 0, 0), (64, 1, 0)
    // and (64, 0, 9).
    const QelImage<QelByte> image(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 3, planes);
    const QelImage<QelByte> colour = QelThermography(image);
    EXPECT_EQ(At(colour, 0), (Rgb{0, 127, 96}));
    EXPECT_EQ(At(colour, 1), (Rgb{0, 0, 0}));
    EXPECT_EQ(At(colour, 2), (Rgb{0, 0, 0}));
    EXPECT_EQ(
        ThrownMessage([] {
            QelThermography(QelImage<QelByte>(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 5, QelByte{0}));
        }),
        "QelLut: Number of channels of the imagen not allowed");
}

}  // namespace
