// The image elements of display books: a KvImage stretched over a world rectangle, its editable
// variant, and the mask and overlay elements with which the user edits something laid over a
// colour image directly in the display-book control.
//
// Every element owns its images. The value constructors take the images handed to them over
// (even when they throw); copies, Copy and assignment copy them deeply.
//
// The mask and overlay elements draw their image member as the base does, but there it holds the
// view image: the composite of the background (the source through the tone curve, or a plain
// copy of it) with the mask's colour or the overlay's pixels. Their tools address the image pixel
// under the mouse in the image's own coordinates (its origin included), as the KvImage
// operations take them.
#pragma once

#include <cstdint>
#include <memory>

#include "services/book/geometry.h"
#include "services/book/kvgraphbook.h"
#include "services/book/kvgraphbookstyles.h"
#include "services/image/kvimage.h"

// A picture stretched over a world rectangle. It is never hit, selected, tracked or moved.
class KvGEImage : public KvGraphElement {
public:
    KvGEImage(double x0, double y0, double x1, double y1, KvImage* image);
    KvGEImage(const KvRect& rect, KvImage* image);
    // Reads tag 10's record after its tag: x0, y0, x1, y1, the element image block.
    explicit KvGEImage(KvFromSocket from);
    KvGEImage(const KvGEImage& other);
    KvGEImage& operator=(const KvGEImage& other);
    KvGEImage& operator=(KvGEImage&&) noexcept = default;
    ~KvGEImage() override;

    KvRect GetRect() const { return KvRect(m_X0, m_Y0, m_X1, m_Y1); }
    void SetRect(const KvRect& rect);
    // Still owned by the element.
    KvImage* GetImage() const { return m_Image.get(); }

    KvGraphElement* Copy() const override;
    // The two mapped corners, ordered, with one more pixel on the right and at the bottom.
    KvRect RectHull(KvGraphContext& ctx) const override;
    // The whole image stretched (HALFTONE) from the first truncated corner to the second, so a
    // flipping view mirrors it. An element without image draws nothing.
    void Draw(KvGraphContext& ctx) const override;
    // An element without image is refused before the first byte.
    void Send(KvSocket socket) const override;

protected:
    // The record of an image: the tag, the rectangle, the element image block.
    void SendRecord(KvSocket socket, std::int32_t tag, const char* who) const;
    // KvGEImage::RectHull grown by 6 on every side while the element is selected.
    KvRect SelectedHull(KvGraphContext& ctx) const;
    // The truncated, unselected hull framed by the given tracker style.
    void DrawFrame(KvGraphContext& ctx, unsigned style) const;
    // The pixel of the image (origin included) under the device point.
    CPoint ImagePixel(const KvGraphContext& ctx, CPoint point) const;
    // The image is replaced; the old one is deleted.
    void ResetImage(std::unique_ptr<KvImage> image) { m_Image = std::move(image); }

    double m_X0, m_Y0, m_X1, m_Y1;
    std::unique_ptr<KvImage> m_Image;
};

// An image the user selects, drags and, unless resizing is off, resizes; it starts movable and
// resizable. Selected, it grows by 6 pixels on every side for the tracker's handles.
class KvGEEImage : public KvGEImage {
public:
    KvGEEImage(double x0, double y0, double x1, double y1, KvImage* image);
    KvGEEImage(const KvRect& rect, KvImage* image);
    // Reads tag 11's record after its tag: the image's fields, then enable resize. Movable.
    explicit KvGEEImage(KvFromSocket from);
    KvGEEImage(const KvGEEImage&) = default;
    KvGEEImage& operator=(const KvGEEImage&) = default;
    ~KvGEEImage() override;

    void SetEnableResize(bool on) { m_EnableResize = on; }
    bool GetEnableResize() const { return m_EnableResize; }

    KvGraphElement* Copy() const override;
    KvRect RectHull(KvGraphContext& ctx) const override;
    void Draw(KvGraphContext& ctx) const override;
    void Send(KvSocket socket) const override;
    bool HitP(KvGraphContext& ctx, CPoint point, double& distance) override;
    bool InRectP(KvGraphContext& ctx, CRect rect) override;
    bool GroupMoveKey(KvGraphContext& ctx, unsigned key, unsigned flags, int step) override;
    // The new corners are IT(left, top) and IT(right - 1, bottom - 1) of the dropped rectangle.
    bool Track(KvGraphContext& ctx, CPoint point) override;

private:
    bool m_EnableResize = true;
};

