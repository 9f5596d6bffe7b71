/*
 * Lets the user drag a rectangle, ellipse, circle, marker or line on a KvPictureWidget inside a
 * nested Qt event loop. RunTrackLoop grabs the mouse and installs an application-wide TrackFilter,
 * which turns mouse and key events into TrackEvents (move, release, cancel, lost capture) and
 * hands them to a callback until the callback reports it is done; an exception from the callback
 * is rethrown only after the loop has ended. CRectTracker::TrackHandle moves the sides that the
 * kSides table names, calls the virtual AdjustRect to enforce the minimum size, and draws
 * inverting feedback through the virtual DrawTrackerRect, which the ellipse and circle trackers
 * override. Drawing the same inverted shape a second time removes it. CLineTracker moves one end
 * or the whole line and removes its inverted line in the same way.
 */
#include "services/gui/trackers.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>

namespace {

// ---- The modal loop shared by the trackers

struct TrackEvent {
    // Move and Release carry a point in the tracked window's coordinates. Cancel comes from Escape
    // or a right press. LostCapture means the window no longer holds the mouse.
    enum Kind { Move, Release, Cancel, LostCapture };
    Kind kind;
    CPoint point;
};

// Takes the tracking loop's events on their way to any object.
class TrackFilter : public QObject {
public:
    TrackFilter(QWidget* window, bool dropOtherInput, QEventLoop& loop,
                const std::function<bool(const TrackEvent&)>& onEvent)
        : m_Window(window), m_DropOtherInput(dropOtherInput), m_Loop(loop), m_OnEvent(onEvent) {}

    // The filter is installed on the application, so it sees every object's events. Once m_Done is
    // set, everything passes untouched, including events that arrive after exit() was called but
    // before exec() returns.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (m_Done) return false;
        switch (event->type()) {
            case QEvent::MouseMove:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
                return Mouse(object, static_cast<QMouseEvent*>(event));
            case QEvent::KeyPress:
                // Escape always cancels. Other keys are swallowed only when other input is
                // dropped.
                if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
                    return Deliver({TrackEvent::Cancel, CPoint()});
                return m_DropOtherInput;
            case QEvent::KeyRelease:
            // In drop mode these events are swallowed too, so no other widget reacts during a
            // rubber line.
            case QEvent::Wheel:
            case QEvent::ShortcutOverride:
                return m_DropOtherInput;
            default:
                return false;
        }
    }

private:
    bool Mouse(QObject* object, QMouseEvent* event) {
        auto* widget = qobject_cast<QWidget*>(object);
        if (widget == nullptr) return false;  // the window's QWindow: its widget gets it next
        // Another grabber ends the loop at the next mouse event.
        if (QWidget::mouseGrabber() != m_Window) return Deliver({TrackEvent::LostCapture, {}});
        QPoint p = event->position().toPoint();
        // An event addressed to a child widget is converted to the window's coordinates through
        // its global position.
        if (widget != m_Window) p = m_Window->mapFromGlobal(event->globalPosition().toPoint());
        const CPoint point(p.x(), p.y());
        const bool left = event->button() == Qt::LeftButton;
        switch (event->type()) {
            case QEvent::MouseMove:
                return Deliver({TrackEvent::Move, point});
            case QEvent::MouseButtonRelease:
                // Only a left release ends the drag. Releases of other buttons fall through.
                if (left) return Deliver({TrackEvent::Release, point});
                break;
            case QEvent::MouseButtonPress:
                if (event->button() == Qt::RightButton) return Deliver({TrackEvent::Cancel, point});
                break;
            default:
                break;
        }
        // Left presses, double clicks and other button releases are swallowed only in drop mode.
        // Moves, releases and cancels are always consumed in Deliver.
        return m_DropOtherInput;
    }

    // A failure ends the loop and is thrown again once the loop is left, never through Qt.
    bool Deliver(const TrackEvent& event) {
        // The default is true, so a throwing callback also ends the loop.
        bool done = true;
        try {
            done = m_OnEvent(event);
        } catch (...) {
            failure = std::current_exception();
        }
        if (done) {
            m_Done = true;
            m_Loop.exit();
        }
        // The event is consumed, so the target widget never handles it itself.
        return true;
    }

public:
    std::exception_ptr failure;

private:
    QWidget* m_Window;
    bool m_DropOtherInput;
    QEventLoop& m_Loop;
    // This refers to RunTrackLoop's parameter, which outlives the filter because the filter is
    // local to RunTrackLoop.
    const std::function<bool(const TrackEvent&)>& m_OnEvent;
    bool m_Done = false;
};

