// The document of an image window: a list of service images it owns, shown one at a time on a
// canvas that is the union of their rectangles.
//
// Windows opened by a request belong to their requester until it closes or detaches them (the
// user cannot close their last frame before); windows opened from a file are the user's at once.
#pragma once

#include <string>
#include <vector>

#include "desk/request.h"
#include "services/platform/gdi.h"

class KvImage;
class CImageView;

// Update hint of a change of the image list.
constexpr int KV_HINT_IMAGES = 1;

class CImageDoc : public KvdeskDocument {
public:
    CImageDoc();
    ~CImageDoc() override;

    // The list: each change recomputes the canvas and, with notify on, updates the views.
    void AddImage(KvImage* image);  // takes it over
    void RemoveImage(int index);    // deletes it; an index outside the list changes nothing
    void ClearImages();
    // Deletes the images and takes those of the null-terminated list in its order (the list
    // itself stays the caller's); null clears.
    void SetImages(KvImage** list);
    // Off holds the view updates; on again updates the views once.
    void SetNotify(bool notify);

    int GetCount() const { return static_cast<int>(m_Images.size()); }
    // The image at the index, or null outside the list.
    KvImage* GetImage(int index) const;
    // The union of the images' rectangles; all zero without images.
    const CRect& GetCanvas() const { return m_Canvas; }
    bool IsReleased() const { return m_Released; }

    // Reads the image with KvReadImage; a file that gives none throws. The window is the
    // user's at once.
    void OnOpenDocument(const char* path) override;
    // Writes the only image by the path's extension. False when the save failed: several or no
    // images (after a box saying so), an unknown extension, the JPEG dialog cancelled, or a
    // writer's exception (shown with KvExcepBox; nothing escapes).
    bool OnSaveDocument(const char* path);
    std::string GetPathName() const override { return m_PathName; }

    void SetTitle(const std::string& title) override;
    void ReceivePayload(void* payload) override;  // a null-terminated image list to add
    void ContentSize(int& width, int& height) const override;
    bool CanCloseFrame() const override;
    bool OnCommand(unsigned id) override;  // save and save as
    // Print direct is not offered here (print and print preview are the view's).
    bool OnUpdateCommand(unsigned id, bool& enabled) const override;
    QWidget* CreateView(QWidget* parent) override;

    // Sends the hint to every view of the document.
    void UpdateAllViews(int hint);
    std::vector<CImageView*> Views() const;

private:
    void Changed();
    void SaveAs();

    std::vector<KvImage*> m_Images;
    CRect m_Canvas;
    bool m_Released = false;
    bool m_Notify = true;
    std::string m_PathName;
};
