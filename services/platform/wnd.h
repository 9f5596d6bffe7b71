// CWnd: what the display-book model asks of the window it draws on and handles input for.
//
// The model (services/book/kvgraphbook.h) lives in Kvbase and knows no GUI toolkit. A window that
// shows a book implements this interface: the display-book control of libKvbaseGui and Kvdesk's
// book view with Qt, tests with a fake. The window reaches the model in two ways: as the window
// of a KvGraphContext, and as the window of the device context (KvDC::GetWindow, the platform's
// WindowFromDC), which is the one the model invalidates and tracks on. Both are null when a page
// is drawn off-screen.
//
// All calls come on the thread that owns the window.
#pragma once

#include "services/platform/dc.h"
#include "services/platform/gdi.h"

// Styles of a tracker (the platform's CRectTracker styles).
constexpr unsigned KV_TRACKER_SOLID_LINE = 1;
constexpr unsigned KV_TRACKER_DOTTED_LINE = 2;
constexpr unsigned KV_TRACKER_HATCHED_BORDER = 4;
constexpr unsigned KV_TRACKER_RESIZE_INSIDE = 8;
constexpr unsigned KV_TRACKER_RESIZE_OUTSIDE = 16;
constexpr unsigned KV_TRACKER_HATCH_INSIDE = 32;

// Draws the frame of a tracked rectangle on the device context (the platform's
// CRectTracker::Draw): a solid line is the rectangle's outline; a hatched border is a band of
// handleSize - 1 pixels around it in a black diagonal hatch; resize handles outside are eight
// black squares of handleSize pixels touching the rectangle's corners and the middles of its
// sides from outside. The device context's pen and brush are restored.
void KvDrawTrackerFrame(KvDC& dc, const CRect& rect, unsigned style, int handleSize);

// One drag of a rectangle with the mouse, run by the window.
struct KvTrackerRequest {
    enum Shape {
        Rectangle,  // CRectTracker: moved, and resized through its handles when the style has them
        Marker,     // CMarkerTracker: only moved, keeping `size`
        Ellipse,    // CEllipseTracker: shown as the inscribed ellipse, drawn with `pen`
    };
    Shape shape = Rectangle;
    CRect rect;  // in: the rectangle tracked; out: where the drag left it
    unsigned style = KV_TRACKER_HATCHED_BORDER;
    int handleSize = 6;
    CPen pen;    // Ellipse: the feedback pen (none: the device context's pen)
    CSize size;  // Marker: the rectangle's width and height
};

class CWnd {
public:
    virtual ~CWnd();

    // Marks the rectangle (null: the whole client area) for repainting; with erase the
    // background is painted first.
    virtual void InvalidateRect(const CRect* rect, bool erase) = 0;
    void Invalidate(bool erase = true) { InvalidateRect(nullptr, erase); }
    // Whether this window has the keyboard focus (the platform's GetFocus() == this).
    virtual bool HasFocus() const = 0;
    // Whether mouse or keyboard input is waiting for the window's thread (the platform's
    // PeekMessage without removing): long redraws give way to it.
    virtual bool InputPending() = 0;
    // Runs the tracker's modal drag from the point (the platform's Track(window, point, FALSE,
    // no clip window)). True when the user dropped the rectangle somewhere else, which is then in
    // request.rect; false when the drag was cancelled or changed nothing.
    virtual bool Track(KvTrackerRequest& request, CPoint point) = 0;
    // Runs a rubber band from the point (TrackRubberBand(window, point, TRUE): it may be drawn
    // in any direction). True when the user released the button, with the band, not ordered, in
    // rect; false when cancelled.
    virtual bool TrackRubberBand(CPoint point, CRect& rect) = 0;
};
using HWND = CWnd*;

// The platform's PeekMessage(window, 0, 0, PM_NOREMOVE) as drawing asks it: input waiting for
// the window. No window has none.
inline bool KvInputPending(HWND window) {
    return window != nullptr && window->InputPending();
}
