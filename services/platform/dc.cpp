/*
 * This file implements the non-virtual state side of KvDC: the selected pen, brush and font, the
 * colours, background mode, raster operation, current position, rectangular clip, and a
 * save/restore stack. Each change is reported to StateChanged with bits saying what changed, so
 * back ends can refresh their cached objects. Setters return the previous value; an invalid mode
 * or value returns 0 and leaves the state as it was. The file also holds the value-type object
 * creators, one atomic process-wide factory for off-screen surfaces, and a tracker-frame helper
 * that draws only through public KvDC calls.
 */
#include "services/platform/dc.h"

#include <atomic>

#include "services/kernel/exception.h"
#include "services/platform/wnd.h"

KvBitmap::~KvBitmap() = default;
KvDC::~KvDC() = default;
KvOffscreenSurface::~KvOffscreenSurface() = default;

// ---- Objects

bool CPen::CreateStockObject(int stock) {
    // Only two stock pens exist; any other value returns false and leaves the pen unchanged.
    if (stock == BLACK_PEN) return CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    if (stock == NULL_PEN) return CreatePen(PS_NULL, 1, RGB(0, 0, 0));
    return false;
}

bool CBrush::CreateHatchBrush(int hatch, COLORREF colour) {
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return false;
    m_Kind = Hatched;
    m_Hatch = hatch;
    m_Colour = colour;
    return true;
}

bool CBrush::CreateStockObject(int stock) {
    switch (stock) {
        case WHITE_BRUSH:
            return CreateSolidBrush(RGB(255, 255, 255));
        case BLACK_BRUSH:
            return CreateSolidBrush(RGB(0, 0, 0));
        // The hollow kind differs from None, so GetSafeHandle is true and selecting this brush
        // replaces the current one.
        case NULL_BRUSH:
            m_Kind = Hollow;
            m_Hatch = 0;
            m_Colour = 0;
            return true;
        default:
            return false;
    }
}

bool CFont::CreatePointFont(int pointSize, const char* face) {
    // MulDiv rounds halves away from zero.
    const long long scaled = static_cast<long long>(pointSize) * 96;
    // This divides pointSize * 96 by 720, rounding halves away from zero. For example, 100 tenths
    // gives 9600, and (9600 + 360) / 720 = 13 pixels.
    const long long height = scaled >= 0 ? (scaled + 360) / 720 : -((-scaled + 360) / 720);
    m_Created = true;
    m_Face = face == nullptr ? "" : face;
    // Only the magnitude is kept, so a negative size gives the same height as its positive.
    m_Height = static_cast<int>(height < 0 ? -height : height);
    return true;
}

CFont KvDC::DefaultFont() {
    CFont font;
    font.CreatePointFont(100, "DejaVu Sans Mono");
    return font;
}

// ---- State

CPen KvDC::SelectObject(const CPen& pen) {
    // A pen that holds nothing returns an empty CPen without touching the state or calling
    // StateChanged.
    if (!pen.GetSafeHandle()) return CPen();
    CPen previous = m_State.pen;
    m_State.pen = pen;
    StateChanged(kPenChanged);
    return previous;
}

CBrush KvDC::SelectObject(const CBrush& brush) {
    if (!brush.GetSafeHandle()) return CBrush();
    CBrush previous = m_State.brush;
    m_State.brush = brush;
    StateChanged(kBrushChanged);
    return previous;
}

CFont KvDC::SelectObject(const CFont& font) {
    if (!font.GetSafeHandle()) return CFont();
    CFont previous = m_State.font;
    m_State.font = font;
    StateChanged(kFontChanged);
    return previous;
}

COLORREF KvDC::SetTextColor(COLORREF colour) {
    const COLORREF previous = m_State.textColour;
    m_State.textColour = colour;
    StateChanged(kColoursChanged);
    return previous;
}

COLORREF KvDC::SetBkColor(COLORREF colour) {
    const COLORREF previous = m_State.bkColour;
    m_State.bkColour = colour;
    StateChanged(kColoursChanged);
    return previous;
}

int KvDC::SetBkMode(int mode) {
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    const int previous = m_State.bkMode;
    m_State.bkMode = mode;
    StateChanged(kColoursChanged);
    return previous;
}

int KvDC::SetROP2(int rop) {
    if (rop < R2_BLACK || rop > R2_WHITE) return 0;
    const int previous = m_State.rop;
    m_State.rop = rop;
    StateChanged(kRopChanged);
    return previous;
}

CPoint KvDC::MoveTo(int x, int y) {
    const CPoint previous = m_State.position;
    m_State.position = CPoint(x, y);
    return previous;
}

bool KvDC::LineTo(int x, int y) {
    // The position moves before Polyline runs, so it advances even when drawing fails.
    const CPoint segment[2] = {m_State.position, CPoint(x, y)};
    m_State.position = segment[1];
    return Polyline(segment, 2);
}

// ---- Clipping

