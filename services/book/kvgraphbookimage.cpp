/*
 * Implements the image elements of the display book: a plain image stretched over a world
 * rectangle, an editable image that can be moved and resized, and two tone images, mask and
 * overlay, that build the image they show from other images. A tone image keeps an untouched
 * source, a background made from it by brightness and contrast (SetBrigthContrast), and a view in
 * m_Image that UpdateViewImage composes from the background and the mask or overlay; Draw
 * stretches that view through the view transform. The mouse handlers map device points to image
 * pixels with ImagePixel. Brush and eraser dabs write straight into view and mask, and the brush
 * cursor is a disc drawn into the view and later restored from background and mask. Records are
 * sent with tags 10, 11 and 12, and the constructors taking a socket read them back in the same
 * order.
 */
#include "services/book/kvgraphbookimage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "services/book/kvgraphbook_wire.h"
#include "services/book/kvgraphbookprimitives.h"
#include "services/image/kvimage_pixels.h"
#include "services/kernel/display_link.h"
#include "services/kernel/exception.h"
#include "services/platform/keystate.h"
#include "services/platform/wnd.h"

namespace {

using detail::TruncToInt;

// Deep copy of an optional image: null stays null, otherwise a new KvImage is made by KvImage's
// copy constructor, so copies of elements never share rasters.
std::unique_ptr<KvImage> CopyOf(const std::unique_ptr<KvImage>& image) {
    return image == nullptr ? nullptr : std::make_unique<KvImage>(*image);
}

// Invalidates the whole client area of the device context's window (with erasing), when there
// is a context and a window.
void Redraw(const KvGraphContext* ctx) {
    // A null context is allowed, so the setters taking a KvGraphContext* can change the element
    // without repainting.
    if (ctx == nullptr) return;
    if (CWnd* window = ctx->dc->GetWindow()) window->Invalidate(true);
}

// Invalidates only a device rectangle; the brush cursor and strokes use it so that a move does not
// repaint the whole window.
void InvalidateDevice(const KvGraphContext& ctx, const CRect& rect) {
    if (CWnd* window = ctx.dc->GetWindow()) window->InvalidateRect(&rect, true);
}

// Channels are not compared; callers check them separately.
bool SameGeometry(const KvImage& a, const KvImage& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() && a.GetOrigenX() == b.GetOrigenX() &&
           a.GetOrigenY() == b.GetOrigenY();
}

// A press the mask and overlay elements leave to the control: panning with the space bar, or
// any button or modifier besides the left button alone.
bool Declined(unsigned flags) {
    // GetKeyState's result is negative while the key is down. flags must equal MK_LBUTTON exactly,
    // so a left press with Shift or Control held, or with another button down, is declined too.
    return GetKeyState(VK_SPACE) < 0 || flags != MK_LBUTTON;
}

void UnknownTool() {
    // Reports a tool value that none of the switches handles, through KvVerifyFun with the
    // condition text "0"; the callers then carry on and return as if the event were handled.
    KvVerifyFun("0", __FILE__, __LINE__, "");
}

}  // namespace

// ---- KvGEImage

KvGEImage::KvGEImage(double x0, double y0, double x1, double y1, KvImage* image)
    : m_X0(x0), m_Y0(y0), m_X1(x1), m_Y1(y1), m_Image(image) {}

KvGEImage::KvGEImage(const KvRect& rect, KvImage* image)
    : KvGEImage(rect.x0, rect.y0, rect.x1, rect.y1, image) {}

// Reads the body of a record whose tag the caller has already read: the rectangle, then the
// element image, in the order SendRecord writes them. A malformed image block throws from
// RecvElementImage before m_Image is set.
KvGEImage::KvGEImage(KvFromSocket from) {
    const KvRect rect = detail::RecvRect(from.socket);
    m_X0 = rect.x0;
    m_Y0 = rect.y0;
    m_X1 = rect.x1;
    m_Y1 = rect.y1;
    m_Image.reset(detail::RecvElementImage(from.socket, "KvGEImage::KvGEImage"));
}

KvGEImage::KvGEImage(const KvGEImage& other)
    : KvGraphElement(other),
      m_X0(other.m_X0),
      m_Y0(other.m_Y0),
      m_X1(other.m_X1),
      m_Y1(other.m_Y1),
      m_Image(CopyOf(other.m_Image)) {}

KvGEImage& KvGEImage::operator=(const KvGEImage& other) {
    if (this != &other) {
        // The image is copied before any member changes, so if the copy throws, the element is
        // left as it was.
        std::unique_ptr<KvImage> image = CopyOf(other.m_Image);
        KvGraphElement::operator=(other);
        m_X0 = other.m_X0;
        m_Y0 = other.m_Y0;
        m_X1 = other.m_X1;
        m_Y1 = other.m_Y1;
        m_Image = std::move(image);
    }
    return *this;
}

KvGEImage::~KvGEImage() = default;

void KvGEImage::SetRect(const KvRect& rect) {
    m_X0 = rect.x0;
    m_Y0 = rect.y0;
    m_X1 = rect.x1;
    m_Y1 = rect.y1;
}

KvGraphElement* KvGEImage::Copy() const {
    return new KvGEImage(*this);
}

// The hull in device pixels of the two mapped corners, taken in either order; the far sides get +1
// so the last pixel is inside. Example: corners mapping to (40, 90) and (10, 20) give (10, 20, 41,
// 91).
KvRect KvGEImage::RectHull(KvGraphContext& ctx) const {
    // Only the two corners are mapped: a rotating view is not accounted for.
    const KvPoint a = ctx.transform->Apply(KvPoint(m_X0, m_Y0));
    const KvPoint b = ctx.transform->Apply(KvPoint(m_X1, m_Y1));
    return KvRect(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1,
                  std::max(a.y, b.y) + 1);
}

