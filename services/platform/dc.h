// The device context: what service images and display books draw through. Kvbase knows only
// this interface and stays free of any GUI toolkit; libKvbaseGui implements it over a QPainter
// (KvPainterDC in services/gui/painter_dc.h), and tests implement recording ones.
//
// The calls keep the platform's names, arguments and coordinate rules, so drawing code reads as
// it would on the platform:
//   - Device-independent bitmaps (DIBs) are described by a BITMAPINFO: 8 bits per pixel (indices
//     into the colour table that follows the header) or 24 bits (blue, green, red bytes), rows
//     padded to four bytes, bottom-up when biHeight > 0 and top-down when it is negative.
//   - Source rectangles are in DIB coordinates: x from the left, y counted from the bitmap's
//     bottom row for a bottom-up bitmap and from its top row for a top-down one.
//   - A destination extent of the other sign than the source's mirrors the picture along that
//     axis; the area covered is the one between the corner and corner + extent, whichever way
//     round (a width of -w at x covers columns x - w .. x - 1).
//   - The stretch mode chooses the resampling: HALFTONE smooths, the other modes take the
//     nearest source pixel.
//
// Pens, brushes and fonts are values (CPen, CBrush, CFont); SelectObject copies one into the
// device context and returns the one it replaces, so drawing code selects and restores as usual:
//
//     CPen pen(PS_SOLID, 1, RGB(255, 0, 0));
//     CPen old = dc->SelectObject(pen);
//     dc->MoveTo(0, 0), dc->LineTo(10, 0);
//     dc->SelectObject(old);
//
// The pixel rules are the platform's: nothing is antialiased; a line (LineTo, each segment of
// Polyline) paints its first point and never its last one; a one-pixel pen steps from the first
// point like Bresenham's algorithm (a minor coordinate exactly halfway stays on the first
// point's side); filled shapes (Polygon,
// Rectangle, Ellipse, FillRect) cover the pixels whose centres lie inside, so they leave out
// their right and bottom edges; Rectangle and Ellipse with the null pen are one pixel smaller in
// width and height, their outline drawn with a pen lies on the pixels l .. r-1 and t .. b-1.
// Pens of width 0 or 1 are one pixel wide and dashed by their style; wider pens are solid, with
// round ends and joins.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "services/platform/gdi.h"

// A platform bitmap that a device context can read back (see KvDC::GetDIBits). Opaque here: each
// device-context implementation makes and recognises its own kind.
class KvBitmap {
public:
    virtual ~KvBitmap();
    virtual int Width() const = 0;
    virtual int Height() const = 0;
};
using HBITMAP = KvBitmap*;

// A logical pen. Default-constructed it holds no pen ("no handle"): selecting it changes
// nothing.
class CPen {
public:
    CPen() = default;
    CPen(int style, int width, COLORREF colour) { CreatePen(style, width, colour); }

    bool CreatePen(int style, int width, COLORREF colour) {
        m_Created = true;
        m_Style = style;
        m_Width = width;
        m_Colour = colour;
        return true;
    }
    // The stock pens (BLACK_PEN, NULL_PEN).
    bool CreateStockObject(int stock);
    void DeleteObject() { *this = CPen(); }

    // Whether it holds a pen (the platform's non-null handle).
    bool GetSafeHandle() const { return m_Created; }
    int GetStyle() const { return m_Style; }
    int GetWidth() const { return m_Width; }
    COLORREF GetColor() const { return m_Colour; }
    bool operator==(const CPen&) const = default;

private:
    bool m_Created = false;
    int m_Style = PS_SOLID;
    int m_Width = 1;
    COLORREF m_Colour = 0;
};

// A logical brush: none, the stock hollow brush, a solid colour or a hatch in a colour.
class CBrush {
public:
    enum Kind { None, Hollow, Solid, Hatched };

    CBrush() = default;
    explicit CBrush(COLORREF colour) { CreateSolidBrush(colour); }

    bool CreateSolidBrush(COLORREF colour) {
        m_Kind = Solid;
        m_Colour = colour;
        return true;
    }
    // HS_HORIZONTAL .. HS_DIAGCROSS; other values make no brush and return false.
    bool CreateHatchBrush(int hatch, COLORREF colour);
    // The stock brushes (WHITE_BRUSH, BLACK_BRUSH, NULL_BRUSH / HOLLOW_BRUSH).
    bool CreateStockObject(int stock);
    void DeleteObject() { *this = CBrush(); }

    bool GetSafeHandle() const { return m_Kind != None; }
    Kind GetKind() const { return m_Kind; }
    int GetHatch() const { return m_Hatch; }
    COLORREF GetColor() const { return m_Colour; }
    bool operator==(const CBrush&) const = default;

private:
    Kind m_Kind = None;
    int m_Hatch = 0;
    COLORREF m_Colour = 0;
};

// A logical font: a face name and a height in pixels.
class CFont {
public:
    CFont() = default;

