// KvBookWindow: a picture widget that is the display-book model's window (CWnd,
// services/platform/wnd.h): what the display-book control and Kvdesk's book view share. The model
// invalidates it (the whole page is drawn again at the next paint), asks it whether it has the
// focus or input is waiting, and runs trackers on it (services/gui/trackers.h).
#pragma once

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <type_traits>

#include "services/gui/input_map.h"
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

    // Qt's input events as the platform's messages, for the windows' event handlers: each calls
    // the window's handler of the message through run, the window's guard against what handlers
    // throw (a callable taking the call).

    // A handler of mouse messages (flags, client point); the window is known from the call.
    template <class Window>
    using MouseHandler = std::type_identity_t<void (Window::*)(unsigned, CPoint)>;

    // The handler of the event's button, left, right or middle (null: the window has none), with
    // the MK_* flags and the client point.
    template <class Window, class Run>
    static void ButtonMessage(const QMouseEvent& event, Window& window, MouseHandler<Window> left,
                              MouseHandler<Window> right, MouseHandler<Window> middle, Run run) {
        unsigned flags = 0;
        CPoint point;
        MouseMessage(event, flags, point);
        MouseHandler<Window> handler = nullptr;
        switch (event.button()) {
            case Qt::LeftButton:
                handler = left;
                break;
            case Qt::RightButton:
                handler = right;
                break;
            case Qt::MiddleButton:
                handler = middle;
                break;
            default:
                break;
        }
        if (handler != nullptr) run([&] { (window.*handler)(flags, point); });
    }

    // A move of the mouse, with the flags and the client point.
    template <class Window, class Run>
    static void MoveMessage(const QMouseEvent& event, Window& window, MouseHandler<Window> move,
                            Run run) {
        unsigned flags = 0;
        CPoint point;
        MouseMessage(event, flags, point);
        run([&] { (window.*move)(flags, point); });
    }

    // A turn of the wheel (its vertical angle, cut to a short) with the flags and the client
    // point; a turn of 0 (a sideways scroll) only when zeroToo. The event is taken.
    template <class Window, class Run>
    static void WheelMessage(QWheelEvent& event, Window& window,
                             bool (Window::*wheel)(unsigned, short, CPoint), Run run,
                             bool zeroToo) {
        unsigned flags = 0;
        CPoint point;
        MouseMessage(event, flags, point);
        const int delta = std::clamp(event.angleDelta().y(), -32768, 32767);
        if (delta != 0 || zeroToo)
            run([&] { (window.*wheel)(flags, static_cast<short>(delta), point); });
        event.accept();
    }

    // A key let go, with its virtual key, a repeat count of 1 and the flags; a held key's
    // repeats end with one key-up, so the repeats' releases are passed over.
    template <class Window, class Run>
    static void KeyUpMessage(const QKeyEvent& event, Window& window,
                             void (Window::*up)(unsigned, unsigned, unsigned), Run run) {
        if (event.isAutoRepeat()) return;
        KvTrackKeyEvent(event);
        const auto key = static_cast<unsigned>(KvVirtualKey(event));
        run([&] { (window.*up)(key, 1, KvKeyFlags(event)); });
    }
};