// Runs the loop with the mouse grabbed by the window until onEvent says it is done. False
// without running when another widget holds the mouse.
bool RunTrackLoop(QWidget* window, bool dropOtherInput,
                  const std::function<bool(const TrackEvent&)>& onEvent) {
    // Any current grabber stops the loop from starting, even the window itself, and this check
    // happens before anything is grabbed.
    if (QWidget::mouseGrabber() != nullptr) return false;
    QEventLoop loop;
    TrackFilter filter(window, dropOtherInput, loop, onEvent);
    window->grabMouse();
    QCoreApplication::instance()->installEventFilter(&filter);
    // This blocks until Deliver calls exit().
    loop.exec();
    QCoreApplication::instance()->removeEventFilter(&filter);
    // The mouse is released only if it is still held by the window; a grab taken by another widget
    // is left in place.
    if (QWidget::mouseGrabber() == window) window->releaseMouse();
    // The exception is rethrown only after the filter is removed and the mouse is released.
    if (filter.failure) std::rethrow_exception(filter.failure);
    return true;
}

// A point of the window in the clip window's client coordinates.
CPoint ToClip(KvPictureWidget* window, KvPictureWidget* clipTo, CPoint p) {
    // When there is no clip window, or it is the same window, the point is unchanged. Otherwise it
    // is mapped through global coordinates.
    if (clipTo == nullptr || clipTo == window) return p;
    const QPoint q = clipTo->mapFromGlobal(window->mapToGlobal(QPoint(p.x, p.y)));
    return CPoint(q.x(), q.y());
}

CRect ToClip(KvPictureWidget* window, KvPictureWidget* clipTo, const CRect& r) {
    const CPoint a = ToClip(window, clipTo, r.TopLeft());
    // Only the origin is mapped; the width and height are kept.
    return CRect(a.x, a.y, a.x + r.Width(), a.y + r.Height());
}

CRect Inflated(const CRect& r, int by) {
    return CRect(r.left - by, r.top - by, r.right + by, r.bottom + by);
}

bool AllZero(const CRect& r) {
    // An all-zero last rectangle means no feedback has been drawn yet, so there is nothing to
    // remove.
    return r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
}

// The handle table: which sides a handle moves (0 left, 1 top, 2 right, 3 bottom, -1 none).
struct HandleSides {
    int x;
    int y;
};
// The index is the handle number. Entries 0 to 3 are the corners: top-left, top-right,
// bottom-right, bottom-left. Entries 4 to 7 are the middles of the top, right, bottom and left
// sides. Entry 8 is the inside.
constexpr HandleSides kSides[9] = {
    {0, 1},  {2, 1},  {2, 3},  {0, 3},   // corners
    {-1, 1}, {2, -1}, {-1, 3}, {0, -1},  // middles of the sides
    {0, 1},                              // the inside moves like the top-left corner
};

// Returns a pointer into r, so that callers can write the side directly. Returns nullptr when the
// side is -1.
std::int32_t* Side(CRect& r, int side) {
    switch (side) {
        case 0:
            return &r.left;
        case 1:
            return &r.top;
        case 2:
            return &r.right;
        case 3:
            return &r.bottom;
        default:
            return nullptr;
    }
}

}  // namespace

// ---- CRectTracker

// The platform's default handle size (its in-place border width) and minimum size (two handles).
CRectTracker::CRectTracker() : m_sizeMin(8, 8), m_nHandleSize(4) {}

// Delegates to the default constructor for the sizes, then copies the rectangle only when one is
// given.
CRectTracker::CRectTracker(const CRect* rect, unsigned style) : CRectTracker() {
    if (rect != nullptr) m_rect = *rect;
    m_nStyle = style;
}

CRectTracker::~CRectTracker() = default;

void CRectTracker::Draw(CDC* dc) const {
    KvDrawTrackerFrame(*dc, m_rect, m_nStyle, GetHandleSize());
}

// The optional rect is used to size the feedback for a given rectangle. Inside handles shrink to
// half the smaller side; for example, a handle size of 4 on a 6 x 20 rectangle gives 6 / 2 = 3.
int CRectTracker::GetHandleSize(const CRect* rect) const {
    const CRect& r = rect != nullptr ? *rect : m_rect;
    int size = m_nHandleSize;
    if ((m_nStyle & resizeOutside) == 0) {
        const int most = std::min(std::abs(r.Width()), std::abs(r.Height()));
        if (size * 2 > most) size = most / 2;
    }
    return size;
}