namespace detail {

// What the mask and overlay elements share: the source image and the background made from it by
// the tone curve (its level and slope), the transparency of what is laid over, the brightness
// drag that changes the curve, and their selection (hull grown by 6 while selected, hit anywhere
// in it at distance 0, a hatched frame). The image member holds the view image, which the
// derived class composes.
class KvToneImage : public KvGEImage {
public:
    ~KvToneImage() override;

    double GetTransparency() const { return m_Transparency; }
    int GetBright() const { return m_Bright; }
    double GetContrast() const { return m_Contrast; }
    // Still owned by the element.
    KvImage* GetBackground() const { return m_Background.get(); }

    // With a context, the setters redraw the window of its device context; with null only the
    // element changes.
    void SetTransparency(double t, KvGraphContext* ctx);
    void SetBright(int b, KvGraphContext* ctx);
    void SetContrast(double c, KvGraphContext* ctx);
    // A new tone curve centred at level b (negative: none) with slope c.
    void SetBrigthContrast(int b, double c, KvGraphContext* ctx);

    KvRect RectHull(KvGraphContext& ctx) const override;
    void Draw(KvGraphContext& ctx) const override;
    // Inside the truncated hull, at distance 0: the page settles on it at once.
    bool HitP(KvGraphContext& ctx, CPoint point, double& distance) override;
    bool InRectP(KvGraphContext& ctx, CRect rect) override;

protected:
    // The image is taken over; the derived class takes what lies over it, then calls CopySource.
    KvToneImage(double x0, double y0, double x1, double y1, KvImage* image);
    // Reads an image record (x0, y0, x1, y1, the element image block) whose image must have three
    // channels; the caller sets the source and the background.
    KvToneImage(KvFromSocket from, const char* who);
    // Copies of the images and the settings; the drag point at zero and no drag under way.
    KvToneImage(const KvToneImage& other);
    KvToneImage& operator=(KvToneImage&&) noexcept = default;

    // The source and the background become copies of the image (none without one).
    void CopySource();
    // Rebuilds the whole view image from the background and what lies over it.
    virtual void UpdateViewImage() = 0;
    // The brightness drag: its start at the source pixel (the grey level of its R, G, B; -1
    // outside, which removes the curve) and the mouse's device point; each move sets the level
    // and slope within 0..255 and 0.005..0.1.
    void StartDrag(KvGraphContext& ctx, CPoint pixel, CPoint point);
    void DragTo(KvGraphContext& ctx, CPoint point);
    bool Dragging() const { return m_Dragging; }
    void EndDrag() { m_Dragging = false; }

    std::unique_ptr<KvImage> m_Source;
    std::unique_ptr<KvImage> m_Background;
    double m_Transparency = 0.0;

private:
    int m_Bright = -1;
    double m_Contrast = 0.03;
    int m_DragBright = 0;
    double m_DragContrast = 0;
    CPoint m_DragPoint{0, 0};
    bool m_Dragging = false;
};

}  // namespace detail

// A monochrome mask over a colour image, painted by the user with a circular brush and eraser,
// filled or cleared by regions, with one step of undo (Ctrl+Z); set pixels show in the mask
// colour blended over the background: trunc((1 - t)·colour + t·background), t the transparency.
// The brightness tool drags the tone curve of the image underneath. It allows messages and is
// neither moved nor resized.
class KvGEEImageMask : public detail::KvToneImage {
public:
    enum DrawingTool : int {
        BrushTool = 0,
        EraserTool = 1,
        RegionFillerTool = 2,
        RegionEraserTool = 3,
        // 4 is no tool: every handler fails a verification for it, as for unknown values.
        BrightContrastTool = 5,
        CustomTool1 = 6,
        CustomTool2 = 7,
        CustomTool3 = 8,
        CustomTool4 = 9,
    };

