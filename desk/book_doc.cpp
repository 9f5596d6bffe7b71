/*
 * Backs a window that displays a graph book. The constructor binds each request kind to a handler;
 * most of them act through the first view found among the window's frames. The book pointer m_Book
 * is shared by the views, hull requests and size queries, while m_OwnsBook decides whether
 * DeleteBook frees it. Views are looked up from the frames on every call, so handlers that need
 * one throw when the window has none. Saving writes the book's single background image to a path
 * chosen in a dialog.
 */
#include "desk/book_doc.h"

#include <QFileDialog>
#include <algorithm>
#include <cmath>
#include <limits>

#include "desk/book_view.h"
#include "desk/commands.h"
#include "desk/doctemplate.h"
#include "desk/frames.h"
#include "desk/jpeg_dlg.h"
#include "desk/strings.h"
#include "services/book/kvdisplay.h"
#include "services/book/kvgraphbook.h"
#include "services/gui/picture_widget.h"
#include "services/kernel/exception.h"
#include "services/platform/box.h"

namespace {

// A device length kept well inside an int.
int DeviceLength(double length) {
    // Negative lengths of -1 or below return -1, and so does NaN, since the comparison fails for
    // it. Values between -1 and 0 convert to 0. Large values are capped at INT_MAX / 2; for
    // example, 3e9 gives 1073741823.
    if (!(length > -1)) return -1;
    return static_cast<int>(std::min(length, double(std::numeric_limits<int>::max() / 2)));
}

}  // namespace

// Static and assignable, so the quality prompt passed to KvdeskWriteImage can be replaced for all
// documents at once.
std::function<bool(int& quality)> CGraphBookDoc::AskJpegQuality = KvdeskAskJpegQuality;

CGraphBookDoc::CGraphBookDoc() {
    SetRequestHandler(KV_MSG_BOOK_CLEAR, [this](const KvdeskRequest&) {
        DeleteBook();
        UpdateAllViews(0);
    });
    SetRequestHandler(KV_MSG_BOOK_CLOSE, [this](const KvdeskRequest&) {
        m_Released = true;
        Close();
    });
    SetRequestHandler(KV_MSG_BOOK_DETACH, [this](const KvdeskRequest&) { m_Released = true; });
    SetRequestHandler(KV_MSG_BOOK_SHOW, [this](const KvdeskRequest& request) {
        // The shown book is adopted with owned set to true, so this document deletes it when it is
        // replaced, cleared or destroyed.
        ShowBook(reinterpret_cast<KvGraphBook*>(request.lParam), true);
    });
    SetRequestHandler(KV_MSG_BOOK_SELECTPAGE, [this](const KvdeskRequest& request) {
        const auto index = static_cast<int>(request.lParam);
        if (index != -1) UpdateAllViews(1, index);
    });
    SetRequestHandler(KV_MSG_BOOK_RECTHULL, [this](const KvdeskRequest& request) {
        // lParam points to a caller's record, whose hull is filled in place. The identity
        // transform measures the hull without the view's own transform.
        auto* record = reinterpret_cast<KvDisplayHullRequest*>(request.lParam);
        if (record == nullptr || record->element == nullptr)
            throw KvException("Hull request without its element");
        CGraphBookView& view = FirstView();
        KvClientDC client(view, &view);
        KvViewTransform identity;
        KvGraphContext ctx{&view, &client.DC(), &identity, m_Book};
        record->hull = record->element->RectHull(ctx);
    });
    SetRequestHandler(KV_MSG_BOOK_SETZOOM, [this](const KvdeskRequest& request) {
        const auto* zoom = reinterpret_cast<const double*>(request.lParam);
        if (zoom == nullptr) throw KvException("Zoom request without its scale");
        FirstView().SetZoom(*zoom);
    });
    SetRequestHandler(KV_MSG_BOOK_ZOOMTOWINDOW, [this](const KvdeskRequest& request) {
        FirstView().SetZoomToWindow(request.lParam != 0);
    });
    SetRequestHandler(KV_MSG_BOOK_KEEPASPECT, [this](const KvdeskRequest& request) {
        FirstView().SetKeepAspectRatio(request.lParam != 0);
    });
    SetRequestHandler(KV_MSG_BOOK_RESETVIEWPORT, [this](const KvdeskRequest&) {
        CGraphBookView& view = FirstView();
        view.ResetViewport();
        view.Invalidate();
    });
    SetRequestHandler(KV_MSG_BOOK_SETVIEWPORT, [this](const KvdeskRequest& request) {
        const auto* rect = reinterpret_cast<const KvRect*>(request.lParam);
        if (rect == nullptr) throw KvException("Viewport request without its rectangle");
        CGraphBookView& view = FirstView();
        view.FitRect(*rect);
        view.Invalidate();
    });
}

CGraphBookDoc::~CGraphBookDoc() {
    DeleteBook();
}

void CGraphBookDoc::DeleteBook() {
    // Clearing the flag makes a repeated call, or the destructor after a clear, leave the pointer
    // alone.
    if (m_OwnsBook) delete m_Book;
    m_Book = nullptr;
    m_OwnsBook = false;
}