void KvGEImage::Draw(KvGraphContext& ctx) const {
    // An element without an image draws nothing, while SendRecord throws for it.
    if (m_Image == nullptr) return;
    const KvViewTransform& t = *ctx.transform;
    m_Image->Draw(ctx.dc, t.ApplyX(m_X0, m_Y0), t.ApplyY(m_X0, m_Y0), t.ApplyX(m_X1, m_Y1),
                  t.ApplyY(m_X1, m_Y1), HALFTONE);
}

void KvGEImage::Send(KvSocket socket) const {
    SendRecord(socket, 10, "KvGEImage::Send");
}

// Shared by the image classes: the tag chooses which reader the peer uses (10 plain, 11 editable,
// 12 mask). The null check and the size check come before KvSendInt, so a refused image writes no
// byte and the stream stays readable.
void KvGEImage::SendRecord(KvSocket socket, std::int32_t tag, const char* who) const {
    if (m_Image == nullptr) throw KvException("%s: the element has no image", who);
    detail::CheckWireImage(who, m_Image->Width(), m_Image->Height(), m_Image->GetCha());
    KvSendInt(socket, tag);
    detail::SendRect(socket, GetRect());
    detail::SendElementImage(socket, *m_Image);
}

KvRect KvGEImage::SelectedHull(KvGraphContext& ctx) const {
    // Qualified call: KvGEEImage and KvToneImage override RectHull with this method, so a virtual
    // call here would recurse. When the element is selected, the hull grows by 6, the width
    // DrawFrame passes for the frame, so repaints cover the frame.
    const KvRect hull = KvGEImage::RectHull(ctx);
    return GetSelected() ? detail::Grown(hull, 6) : hull;
}

void KvGEImage::DrawFrame(KvGraphContext& ctx, unsigned style) const {
    // Uses the plain hull, not the grown one, so the frame sits around the image itself.
    KvDrawTrackerFrame(*ctx.dc, KvGEImage::RectHull(ctx), style, 6);
}

// Maps a device point to the image pixel under it. The point goes through the inverse transform to
// world coordinates, its fraction across the rectangle is multiplied by the image size, and the
// result is shifted by the image origin. Example: m_X0 = 10, m_X1 = 30, width 100 and world x 15
// give 0.25 × 100 = 25, plus origin x. Points outside the rectangle give pixels outside the image.
CPoint KvGEImage::ImagePixel(const KvGraphContext& ctx, CPoint point) const {
    const KvPoint w = ctx.transform->InvApply(KvPoint(point.x, point.y));
    // Counted from the image's first column and row, then moved to its own coordinates.
    const double ix = std::trunc((w.x - m_X0) / (m_X1 - m_X0) * m_Image->Width());
    const double iy = std::trunc((w.y - m_Y0) / (m_Y1 - m_Y0) * m_Image->Height());
    return CPoint(TruncToInt(ix + m_Image->GetOrigenX()), TruncToInt(iy + m_Image->GetOrigenY()));
}

// ---- KvGEEImage

KvGEEImage::KvGEEImage(double x0, double y0, double x1, double y1, KvImage* image)
    : KvGEImage(x0, y0, x1, y1, image) {
    SetMovable(true);
}

KvGEEImage::KvGEEImage(const KvRect& rect, KvImage* image)
    : KvGEEImage(rect.x0, rect.y0, rect.x1, rect.y1, image) {}

KvGEEImage::KvGEEImage(KvFromSocket from) : KvGEImage(from) {
    // Read after the plain image part, matching Send, which writes m_EnableResize after SendRecord
    // under tag 11.
    m_EnableResize = detail::RecvBool(from.socket);
    SetMovable(true);
}

KvGEEImage::~KvGEEImage() = default;

KvGraphElement* KvGEEImage::Copy() const {
    return new KvGEEImage(*this);
}

KvRect KvGEEImage::RectHull(KvGraphContext& ctx) const {
    // The selected hull includes the hatched frame that Draw adds, so invalidating it clears the
    // frame too.
    return SelectedHull(ctx);
}

void KvGEEImage::Draw(KvGraphContext& ctx) const {
    KvGEImage::Draw(ctx);
    // Resize handles outside the frame appear only when m_EnableResize is set; otherwise the frame
    // is just the hatched border.
    if (GetSelected())
        DrawFrame(ctx, m_EnableResize ? KV_TRACKER_RESIZE_OUTSIDE | KV_TRACKER_HATCHED_BORDER
                                      : KV_TRACKER_HATCHED_BORDER);
}

void KvGEEImage::Send(KvSocket socket) const {
    SendRecord(socket, 11, "KvGEEImage::Send");
    detail::SendBool(socket, m_EnableResize);
}

bool KvGEEImage::HitP(KvGraphContext& ctx, CPoint point, double& distance) {
    return detail::EditableHitP(*this, ctx, point, distance);
}

bool KvGEEImage::InRectP(KvGraphContext& ctx, CRect rect) {
    return detail::EditableInRectP(*this, ctx, rect);
}

bool KvGEEImage::GroupMoveKey(KvGraphContext& ctx, unsigned key, unsigned, int step) {
    return detail::MoveBoxByKey(m_X0, m_Y0, m_X1, m_Y1, m_EnableResize, ctx.book->GetLimits(), key,
                                step);
}

bool KvGEEImage::Track(KvGraphContext& ctx, CPoint point) {
    // The tracker starts from the ungrown hull so the selection frame's 6 pixels do not go into
    // the new rectangle. Resizable images get a rectangle tracker with outside handles; the others
    // can only be moved.
    KvTrackerRequest request = detail::MoveOnly(KvGEImage::RectHull(ctx));
    if (m_EnableResize) {
        request.shape = KvTrackerRequest::Rectangle;
        request.style = KV_TRACKER_RESIZE_OUTSIDE | KV_TRACKER_HATCHED_BORDER;
    }
    if (!detail::RunTracker(ctx, request, point)) return false;
    // The 1 undoes the hull's extra pixel on the right and at the bottom.
    const CRect& f = request.rect;
    const KvPoint p = ctx.transform->InvApply(KvPoint(f.left, f.top));
    const KvPoint q = ctx.transform->InvApply(KvPoint(f.right - 1, f.bottom - 1));
    return detail::AcceptBox(m_X0, m_Y0, m_X1, m_Y1, p, q, ctx.book->GetLimits());
}