    // The image (three channels) and the mask (one channel, same size and origin) are taken over;
    // "KvGEEImageMask: mask image isn't monochrome image", "KvGEEImageMask: mask image isn't
    // color image" or "KvImage::DrawMask: mask and image has different sizes" are thrown in that
    // order, and then both are deleted.
    KvGEEImageMask(double x0, double y0, double x1, double y1, KvImage* image, KvImage* mask);
    KvGEEImageMask(const KvRect& rect, KvImage* image, KvImage* mask);
    // Reads tag 12's record after its tag: the image's fields, the mask raster, the background
    // raster, brush radius, mask colour. The source becomes a copy of the background, without a
    // tone curve; the other settings are the constructors'.
    explicit KvGEEImageMask(KvFromSocket from);
    // Every field and deep copies of the images; no cursor rectangle, cursor or drag point, and
    // no drag under way.
    KvGEEImageMask(const KvGEEImageMask& other);
    KvGEEImageMask& operator=(const KvGEEImageMask& other);
    KvGEEImageMask& operator=(KvGEEImageMask&&) noexcept = default;
    ~KvGEEImageMask() override;

    COLORREF GetMaskColor() const { return m_MaskColor; }
    DrawingTool GetDrawingTool() const { return m_Tool; }
    double GetBrushRadius() const { return m_BrushRadius; }
    // Still owned by the element.
    KvImage* GetMask() const { return m_Mask.get(); }

    // With a context, the setters redraw the window of its device context (the transparency and
    // the tone curve are set as in every tone image).
    void SetMaskColor(COLORREF colour, KvGraphContext* ctx);
    // Around the change, with a context, the cursor is erased and drawn again. Choosing the
    // brightness tool removes the tone curve.
    void SetDrawingTool(DrawingTool tool, KvGraphContext* ctx);
    void SetBrushRadius(double radius, KvGraphContext* ctx);
    // Takes a one-channel mask of the background's size and origin over, or throws as the
    // constructor and leaves the element (and the mask, the caller's) as they were.
    void SetMask(KvImage* mask);

    // The brush or eraser cursor painted into the view image at the last mouse position.
    void DrawCursor(KvGraphContext& ctx);
    void EraseCursor(KvGraphContext& ctx);

    KvGraphElement* Copy() const override;
    void Send(KvSocket socket) const override;
    bool OnMouseMove(KvGraphContext& ctx, unsigned flags, CPoint point) override;
    // Declines (false, nothing changed) while the space bar is down or with flags other than
    // MK_LBUTTON; else keeps the mask for undo and applies the tool.
    bool OnLButtonDown(KvGraphContext& ctx, unsigned flags, CPoint point) override;
    bool OnLButtonUp(KvGraphContext& ctx, unsigned flags, CPoint point) override;
    // Ctrl+Z puts the mask from before the last press back (once).
    bool OnKeyDown(KvGraphContext& ctx, unsigned key, unsigned repeat, unsigned flags) override;
    void InFocus(KvGraphContext& ctx) override;
    void OutFocus(KvGraphContext& ctx) override;
    void OnChangeZoom(KvGraphContext& ctx) override;

protected:
    // The region tools at an image pixel: flood a clear region with 255, a set one with 0.
    virtual void RegionFillerPointTool(CPoint pixel);
    virtual void RegionEraserPointTool(CPoint pixel);
    // For derived classes; nothing here.
    virtual void CustomPointTool1(CPoint pixel);
    virtual void CustomPointTool2(CPoint pixel);
    virtual void CustomPointTool3(CPoint pixel);
    virtual void CustomPointTool4(CPoint pixel);

private:
    void UpdateViewImage() override;
    // The dabs of a stroke along the Bresenham line from (xa, ya) to (xb, yb).
    void DrawBrushLine(int xa, int ya, int xb, int yb, int r);
    void DrawEraserLine(int xa, int ya, int xb, int yb, int r);
    // The composite put back on the disc of radius r around (x, y).
    void EraseFilledCircle(int r, int x, int y);
    void BrushDab(int x, int y, int r);
    void EraserDab(int x, int y, int r);
    // The brush radius in image pixels under the context's zoom.
    int BrushPixels(const KvGraphContext& ctx) const;
    // One image pixel on the screen, plus one.
    int PixelSpan(const KvGraphContext& ctx) const;
    // A stroke begins at the device point and image pixel: its square is invalidated.
    bool StartStroke(KvGraphContext& ctx, CPoint point, CPoint pixel, int r);
    // Half the side of the square a stroke invalidates around the mouse.
    int StrokeHalf(const KvGraphContext& ctx, int r) const;
    // Rebuilds the composite, redraws, ends the press.
    bool FinishPress(KvGraphContext& ctx);

