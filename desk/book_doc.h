// Display-book windows: the document that holds the book a client shows (its requests 1029 ..
// 1039) and saves its one background image.
//
// A window opened by a client is held: the user cannot close its last frame until the client
// closes the window (1030) or detaches it (1031). The book passes to the document with the
// request that brings it; an owned book is deleted when it is replaced, cleared, or when the
// document goes.
#pragma once

#include <functional>
#include <vector>

#include "desk/request.h"

class KvGraphBook;
class CGraphBookView;

class CGraphBookDoc : public KvdeskDocument {
public:
    CGraphBookDoc();
    ~CGraphBookDoc() override;

    // Deletes the old book when owned, keeps the new one (may be null) and repaints every view
    // at its page.
    void ShowBook(KvGraphBook* book, bool owned);
    KvGraphBook* GetBook() const { return m_Book; }
    bool OwnsBook() const { return m_OwnsBook; }
    // The client has closed or detached the window: the user may close it.
    bool IsReleased() const { return m_Released; }
    bool GetKeepAspectRatio() const { return m_KeepAspectRatio; }

    // The views of the document's frames, first frame first.
    std::vector<CGraphBookView*> GetViews() const;
    // The first view; a request that needs one throws when the window has none.
    CGraphBookView& FirstView() const;
    // Hint 0: the book changed; hint 1: show the page at the index.
    void UpdateAllViews(int hint, int index = 0);

    // Saves the book's one background image by the path's extension; false when nothing was
    // written (a box names the path when the book has no such image or several). A writer's
    // failure is thrown.
    bool OnSaveDocument(const char* path);
    // Asks the JPEG quality (true with it, false on Cancel): the JPEG options dialog
    // (KvdeskAskJpegQuality); tests replace it.
    static std::function<bool(int& quality)> AskJpegQuality;

    void ReceivePayload(void* payload) override;
    void SetKeepAspectRatio(bool keep) override { m_KeepAspectRatio = keep; }
    void ContentSize(int& width, int& height) const override;
    bool CanCloseFrame() const override { return m_Released; }
    // Save and Save as.
    bool OnCommand(unsigned id) override;
    // A book window does not print: the print commands are disabled.
    bool OnUpdateCommand(unsigned id, bool& enabled) const override;
    QWidget* CreateView(QWidget* parent) override;

private:
    void DeleteBook();
    void Close();

    KvGraphBook* m_Book = nullptr;
    bool m_OwnsBook = false;
    bool m_Released = false;
    bool m_KeepAspectRatio = true;
};
