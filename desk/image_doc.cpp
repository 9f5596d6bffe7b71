/*
 * Keeps an image window's KvImage pointers, which it owns, their bounding canvas, and whether the
 * window has been released to the user. Display requests reach it through handlers registered in
 * the constructor, with their payloads passed in lParam. Each change of the list goes through
 * Changed, which recomputes the canvas and, unless m_Notify is off, sends KV_HINT_IMAGES to every
 * CImageView. Views are found through the document's frames, one per frame. Saving writes the
 * single image, and SaveAs asks for a path and retitles the document only after a successful
 * write.
 */
#include "desk/image_doc.h"

#include <QFileDialog>
#include <QMetaObject>
#include <algorithm>
#include <memory>

#include "desk/commands.h"
#include "desk/frames.h"
#include "desk/image_view.h"
#include "desk/jpeg_dlg.h"
#include "desk/kvdesk.h"
#include "desk/strings.h"
#include "services/book/kvdisplay.h"
#include "services/image/kvimage.h"
#include "services/image/kvimage_files.h"
#include "services/kernel/exception.h"
#include "services/kernel/paths.h"
#include "services/platform/box.h"

namespace {

// (left, top, right, bottom) from origin and size: origin (10, 5) with 20x8 gives (10, 5, 30, 13).
CRect RectOf(const KvImage& image) {
    return {image.GetOrigenX(), image.GetOrigenY(), image.GetOrigenX() + image.Width(),
            image.GetOrigenY() + image.Height()};
}

}  // namespace

CImageDoc::CImageDoc() {
    SetRequestHandler(KV_MSG_IMAGE_CLEAR, [this](const KvdeskRequest&) { ClearImages(); });
    SetRequestHandler(KV_MSG_IMAGE_ADD, [this](const KvdeskRequest& request) {
        // lParam carries a null-terminated KvImage list whose images are added and taken over.
        ReceivePayload(reinterpret_cast<void*>(request.lParam));
    });
    SetRequestHandler(KV_MSG_IMAGE_SET, [this](const KvdeskRequest& request) {
        // The list replaces the current images, which are deleted.
        SetImages(reinterpret_cast<KvImage**>(request.lParam));
    });
    SetRequestHandler(KV_MSG_IMAGE_CLOSE, [this](const KvdeskRequest&) {
        // Released first, so CanCloseFrame no longer refuses the last frame when it closes.
        m_Released = true;
        // The frames go (and the document with the last of them) once the request returned.
        for (CSimpleChildFrame* frame : std::vector<CSimpleChildFrame*>(GetFrames()))
            frame->close();
    });
    // Detaching only releases the window: its frames stay open, and the user may now close the
    // last one.
    SetRequestHandler(KV_MSG_IMAGE_DETACH, [this](const KvdeskRequest&) { m_Released = true; });
}

CImageDoc::~CImageDoc() {
    for (KvImage* image : m_Images) delete image;
}

KvImage* CImageDoc::GetImage(int index) const {
    // A negative index or one past the end gives null.
    return index >= 0 && index < GetCount() ? m_Images[index] : nullptr;
}

void CImageDoc::Changed() {
    // No images leave the canvas all zero. Images at (0, 0, 100, 50) and (80, 20, 180, 120) give
    // (0, 0, 180, 120).
    m_Canvas = CRect();
    if (!m_Images.empty()) {
        m_Canvas = RectOf(*m_Images.front());
        for (const KvImage* image : m_Images) m_Canvas = m_Canvas | RectOf(*image);
    }
    if (m_Notify) UpdateAllViews(KV_HINT_IMAGES);
}

void CImageDoc::AddImage(KvImage* image) {
    if (image == nullptr) return;
    // The guard deletes the image if push_back throws; once the image is in the list, ownership
    // passes to it.
    std::unique_ptr<KvImage> owned(image);
    m_Images.push_back(image);
    owned.release();
    Changed();
}

void CImageDoc::RemoveImage(int index) {
    if (index < 0 || index >= GetCount()) return;
    delete m_Images[index];
    m_Images.erase(m_Images.begin() + index);
    Changed();
}

void CImageDoc::ClearImages() {
    for (KvImage* image : m_Images) delete image;
    m_Images.clear();
    Changed();
}

void CImageDoc::SetImages(KvImage** list) {
    // The new pointers are collected before the old images are deleted. Each listed image is taken
    // over, but the array itself is not freed.
    std::vector<KvImage*> taken;
    if (list != nullptr)
        for (KvImage** p = list; *p != nullptr; ++p) taken.push_back(*p);
    for (KvImage* image : m_Images) delete image;
    m_Images = std::move(taken);
    Changed();
}

