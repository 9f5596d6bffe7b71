// KvGraphBookCtrl: the control that shows one page of a display book (services/book/kvgraphbook.h)
// and lets the user zoom, pan, change pages and select, drag and move its elements. Client
// programs place it in their own dialogs and windows; Kvdesk's book view works the same way.
//
// It is the book model's window (CWnd): the model invalidates it, asks it whether input is
// waiting and runs trackers on it (services/gui/trackers.h). Every call into the book carries a
// context built on the spot: an off-screen CMemDC while painting, a device context on the
// control's picture (KvClientDC) while handling input. Painting draws the whole page off-screen
// and shows it in one draw.
//
// Qt's input becomes the platform's messages: MK_* flags and virtual-key codes
// (services/gui/input_map.h), one zoom step per wheel event, a repeat count of 1 per key press
// (auto-repeats included; their releases are no key-up). The control keeps this thread's key
// state (Ctrl, Shift, Alt, the space bar...) up to date for the elements.
//
// Busy operations refuse to be re-entered (a zoom from a handler dispatched inside an element's
// drag, say) with a KvException; the flag is released on every exit. Public calls throw to
// their caller; the event handlers show what they catch with KvExcepBox and carry on.
#pragma once

#include "services/book/geometry.h"
#include "services/book/kvgraphbook.h"
#include "services/gui/book_window.h"

class KvGraphBookCtrl : public KvBookWindow {
public:
    explicit KvGraphBookCtrl(QWidget* parent = nullptr);
    // A verification failure ("!IsLocked()") while busy; deletes an owned book.
    ~KvGraphBookCtrl() override;

    // Shows the book (may be null), owned or not; the page at the current index is shown.
    void Show(KvGraphBook* book, bool owns);
    void Show(KvGraphBook& book) { Show(&book, false); }
    // Shows the page at the index, clamped to the book's pages. A page other than the one shown
    // is fitted to the window (each page has its own world window), as a page change by key is.
    void ShowPage(int index);
    // Shows a page of the book (KvGraphBook::GetPageIndex throws for another's).
    void ShowPage(KvGraphPage* page);
    // Deletes a page of the book, then shows the page at the current index.
    void DeletePage(int index);
    void DeletePage(KvGraphPage* page);
    // Lets the book go (deleting an owned one) and shows nothing.
    void ClearDisplay();

    KvGraphBook* GetBook() const { return m_Book; }
    KvGraphPage* GetActivePage() const { return m_ActivePage; }
    // -1 when no page is shown.
    int GetActivePageIndex() const;
    // 0 without a book.
    int GetBookLength() const;

    // Zoom to a scale, or by one step, about the client centre or a client point.
    void SetZoom(double zoom);
    void SetZoom(double zoom, CPoint point);
    void ZoomIn();
    void ZoomIn(CPoint point);
    void ZoomOut();
    void ZoomOut(CPoint point);
    // |a00|: device units per world unit along x.
    double GetZoom() const;
    bool ZoomP(double zoom) const;
    // Fits the default viewport (while active and not empty) or the shown page to the window,
    // with a largest scale (0: none).
    void ZoomToWindow(double maxZoom);
    // Fits the world rectangle to the window.
    void SetViewPortToRect(const KvRect& rect, double maxZoom);

    void SetKeepAspectRatio(bool on) { m_KeepAspectRatio = on; }
    bool GetKeepAspectRatio() const { return m_KeepAspectRatio; }
    void SetAutoViewportAjust(bool on) { m_AutoViewportAdjust = on; }
    bool GetAutoViewportAjust() const { return m_AutoViewportAdjust; }
    KvViewTransform& GetViewTransform() { return m_Transform; }
    void SetDefaultViewPort(const KvRect& rect);
    const KvRect& GetDefaultViewPort() const { return m_DefaultViewport; }
    void SetDefaultViewPortActive(bool on) { m_DefaultViewportActive = on; }
    bool GetDefaultViewPortActive() const { return m_DefaultViewportActive; }
    // Changes the focus element: the old one gets OutFocus, the new one InFocus.
    void SetGEFocus(KvGraphElement* element);
    KvGraphElement* GetGEFocus(KvGraphElement* unused = nullptr) const;
    // Whether the control claims the arrow keys before its dialog (true at first).
    void SetKeyProcessing(bool on) { m_KeyProcessing = on; }
    bool GetKeyProcessing() const { return m_KeyProcessing; }