// ---- The tone images (mask and overlay)

namespace detail {

KvToneImage::KvToneImage(double x0, double y0, double x1, double y1, KvImage* image)
    : KvGEImage(x0, y0, x1, y1, image) {
    SetAllowsMessages(true);
}

void KvToneImage::CopySource() {
    // With no image there is nothing to keep: m_Source and m_Background stay null, and the mask
    // and overlay constructors then throw on the null image.
    if (m_Image == nullptr) return;
    m_Source = std::make_unique<KvImage>(*m_Image);
    m_Background = std::make_unique<KvImage>(*m_Image);
}

KvToneImage::KvToneImage(KvFromSocket from, const char* who) : KvGEImage(from) {
    // Only three-channel view images are accepted, since the mask and overlay compositions write
    // three bytes per pixel.
    if (m_Image->GetCha() != 3)
        throw KvException("%s: protocol error, view image of %d channels", who, m_Image->GetCha());
    SetAllowsMessages(true);
}

KvToneImage::KvToneImage(const KvToneImage& other)
    : KvGEImage(other),
      m_Source(CopyOf(other.m_Source)),
      m_Background(CopyOf(other.m_Background)),
      m_Transparency(other.m_Transparency),
      m_Bright(other.m_Bright),
      m_Contrast(other.m_Contrast),
      m_DragBright(other.m_DragBright),
      m_DragContrast(other.m_DragContrast) {}

KvToneImage::~KvToneImage() = default;

// The view is recomposed with the new transparency; the background itself is unchanged.
void KvToneImage::SetTransparency(double t, KvGraphContext* ctx) {
    m_Transparency = t;
    UpdateViewImage();
    Redraw(ctx);
}

void KvToneImage::SetBright(int b, KvGraphContext* ctx) {
    SetBrigthContrast(b, m_Contrast, ctx);
}

void KvToneImage::SetContrast(double c, KvGraphContext* ctx) {
    SetBrigthContrast(m_Bright, c, ctx);
}

void KvToneImage::SetBrigthContrast(int b, double c, KvGraphContext* ctx) {
    // The adjustment always starts again from m_Source, so repeated changes do not pile up. A
    // negative brightness means no adjustment, and the background becomes a plain copy of the
    // source. The view is then replaced with a copy of the new background, and UpdateViewImage
    // lays the mask or overlay over it again.
    m_Background.reset(b < 0 ? new KvImage(*m_Source) : m_Source->BrightContrast(b, c));
    ResetImage(std::make_unique<KvImage>(*m_Background));
    m_Bright = b;
    m_Contrast = c;
    UpdateViewImage();
    Redraw(ctx);
}

// The drag's starting brightness is the integer mean of the pixel's three channels; for example
// 30, 60 and 90 give 60. The current contrast and the device point are kept as the origin that
// DragTo measures from, and the background is redone at once with that brightness.
void KvToneImage::StartDrag(KvGraphContext& ctx, CPoint pixel, CPoint point) {
    // -1 for each channel outside the image: the drag then starts without a curve.
    m_DragBright =
        (m_Source->GetPixel(pixel.x, pixel.y, 2) + m_Source->GetPixel(pixel.x, pixel.y, 1) +
         m_Source->GetPixel(pixel.x, pixel.y, 0)) /
        3;
    m_DragContrast = m_Contrast;
    m_DragPoint = point;
    m_Dragging = true;
    SetBrigthContrast(m_DragBright, m_Contrast, &ctx);
}

// Moving right by dx lowers the brightness by dx/2, and moving down by dy lowers the contrast by
// dy/1000. Contrast is held within 0.005..0.1 and brightness within 0..255. Example: starting at
// 120 and 0.05, a move of (+40, +20) gives brightness 100 and contrast 0.03. Moves made while
// m_Dragging is unset do nothing.
void KvToneImage::DragTo(KvGraphContext& ctx, CPoint point) {
    if (!m_Dragging) return;
    const int dx = point.x - m_DragPoint.x;
    const int dy = point.y - m_DragPoint.y;
    double c = m_DragContrast - dy / 1000.0;
    if (c <= 0.005) c = 0.005;
    if (c >= 0.1) c = 0.1;
    SetBrigthContrast(std::clamp(TruncToInt(m_DragBright - dx * 0.5), 0, 255), c, &ctx);
}

KvRect KvToneImage::RectHull(KvGraphContext& ctx) const {
    return SelectedHull(ctx);
}

void KvToneImage::Draw(KvGraphContext& ctx) const {
    KvGEImage::Draw(ctx);
    if (GetSelected()) DrawFrame(ctx, KV_TRACKER_HATCHED_BORDER);
}

// Any point inside the hull hits at distance 0, including the frame when the element is selected.
bool KvToneImage::HitP(KvGraphContext& ctx, CPoint point, double& distance) {
    distance = 0;
    const CRect hull = RectHull(ctx);
    return hull.PtInRect(point);
}

bool KvToneImage::InRectP(KvGraphContext& ctx, CRect rect) {
    return EditableInRectP(*this, ctx, rect);
}

}  // namespace detail

// ---- KvGEEImageMask

namespace {

// True for tool values in the two ranges BrushTool..RegionEraserTool and
// BrightContrastTool..CustomTool4; the cursor code uses it to tell tools without a cursor from
// values it does not know.
bool KnownMaskTool(int tool) {
    return (tool >= KvGEEImageMask::BrushTool && tool <= KvGEEImageMask::RegionEraserTool) ||
           (tool >= KvGEEImageMask::BrightContrastTool && tool <= KvGEEImageMask::CustomTool4);
}

// The colour's bytes in the images' order: blue, green, red.
void ColourBytes(COLORREF colour, int bytes[3]) {
    bytes[0] = GetBValue(colour);
    bytes[1] = GetGValue(colour);
    bytes[2] = GetRValue(colour);
}

}  // namespace

