// Image, editable image, mask and overlay elements: hulls, drags, tools, copies and records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "services/book/kvgraphbook.h"
#include "services/book/kvgraphbook_wire.h"
#include "services/book/kvgraphbookimage.h"
#include "services/book/tests/book_support.h"
#include "services/platform/box.h"
#include "services/platform/keystate.h"
#include "services/testing/link_test_util.h"
#include "services/testing/thrown_message.h"
#include "services/testing/wire_test_util.h"

namespace {

using link_test::Wire;
using wire_test::Capture;
using wire_test::Double;
using wire_test::Feed;

// Runs element.Send against the descriptor that Capture provides and returns every byte written to
// it. The result begins with the element's record tag, which ReceiveImage reads back.
std::string ImageBytes(const KvGraphElement& element) {
    return Capture([&](int fd) { element.Send(fd); });
}

// Reads one element record, tag included, through the container's reader table.
std::unique_ptr<KvGraphElement> ReceiveImage(const std::string& bytes) {
    // Stays null until the reader runs. Any exception from KvRecvInt or from the reader, such as a
    // truncated record, passes straight out through Feed to the caller.
    std::unique_ptr<KvGraphElement> element;
    Feed(bytes, [&](int fd) {
        const std::int32_t tag = KvRecvInt(fd);
        // The tag picks the reader function, and the unique_ptr adopts the raw element that the
        // reader returns.
        element.reset(detail::ElementReader(tag)(fd));
    });
    return element;
}

// A colour image whose pixel (x, y) is (R, G, B) = (10 x, 10 y, 7), or one grey value.
KvImage* Colour(int w, int h, int ox = 0, int oy = 0) {
    // SetPixel takes coordinates with the origin included. With an origin of (-1, 5), pixel (0, 0)
    // of the raster is written at (-1, 5). Colour(4, 3) gives pixel (3, 2) the value (30, 20, 7).
    auto* image = new KvImage("colour", w, h, 3, ox, oy);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image->SetPixel(x + ox, y + oy, RGB(10 * x, 10 * y, 7));
    return image;
}

// Makes a single-channel image in which every pixel is v. Tests use v = 0 for an empty mask and v
// = 1 or 255 for a set one.
KvImage* GreyImage(int w, int h, int v, int ox = 0, int oy = 0) {
    auto* image = new KvImage("grey", w, h, 1, ox, oy);
    image->SetPixels(v);
    return image;
}

COLORREF PixelAt(const KvImage& image, int x, int y) {
    // Channel 2 is read as red and channel 0 as blue. This lets the result be compared with the
    // RGB values that Colour and the elements were given.
    return RGB(image.GetPixel(x, y, 2), image.GetPixel(x, y, 1), image.GetPixel(x, y, 0));
}

// Counts pixels whose channel 0 is non-zero. GetPixel takes coordinates with the origin included,
// so the loop adds the origin to each raster index. This makes the count correct for masks at any
// origin.
int CountSet(const KvImage& mask) {
    int n = 0;
    for (int y = 0; y < mask.Height(); ++y)
        for (int x = 0; x < mask.Width(); ++x)
            n += mask.GetPixel(x + mask.GetOrigenX(), y + mask.GetOrigenY(), 0) != 0;
    return n;
}

// An 8 x 6 image shown pixel for pixel (identity view, world rectangle (0, 0)-(8, 6)).
struct MaskFixture {
    FakeWindow window;
    TestContext t{&window};
    // The mask element gets a background in which pixel (x, y) is (10 x, 10 y, 7), and a mask in
    // which no pixel is set. The tests never delete these images.
    KvGEEImageMask mask{0, 0, 8, 6, Colour(8, 6), GreyImage(8, 6, 0)};
};

}  // namespace

TEST(KvGEImage, HullDrawingAndItsInertness) {
    TestContext t;
    // The rectangle (1.5, 2)-(9.25, 7) is given a 4 x 3 raster whose origin is (0, 0).
    KvGEImage image(1.5, 2, 9.25, 7, Colour(4, 3));
    // The mapped corners, one more on the right and at the bottom.
    EXPECT_EQ(image.RectHull(t.ctx), KvRect(1.5, 2, 10.25, 8));
    image.Draw(t.ctx);
    ASSERT_FALSE(t.dc.calls.empty());
    // The whole 4 x 3 raster is stretched onto the destination 1 2 8 5 in a single call.
    EXPECT_NE(t.dc.calls.back().find("StretchDIBits 1 2 8 5 <- 0 0 4 3"), std::string::npos)
        << t.dc.calls.back();
    // A flipped view is not normalised: the image comes out mirrored.
    t.transform.Scale(1, -1);
    t.dc.calls.clear();
    image.Draw(t.ctx);
    // With the y axis scaled by -1, the destination y and height come out negative, -2 and -5, and
    // no swap is made.
    EXPECT_NE(t.dc.calls.back().find("StretchDIBits 1 -2 8 -5"), std::string::npos)
        << t.dc.calls.back();
    // Never hit, inside a rectangle, moved by keys or tracked.
    double distance = -1;
    // A plain image takes no part in selection: it is never hit, never enclosed by any rectangle
    // and never moved by keys, and Track refuses it.
    EXPECT_FALSE(image.HitP(t.ctx, CPoint(3, -3), distance));
    EXPECT_FALSE(image.InRectP(t.ctx, CRect(-100, -100, 100, 100)));
    EXPECT_FALSE(image.GroupMoveKey(t.ctx, VK_RIGHT, 0, 1));
    EXPECT_FALSE(image.Track(t.ctx, CPoint(3, -3)));
    EXPECT_FALSE(image.GetMovable());
}