    // The virtual operations, in this order.
    // Draws the shown page on the device context.
    virtual void OnDraw(CDC* dc);
    // After every page change; nothing here.
    virtual void OnChangePage();
    // After every zoom or fit; hands the change to the focus element.
    virtual void OnChangeZoom();

    // ---- The platform's message handlers (flags are MK_*, points client coordinates)
    void OnPaint();
    void OnMouseMove(unsigned flags, CPoint point);
    bool OnMouseWheel(unsigned flags, short delta, CPoint point);
    void OnMButtonDown(unsigned flags, CPoint point);
    void OnMButtonUp(unsigned flags, CPoint point);
    void OnMButtonDblClk(unsigned flags, CPoint point);
    void OnLButtonDown(unsigned flags, CPoint point);
    void OnLButtonUp(unsigned flags, CPoint point);
    void OnRButtonDown(unsigned flags, CPoint point);
    void OnRButtonUp(unsigned flags, CPoint point);
    void OnRButtonDblClk(unsigned flags, CPoint point);
    void OnKeyDown(unsigned key, unsigned repeat, unsigned flags);
    void OnKeyUp(unsigned key, unsigned repeat, unsigned flags);
    void OnSetFocus();
    void OnKillFocus();
    void OnLButtonDblClk(unsigned flags, CPoint point);

    int GetKeyCounter() const { return m_KeyCounter; }
    bool IsLocked() const { return m_Busy; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The busy flag for one operation: taken on construction (throwing when it is set already),
    // released on every exit.
    class Hold {
    public:
        explicit Hold(KvGraphBookCtrl& ctrl);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        KvGraphBookCtrl& m_Ctrl;
    };

    void Lock();
    void Unlock();
    int GetKeyStep() const;
    // The fit of ZoomToWindow (without its OnChangeZoom and invalidation).
    void ResetViewportToWindow(double maxZoom);
    void FitRect(const KvRect& rect, double maxZoom);
    void Zoom(double factor, CPoint about);
    CPoint ClientCentre() const;
    CRect ClientRect() const;
    // The work of the busy operations, inside a hold taken by the caller.
    void DoShowPage(int index);
    // Fits the active page when it is not the one shown before, or when a fit is pending.
    void FitIfShownChanged(const KvGraphPage* shown);
    void DoDeletePage(int index);
    // Runs an event handler: a KvException it throws is shown and the control goes on.
    template <class F>
    void Guarded(F f);
    // Asks the focus element (a book shown and a focus element) with a client context.
    template <class F>
    bool AskFocus(F f);
    void StartPan(CPoint point);
    void StopPan();

    KvGraphBook* m_Book = nullptr;
    bool m_OwnsBook = false;
    KvGraphPage* m_ActivePage = nullptr;
    int m_ActiveIndex = 0;
    KvGraphElement* m_Focus = nullptr;
    KvViewTransform m_Transform;
    bool m_FitPending = true;
    bool m_KeepAspectRatio = true;
    bool m_AutoViewportAdjust = true;
    KvRect m_DefaultViewport{1, 1, 0, 0};
    bool m_DefaultViewportActive = false;
    bool m_KeyProcessing = true;
    bool m_Panning = false;
    CPoint m_PanPoint;
    bool m_Busy = false;
    int m_KeyCounter = 0;
    unsigned m_LastKey = 0;
    unsigned m_LastKeyFlags = 0;
};
