// The view of a display-book window: one page of the document's book at a time, fitted to the
// window or zoomed and panned by the user, with a readout of the pixel or point under a click.
//
// It is the book model's window as the display-book control is (KvBookWindow): the model
// invalidates it and runs trackers on it. Painting draws the page off-screen
// (CMemDC) and shows it in one draw. Qt's input becomes the platform's messages through the
// control's key table (services/gui/input_map.h); the handlers below take them in the
// platform's terms (MK_* flags, virtual keys, client points).
#pragma once

#include <string>

#include "desk/frames.h"
#include "services/book/geometry.h"
#include "services/book/kvgraphbook.h"
#include "services/gui/book_window.h"

class CGraphBookDoc;

class CGraphBookView : public KvBookWindow, public KvdeskView {
public:
    explicit CGraphBookView(CGraphBookDoc& document, QWidget* parent = nullptr);
    ~CGraphBookView() override;

    CGraphBookDoc& GetDocument() const { return m_Document; }

    // Page 0 of the book, the y axis up on the screen for a book that asks for it, the
    // document's keep-aspect mark, and the fit to the window at the next drawing.
    void OnInitialUpdate();
    // From the document: hint 0 after the book changed, hint 1 to show the page at the index.
    // Any other hint fails a verification.
    void OnUpdate(int hint, int index);

    // "<title> [<page index>]:<page name>" with a book and a page, else the document's title.
    QString GetTitleText() const override;
    // Puts the title on the frame.
    void UpdateCaption();

    int GetPageIndex() const { return m_PageIndex; }
    KvGraphPage* GetCurrentPage() const { return m_Page; }
    KvViewTransform& GetViewTransform() { return m_Transform; }
    bool GetZoomToWindow() const { return m_ZoomToWindow; }
    // Switches the fit at every drawing on or off, and repaints.
    void SetZoomToWindow(bool on);
    bool GetKeepAspectRatio() const { return m_KeepAspectRatio; }
    void SetKeepAspectRatio(bool keep) { m_KeepAspectRatio = keep; }
    bool GetCopyValue() const { return m_CopyValue; }
    void SetCopyValue(bool on) { m_CopyValue = on; }
    bool GetCopyCoordinates() const { return m_CopyCoordinates; }
    void SetCopyCoordinates(bool on) { m_CopyCoordinates = on; }
    int GetKeyRepeatCount() const { return m_KeyRepeat; }

    // Fits the world rectangle to the client area (keeping each axis's direction); the
    // zoom-to-window mark stays as it is. Nothing changes while the client area is empty.
    void FitRect(const KvRect& rect);
    // Fits the shown page's hull now (each page has its own world window).
    void ResetViewport();
    // The scale becomes s about the client centre; zoom to window goes off.
    void SetZoom(double s);
    // One step in (1.3) or out about a client point; zoom to window goes off.
    void ZoomIn(CPoint about);
    void ZoomOut(CPoint about);
    CPoint ClientCentre() const;

    // The texts of a click at a client point: status-bar text, coordinates and value.
    struct Readout {
        std::string status;
        std::string coordinates;
        std::string value;  // "unbound" outside an image
    };
    Readout ReadoutAt(CPoint point) const;
    // Puts the readout on the status bar and, as the copy marks say, on the clipboard.
    void ShowReadout(CPoint point);

    // The view's menu commands (zoom steps, fit, copy marks); the palettes and flips are
    // disabled here.
    bool OnViewCommand(unsigned id) override;
    bool GetCommandState(unsigned id, bool& enabled, bool& checked) const override;

    // ---- The platform's message handlers (flags MK_*, points in client coordinates)
    void OnDraw(CDC* dc);
    void OnLButtonDown(unsigned flags, CPoint point);
    void OnLButtonUp(unsigned flags, CPoint point);
    void OnMButtonDown(unsigned flags, CPoint point);
    void OnMButtonUp(unsigned flags, CPoint point);
    void OnMButtonDblClk(unsigned flags, CPoint point);
    void OnRButtonDblClk(unsigned flags, CPoint point);
    void OnMouseMove(unsigned flags, CPoint point);
    bool OnMouseWheel(unsigned flags, short delta, CPoint point);
    void OnKeyDown(unsigned key, unsigned repeat, unsigned flags);
    void OnKeyUp(unsigned key, unsigned repeat, unsigned flags);
    void OnChar(unsigned ch);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Fits the shown page's hull, measured with the identity in a context on dc; nothing
    // without a page or for a page without extent.
    void FitPage(CDC& dc);
    // The page index; a different page is fitted at the next drawing.
    void SetPageIndex(int index);
    void Zoom(double factor, CPoint about);
    void ShowPageAt(int index);
    // Runs an event handler: what it throws is shown with KvExcepBox.
    template <class F>
    void Guarded(F f);

    CGraphBookDoc& m_Document;
    int m_PageIndex = 0;
    KvGraphPage* m_Page = nullptr;
    KvViewTransform m_Transform;
    bool m_ZoomToWindow = true;
    bool m_KeepAspectRatio = true;
    bool m_Panning = false;
    CPoint m_PanAnchor;
    int m_KeyRepeat = 0;
    bool m_CopyValue = false;
    bool m_CopyCoordinates = true;
};
