/*
 * Shows one page of a book through the view transform m_Transform and routes the user's input to
 * it. Public operations take a Hold on the busy flag, change the book, page or transform, then
 * call OnChangePage or OnChangeZoom and Invalidate. The Do* helpers do the same work under a hold
 * their caller already owns, so one public call can reuse another's work without tripping the
 * flag. Qt events reach the On* handlers wrapped in Guarded. Those handlers ask the focus element
 * first through AskFocus and fall back to panning, paging, zooming or the page's own handling.
 * m_FitPending records that a page still has to be fitted to the window.
 */
#include "services/gui/kvgraphbookctrl.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "services/gui/input_map.h"
#include "services/gui/trackers.h"
#include "services/kernel/exception.h"
#include "services/platform/keystate.h"

namespace {

// One zoom step: 1.3 as a single-precision value, and its reciprocal.
constexpr double kZoomInFactor = 1.2999999523162842;
constexpr double kZoomOutFactor = 0.7692307974459868;

bool IsArrow(int key) {
    return key == Qt::Key_Left || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down;
}

}  // namespace

// ---- The busy flag

KvGraphBookCtrl::Hold::Hold(KvGraphBookCtrl& ctrl) : m_Ctrl(ctrl) {
    // If Lock throws, the constructor never completes and ~Hold does not run, so the flag owned by
    // the earlier holder is left set.
    m_Ctrl.Lock();
}

KvGraphBookCtrl::Hold::~Hold() {
    m_Ctrl.Unlock();
}

void KvGraphBookCtrl::Lock() {
    // A second hold while one is alive throws here. An example is a public zoom called by a focus
    // element during OnLButtonDown, which holds for its whole run.
    if (m_Busy)
        throw KvException(
            "KvGRaphBookCtrl ya está ocupado y no puede procesar nada más concurrentemente");
    m_Busy = true;
}

void KvGraphBookCtrl::Unlock() {
    m_Busy = false;
}

template <class F>
void KvGraphBookCtrl::Guarded(F f) {
    // KvException and std::exception are shown in a box instead of escaping into Qt's event loop;
    // exceptions of any other type still propagate.
    try {
        f();
    } catch (const KvException& e) {
        KvExcepBox(e);
    } catch (const std::exception& e) {
        KvExcepBox(KvException("%s", e.what()));
    }
}

template <class F>
bool KvGraphBookCtrl::AskFocus(F f) {
    // False means no one took the event, so the caller goes on to its own default handling.
    // Otherwise the element's return value says whether it consumed the event.
    if (m_Book == nullptr || m_Focus == nullptr) return false;
    KvClientDC client(*this, this);
    KvGraphContext ctx{this, &client.DC(), &m_Transform, m_Book};
    return f(*m_Focus, ctx);
}

// ---- Construction

