/*
 * Exercises QelRaster and the QelSimpleRaster block it shares. It covers pixel type sizes and
 * names, and how a box with an optional frame becomes block sizes and a memory point. It checks
 * address arithmetic in both directions, channel cuts that share one reference-counted block,
 * relabelling through the memory point, FlipY, caller-supplied memory, and refusal of sizes that
 * cannot be represented. As the address checks trace, pixels lie channel after channel, and each
 * channel is a run of planes made of rows. Failures are checked by the exact exception text.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <typeinfo>

#include "imaging/core/raster.h"
#include "services/kernel/exception.h"
#include "services/testing/thrown_message.h"

namespace {

// The message of the KvException that f throws, with its kind.
std::string Thrown(const std::function<void()>& f) {
    // Messages that carry no kind, such as the channel-cut ones below, come back without a prefix,
    // while out-of-memory ones start with "OutOfMemory: ".
    return ThrownMessage(f, ThrownKind::Shown);
}

TEST(QelPixelType, CodesSizesAndNames) {
    // Indexed by pixel type code; codes 0 to 7 must each map to this byte count.
    const int sizes[] = {1, 1, 2, 4, 4, 8, 16, 8};
    for (int code = 0; code < 8; ++code)
        EXPECT_EQ(QelSimpleRaster::PixelTypeToSz(QelPixelType(code)), sizes[code]);
    // The first code past the table gives 0 from the free function instead of throwing.
    EXPECT_EQ(QelPixelTypeToSz(QelPixelType(8)), 0);
    EXPECT_STREQ(QelPixelTypeName(QelPixelType::Complex), "Complex");
    EXPECT_STREQ(QelPixelTypeName(QelPixelType(-1)), "Unknown");
    // Compile-time mapping from a C++ type to its code, so a wrong entry breaks the build rather
    // than a run.
    static_assert(QelPixelTypeOf<QelLong> == QelPixelType::Long);
    static_assert(QelPixelTypeOf<QelPointer> == QelPixelType::Pointer);
}

TEST(QelRaster, LayoutAndAddresses) {
    // Box 0..9 by 0..4 is 10 by 5, so three Byte channels need 10*5*3 = 150 bytes.
    const QelRaster r(QelRoDRect(0, 0, 0, 0, 9, 4, 0, 0), 3, QelPixelType::Byte);
    EXPECT_EQ(r.GetXSz(), 10);
    EXPECT_EQ(r.GetYSz(), 5);
    EXPECT_EQ(r.GetZSz(), 1);
    EXPECT_EQ(r.GetTSz(), 1);
    EXPECT_EQ(r.GetSimpleRaster()->GetCSz(), 3);
    EXPECT_EQ(r.GetRasterSz(), 150);
    auto* data = static_cast<unsigned char*>(r.GetData());
    // Channel 2 starts at 2*50 = 100, and row 4, column 9 adds 4*10+9 = 49, giving offset 149.
    void* last = r.PixelAddress(9, 4, 0, 0, 2);
    EXPECT_EQ(last, data + 149);
    int c = -1;
    // AddressCoord inverts PixelAddress: it returns x, y, z, t and writes the channel into c.
    EXPECT_EQ(r.AddressCoord(last, c), (QelBasePoint<int>{9, 4, 0, 0}));
    EXPECT_EQ(c, 2);
    EXPECT_TRUE(r.InRaster(last));
    EXPECT_FALSE(r.InRaster(data + 150));

    // The memory point is (5,5), so that coordinate is the block's first pixel; the box is 5
    // pixels wide.
    const QelRaster moved(QelRoDRect(5, 5, 0, 0, 9, 9, 0, 0), 1, QelPixelType::Real);
    EXPECT_EQ(moved.PixelAddress(5, 5, 0, 0, 0), moved.GetData());
    // (6,6) is one row and one column past the memory point: 1*5+1 = 6 doubles.
    EXPECT_EQ(moved.PixelAddress(QelBasePoint<int>{6, 6, 0, 0}, 0),
              static_cast<double*>(moved.GetData()) + 6);
    // Displacements are relative, in pixels (6) or bytes (6*8 = 48); the symmetric form is their
    // negation.
    EXPECT_EQ(moved.Displacement(1, 1, 0, 0, 0), 6);
    EXPECT_EQ(moved.ByteDisplacement(1, 1, 0, 0, 0), 48);
    EXPECT_EQ(moved.ByteSymmetricDisplacement(QelBasePoint<int>{1, 1, 0, 0}, 0), -48);
}

TEST(QelRaster, FramedRaster) {
    // The frame gives 2 extra columns on each side in x and 1 extra row on each side in y: 10+2+2
    // = 14 by 10+1+1 = 12, with the memory point moved to (-2,-1).
    const QelRaster r(QelRoDRect(0, 0, 0, 0, 9, 9, 0, 0), QelRect{2, 1, 0, 0, 2, 1, 0, 0}, 1,
                      QelPixelType::Byte);
    EXPECT_EQ((QelBasePoint<int>{r.GetMPX(), r.GetMPY(), r.GetMPZ(), r.GetMPT()}),
              (QelBasePoint<int>{-2, -1, 0, 0}));
    EXPECT_EQ(r.GetXSz(), 14);
    EXPECT_EQ(r.GetYSz(), 12);
    EXPECT_EQ(r.GetZSz(), 1);
    EXPECT_EQ(r.GetTSz(), 1);
    EXPECT_EQ(Thrown([] {
                  QelRaster(QelRoDRect(), QelRect{1, 1, 0, 0, 1, 1, 0, 0}, 1, QelPixelType::Byte);
              }),
              "QelRaster: It is not allowed create a framed raster with an empty RoD");
}

TEST(QelRaster, EmptyRegionHasNoBlockButKeepsItsChannels) {
    // An empty box allocates nothing, yet the raster still reports the channel count it was asked
    // for, while its block reports 0 and the memory point stays 0.
    const QelRaster r(QelEmptyRoD.RoD(), 4, QelPixelType::Short);
    EXPECT_EQ(r.GetData(), nullptr);
    EXPECT_EQ(r.GetCSz(), 4);
    EXPECT_EQ(r.GetXSz(), 0);
    EXPECT_EQ(r.GetSimpleRaster()->GetCSz(), 0);
    EXPECT_EQ(r.GetMPX(), 0);
    EXPECT_EQ(r.GetType(), QelPixelType::Short);
    // Arguments run x, y, z, t, c; a zero y size alone is enough to leave the block unallocated.
    EXPECT_EQ(QelSimpleRaster(4, 0, 1, 1, 1, QelPixelType::Byte).GetData(), nullptr);
    // EndY -1 below BeginY 0 makes even a plain QelRect empty.
    const QelRaster fromBox(QelRect{0, 0, 0, 0, 3, -1, 0, 0}, 1, QelPixelType::Byte);
    EXPECT_EQ(fromBox.GetData(), nullptr);
}

TEST(QelRaster, ChannelCutAndSharing) {
    // Two pixels by three channels, filled with bytes 0..5 in layout order.
    QelRaster r(QelRoDRect(0, 0, 0, 0, 1, 0, 0, 0), 3, QelPixelType::Byte);
    auto* data = static_cast<unsigned char*>(r.GetData());
    for (int i = 0; i < 6; ++i) data[i] = static_cast<unsigned char>(i);
    // Keeps channels 1 and 2, so the cut's channel 0 is r's channel 1 and its channel memory point
    // is -1; x=1 there is byte 2+1 = 3.
    const QelRaster cut(r, 1, 2);
    EXPECT_EQ(cut.GetCSz(), 2);
    EXPECT_EQ(cut.GetMPC(), -1);
    EXPECT_EQ(*static_cast<unsigned char*>(cut.PixelAddress(1, 0, 0, 0, 0)), 3);
    // The cut links the same block, making two holders.
    EXPECT_EQ(r.GetSimpleRaster()->GetCount(), 2);
    // A cut must lie within 0..CSz-1: starting at 2 with 2 channels would reach channel 3.
    EXPECT_EQ(Thrown([&] { QelRaster(r, 2, 2); }),
              "QelRaster: channel cut not allowed c=2, csz=2, raster CSz=3");
    EXPECT_EQ(Thrown([&] { QelRaster(r, -1, 1); }),
              "QelRaster: channel cut not allowed c=-1, csz=1, raster CSz=3");
    // Failed cuts leave the count as it was.
    EXPECT_EQ(r.GetSimpleRaster()->GetCount(), 2);

    QelRaster other(QelRoDRect(0, 0, 0, 0, 0, 0, 0, 0), 1, QelPixelType::Byte);
    QelSimpleRaster* first = other.GetSimpleRaster();
    first->Link();  // keep it to watch its count
    // Assignment releases the old block (count back from 2 to 1) and links the cut's block,
    // copying its channel memory point too.
    other = cut;
    EXPECT_EQ(first->GetCount(), 1);
    EXPECT_EQ(r.GetSimpleRaster()->GetCount(), 3);
    EXPECT_EQ(other.GetMPC(), -1);
    // Self-assignment must neither drop nor add a link.
    other = other;
    EXPECT_EQ(r.GetSimpleRaster()->GetCount(), 3);
    first->Unlink();
}

TEST(QelRaster, MovingTheMemoryPointRelabelsPixels) {
    QelRaster r(QelRoDRect(0, 0, 0, 0, 3, 3, 0, 0), 1, QelPixelType::Long);
    void* pixel = r.PixelAddress(1, 2, 0, 0, 0);
    // AddMP moves the labels, not the data: the pixel at (1,2) is now named (11,22).
    r.AddMP(QelBasePoint<int>{10, 20, 0, 0});
    EXPECT_EQ(r.PixelAddress(11, 22, 0, 0, 0), pixel);
    r.SubMP(QelBasePoint<int>{10, 20, 0, 0});
    // SetMP sets the labels of the block's first pixel, so the memory offset (1,2) becomes (-1+1,
    // -1+2) = (0,1), with z and t labelled 5 and 6.
    r.SetMP(QelBasePoint<int>{-1, -1, 5, 6});
    EXPECT_EQ(r.PixelAddress(0, 1, 5, 6, 0), pixel);
    EXPECT_EQ(r.AddressCoord(pixel), (QelBasePoint<int>{0, 1, 5, 6}));
}

TEST(QelRaster, FlipY) {
    // Lines A, B, C of two pixels; a second channel D, E, F.
    QelRaster r(QelRoDRect(0, 0, 0, 0, 1, 2, 0, 0), 2, QelPixelType::Byte);
    // Each channel holds rows of two bytes; the flip reverses rows within each channel, not across
    // channels.
    std::memcpy(r.GetData(), "AABBCCDDEEFF", 12);
    r.FlipY();
    EXPECT_EQ(std::string(static_cast<char*>(r.GetData()), 12), "CCBBAAFFEEDD");
    // With two planes the planes are exchanged too: the lines run on across them.
    QelRaster v(QelRoDRect(0, 0, 0, 0, 0, 1, 1, 0), 1, QelPixelType::Byte);
    std::memcpy(v.GetData(), "abcd", 4);
    v.FlipY();
    EXPECT_EQ(std::string(static_cast<char*>(v.GetData()), 4), "dcba");
}

TEST(QelRaster, CallersMemoryIsNotFreed) {
    unsigned char pixels[8] = {};
    {
        // A 4 by 2 view of the caller's array; (3,1) is offset 1*4+3 = 7.
        QelRaster r(QelRect{0, 0, 0, 0, 3, 1, 0, 0}, 1, QelPixelType::Byte, pixels);
        EXPECT_EQ(r.GetData(), pixels);
        EXPECT_FALSE(r.GetSimpleRaster()->OwnsData());
        *static_cast<unsigned char*>(r.PixelAddress(3, 1, 0, 0, 0)) = 9;
    }
    // The write is visible after the raster is gone, and the array was not released by it.
    EXPECT_EQ(pixels[7], 9);
}

// Sizes are checked in 64 bits: a block that cannot be addressed is refused, not wrapped.
TEST(QelRaster, SizesThatCannotBeRepresented) {
    // 65536*32768 = 2^31 pixels is already over the limit.
    EXPECT_EQ(Thrown([] { QelSimpleRaster(65536, 32768, 1, 1, 1, QelPixelType::Byte); }),
              "OutOfMemory: QelSimpleRaster: 65536 x 32768 x 1 x 1 x 1 pixels exceed the raster "
              "limit");
    // The product is 2^65, which wraps to 0 in 64-bit arithmetic, yet it is still refused.
    EXPECT_EQ(Thrown([] { QelSimpleRaster(65536, 65536, 65536, 65536, 2, QelPixelType::Byte); }),
              "OutOfMemory: QelSimpleRaster: 65536 x 65536 x 65536 x 65536 x 2 pixels exceed the "
              "raster limit");
    EXPECT_EQ(Thrown([] {
                  // INT_MIN..INT_MAX spans 2^32 columns, more than an int can count.
                  QelRaster(QelRoDRect(INT_MIN, 0, 0, 0, INT_MAX, 0, 0, 0), 1, QelPixelType::Byte);
              }),
              "OutOfMemory: QelRaster: the box is too large for a raster");
    EXPECT_EQ(Thrown([] {
                  // INT_MIN..0 is 2^31 columns before the frame column is even added.
                  QelRaster(QelRoDRect(INT_MIN, 0, 0, 0, 0, 0, 0, 0),
                            QelRect{1, 0, 0, 0, 0, 0, 0, 0}, 1, QelPixelType::Byte);
              }),
              "OutOfMemory: QelRaster: the box is too large for a raster");
    EXPECT_EQ(Thrown([] { QelSimpleRaster(2, 2, 1, 1, -1, QelPixelType::Byte); }),
              "QelSimpleRaster: negative size 2 x 2 x 1 x 1 x -1");
    // A negative channel count is refused even when there is no pixel to allocate.
    EXPECT_EQ(Thrown([] { QelRaster(QelEmptyRoD.RoD(), -1, QelPixelType::Byte); }),
              "QelRaster: negative channel count -1");
    EXPECT_EQ(Thrown([] { QelSimpleRaster(2, 2, 1, 1, 1, QelPixelType(9)); }),
              "QelSimpleRaster: unknown pixel type 9");
    const QelRaster empty(QelEmptyRoD.RoD(), 1, QelPixelType::Byte);
    int c;
    // An empty raster has no block, so any address is outside it.
    EXPECT_EQ(Thrown([&] { empty.AddressCoord(&c, c); }),
              "QelRaster::AddressCoord: address outside the raster");
}

// 1.6e9 complex pixels: 25.6 GB, whose byte offsets overflow 32 bits. The block is the
// caller's and is never touched.
TEST(QelRaster, ByteOffsetsBeyondFourGigabytes) {
    // Sixteen bytes stand behind a 25.6 GB view; only addresses are computed, never read.
    alignas(16) static unsigned char fake[16];
    const QelRaster r(QelRect{0, 0, 0, 0, 39999, 39999, 0, 0}, 1, QelPixelType::Complex, fake);
    EXPECT_EQ(r.GetRasterSz(), 1600000000);
    // 39999*40000*16 = 25,599,360,000 bytes, past 2^32.
    EXPECT_EQ(r.ByteDisplacement(0, 39999, 0, 0, 0), 39999ll * 40000 * 16);
    EXPECT_EQ(static_cast<unsigned char*>(r.PixelAddress(39999, 39999, 0, 0, 0)) - fake,
              (1600000000ll - 1) * 16);
}

}  // namespace