unsigned CRectTracker::GetHandleMask() const {
    unsigned mask = 0x0F;  // the corners always
    const int size = m_nHandleSize * 3;
    // Bits 4 and 6 (top and bottom middles) appear only when the width minus three handles exceeds
    // 4. With a handle size of 4, a width of 20 shows them (20 - 12 = 8), but a width of 16 does
    // not (16 - 12 = 4). Bits 5 and 7 (right and left middles) follow the same rule for the
    // height.
    if (std::abs(m_rect.Width()) - size > 4) mask |= 0x50;
    if (std::abs(m_rect.Height()) - size > 4) mask |= 0xA0;
    return mask;
}

void CRectTracker::GetTrueRect(CRect* rect) const {
    CRect r = m_rect;
    r.NormalizeRect();
    const int h = GetHandleSize();
    int by = 0;
    // resizeOutside grows the rectangle by a whole handle to cover the outer handles; a hatched
    // border needs one pixel less. The larger of the two wins.
    if (m_nStyle & resizeOutside) by = h;
    if (m_nStyle & hatchedBorder) by = std::max(by, h - 1);
    *rect = Inflated(r, by);
}

void CRectTracker::GetHandleRect(int handle, CRect* rect) const {
    CRect r = m_rect;
    r.NormalizeRect();
    const int h = GetHandleSize();
    // Where KvDrawTrackerFrame draws them: touching the rectangle from outside, or inside it.
    const bool outside = (m_nStyle & resizeOutside) != 0;
    // For an outside rectangle (20, 20, 40, 40) with a handle size of 4, the columns are 16, 28
    // and 40. Handle 5 (right middle) is therefore (40, 28)-(44, 32).
    const int xs[3] = {outside ? r.left - h : r.left, (r.left + r.right - h) / 2,
                       outside ? r.right : r.right - h};
    const int ys[3] = {outside ? r.top - h : r.top, (r.top + r.bottom - h) / 2,
                       outside ? r.bottom : r.bottom - h};
    // Maps each handle number to a column and a row of xs/ys, in the same order as kSides.
    static constexpr int kColumn[8] = {0, 2, 2, 0, 1, 2, 1, 0};
    static constexpr int kRow[8] = {0, 0, 2, 2, 0, 1, 2, 1};
    // Any handle outside 0..7, the inside included, gets an empty rectangle.
    if (handle < 0 || handle > 7) {
        *rect = CRect();
        return;
    }
    const int x = xs[kColumn[handle]];
    const int y = ys[kRow[handle]];
    *rect = CRect(x, y, x + h, y + h);
}

int CRectTracker::HitTestHandles(CPoint point) const {
    CRect r;
    GetTrueRect(&r);
    // A point outside the true rectangle hits nothing.
    if (!r.PtInRect(point)) return hitNothing;
    const unsigned mask = GetHandleMask();
    for (int i = 0; i < 8; ++i) {
        // Hidden handles are skipped, so a point on one falls through to the middle or to nothing.
        if ((mask & (1u << i)) == 0) continue;
        GetHandleRect(i, &r);
        // The first match wins, so corners take priority over middles.
        if (r.PtInRect(point)) return i;
    }
    // Between the handles outside the rectangle is nothing, unless a hatched border is there.
    if ((m_nStyle & hatchedBorder) == 0) {
        r = m_rect;
        r.NormalizeRect();
        if (!r.PtInRect(point)) return hitNothing;
    }
    return hitMiddle;
}

int CRectTracker::HitTest(CPoint point) const {
    CRect r;
    GetTrueRect(&r);
    if (!r.PtInRect(point)) return hitNothing;
    // Handles are tested only for resizable styles; otherwise the whole true rectangle is the
    // middle.
    if (m_nStyle & (resizeInside | resizeOutside)) return HitTestHandles(point);
    return hitMiddle;
}

bool CRectTracker::Track(KvPictureWidget* window, CPoint point, bool allowInvert,
                         KvPictureWidget* clipTo) {
    const int handle = HitTestHandles(point);
    // A miss returns before any loop starts or any state changes.
    if (handle < 0) return false;
    m_bAllowInvert = allowInvert;
    return TrackHandle(handle, window, point, clipTo);
}

