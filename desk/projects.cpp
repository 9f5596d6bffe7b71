// Interpreters and projects of CKvdeskApp.
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <forward_list>
#include <iostream>
#include <string>
#include <thread>

#include "desk/commands.h"
#include "desk/gui_thread.h"
#include "desk/kvdesk.h"
#include "desk/strings.h"
#include "services/kernel/attrib.h"
#include "services/kernel/console.h"
#include "services/kernel/exception.h"
#include "services/kernel/interpreter.h"
#include "services/kernel/module.h"
#include "services/kernel/paths.h"

// Fills file and returns true only when the user picks a file. It returns false when there is no
// application or main frame, or when nothing is chosen.
bool KvdeskOpenDumpDialog(std::string& file) {
    CKvdeskApp* app = KvdeskApp();
    CMainFrame* owner = app != nullptr ? app->GetMainFrame() : nullptr;
    if (owner == nullptr) return false;
    QString picked;
    auto ask = [&] {
        QFileDialog dialog(owner, "Open Morvel Memory Dump", {},
                           KvdeskQtFilter("Morvel memory dump (*.mvd)|*.mvd||"));
        dialog.setObjectName(KvdeskDumpDialogName);
        // Only a file that is there: the interpreter reads it at once. Qt's dialog never
        // changes the current folder, on which relative project paths depend.
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            picked = dialog.selectedFiles().front();
    };
    // The interpreter asks from its own thread; the dialog belongs to the GUI thread.
    if (QThread::currentThread() == owner->thread())
        ask();
    else
        detail::CallAndWait(owner, ask);
    // An empty result means the dialog was cancelled or returned no file.
    if (picked.isEmpty()) return false;
    file = picked.toStdString();
    return true;
}

// Opens the interpreter library at path, hooks its dump dialog, gives it a console of its own and
// starts its entry on a detached thread. The path is then remembered, relative to the project, for
// SaveProjectState.
void CKvdeskApp::LoadInterpreter(const char* path) {
    KvInterpreterEntry entry = detail::OpenInterpreterLibrary(path);
    // A library that chooses a memory dump asks the user through the main frame's dialog.
    using DumpDialog = bool (*)(std::string&);
    // The hook is optional: a module that is not found, or that has no MvlOpenDumpDialog symbol,
    // is left as it is. The symbol is a function-pointer variable in the library, so its address
    // is cast to DumpDialog* and written through.
    if (void* module = detail::FindLoadedModule(detail::PathFileName(detail::ModuleFileName(path))))
        if (auto* hook =
                static_cast<DumpDialog*>(detail::ModuleSymbol(module, "MvlOpenDumpDialog")))
            *hook = &KvdeskOpenDumpDialog;

    std::string title(detail::PathFileName(path));
    // The title is the file name without its last extension plus the command window string; for
    // example, "mvl.dll" gives "mvl" followed by that string. A name with no dot is kept whole,
    // because rfind returns npos.
    title = title.substr(0, title.rfind('.')) + KvdeskString(IDS_COMMAND_WINDOW);
    // The console, its streams and the record live as long as the interpreter: to the end. The
    // list that holds them is never destroyed either, since interpreter threads are never joined.
    static auto* const started = new std::forward_list<KvInterpreterStartRecord*>;
    auto* console = new KvConsole;
    console->Open(title.c_str(), title.c_str(), -1, -1, -1, -1, true);
    auto* record = new KvInterpreterStartRecord{
        console, new std::ostream(console), new std::istream(console), new std::ostream(console)};
    // The list keeps every record reachable after the detached thread has taken it.
    started->push_front(record);
    // The process-wide standard streams now write to and read from the newest console, so each
    // later interpreter takes them over.
    std::cout.rdbuf(console);
    std::cerr.rdbuf(console);
    std::cin.rdbuf(console);
    std::thread(entry, record).detach();

    char stored[KV_MAX_PATH];
    KvRelativePath(stored, path);
    // push_front puts the newest interpreter first, and SaveProjectState writes the list in that
    // order.
    m_Interpreters.push_front(stored);
}

// Reads the project, restores the main frame's placement clamped to the primary screen, sets the
// project folder as the project path, and then loads each listed interpreter in the stored order.
void CKvdeskApp::OpenProject(const char* path) {
    KvProject.Read(path);
    KvdeskRect r;
    r.left = KvProject.Get("Kvdesk/Left").GetInteger();
    r.right = KvProject.Get("Kvdesk/Right").GetInteger();
    r.top = KvProject.Get("Kvdesk/Top").GetInteger();
    r.bottom = KvProject.Get("Kvdesk/Bottom").GetInteger();
    const int showCmd = KvProject.Get("Kvdesk/showCmd").GetInteger();
    // With no primary screen, the desktop size is taken from the stored right and bottom edges.
    QSize desktop(r.right, r.bottom);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        desktop = screen->availableGeometry().size();
    KvdeskClampPlacement(r, desktop.width(), desktop.height());
    KvdeskPlacement placement = m_MainFrame->GetPlacement();
    placement.normal = r;
    // m_nCmdShow keeps the stored show state as well.
    placement.showCmd = m_nCmdShow = showCmd;
    m_MainFrame->SetPlacement(placement);

    // The project path is set before the interpreters load, so LoadInterpreter already sees it.
    KvSetProjectPath(KvFilePath(path).c_str());
    KvAttribTree& interpreters = KvProject.Get("Kvdesk/Interpreters");
    for (KvAttribTree* child = interpreters.First(); child != nullptr; child = child->Next())
        LoadInterpreter(child->GetString());
}

// Writes the normal (restored) rectangle and the show state under node, using the same keys that
// OpenProject reads under Kvdesk.
void KvdeskWritePlacement(KvAttribTree& node, const KvdeskPlacement& placement) {
    node.Get("Left").Set(placement.normal.left);
    node.Get("Right").Set(placement.normal.right);
    node.Get("Top").Set(placement.normal.top);
    node.Get("Bottom").Set(placement.normal.bottom);
    node.Get("showCmd").Set(placement.showCmd);
}

// Rewrites the project's Kvdesk branch: the main frame placement, the interpreter list as children
// 0, 1, 2 and so on, and, for each document template, one node per named document holding its
// first frame's placement and its own state.
void CKvdeskApp::SaveProjectState() {
    KvdeskWritePlacement(KvProject.Get("Kvdesk"), m_MainFrame->GetPlacement());

    KvAttribTree& interpreters = KvProject.Get("Kvdesk/Interpreters");
    // Clean runs first so that entries from an earlier save do not remain.
    interpreters.Clean();
    int index = 0;
    for (const std::string& stored : m_Interpreters)
        interpreters.Create(std::to_string(index++).c_str()).Set(stored.c_str());

    // The loop ends when GetTemplate returns null.
    for (int i = 0; KvdeskDocTemplate* kind = GetTemplate(i); ++i) {
        KvAttribTree& node = KvProject.Get(("Kvdesk/" + kind->GetDocName()).c_str());
        node.Clean();
        for (KvdeskDocument* document : kind->GetDocuments()) {
            // A document without a name has no key to save under, and one without a frame has no
            // placement, so both are skipped.
            if (document->GetName().empty() || document->GetFrames().empty()) continue;
            KvAttribTree& child = node.Create(document->GetName().c_str());
            KvdeskWritePlacement(child, document->GetFrames().front()->GetPlacement());
            document->SaveState(child);
        }
    }
}