KvGraphBookCtrl::KvGraphBookCtrl(QWidget* parent) : KvBookWindow(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // With mouse tracking on, moves arrive with no button held, so focus elements see hovering
    // through OnMouseMove.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

KvGraphBookCtrl::~KvGraphBookCtrl() {
    if (IsLocked()) KvVerifyFun("!IsLocked()", __FILE__, __LINE__, nullptr);
    if (m_OwnsBook) delete m_Book;
}

// ---- Books and pages

void KvGraphBookCtrl::Show(KvGraphBook* book, bool owns) {
    Hold hold(*this);
    m_Focus = nullptr;
    m_FitPending = true;
    // 0 stands for "no book", so the first book shown always counts as a change of orientation.
    const int oldOrientation = m_Book == nullptr ? 0 : m_Book->YAxisUpP() ? -1 : 1;
    // Showing the owned book again must not delete it.
    if (m_OwnsBook && m_Book != book) delete m_Book;
    m_Book = book;
    m_OwnsBook = owns;
    m_ActivePage = nullptr;
    if (book != nullptr) {
        // The index is kept across books. A book with fewer pages falls back to its first page and
        // index 0.
        m_ActivePage = book->FindPageByIndex(m_ActiveIndex);
        if (m_ActivePage == nullptr) {
            m_ActiveIndex = 0;
            m_ActivePage = book->GetFirstPage();
        }
        const int orientation = book->YAxisUpP() ? -1 : 1;
        // There are three cases. With auto-adjust on and the same orientation, the transform is
        // kept but refitted. With the orientation changed, the transform is reset to an identity,
        // mirrored for y-up, and then fitted. With auto-adjust off and the same orientation, the
        // user's zoom and pan stay untouched.
        if (m_AutoViewportAdjust || orientation != oldOrientation) {
            if (!m_AutoViewportAdjust || orientation != oldOrientation) {
                m_Transform.SetIdentity();
                m_Transform.Scale(1, orientation);  // y up on the screen for a y-up book
            }
            // When there is no page to fit, m_FitPending stays true, so the next page shown
            // through FitIfShownChanged is fitted.
            if (m_ActivePage != nullptr) {
                ResetViewportToWindow(0);
                m_FitPending = false;
            }
        } else {
            m_FitPending = false;
        }
    }
    OnChangePage();
    Invalidate();
}

void KvGraphBookCtrl::DoShowPage(int index) {
    const KvGraphPage* shown = m_ActivePage;
    if (m_Book != nullptr) {
        m_Focus = nullptr;
        const int count = m_Book->GetBookLength();
        if (count == 0) {
            m_ActiveIndex = 0;
            m_ActivePage = nullptr;
        } else {
            // For example, with 3 pages an index of 7 becomes 2 and an index of -1 becomes 0.
            index = std::clamp(index, 0, count - 1);
            m_ActivePage = m_Book->FindPageByIndex(index);
            m_ActiveIndex = index;
        }
        FitIfShownChanged(shown);
    } else {
        m_ActiveIndex = 0;
        m_ActivePage = nullptr;
    }
    OnChangePage();
    Invalidate();
}

// Each page is fitted to its own extent when it is shown, and a pending fit is made.
void KvGraphBookCtrl::FitIfShownChanged(const KvGraphPage* shown) {
    if (m_ActivePage != nullptr && (m_FitPending || m_ActivePage != shown)) {
        ResetViewportToWindow(0);
        m_FitPending = false;
    }
}

void KvGraphBookCtrl::ShowPage(int index) {
    Hold hold(*this);
    DoShowPage(index);
}

void KvGraphBookCtrl::ShowPage(KvGraphPage* page) {
    Hold hold(*this);
    m_Focus = nullptr;
    const KvGraphPage* shown = m_ActivePage;
    if (page == nullptr) {
        m_ActivePage = nullptr;
    } else if (m_Book != nullptr) {
        // GetPageIndex is called before m_ActivePage changes, so a throw leaves the page shown as
        // it was. A non-null page without a book leaves the page and index alone.
        m_ActiveIndex = m_Book->GetPageIndex(page);
        m_ActivePage = page;
    }
    FitIfShownChanged(shown);
    OnChangePage();
    Invalidate();
}

void KvGraphBookCtrl::DoDeletePage(int index) {
    if (m_Book == nullptr) return;
    m_Book->DeletePage(index);
    // The old index is reshown through DoShowPage's clamping. Deleting the active last page of 3
    // (index 2) shows the new last page, index 1, and since that is a different page it is
    // refitted.
    DoShowPage(m_ActiveIndex);
}

void KvGraphBookCtrl::DeletePage(int index) {
    Hold hold(*this);
    DoDeletePage(index);
}

void KvGraphBookCtrl::DeletePage(KvGraphPage* page) {
    Hold hold(*this);
    if (m_Book == nullptr) return;
    // Calls DoDeletePage rather than DeletePage(int), since the public overload would take a
    // second hold and throw.
    DoDeletePage(m_Book->GetPageIndex(page));
}

void KvGraphBookCtrl::ClearDisplay() {
    Hold hold(*this);
    if (m_OwnsBook) delete m_Book;
    m_OwnsBook = false;
    m_Book = nullptr;
    // m_ActiveIndex is kept, so a book shown next opens at the same index if it has that page.
    m_ActivePage = nullptr;
    m_Focus = nullptr;
    Invalidate();
}

int KvGraphBookCtrl::GetActivePageIndex() const {
    if (m_Book == nullptr || m_ActivePage == nullptr) return -1;
    return m_Book->GetPageIndex(m_ActivePage);
}

int KvGraphBookCtrl::GetBookLength() const {
    return m_Book == nullptr ? 0 : m_Book->GetBookLength();
}

// ---- Zoom and fit

CRect KvGraphBookCtrl::ClientRect() const {
    return CRect(0, 0, width(), height());
}

CPoint KvGraphBookCtrl::ClientCentre() const {
    const CRect c = ClientRect();
    return CPoint((c.left + c.right) / 2, (c.top + c.bottom) / 2);
}

void KvGraphBookCtrl::Zoom(double factor, CPoint about) {
    // Moving the point about to the origin, scaling, then moving it back keeps that client point
    // in place while distances around it scale by factor.
    m_Transform.Translate(-about.x, -about.y);
    m_Transform.Scale(factor);
    m_Transform.Translate(about.x, about.y);
    OnChangeZoom();
    Invalidate();
}

void KvGraphBookCtrl::SetZoom(double zoom) {
    SetZoom(zoom, ClientCentre());
}

void KvGraphBookCtrl::SetZoom(double zoom, CPoint point) {
    Hold hold(*this);
    // The current scale is read as |a00|, so a mirrored x axis still counts as positive. For
    // example, a current scale of 2 and a requested zoom of 3 give a factor of 1.5.
    Zoom(zoom / std::fabs(m_Transform(0, 0)), point);
}

void KvGraphBookCtrl::ZoomIn() {
    ZoomIn(ClientCentre());
}

void KvGraphBookCtrl::ZoomIn(CPoint point) {
    Hold hold(*this);
    Zoom(kZoomInFactor, point);
}

void KvGraphBookCtrl::ZoomOut() {
    ZoomOut(ClientCentre());
}

void KvGraphBookCtrl::ZoomOut(CPoint point) {
    Hold hold(*this);
    Zoom(kZoomOutFactor, point);
}

double KvGraphBookCtrl::GetZoom() const {
    return std::fabs(m_Transform(0, 0));
}

bool KvGraphBookCtrl::ZoomP(double zoom) const {
    // This is a tolerance comparison, since repeated zoom steps rarely land exactly on a given
    // scale.
    return std::fabs(GetZoom() - zoom) < 1e-6;
}

void KvGraphBookCtrl::FitRect(const KvRect& rect, double maxZoom) {
    // An empty rectangle (nothing to show) would make an absurd scale: the view stays.
    if (rect.EmptyP()) return;
    const CRect client = ClientRect();
    const double cw = client.Width();
    const double ch = client.Height();
    const double w = rect.x1 - rect.x0;
    const double h = rect.y1 - rect.y0;
    // A mirrored axis stays mirrored.
    const bool xUp = m_Transform(0, 0) > 0;
    const bool yUp = m_Transform(1, 1) > 0;
    // The floor of 1e-100 stops a zero-width or zero-height rectangle (a horizontal line, say)
    // from dividing by zero; the resulting huge scale is cut only by maxZoom.
    double kx = cw / std::max(w, 1e-100);
    double ky = ch / std::max(h, 1e-100);
    if (maxZoom != 0) {
        kx = std::min(maxZoom, kx);
        ky = std::min(maxZoom, ky);
    }
    double sx = kx;
    double sy = ky;
    // Worked example: a client of 800x600 and a rect of 400x100 give kx 2 and ky 6. With the
    // aspect ratio kept, both become 2, and the offsets (800-800)/2 = 0 and (600-200)/2 = 200
    // centre the rect vertically.
    if (m_KeepAspectRatio) sx = sy = std::min(kx, ky);
    if (!xUp) sx = -sx;
    if (!yUp) sy = -sy;
    m_Transform.SetIdentity();
    // On a mirrored axis, the rect's far edge is moved to the origin, so that after the negative
    // scale the rect still lands within 0..w·|s|.
    m_Transform.Translate(-(xUp ? rect.x0 : rect.x1), -(yUp ? rect.y0 : rect.y1));
    m_Transform.Scale(sx, sy);
    m_Transform.Translate((cw - w * std::fabs(sx)) / 2, (ch - h * std::fabs(sy)) / 2);
}

void KvGraphBookCtrl::ResetViewportToWindow(double maxZoom) {
    if (m_DefaultViewportActive && !m_DefaultViewport.EmptyP()) {
        FitRect(m_DefaultViewport, maxZoom);
        return;
    }
    // The shown page's own extent: the pages of a book may lie in quite different world windows
    // (a plot, a picture), and fitted together the smaller would be lost in the larger.
    if (m_Book == nullptr || m_ActivePage == nullptr) return;
    KvClientDC client(*this, this);
    KvViewTransform identity;
    // An identity transform makes RectHull measure the page in world units rather than through the
    // current view.
    KvGraphContext ctx{this, &client.DC(), &identity, m_Book};
    FitRect(m_ActivePage->RectHull(ctx), maxZoom);
}

void KvGraphBookCtrl::ZoomToWindow(double maxZoom) {
    Hold hold(*this);
    ResetViewportToWindow(maxZoom);
    OnChangeZoom();
    Invalidate();
}

void KvGraphBookCtrl::SetViewPortToRect(const KvRect& rect, double maxZoom) {
    Hold hold(*this);
    FitRect(rect, maxZoom);
    Invalidate();
}

void KvGraphBookCtrl::SetDefaultViewPort(const KvRect& rect) {
    m_DefaultViewport = rect;
    m_DefaultViewportActive = true;
}

// ---- Focus element

void KvGraphBookCtrl::SetGEFocus(KvGraphElement* element) {
    KvClientDC client(*this, this);
    KvGraphContext ctx{this, &client.DC(), &m_Transform, m_Book};
    // OutFocus comes before InFocus, so passing the current element again gives it both, in that
    // order.
    if (m_Focus != nullptr) m_Focus->OutFocus(ctx);
    m_Focus = element;
    if (element != nullptr) element->InFocus(ctx);
}

KvGraphElement* KvGraphBookCtrl::GetGEFocus(KvGraphElement*) const {
    return m_Focus;
}

// ---- Virtual operations

void KvGraphBookCtrl::OnDraw(CDC* dc) {
    if (m_ActivePage == nullptr) return;
    KvGraphContext ctx{this, dc, &m_Transform, m_Book};
    m_ActivePage->Draw(ctx);
}

void KvGraphBookCtrl::OnChangePage() {}

void KvGraphBookCtrl::OnChangeZoom() {
    if (m_Focus == nullptr) return;
    KvClientDC client(*this, this);
    KvGraphContext ctx{this, &client.DC(), &m_Transform, m_Book};
    m_Focus->OnChangeZoom(ctx);
}

// ---- Message handlers

void KvGraphBookCtrl::OnPaint() {
    PaintContent([this](CDC* dc) { OnDraw(dc); });
}

void KvGraphBookCtrl::StartPan(CPoint point) {
    // Qt keeps sending the mouse to the control while the button is held (the capture).
    m_PanPoint = point;
    m_Panning = true;
}

void KvGraphBookCtrl::StopPan() {
    m_Panning = false;
}

void KvGraphBookCtrl::OnMouseMove(unsigned flags, CPoint point) {
    if (m_Panning) {
        Hold hold(*this);
        // Shifting by the mouse's movement since the last event keeps the grabbed world point
        // under the cursor. The hold makes a pan move during another busy operation throw, which
        // Guarded then shows.
        m_Transform.Translate(point.x - m_PanPoint.x, point.y - m_PanPoint.y);
        m_PanPoint = point;
        Invalidate();
        return;
    }
    AskFocus(
        [&](KvGraphElement& e, KvGraphContext& ctx) { return e.OnMouseMove(ctx, flags, point); });
}

bool KvGraphBookCtrl::OnMouseWheel(unsigned, short delta, CPoint point) {
    // Each wheel event is one zoom step, whatever the size of delta. A delta of 0 zooms out.
    if (delta > 0)
        ZoomIn(point);
    else
        ZoomOut(point);
    setFocus();
    return true;
}

void KvGraphBookCtrl::OnMButtonDown(unsigned, CPoint point) {
    setFocus();
    StartPan(point);
}

void KvGraphBookCtrl::OnMButtonUp(unsigned, CPoint) {
    StopPan();
}

void KvGraphBookCtrl::OnMButtonDblClk(unsigned, CPoint) {
    setFocus();
    ZoomToWindow(0);
}

void KvGraphBookCtrl::OnLButtonDown(unsigned flags, CPoint point) {
    Hold hold(*this);
    if (m_Book == nullptr) return;
    setFocus();
    if (AskFocus([&](KvGraphElement& e, KvGraphContext& ctx) {
            return e.OnLButtonDown(ctx, flags, point);
        }))
        return;
    // A negative value is the down bit of the key state that keyPressEvent keeps through
    // KvTrackKeyEvent. Space held with a left drag pans, before the page sees the click.
    if (GetKeyState(VK_SPACE) < 0) {
        StartPan(point);
        return;
    }
    if (m_ActivePage == nullptr) return;
    KvClientDC client(*this, this);
    KvGraphContext ctx{this, &client.DC(), &m_Transform, m_Book};
    m_ActivePage->OnLButtonDown(ctx, flags, point, m_Focus);
}

void KvGraphBookCtrl::OnLButtonUp(unsigned flags, CPoint point) {
    if (m_Book == nullptr) return;
    if (AskFocus([&](KvGraphElement& e, KvGraphContext& ctx) {
            return e.OnLButtonUp(ctx, flags, point);
        }))
        return;
    // Ends any pan, including one started by a space-held left drag; it does nothing when no pan
    // is running.
    StopPan();
}

void KvGraphBookCtrl::OnLButtonDblClk(unsigned flags, CPoint point) {
    Hold hold(*this);
    if (m_Book == nullptr) return;
    setFocus();
    AskFocus([&](KvGraphElement& e, KvGraphContext& ctx) {
        return e.OnLButtonDblClk(ctx, flags, point);
    });
}

void KvGraphBookCtrl::OnRButtonDown(unsigned flags, CPoint point) {
    setFocus();
    if (m_Book == nullptr) return;
    if (!AskFocus([&](KvGraphElement& e, KvGraphContext& ctx) {
            return e.OnRButtonDown(ctx, flags, point);
        }))
        StartPan(point);
}

void KvGraphBookCtrl::OnRButtonUp(unsigned flags, CPoint point) {
    if (m_Book == nullptr) return;
    if (AskFocus([&](KvGraphElement& e, KvGraphContext& ctx) {
            return e.OnRButtonUp(ctx, flags, point);
        }))
        return;
    StopPan();
}

void KvGraphBookCtrl::OnRButtonDblClk(unsigned flags, CPoint point) {
    setFocus();
    AskFocus([&](KvGraphElement& e, KvGraphContext& ctx) {
        return e.OnRButtonDblClk(ctx, flags, point);
    });
}

int KvGraphBookCtrl::GetKeyStep() const {
    // Counts of 0–9 give 1 (0/5 is clamped up), 12 gives 2, and 250 or more give 40. Holding a key
    // therefore speeds GroupMoveKey up as its repeated presses accumulate.
    return std::clamp(m_KeyCounter / 5, 1, 40);
}

void KvGraphBookCtrl::OnKeyDown(unsigned key, unsigned repeat, unsigned flags) {
    // A different key with the same flags restarts the count. The same key, or any key with
    // changed flags, adds the repeat count instead. OnKeyUp resets it to 0.
    if (key != m_LastKey && flags == m_LastKeyFlags) {
        m_LastKey = key;
        m_LastKeyFlags = flags;
        m_KeyCounter = 0;
    } else {
        m_KeyCounter += static_cast<int>(repeat);
    }
    if (m_Book == nullptr) return;
    if (AskFocus([&](KvGraphElement& e, KvGraphContext& ctx) {
            return e.OnKeyDown(ctx, key, repeat, flags);
        }))
        return;
    // Does nothing for an index with no page, such as VK_NEXT past the last page. Unlike
    // DoShowPage, it always fits the new page.
    auto changePage = [this](int index) {
        KvGraphPage* page = index < 0 ? nullptr : m_Book->FindPageByIndex(index);
        if (page == nullptr) return;
        m_Focus = nullptr;
        m_ActivePage = page;
        m_ActiveIndex = index;
        ResetViewportToWindow(0);
        m_FitPending = false;
        OnChangePage();
        Invalidate();
    };
    switch (key) {
        case VK_PRIOR:
            if (m_ActiveIndex >= 1) changePage(m_ActiveIndex - 1);
            break;
        case VK_NEXT:
            changePage(m_ActiveIndex + 1);
            break;
        case '0':
            // Ctrl+0 fits the page to the window, and Ctrl+Alt+0 sets the zoom to 1; 0x2000 is the
            // Alt bit set by KvKeyFlags.
            if (GetKeyState(VK_CONTROL) < 0) {
                if (flags & 0x2000)
                    SetZoom(1.0);
                else
                    ZoomToWindow(0);
            }
            break;
        case VK_ADD:
        case VK_OEM_PLUS:
            ZoomIn();
            break;
        case VK_SUBTRACT:
        case VK_OEM_MINUS:
            ZoomOut();
            break;
        default:
            // Every other key, arrows included, goes to the page as a group move, with a step that
            // grows while the key is held.
            if (m_ActivePage != nullptr) {
                KvClientDC client(*this, this);
                KvGraphContext ctx{this, &client.DC(), &m_Transform, m_Book};
                m_ActivePage->GroupMoveKey(ctx, key, flags, GetKeyStep());
            }
            break;
    }
}

void KvGraphBookCtrl::OnKeyUp(unsigned key, unsigned repeat, unsigned flags) {
    m_KeyCounter = 0;
    AskFocus(
        [&](KvGraphElement& e, KvGraphContext& ctx) { return e.OnKeyUp(ctx, key, repeat, flags); });
}

void KvGraphBookCtrl::OnSetFocus() {
    Invalidate();
}

void KvGraphBookCtrl::OnKillFocus() {
    Invalidate();
}

// ---- Qt events

bool KvGraphBookCtrl::event(QEvent* event) {
    // Claiming the arrow keys keeps them from a dialog's shortcuts and buttons.
    if (event->type() == QEvent::ShortcutOverride && m_KeyProcessing &&
        IsArrow(static_cast<QKeyEvent*>(event)->key())) {
        // Accepting the override makes Qt deliver the arrow as a key press to this control.
        event->accept();
        return true;
    }
    return KvBookWindow::event(event);
}

void KvGraphBookCtrl::paintEvent(QPaintEvent*) {
    Guarded([&] { OnPaint(); });
}

void KvGraphBookCtrl::resizeEvent(QResizeEvent*) {
    // A resize changes no transform, so the view keeps its zoom and pan at the new size.
    SetContentDirty(true);
}

void KvGraphBookCtrl::mousePressEvent(QMouseEvent* event) {
    ButtonMessage(*event, *this, &KvGraphBookCtrl::OnLButtonDown, &KvGraphBookCtrl::OnRButtonDown,
                  &KvGraphBookCtrl::OnMButtonDown, [this](auto f) { Guarded(f); });
}

void KvGraphBookCtrl::mouseReleaseEvent(QMouseEvent* event) {
    ButtonMessage(*event, *this, &KvGraphBookCtrl::OnLButtonUp, &KvGraphBookCtrl::OnRButtonUp,
                  &KvGraphBookCtrl::OnMButtonUp, [this](auto f) { Guarded(f); });
}

void KvGraphBookCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    ButtonMessage(*event, *this, &KvGraphBookCtrl::OnLButtonDblClk,
                  &KvGraphBookCtrl::OnRButtonDblClk, &KvGraphBookCtrl::OnMButtonDblClk,
                  [this](auto f) { Guarded(f); });
}

