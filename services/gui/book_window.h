// KvBookWindow: a picture widget that is the display-book model's window (CWnd,
// services/platform/wnd.h): what the display-book control and Kvdesk's book view share. The model
// invalidates it (the whole page is drawn again at the next paint), asks it whether it has the
// focus or input is waiting, and runs trackers on it (services/gui/trackers.h).
#pragma once

#include <QMouseEvent>

#include "services/gui/picture_widget.h"
#include "services/platform/wnd.h"

class KvBookWindow : public KvPictureWidget, public CWnd {
public:
    explicit KvBookWindow(QWidget* parent = nullptr);
    ~KvBookWindow() override;

    void InvalidateRect(const CRect* rect, bool erase) override;
    bool HasFocus() const override;
    // Qt hands input over only from its event loop: nothing is ever seen waiting.
    bool InputPending() override;
    // The tracker of the request's shape, or a rubber band; the window is repainted afterwards,
    // so that no feedback stays.
    bool Track(KvTrackerRequest& request, CPoint point) override;
    bool TrackRubberBand(CPoint point, CRect& rect) override;

protected:
    // A mouse event as the platform's message: the key state's modifiers brought in line with the
    // event, its MK_* flags and its client point.
    static void MouseMessage(const QSinglePointEvent& event, unsigned& flags, CPoint& point);
};
