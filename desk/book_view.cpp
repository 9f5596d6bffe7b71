/*
 * Shows one page of the document's book and keeps the view transform that maps the page's world
 * coordinates to client pixels. Mouse, wheel and key input fit, zoom, pan, turn pages and read out
 * points through that transform. Qt events enter through the protected handlers, which pass them
 * with the input map's helpers to the platform-style On* handlers, each run through Guarded. While
 * m_ZoomToWindow is on, OnDraw refits the transform from the page hull. Zooms, middle-button drags
 * and the fixed zoom commands change the transform directly and turn the mark off. Page changes go
 * through SetPageIndex, which turns the fit back on for a different page.
 */
#include "desk/book_view.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "desk/book_doc.h"
#include "desk/commands.h"
#include "desk/kvdesk.h"
#include "services/gui/input_map.h"
#include "services/kernel/exception.h"
#include "services/platform/keystate.h"

namespace {

// One zoom step: 1.3 as a single-precision value, and its reciprocal.
constexpr double kZoomIn = 1.2999999523162842;
// A zoom in followed by a zoom out about the same point brings the scale back to where it was,
// within rounding.
constexpr double kZoomOut = 0.7692307974459868;

// Formats printf-style into a 512-byte buffer. Longer text is cut at 511 characters, because
// vsnprintf always ends the buffer with a terminator.
std::string Format(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// A world coordinate + 0.5 truncated toward zero into pixel; false when it is no int.
bool PixelCoordinate(double world, int& pixel) {
    const double shifted = world + 0.5;
    // The bounds keep the cast within int's range. A NaN fails both comparisons and is refused.
    if (!(shifted > -2147483648.0 && shifted < 2147483648.0)) return false;
    // The cast truncates toward zero. 2.6 gives 3.1 and pixel 3, while -1.2 gives -0.7 and pixel
    // 0.
    pixel = static_cast<int>(shifted);
    return true;
}

// The zoom commands and their scales.
struct ZoomCommand {
    unsigned id;
    double scale;
};
// The zoom menu's fixed scales, shared by OnViewCommand and GetCommandState. The six magnifying
// steps take consecutive ids from ID_ZOOM_X1.
constexpr ZoomCommand kZoomCommands[] = {
    {ID_ZOOM_X1, 1},         {ID_ZOOM_X1 + 1, 2},     {ID_ZOOM_X1 + 2, 3},
    {ID_ZOOM_X1 + 3, 4},     {ID_ZOOM_X1 + 4, 5},     {ID_ZOOM_X1 + 5, 6},
    {ID_ZOOM_DIV2, 1.0 / 2}, {ID_ZOOM_DIV3, 1.0 / 3}, {ID_ZOOM_DIV4, 1.0 / 4},
    {ID_ZOOM_DIV5, 1.0 / 5}, {ID_ZOOM_DIV6, 1.0 / 6},
};

}  // namespace

CGraphBookView::CGraphBookView(CGraphBookDoc& document, QWidget* parent)
    : KvBookWindow(parent), m_Document(document) {
    // Strong focus lets a click or Tab give the view the keyboard, which OnKeyDown and OnChar
    // need. Opaque painting fits because OnDraw fills the whole client area before drawing.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(1, 1);
}

CGraphBookView::~CGraphBookView() = default;

template <class F>
void CGraphBookView::Guarded(F f) {
    // With an application the handler runs through its RunCommand. Without one it runs directly,
    // and whatever it throws leaves the event handler.
    if (CKvdeskApp* app = KvdeskApp())
        app->RunCommand(f);
    else
        f();
}

// ---- Document updates and caption

void CGraphBookView::OnInitialUpdate() {
    // The index is set directly, not through SetPageIndex, because the fit is turned on below in
    // any case.
    m_PageIndex = 0;
    if (KvGraphBook* book = m_Document.GetBook()) {
        m_Page = book->FindPageByIndex(0);
        UpdateCaption();
        m_Transform.SetIdentity();
        // A book whose y axis points up gets a y scale of -1. FitRect keeps that sign when it
        // rebuilds the transform.
        m_Transform.Scale(1, book->YAxisUpP() ? -1 : 1);  // y up on the screen
        m_KeepAspectRatio = m_Document.GetKeepAspectRatio();
    }
    m_ZoomToWindow = true;
}

void CGraphBookView::OnUpdate(int hint, int index) {
    KvGraphBook* book = m_Document.GetBook();
    const int count = book == nullptr ? 0 : book->GetBookLength();
    switch (hint) {
        // Hint 0 clamps the kept index to the book's new length. With index 5 and three pages the
        // view moves to page 2, and SetPageIndex turns the fit on because the index changed. An
        // empty or missing book leaves no page to draw.
        case 0:
            if (count > 0) {
                SetPageIndex(std::clamp(m_PageIndex, 0, count - 1));
                m_Page = book->FindPageByIndex(m_PageIndex);
            } else {
                m_Page = nullptr;
            }
            Invalidate();
            return;
        case 1:
            if (count > 0) {
                SetPageIndex(std::min(std::max(index, 0), count - 1));
                m_Page = book->FindPageByIndex(m_PageIndex);
                Invalidate();
            } else if (index >= 0) {
                m_PageIndex = index;
            }
            return;
        default:
            KvVerifyFun("0", "graphbookview.cpp", __LINE__, "");
            return;
    }
}

QString CGraphBookView::GetTitleText() const {
    const std::string& title = m_Document.GetTitle();
    // Without a book or a page the frame shows only the document's title. Page index 2 named curve
    // gives "<title> [2]:curve".
    if (m_Document.GetBook() == nullptr || m_Page == nullptr) return QString::fromStdString(title);
    return QString::fromStdString(
        Format("%s [%d]:%s", title.c_str(), m_PageIndex, m_Page->GetName()));
}

void CGraphBookView::UpdateCaption() {
    KvdeskUpdateCaption(this);
}

// ---- Fit and zoom

void CGraphBookView::SetZoomToWindow(bool on) {
    m_ZoomToWindow = on;
    Invalidate();
}

CPoint CGraphBookView::ClientCentre() const {
    return CPoint(width() / 2, height() / 2);
}

void CGraphBookView::FitRect(const KvRect& rect) {
    const double cw = width();
    const double ch = height();
    // No client area, or a rectangle that is no rectangle: the view stays as it is.
    if (cw <= 0 || ch <= 0 || !std::isfinite(rect.x0) || !std::isfinite(rect.y0) ||
        !std::isfinite(rect.x1) || !std::isfinite(rect.y1))
        return;
    // A rectangle with no width or height is widened to 1e-10, so the division below stays finite.
    const double w = std::max(rect.x1 - rect.x0, 1e-10);
    const double h = std::max(rect.y1 - rect.y0, 1e-10);
    double sx = cw / w;
    double sy = ch / h;
    // Each axis keeps its direction.
    const bool px = m_Transform(0, 0) > 0;
    const bool py = m_Transform(1, 1) > 0;
    // With the aspect kept, the smaller scale serves both axes so the whole rectangle fits. A
    // 200x100 client and a rectangle 10 wide and 20 high give sx 20 and sy 5, so both become 5.
    if (m_KeepAspectRatio) sx = sy = std::min(sx, sy);
    if (!px) sx = -sx;
    if (!py) sy = -sy;
    m_Transform.SetIdentity();
    // On a reversed axis the rectangle's larger edge is moved to 0. After the negative scale the
    // rectangle then runs from 0 to its positive extent, as it does on a forward axis.
    m_Transform.Translate(-(px ? rect.x0 : rect.x1), -(py ? rect.y0 : rect.y1));
    m_Transform.Scale(sx, sy);
    // The unused client area is split evenly into margins. In the example above the width used is
    // 10 times 5 = 50, so x gets (200 - 50) / 2 = 75 and y gets (100 - 100) / 2 = 0.
    m_Transform.Translate((cw - (rect.x1 - rect.x0) * std::fabs(sx)) / 2,
                          (ch - (rect.y1 - rect.y0) * std::fabs(sy)) / 2);
}

void CGraphBookView::SetPageIndex(int index) {
    // Pages of one book may lie in quite different world windows (a plot, a picture): each
    // page is fitted when it is shown.
    if (index != m_PageIndex) m_ZoomToWindow = true;
    m_PageIndex = index;
}

void CGraphBookView::FitPage(CDC& dc) {
    if (m_Page == nullptr) return;
    // The hull is measured with an identity transform, so the measure does not depend on the
    // current zoom or pan.
    KvViewTransform identity;
    KvGraphContext ctx{this, &dc, &identity, m_Document.GetBook()};
    const KvRect hull = m_Page->RectHull(ctx);
    // A page without extent has no window of its own: the view stays.
    if (!hull.EmptyP()) FitRect(hull);
}

void CGraphBookView::ResetViewport() {
    // A client DC is opened because FitPage measures through a device context and this call runs
    // outside painting.
    KvClientDC client(*this, this);
    FitPage(client.DC());
}

void CGraphBookView::SetZoom(double s) {
    // Only a finite positive scale is accepted. Zero, negatives and NaN throw before anything
    // changes.
    if (!std::isfinite(s) || s <= 0) throw KvException("CGraphBookView::SetZoom: scale %g", s);
    m_ZoomToWindow = false;
    const CPoint c = ClientCentre();
    // Moving the centre to the origin, scaling, then moving it back keeps the world point under
    // the client centre in place while the scale changes.
    m_Transform.Translate(-c.x, -c.y);
    m_Transform.SetScale(s);
    m_Transform.Translate(c.x, c.y);
    Invalidate();
}

void CGraphBookView::Zoom(double factor, CPoint about) {
    m_ZoomToWindow = false;
    // The point about stays fixed, so the world point under the cursor is still under it after a
    // wheel step.
    m_Transform.Translate(-about.x, -about.y);
    m_Transform.Scale(factor);
    m_Transform.Translate(about.x, about.y);
    Invalidate();
}

void CGraphBookView::ZoomIn(CPoint about) {
    Zoom(kZoomIn, about);
}

void CGraphBookView::ZoomOut(CPoint about) {
    Zoom(kZoomOut, about);
}

// ---- Readout

CGraphBookView::Readout CGraphBookView::ReadoutAt(CPoint point) const {
    // The client point is mapped back through the inverse of the view transform, so the readout is
    // in the page's world coordinates.
    const double x = m_Transform.InvApplyX(point.x, point.y);
    const double y = m_Transform.InvApplyY(point.x, point.y);
    Readout out;
    // Without a page the readout shows only the world point, with no page name.
    if (m_Page == nullptr) {
        out.status = Format("[%f,%f]", x, y);
        out.coordinates = Format("(%f,%f)", x, y);
        out.value = "unbound";
        return out;
    }
    const char* name = m_Page->GetName();
    if (const KvImage* image = m_Page->GetBackgroundImage()) {
        int ix = 0, iy = 0;
        // The origins are widened to long long, so origin plus size cannot overflow int in the
        // test below.
        const long long ox = image->GetOrigenX(), oy = image->GetOrigenY();
        // A point is on the image only when both coordinates convert and the pixel lies in
        // [origin, origin + size) on each axis. Origin 10 with width 4 accepts pixels 10 to 13.
        if (PixelCoordinate(x, ix) && PixelCoordinate(y, iy) && ox <= ix &&
            ix < ox + image->Width() && oy <= iy && iy < oy + image->Height()) {
            out.coordinates = Format("(%d,%d)", ix, iy);
            // A one-channel image reads one value. Any other image reads channels 2, 1 and 0, in
            // that order.
            if (image->GetCha() == 1) {
                const int v = image->GetPixel(ix, iy, 0);
                out.status = Format("%s[%d,%d]=%d", name, ix, iy, v);
                out.value = Format("%d", v);
            } else {
                const int c2 = image->GetPixel(ix, iy, 2), c1 = image->GetPixel(ix, iy, 1),
                          c0 = image->GetPixel(ix, iy, 0);
                out.status = Format("%s[%d,%d]=(%d,%d,%d)", name, ix, iy, c2, c1, c0);
                out.value = Format("(%d,%d,%d)", c2, c1, c0);
            }
            return out;
        }
    }
    // Outside the image, or on a page without one, the readout falls back to the world point with
    // the page name.
    out.status = Format("%s[%f,%f]", name, x, y);
    out.coordinates = Format("(%f,%f)", x, y);
    out.value = "unbound";
    return out;
}

void CGraphBookView::ShowReadout(CPoint point) {
    const Readout readout = ReadoutAt(point);
    // The status bar gets the text only when the app and its main frame both exist.
    if (CKvdeskApp* app = KvdeskApp(); app != nullptr && app->GetMainFrame() != nullptr)
        app->GetMainFrame()->SetMessageText(QString::fromStdString(readout.status));
    std::string text;
    // The copy marks choose the clipboard text. With both marks set the text is "((12,7), 255)".
    // With only the value mark it is "255". With only the coordinates mark, the default, it is
    // "(12,7)". With neither, the clipboard is left untouched.
    if (m_CopyCoordinates && m_CopyValue)
        text = "(" + readout.coordinates + ", " + readout.value + ")";
    else if (m_CopyValue)
        text = readout.value;
    else if (m_CopyCoordinates)
        text = readout.coordinates;
    else
        return;
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

// ---- Commands

bool CGraphBookView::OnViewCommand(unsigned id) {
    switch (id) {
        // Fit turns the fit on rather than toggling it. The two copy commands toggle their marks.
        case ID_ZOOM_FIT:
            SetZoomToWindow(true);
            return true;
        case ID_COPY_COORDINATES:
            m_CopyCoordinates = !m_CopyCoordinates;
            return true;
        case ID_COPY_VALUE:
            m_CopyValue = !m_CopyValue;
            return true;
        default:
            // Any other id is looked up among the fixed zoom steps. An id that is none of these is
            // left unhandled and returns false.
            for (const ZoomCommand& zoom : kZoomCommands)
                if (zoom.id == id) {
                    SetZoom(zoom.scale);
                    return true;
                }
            return false;
    }
}

bool CGraphBookView::GetCommandState(unsigned id, bool& enabled, bool& checked) const {
    // The palette and flip commands have no handler here: disabled.
    enabled = true;
    switch (id) {
        case ID_ZOOM_FIT:
            checked = m_ZoomToWindow;
            return true;
        case ID_COPY_COORDINATES:
            checked = m_CopyCoordinates;
            return true;
        case ID_COPY_VALUE:
            checked = m_CopyValue;
            return true;
        default:
            for (const ZoomCommand& zoom : kZoomCommands)
                if (zoom.id == id) {
                    // A step is checked only while the fit is off and the x scale's magnitude is
                    // within 1e-6 of the step. After one wheel step from x1 the scale is about
                    // 1.3, so no step is checked.
                    checked = !m_ZoomToWindow &&
                              std::fabs(std::fabs(m_Transform(0, 0)) - zoom.scale) < 1e-6;
                    return true;
                }
            enabled = checked = false;
            return false;
    }
}

// ---- Drawing

void CGraphBookView::OnDraw(CDC* dc) {
    KvGraphBook* book = m_Document.GetBook();
    // While the fit is on, the page is refitted at every drawing, so a resize or a new page needs
    // no further call. A pan made while the mark is still on is replaced by the fit at the next
    // drawing.
    if (m_ZoomToWindow && book != nullptr) FitPage(*dc);
    CBrush window;
    // The whole client area is cleared first, which the opaque-paint attribute relies on. A view
    // without a page stays blank.
    window.CreateSolidBrush(GetSysColor(COLOR_WINDOW));
    dc->FillRect(CRect(0, 0, width(), height()), window);
    if (m_Page == nullptr) return;
    KvGraphContext ctx{this, dc, &m_Transform, book};
    m_Page->Draw(ctx);
}

void CGraphBookView::paintEvent(QPaintEvent*) {
    // PaintContent supplies the DC, and drawing runs through Guarded like every other handler.
    Guarded([this] { PaintContent([this](CDC* dc) { OnDraw(dc); }); });
}

void CGraphBookView::resizeEvent(QResizeEvent*) {
    // A resize only marks the content dirty. While the fit is on, the refit happens in the next
    // OnDraw.
    SetContentDirty(true);
}

// ---- Mouse

void CGraphBookView::OnLButtonDown(unsigned, CPoint point) {
    setFocus();
    // GetKeyState is negative while a key is held. With space held, the click only starts a pan.
    // Without space, holding R or M ends the click with no readout and no pan. Otherwise the point
    // is read out and a pan starts as well.
    if (GetKeyState(VK_SPACE) >= 0) {
        // R and M held leave the click to nothing; otherwise it reads the point out.
        if (GetKeyState('R') < 0 || GetKeyState('M') < 0) return;
        ShowReadout(point);
    }
    m_PanAnchor = point;
    m_Panning = true;  // Qt keeps the mouse on the view while the button is held
}

void CGraphBookView::OnLButtonUp(unsigned, CPoint) {
    m_Panning = false;
}

void CGraphBookView::OnMButtonDown(unsigned, CPoint point) {
    setFocus();
    m_PanAnchor = point;
    // The middle drag turns the fit off so the pan survives the next drawing, which would
    // otherwise refit the page.
    m_ZoomToWindow = false;
    m_Panning = true;
}

void CGraphBookView::OnMButtonUp(unsigned, CPoint) {
    m_Panning = false;
}

void CGraphBookView::OnMButtonDblClk(unsigned, CPoint) {
    setFocus();
    SetZoomToWindow(true);
}

void CGraphBookView::OnRButtonDblClk(unsigned, CPoint) {
    setFocus();
}

void CGraphBookView::OnMouseMove(unsigned, CPoint point) {
    if (!m_Panning) return;
    // Each move shifts the transform by the distance since the last point and then moves the
    // anchor, so the page follows the cursor pixel for pixel.
    m_Transform.Translate(point.x - m_PanAnchor.x, point.y - m_PanAnchor.y);
    m_PanAnchor = point;
    Invalidate();
}

bool CGraphBookView::OnMouseWheel(unsigned, short delta, CPoint point) {
    // Any non-positive delta zooms out. Each wheel event is one step, whatever the size of the
    // delta.
    if (delta > 0)
        ZoomIn(point);
    else
        ZoomOut(point);
    return true;
}

// ---- Keys

void CGraphBookView::ShowPageAt(int index) {
    SetPageIndex(index);
    // This needs a book. Its only caller, OnKeyDown, returns early when the book is null.
    m_Page = m_Document.GetBook()->FindPageByIndex(index);
    UpdateCaption();
    Invalidate();
}

void CGraphBookView::OnKeyDown(unsigned key, unsigned, unsigned flags) {
    KvGraphBook* book = m_Document.GetBook();
    if (book == nullptr) return;
    // The count grows on every key-down, auto-repeats included, and OnKeyUp resets it. It sets the
    // move step below.
    ++m_KeyRepeat;
    const int count = book->GetBookLength();
    switch (key) {
        case VK_PRIOR:
            // From the first page to the last.
            ShowPageAt((m_PageIndex <= 0 ? count : m_PageIndex) - 1);
            return;
        case VK_NEXT:
            // From the last page back to the first: with three pages, index 2 goes to 0.
            ShowPageAt(m_PageIndex + 1 > count - 1 ? 0 : m_PageIndex + 1);
            return;
        case '0':
            // Ctrl+0 fits the page and Ctrl+Alt+0 sets scale 1. The 0 key alone does nothing.
            // These are the keys the display-book zoom menu shows.
            if (GetKeyState(VK_CONTROL) < 0) {
                if (flags & 0x2000)  // Alt down
                    SetZoom(1);
                else
                    SetZoomToWindow(true);
            }
            return;
        case VK_BACK:
        // Backspace and Delete stop here and do not reach the page's move handling.
        case VK_DELETE:
            return;
        default:
            if (m_Page != nullptr) {
                // Held keys move the selected elements faster.
                const int step = std::max(1, std::min(m_KeyRepeat / 5, 20));
                // Moving elements needs a context with the view's transform and a DC, opened here
                // outside painting.
                KvClientDC client(*this, this);
                KvGraphContext ctx{this, &client.DC(), &m_Transform, book};
                m_Page->GroupMoveKey(ctx, key, flags, step);
            }
            return;
    }
}

void CGraphBookView::OnKeyUp(unsigned, unsigned, unsigned) {
    m_KeyRepeat = 0;
}

void CGraphBookView::OnChar(unsigned ch) {
    // '+' and '-' zoom about the client centre, as the wheel zooms about the cursor.
    if (ch == '+')
        ZoomIn(ClientCentre());
    else if (ch == '-')
        ZoomOut(ClientCentre());
}

// ---- Qt events

void CGraphBookView::mousePressEvent(QMouseEvent* event) {
    // Each Qt button event goes to the matching button handler. A null entry leaves that button
    // without a handler in this view.
    ButtonMessage(*event, *this, &CGraphBookView::OnLButtonDown, nullptr,
                  &CGraphBookView::OnMButtonDown, [this](auto f) { Guarded(f); });
}

void CGraphBookView::mouseReleaseEvent(QMouseEvent* event) {
    ButtonMessage(*event, *this, &CGraphBookView::OnLButtonUp, nullptr,
                  &CGraphBookView::OnMButtonUp, [this](auto f) { Guarded(f); });
}

void CGraphBookView::mouseDoubleClickEvent(QMouseEvent* event) {
    ButtonMessage(*event, *this, nullptr, &CGraphBookView::OnRButtonDblClk,
                  &CGraphBookView::OnMButtonDblClk, [this](auto f) { Guarded(f); });
}

void CGraphBookView::mouseMoveEvent(QMouseEvent* event) {
    MoveMessage(*event, *this, &CGraphBookView::OnMouseMove, [this](auto f) { Guarded(f); });
}

void CGraphBookView::wheelEvent(QWheelEvent* event) {
    WheelMessage(
        *event, *this, &CGraphBookView::OnMouseWheel, [this](auto f) { Guarded(f); }, false);
}

void CGraphBookView::keyPressEvent(QKeyEvent* event) {
    KvTrackKeyEvent(*event);
    // OnKeyDown always gets a repeat count of 1. The speed-up for held keys comes from m_KeyRepeat
    // instead.
    const auto key = static_cast<unsigned>(KvVirtualKey(*event));
    const unsigned flags = KvKeyFlags(*event);
    Guarded([&] {
        OnKeyDown(key, 1, flags);
        // The character message that follows the key.
        const QString text = event->text();
        // The character runs inside the same guarded call after the key, so a throw from OnKeyDown
        // skips it. Only single-character text reaches OnChar.
        if (text.size() == 1) OnChar(text.at(0).unicode());
    });
    // The event is accepted even when no handler used the key, so Qt does not pass it on to the
    // parent.
    event->accept();
}

void CGraphBookView::keyReleaseEvent(QKeyEvent* event) {
    KeyUpMessage(*event, *this, &CGraphBookView::OnKeyUp, [this](auto f) { Guarded(f); });
}

void CGraphBookView::focusOutEvent(QFocusEvent*) {
    // Key-ups that arrive after focus has left go to another widget, so the held keys are released
    // here.
    KvReleaseAllKeys();
}