TEST(KvGEImage, CopiesAndAssignmentsOwnTheirImages) {
    KvGEEImage image(0, 0, 4, 3, Colour(4, 3));
    image.SetEnableResize(false);
    std::unique_ptr<KvGraphElement> copy(image.Copy());
    // Copy keeps the dynamic type KvGEEImage, so the cast is expected to succeed.
    auto& c = dynamic_cast<KvGEEImage&>(*copy);
    // Different pointers with equal contents show that the copy holds its own raster. The resize
    // flag and movability are also carried over.
    EXPECT_NE(c.GetImage(), image.GetImage());
    EXPECT_TRUE(c.GetImage()->Equal(image.GetImage()));
    EXPECT_FALSE(c.GetEnableResize());
    EXPECT_TRUE(c.GetMovable());

    KvGEEImage other(5, 5, 6, 6, Colour(1, 1));
    other = c;
    // If other shared c's raster, destroying c here would leave it reading freed memory. The Equal
    // check below relies on other having its own raster.
    copy.reset();  // the assigned element keeps an image of its own
    EXPECT_EQ(other.GetRect(), KvRect(0, 0, 4, 3));
    EXPECT_TRUE(other.GetImage()->Equal(image.GetImage()));
    // Self-assignment must keep the image usable and unchanged.
    other = other;
    EXPECT_TRUE(other.GetImage()->Equal(image.GetImage()));

    MaskFixture f;
    KvGEEImageMask second(0, 0, 1, 1, Colour(1, 1), GreyImage(1, 1, 0));
    // Mask assignment gives the target its own mask, background and composite image. All three
    // pointers differ from the source's, and the contents are equal.
    second = f.mask;
    EXPECT_NE(second.GetMask(), f.mask.GetMask());
    EXPECT_NE(second.GetBackground(), f.mask.GetBackground());
    EXPECT_NE(second.GetImage(), f.mask.GetImage());
    EXPECT_TRUE(second.GetMask()->Equal(f.mask.GetMask()));
    KvGEEImageOverlay overlay(0, 0, 1, 1, Colour(1, 1), Colour(1, 1));
    KvGEEImageOverlay overlay2(0, 0, 2, 2, Colour(2, 2), Colour(2, 2));
    overlay2 = overlay;
    EXPECT_NE(overlay2.GetOverlay(), overlay.GetOverlay());
    // The assigned overlay has the 1-pixel width of the source, not its own former 2.
    EXPECT_EQ(overlay2.GetOverlay()->Width(), 1);
}

TEST(KvGEEImage, SelectionHitsKeysAndFrames) {
    FakeWindow window;
    TestContext t(&window);
    // Limits of 0 to 100 on each axis decide which key steps and drags are accepted later.
    t.book.SetLimits(KvRect(0, 0, 100, 100));
    KvGEEImage image(10, 10, 20, 15, Colour(2, 2));
    EXPECT_TRUE(image.GetMovable());
    EXPECT_TRUE(image.GetEnableResize());
    double distance = 0;
    // Unselected: the hull (10, 10, 21, 16), right and bottom excluded.
    EXPECT_TRUE(image.HitP(t.ctx, CPoint(20, 15), distance));
    // The distance reported for an unselected hit is the hull's area: (21 - 10) x (16 - 10) = 66.
    EXPECT_EQ(distance, 11 * 6);
    // x = 21 is the hull's right edge, which lies outside the hull.
    EXPECT_FALSE(image.HitP(t.ctx, CPoint(21, 12), distance));
    image.SetSelected(true);
    // When selected, the hull grows by 6 on each side: 10 - 6 = 4 and 21 + 6 = 27 on x, 10 - 6 = 4
    // and 16 + 6 = 22 on y.
    EXPECT_EQ(image.RectHull(t.ctx), KvRect(4, 4, 27, 22));
    EXPECT_TRUE(image.HitP(t.ctx, CPoint(26, 21), distance));
    EXPECT_TRUE(image.InRectP(t.ctx, CRect(4, 4, 28, 23)));
    // A rectangle is only enclosing when its right edge passes the hull's right of 27. A right of
    // 28 passes, and a right of 27 fails even with the bottom at 23.
    EXPECT_FALSE(image.InRectP(t.ctx, CRect(4, 4, 27, 23)));

    // A frame with handles on the unselected hull, then a hatched border only.
    image.Draw(t.ctx);
    // The expected count is 2 calls before the frame, 4 border strips and 8 handles. The handles
    // only appear while resizing is enabled.
    ASSERT_EQ(t.dc.calls.size(), 2u + 4 + 8);
    // The first strip covers x 5 to 26 and y 5 to 10, which is the band above the hull's top at
    // 10.
    EXPECT_EQ(t.dc.calls[2].rfind("FillRect 5 5 26 10", 0), 0u) << t.dc.calls[2];
    image.SetEnableResize(false);
    t.dc.calls.clear();
    image.Draw(t.ctx);
    EXPECT_EQ(t.dc.calls.size(), 2u + 4);

    // Keys: Ctrl resizes only while resizing is on; a step crossing the limits does nothing.
    EXPECT_TRUE(image.GroupMoveKey(t.ctx, VK_LEFT, 0, 10));
    EXPECT_EQ(image.GetRect(), KvRect(0, 10, 10, 15));
    EXPECT_FALSE(image.GroupMoveKey(t.ctx, VK_LEFT, 0, 1));
    {
        // Ctrl stays down only until the end of this block, because KvKeysDown holds the key state
        // for its lifetime.
        const KvKeysDown ctrl{VK_CONTROL};
        // With Ctrl down and resizing disabled, the key is refused and nothing moves.
        EXPECT_FALSE(image.GroupMoveKey(t.ctx, VK_RIGHT, 0, 5));
        image.SetEnableResize(true);
        // Ctrl+Down moves the bottom edge: 15 + 5 = 20. Ctrl+Up by 11 would put the bottom at 9,
        // above the top at 10. That step returns false and leaves the rectangle at (0, 10, 10,
        // 20).
        EXPECT_TRUE(image.GroupMoveKey(t.ctx, VK_DOWN, 0, 5));
        EXPECT_FALSE(image.GroupMoveKey(t.ctx, VK_UP, 0, 11));
    }
    EXPECT_EQ(image.GetRect(), KvRect(0, 10, 10, 20));
}