bool CRectTracker::TrackRubberBand(KvPictureWidget* window, CPoint point, bool allowInvert) {
    m_bAllowInvert = allowInvert;
    // The band starts as a zero-size rectangle at the press and drags its bottom-right corner. It
    // is never normalised, so it can end as (50, 50, 20, 30).
    m_rect = CRect(point.x, point.y, point.x, point.y);
    return TrackHandle(hitBottomRight, window, point, nullptr);
}

void CRectTracker::GetModifyPointers(int handle, std::int32_t** px, std::int32_t** py, int* x,
                                     int* y) {
    const HandleSides sides = kSides[handle];
    *px = Side(m_rect, sides.x);
    *py = Side(m_rect, sides.y);
    // *x receives the current value of the moved side, which TrackHandle subtracts from the press
    // to get the grab offset. For a side that does not move, the centre is used; that coordinate
    // is never written anyway.
    if (x != nullptr) *x = *px != nullptr ? **px : m_rect.left + std::abs(m_rect.Width()) / 2;
    if (y != nullptr) *y = *py != nullptr ? **py : m_rect.top + std::abs(m_rect.Height()) / 2;
}

void CRectTracker::AdjustRect(int handle, CRect* rect) {
    (void)rect;  // m_rect itself is adjusted, as the platform does
    // Moving the whole rectangle never changes its size.
    if (handle == hitMiddle) return;
    std::int32_t* px;
    std::int32_t* py;
    GetModifyPointers(handle, &px, &py, nullptr, nullptr);
    // A moved side is kept the minimum size away from the opposite one.
    auto enforce = [&](std::int32_t* p, int extent, int minimum, std::int32_t& low,
                       std::int32_t& high) {
        if (p == nullptr) return;
        // With inversion off, a negative extent counts as too small and is flipped to the normal
        // side. For example, dragging the right side of (10, 10, 43, 44) to -1 gives a width of
        // -11, so right becomes 10 + 8 = 18. With inversion on, the sign is kept.
        const int absolute = m_bAllowInvert ? std::abs(extent) : extent;
        if (absolute >= minimum) return;
        // A zero extent is treated as positive.
        const int sign = absolute != 0 ? extent / absolute : 1;
        // Only the side that the handle moved is rewritten; the opposite side stays fixed.
        if (p == &low)
            low = high - sign * minimum;
        else
            high = low + sign * minimum;
    };
    enforce(px, m_rect.Width(), m_sizeMin.cx, m_rect.left, m_rect.right);
    enforce(py, m_rect.Height(), m_sizeMin.cy, m_rect.top, m_rect.bottom);
}

void CRectTracker::OnChangedRect(const CRect&) {}

void CRectTracker::DrawDragRect(CDC* dc, const CRect& rect, CSize size, const CRect& last,
                                CSize lastSize) {
    // Only a KvPainterDC can show this feedback; any other DC draws nothing.
    auto* painterDC = dynamic_cast<KvPainterDC*>(dc);
    if (painterDC == nullptr) return;
    QPainter& p = painterDC->Painter();
    p.save();
    // Inverting the destination twice restores it, which is how the previous band is removed.
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    auto band = [&p](const CRect& r, CSize s) {
        if (r.IsRectEmpty() || (s.cx <= 0 && s.cy <= 0)) return;
        // The band thickness is capped near half the rectangle. When nothing is left inside, the
        // whole rectangle is filled instead.
        const int sx = std::min(s.cx, r.Width() / 2 + 1);
        const int sy = std::min(s.cy, r.Height() / 2 + 1);
        const CRect inner(r.left + sx, r.top + sy, r.right - sx, r.bottom - sy);
        if (inner.IsRectEmpty()) {
            p.fillRect(QRect(r.left, r.top, r.Width(), r.Height()), Qt::black);
            return;
        }
        // The four strips do not overlap. A pixel inverted twice would cancel itself out.
        p.fillRect(QRect(r.left, r.top, r.Width(), sy), Qt::black);
        p.fillRect(QRect(r.left, inner.bottom, r.Width(), r.bottom - inner.bottom), Qt::black);
        p.fillRect(QRect(r.left, inner.top, sx, inner.Height()), Qt::black);
        p.fillRect(QRect(inner.right, inner.top, r.right - inner.right, inner.Height()), Qt::black);
    };
    // The old band is inverted back first, then the new band is drawn.
    if (!AllZero(last)) band(last, lastSize);
    band(rect, size);
    p.restore();
}