void KvGraphBookCtrl::mouseMoveEvent(QMouseEvent* event) {
    MoveMessage(*event, *this, &KvGraphBookCtrl::OnMouseMove, [this](auto f) { Guarded(f); });
}

void KvGraphBookCtrl::wheelEvent(QWheelEvent* event) {
    WheelMessage(
        *event, *this, &KvGraphBookCtrl::OnMouseWheel, [this](auto f) { Guarded(f); }, true);
}

void KvGraphBookCtrl::keyPressEvent(QKeyEvent* event) {
    // The key state is updated before OnKeyDown, so GetKeyState inside the handlers already sees
    // this press.
    KvTrackKeyEvent(*event);
    const int key = KvVirtualKey(*event);
    // The repeat count is always 1. Auto-repeats arrive as separate presses, which m_KeyCounter
    // adds up.
    Guarded([&] { OnKeyDown(static_cast<unsigned>(key), 1, KvKeyFlags(*event)); });
    // The dialog still sees Tab, Enter and Escape, as it sees them before any control.
    if (key == VK_TAB || key == VK_RETURN || key == VK_ESCAPE)
        event->ignore();
    else
        event->accept();
}

void KvGraphBookCtrl::keyReleaseEvent(QKeyEvent* event) {
    KeyUpMessage(*event, *this, &KvGraphBookCtrl::OnKeyUp, [this](auto f) { Guarded(f); });
}

void KvGraphBookCtrl::focusInEvent(QFocusEvent*) {
    OnSetFocus();
}

void KvGraphBookCtrl::focusOutEvent(QFocusEvent*) {
    // The releases of keys held while the focus leaves go to another widget, so all keys are
    // released in the key state here.
    KvReleaseAllKeys();
    OnKillFocus();
}