TEST(KvGEEImage, TrackingTakesTheDroppedRectangleWithinTheLimits) {
    FakeWindow window;
    TestContext t(&window);
    t.book.SetLimits(KvRect(0, 0, 100, 100));
    // The fake window's tracker reports success and shifts the rectangle by (5, 7) on every Track
    // call until these are changed.
    window.trackResult = true;
    window.drag = CPoint(5, 7);
    KvGEEImage image(10, 10, 20, 15, Colour(2, 2));
    image.SetSelected(true);  // the tracker takes the hull without its handles
    EXPECT_TRUE(image.Track(t.ctx, CPoint(12, 12)));
    ASSERT_EQ(window.tracked.size(), 1u);
    // The tracker starts from the hull (10, 10, 21, 16), which has the extra column and row on the
    // right and bottom.
    EXPECT_EQ(window.tracked[0].rect, CRect(10, 10, 21, 16));
    EXPECT_EQ(window.tracked[0].shape, KvTrackerRequest::Rectangle);
    EXPECT_EQ(window.tracked[0].style, 20u);
    EXPECT_EQ(window.tracked[0].handleSize, 6);
    // Dropped at (15, 17, 26, 23): IT(15, 17) and IT(25, 22).
    EXPECT_EQ(image.GetRect(), KvRect(15, 17, 25, 22));

    // With resizing disabled, the tracker request switches from a Rectangle to a Marker shape. The
    // same (5, 7) drag moves (15, 17, 25, 22) to (20, 24, 30, 29).
    image.SetEnableResize(false);
    EXPECT_TRUE(image.Track(t.ctx, CPoint(12, 12)));
    EXPECT_EQ(window.tracked.back().shape, KvTrackerRequest::Marker);
    EXPECT_EQ(window.tracked.back().style, 4u);
    EXPECT_EQ(image.GetRect(), KvRect(20, 24, 30, 29));
    // Over the limits, or cancelled: unchanged.
    window.drag = CPoint(75, 0);
    EXPECT_FALSE(image.Track(t.ctx, CPoint(12, 12)));
    window.trackResult = false;
    window.drag = CPoint(1, 1);
    // A cancelled track returns false, even though the drag offset is set.
    EXPECT_FALSE(image.Track(t.ctx, CPoint(12, 12)));
    EXPECT_EQ(image.GetRect(), KvRect(20, 24, 30, 29));
}

TEST(KvGEImage, RecordsRoundTripAndMalformedOnesThrow) {
    // The record carries a fractional rectangle and a negative origin (-1, 5), so both appear in
    // the expected bytes.
    KvGEImage image(1, 2, 3.5, 4, Colour(3, 2, -1, 5));
    const std::string bytes = ImageBytes(image);
    // Raster: 2 rows of stride 12.
    EXPECT_EQ(bytes,
              Wire().Int(10)
                      .Raw(Double(1) + Double(2) + Double(3.5) + Double(4))
                      .Int(-1)
                      .Int(5)
                      .Int(3)
                      .Int(2)
                      .Int(3)
                      .Bytes() +
                  std::string(reinterpret_cast<const char*>(image.GetImage()->GetRaster()), 24));
    const auto back = ReceiveImage(bytes);
    ASSERT_NE(dynamic_cast<KvGEImage*>(back.get()), nullptr);
    // The received element keeps the plain image's behaviour and is not movable.
    EXPECT_FALSE(back->GetMovable());
    EXPECT_EQ(ImageBytes(*back), bytes);
    // Every prefix that cuts into the record, tested at steps of 3 bytes from just after the tag,
    // must fail with the socket's closed message rather than return a partial element.
    for (std::size_t n = 4; n < bytes.size(); n += 3)
        EXPECT_EQ(ThrownMessage([&] { ReceiveImage(bytes.substr(0, n)); }),
                  "Socket connection closed")
            << n;

    KvGEEImage editable(1, 2, 3, 4, Colour(1, 1));
    editable.SetEnableResize(false);
    const std::string editableBytes = ImageBytes(editable);
    // The editable image writes tag 11, and its final int carries the resize flag, here 0.
    EXPECT_EQ(editableBytes.substr(0, 4), Wire().Int(11).Bytes());
    EXPECT_EQ(editableBytes.substr(editableBytes.size() - 4), Wire().Int(0).Bytes());
    const auto editableBack = ReceiveImage(editableBytes);
    EXPECT_TRUE(editableBack->GetMovable());
    EXPECT_FALSE(dynamic_cast<KvGEEImage&>(*editableBack).GetEnableResize());
    EXPECT_EQ(ImageBytes(*editableBack), editableBytes);

    // Image blocks out of limits are refused before anything is allocated.
    const std::string head =
        Wire().Int(10).Raw(Double(0) + Double(0) + Double(1) + Double(1)).Bytes();
    EXPECT_EQ(ThrownMessage([&] {
                  // A 70000 x 70000 x 3 header must be rejected by its stated size alone. No pixel
                  // bytes follow it in this record.
                  ReceiveImage(head + Wire().Int(0).Int(0).Int(70000).Int(70000).Int(3).Bytes());
              }),
              "KvGEImage::KvGEImage: protocol error, image of 70000 x 70000 pixels and 3 channels");
    // A channel count of 2 is refused even for a single pixel.
    EXPECT_EQ(ThrownMessage(
                  [&] { ReceiveImage(head + Wire().Int(0).Int(0).Int(1).Int(1).Int(2).Bytes()); }),
              "KvGEImage::KvGEImage: protocol error, image of 1 x 1 pixels and 2 channels");
    // Sending an element whose image is null throws instead of writing a record.
    EXPECT_EQ(ThrownMessage([&] { ImageBytes(KvGEImage(0, 0, 1, 1, nullptr)); }),
              "KvGEImage::Send: the element has no image");
}