// The image and the mask are adopted by owning members before the checks, so a throwing check
// frees them with the half-built element. CopySource runs first and handles a null image; then the
// mask must have one channel, the image three, and both the same size and origin.
KvGEEImageMask::KvGEEImageMask(double x0, double y0, double x1, double y1, KvImage* image,
                               KvImage* mask)
    : KvToneImage(x0, y0, x1, y1, image), m_Mask(mask) {
    static constexpr char kWho[] = "KvGEEImageMask";
    CopySource();
    if (mask == nullptr || mask->GetCha() != 1)
        throw KvException("%s: mask image isn't monochrome image", kWho);
    if (image == nullptr || image->GetCha() != 3)
        throw KvException("%s: mask image isn't color image", kWho);
    if (!SameGeometry(*image, *mask))
        throw KvException("KvImage::DrawMask: mask and image has different sizes");
    // The first view shows the image with the mask laid over it at m_Transparency.
    UpdateViewImage();
}

KvGEEImageMask::KvGEEImageMask(const KvRect& rect, KvImage* image, KvImage* mask)
    : KvGEEImageMask(rect.x0, rect.y0, rect.x1, rect.y1, image, mask) {}

// Reads what Send writes after the view part: the mask raster (one channel) and the background
// raster (three), both of the view's sizes, then the brush radius and the mask colour. The rasters
// arrive with origin (0, 0), so each is moved to the view's origin to make their pixel coordinates
// match the view's.
KvGEEImageMask::KvGEEImageMask(KvFromSocket from)
    : KvToneImage(from, "KvGEEImageMask::KvGEEImageMask") {
    static constexpr char kWho[] = "KvGEEImageMask::KvGEEImageMask";
    const KvImage& view = *m_Image;
    m_Mask.reset(
        detail::RecvRasterImage(from.socket, kWho, "mask", view.Width(), view.Height(), 1));
    m_Mask->SetOrigen(view.GetOrigenX(), view.GetOrigenY());
    m_Background.reset(
        detail::RecvRasterImage(from.socket, kWho, "background", view.Width(), view.Height(), 3));
    m_Background->SetOrigen(view.GetOrigenX(), view.GetOrigenY());
    m_BrushRadius = KvRecvDouble(from.socket);
    m_MaskColor = static_cast<COLORREF>(KvRecvInt(from.socket));
    // The wire carries no source: the brightness tool works on what arrived.
    m_Source = std::make_unique<KvImage>(*m_Background);
}

KvGEEImageMask::KvGEEImageMask(const KvGEEImageMask& other)
    : KvToneImage(other),
      m_Mask(CopyOf(other.m_Mask)),
      m_UndoMask(CopyOf(other.m_UndoMask)),
      m_MaskColor(other.m_MaskColor),
      m_BrushRadius(other.m_BrushRadius),
      m_Tool(other.m_Tool),
      m_Painting(other.m_Painting),
      m_LastPoint(other.m_LastPoint),
      m_CursorRadius(other.m_CursorRadius),
      m_CursorDrawn(other.m_CursorDrawn) {}

KvGEEImageMask& KvGEEImageMask::operator=(const KvGEEImageMask& other) {
    if (this != &other) {
        KvGEEImageMask copy(other);
        *this = std::move(copy);
    }
    return *this;
}

KvGEEImageMask::~KvGEEImageMask() = default;

// Rebuilds every view pixel from the background: it is unchanged where the mask byte is 0 and
// blended with the mask colour at m_Transparency elsewhere. Background rows use the view's stride,
// which holds because both are three-channel images of one size.
void KvGEEImageMask::UpdateViewImage() {
    KvImage& view = *m_Image;
    const KvImage& background = *m_Background;
    const KvImage& mask = *m_Mask;
    // Each channel's byte for every background byte: [0] where the mask is clear, [1] the blend
    // with the colour where it is set; looked up without a branch per pixel.
    int colour[3];
    ColourBytes(m_MaskColor, colour);
    std::uint8_t table[3][2][256];
    for (int k = 0; k < 3; ++k)
        for (int v = 0; v < 256; ++v) {
            table[k][0][v] = static_cast<std::uint8_t>(v);
            table[k][1][v] = detail::Blend(v, colour[k], m_Transparency);
        }
    const std::size_t stride = view.GetLineSize();
    const std::size_t maskStride = mask.GetLineSize();
    const int width = view.Width();
    for (int row = 0; row < view.Height(); ++row) {
        std::uint8_t* v = view.GetRaster() + row * stride;
        const std::uint8_t* b = background.GetRaster() + row * stride;
        const std::uint8_t* m = mask.GetRaster() + row * maskStride;
        for (int x = 0; x < width; ++x, v += 3, b += 3) {
            // Any nonzero mask byte counts as set, so 1 and 255 give the same output.
            const int set = m[x] != 0;
            v[0] = table[0][set][b[0]];
            v[1] = table[1][set][b[1]];
            v[2] = table[2][set][b[2]];
        }
    }
}

void KvGEEImageMask::SetMaskColor(COLORREF colour, KvGraphContext* ctx) {
    m_MaskColor = colour;
    UpdateViewImage();
    Redraw(ctx);
}

// The cursor is erased before m_Tool changes because EraseCursor restores the disc only for the
// brush and eraser; changing the tool first would leave a brush disc in the view. Choosing the
// brightness tool resets the background to the unadjusted source.
void KvGEEImageMask::SetDrawingTool(DrawingTool tool, KvGraphContext* ctx) {
    if (ctx != nullptr) EraseCursor(*ctx);
    m_Tool = tool;
    if (ctx != nullptr) DrawCursor(*ctx);
    if (tool == BrightContrastTool) SetBrigthContrast(-1, GetContrast(), ctx);
}