void CRectTracker::DrawTrackerRect(const CRect* rect, KvPictureWidget* clipTo, CDC* dc,
                                   KvPictureWidget* window) {
    CRect r = *rect;
    r.NormalizeRect();
    r = ToClip(window, clipTo, r);
    CSize size(0, 0);
    // A final erase leaves the size at zero, so band() draws nothing new and only removes the last
    // band.
    if (!m_bFinalErase) {
        if (m_nStyle & hatchedBorder) {
            // The border sits outside the rectangle. For (15, 12, 35, 32) the handle size is 4, so
            // the band is 3 pixels wide on (12, 9, 38, 35), and (14, 11) lies inside it.
            size.cx = size.cy = std::max(1, GetHandleSize(&r) - 1);
            r = Inflated(r, size.cx);
        } else {
            size = CSize(1, 1);
        }
    }
    // An erase that is not final draws nothing but records the old band. The next draw then
    // removes it while drawing the new one.
    if (m_bFinalErase || !m_bErase) DrawDragRect(dc, r, size, m_rectLast, m_sizeLast);
    m_rectLast = r;
    m_sizeLast = size;
}

bool CRectTracker::TrackHandle(int handle, KvPictureWidget* window, CPoint point,
                               KvPictureWidget* clipTo) {
    if (QWidget::mouseGrabber() != nullptr) return false;
    const int width = m_rect.Width();
    const int height = m_rect.Height();
    std::int32_t* px;
    std::int32_t* py;
    int xDiff;
    int yDiff;
    // This is the offset between the press and the grabbed side. Pressing the middle of (10, 10,
    // 30, 30) at (20, 20) gives an offset of 10, 10, so a release at (25, 22) yields (15, 12, 35,
    // 32).
    GetModifyPointers(handle, &px, &py, &xDiff, &yDiff);
    xDiff = point.x - xDiff;
    yDiff = point.y - yDiff;
    const CRect saved = m_rect;
    bool moved = false;
    // Starting from an empty last rectangle means the first feedback removes nothing.
    m_rectLast = CRect();
    m_sizeLast = CSize();
    m_bErase = m_bFinalErase = false;

    KvPictureWidget* target = clipTo != nullptr ? clipTo : window;
    // What waits to be painted is painted before the feedback goes on the picture.
    target->repaint();
    // The DC is held in an optional so it can be destroyed right after the loop, before the
    // rectangle is settled and the result computed.
    std::optional<KvClientDC> client(std::in_place, *target, nullptr);
    CDC* dc = &client->DC();
    const bool ran = RunTrackLoop(window, false, [&](const TrackEvent& e) {
        switch (e.kind) {
            case TrackEvent::Move:
            case TrackEvent::Release: {
                const CRect old = m_rect;
                if (px != nullptr) *px = e.point.x - xDiff;
                if (py != nullptr) *py = e.point.y - yDiff;
                // For the middle, px and py are left and top, so the size is restored from the
                // saved width and height.
                if (handle == hitMiddle) {
                    m_rect.right = m_rect.left + width;
                    m_rect.bottom = m_rect.top + height;
                }
                AdjustRect(handle, &m_rect);
                m_bFinalErase = e.kind == TrackEvent::Release;
                if (old != m_rect || m_bFinalErase) {
                    if (moved) {
                        // On release this call really removes the last band; otherwise it only
                        // records it for the draw below.
                        m_bErase = true;
                        DrawTrackerRect(&old, clipTo, dc, window);
                    }
                    OnChangedRect(old);
                    // moved is set only by a Move. A release with no Move before it therefore
                    // leaves the rectangle unchanged through the restore below.
                    if (!m_bFinalErase) moved = true;
                }
                if (m_bFinalErase) return true;
                if (old != m_rect) {
                    m_bErase = false;
                    DrawTrackerRect(&m_rect, clipTo, dc, window);
                }
                // The picture is shown with the feedback after every Move.
                target->ShowPicture();
                return false;
            }
            case TrackEvent::Cancel:
                // The band is removed with a final erase before the saved rectangle is restored.
                if (moved) {
                    m_bErase = m_bFinalErase = true;
                    DrawTrackerRect(&m_rect, clipTo, dc, window);
                }
                m_rect = saved;
                return true;
            case TrackEvent::LostCapture:
                // Lost capture ends the loop and keeps m_rect as it is.
                return true;
        }
        return true;
    });
    client.reset();
    if (!moved) m_rect = saved;
    m_bErase = m_bFinalErase = false;
    // Returns true only when the loop ran and the rectangle changed. A drag back to the start
    // returns false.
    return ran && saved != m_rect;
}

