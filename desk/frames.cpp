#include "desk/frames.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLayout>
#include <QMdiArea>
#include <QMimeData>
#include <QSplitter>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <string>

#include "desk/doctemplate.h"
#include "desk/gui_thread.h"
#include "desk/kvdesk.h"
#include "desk/search_dlg.h"
#include "services/gui/input_map.h"
#include "services/kernel/attrib.h"
#include "services/kernel/display_link.h"
#include "services/kernel/exception.h"

namespace {

QRect ToQRect(const KvdeskRect& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

KvdeskRect FromQRect(const QRect& r) {
    return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

int ShowCommandOf(const QWidget& window) {
    if (window.isMinimized()) return SW_SHOWMINIMIZED;
    if (window.isMaximized()) return SW_SHOWMAXIMIZED;
    return SW_SHOWNORMAL;
}

// Shows a window by a show command.
void ShowWindow(QWidget& window, int showCmd) {
    switch (showCmd) {
        case SW_HIDE:
            window.hide();
            return;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
            window.showMinimized();
            return;
        case SW_SHOWMAXIMIZED:
            window.showMaximized();
            return;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
            window.showNormal();
            return;
        case SW_SHOWNOACTIVATE:
        case SW_SHOWNA:
            window.setAttribute(Qt::WA_ShowWithoutActivating, true);
            window.show();
            window.setAttribute(Qt::WA_ShowWithoutActivating, false);
            return;
        default:
            window.show();
            return;
    }
}

// A window kept at least 300 by 100 by moving its left and top sides, never below 0.
void Clamp(int& left, int& top, int& right, int& bottom, int maxRight, int maxBottom) {
    right = std::min(right, maxRight);
    if (left + 300 > right) left = std::max(right - 300, 0);
    bottom = std::min(bottom, maxBottom);
    if (top + 100 > bottom) top = std::max(bottom - 100, 0);
}

}  // namespace

void KvdeskClampPlacement(KvdeskRect& rect, int maxRight, int maxBottom) {
    Clamp(rect.left, rect.top, rect.right, rect.bottom, maxRight, maxBottom);
}

// CSimpleChildFrame ------------------------------------------------------------------------

bool KvdeskView::OnViewCommand(unsigned) {
    return false;
}

bool KvdeskView::GetCommandState(unsigned, bool&, bool&) const {
    return false;
}

void KvdeskUpdateCaption(QWidget* view) {
    auto* titled = dynamic_cast<KvdeskView*>(view);
    if (titled == nullptr) return;
    const QString title = titled->GetTitleText();
    if (title.isEmpty()) return;
    for (QWidget* parent = view->parentWidget(); parent != nullptr; parent = parent->parentWidget())
        if (auto* frame = qobject_cast<CSimpleChildFrame*>(parent)) {
            frame->setWindowTitle(title);
            return;
        }
}

CSimpleChildFrame::CSimpleChildFrame(KvdeskDocument* document)
    : m_Document(document), m_View(document->CreateView(nullptr)) {
    setAttribute(Qt::WA_DeleteOnClose);
    KvdeskDocTemplate* owner = document->GetDocTemplate();
    if (owner != nullptr && owner->GetDocName() == "CConsole") {
        // Consoles can be split in two panes, one above the other.
        m_Splitter = new QSplitter(Qt::Vertical);
        m_Splitter->addWidget(m_View);
        m_Splitter->setChildrenCollapsible(true);
        setWidget(m_Splitter);
    } else {
        setWidget(m_View);
    }
    setWindowTitle(QString::fromStdString(document->GetTitle()));
    KvdeskUpdateCaption(m_View);
    document->m_Frames.push_back(this);
}

CSimpleChildFrame::~CSimpleChildFrame() {
    auto& frames = m_Document->m_Frames;
    frames.erase(std::remove(frames.begin(), frames.end(), this), frames.end());
    if (frames.empty()) {
        if (KvdeskDocTemplate* owner = m_Document->GetDocTemplate())
            owner->RemoveDocument(m_Document);
        else
            delete m_Document;
    }
}

void CSimpleChildFrame::OnMdiActivate() {
    KvdeskUpdateCaption(m_View);
}

void CSimpleChildFrame::closeEvent(QCloseEvent* event) {
    // A window still held by its requester keeps its last frame.
    if (m_Document->GetFrames().size() == 1 && !m_Document->CanCloseFrame()) {
        event->ignore();
        return;
    }
    QMdiSubWindow::closeEvent(event);
}

void CSimpleChildFrame::RememberNormal() {
    if (!isMinimized() && !isMaximized()) m_Normal = geometry();
}

void CSimpleChildFrame::moveEvent(QMoveEvent* event) {
    QMdiSubWindow::moveEvent(event);
    RememberNormal();
}

void CSimpleChildFrame::resizeEvent(QResizeEvent* event) {
    QMdiSubWindow::resizeEvent(event);
    RememberNormal();
}

void CSimpleChildFrame::keyPressEvent(QKeyEvent* event) {
    KvTrackKeyEvent(*event);
    QMdiSubWindow::keyPressEvent(event);
}

void CSimpleChildFrame::keyReleaseEvent(QKeyEvent* event) {
    KvTrackKeyEvent(*event);
    QMdiSubWindow::keyReleaseEvent(event);
}

std::vector<QWidget*> CSimpleChildFrame::GetViews() const {
    if (m_Splitter == nullptr) return {m_View};
    std::vector<QWidget*> views;
    for (int i = 0; i < m_Splitter->count(); ++i) views.push_back(m_Splitter->widget(i));
    return views;
}

bool CSimpleChildFrame::Split() {
    if (m_Splitter == nullptr) return false;
    if (m_Splitter->count() < 2) {
        QWidget* lower = m_Document->CreateView(nullptr);
        m_Splitter->addWidget(lower);
        lower->show();
    }
    QList<int> sizes;
    const int total = std::max(m_Splitter->height(), m_Splitter->count());
    for (int i = 0; i < m_Splitter->count(); ++i) sizes << total / m_Splitter->count();
    m_Splitter->setSizes(sizes);
    return true;
}

void CSimpleChildFrame::ActivateNextPane(bool previous) {
    if (m_Splitter == nullptr) return;
    const std::vector<QWidget*> views = GetViews();
    const int count = static_cast<int>(views.size());
    // The pane holding the focus; a frame without a focused pane starts from the first.
    QWidget* focus = focusWidget();
    int current = 0;
    for (int i = 0; i < count; ++i)
        if (focus != nullptr && (views[i] == focus || views[i]->isAncestorOf(focus))) current = i;
    const QList<int> sizes = m_Splitter->sizes();
    for (int step = 1; step < count; ++step) {
        const int next = (current + (previous ? count - step : step)) % count;
        // A pane dragged shut is passed over.
        if (sizes.value(next) > 0) {
            views[next]->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

KvdeskPlacement CSimpleChildFrame::GetPlacement() const {
    return {ShowCommandOf(*this), FromQRect(m_Normal.isValid() ? m_Normal : geometry())};
}

void CSimpleChildFrame::SetPlacement(const KvdeskPlacement& placement) {
    m_Normal = ToQRect(placement.normal);
    if (!isMinimized() && !isMaximized()) setGeometry(m_Normal);
    Show(placement.showCmd);
}

void CSimpleChildFrame::Show(int showCmd) {
    const bool wasSpecial = isMinimized() || isMaximized();
    ShowWindow(*this, showCmd);
    // Back to normal: the normal rectangle, not where the platform last had it.
    if (wasSpecial && !isMinimized() && !isMaximized() && m_Normal.isValid()) setGeometry(m_Normal);
}

void CSimpleChildFrame::ActivateFrame(int showCmd) {
    KvdeskDocTemplate* owner = m_Document->GetDocTemplate();
    // A document with a second view (another frame, or a split console) is shown where the
    // MDI area puts it.
    if (owner == nullptr || m_Document->GetFrames().size() > 1 || GetViews().size() > 1)
        return Show(showCmd);
    const std::string docName = owner->GetDocName();
    QSize client = size();
    if (mdiArea() != nullptr) {
        // Until the main frame is first shown the area's viewport has no size of its own (the
        // command line opens windows before that); the area's inside is what it will be.
        client = mdiArea()->isVisible() ? mdiArea()->viewport()->size()
                                        : mdiArea()->contentsRect().size();
    }

    if (!m_Document->GetName().empty()) {
        KvAttribTree& kind = KvProject.Get(("Kvdesk/" + docName).c_str());
        if (KvAttribTree* node = kind.Find(m_Document->GetName().c_str())) {
            KvdeskPlacement placement = GetPlacement();
            m_Document->LoadState(*node);
            KvdeskRect r;
            r.left = node->Get("Left").GetInteger();
            r.right = node->Get("Right").GetInteger();
            r.top = node->Get("Top").GetInteger();
            r.bottom = node->Get("Bottom").GetInteger();
            KvdeskClampPlacement(r, client.width(), client.height());
            placement.normal = r;
            if (showCmd != SW_SHOWNA) showCmd = node->Get("showCmd").GetInteger();
            placement.showCmd = showCmd;
            return SetPlacement(placement);
        }
    }

    if (docName == "CImage" || docName == "CGraphBook") {
        int width = 0, height = 0;
        m_Document->ContentSize(width, height);
        if (width > 0 || height > 0) {
            // The content plus the frame's own borders and title bar.
            if (layout() != nullptr) layout()->activate();
            const QSize outer = size() - widget()->size();
            KvdeskPlacement placement = GetPlacement();
            KvdeskRect& r = placement.normal;
            r.right = std::min(r.left + 4 + width + outer.width(), client.width());
            r.bottom = std::min(r.top + 4 + height + outer.height(), client.height());
            m_Normal = ToQRect(r);
            if (!isMinimized() && !isMaximized()) setGeometry(m_Normal);
        }
    }
    // A frame that neither a placement nor its content sized opens as the platform's MDI
    // windows do by default: where the area puts it, three quarters of the area wide and high
    // (not at the small size its widgets would ask for).
    if (!m_Normal.isValid() && !m_DefaultSized && mdiArea() != nullptr && !isMinimized() &&
        !isMaximized()) {
        m_DefaultSized = true;
        resize(size().expandedTo(QSize(client.width() * 3 / 4, client.height() * 3 / 4)));
    }
    Show(showCmd);
}

// CMainFrame -------------------------------------------------------------------------------

CMainFrame::CMainFrame(CKvdeskApp& app) : m_App(app), m_MdiArea(new QMdiArea(this)) {
    setCentralWidget(m_MdiArea);
    setAcceptDrops(true);
    // Placements from projects are applied as they are, however small.
    layout()->setSizeConstraint(QLayout::SetNoConstraint);
    setMinimumSize(1, 1);
    CreateBars();
}

CMainFrame::~CMainFrame() {
    // No request may reach a frame that is going.
    if (KvServerWindow == this) KvConnectIOWinServer(nullptr);
    // The children go with the area after this object's part is gone: no more signals here.
    m_MdiArea->disconnect(this);
}

QSize CMainFrame::ClientSize() const {
    return m_MdiArea->viewport()->size();
}

LRESULT CMainFrame::Send(unsigned message, WPARAM wParam, LPARAM lParam) {
    // The handlers learn who sent the request: some answer it by a thread message.
    const std::uint32_t sender = KvGetCurrentThreadId();
    if (QThread::currentThread() == thread()) return Handle(message, wParam, lParam, sender);
    LRESULT result = 0;
    detail::CallAndWait(this, [&] { result = Handle(message, wParam, lParam, sender); });
    return result;
}

void CMainFrame::Post(unsigned message, WPARAM, LPARAM) {
    if (message == WM_QUIT)
        detail::PostCall(this, [this] { m_App.OnQuitMessage(); });
    else if (message == WM_CLOSE)
        detail::PostCall(this, [this] { close(); });
}

LRESULT CMainFrame::Handle(unsigned message, WPARAM wParam, LPARAM lParam, std::uint32_t sender) {
    if (message == WM_CLOSE) {
        close();
        return 0;
    }
    if (message < KV_FIRST_REQUEST || message > KV_LAST_ROUTED_REQUEST) return 0;
    // Nothing a handler throws may cross the event loop or leave a requester waiting: the
    // handlers that answer have answered before they throw.
    try {
        m_App.DispatchRequest(message, wParam, lParam, sender);
    } catch (const KvException& e) {
        KvExcepBox(e);
    } catch (const std::exception& e) {
        KvExcepBox(KvException("%s", e.what()));
    } catch (...) {
        KvExcepBox(KvException("Unknown exception in request %u", message));
    }
    return 1;
}

// The main frame's rectangle is its outer one, frame included, as a window placement has it.
KvdeskPlacement CMainFrame::GetPlacement() const {
    QRect outer = frameGeometry();
    if (isMinimized() || isMaximized()) {
        const QRect normal = normalGeometry();
        outer = QRect(normal.topLeft() - (geometry().topLeft() - frameGeometry().topLeft()),
                      normal.size() + (frameGeometry().size() - geometry().size()));
    }
    return {ShowCommandOf(*this), FromQRect(outer)};
}

void CMainFrame::SetPlacement(const KvdeskPlacement& placement) {
    if (isMinimized() || isMaximized()) showNormal();
    const QRect outer = ToQRect(placement.normal);
    const QSize frame = frameGeometry().size() - geometry().size();
    move(outer.topLeft());  // a top-level move places the outer frame
    resize(outer.size() - frame);
    if (isVisible() || placement.showCmd != SW_HIDE) ShowWindow(*this, placement.showCmd);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (!m_App.SaveAllModified()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

// The find dialog, while the editor has it shown, goes away with the minimised main frame and
// comes back with it, without taking the activation.
void CMainFrame::FollowFindDialog() {
    CSearchDlg* dialog = m_App.GetFindDialog();
    if (!m_App.m_FindDialogShown || dialog == nullptr) return;
    if (isMinimized()) {
        dialog->hide();
    } else if (!dialog->isVisible()) {
        dialog->setAttribute(Qt::WA_ShowWithoutActivating, true);
        dialog->show();
        dialog->setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
}

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) FollowFindDialog();
}

void CMainFrame::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    FollowFindDialog();
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FollowFindDialog();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
    for (const QUrl& url : event->mimeData()->urls()) {
        if (!url.isLocalFile()) continue;
        const std::string path = url.toLocalFile().toStdString();
        m_App.RunCommand([&] { m_App.OpenDocumentFile(path.c_str()); });
    }
    event->acceptProposedAction();
}

void CMainFrame::keyPressEvent(QKeyEvent* event) {
    KvTrackKeyEvent(*event);
    QMainWindow::keyPressEvent(event);
}

void CMainFrame::keyReleaseEvent(QKeyEvent* event) {
    KvTrackKeyEvent(*event);
    QMainWindow::keyReleaseEvent(event);
}