// The cursor is erased and redrawn so the disc on screen takes the new radius.
void KvGEEImageMask::SetBrushRadius(double radius, KvGraphContext* ctx) {
    if (ctx != nullptr) EraseCursor(*ctx);
    m_BrushRadius = radius;
    if (ctx != nullptr) DrawCursor(*ctx);
}

// The new mask must have one channel and the background's size and origin. On success the element
// owns it and the view is recomposed; on a throw the pointer is not taken.
void KvGEEImageMask::SetMask(KvImage* mask) {
    if (mask == nullptr || mask->GetCha() != 1)
        throw KvException("KvGEEImageMask: mask image isn't monochrome image");
    if (!SameGeometry(*mask, *m_Background))
        throw KvException("KvImage::DrawMask: mask and image has different sizes");
    m_Mask.reset(mask);
    UpdateViewImage();
}

// The brush radius in image pixels, scaled by the transform entry GetIT(0, 0) and by pixels per
// world unit across. Example: with that entry 1, radius 5, a rectangle 50 wide and an image 100
// wide, r = 10.
int KvGEEImageMask::BrushPixels(const KvGraphContext& ctx) const {
    return TruncToInt(ctx.transform->GetIT(0, 0) * m_BrushRadius / (m_X1 - m_X0) *
                      m_Image->Width());
}

// One image pixel's width scaled by GetT(0, 0), plus one, used as the margin repainted around a
// point. Example: a rectangle 20 wide over 100 pixels and GetT(0, 0) of 10 give 0.2 × 10 + 1 = 3.
int KvGEEImageMask::PixelSpan(const KvGraphContext& ctx) const {
    return TruncToInt((m_X1 - m_X0) / m_Image->Width() * ctx.transform->GetT(0, 0) + 1);
}

// The half-size of the device square repainted around a stroke point: the brush radius plus 2 for
// a brush of at least one pixel, otherwise one pixel's span.
int KvGEEImageMask::StrokeHalf(const KvGraphContext& ctx, int r) const {
    return r >= 1 ? TruncToInt(m_BrushRadius + 2) : PixelSpan(ctx);
}

// One dab paints the disc into the view, blended from the background with the mask colour, and
// sets it to 255 in the mask, so view and mask change together without a full UpdateViewImage.
void KvGEEImageMask::BrushDab(int x, int y, int r) {
    m_Image->DrawFilledCircle(x, y, r, m_Background.get(), m_MaskColor, m_Transparency);
    m_Mask->DrawFilledCircle(x, y, r, 0, 255);
}

// An eraser dab shows the background inside the disc and clears the disc in the mask.
void KvGEEImageMask::EraserDab(int x, int y, int r) {
    m_Image->EraseFilledCircle(x, y, r, m_Background.get());
    m_Mask->DrawFilledCircle(x, y, r, 0, 0);
}

namespace {

// The Bresenham walk from (xa, ya) to (xb, yb), x never decreasing: dab at every visited point
// before the end, then at the end.
template <class Dab>
void WalkLine(int xa, int ya, int xb, int yb, Dab dab) {
    // Swapping the ends keeps x increasing, and sy carries the y direction. Example: (0, 0) to (4,
    // 2) has dx 4 and dy 2, so the second branch dabs (0, 0), (1, 1), (2, 1), (3, 2), then the end
    // (4, 2). Equal ends skip both loops and dab once.
    if (xb < xa) {
        std::swap(xa, xb);
        std::swap(ya, yb);
    }
    const int dx = xb - xa;
    const int dy = std::abs(yb - ya);
    const int sy = yb >= ya ? 1 : -1;
    int x = xa;
    int y = ya;
    // Steep lines step y every time and x on the error, so every row of the line gets a dab.
    if (dx < dy) {
        int error = 2 * dx - dy;
        for (int i = 0; i < dy; ++i) {
            dab(x, y);
            y += sy;
            if (error >= 0) {
                ++x;
                error += 2 * (dx - dy);
            } else {
                error += 2 * dx;
            }
        }
    } else {
        int error = 2 * dy - dx;
        for (int i = 0; i < dx; ++i) {
            dab(x, y);
            ++x;
            if (error >= 0) {
                y += sy;
                error += 2 * (dy - dx);
            } else {
                error += 2 * dy;
            }
        }
    }
    dab(xb, yb);
}

}  // namespace

void KvGEEImageMask::DrawBrushLine(int xa, int ya, int xb, int yb, int r) {
    WalkLine(xa, ya, xb, yb, [&](int x, int y) { BrushDab(x, y, r); });
}

void KvGEEImageMask::DrawEraserLine(int xa, int ya, int xb, int yb, int r) {
    WalkLine(xa, ya, xb, yb, [&](int x, int y) { EraserDab(x, y, r); });
}

// Restores the view inside the disc of radius r at (x, y) to what UpdateViewImage would show
// there, using background and mask; this removes a disc drawn by DrawCursor. The radius comes
// first among the arguments.
void KvGEEImageMask::EraseFilledCircle(int r, int x, int y) {
    const KvImage& view = *m_Image;
    // The disc's pixels are found by painting it into a scratch mask over the part of the image
    // it can reach.
    const std::int64_t left = std::max<std::int64_t>(std::int64_t{x} - r, view.GetOrigenX());
    const std::int64_t top = std::max<std::int64_t>(std::int64_t{y} - r, view.GetOrigenY());
    const std::int64_t right = std::min<std::int64_t>(
        std::int64_t{x} + r, std::int64_t{view.GetOrigenX()} + view.Width() - 1);
    const std::int64_t bottom = std::min<std::int64_t>(
        std::int64_t{y} + r, std::int64_t{view.GetOrigenY()} + view.Height() - 1);
    if (r < 0 || left > right || top > bottom) return;
    KvImage disc("disc", static_cast<unsigned>(right - left + 1),
                 static_cast<unsigned>(bottom - top + 1), 1, static_cast<int>(left),
                 static_cast<int>(top));
    disc.SetPixels(0);
    disc.DrawFilledCircle(x, y, r, 0, 1);
    int colour[3];
    ColourBytes(m_MaskColor, colour);
    for (int py = static_cast<int>(top); py <= bottom; ++py) {
        for (int px = static_cast<int>(left); px <= right; ++px) {
            // Only pixels the scratch disc marked are restored, with the same rule as
            // UpdateViewImage.
            if (disc.GetPixel(px, py, 0) == 0) continue;
            std::uint8_t* v = m_Image->GetPixelAddress(px, py, 0);
            const std::uint8_t* b = m_Background->GetPixelAddress(px, py, 0);
            const bool set = m_Mask->GetPixel(px, py, 0) > 0;
            for (int k = 0; k < 3; ++k)
                v[k] = set ? detail::Blend(b[k], colour[k], m_Transparency) : b[k];
        }
    }
}