int KvDC::IntersectClipRect(int left, int top, int right, int bottom) {
    CRect rect(left, top, right, bottom);
    rect.NormalizeRect();
    // The first narrowing starts from the device bounds; later ones intersect with the stored
    // clip. Normalising first makes reversed corners work: (10,10,0,0) becomes (0,0,10,10).
    const CRect current = m_State.clipped ? m_State.clip : DeviceBounds();
    m_State.clip = current & rect;
    m_State.clipped = true;
    StateChanged(kClipChanged);
    return m_State.clip.IsRectEmpty() ? NULLREGION : SIMPLEREGION;
}

int KvDC::SelectClipRgn(std::nullptr_t) {
    m_State.clipped = false;
    StateChanged(kClipChanged);
    return SIMPLEREGION;
}

int KvDC::GetClipBox(CRect* rect) const {
    const CRect bounds = DeviceBounds();
    // The stored clip can reach past the bounds (see SetInitialClip), so it is cut to them here.
    const CRect box = m_State.clipped ? m_State.clip & bounds : bounds;
    if (rect != nullptr) *rect = box;
    return box.IsRectEmpty() ? NULLREGION : SIMPLEREGION;
}

int KvDC::SaveDC() {
    // This returns the new depth, so the first save is 1, matching the counting in RestoreDC.
    m_Saved.push_back(m_State);
    return static_cast<int>(m_Saved.size());
}

bool KvDC::RestoreDC(int saved) {
    const int count = static_cast<int>(m_Saved.size());
    // For example, with three saves, -1 gives index 2 and 1 gives index 0. The resize drops the
    // restored entry and every later one. Zero or an index out of range returns false with no
    // change.
    const int index = saved < 0 ? count + saved : saved - 1;
    if (index < 0 || index >= count) return false;
    m_State = m_Saved[static_cast<std::size_t>(index)];
    m_Saved.resize(static_cast<std::size_t>(index));
    StateChanged(kPenChanged | kBrushChanged | kFontChanged | kColoursChanged | kRopChanged |
                 kClipChanged);
    return true;
}

// ---- Off-screen surfaces

namespace {
// The factory is one atomic pointer, so a back end may register while other threads create
// surfaces, with no lock.
std::atomic<KvOffscreenSurfaceFactory> g_OffscreenFactory{nullptr};
}

void KvSetOffscreenSurfaceFactory(KvOffscreenSurfaceFactory factory) {
    g_OffscreenFactory.store(factory);
}

std::unique_ptr<KvOffscreenSurface> KvCreateOffscreenSurface(int width, int height) {
    const KvOffscreenSurfaceFactory factory = g_OffscreenFactory.load();
    if (factory == nullptr)
        throw KvException("KvCreateOffscreenSurface: no drawing back end is loaded (libKvbaseGui)");
    return factory(width, height);
}

CWnd::~CWnd() = default;

void KvDrawTrackerFrame(KvDC& dc, const CRect& rect, unsigned style, int handleSize) {
    CRect r = rect;
    r.NormalizeRect();
    const CPen oldPen = dc.SelectObject(CPen(PS_SOLID, 1, RGB(0, 0, 0)));
    CBrush hollow;
    hollow.CreateStockObject(HOLLOW_BRUSH);
    const CBrush oldBrush = dc.SelectObject(hollow);
    if (style & KV_TRACKER_SOLID_LINE) dc.Rectangle(r.left, r.top, r.right, r.bottom);
    if ((style & KV_TRACKER_HATCHED_BORDER) && handleSize > 1) {
        CBrush hatch;
        hatch.CreateHatchBrush(HS_BDIAGONAL, RGB(0, 0, 0));
        // Each strip reaches b = handleSize - 1 pixels outside the rectangle. The top and bottom
        // strips span the corners; the side strips span only the rectangle's height.
        const int b = handleSize - 1;
        const CRect strips[4] = {
            {r.left - b, r.top - b, r.right + b, r.top},
            {r.left - b, r.bottom, r.right + b, r.bottom + b},
            {r.left - b, r.top, r.left, r.bottom},
            {r.right, r.top, r.right + b, r.bottom},
        };
        for (const CRect& strip : strips) dc.FillRect(strip, hatch);
    }
    if ((style & KV_TRACKER_RESIZE_OUTSIDE) && handleSize > 0) {
        const CBrush black(RGB(0, 0, 0));
        const int h = handleSize;
        // Each axis has three handle positions: just outside the near edge, centred, and just
        // outside the far edge. For example, left 10, right 50 and h 6 give xs of 4, 27 and 50.
        // Skipping the centre cell leaves eight square handles.
        const int xs[3] = {r.left - h, (r.left + r.right - h) / 2, r.right};
        const int ys[3] = {r.top - h, (r.top + r.bottom - h) / 2, r.bottom};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (i != 1 || j != 1) dc.FillRect(CRect(xs[i], ys[j], xs[i] + h, ys[j] + h), black);
    }
    // The brush and pen selected on entry are put back, so the caller's drawing state is
    // unchanged.
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
}
