// Trackers: the user drags a shape with the mouse in a window. A tracker draws rubber-band
// feedback while the mouse moves, runs a modal loop until the button is released or the drag
// is cancelled (Escape or a right-button press), and leaves the result in its own fields.
//
// The window is a KvPictureWidget: feedback is drawn on its retained picture with inverting
// raster operations, so drawing a shape twice removes it. The loops are nested event loops with
// the mouse grabbed: every event they do not take is dispatched as usual (the rubber line of
// CLineTracker drops other input instead, never paints or timers). Points are client
// coordinates of the tracking window.
//
// CRectTracker is the platform's rectangle tracker; CMarkerTracker (move only), CEllipseTracker
// and CCircleTracker derive from it; CLineTracker drags the end points of a line.
#pragma once

#include <QCursor>

#include "services/gui/picture_widget.h"
#include "services/platform/dc.h"
#include "services/platform/wnd.h"

class CRectTracker {
public:
    // Styles.
    enum StyleFlags : unsigned {
        solidLine = KV_TRACKER_SOLID_LINE,
        dottedLine = KV_TRACKER_DOTTED_LINE,
        hatchedBorder = KV_TRACKER_HATCHED_BORDER,
        resizeInside = KV_TRACKER_RESIZE_INSIDE,
        resizeOutside = KV_TRACKER_RESIZE_OUTSIDE,
        hatchInside = KV_TRACKER_HATCH_INSIDE,
    };
    // Hit-test results: the eight handles, the inside, nothing.
    enum TrackerHit {
        hitNothing = -1,
        hitTopLeft = 0,
        hitTopRight = 1,
        hitBottomRight = 2,
        hitBottomLeft = 3,
        hitTop = 4,
        hitRight = 5,
        hitBottom = 6,
        hitLeft = 7,
        hitMiddle = 8,
    };

    CRectTracker();
    CRectTracker(const CRect* rect, unsigned style);

    // The frame of the rectangle as the style asks (KvDrawTrackerFrame).
    void Draw(CDC* dc) const;
    // The rectangle with everything the style draws around it.
    void GetTrueRect(CRect* rect) const;
    // A handle's square (handles 0 to 7).
    void GetHandleRect(int handle, CRect* rect) const;
    // What the point hits: a handle, the inside (hitMiddle) or nothing.
    int HitTest(CPoint point) const;
    // Drags what lies under the point: a handle resizes, the inside moves. True only when the
    // rectangle changed. Fails (false) at once when the point hits nothing or another widget
    // holds the mouse.
    bool Track(KvPictureWidget* window, CPoint point, bool allowInvert = false,
               KvPictureWidget* clipTo = nullptr);
    // A new rectangle from the point to where the button is released (any direction when
    // allowInvert). True when it is not the empty rectangle at the point.
    bool TrackRubberBand(KvPictureWidget* window, CPoint point, bool allowInvert = true);

    // The virtual operations, in this order.
    // Draws the feedback of a rectangle: the band of the last one is inverted away, the new one
    // inverted in (erase and final-erase flags as the loop sets them).
    virtual void DrawTrackerRect(const CRect* rect, KvPictureWidget* clipTo, CDC* dc,
                                 KvPictureWidget* window);
    // Keeps the rectangle at least the minimum size on the dragged sides (not inverted unless
    // allowed).
    virtual void AdjustRect(int handle, CRect* rect);
    virtual void OnChangedRect(const CRect& oldRect);
    // The handles present: the corners always, the middles of the sides when there is room.
    virtual unsigned GetHandleMask() const;
    virtual ~CRectTracker();
    // The handle size, limited by the rectangle's size unless the handles are outside.
    virtual int GetHandleSize(const CRect* rect = nullptr) const;