// Draws the brush preview into the view itself, for the brush and eraser only. The eraser's disc
// uses the square root of the transparency, or 0.5 when it is 0, so it looks unlike the brush's;
// for example 0.25 gives 0.5. The pixel and radius are stored so EraseCursor restores that same
// disc even after the zoom or the radius has changed.
void KvGEEImageMask::DrawCursor(KvGraphContext& ctx) {
    if (m_Tool != BrushTool && m_Tool != EraserTool) {
        if (!KnownMaskTool(m_Tool)) UnknownTool();
        return;
    }
    const CPoint pixel = ImagePixel(ctx, m_CursorPoint);
    const int r = BrushPixels(ctx);
    const double a = m_Tool == BrushTool ? m_Transparency
                                         : (m_Transparency == 0 ? 0.5 : std::sqrt(m_Transparency));
    m_Image->DrawFilledCircle(pixel.x, pixel.y, r, m_Background.get(), m_MaskColor, a);
    // The repainted square reaches one pixel's span, plus the brush radius and 1 when the disc is
    // at least one pixel in radius.
    int h = PixelSpan(ctx);
    if (r > 0) h = TruncToInt(h + m_BrushRadius + 1);
    m_CursorRect =
        CRect(m_CursorPoint.x - h, m_CursorPoint.y - h, m_CursorPoint.x + h, m_CursorPoint.y + h);
    InvalidateDevice(ctx, m_CursorRect);
    m_LastPoint = pixel;
    m_CursorRadius = r;
    m_CursorDrawn = true;
}

void KvGEEImageMask::EraseCursor(KvGraphContext& ctx) {
    // m_CursorDrawn keeps a second call from restoring pixels that a dab has painted since.
    if (!m_CursorDrawn) return;
    if (m_Tool == BrushTool || m_Tool == EraserTool) {
        EraseFilledCircle(m_CursorRadius, m_LastPoint.x, m_LastPoint.y);
        InvalidateDevice(ctx, m_CursorRect);
    } else if (!KnownMaskTool(m_Tool)) {
        UnknownTool();
    }
    m_CursorDrawn = false;
}

KvGraphElement* KvGEEImageMask::Copy() const {
    return new KvGEEImageMask(*this);
}

// After tag 12 come the view image, the mask raster, the background raster, the brush radius and
// the colour; the constructor taking a socket reads them in this order.
void KvGEEImageMask::Send(KvSocket socket) const {
    SendRecord(socket, 12, "KvGEEImageMask::Send");
    detail::SendRaster(socket, *m_Mask);
    detail::SendRaster(socket, *m_Background);
    KvSendDouble(socket, m_BrushRadius);
    KvSendInt(socket, static_cast<std::int32_t>(m_MaskColor));
}

// Starts a brush or eraser stroke after its first dab. m_Painting makes later moves draw lines,
// and m_LastPoint is where the next line starts.
bool KvGEEImageMask::StartStroke(KvGraphContext& ctx, CPoint point, CPoint pixel, int r) {
    m_Painting = true;
    const int h = StrokeHalf(ctx, r);
    m_CursorRect = CRect(point.x - h, point.y - h, point.x + h, point.y + h);
    InvalidateDevice(ctx, m_CursorRect);
    m_LastPoint = pixel;
    return true;
}

// Ends a press whose tool edited only the mask: the whole view is recomposed and the window
// repainted.
bool KvGEEImageMask::FinishPress(KvGraphContext& ctx) {
    UpdateViewImage();
    Redraw(&ctx);
    m_Painting = false;
    return true;
}

bool KvGEEImageMask::OnLButtonDown(KvGraphContext& ctx, unsigned flags, CPoint point) {
    if (Declined(flags)) return false;
    // One level of undo: the mask is saved before every accepted press, whatever the tool, and
    // Ctrl+Z puts it back.
    m_UndoMask = std::make_unique<KvImage>(*m_Mask);
    // The cursor disc is taken out of the view before any tool changes the mask or the view.
    EraseCursor(ctx);
    const CPoint pixel = ImagePixel(ctx, point);
    const int r = BrushPixels(ctx);
    switch (m_Tool) {
        case BrushTool:
            BrushDab(pixel.x, pixel.y, r);
            return StartStroke(ctx, point, pixel, r);
        case EraserTool:
            EraserDab(pixel.x, pixel.y, r);
            return StartStroke(ctx, point, pixel, r);
        case RegionFillerTool:
            RegionFillerPointTool(pixel);
            return FinishPress(ctx);
        case RegionEraserTool:
            RegionEraserPointTool(pixel);
            return FinishPress(ctx);
        case CustomTool1:
            CustomPointTool1(pixel);
            return FinishPress(ctx);
        case CustomTool2:
            CustomPointTool2(pixel);
            return FinishPress(ctx);
        case CustomTool3:
            CustomPointTool3(pixel);
            return FinishPress(ctx);
        case CustomTool4:
            CustomPointTool4(pixel);
            return FinishPress(ctx);
        case BrightContrastTool:
            StartDrag(ctx, pixel, point);
            return true;
    }
    UnknownTool();
    return true;
}