TEST(KvGEEImageMask, ConstructorAndSetMaskChecksInOrder) {
    struct Case {
        const char* name;
        KvImage* image;
        KvImage* mask;
        const char* message;
    };
    // The cases show the order of the checks. The mask's channels are checked first, then the
    // image's, then size and origin. A colour mask on a grey image reports the mask, and an origin
    // that differs by one is treated as a size mismatch.
    const Case cases[] = {
        {"colour mask and grey image", GreyImage(4, 3, 0), Colour(4, 3),
         "KvGEEImageMask: mask image isn't monochrome image"},
        {"grey image", GreyImage(4, 3, 0), GreyImage(4, 3, 0),
         "KvGEEImageMask: mask image isn't color image"},
        {"other height", Colour(4, 3), GreyImage(4, 2, 0),
         "KvImage::DrawMask: mask and image has different sizes"},
        {"other origin", Colour(4, 3), GreyImage(4, 3, 0, 1, 0),
         "KvImage::DrawMask: mask and image has different sizes"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThrownMessage([&] { KvGEEImageMask(0, 0, 4, 3, c.image, c.mask); }), c.message)
            << c.name;

    MaskFixture f;
    // Kept so that the test can show a refused SetMask leaves the element's mask pointer as it
    // was.
    const KvImage* before = f.mask.GetMask();
    std::unique_ptr<KvImage> colour(Colour(8, 6));
    std::unique_ptr<KvImage> shifted(GreyImage(8, 6, 0, 0, 1));
    EXPECT_EQ(ThrownMessage([&] { f.mask.SetMask(colour.get()); }),
              "KvGEEImageMask: mask image isn't monochrome image");
    EXPECT_EQ(ThrownMessage([&] { f.mask.SetMask(shifted.get()); }),
              "KvImage::DrawMask: mask and image has different sizes");
    EXPECT_EQ(f.mask.GetMask(), before);
    // A mask whose every pixel is 1 counts as fully set. With transparency 0, pixel (3, 3) then
    // shows the default mask colour (0, 255, 0).
    f.mask.SetMask(GreyImage(8, 6, 1));
    EXPECT_EQ(PixelAt(*f.mask.GetImage(), 3, 3), RGB(0, 255, 0));

    struct OverlayCase {
        const char* name;
        KvImage* image;
        KvImage* overlay;
        const char* message;
    };
    const OverlayCase overlays[] = {
        {"grey overlay", Colour(4, 3), GreyImage(4, 3, 0),
         "KvGEEImageOverlay::KvGEEImageOverlay: overlay image isn't color image"},
        {"grey image", GreyImage(4, 3, 0), Colour(4, 3),
         "KvGEEImageOverlay::KvGEEImageOverlay: overlay image isn't color image"},
        {"other origin", Colour(4, 3), Colour(4, 3, 0, 2),
         "KvGEEImageOverlay::KvGEEImageOverlay: overlay and image has different sizes"},
    };
    // Each overlay case must throw from the constructor with the message listed for it.
    for (const OverlayCase& c : overlays)
        EXPECT_EQ(ThrownMessage([&] { KvGEEImageOverlay(0, 0, 4, 3, c.image, c.overlay); }),
                  c.message)
            << c.name;
    KvGEEImageOverlay overlay(0, 0, 4, 3, Colour(4, 3), Colour(4, 3));
    std::unique_ptr<KvImage> grey(GreyImage(4, 3, 0));
    std::unique_ptr<KvImage> small(Colour(4, 2));
    // SetOverlay runs the same colour and size checks as the constructor, but its messages name
    // SetOverlay.
    EXPECT_EQ(ThrownMessage([&] { overlay.SetOverlay(grey.get()); }),
              "KvGEEImageOverlay::SetOverlay: overlay image isn't color image");
    EXPECT_EQ(ThrownMessage([&] { overlay.SetOverlay(small.get()); }),
              "KvGEEImageOverlay::SetOverlay: overlay and image has different sizes");
}

TEST(KvGEEImageMask, CompositeBlendsTheColourOverTheBackground) {
    MaskFixture f;
    // These are the defaults of a new mask element: it takes messages, is not movable, paints (0,
    // 255, 0) with the brush at radius 2, has bright -1 and contrast 0.03.
    EXPECT_TRUE(f.mask.GetAllowsMessages());
    EXPECT_FALSE(f.mask.GetMovable());
    EXPECT_EQ(f.mask.GetMaskColor(), RGB(0, 255, 0));
    EXPECT_EQ(f.mask.GetDrawingTool(), KvGEEImageMask::BrushTool);
    EXPECT_EQ(f.mask.GetBrushRadius(), 2.0);
    EXPECT_EQ(f.mask.GetBright(), -1);
    EXPECT_EQ(f.mask.GetContrast(), 0.03);
    // A mask value of 9 makes pixel (3, 2) set. SetMaskColor then rebuilds the composite in the
    // new colour.
    f.mask.GetMask()->SetPixel(3, 2, 0, 9);
    f.mask.SetMaskColor(RGB(200, 100, 0), &f.t.ctx);
    // Passing a context makes SetMaskColor invalidate the window. The test expects the invalidated
    // rectangle CRect(-1, -1, -1, -1).
    EXPECT_EQ(f.window.invalidated.back(), CRect(-1, -1, -1, -1));
    EXPECT_EQ(PixelAt(*f.mask.GetImage(), 3, 2), RGB(200, 100, 0));
    f.mask.SetTransparency(0.25, nullptr);
    // Background (30, 20, 7): trunc(0.75 c + 0.25 b) per channel.
    EXPECT_EQ(PixelAt(*f.mask.GetImage(), 3, 2), RGB(157, 80, 1));
    // Pixel (4, 2) is not in the mask, so it keeps the background (40, 20, 7) at any transparency.
    EXPECT_EQ(PixelAt(*f.mask.GetImage(), 4, 2), RGB(40, 20, 7));
    // Fully transparent: the mask is there but only the background shows.
    f.mask.SetTransparency(1, nullptr);
    EXPECT_EQ(PixelAt(*f.mask.GetImage(), 3, 2), RGB(30, 20, 7));

    // A tone curve from the source, kept by later changes of level or slope.
    f.mask.SetBright(120, nullptr);
    f.mask.SetContrast(0.05, nullptr);
    EXPECT_EQ(f.mask.GetBright(), 120);
    EXPECT_EQ(f.mask.GetContrast(), 0.05);
    std::unique_ptr<KvImage> source(Colour(8, 6));
    std::unique_ptr<KvImage> curve(source->BrightContrast(120, 0.05));
    // The background is the source's BrightContrast(120, 0.05), computed from the original image
    // and not from an earlier curve.
    EXPECT_TRUE(f.mask.GetBackground()->Equal(curve.get()));
}

TEST(KvGEEImageMask, PressesStrokesAndUndo) {
    MaskFixture f;
    // Radius 0 paints exactly one pixel per point, so the stroke and eraser counts below are
    // exact.
    f.mask.SetBrushRadius(0, nullptr);  // single pixels
    // Declined presses take no undo copy.
    {
        const KvKeysDown space{VK_SPACE};
        // A press is declined while Space is down, or when the flags carry Shift or Ctrl. None of
        // these presses sets a pixel or takes an undo copy.
        EXPECT_FALSE(f.mask.OnLButtonDown(f.t.ctx, MK_LBUTTON, CPoint(1, 1)));
    }
    EXPECT_FALSE(f.mask.OnLButtonDown(f.t.ctx, MK_LBUTTON | MK_SHIFT, CPoint(1, 1)));
    EXPECT_FALSE(f.mask.OnLButtonDown(f.t.ctx, MK_LBUTTON | MK_CONTROL, CPoint(1, 1)));
    EXPECT_EQ(CountSet(*f.mask.GetMask()), 0);
    // Ctrl stays down for the rest of the test. The presses below pass no MK_CONTROL flag and are
    // still taken, so only the flag declines a press.
    const KvKeysDown ctrl{VK_CONTROL};
    EXPECT_TRUE(f.mask.OnKeyDown(f.t.ctx, 'Z', 1, 0));  // nothing to undo, still handled
    EXPECT_FALSE(f.mask.OnKeyDown(f.t.ctx, 'Y', 1, 0));

    // A stroke from (0, 0) to (5, 2) leaves the Bresenham pixels, without gaps.
    EXPECT_TRUE(f.mask.OnLButtonDown(f.t.ctx, MK_LBUTTON, CPoint(0, 0)));
    // With radius 0, the press at (0, 0) invalidates a margin of 2 around the point.
    EXPECT_EQ(f.window.invalidated.back(), CRect(-2, -2, 2, 2));
    EXPECT_TRUE(f.mask.OnMouseMove(f.t.ctx, MK_LBUTTON, CPoint(5, 2)));
    // The move invalidates the segment's bounds widened by 2: x from 0 - 2 to 5 + 2 and y from 0 -
    // 2 to 2 + 2.
    EXPECT_EQ(f.window.invalidated.back(), CRect(-2, -2, 7, 4));
    EXPECT_TRUE(f.mask.OnLButtonUp(f.t.ctx, 0, CPoint(5, 2)));
    // A second release, with no stroke in progress, reports that it was not handled.
    EXPECT_FALSE(f.mask.OnLButtonUp(f.t.ctx, 0, CPoint(5, 2)));
    // The line from (0, 0) to (5, 2) sets one pixel per column, 6 in all, each to 255.
    EXPECT_EQ(CountSet(*f.mask.GetMask()), 6);
    for (CPoint p :
         {CPoint(0, 0), CPoint(1, 0), CPoint(2, 1), CPoint(3, 1), CPoint(4, 2), CPoint(5, 2)}) {
        EXPECT_EQ(f.mask.GetMask()->GetPixel(p.x, p.y, 0), 255) << p.x << "," << p.y;
        EXPECT_EQ(PixelAt(*f.mask.GetImage(), p.x, p.y), RGB(0, 255, 0));
    }

    // The eraser takes out one pixel; Ctrl+Z brings it back once.
    f.mask.SetDrawingTool(KvGEEImageMask::EraserTool, nullptr);
    EXPECT_TRUE(f.mask.OnLButtonDown(f.t.ctx, MK_LBUTTON, CPoint(2, 1)));
    f.mask.OnLButtonUp(f.t.ctx, 0, CPoint(2, 1));
    EXPECT_EQ(CountSet(*f.mask.GetMask()), 5);
    // With the mask pixel erased, pixel (2, 1) shows the background (20, 10, 7) again.
    EXPECT_EQ(PixelAt(*f.mask.GetImage(), 2, 1), RGB(20, 10, 7));
    EXPECT_TRUE(f.mask.OnKeyDown(f.t.ctx, 'Z', 1, 0));
    EXPECT_EQ(CountSet(*f.mask.GetMask()), 6);
    EXPECT_EQ(PixelAt(*f.mask.GetImage(), 2, 1), RGB(0, 255, 0));
    f.mask.GetMask()->SetPixel(7, 5, 0, 255);
    // This undo leaves all 7 pixels, including the one written directly with SetPixel. Only a
    // single step is restored: it does not go back to the erased state.
    EXPECT_TRUE(f.mask.OnKeyDown(f.t.ctx, 'Z', 1, 0));
    EXPECT_EQ(CountSet(*f.mask.GetMask()), 7);

    // The region filler on a set pixel changes nothing but still takes the undo copy.
    f.mask.SetDrawingTool(KvGEEImageMask::RegionFillerTool, nullptr);
    // The press takes an undo copy even though the mask does not change. That is why the undo
    // after the region eraser below returns 48 pixels.
    EXPECT_TRUE(f.mask.OnLButtonDown(f.t.ctx, MK_LBUTTON, CPoint(0, 0)));
    EXPECT_EQ(CountSet(*f.mask.GetMask()), 7);
    // On a clear pixel it floods the clear region (everything but the stroke and the corner).
    EXPECT_TRUE(f.mask.OnLButtonDown(f.t.ctx, MK_LBUTTON, CPoint(7, 0)));
    // Worked: 7 pixels were set and the 41 clear pixels are all connected, so 7 + 41 = 48, which
    // is every pixel of the 8 x 6 mask.
    EXPECT_EQ(CountSet(*f.mask.GetMask()), 48);
    f.mask.SetDrawingTool(KvGEEImageMask::RegionEraserTool, nullptr);
    // All 48 set pixels are connected to (7, 0), so the region eraser clears the whole mask.
    EXPECT_TRUE(f.mask.OnLButtonDown(f.t.ctx, MK_LBUTTON, CPoint(7, 0)));
    EXPECT_EQ(CountSet(*f.mask.GetMask()), 0);
    EXPECT_TRUE(f.mask.OnKeyDown(f.t.ctx, 'Z', 1, 0));
    EXPECT_EQ(CountSet(*f.mask.GetMask()), 48);
}

TEST(KvGEEImageMask, ToolsAddressThePixelUnderTheMouseForAnyOrigin) {
    FakeWindow window;
    TestContext t(&window);
    // Origin (10, 20); a wall of set pixels in column 4 splits the mask.
    KvImage* wall = GreyImage(8, 6, 0, 10, 20);
    // Column 4 of the raster lies at world x = 14 because of the origin of 10.
    for (int y = 0; y < 6; ++y) wall->SetPixel(14, 20 + y, 0, 255);
    t.transform.Scale(2);  // two device pixels per image pixel
    KvGEEImageMask mask(0, 0, 8, 6, Colour(8, 6, 10, 20), wall);
    mask.SetDrawingTool(KvGEEImageMask::RegionFillerTool, nullptr);
    // At scale 2, the device point (3, 3) falls in image pixel (1, 1), which is world (11, 21).
    // The fill stays left of the wall: 4 columns x 6 rows = 24, plus the wall's 6, gives 30.
    EXPECT_TRUE(mask.OnLButtonDown(t.ctx, MK_LBUTTON, CPoint(3, 3)));  // image pixel (1, 1)
    EXPECT_EQ(mask.GetMask()->GetPixel(10, 20, 0), 255);
    EXPECT_EQ(mask.GetMask()->GetPixel(15, 20, 0), 0);
    EXPECT_EQ(CountSet(*mask.GetMask()), 30);

    // The brush: radius 2 device pixels are one image pixel, a disc of five.
    mask.SetBrushRadius(2, nullptr);
    mask.SetDrawingTool(KvGEEImageMask::BrushTool, nullptr);
    // The device point (13, 5) is image pixel (6, 2), which is world (16, 22). The disc sets the
    // centre and its four neighbours, so 30 + 5 = 35.
    EXPECT_TRUE(mask.OnLButtonDown(t.ctx, MK_LBUTTON, CPoint(13, 5)));  // image pixel (6, 2)
    EXPECT_EQ(mask.GetMask()->GetPixel(16, 22, 0), 255);
    EXPECT_EQ(mask.GetMask()->GetPixel(17, 22, 0), 255);
    EXPECT_EQ(mask.GetMask()->GetPixel(16, 21, 0), 255);
    EXPECT_EQ(mask.GetMask()->GetPixel(17, 21, 0), 0);
    EXPECT_EQ(CountSet(*mask.GetMask()), 35);
    // The square invalidated around the press: h = trunc(2 + 2).
    EXPECT_EQ(window.invalidated.back(), CRect(9, 1, 17, 9));
}

TEST(KvGEEImageMask, CursorIsDrawnAndErasedOverTheComposite) {
    MaskFixture f;
    f.mask.SetBrushRadius(0, nullptr);
    // Sets pixel (2, 2) before the mask colour changes, so the composite shows (200, 0, 0) there.
    f.mask.GetMask()->SetPixel(2, 2, 0, 255);
    f.mask.SetMaskColor(RGB(200, 0, 0), nullptr);
    // Not painting: the move draws the cursor and leaves the move to the control.
    EXPECT_FALSE(f.mask.OnMouseMove(f.t.ctx, 0, CPoint(4, 3)));
    EXPECT_EQ(PixelAt(*f.mask.GetImage(), 4, 3), RGB(200, 0, 0));
    EXPECT_EQ(f.window.invalidated.back(), CRect(2, 1, 6, 5));  // h = trunc(1 + 1)
    // Moving on puts the composite back where it was.
    EXPECT_FALSE(f.mask.OnMouseMove(f.t.ctx, 0, CPoint(2, 2)));
    // The cursor's old place (4, 3) gets the background (40, 30, 7) back. Pixel (2, 2) keeps the
    // mask colour because its mask pixel is set.
    EXPECT_EQ(PixelAt(*f.mask.GetImage(), 4, 3), RGB(40, 30, 7));
    EXPECT_EQ(PixelAt(*f.mask.GetImage(), 2, 2), RGB(200, 0, 0));
    // The eraser's cursor at half weight, erased when the focus goes.
    f.mask.SetDrawingTool(KvGEEImageMask::EraserTool, &f.t.ctx);
    // The eraser's cursor blends the mask colour at half weight over the background (20, 20, 7):
    // (200 + 20) / 2 = 110, 20 / 2 = 10, and 7 / 2 truncated to 3.
    EXPECT_EQ(PixelAt(*f.mask.GetImage(), 2, 2), RGB(110, 10, 3));
    f.mask.OutFocus(f.t.ctx);
    EXPECT_EQ(PixelAt(*f.mask.GetImage(), 2, 2), RGB(200, 0, 0));
    // The cursor's radius follows the zoom.
    f.mask.SetBrushRadius(2, nullptr);
    f.mask.OnChangeZoom(f.t.ctx);
    // At radius 2 and scale 1, the cursor centred on (2, 2) reaches (2, 4), which shows (200 + 20)
    // / 2, 40 / 2 and 7 / 2, that is (110, 20, 3).
    EXPECT_EQ(PixelAt(*f.mask.GetImage(), 2, 4), RGB(110, 20, 3));
    f.t.transform.Scale(2);
    f.mask.OnChangeZoom(f.t.ctx);
    // At scale 2, the same radius covers one image pixel. Pixel (2, 4) leaves the cursor and shows
    // its background (20, 40, 7).
    EXPECT_EQ(PixelAt(*f.mask.GetImage(), 2, 4), RGB(20, 40, 7));
}

TEST(KvGEEImageMask, BrightnessToolDragsTheToneCurve) {
    MaskFixture f;
    f.mask.SetBright(50, nullptr);
    // Switching to the brightness tool resets bright from 50 to -1.
    f.mask.SetDrawingTool(KvGEEImageMask::BrightContrastTool, &f.t.ctx);
    EXPECT_EQ(f.mask.GetBright(), -1);
    // Pixel (2, 3) set to (R, G, B) = (90, 100, 110) in the source: the press centres the curve
    // at 100.
    KvImage* image = Colour(8, 6);
    image->SetPixel(2, 3, RGB(90, 100, 110));
    KvGEEImageMask mask(0, 0, 8, 6, image, GreyImage(8, 6, 0));
    mask.SetDrawingTool(KvGEEImageMask::BrightContrastTool, nullptr);
    // The press takes the mean of the pixel's channels as its level: (90 + 100 + 110) / 3 = 100.
    // The contrast stays at 0.03.
    EXPECT_TRUE(mask.OnLButtonDown(f.t.ctx, MK_LBUTTON, CPoint(2, 3)));
    EXPECT_EQ(mask.GetBright(), 100);
    EXPECT_EQ(mask.GetContrast(), 0.03);
    // A move of 300 to the right takes the level from 100 to 0.
    EXPECT_TRUE(mask.OnMouseMove(f.t.ctx, MK_LBUTTON, CPoint(302, 3)));
    EXPECT_EQ(mask.GetBright(), 0);
    // With the horizontal offset back at 0, the level returns to 100. A move of 200 upward lifts
    // the contrast to its upper value of 0.1.
    EXPECT_TRUE(mask.OnMouseMove(f.t.ctx, MK_LBUTTON, CPoint(2, -197)));
    EXPECT_EQ(mask.GetBright(), 100);
    EXPECT_EQ(mask.GetContrast(), 0.1);
    // A far move down and to the left clamps the values at 255 and 0.005.
    EXPECT_TRUE(mask.OnMouseMove(f.t.ctx, MK_LBUTTON, CPoint(-1000, 1000)));
    EXPECT_EQ(mask.GetBright(), 255);
    EXPECT_EQ(mask.GetContrast(), 0.005);
    EXPECT_TRUE(mask.OnLButtonUp(f.t.ctx, 0, CPoint(0, 0)));
    EXPECT_TRUE(mask.OnMouseMove(f.t.ctx, 0, CPoint(5, 5)));  // no drag: nothing
    EXPECT_EQ(mask.GetBright(), 255);
    // A click outside the image starts at -1: no curve until the first move.
    EXPECT_TRUE(mask.OnLButtonDown(f.t.ctx, MK_LBUTTON, CPoint(50, 50)));
    EXPECT_EQ(mask.GetBright(), -1);
    EXPECT_TRUE(mask.OnMouseMove(f.t.ctx, MK_LBUTTON, CPoint(50, 50)));
    EXPECT_EQ(mask.GetBright(), 0);
}

TEST(KvGEEImageMask, UnknownToolsFailAVerification) {
    MaskFixture f;
    KvRecordingBoxHandler boxes;
    // Tool value 4 is not one of the named mask tools. Both the press and the move report handled,
    // and each raises one verification box.
    f.mask.SetDrawingTool(static_cast<KvGEEImageMask::DrawingTool>(4), nullptr);
    EXPECT_TRUE(f.mask.OnLButtonDown(f.t.ctx, MK_LBUTTON, CPoint(1, 1)));
    EXPECT_TRUE(f.mask.OnMouseMove(f.t.ctx, 0, CPoint(1, 1)));
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    // The box text is expected to name the source file that raised it.
    EXPECT_NE(boxes.Boxes()[0].text.find("kvgraphbookimage"), std::string::npos);
    KvGEEImageOverlay overlay(0, 0, 2, 2, Colour(2, 2), Colour(2, 2));
    overlay.SetDrawingTool(static_cast<KvGEEImageOverlay::DrawingTool>(9), nullptr);
    // An unknown overlay tool raises a box on the press as well, bringing the total to 3.
    EXPECT_TRUE(overlay.OnLButtonDown(f.t.ctx, MK_LBUTTON, CPoint(1, 1)));
    EXPECT_EQ(boxes.Boxes().size(), 3u);
}

TEST(KvGEEImageMask, CopiesAndRecords) {
    MaskFixture f;
    f.mask.SetBrushRadius(0, nullptr);
    // The press starts a stroke and takes an undo copy, but it is not released before the copy is
    // made.
    EXPECT_TRUE(f.mask.OnLButtonDown(f.t.ctx, MK_LBUTTON, CPoint(1, 1)));
    f.mask.SetMaskColor(RGB(1, 2, 3), nullptr);
    f.mask.SetTransparency(0.5, nullptr);
    f.mask.SetSelected(true);
    std::unique_ptr<KvGraphElement> copy(f.mask.Copy());
    auto& c = dynamic_cast<KvGEEImageMask&>(*copy);
    EXPECT_TRUE(c.GetSelected());
    EXPECT_TRUE(c.GetAllowsMessages());
    EXPECT_EQ(c.GetTransparency(), 0.5);
    EXPECT_NE(c.GetMask(), f.mask.GetMask());
    // The copy carries the stroke and its undo step.
    EXPECT_TRUE(c.OnLButtonUp(f.t.ctx, 0, CPoint(1, 1)));
    const KvKeysDown ctrl{VK_CONTROL};
    EXPECT_TRUE(c.OnKeyDown(f.t.ctx, 'Z', 1, 0));
    EXPECT_EQ(CountSet(*c.GetMask()), 0);
    EXPECT_EQ(CountSet(*f.mask.GetMask()), 1);

    // Tag 12: the image's fields, the mask and background rasters, radius and colour.
    const std::string bytes = ImageBytes(f.mask);
    const std::string image =
        ImageBytes(KvGEImage(f.mask.GetRect(), new KvImage(*f.mask.GetImage())));
    EXPECT_EQ(bytes.substr(0, 4), Wire().Int(12).Bytes());
    EXPECT_EQ(bytes.substr(4, image.size() - 4), image.substr(4));
    // The record adds the mask (8 one-byte pixels x 6 rows), the background (24 bytes x 6 rows), a
    // double for the radius and an int for the colour.
    EXPECT_EQ(bytes.size(), image.size() + 8 * 6 + 24 * 6 + 8 + 4);
    // The radius was set to 0 and the colour to RGB(1, 2, 3). These are the last 12 bytes.
    EXPECT_EQ(bytes.substr(bytes.size() - 12), Double(0) + Wire().Int(RGB(1, 2, 3)).Bytes());
    const auto back = ReceiveImage(bytes);
    auto& m = dynamic_cast<KvGEEImageMask&>(*back);
    EXPECT_EQ(ImageBytes(m), bytes);
    // Selection, bright, contrast, transparency and tool are not in the record. The received
    // element has its defaults: unselected, -1, 0.03, 0 and the brush.
    EXPECT_FALSE(m.GetSelected());
    EXPECT_TRUE(m.GetAllowsMessages());
    EXPECT_EQ(m.GetBright(), -1);
    EXPECT_EQ(m.GetContrast(), 0.03);
    EXPECT_EQ(m.GetTransparency(), 0.0);
    EXPECT_EQ(m.GetDrawingTool(), KvGEEImageMask::BrushTool);
    EXPECT_TRUE(m.GetMask()->Equal(f.mask.GetMask()));
    // The source is the received background: the tone curve works on it.
    m.SetBright(100, nullptr);
    // The received background serves as the source, so its curve matches the curve computed from
    // the sent background.
    std::unique_ptr<KvImage> curve(f.mask.GetBackground()->BrightContrast(100, 0.03));
    EXPECT_TRUE(m.GetBackground()->Equal(curve.get()));

    // Prefixes are tested at steps of 7 bytes over the longer mask record. Each must end in the
    // socket's closed error.
    for (std::size_t n = 4; n < bytes.size(); n += 7)
        EXPECT_EQ(ThrownMessage([&] { ReceiveImage(bytes.substr(0, n)); }),
                  "Socket connection closed")
            << n;
    // A grey view image is refused.
    const std::string grey = ImageBytes(KvGEImage(0, 0, 1, 1, GreyImage(1, 1, 0))).substr(4) +
                             std::string(4 + 4 + 8 + 4, '\0');
    EXPECT_EQ(ThrownMessage([&] { ReceiveImage(Wire().Int(12).Bytes() + grey); }),
              "KvGEEImageMask::KvGEEImageMask: protocol error, view image of 1 channels");
}

namespace {

// An overlay whose custom tools record the pixel they were given and paint it red.
class MarkingOverlay : public KvGEEImageOverlay {
public:
    using KvGEEImageOverlay::KvGEEImageOverlay;
    // Collects each pixel passed to CustomPointTool2, in order, for the test to check.
    std::vector<CPoint> pixels;

protected:
    // Marks the given pixel red in the overlay. The test then reads the rebuilt composite.
    void CustomPointTool2(CPoint pixel) override {
        pixels.push_back(pixel);
        GetOverlay()->SetPixel(pixel.x, pixel.y, RGB(255, 0, 0));
    }
};

}  // namespace

TEST(KvGEEImageOverlay, CompositeToolsAndRecord) {
    FakeWindow window;
    TestContext t(&window);
    KvImage* over = new KvImage("overlay", 4, 3, 3, 5, 5);
    over->SetPixels(RGB(0, 0, 0));
    // Only pixel (6, 5) differs from black, by 1 in blue, so only that pixel is opaque while black
    // is the transparent colour.
    over->SetPixel(6, 5, RGB(0, 0, 1));  // differs from the transparent colour in one channel
    MarkingOverlay overlay(0, 0, 4, 3, Colour(4, 3, 5, 5), over);
    EXPECT_TRUE(overlay.GetAllowsMessages());
    EXPECT_EQ(overlay.GetDrawingTool(), KvGEEImageOverlay::CustomTool1);
    EXPECT_EQ(overlay.GetTransparentColor(), RGB(0, 0, 0));
    EXPECT_EQ(PixelAt(*overlay.GetImage(), 6, 5), RGB(0, 0, 1));
    // Pixel (7, 5) is black in the overlay and shows the background pixel (2, 0), which is (20, 0,
    // 7).
    EXPECT_EQ(PixelAt(*overlay.GetImage(), 7, 5), RGB(20, 0, 7));
    overlay.SetTransparency(0.5, nullptr);
    // At transparency 0.5, (0, 0, 1) is blended with the background (10, 0, 7): 10 / 2 = 5, and (1
    // + 7) / 2 = 4.
    EXPECT_EQ(PixelAt(*overlay.GetImage(), 6, 5), RGB(5, 0, 4));
    overlay.SetTransparentColor(RGB(0, 0, 1), &t.ctx);
    // Once (0, 0, 1) is the transparent colour, pixel (6, 5) shows the background (10, 0, 7).
    // Black pixels are now opaque, so (7, 5) is (20, 0, 7) halved, with 3.5 truncated to 3.
    EXPECT_EQ(PixelAt(*overlay.GetImage(), 6, 5), RGB(10, 0, 7));
    EXPECT_EQ(PixelAt(*overlay.GetImage(), 7, 5), RGB(10, 0, 3));

    // A custom tool gets the image pixel (origin included), then the composite is rebuilt.
    overlay.SetDrawingTool(KvGEEImageOverlay::CustomTool2, nullptr);
    // A press with the Shift flag is declined, and the tool is not called.
    EXPECT_FALSE(overlay.OnLButtonDown(t.ctx, MK_LBUTTON | MK_SHIFT, CPoint(3, 2)));
    EXPECT_TRUE(overlay.OnLButtonDown(t.ctx, MK_LBUTTON, CPoint(3, 2)));
    ASSERT_EQ(overlay.pixels.size(), 1u);
    // The device point (3, 2) plus the origin (5, 5) gives the image pixel (8, 7).
    EXPECT_EQ(overlay.pixels[0], CPoint(8, 7));
    // Red at 0.5 over the background (30, 20, 7): 127.5 + 15 = 142.5, truncated to 142, then 10
    // and 3.
    EXPECT_EQ(PixelAt(*overlay.GetImage(), 8, 7), RGB(142, 10, 3));
    // A custom tool does not handle the release.
    EXPECT_FALSE(overlay.OnLButtonUp(t.ctx, 0, CPoint(3, 2)));

    // The brightness drag as in the mask element.
    overlay.SetDrawingTool(KvGEEImageOverlay::BrightContrastTool, nullptr);
    EXPECT_TRUE(overlay.OnLButtonDown(t.ctx, MK_LBUTTON, CPoint(3, 2)));
    // The level is the truncated mean of the background channels (30, 20, 7): 57 / 3 = 19.
    EXPECT_EQ(overlay.GetBright(), (30 + 20 + 7) / 3);
    EXPECT_TRUE(overlay.OnMouseMove(t.ctx, MK_LBUTTON, CPoint(3, -48)));
    // A move of 50 pixels upward raises the contrast from 0.03 to 0.08.
    EXPECT_DOUBLE_EQ(overlay.GetContrast(), 0.08);
    EXPECT_TRUE(overlay.OnLButtonUp(t.ctx, 0, CPoint(3, 2)));

    // Hit anywhere in the hull at distance 0.
    double distance = -1;
    // The overlay reports distance 0 anywhere in its hull. The hull's right edge at 5 is outside
    // it.
    EXPECT_TRUE(overlay.HitP(t.ctx, CPoint(4, 3), distance));
    EXPECT_EQ(distance, 0);
    EXPECT_FALSE(overlay.HitP(t.ctx, CPoint(5, 3), distance));

    // It travels as a plain image of what it shows, and reads back with nothing over it.
    const std::string bytes = ImageBytes(overlay);
    // The overlay is sent under the plain image's tag, with the composite as its raster.
    EXPECT_EQ(bytes, ImageBytes(KvGEImage(0, 0, 4, 3, new KvImage(*overlay.GetImage()))));
    EXPECT_NE(dynamic_cast<KvGEImage*>(ReceiveImage(bytes).get()), nullptr);
    std::unique_ptr<KvGEEImageOverlay> back;
    Feed(bytes.substr(4),
         [&](int fd) { back = std::make_unique<KvGEEImageOverlay>(KvFromSocket{fd}); });
    EXPECT_EQ(ImageBytes(*back), bytes);
    const std::unique_ptr<KvImage> red(back->GetOverlay()->GetChannel(2));
    EXPECT_EQ(CountSet(*red), 0);
    EXPECT_TRUE(back->GetBackground()->Equal(back->GetImage()));
}