// ---- CMarkerTracker

unsigned CMarkerTracker::GetHandleMask() const {
    // With no handle bits set, every point inside the true rectangle hits the middle, so even a
    // corner only moves a marker.
    return 0;
}

// ---- The ellipse and circle trackers

namespace {

// The shared feedback of the ellipse and circle trackers: the last shape drawn again (which
// removes it), then the new one, in R2_NOTXORPEN; nothing in an erase call that is not the
// final erase.
template <class DrawShape>
void InvertShapeFeedback(CRectTracker& tracker, const CRect* rect, KvPictureWidget* clipTo, CDC* dc,
                         KvPictureWidget* window, bool erase, bool finalErase, CRect& last,
                         CSize& lastSize, DrawShape draw) {
    CRect r = *rect;
    r.NormalizeRect();
    r = ToClip(window, clipTo, r);
    // n is the feedback thickness. It stays 0 for a final erase, which then only removes the last
    // shape.
    int n = 0;
    if (!finalErase) {
        if (tracker.m_nStyle & CRectTracker::hatchedBorder) {
            n = std::max(1, tracker.GetHandleSize(&r) - 1);
            r = Inflated(r, n);
        } else {
            n = 1;
        }
    }
    // This follows the same rule as DrawTrackerRect: an erase that is not final just records the
    // shape. With R2_NOTXORPEN, drawing a shape twice restores the pixels.
    if (!erase || finalErase) {
        const int old = dc->SetROP2(R2_NOTXORPEN);
        if (!AllZero(last)) draw(last, n);
        draw(r, n);
        dc->SetROP2(old);
    }
    last = r;
    lastSize = CSize(n, n);
}

CRect Deflated(const CRect& r, int by) {
    return CRect(r.left + by, r.top + by, r.right - by, r.bottom - by);
}

}  // namespace

CEllipseTracker::CEllipseTracker(const CRect* rect, unsigned style) : CRectTracker(rect, style) {}

CEllipseTracker::~CEllipseTracker() = default;

void CEllipseTracker::DrawTrackerRect(const CRect* rect, KvPictureWidget* clipTo, CDC* dc,
                                      KvPictureWidget* window) {
    const CPen previous = dc->SelectObject(m_Pen);
    InvertShapeFeedback(*this, rect, clipTo, dc, window, m_bErase, m_bFinalErase, m_rectLast,
                        m_sizeLast, [dc](const CRect& r, int n) {
                            // Undoes the hatched inflation, so the ellipse is drawn on the tracked
                            // rectangle itself.
                            const CRect e = Deflated(r, n);
                            dc->Ellipse(e.left, e.top, e.right, e.bottom);
                        });
    if (m_Pen.GetSafeHandle()) dc->SelectObject(previous);
}

void CEllipseTracker::AdjustRect(int handle, CRect* rect) {
    CRectTracker::AdjustRect(handle, rect);
}

void CEllipseTracker::OnChangedRect(const CRect&) {}

CCircleTracker::CCircleTracker(const CRect* rect, unsigned style) : CRectTracker(rect, style) {}

CCircleTracker::~CCircleTracker() = default;

void CCircleTracker::DrawCircle(CDC* dc, const CRect& rect) {
    const int l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    // The outline is inset by 3 pixels. Its start and end radials both point at the bottom-right
    // corner.
    dc->Arc(l + 3, t + 3, r - 3, b - 3, r, b, r, b);
    const int cx = (l + r) / 2;
    const int cy = (t + b) / 2;
    // The arm length comes from the width. Width 14 gives 1, so no cross is drawn. Width 15 gives
    // 2, width 46 gives 9, and width 47 gives 10. Every wider circle stays capped at 10.
    const int a = (r - l - 7) / 4;
    if (a < 2) return;
    const int arm = std::min(a, 10);
    dc->MoveTo(cx - arm, cy);
    // LineTo stops before its end point, so the +1 lets the arm reach cx + arm, giving 2 * arm + 1
    // pixels.
    dc->LineTo(cx + arm + 1, cy);
    dc->MoveTo(cx, cy - arm);
    dc->LineTo(cx, cy + arm + 1);
}

