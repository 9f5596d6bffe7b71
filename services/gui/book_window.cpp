/*
 * Implements the display-book model's window calls on a Qt picture widget. An invalidation marks
 * the content dirty and schedules a Qt repaint of the requested area. A tracker runs on the
 * window, and its final rectangle is written back into the request. Mouse events are turned into
 * the platform's flags and client points.
 */
#include "services/gui/book_window.h"

#include "services/gui/input_map.h"
#include "services/gui/trackers.h"

KvBookWindow::KvBookWindow(QWidget* parent) : KvPictureWidget(parent) {}

KvBookWindow::~KvBookWindow() = default;

void KvBookWindow::InvalidateRect(const CRect* rect, bool) {
    // The whole page is drawn again in any case; only the area shown anew is limited.
    SetContentDirty(true);
    if (rect == nullptr)
        update();
    else
        update(QRect(rect->left, rect->top, rect->Width(), rect->Height()).normalized());
}

bool KvBookWindow::HasFocus() const {
    return hasFocus();
}

bool KvBookWindow::InputPending() {
    return false;
}

bool KvBookWindow::Track(KvTrackerRequest& request, CPoint point) {
    bool changed = false;
    // The final rectangle is copied back whether or not the tracker reports a change.
    auto run = [&](CRectTracker& tracker) {
        tracker.m_nHandleSize = request.handleSize;
        changed = tracker.Track(this, point, false, nullptr);
        request.rect = tracker.m_rect;
    };
    switch (request.shape) {
        case KvTrackerRequest::Rectangle: {
            CRectTracker tracker(&request.rect, request.style);
            run(tracker);
            break;
        }
        case KvTrackerRequest::Marker: {
            CMarkerTracker tracker(&request.rect, request.style);
            // The shape-specific fields are set before run starts the tracker's loop.
            tracker.m_Size = request.size;
            run(tracker);
            break;
        }
        case KvTrackerRequest::Ellipse: {
            CEllipseTracker tracker(&request.rect, request.style);
            tracker.m_Pen = request.pen;
            run(tracker);
            break;
        }
    }
    Invalidate();
    return changed;
}

bool KvBookWindow::TrackRubberBand(CPoint point, CRect& rect) {
    CRectTracker tracker;
    const bool done = tracker.TrackRubberBand(this, point, true);
    rect = tracker.m_rect;
    Invalidate();
    return done;
}

void KvBookWindow::MouseMessage(const QSinglePointEvent& event, unsigned& flags, CPoint& point) {
    // The key state is synced first, so handlers that query it see the same modifiers as the
    // flags.
    KvSyncModifierKeys(event.modifiers());
    flags = KvMouseFlags(event.buttons(), event.modifiers());
    // The event position is fractional; toPoint rounds it to the nearest pixel.
    const QPoint p = event.position().toPoint();
    point = CPoint(p.x(), p.y());
}