void CImageDoc::SetNotify(bool notify) {
    m_Notify = notify;
    // Turning notify on always updates the views once, even when it was already on.
    if (notify) UpdateAllViews(KV_HINT_IMAGES);
}

void CImageDoc::ReceivePayload(void* payload) {
    auto** list = static_cast<KvImage**>(payload);
    if (list == nullptr) return;
    // One update for the whole list.
    const bool notify = m_Notify;
    // While the images are added, AddImage recomputes the canvas each time but updates no view.
    m_Notify = false;
    for (KvImage** p = list; *p != nullptr; ++p) AddImage(*p);
    // Restores the earlier setting: the views update once only if notify was on.
    SetNotify(notify);
}

void CImageDoc::ContentSize(int& width, int& height) const {
    width = m_Canvas.Width();
    height = m_Canvas.Height();
}

bool CImageDoc::CanCloseFrame() const {
    // A frame may close once the requester has let go, or while another frame still shows the
    // document.
    return m_Released || GetFrames().size() > 1;
}

void CImageDoc::SetTitle(const std::string& title) {
    KvdeskDocument::SetTitle(title);
    // Each view rebuilds its caption, which starts with the document title.
    for (CImageView* view : Views()) view->UpdateTitle();
}

QWidget* CImageDoc::CreateView(QWidget* parent) {
    return new CImageView(this, parent);
}

std::vector<CImageView*> CImageDoc::Views() const {
    std::vector<CImageView*> views;
    for (CSimpleChildFrame* frame : GetFrames())
        if (auto* view = dynamic_cast<CImageView*>(frame->GetView())) views.push_back(view);
    return views;
}

void CImageDoc::UpdateAllViews(int hint) {
    for (CImageView* view : Views()) view->OnUpdate(hint);
}

void CImageDoc::OnOpenDocument(const char* path) {
    // Set before reading, so the window is the user's even when the read throws.
    m_Released = true;
    std::unique_ptr<KvImage> image(KvReadImage(path));
    if (!image) throw KvException("No image could be read from %s", path);
    // Notify is off while the image is added, so AddImage only recomputes the canvas.
    m_Notify = false;
    AddImage(image.release());
    m_Notify = true;
    m_PathName = path;
}

bool CImageDoc::OnSaveDocument(const char* path) {
    // Zero or several images cannot go into one file.
    if (GetCount() != 1) {
        KvMessageBox(KvdeskFormat(IDS_ONLY_ONE_IMAGE, path).c_str(), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    try {
        // Exceptions become a box and false, so a failed save never escapes to the command
        // handler.
        return KvdeskWriteImage(*m_Images.front(), path);
    } catch (const KvException& e) {
        KvExcepBox(e);
        return false;
    } catch (const std::exception& e) {
        KvExcepBox(KvException("%s", e.what()));
        return false;
    }
}

void CImageDoc::SaveAs() {
    // Without an application the dialog has no owner.
    QWidget* owner = KvdeskApp() ? KvdeskApp()->GetMainFrame() : nullptr;
    const std::string filter =
        std::string(KvdeskString(IDS_FILTER_IMAGES)) + KvdeskString(IDS_FILTER_ALL);
    // The document title is offered as the file name.
    const QString path = QFileDialog::getSaveFileName(owner, {}, QString::fromStdString(GetTitle()),
                                                      KvdeskQtFilter(filter));
    if (path.isEmpty()) return;
    const std::string chosen = path.toStdString();
    // A failed write leaves the path and the title as they were.
    if (!OnSaveDocument(chosen.c_str())) return;
    m_PathName = chosen;
    // The title becomes the file-name part of the chosen path.
    SetTitle(std::string(detail::PathFileName(chosen.c_str())));
}

bool CImageDoc::OnUpdateCommand(unsigned id, bool& enabled) const {
    // Returning true tells the caller the state is decided here: print direct disabled. Any other
    // id is left to others.
    if (id != ID_FILE_PRINT_DIRECT) return false;
    enabled = false;
    return true;
}

bool CImageDoc::OnCommand(unsigned id) {
    if (id == ID_FILE_SAVE) {
        // A document never saved (read from no file) goes through the save dialog.
        if (m_PathName.empty())
            SaveAs();
        else
            OnSaveDocument(m_PathName.c_str());
        return true;
    }
    if (id == ID_FILE_SAVE_AS) {
        SaveAs();
        return true;
    }
    return false;
}