    std::unique_ptr<KvImage> m_Mask;
    std::unique_ptr<KvImage> m_UndoMask;
    COLORREF m_MaskColor = RGB(0, 255, 0);
    double m_BrushRadius = 2.0;
    DrawingTool m_Tool = BrushTool;
    bool m_Painting = false;
    CPoint m_LastPoint{0, 0};
    CRect m_CursorRect{0, 0, 0, 0};
    int m_CursorRadius = 0;
    bool m_CursorDrawn = false;
    CPoint m_CursorPoint{0, 0};
};

// A colour overlay over a colour image: overlay pixels other than the transparent colour show
// blended over the background, trunc((1 - t)·overlay + t·background). It offers the brightness
// drag and four custom point tools. It allows messages and is neither moved nor resized. On the
// display link it travels as a plain image of what it shows (tag 10).
class KvGEEImageOverlay : public detail::KvToneImage {
public:
    // Both tool lists have a fixed type: a caller may set a value outside the list, which the
    // handlers refuse with a verification, and that value must be representable.
    enum DrawingTool : int {
        BrightContrastTool = 0,
        CustomTool1 = 1,
        CustomTool2 = 2,
        CustomTool3 = 3,
        CustomTool4 = 4,
    };

    // The image and the overlay (both three channels, same size and origin) are taken over;
    // "KvGEEImageOverlay::KvGEEImageOverlay: overlay image isn't color image" (for either) or
    // "KvGEEImageOverlay::KvGEEImageOverlay: overlay and image has different sizes" are thrown,
    // and then both are deleted.
    KvGEEImageOverlay(double x0, double y0, double x1, double y1, KvImage* image, KvImage* overlay);
    KvGEEImageOverlay(const KvRect& rect, KvImage* image, KvImage* overlay);
    // Reads tag 10's record after its tag (a colour image); the overlay is all transparent.
    explicit KvGEEImageOverlay(KvFromSocket from);
    KvGEEImageOverlay(const KvGEEImageOverlay& other);
    KvGEEImageOverlay& operator=(const KvGEEImageOverlay& other);
    KvGEEImageOverlay& operator=(KvGEEImageOverlay&&) noexcept = default;
    ~KvGEEImageOverlay() override;

    COLORREF GetTransparentColor() const { return m_TransparentColor; }
    DrawingTool GetDrawingTool() const { return m_Tool; }
    // Still owned by the element.
    KvImage* GetOverlay() const { return m_Overlay.get(); }

    // As the mask element's setters.
    void SetTransparentColor(COLORREF colour, KvGraphContext* ctx);
    void SetDrawingTool(DrawingTool tool, KvGraphContext* ctx);
    // Takes a three-channel overlay of the background's size and origin over, or throws
    // "KvGEEImageOverlay::SetOverlay: ..." and leaves the element as it was.
    void SetOverlay(KvImage* overlay);

    KvGraphElement* Copy() const override;
    // Tag 10: the rectangle and the view image.
    void Send(KvSocket socket) const override;
    bool OnMouseMove(KvGraphContext& ctx, unsigned flags, CPoint point) override;
    bool OnLButtonDown(KvGraphContext& ctx, unsigned flags, CPoint point) override;
    bool OnLButtonUp(KvGraphContext& ctx, unsigned flags, CPoint point) override;
    void InFocus(KvGraphContext& ctx) override;
    void OutFocus(KvGraphContext& ctx) override;
    void OnChangeZoom(KvGraphContext& ctx) override;

protected:
    virtual void CustomPointTool1(CPoint pixel);
    virtual void CustomPointTool2(CPoint pixel);
    virtual void CustomPointTool3(CPoint pixel);
    virtual void CustomPointTool4(CPoint pixel);

private:
    void UpdateViewImage() override;

    std::unique_ptr<KvImage> m_Overlay;
    COLORREF m_TransparentColor = RGB(0, 0, 0);
    DrawingTool m_Tool = CustomTool1;
};
