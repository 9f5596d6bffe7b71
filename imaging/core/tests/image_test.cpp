/*
 * Tests the typed image over a shared, reference-counted raster. It covers construction, checked
 * and unchecked pixel access, channel and region views that share pixels, reference counts through
 * copies and assignment, conversion from the untyped image, the printed form and the library's
 * fixed masks. Views made by Channel, Row, Plane, Frame and Cut write through to the image they
 * came from and keep its raster alive by counting. Counts are read straight from the raster block
 * with GetCount.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/core/sweep.h"
#include "services/kernel/exception.h"
#include "services/testing/thrown_message.h"

namespace {

// The printed form includes the image's own address, which differs from run to run.
std::string Printed(const QelGenericImage& image) {
    std::ostringstream os;
    os << image;
    return os.str();
}

// The printed form without the address, which is the stream's own.
std::string PrintedShape(const QelGenericImage& image) {
    // Removes only the first place where that address appears. If it is not found, the text is
    // left whole.
    const std::string s = Printed(image);
    std::ostringstream address;
    address << static_cast<const void*>(&image);
    const auto at = s.find(address.str());
    return at == std::string::npos ? s : s.substr(0, at) + s.substr(at + address.str().size());
}

// Runs the typed tests once for each of the eight pixel types.
template <class T>
class TypedImage : public testing::Test {};
using PixelTypes =
    testing::Types<QelBool, QelByte, QelShort, QelLong, QelSReal, QelReal, QelComplex, QelPointer>;
TYPED_TEST_SUITE(TypedImage, PixelTypes);

TYPED_TEST(TypedImage, DefaultIsEmptyWithOneChannel) {
    const QelImage<TypeParam> image;
    EXPECT_EQ(image.GetRoD().Get(), QelEmptyRoD.Get());
    EXPECT_EQ(image.GetCSz(), 1);
    EXPECT_EQ(image.GetPixelType(), QelPixelTypeOf<TypeParam>);
    EXPECT_EQ(QelGenericImageNPixels(image), 0);
    EXPECT_EQ(QelGenericImageGetData(image), nullptr);
}

// The foreign type is Long, or Real when the image's own type is Long, so the two types always
// differ.
TYPED_TEST(TypedImage, ConstructionOverARasterChecksItsType) {
    const QelRoDRef box(0, 0, 0, 0, 1, 1, 0, 0);
    const QelRaster own(box.RoD(), 1, QelPixelTypeOf<TypeParam>);
    EXPECT_NO_THROW(QelImage<TypeParam>(box, own));
    // Every type refuses some other raster, naming itself.
    const QelPixelType other =
        QelPixelTypeOf<TypeParam> == QelPixelType::Long ? QelPixelType::Real : QelPixelType::Long;
    const QelRaster foreign(box.RoD(), 1, other);
    const std::string expected = std::string("Type Error on construction QelImage<Qel") +
                                 QelPixelTypeName(QelPixelTypeOf<TypeParam>) + ">";
    EXPECT_EQ(ThrownMessage([&] { QelImage<TypeParam>(box, foreign); }), expected);
    // The refused construction must release any reference it took, so the raster's own count is
    // still 1.
    EXPECT_EQ(own.GetSimpleRaster()->GetCount(), 1) << "the refused view left a reference";
}

TEST(QelImage, NullImagesAreDefaultImages) {
    EXPECT_EQ(QelNullImageByte().GetRoD().Get(), QelEmptyRoD.Get());
    EXPECT_EQ(QelNullImageComplex().GetPixelType(), QelPixelType::Complex);
    EXPECT_EQ(QelNullImagePointer().GetPixelType(), QelPixelType::Pointer);
    // SetPixels on an empty image has nothing to fill. The origin is still outside it, so GetPixel
    // throws.
    QelImage<QelShort> empty = QelNullImageShort();
    empty.SetPixels(QelShort(3));
    EXPECT_EQ(ThrownMessage([&] { empty.GetPixel(0, 0, 0, 0, 0); }),
              "Pixel coordinates out of image (0,0,0,0,0)");
}

TEST(QelImage, ValueConstructionAndCheckedAccess) {
    // A 10 x 5 region counts as 50 pixels whatever the channel count, but a sweep over the raster
    // visits all 3 x 50 = 150 values.
    QelImage<QelByte> image(QelRect{0, 0, 0, 0, 9, 4, 0, 0}, 3, 7);
    EXPECT_EQ(QelGenericImageNPixels(image), 50);
    int sevens = 0;
    for (QelGenericSweep1 s(image.GetRoD(), image.GetRaster()); s.GetStart1(); s.Next())
        for (auto* p = static_cast<QelByte*>(s.GetStart1()); p <= s.GetEnd1(); ++p)
            sevens += *p == 7;
    EXPECT_EQ(sevens, 150);
    EXPECT_EQ(image.GetPixel(9, 4, 0, 0, 2), 7);
    // GetPixel and SetPixel check each coordinate, the channel included, and the message echoes
    // all five values.
    EXPECT_EQ(ThrownMessage([&] { image.GetPixel(10, 4, 0, 0, 0); }),
              "Pixel coordinates out of image (10,4,0,0,0)");
    EXPECT_EQ(ThrownMessage([&] { image.GetPixel(0, 0, 0, 0, 3); }),
              "Pixel coordinates out of image (0,0,0,0,3)");
    EXPECT_EQ(ThrownMessage([&] { image.SetPixel(0, 0, 0, 0, -1, 1); }),
              "Pixel coordinates out of image (0,0,0,0,-1)");
    EXPECT_EQ(ThrownMessage([&] { MvlSetPixel<QelByte>(1, image, 0, 5, 0, 0, 0); }),
              "Pixel coordinates out of image (0,5,0,0,0)");
    // MvlSetPixel takes the value first, then the image, then x, y, z, t and channel.
    MvlSetPixel<QelByte>(9, image, 3, 2, 0, 0, 1);
    EXPECT_EQ(image.GetPixel(QelBasePoint<int>{3, 2, 0, 0}, 1), 9);
    EXPECT_EQ(image(3, 2, 0, 0, 0), 7);
    EXPECT_TRUE(MvlInP(image, 9, 4, 0, 0));
    EXPECT_FALSE(MvlInP(image, 9, 5, 0, 0));
}

TEST(QelImage, DataFillsTheRegionInSweepOrder) {
    // The bytes fill channel 0 with x varying fastest, then channel 1. On the 3 x 2 region, (2, 1)
    // of channel 0 is index 2 + 1*3 = 5, (0, 0) of channel 1 is index 6, and (2, 1) of channel 1
    // is index 11.
    const unsigned char bytes[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    QelImage<QelByte> image(QelRect{0, 0, 0, 0, 2, 1, 0, 0}, 2, bytes);
    EXPECT_EQ(image.GetPixel(2, 1, 0, 0, 0), 5);
    EXPECT_EQ(image.GetPixel(0, 0, 0, 0, 1), 6);
    const QelGenericImage generic(QelRoDRef(0, 0, 0, 0, 2, 1, 0, 0), 2, QelPixelType::Byte, bytes);
    EXPECT_EQ(QelImage<QelByte>(generic).GetPixel(2, 1, 0, 0, 1), 11);

    const short values[4] = {-1, 2, -3, 4};
    // The box starts at (5, 5), so (5, 6) is the first value of the second row: index 2, or -3.
    QelImage<QelShort> shorts(QelRect{5, 5, 0, 0, 6, 6, 0, 0}, 1, 0);
    shorts.SetPixels(values);
    EXPECT_EQ(shorts.GetPixel(5, 6, 0, 0, 0), -3);
}

TEST(QelImage, FramedImageHasTheMarginBeforeItsRegion) {
    const QelRoDRef box(0, 0, 0, 0, 9, 9, 0, 0);
    // A margin of one on each side of a 10-wide box gives a raster row of 12. The data pointer is
    // the margin's corner at (-1, -1), not the region's origin.
    const QelImage<QelLong> image(box, QelRect{1, 1, 0, 0, 1, 1, 0, 0}, 1, 4);
    EXPECT_EQ(QelGenericImageGetData(image), &image(-1, -1, 0, 0, 0));
    EXPECT_EQ(image.GetRaster().GetXSz(), 12);
    EXPECT_EQ(image(0, 0, 0, 0, 0), 4);
    EXPECT_EQ(image(9, 9, 0, 0, 0), 4);
    EXPECT_EQ(ThrownMessage([&] {
                  QelImage<QelLong>(QelEmptyRoD, QelRect{1, 1, 0, 0, 1, 1, 0, 0}, 1, 0);
              }),
              "QelRaster: It is not allowed create a framed raster with an empty RoD");
}

// Channel and Channels return views over the same pixels, so writing through a const view still
// changes the image.
TEST(QelImage, ChannelViewsShareThePixels) {
    QelImage<QelSReal> image(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 3, 0.0f);
    const QelImage<QelSReal> second = image.Channel(1);
    EXPECT_EQ(second.GetCSz(), 1);
    second(2, 3, 0, 0, 0) = 5.5f;
    EXPECT_EQ(image.GetPixel(2, 3, 0, 0, 1), 5.5f);

    // The view's channel 0 is image channel 1 and its channel 1 is image channel 2.
    const QelImage<QelSReal> last = image.Channels(1, 2);
    EXPECT_EQ(last.GetCSz(), 2);
    EXPECT_EQ(last.GetPixel(2, 3, 0, 0, 0), 5.5f);
    last(0, 0, 0, 0, 1) = -2.0f;
    EXPECT_EQ(image.GetPixel(0, 0, 0, 0, 2), -2.0f);
    // A channel of a channel view is counted from the view.
    EXPECT_EQ(last.Channel(1).GetPixel(0, 0, 0, 0, 0), -2.0f);

    // Channel numbers are checked against 0 and CSz - 1. Channels also refuses a reversed
    // interval, and it checks that before the bounds.
    EXPECT_EQ(ThrownMessage([&] { image.Channel(3); }),
              "QelImage<PixT>::Channel: channel 3 out of image");
    EXPECT_EQ(ThrownMessage([&] { image.Channel(-1); }),
              "QelImage<PixT>::Channel: channel -1 out of image");
    EXPECT_EQ(ThrownMessage([&] { image.Channels(2, 1); }),
              "QelImage<PixT>::Channels: empty channels interval [2,1]");
    EXPECT_EQ(ThrownMessage([&] { image.Channels(-1, 0); }),
              "QelImage<PixT>::Channels: channel -1 out of image");
    EXPECT_EQ(ThrownMessage([&] { image.Channels(0, 3); }),
              "QelImage<PixT>::Channels: channel 3 out of image");
}

TEST(QelImage, CutsRowsPlanesAndFrames) {
    // The volume runs over 5 x 4 x 3 x 2 points. Row(2) keeps the full x, z and t ranges and fixes
    // y at 2.
    QelImage<QelShort> volume(QelRect{0, 0, 0, 0, 4, 3, 2, 1}, 1, 1);
    QelImage<QelShort> row = volume.Row(2);
    EXPECT_EQ(row.GetRoD().Rect(), (QelRect{0, 2, 0, 0, 4, 2, 2, 1}));
    row.SetPixels(QelShort(8));
    EXPECT_EQ(volume.GetPixel(4, 2, 2, 1, 0), 8);
    EXPECT_EQ(volume.GetPixel(4, 1, 2, 1, 0), 1);
    EXPECT_EQ(volume.Plane(1).GetRoD().Rect(), (QelRect{0, 0, 1, 0, 4, 3, 1, 1}));
    EXPECT_EQ(volume.Frame(0).GetRoD().Rect(), (QelRect{0, 0, 0, 0, 4, 3, 2, 0}));
    // Cut intersects the box with the region: (3,3)-(9,9) against (0,0)-(4,3) leaves (3,3)-(4,3).
    EXPECT_EQ(volume.Cut(QelRect{3, 3, 0, 0, 9, 9, 0, 0}).GetRoD().Rect(),
              (QelRect{3, 3, 0, 0, 4, 3, 0, 0}));

    // Outside the region: an empty image over the same raster, which no sweep visits.
    const QelImage<QelShort> outside = volume.Row(7);
    EXPECT_TRUE(outside.GetRoD().EmptyP());
    EXPECT_EQ(outside.GetRaster().GetSimpleRaster(), volume.GetRaster().GetSimpleRaster());
    QelGenericSweep1 sweep(outside.GetRoD(), outside.GetRaster());
    EXPECT_EQ(sweep.GetStart1(), nullptr);
}

TEST(QelImage, TwoDimensionalAccessIsAtPlaneZero) {
    // Reads through a 2D point address plane 0 even in a view of plane 5, so they return 9 and not
    // the plane's own 4. The 4D point reaches z = 5.
    QelImage<QelByte> volume(QelRect{0, 0, 0, 0, 2, 2, 5, 0}, 1, 0);
    volume(1, 1, 0, 0, 0) = 9;
    volume(1, 1, 5, 0, 0) = 4;
    const QelImage<QelByte> plane = volume.Plane(5);
    EXPECT_EQ(plane(QelBasePoint2D<int>{1, 1}, 0), 9);
    EXPECT_EQ(plane(QelBasePoint<int>{1, 1, 5, 0}, 0), 4);
}

// The block is kept as a raw pointer. It stays valid after the block ends because the channel view
// still holds a reference.
TEST(QelImage, ViewsOutliveTheirImageAndCopiesShare) {
    QelImage<QelReal> view;
    QelSimpleRaster* block;
    {
        QelImage<QelReal> image(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 2, 1.0);
        block = image.GetRaster().GetSimpleRaster();
        view = image.Channel(1);
        QelImage<QelReal> copy = image;
        copy(1, 1, 0, 0, 1) = 3.0;
        EXPECT_EQ(image(1, 1, 0, 0, 1), 3.0);
        // The image, its channel view and the copy make three references. Clean drops the image's
        // own, and leaving the scope drops the copy's.
        EXPECT_EQ(block->GetCount(), 3);
        image.Clean();
        EXPECT_EQ(image.GetRoD().Get(), QelEmptyRoD.Get());
        EXPECT_EQ(block->GetCount(), 2);
    }
    EXPECT_EQ(block->GetCount(), 1);
    EXPECT_EQ(view(1, 1, 0, 0, 0), 3.0);
    view(0, 0, 0, 0, 0) = 6.0;
    EXPECT_EQ(view.GetPixel(0, 0, 0, 0, 0), 6.0);
}

// Assigning an image to itself must leave both the raster's and the region's counts at 1.
TEST(QelImage, AssignmentKeepsCountsRight) {
    QelImage<QelLong> image(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 2, 1);
    QelSimpleRaster* block = image.GetRaster().GetSimpleRaster();
    QelRegionOfDefinition* region = image.GetRoD().Get();
    QelImage<QelLong>& self = image;
    image = self;
    EXPECT_EQ(block->GetCount(), 1);
    EXPECT_EQ(region->GetCount(), 1);

    QelImage<QelLong> channel = image.Channel(1);
    EXPECT_EQ(block->GetCount(), 2);
    // Reassigning a view releases the old channel and takes the new one, so the count stays at 2.
    // GetMPC reads 0 after the switch to channel 0.
    channel = image.Channel(0);
    EXPECT_EQ(block->GetCount(), 2);
    EXPECT_EQ(channel.GetRaster().GetMPC(), 0);
}

TEST(QelGenericImage, ConvertsToItsOwnTypeOnly) {
    // Null data is passed to the untyped constructor here. The typed image made from it shares the
    // same raster block.
    const QelGenericImage generic(QelRoDRef(0, 0, 0, 0, 1, 0, 0, 0), 1, QelPixelType::Long,
                                  nullptr);
    const QelImage<QelLong> typed = generic;
    EXPECT_EQ(typed.GetRaster().GetSimpleRaster(), generic.GetRaster().GetSimpleRaster());
    EXPECT_EQ(ThrownMessage([&] { QelImage<QelReal> wrong = generic; }),
              "Type Error on construction QelImage<QelReal>");

    // The default untyped image reports pixel type 0 and one channel. Its box edges match the
    // shared empty box, where BeginY is 1 and EndX is -1.
    const QelGenericImage empty;
    EXPECT_EQ(QelGenericImagePixelType(empty), 0);
    EXPECT_EQ(QelGenericImageCSz(empty), 1);
    EXPECT_EQ(QelGenericImageGetData(empty), nullptr);
    EXPECT_EQ(QelGenericImageRoD(empty).Get(), QelEmptyRoD.Get());
    EXPECT_EQ(QelGenericImageBeginY(empty), 1);
    EXPECT_EQ(QelGenericImageEndX(empty), -1);
}

TEST(QelGenericImage, PrintedForm) {
    // The shape shows only the axes in use: one x interval when y, z and t are 0, two coordinates
    // when z and t are 0, three when t is 0, and all four otherwise.
    const struct {
        QelRect box;
        std::string shape;
    } cases[] = {
        {{0, 0, 0, 0, 639, 479, 0, 0}, "(0,0)-(639,479)"},
        {{3, 0, 0, 0, 7, 0, 0, 0}, "[3,7]"},
        {{0, 0, 0, 0, 9, 9, 4, 0}, "(0,0,0)-(9,9,4)"},
        {{0, 0, 0, 0, 9, 9, 0, 1}, "(0,0,0,0)-(9,9,0,1)"},
        {{-2, 0, 0, 0, 5, 0, 0, 0}, "[-2,5]"},
    };
    for (const auto& c : cases) {
        const QelImage<QelByte> image(c.box, 1, 0);
        EXPECT_EQ(PrintedShape(image), "<ImByte:" + c.shape + "C1>");
    }
    // QelGenericImagePrint writes the same form as operator<<, with the address between the colon
    // and the box.
    std::ostringstream address;
    const QelImage<QelComplex> complex(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 2, QelComplex());
    address << "<ImComplex:" << static_cast<const void*>(&complex) << "(0,0)-(1,1)C2>";
    std::ostringstream printed;
    QelGenericImagePrint(printed, complex);
    EXPECT_EQ(printed.str(), address.str());
    // The default image's region is the shared empty box (0,1,1,1)-(-1,0,0,0).
    EXPECT_EQ(PrintedShape(QelGenericImage()), "<ImBool:(0,1,1,1)-(-1,0,0,0)C1>");
}

TEST(QelLibraryGlobals, MasksAndWeights) {
    // Reads the 3 x 3 neighbourhood around the origin, row by row from y = -1, as one digit string
    // per value.
    auto values = [](const auto& image) {
        std::string s;
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x) s += std::to_string(int(image.GetPixel(x, y, 0, 0, 0)));
        return s;
    };
    EXPECT_EQ(values(QelDistL1), "111101111");
    EXPECT_EQ(values(QelCon8), "111101111");
    EXPECT_EQ(values(QelCon4), "010101010");
    // The chamfer weights are 22 at the corners, 16 at the sides and 0 at the centre, so this
    // string concatenates multi-digit values.
    EXPECT_EQ(values(QelChamferWeights),
              "221622"
              "16016"
              "221622");
    const char* masks[8] = {"111020222", "011221020", "201221201", "020221011",
                            "222020111", "020122110", "102122102", "110122020"};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(values(QelThinningMasks[i]), masks[i]) << i;
    EXPECT_EQ(QelCon4.GetRoD().Rect(), (QelRect{-1, -1, 0, 0, 1, 1, 0, 0}));
    EXPECT_EQ(QelCon4.GetCSz(), 1);
}

}  // namespace
