// The script document: the file a script came from and the text that every view of it shares
// (the editing component's own document, held by the views).
#pragma once

#include <QPointer>
#include <string>
#include <vector>

#include "desk/request.h"

class CTextEditView;

class CTextEditDoc : public KvdeskDocument {
public:
    CTextEditDoc();

    // Remembers the file; the first view reads it. A file that cannot be opened for reading
    // throws a KvException naming it and the reason.
    void OnOpenDocument(const char* path) override;
    // Writes the text to a temporary file beside the path, checking every write and the close;
    // keeps the file that was there as path + ".bak" unless that backup exists already; then
    // puts the new file in place and marks the text saved. A failure throws a KvException
    // naming the file and the reason: the file that was there stays as it was, and so does
    // the modified flag.
    void OnSaveDocument(const char* path);

    std::string GetPathName() const override { return m_Path; }
    void SetPathName(const std::string& path) { m_Path = path; }
    // The component's document shared by the views (null before the first view).
    void* GetTextHandle() const;
    // The view that saving talks to: the oldest view still open.
    CTextEditView* GetEditorWindow() const;
    // The view of the active frame (else the oldest), or null.
    CTextEditView* GetActiveView() const;
    // Called by a view's initial update; true for the document's first view.
    bool AddView(CTextEditView* view);

    void SetTitle(const std::string& title) override;
    QWidget* CreateView(QWidget* parent) override;
    CSimpleChildFrame* CreateFrame() override;
    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(unsigned id, bool& enabled) const override;
    bool IsModified() const override { return m_Modified; }
    void SetModifiedFlag(bool modified) { m_Modified = modified; }
    // Asks whether to save a modified script: Yes saves (a failure is shown and counts as a
    // cancel), No drops the changes, Cancel answers false.
    bool SaveModified() override;

    // Saves to the path, or to a name the user picks when it is empty; false when cancelled.
    // Failures throw.
    bool DoSave(std::string path);

private:
    std::vector<CTextEditView*> LiveViews() const;

    std::string m_Path;
    std::vector<QPointer<CTextEditView>> m_Views;
    bool m_Modified = false;
};
