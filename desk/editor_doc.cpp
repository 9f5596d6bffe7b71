/*
 * Keeps a script's file path and modified flag and routes its save commands, while the text itself
 * lives in the editing component of its views. Opening only checks that the file can be read; the
 * first view created reads it, and AddView tells a view whether it is first. Saving asks the
 * oldest live view for the text in blocks, writes them through a replacing file, links a backup,
 * commits, and sets the component's save point, which the frame turns back into a cleared modified
 * flag. DoSave picks a name when none is given, and SaveModified asks before a close.
 */
#include "desk/editor_doc.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFileDialog>
#include <QMdiArea>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "desk/commands.h"
#include "desk/editor_view.h"
#include "desk/kvdesk.h"
#include "services/kernel/exception.h"
#include "services/kernel/language.h"
#include "services/kernel/paths.h"
#include "services/platform/box.h"
#include "services/platform/file.h"

namespace {

// Untitled scripts are "CTextEdit1", "CTextEdit2", ... in the order they are made.
int untitled = 0;

[[noreturn]] void SaveFailed(const char* path, const std::string& reason) {
    throw KvException("Could not save \"%s\": %s", path, reason.c_str());
}

// Keeps the file at path as path + ".bak" unless a backup is there already: a link, so the
// file itself stays in place until the new one replaces it. A backup that cannot be made
// does not stop the save.
void KeepBackup(const char* path) {
    const std::string backup = std::string(path) + ".bak";
    // linkat fails when the backup name already exists, and its result is ignored, so the first
    // backup made is kept over later saves.
    linkat(AT_FDCWD, path, AT_FDCWD, backup.c_str(), AT_SYMLINK_FOLLOW);
}

}  // namespace

CTextEditDoc::CTextEditDoc() = default;

void CTextEditDoc::OnOpenDocument(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) throw KvException("Could not open \"%s\": %s", path, std::strerror(errno));
    std::fclose(file);
    m_Path = path;
}

void CTextEditDoc::OnSaveDocument(const char* path) {
    CTextEditView* editor = GetEditorWindow();
    if (editor == nullptr) SaveFailed(path, "the script has no window");
    std::string error;
    detail::ReplacingFile file;
    if (!file.Open(path, error)) SaveFailed(path, error);

    // Every block written is checked; the file is put in place only when all went out.
    if (!editor->WriteText(
            [&](const char* data, std::size_t size) { return file.Write(data, size, error); }))
        SaveFailed(path, error);

    // This runs only after every block went out, and only when a file is there, so the old file
    // gets its backup just before the commit replaces it.
    if (access(path, F_OK) == 0) KeepBackup(path);
    if (!file.Commit(error)) SaveFailed(path, error);
    // The component then reports reaching its save point, which clears the document's modified
    // flag.
    editor->SendScintilla(QsciScintillaBase::SCI_SETSAVEPOINT);
}

std::vector<CTextEditView*> CTextEditDoc::LiveViews() const {
    std::vector<CTextEditView*> views;
    for (const QPointer<CTextEditView>& view : m_Views)
        if (!view.isNull()) views.push_back(view.data());
    return views;
}

bool CTextEditDoc::AddView(CTextEditView* view) {
    // Checked before adding: a view counts as first when no earlier view is still alive, and that
    // includes the case where all earlier ones were destroyed.
    const bool first = LiveViews().empty();
    m_Views.emplace_back(view);
    return first;
}

void* CTextEditDoc::GetTextHandle() const {
    CTextEditView* editor = GetEditorWindow();
    return editor == nullptr ? nullptr
                             : editor->SendScintillaPtrResult(QsciScintillaBase::SCI_GETDOCPOINTER);
}

CTextEditView* CTextEditDoc::GetEditorWindow() const {
    const std::vector<CTextEditView*> views = LiveViews();
    return views.empty() ? nullptr : views.front();
}