bool KvGEEImageMask::OnMouseMove(KvGraphContext& ctx, unsigned, CPoint point) {
    switch (m_Tool) {
        case BrushTool:
        case EraserTool: {
            // Without a stroke in progress, the cursor disc follows the pointer and the move is
            // not claimed.
            if (!m_Painting) {
                EraseCursor(ctx);
                m_CursorPoint = point;
                DrawCursor(ctx);
                return false;
            }
            const CPoint pixel = ImagePixel(ctx, point);
            const int r = BrushPixels(ctx);
            // The line joins the previous pixel to this one, so a fast move leaves no gaps between
            // dabs.
            if (m_Tool == BrushTool)
                DrawBrushLine(m_LastPoint.x, m_LastPoint.y, pixel.x, pixel.y, r);
            else
                DrawEraserLine(m_LastPoint.x, m_LastPoint.y, pixel.x, pixel.y, r);
            const int h = StrokeHalf(ctx, r);
            // Both the old square and the new one are repainted.
            InvalidateDevice(
                ctx, m_CursorRect | CRect(point.x - h, point.y - h, point.x + h, point.y + h));
            m_LastPoint = pixel;
            // The next square is the brush radius plus 1 around the point, without the pixel-span
            // margin used above.
            const double reach = m_BrushRadius + 1;
            m_CursorRect = CRect(TruncToInt(point.x - reach), TruncToInt(point.y - reach),
                                 TruncToInt(point.x + reach), TruncToInt(point.y + reach));
            return true;
        }
        case BrightContrastTool:
            DragTo(ctx, point);
            return true;
        case RegionFillerTool:
        case RegionEraserTool:
        case CustomTool1:
        case CustomTool2:
        case CustomTool3:
        case CustomTool4:
            return true;
    }
    UnknownTool();
    return true;
}

// A brush or eraser stroke ends here with view and mask already updated by its dabs; a brightness
// drag ends through EndDrag. Any other release is not claimed.
bool KvGEEImageMask::OnLButtonUp(KvGraphContext&, unsigned, CPoint) {
    if (m_Painting) {
        m_Painting = false;
        return true;
    }
    if (Dragging()) {
        EndDrag();
        return true;
    }
    return false;
}

bool KvGEEImageMask::OnKeyDown(KvGraphContext& ctx, unsigned key, unsigned, unsigned) {
    // Ctrl+Z is 'Z' with Control held. Moving the undo mask in leaves m_UndoMask null, so a second
    // Ctrl+Z is still claimed but changes nothing.
    if (key != 'Z' || GetKeyState(VK_CONTROL) >= 0) return false;
    if (m_UndoMask != nullptr) {
        m_Mask = std::move(m_UndoMask);
        UpdateViewImage();
        Redraw(&ctx);
    }
    return true;
}

void KvGEEImageMask::InFocus(KvGraphContext&) {}

// The preview disc is taken out of the view so the element is not left showing it.
void KvGEEImageMask::OutFocus(KvGraphContext& ctx) {
    EraseCursor(ctx);
}

// The disc's pixel radius depends on the transform, so the cursor is redrawn after a zoom.
void KvGEEImageMask::OnChangeZoom(KvGraphContext& ctx) {
    EraseCursor(ctx);
    DrawCursor(ctx);
}

// Fills from the clicked pixel only when it is clear; a press on a set pixel leaves the mask
// alone.
void KvGEEImageMask::RegionFillerPointTool(CPoint pixel) {
    if (m_Mask->GetPixel(pixel.x, pixel.y, 0) == 0) m_Mask->Fill(pixel.x, pixel.y, 255);
}

// Clears from the clicked pixel only when it is set.
void KvGEEImageMask::RegionEraserPointTool(CPoint pixel) {
    if (m_Mask->GetPixel(pixel.x, pixel.y, 0) != 0) m_Mask->Fill(pixel.x, pixel.y, 0);
}

void KvGEEImageMask::CustomPointTool1(CPoint) {}
void KvGEEImageMask::CustomPointTool2(CPoint) {}
void KvGEEImageMask::CustomPointTool3(CPoint) {}
void KvGEEImageMask::CustomPointTool4(CPoint) {}

// ---- KvGEEImageOverlay

KvGEEImageOverlay::KvGEEImageOverlay(double x0, double y0, double x1, double y1, KvImage* image,
                                     KvImage* overlay)
    : KvToneImage(x0, y0, x1, y1, image), m_Overlay(overlay) {
    static constexpr char kWho[] = "KvGEEImageOverlay::KvGEEImageOverlay";
    CopySource();
    if (overlay == nullptr || overlay->GetCha() != 3 || image == nullptr || image->GetCha() != 3)
        throw KvException("%s: overlay image isn't color image", kWho);
    if (!SameGeometry(*image, *overlay))
        throw KvException("%s: overlay and image has different sizes", kWho);
    UpdateViewImage();
}

KvGEEImageOverlay::KvGEEImageOverlay(const KvRect& rect, KvImage* image, KvImage* overlay)
    : KvGEEImageOverlay(rect.x0, rect.y0, rect.x1, rect.y1, image, overlay) {}

// The view arrives already composed. CopySource makes it both source and background, and the
// overlay is filled with the transparent colour, so every pixel counts as clear and the view shows
// the background until a new overlay is set.
KvGEEImageOverlay::KvGEEImageOverlay(KvFromSocket from)
    : KvToneImage(from, "KvGEEImageOverlay::KvGEEImageOverlay") {
    CopySource();
    const KvImage& view = *m_Image;
    m_Overlay = std::make_unique<KvImage>("overlay", view.Width(), view.Height(), 3,
                                          view.GetOrigenX(), view.GetOrigenY());
    m_Overlay->SetPixels(m_TransparentColor);
}

