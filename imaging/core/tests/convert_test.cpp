/*
 * Tests for converting a QelImage from one pixel type to another, and for QelCopy. Real values are
 * truncated and then keep their low bits. Integers wrap. Booleans are true for any non-zero value
 * and false for NaN. Complex values become their truncated magnitude. Converted images share the
 * source region, but get new pixels covering the region box and the view's channels. QelCopy
 * duplicates the pixels and shares the region.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "imaging/core/image.h"

namespace {

// One pixel of type T converted to an image of type U and read back.
template <class U, class T>
U Converted(T value) {
    // An all-zero rectangle holds one pixel in one channel, filled with the value and then read
    // back at the origin.
    const QelImage<T> image(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, value);
    const QelImage<U> result = image.operator QelImage<U>();
    return result.GetPixel(0, 0, 0, 0, 0);
}

TEST(QelConversion, RealToIntegerTruncatesThenKeepsTheLowBits) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float in;
        int byte;
    } toByte[] = {{300.7f, 44}, {255.9f, 255}, {-1.5f, 255}, {-0.9f, 0}, {3e9f, 0}, {nan, 0}};
    for (const auto& c : toByte) EXPECT_EQ(Converted<QelByte>(c.in), c.byte) << c.in;

    // 70000-65536 = 4464, and 40000-65536 = -25536. NaN gives 0 here as well.
    EXPECT_EQ(Converted<QelShort>(70000.0f), 4464);
    EXPECT_EQ(Converted<QelShort>(40000.0f), -25536);
    EXPECT_EQ(Converted<QelShort>(nan), 0);
    // For 32-bit targets, NaN and values beyond either end give INT32_MIN. Values just inside the
    // range truncate toward zero.
    EXPECT_EQ(Converted<QelLong>(nan), INT32_MIN);
    EXPECT_EQ(Converted<QelLong>(3e9), INT32_MIN);
    EXPECT_EQ(Converted<QelLong>(-3e9), INT32_MIN);
    EXPECT_EQ(Converted<QelLong>(2147483647.9), 2147483647);
    EXPECT_EQ(Converted<QelLong>(-2147483648.9), INT32_MIN);
    EXPECT_EQ(Converted<QelLong>(-7.99), -7);
    EXPECT_EQ(Converted<QelByte>(-2.0), 254);
}

TEST(QelConversion, IntegersWrap) {
    EXPECT_EQ(Converted<QelShort>(QelLong(40000)), -25536);
    EXPECT_EQ(Converted<QelShort>(QelLong(-40000)), 25536);
    EXPECT_EQ(Converted<QelByte>(QelLong(300)), 44);
    EXPECT_EQ(Converted<QelByte>(QelLong(-1)), 255);
    EXPECT_EQ(Converted<QelByte>(QelShort(-2)), 254);
    EXPECT_EQ(Converted<QelShort>(QelByte(200)), 200);
    EXPECT_EQ(Converted<QelLong>(QelShort(-5)), -5);
    // 16777217 is 2^24+1, which a float cannot hold, so it rounds to 16777216. A double keeps it
    // exactly.
    EXPECT_EQ(Converted<QelSReal>(QelLong(16777217)), 16777216.0f);
    EXPECT_EQ(Converted<QelReal>(QelLong(16777217)), 16777217.0);
    EXPECT_EQ(Converted<QelComplex>(QelShort(-3)), QelComplex(-3.0, 0.0));
}

TEST(QelConversion, ToBool) {
    EXPECT_TRUE(Converted<QelBool>(QelByte(2)));
    EXPECT_FALSE(Converted<QelBool>(QelLong(0)));
    // Any non-zero value, including a negative fraction, is true. A complex value is true if
    // either part is non-zero, but a NaN part makes it false.
    EXPECT_TRUE(Converted<QelBool>(-0.5f));
    EXPECT_FALSE(Converted<QelBool>(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(Converted<QelBool>(QelComplex(0, 0)));
    EXPECT_TRUE(Converted<QelBool>(QelComplex(0, 1e-300)));
    EXPECT_FALSE(Converted<QelBool>(QelComplex(std::nan(""), 0)));
    EXPECT_EQ(Converted<QelByte>(true), 1);
    EXPECT_EQ(Converted<QelComplex>(true), QelComplex(1, 0));
}

TEST(QelConversion, ComplexGivesItsTruncatedMagnitude) {
    const QelComplex c(3, 4);
    // |3+4i| = 5 for every target type. |1.5+2i| = 2.5 truncates to 2, even for real targets.
    EXPECT_EQ(Converted<QelByte>(c), 5);
    EXPECT_EQ(Converted<QelShort>(c), 5);
    EXPECT_EQ(Converted<QelLong>(c), 5);
    EXPECT_EQ(Converted<QelSReal>(c), 5.0f);
    EXPECT_EQ(Converted<QelReal>(c), 5.0);
    EXPECT_EQ(Converted<QelLong>(QelComplex(1.5, 2.0)), 2);
    EXPECT_EQ(Converted<QelReal>(QelComplex(1.5, 2.0)), 2.0);
    EXPECT_EQ(Converted<QelSReal>(QelComplex(1.5, 2.0)), 2.0f);
    // |0-7.99i| = 7.99 truncates to 7. A magnitude of 1e10 gives -2147483648.0 even as a double,
    // as if it passed through a 32-bit integer.
    EXPECT_EQ(Converted<QelByte>(QelComplex(0, -7.99)), 7);
    EXPECT_EQ(Converted<QelReal>(QelComplex(1e10, 0)), -2147483648.0);
}

TEST(QelConversion, StoredBoolBytes) {
    // A bool image whose byte came from outside holding 2: the copy keeps the byte, the
    // conversions read it as stored, and converting to bool gives 1.
    const unsigned char two = 2;
    const QelImage<QelBool> image =
        QelGenericImage(QelRoDRef(0, 0, 0, 0, 0, 0, 0, 0), 1, QelPixelType::Bool, &two);
    auto byteOf = [](const QelGenericImage& i) {
        return *static_cast<unsigned char*>(i.GetData());
    };
    EXPECT_EQ(byteOf(QelCopy(image)), 2);
    EXPECT_EQ(byteOf(image.operator QelImage<QelBool>()), 1);
    EXPECT_EQ(Converted<QelByte>(true), 1);
    // Converting the stored bool to bytes reads the raw 2, not 1.
    EXPECT_EQ(QelImage<QelByte>(image).GetPixel(0, 0, 0, 0, 0), 2);
}

TEST(QelConversion, ImplicitConversionConvertsThePixels) {
    const QelImage<QelByte> bytes(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 1, 200);
    const QelImage<QelSReal> reals = bytes;
    EXPECT_EQ(reals.GetPixelType(), QelPixelType::SReal);
    EXPECT_EQ(reals.GetPixel(2, 0, 0, 0, 0), 200.0f);
    // Only the pixels are converted: both images point to the same region object.
    EXPECT_EQ(reals.GetRoD().Get(), bytes.GetRoD().Get()) << "the region is shared, not copied";
}

TEST(QelConversion, NewPixelsOverTheRegionBoxAndTheViewsChannels) {
    // The region spans x 0..3 and y 0..2, the view starts at (2,2), and there are three channels,
    // all filled with 1 before channels 1 and 2 are overwritten.
    QelImage<QelShort> image(QelRoDRef(0, 0, 0, 0, 3, 2, 0, 0), QelRect{2, 2, 0, 0, 2, 2, 0, 0}, 3,
                             QelShort(1));
    image.Channel(1).SetPixels(QelShort(-300));
    image.Channel(2).SetPixels(QelShort(7));
    const QelImage<QelByte> converted = image.Channels(1, 2);
    EXPECT_EQ(converted.GetCSz(), 2);
    EXPECT_EQ(converted.GetRaster().GetXSz(), 4) << "the frame is not carried over";
    EXPECT_EQ(converted.GetRaster().GetSimpleRaster()->GetCSz(), 2);
    EXPECT_EQ(converted.GetRaster().GetMPX(), 0);
    // Source channel 1 becomes channel 0, and -300+512 = 212 as a byte. Source channel 2 becomes
    // channel 1 and keeps 7.
    EXPECT_EQ(converted.GetPixel(3, 2, 0, 0, 0), 212);
    EXPECT_EQ(converted.GetPixel(0, 0, 0, 0, 1), 7);

    // Converting to the same type makes pixels of its own.
    const QelImage<QelShort> same = image.operator QelImage<QelShort>();
    same(0, 0, 0, 0, 0) = 99;
    EXPECT_EQ(image(0, 0, 0, 0, 0), 1);
}

TEST(QelCopy, CopiesPixelsNotTheirStorage) {
    QelImage<QelComplex> image(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 1, QelComplex(1, -1));
    const QelImage<QelComplex> copy = QelCopy(image);
    EXPECT_EQ(copy.GetRoD().Get(), image.GetRoD().Get());
    EXPECT_NE(copy.GetData(), image.GetData());
    image(1, 1, 0, 0, 0) = QelComplex(5, 5);
    EXPECT_EQ(copy(1, 1, 0, 0, 0), QelComplex(1, -1));

    int anchor = 0;
    // Pointer pixels are copied as values, so the copy's second pixel still holds &anchor.
    const QelImage<QelPointer> pointers(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 1,
                                        static_cast<void*>(&anchor));
    const QelImage<QelPointer> pointerCopy = QelCopy(pointers);
    EXPECT_EQ(static_cast<void**>(pointerCopy.GetData())[1], &anchor);

    // Copying a default image gives an empty region and no pixel data.
    const QelImage<QelReal> empty = QelCopy(QelImage<QelReal>());
    EXPECT_TRUE(empty.GetRoD().EmptyP());
    EXPECT_EQ(empty.GetData(), nullptr);
}

}  // namespace