void CGraphBookDoc::ShowBook(KvGraphBook* book, bool owned) {
    // Passing the current book again does not delete it; only the ownership flag is updated. For
    // example, ShowBook(b, true) after ShowBook(b, false) keeps b and takes ownership of it.
    if (book != m_Book) DeleteBook();
    m_Book = book;
    m_OwnsBook = owned;
    UpdateAllViews(0);
}

void CGraphBookDoc::ReceivePayload(void* payload) {
    ShowBook(static_cast<KvGraphBook*>(payload), true);
}

void CGraphBookDoc::Close() {
    // The frames go later (deleted from the event loop), the document with the last one.
    for (CSimpleChildFrame* frame : std::vector<CSimpleChildFrame*>(GetFrames())) frame->close();
}

std::vector<CGraphBookView*> CGraphBookDoc::GetViews() const {
    std::vector<CGraphBookView*> views;
    for (CSimpleChildFrame* frame : GetFrames())
        if (auto* view = dynamic_cast<CGraphBookView*>(frame->GetView())) views.push_back(view);
    return views;
}

CGraphBookView& CGraphBookDoc::FirstView() const {
    const std::vector<CGraphBookView*> views = GetViews();
    if (views.empty()) throw KvException("The display-book window %u has no view", GetWindowId());
    return *views.front();
}

void CGraphBookDoc::UpdateAllViews(int hint, int index) {
    // Hint 0 follows a change of book; hint 1, with a page index, follows a page selection. Views
    // receive the hint in frame order.
    for (CGraphBookView* view : GetViews()) view->OnUpdate(hint, index);
}

void CGraphBookDoc::ContentSize(int& width, int& height) const {
    width = height = 0;
    const std::vector<CGraphBookView*> views = GetViews();
    if (m_Book == nullptr || views.empty()) return;
    CGraphBookView& view = *views.front();
    KvClientDC client(view, &view);
    // Unlike the hull request, this measures with the view's own transform, so the size is in that
    // view's current device units.
    KvGraphContext ctx{&view, &client.DC(), &view.GetViewTransform(), m_Book};
    const KvRect hull = m_Book->RectHull(ctx);
    // Each side truncated toward zero.
    width = DeviceLength(std::trunc(hull.x1) - std::trunc(hull.x0));
    height = DeviceLength(std::trunc(hull.y1) - std::trunc(hull.y0));
}

QWidget* CGraphBookDoc::CreateView(QWidget* parent) {
    auto* view = new CGraphBookView(*this, parent);
    view->OnInitialUpdate();
    return view;
}

bool CGraphBookDoc::OnUpdateCommand(unsigned id, bool& enabled) const {
    // Other ids return false so they are handled elsewhere. The three print commands are claimed
    // and always disabled.
    if (id != ID_FILE_PRINT && id != ID_FILE_PRINT_DIRECT && id != ID_FILE_PRINT_PREVIEW)
        return false;
    enabled = false;
    return true;
}

bool CGraphBookDoc::OnCommand(unsigned id) {
    if (id == ID_FILE_SAVE || id == ID_FILE_SAVE_AS) {
        // The window has no file of its own: Save asks for one as Save as does.
        KvdeskDocTemplate* kind = GetDocTemplate();
        // The filter is pipe-separated pairs ending in "||". Extensions ".png;.jpg", for example,
        // become "*.png;*.jpg" after the template's description.
        std::string filter = "*.*|*.*||";
        if (kind != nullptr) {
            std::string patterns;
            for (const QString& extension :
                 QString::fromStdString(kind->GetDocString(4)).split(';', Qt::SkipEmptyParts))
                patterns += (patterns.empty() ? "*" : ";*") + extension.toStdString();
            filter = kind->GetDocString(3) + "|" + patterns + "||";
        }
        const QString path = QFileDialog::getSaveFileName(
            nullptr, {}, QString::fromStdString(GetTitle()), KvdeskQtFilter(filter));
        // An empty path means the dialog was cancelled and nothing is written. The command counts
        // as handled either way.
        if (!path.isEmpty()) OnSaveDocument(path.toStdString().c_str());
        return true;
    }
    return false;
}

bool CGraphBookDoc::OnSaveDocument(const char* path) {
    const KvImage* image = nullptr;
    int images = 0;
    // Pages with a background image are counted, and the last one found is kept. A missing book
    // counts as zero images.
    if (m_Book != nullptr)
        for (const KvGraphPage* page = m_Book->GetFirstPage(); page; page = page->GetNext())
            if (page->GetBackgroundImage() != nullptr) {
                image = page->GetBackgroundImage();
                ++images;
            }
    // Zero or several images cannot be written as one file, so the user is told and the save
    // fails.
    if (images != 1) {
        KvMessageBox(KvdeskFormat(IDS_ONLY_ONE_IMAGE, path).c_str(), MB_OK);
        return false;
    }
    return KvdeskWriteImage(*image, path, AskJpegQuality);
}