KvGEEImageOverlay::KvGEEImageOverlay(const KvGEEImageOverlay& other)
    : KvToneImage(other),
      m_Overlay(CopyOf(other.m_Overlay)),
      m_TransparentColor(other.m_TransparentColor),
      m_Tool(other.m_Tool) {}

KvGEEImageOverlay& KvGEEImageOverlay::operator=(const KvGEEImageOverlay& other) {
    if (this != &other) {
        KvGEEImageOverlay copy(other);
        *this = std::move(copy);
    }
    return *this;
}

KvGEEImageOverlay::~KvGEEImageOverlay() = default;

// Where the overlay pixel equals the transparent colour, the background shows; elsewhere each byte
// is background × t + overlay × (1 − t), truncated. Example: t 0.25, background 200 and overlay 40
// give 50 + 30 = 80.
void KvGEEImageOverlay::UpdateViewImage() {
    KvImage& view = *m_Image;
    const KvImage& background = *m_Background;
    const KvImage& overlay = *m_Overlay;
    int clear[3];
    ColourBytes(m_TransparentColor, clear);
    // The two products of the blend for every byte, summed and truncated per pixel.
    const double t = m_Transparency;
    double ofBackground[256], ofOverlay[256];
    for (int v = 0; v < 256; ++v) {
        ofBackground[v] = v * t;
        ofOverlay[v] = v * (1 - t);
    }
    const std::size_t stride = view.GetLineSize();
    const int width = view.Width();
    for (int row = 0; row < view.Height(); ++row) {
        std::uint8_t* v = view.GetRaster() + row * stride;
        const std::uint8_t* b = background.GetRaster() + row * stride;
        const std::uint8_t* o = overlay.GetRaster() + row * stride;
        for (int x = 0; x < width; ++x, v += 3, b += 3, o += 3) {
            if (o[0] == clear[0] && o[1] == clear[1] && o[2] == clear[2]) {
                v[0] = b[0];
                v[1] = b[1];
                v[2] = b[2];
            } else {
                for (int k = 0; k < 3; ++k)
                    v[k] =
                        static_cast<std::uint8_t>(TruncToInt(ofBackground[b[k]] + ofOverlay[o[k]]));
            }
        }
    }
}

void KvGEEImageOverlay::SetTransparentColor(COLORREF colour, KvGraphContext* ctx) {
    m_TransparentColor = colour;
    UpdateViewImage();
    Redraw(ctx);
}

// This element keeps no cursor in step; choosing the brightness tool resets the background to the
// unadjusted source.
void KvGEEImageOverlay::SetDrawingTool(DrawingTool tool, KvGraphContext* ctx) {
    m_Tool = tool;
    if (tool == BrightContrastTool) SetBrigthContrast(-1, GetContrast(), ctx);
}

// The same rules as the constructor apply: three channels and the background's size and origin. On
// success the element owns the overlay.
void KvGEEImageOverlay::SetOverlay(KvImage* overlay) {
    if (overlay == nullptr || overlay->GetCha() != 3)
        throw KvException("KvGEEImageOverlay::SetOverlay: overlay image isn't color image");
    if (!SameGeometry(*overlay, *m_Background))
        throw KvException("KvGEEImageOverlay::SetOverlay: overlay and image has different sizes");
    m_Overlay.reset(overlay);
    UpdateViewImage();
}

KvGraphElement* KvGEEImageOverlay::Copy() const {
    return new KvGEEImageOverlay(*this);
}

void KvGEEImageOverlay::Send(KvSocket socket) const {
    // What it shows, as a plain image: every reader takes that record whole.
    SendRecord(socket, 10, "KvGEEImageOverlay::Send");
}

bool KvGEEImageOverlay::OnLButtonDown(KvGraphContext& ctx, unsigned flags, CPoint point) {
    if (Declined(flags)) return false;
    const CPoint pixel = ImagePixel(ctx, point);
    // Only the custom tools set the member pointer; any other tool value leaves it null and is
    // reported through UnknownTool.
    void (KvGEEImageOverlay::*tool)(CPoint) = nullptr;
    switch (m_Tool) {
        case BrightContrastTool:
            StartDrag(ctx, pixel, point);
            return true;
        case CustomTool1:
            tool = &KvGEEImageOverlay::CustomPointTool1;
            break;
        case CustomTool2:
            tool = &KvGEEImageOverlay::CustomPointTool2;
            break;
        case CustomTool3:
            tool = &KvGEEImageOverlay::CustomPointTool3;
            break;
        case CustomTool4:
            tool = &KvGEEImageOverlay::CustomPointTool4;
            break;
    }
    if (tool == nullptr) {
        UnknownTool();
        return true;
    }
    (this->*tool)(pixel);
    // After a custom tool, the whole view is recomposed and repainted.
    UpdateViewImage();
    Redraw(&ctx);
    return true;
}

bool KvGEEImageOverlay::OnMouseMove(KvGraphContext& ctx, unsigned, CPoint point) {
    switch (m_Tool) {
        case BrightContrastTool:
            DragTo(ctx, point);
            return true;
        case CustomTool1:
        case CustomTool2:
        case CustomTool3:
        case CustomTool4:
            return true;
    }
    UnknownTool();
    return true;
}

// Only a brightness drag ends here; other releases are not claimed.
bool KvGEEImageOverlay::OnLButtonUp(KvGraphContext&, unsigned, CPoint) {
    if (!Dragging()) return false;
    EndDrag();
    return true;
}

void KvGEEImageOverlay::InFocus(KvGraphContext&) {}
void KvGEEImageOverlay::OutFocus(KvGraphContext&) {}
void KvGEEImageOverlay::OnChangeZoom(KvGraphContext&) {}

void KvGEEImageOverlay::CustomPointTool1(CPoint) {}
void KvGEEImageOverlay::CustomPointTool2(CPoint) {}
void KvGEEImageOverlay::CustomPointTool3(CPoint) {}
void KvGEEImageOverlay::CustomPointTool4(CPoint) {}