CTextEditView* CTextEditDoc::GetActiveView() const {
    // The frame that is its MDI area's current subwindow wins; frames outside an area, or holding
    // another kind of view, are passed over.
    for (CSimpleChildFrame* frame : GetFrames())
        if (frame->mdiArea() != nullptr && frame->mdiArea()->currentSubWindow() == frame)
            if (auto* view = qobject_cast<CTextEditView*>(frame->GetView())) return view;
    return GetEditorWindow();
}

void CTextEditDoc::SetTitle(const std::string& title) {
    KvdeskDocument::SetTitle(title);
    for (CSimpleChildFrame* frame : GetFrames())
        frame->setWindowTitle(QString::fromStdString(title));
}

QWidget* CTextEditDoc::CreateView(QWidget* parent) {
    // Only untitled documents get a number: the third untitled one becomes "CTextEdit3". The
    // counter is shared by all documents and never goes back.
    if (GetTitle().empty()) SetTitle("CTextEdit" + std::to_string(++untitled));
    auto* view = new CTextEditView(this, parent);
    view->OnInitialUpdate();
    return view;
}

CSimpleChildFrame* CTextEditDoc::CreateFrame() {
    return new CScintillaFrame(this);
}

bool CTextEditDoc::OnCommand(unsigned id) {
    switch (id) {
        case ID_FILE_SAVE:
            // With no path yet this acts as Save As, since DoSave prompts when the path is empty.
            DoSave(m_Path);
            return true;
        case ID_FILE_SAVE_AS:
            DoSave("");
            return true;
        default: {
            CTextEditView* view = GetActiveView();
            return view != nullptr && view->OnCommand(id);
        }
    }
}

bool CTextEditDoc::OnUpdateCommand(unsigned id, bool& enabled) const {
    CTextEditView* view = GetActiveView();
    return view != nullptr && view->OnUpdateCommand(id, enabled);
}

bool CTextEditDoc::DoSave(std::string path) {
    if (path.empty()) {
        // A new script proposes its title with ".mvl" added when the title has no dot
        // ("CTextEdit2" becomes "CTextEdit2.mvl"); a script with a file proposes that path as it
        // stands.
        QString proposed = QString::fromStdString(m_Path.empty() ? GetTitle() : m_Path);
        if (m_Path.empty() && !proposed.contains('.')) proposed += ".mvl";
        CKvdeskApp* app = KvdeskApp();
        const QString chosen = QFileDialog::getSaveFileName(
            app != nullptr ? app->GetMainFrame() : nullptr, {}, proposed,
            KvdeskQtFilter(
                std::string(KvChooseStrLanguage("Editables (*.mvl)", "Editable Files (*.mvl)",
                                                "Editable Files (*.mvl)")) +
                "|*.mvl||"));
        if (chosen.isEmpty()) return false;
        path = chosen.toStdString();
    }
    // A throw here leaves the path, the title and the recent-file list as they were.
    OnSaveDocument(path.c_str());
    m_Path = path;
    SetTitle(std::string(detail::PathFileName(path)));
    if (CKvdeskApp* app = KvdeskApp()) app->AddToRecentFileList(path.c_str());
    return true;
}

bool CTextEditDoc::SaveModified() {
    if (!IsModified()) return true;
    const std::string question =
        std::string(KvChooseStrLanguage("¿Desea guardar los cambios efectuados en ",
                                        "Save changes to ", "Enregistrer les modifications de ")) +
        GetTitle() + "?";
    switch (KvMessageBox(question.c_str(), MB_YESNOCANCEL | MB_ICONEXCLAMATION)) {
        case IDNO:
            return true;
        case IDYES:
            try {
                // Only KvException is caught here; a dialog the user cancels makes DoSave false,
                // which also stops the close.
                return DoSave(m_Path);
            } catch (const KvException& e) {
                KvExcepBox(e);
                return false;
            }
        default:
            return false;
    }
}