    // A font of pointSize tenths of a point, at 96 pixels per inch (the platform's rounded
    // MulDiv(pointSize, 96, 720)). The face is looked for by name; a device context draws a
    // face it does not have with DejaVu Sans Mono.
    bool CreatePointFont(int pointSize, const char* face);
    void DeleteObject() { *this = CFont(); }

    bool GetSafeHandle() const { return m_Created; }
    const std::string& GetFaceName() const { return m_Face; }
    int GetPixelHeight() const { return m_Height; }  // the character (em) height
    bool operator==(const CFont&) const = default;

private:
    bool m_Created = false;
    std::string m_Face;
    int m_Height = 0;
};

class CWnd;

class KvDC {
public:
    virtual ~KvDC();

    // Sets the stretch mode for the stretching calls below; returns the previous one.
    virtual int SetStretchBltMode(int mode) = 0;

    // Draws the source rectangle (xSrc, ySrc, srcWidth, srcHeight) of the DIB scaled onto the
    // destination rectangle (xDest, yDest, destWidth, destHeight). Only SRCCOPY is drawn.
    // Returns the number of scan lines drawn, 0 on failure.
    virtual int StretchDIBits(int xDest, int yDest, int destWidth, int destHeight, int xSrc,
                              int ySrc, int srcWidth, int srcHeight, const void* bits,
                              const BITMAPINFO* bmi, unsigned usage, std::uint32_t rop) = 0;

    // Copies the DIB's w x h rectangle at (xSrc, ySrc) unscaled with its top-left corner at
    // (xDest, yDest). bits hold the scan lines startScan .. startScan + lines - 1 (counted as
    // source rows). Returns the number of scan lines drawn, 0 on failure.
    virtual int SetDIBitsToDevice(int xDest, int yDest, unsigned w, unsigned h, int xSrc, int ySrc,
                                  unsigned startScan, unsigned lines, const void* bits,
                                  const BITMAPINFO* bmi, unsigned usage) = 0;

    // Reads the scan lines startScan .. startScan + lines - 1 of the bitmap into bits in the
    // format that bmi's header asks for (8 or 24 bits per pixel, bottom-up or top-down), and
    // fills bmi's colour table for 8 bits. Returns the number of lines read, 0 on failure (also
    // for a bitmap of another device-context kind).
    virtual int GetDIBits(HBITMAP bitmap, unsigned startScan, unsigned lines, void* bits,
                          BITMAPINFO* bmi, unsigned usage) = 0;

    // ---- Objects and attributes. The device context starts with the platform's defaults: a
    // black one-pixel solid pen, a white solid brush, a 10-point DejaVu Sans Mono font, black
    // text on a white background in OPAQUE mode, R2_COPYPEN, position (0, 0), no clipping.

    // Each returns the object it replaces. An object that holds nothing selects nothing and the
    // result holds nothing.
    CPen SelectObject(const CPen& pen);
    CBrush SelectObject(const CBrush& brush);
    CFont SelectObject(const CFont& font);
    const CPen& GetCurrentPen() const { return m_State.pen; }
    const CBrush& GetCurrentBrush() const { return m_State.brush; }
    const CFont& GetCurrentFont() const { return m_State.font; }

    // Each setter returns the previous value.
    COLORREF SetTextColor(COLORREF colour);
    COLORREF GetTextColor() const { return m_State.textColour; }
    COLORREF SetBkColor(COLORREF colour);
    COLORREF GetBkColor() const { return m_State.bkColour; }
    int SetBkMode(int mode);  // TRANSPARENT or OPAQUE
    int GetBkMode() const { return m_State.bkMode; }
    int SetROP2(int rop);  // R2_BLACK .. R2_WHITE
    int GetROP2() const { return m_State.rop; }

    // ---- Lines from the current position

    CPoint MoveTo(int x, int y);  // returns the previous position
    CPoint MoveTo(CPoint p) { return MoveTo(p.x, p.y); }
    CPoint GetCurrentPosition() const { return m_State.position; }
    // A line with the pen from the current position to (x, y), which becomes the position; the
    // point (x, y) itself is not painted.
    bool LineTo(int x, int y);
    bool LineTo(CPoint p) { return LineTo(p.x, p.y); }

    // ---- Clipping, in the device context's coordinates. Clipping is a rectangle.

    // Narrows the clipping to the rectangle; NULLREGION when nothing is left, else SIMPLEREGION.
    int IntersectClipRect(int left, int top, int right, int bottom);
    int IntersectClipRect(const CRect& r) {
        return IntersectClipRect(r.left, r.top, r.right, r.bottom);
    }
    // Removes the clipping (the platform's SelectClipRgn(NULL)); returns SIMPLEREGION.
    int SelectClipRgn(std::nullptr_t);
    // The clipping rectangle within the device's bounds, or the bounds when nothing clips;
    // returns NULLREGION when it is empty.
    int GetClipBox(CRect* rect) const;

    // Saves the objects, attributes, position and clipping; RestoreDC(n) goes back to the state
    // of the n-th SaveDC (counted from 1), RestoreDC(-1) to the last one, dropping the later ones.
    int SaveDC();
    bool RestoreDC(int saved);