    CRect m_rect;
    CSize m_sizeMin;
    unsigned m_nStyle = 0;
    int m_nHandleSize = 6;

protected:
    // Inverts the band of width size inside rect and that of the last ones (the platform's
    // DrawDragRect).
    void DrawDragRect(CDC* dc, const CRect& rect, CSize size, const CRect& last, CSize lastSize);
    bool TrackHandle(int handle, KvPictureWidget* window, CPoint point, KvPictureWidget* clipTo);
    // Which sides of m_rect a handle moves (null: none); x and y receive their values (for a
    // side's middle handle, the middle of the other axis).
    void GetModifyPointers(int handle, std::int32_t** px, std::int32_t** py, int* x, int* y);
    int HitTestHandles(CPoint point) const;

    CRect m_rectLast;
    CSize m_sizeLast;
    bool m_bErase = false;
    bool m_bFinalErase = false;
    bool m_bAllowInvert = false;
};

// A rectangle that can only be moved: no handles.
class CMarkerTracker : public CRectTracker {
public:
    using CRectTracker::CRectTracker;
    unsigned GetHandleMask() const override;

    CSize m_Size;  // set by its users to the rectangle's size; not read here
};

// A rectangle shown as the ellipse inscribed in it, drawn with m_Pen (none: the device
// context's pen).
class CEllipseTracker : public CRectTracker {
public:
    CEllipseTracker(const CRect* rect, unsigned style);
    ~CEllipseTracker() override;
    void DrawTrackerRect(const CRect* rect, KvPictureWidget* clipTo, CDC* dc,
                         KvPictureWidget* window) override;
    void AdjustRect(int handle, CRect* rect) override;
    void OnChangedRect(const CRect& oldRect) override;

    CPen m_Pen;
};

// A square shown as a circle with a centre cross; its height follows its width.
class CCircleTracker : public CRectTracker {
public:
    CCircleTracker(const CRect* rect, unsigned style);
    ~CCircleTracker() override;
    void DrawTrackerRect(const CRect* rect, KvPictureWidget* clipTo, CDC* dc,
                         KvPictureWidget* window) override;
    void AdjustRect(int handle, CRect* rect) override;
    void OnChangedRect(const CRect& oldRect) override;

    // The circle inside (l + 3, t + 3, r - 3, b - 3) and, from 15 units wide, the cross.
    static void DrawCircle(CDC* dc, const CRect& rect);
};

// A line between two points, with a square handle at each end.
class CLineTracker {
public:
    CLineTracker(CPoint first, CPoint second, int handleSize, COLORREF firstColour,
                 COLORREF secondColour);
    virtual ~CLineTracker();

    // The two handles, filled with their colours, outlined with the device context's pen.
    void Draw(CDC* dc) const;
    // The square of handle 0 or 1, else an empty rectangle.
    void GetHandleRect(int handle, CRect* rect) const;
    // 0 first handle, 1 second handle, 2 the line, -1 nothing.
    int HitTest(CPoint point) const;
    // Whether the point lies within 4 units of the segment.
    int HitTestLine(CPoint point) const;
    // Sets the cursor of the part under the mouse; true if it did (client area only).
    int SetCursor(KvPictureWidget* window, unsigned hitTest);
    // Drags the part under the point; 1 when the drag ended with a release, 0 when it was
    // cancelled or did not start.
    int Track(KvPictureWidget* window, CPoint point, KvPictureWidget* clipTo = nullptr);
    // A new line from the start to where the button is released; 1 then, 0 when cancelled.
    int TrackRubberLine(KvPictureWidget* window, CPoint start);

    CPoint m_First;
    CPoint m_Second;
    Qt::CursorShape m_Cursors[3];
    int m_HandleSize;
    COLORREF m_FirstColour;
    COLORREF m_SecondColour;

protected:
    int TrackHandle(int part, KvPictureWidget* window, CPoint point, KvPictureWidget* clipTo);
    void DrawTrackerLine(const CRect* points, CDC* dc);
    void ChangeCursor();
};

// Hit-test code of the client area (the only one SetCursor answers).
constexpr unsigned HTCLIENT = 1;