void CCircleTracker::DrawTrackerRect(const CRect* rect, KvPictureWidget* clipTo, CDC* dc,
                                     KvPictureWidget* window) {
    InvertShapeFeedback(*this, rect, clipTo, dc, window, m_bErase, m_bFinalErase, m_rectLast,
                        m_sizeLast, [dc](const CRect& r, int) { DrawCircle(dc, r); });
}

void CCircleTracker::AdjustRect(int handle, CRect* rect) {
    CRectTracker::AdjustRect(handle, rect);
    // The height is forced to the width after the base adjustment. Dragging the right side of (20,
    // 20, 40, 40) to 50 therefore yields (20, 20, 50, 50).
    rect->bottom = rect->top + (rect->right - rect->left);
}

void CCircleTracker::OnChangedRect(const CRect&) {}

// ---- CLineTracker

CLineTracker::CLineTracker(CPoint first, CPoint second, int handleSize, COLORREF firstColour,
                           COLORREF secondColour)
    : m_First(first),
      m_Second(second),
      m_Cursors{Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SizeAllCursor},
      m_HandleSize(handleSize),
      m_FirstColour(firstColour),
      m_SecondColour(secondColour) {}

CLineTracker::~CLineTracker() = default;

void CLineTracker::GetHandleRect(int handle, CRect* rect) const {
    if (handle != 0 && handle != 1) {
        *rect = CRect();
        return;
    }
    const CPoint p = handle == 0 ? m_First : m_Second;
    // The square is centred on the point. A size of 5 at (40, 10) gives (38, 8, 43, 13). PtInRect
    // excludes the right edge, so with size 6 at (10, 10), the point (13, 7) misses.
    const int h2 = m_HandleSize / 2;
    *rect = CRect(p.x - h2, p.y - h2, p.x - h2 + m_HandleSize, p.y - h2 + m_HandleSize);
}

void CLineTracker::Draw(CDC* dc) const {
    const CBrush first(m_FirstColour);
    const CBrush second(m_SecondColour);
    CRect r;
    GetHandleRect(0, &r);
    // The previous brush is kept and selected back after both squares are filled.
    const CBrush previous = dc->SelectObject(first);
    dc->Rectangle(r.left, r.top, r.right, r.bottom);
    GetHandleRect(1, &r);
    dc->SelectObject(second);
    dc->Rectangle(r.left, r.top, r.right, r.bottom);
    dc->SelectObject(previous);
}

int CLineTracker::HitTest(CPoint point) const {
    CRect r;
    GetHandleRect(0, &r);
    // The first handle is tested first, so when the two handles overlap it wins.
    if (r.PtInRect(point)) return 0;
    GetHandleRect(1, &r);
    if (r.PtInRect(point)) return 1;
    return HitTestLine(point) ? 2 : -1;
}

int CLineTracker::HitTestLine(CPoint point) const {
    // 64-bit values keep the squared length from overflowing.
    const std::int64_t dx = static_cast<std::int64_t>(m_Second.x) - m_First.x;
    const std::int64_t dy = static_cast<std::int64_t>(m_Second.y) - m_First.y;
    const std::int64_t length = dx * dx + dy * dy;
    double t = 0;
    // A length of at most 2 means the points are at most one diagonal step apart; only the
    // distance to the first point is used then.
    if (length > 2) {
        t = (static_cast<double>(point.y - m_First.y) * dy +
             static_cast<double>(point.x - m_First.x) * dx) /
            static_cast<double>(length);
        // Clamping to 0..1 measures the distance to the nearest end when the point lies beyond the
        // segment.
        t = std::clamp(t, 0.0, 1.0);
    }
    const double nx = m_First.x + dx * t;
    const double ny = m_First.y + dy * t;
    const double distance = std::hypot(point.x - nx, point.y - ny);
    // The distance is truncated before comparing. On (0, 0)-(30, 40), the point (7, 3) gives t =
    // 330 / 2500 = 0.132 and a distance of 3.8, which hits; (5, 0) gives 4.0, which misses.
    return static_cast<std::int64_t>(distance) < 4;
}

int CLineTracker::SetCursor(KvPictureWidget* window, unsigned hitTest) {
    // Only client-area queries set a cursor.
    if (hitTest != HTCLIENT) return false;
    const QPoint q = window->mapFromGlobal(QCursor::pos());
    const int part = HitTest(CPoint(q.x(), q.y()));
    if (part == -1) return false;
    // The cursors are indexed by part: 0 and 1 for the ends, 2 for the line.
    window->setCursor(m_Cursors[part]);
    return true;
}