    // ---- Drawing with the selected pen and brush

    // count - 1 segments; each paints its first point and not its last, so the last point of
    // the polyline is left unpainted. The current position does not change.
    virtual bool Polyline(const CPoint* points, int count) = 0;
    // The closed polygon filled with the brush (alternate rule), outlined with the pen.
    virtual bool Polygon(const CPoint* points, int count) = 0;
    virtual bool Rectangle(int left, int top, int right, int bottom) = 0;
    // The ellipse inscribed in the rectangle.
    virtual bool Ellipse(int left, int top, int right, int bottom) = 0;
    // The part of the rectangle's ellipse running counterclockwise from where the radial
    // through (xStart, yStart) meets it to where the radial through (xEnd, yEnd) does (the whole
    // ellipse when both radials are the same), with the pen; nothing is filled.
    virtual bool Arc(int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
                     int yEnd) = 0;
    // Fills the rectangle with the brush (the hollow brush fills nothing); the pen is not used.
    virtual bool FillRect(const CRect& rect, const CBrush& brush) = 0;
    // Sets one pixel; returns the colour set, CLR_INVALID when the pixel is clipped or outside.
    virtual COLORREF SetPixel(int x, int y, COLORREF colour) = 0;
    bool SetPixelV(int x, int y, COLORREF colour) { return SetPixel(x, y, colour) != CLR_INVALID; }
    // The pixel's colour, CLR_INVALID outside the device (or on a device that cannot be read).
    virtual COLORREF GetPixel(int x, int y) const = 0;

    // ---- Text in the selected font, text colour and background mode

    // The text (UTF-8, length bytes) with its cell's top-left corner at (x, y).
    virtual bool TextOut(int x, int y, const char* text, int length) = 0;
    bool TextOut(int x, int y, const std::string& text) {
        return TextOut(x, y, text.data(), static_cast<int>(text.size()));
    }
    // The text's width (advance) and height (ascent plus descent) in the selected font.
    virtual CSize GetTextExtent(const char* text, int length) const = 0;
    CSize GetTextExtent(const std::string& text) const {
        return GetTextExtent(text.data(), static_cast<int>(text.size()));
    }

    // ---- The window (the platform's WindowFromDC): the window this device context draws on,
    // null for an off-screen one.
    CWnd* GetWindow() const { return m_Window; }
    void SetWindow(CWnd* window) { m_Window = window; }

protected:
    // What a change of state touched, for implementations that cache drawing objects.
    enum Change : unsigned {
        kPenChanged = 1,
        kBrushChanged = 2,
        kFontChanged = 4,
        kColoursChanged = 8,  // text colour, background colour and mode
        kRopChanged = 16,
        kClipChanged = 32,
    };
    // Called after the state changed; the new state is in the accessors above.
    virtual void StateChanged(unsigned changes) { (void)changes; }
    // The drawable area, in the device context's coordinates.
    virtual CRect DeviceBounds() const = 0;
    // The clipping rectangle, if any (not limited to the device bounds).
    bool HasClip() const { return m_State.clipped; }
    const CRect& ClipRect() const { return m_State.clip; }
    // Sets the starting clip (an implementation whose device clips already).
    void SetInitialClip(const CRect& clip) {
        m_State.clipped = true;
        m_State.clip = clip;
    }

private:
    struct State {
        CPen pen{PS_SOLID, 1, 0};
        CBrush brush{RGB(255, 255, 255)};
        CFont font = DefaultFont();
        COLORREF textColour = 0;
        COLORREF bkColour = RGB(255, 255, 255);
        int bkMode = OPAQUE;
        int rop = R2_COPYPEN;
        CPoint position;
        bool clipped = false;
        CRect clip;
    };
    static CFont DefaultFont();

    State m_State;
    std::vector<State> m_Saved;
    CWnd* m_Window = nullptr;
};
using HDC = KvDC*;
using CDC = KvDC;

// An off-screen drawing surface: a bitmap and a device context drawing on it, without window.
// libKvbaseGui provides them (a KvPainterDC on a QImage) and registers its factory when it is
// loaded; drawing a display book into an image needs one.
class KvOffscreenSurface {
public:
    virtual ~KvOffscreenSurface();
    virtual KvDC& DC() = 0;
    // The bitmap drawn on, for DC().GetDIBits.
    virtual HBITMAP Bitmap() = 0;
};

// Makes a white width x height surface (both positive).
using KvOffscreenSurfaceFactory = std::unique_ptr<KvOffscreenSurface> (*)(int width, int height);
// Registers the factory (null unregisters).
void KvSetOffscreenSurfaceFactory(KvOffscreenSurfaceFactory factory);
// A new surface from the registered factory. Without one throws KvException
// "KvCreateOffscreenSurface: no drawing back end is loaded (libKvbaseGui)".
std::unique_ptr<KvOffscreenSurface> KvCreateOffscreenSurface(int width, int height);