int CLineTracker::Track(KvPictureWidget* window, CPoint point, KvPictureWidget* clipTo) {
    const int part = HitTest(point);
    if (part == -1) return 0;
    return TrackHandle(part, window, point, clipTo);
}

void CLineTracker::DrawTrackerLine(const CRect* points, CDC* dc) {
    // R2_NOT inverts, so drawing the same line again removes it.
    const int old = dc->SetROP2(R2_NOT);
    dc->MoveTo(points->left, points->top);
    dc->LineTo(points->right, points->bottom);
    dc->SetROP2(old);
}

void CLineTracker::ChangeCursor() {}

int CLineTracker::TrackHandle(int part, KvPictureWidget* window, CPoint point,
                              KvPictureWidget* clipTo) {
    if (QWidget::mouseGrabber() != nullptr) return 0;
    const CPoint savedFirst = m_First;
    const CPoint savedSecond = m_Second;
    KvPictureWidget* target = clipTo != nullptr ? clipTo : window;
    target->repaint();
    std::optional<KvClientDC> client(std::in_place, *target, nullptr);
    CDC* dc = &client->DC();
    CPoint last = point;
    // Nothing is drawn until the first event, so there is nothing to remove at first.
    std::optional<CRect> drawn;
    auto line = [&]() {
        const CPoint a = ToClip(window, clipTo, m_First);
        const CPoint b = ToClip(window, clipTo, m_Second);
        return CRect(a.x, a.y, b.x, b.y);
    };
    // The result is 1 unless the drag is cancelled; lost capture also returns 1.
    int result = 1;
    RunTrackLoop(window, false, [&](const TrackEvent& e) {
        switch (e.kind) {
            case TrackEvent::Move:
            case TrackEvent::Release:
                if (drawn) DrawTrackerLine(&*drawn, dc);
                if (part == 0) {
                    m_First = e.point;
                } else if (part == 1) {
                    m_Second = e.point;
                } else {
                    // The whole line moves by the pointer's step since the last event, starting
                    // from the press. With the press at (1, 15), moves to (25, 40) and then (26,
                    // 40) shift (10, 10) to (35, 35).
                    const int dx = e.point.x - last.x;
                    const int dy = e.point.y - last.y;
                    m_First = CPoint(m_First.x + dx, m_First.y + dy);
                    m_Second = CPoint(m_Second.x + dx, m_Second.y + dy);
                    last = e.point;
                }
                // The line is mapped into the clip window's coordinates before drawing.
                drawn = line();
                DrawTrackerLine(&*drawn, dc);
                if (e.kind == TrackEvent::Release) {
                    // The second draw removes the line, so nothing is left on the picture after a
                    // release.
                    DrawTrackerLine(&*drawn, dc);
                    return true;
                }
                target->ShowPicture();
                return false;
            case TrackEvent::Cancel:
                if (drawn) DrawTrackerLine(&*drawn, dc);
                m_First = savedFirst;
                m_Second = savedSecond;
                result = 0;
                return true;
            case TrackEvent::LostCapture:
                return true;
        }
        return true;
    });
    return result;
}

int CLineTracker::TrackRubberLine(KvPictureWidget* window, CPoint start) {
    if (QWidget::mouseGrabber() != nullptr) return 0;
    window->repaint();
    KvClientDC client(*window, nullptr);
    CDC* dc = &client.DC();
    std::optional<CRect> drawn;
    int result = 0;
    // Other input is dropped, so keys other than Escape, wheel events and shortcuts never reach
    // any widget while the rubber line runs.
    RunTrackLoop(window, true, [&](const TrackEvent& e) {
        switch (e.kind) {
            case TrackEvent::Move:
                if (drawn) DrawTrackerLine(&*drawn, dc);
                // Each move removes the previous inverted line and draws a new one from start.
                drawn = CRect(start.x, start.y, e.point.x, e.point.y);
                DrawTrackerLine(&*drawn, dc);
                window->ShowPicture();
                return false;
            case TrackEvent::Release:
                m_First = start;
                m_Second = e.point;
                result = 1;
                return true;
            case TrackEvent::Cancel:
            // Cancel and lost capture leave m_First and m_Second unchanged and return 0.
            case TrackEvent::LostCapture:
                return true;
        }
        return true;
    });
    return result;
}
