/*
 * Implements the desk application object. It registers itself as the single instance reached
 * through KvdeskApp, builds four document templates (console, image, display book, script) and
 * routes the display link's open requests to window creation. InitInstance creates the hidden find
 * dialog and the main frame, connects the frame as the IO window server, lays it out and processes
 * the command line, and only then shows the frame. Files open through OpenDocumentFile, which
 * chooses a template by extension and reuses a document already open on the same file, while
 * requests create or reuse named windows through CreateWindow.
 */
#include "desk/kvdesk.h"

#include <sched.h>
#include <sys/resource.h>

#include <Qsci/qsciprinter.h>
#include <strings.h>
#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLayout>
#include <QMdiArea>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QScreen>
#include <QSettings>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "desk/book_doc.h"
#include "desk/commands.h"
#include "desk/console_doc.h"
#include "desk/editor_doc.h"
#include "desk/image_doc.h"
#include "desk/port_dlg.h"
#include "desk/search_dlg.h"
#include "desk/strings.h"
#include "desk/tcp_service.h"
#include "services/kernel/attrib.h"
#include "services/kernel/console.h"
#include "services/kernel/display_link.h"
#include "services/kernel/exception.h"
#include "services/kernel/interpreter.h"
#include "services/kernel/paths.h"
#include "services/platform/box.h"

namespace {

// Set by the constructor and cleared by the destructor, but only while it still points at that
// object; read through KvdeskApp.
CKvdeskApp* theApp = nullptr;

// Resource ids given to the templates; GetTemplate's index order (console, image, display book,
// script) does not follow these numbers.
constexpr unsigned IDR_CONSOLE = 130, IDR_IMAGE = 131, IDR_GRAPHBOOK = 138, IDR_TEXTEDIT = 132;

std::string ImageFilter(unsigned filterId) {
    // "Images (...)|*.im;...|" without the list part: the document string keeps the label.
    const std::string filter = KvdeskString(filterId);
    // Keeps the text before the first '|'; with no '|' at all, find returns npos and the whole
    // string is kept.
    return filter.substr(0, filter.find('|'));
}

template <class Document>
KvdeskDocTemplate::Factory Make() {
    // Each call of the returned factory makes a fresh default-constructed document of that type.
    return [] { return std::make_unique<Document>(); };
}

// The extension from the last point of the file name, lower-cased; ".so" counts as ".dll".
std::string LowerExtension(const char* path) {
    // Example: "A.SO" becomes ".so" after lower-casing and is returned as ".dll"; "pic.JPG" gives
    // ".jpg".
    std::string extension(detail::PathExtension(path));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".so" ? ".dll" : extension;
}

}  // namespace

CKvdeskApp* KvdeskApp() {
    return theApp;
}

CKvdeskApp::CKvdeskApp() {
    theApp = this;
    // Each open message kind is served by its own handler on this object; the handlers capture
    // this, so they hold only while the application object lives.
    SetRequestHandler(KV_MSG_CONSOLE_OPEN, [this](const KvdeskRequest& r) { OnOpenConsole(r); });
    SetRequestHandler(KV_MSG_IMAGE_OPEN, [this](const KvdeskRequest& r) { OnOpenImageWindow(r); });
    SetRequestHandler(KV_MSG_BOOK_OPEN,
                      [this](const KvdeskRequest& r) { OnOpenGraphBookWindow(r); });

    const std::string images = ImageFilter(IDS_FILTER_IMAGES);
    const std::string extensions = ".im;.bmp;.jpeg;.jpg;.tiff;.tif;.png";
    m_ConsoleTemplate = std::make_unique<KvdeskDocTemplate>(
        IDR_CONSOLE, "\nCConsole\nCConsole\n\n\nCConsole.Document\nCConsole Document",
        Make<CConsoleDoc>());
    m_ImageTemplate = std::make_unique<KvdeskDocTemplate>(
        IDR_IMAGE,
        "\nCImage\nCImage\n" + images + "\n" + extensions + "\nCImage.Document\nCImage Document",
        Make<CImageDoc>());
    // The display-book document string exists in Spanish only.
    m_GraphBookTemplate = std::make_unique<KvdeskDocTemplate>(
        IDR_GRAPHBOOK,
        "\nCGraphBook\nCGraphBook\nImágenes (*.im,*.bmp,*.jpeg,*.jpg,*.tiff,*.tif,*.png)\n" +
            extensions + "\nCGraphBook.Document\nCGraphBook Document",
        Make<CGraphBookDoc>());
    const bool spanish = std::string(KvdeskString(IDS_FILTER_ALL)).rfind("Todos", 0) == 0;
    m_ScriptTemplate = std::make_unique<KvdeskDocTemplate>(
        IDR_TEXTEDIT,
        std::string("\nCTextEdit\nCTextEdit\n") +
            (spanish ? "Editables (*.mvl)" : "Editable Files (*.mvl)") +
            "\n.mvl\nCTextEdit.Document\nCTextEdit Document",
        Make<CTextEditDoc>());
}

CKvdeskApp::~CKvdeskApp() {
    // The service's threads reach the frame: they end first.
    m_DisplayService.reset();
    // The IO window server is disconnected only when it is still this frame, and before the frame
    // is destroyed.
    if (m_MainFrame && KvServerWindow == m_MainFrame.get()) KvConnectIOWinServer(nullptr);
    m_MainFrame.reset();
    m_FindDialog.reset();
    if (theApp == this) theApp = nullptr;
}

// Indexes run 0 to 3; SaveModifiedDocuments walks them until the first null, so another template
// must take the next index here to be saved.
KvdeskDocTemplate* CKvdeskApp::GetTemplate(int index) const {
    switch (index) {
        case 0:
            return m_ConsoleTemplate.get();
        case 1:
            return m_ImageTemplate.get();
        case 2:
            return m_GraphBookTemplate.get();
        case 3:
            return m_ScriptTemplate.get();
        default:
            return nullptr;
    }
}

void CKvdeskApp::RunCommand(const std::function<void()>& command) {
    // KvException and standard exceptions are shown in a box and go no further; any other
    // exception propagates to the caller.
    try {
        command();
    } catch (const KvException& e) {
        KvExcepBox(e);
    } catch (const std::exception& e) {
        KvExcepBox(KvException("%s", e.what()));
    }
}

bool CKvdeskApp::InitInstance() {
    // The profile: recent files under the wizard's organisation name.
    QCoreApplication::setOrganizationName("Local AppWizard-Generated Applications");
    QCoreApplication::setApplicationName("Kvdesk");
    // The INI format holds for every later default-constructed QSettings, such as those in
    // RecentFiles and AddToRecentFileList.
    QSettings::setDefaultFormat(QSettings::IniFormat);

    // The find dialog exists, hidden, from the start.
    m_FindDialog = std::make_unique<CSearchDlg>();
    m_FindDialogShown = false;

    m_MainFrame = std::make_unique<CMainFrame>(*this);
    m_MainFrame->setWindowTitle(KvdeskString(IDS_MAIN_TITLE));

    // The main frame's placement and the project's empty nodes.
    KvdeskWritePlacement(KvProject.Get("Kvdesk"), m_MainFrame->GetPlacement());
    for (const char* node :
         {"Kvdesk/Consoles", "Kvdesk/Interpreters", "Kvdesk/CConsole", "Kvdesk/CImage"})
        KvProject.Get(node);

    // The frame serves display output from here on; the destructor disconnects it again.
    KvConnectIOWinServer(m_MainFrame.get());
    // Windows that the command line opens fit themselves into the client area: it has its
    // size before the frame is shown.
    m_MainFrame->layout()->activate();
    ProcessCommandLine();
    // Any show value other than maximize, the three minimize kinds and SW_HIDE shows the frame
    // normally; SW_HIDE leaves it hidden.
    if (m_nCmdShow == SW_SHOWMAXIMIZED)
        m_MainFrame->showMaximized();
    else if (m_nCmdShow == SW_SHOWMINIMIZED || m_nCmdShow == SW_MINIMIZE ||
             m_nCmdShow == SW_SHOWMINNOACTIVE)
        m_MainFrame->showMinimized();
    else if (m_nCmdShow != SW_HIDE)
        m_MainFrame->show();
    // A higher priority only where the system allows it; a refusal changes nothing.
    setpriority(PRIO_PROCESS, 0, getpriority(PRIO_PROCESS, 0) - 1);
    m_MainFrame->update();
    return true;
}

void CKvdeskApp::ProcessCommandLine() {
    // A failure is shown and ends the processing: start-up goes on.
    RunCommand([this] {
        std::string name, value;
        // KvGetCmdArg returns 0 at the end; kind 1 is handled as a file and kind 3 as a named
        // option, and any other kind is skipped.
        for (int kind; (kind = KvGetCmdArg(name, value)) != 0;) {
            if (kind == 1) {
                const std::string extension = LowerExtension(value.c_str());
                // A project or interpreter file ends the loop, so arguments after it are never
                // processed.
                if (extension == ".kdp") return OpenProject(value.c_str());
                if (extension == ".dll") return LoadInterpreter(value.c_str());
                OpenDocumentFile(value.c_str());
            } else if (kind == 3 && strcasecmp(name.c_str(), "PORT") == 0) {
                char* end = nullptr;
                const long port = std::strtol(value.c_str(), &end, 10);
                // An empty or non-numeric port such as "12x" becomes 0, while "5000" gives 5000;
                // the service then starts, and the program is marked to quit when its client goes.
                m_ServicePort = value.empty() || *end != '\0' ? 0 : int(port);
                m_ServiceRunning = m_QuitWhenClientGoes = true;
                StartDisplayService();
            }
        }
    });
}

KvdeskDocument* CKvdeskApp::OpenDocumentFile(const char* path) {
    const std::string extension = LowerExtension(path);
    static const char* const images[] = {".im",   ".ima", ".bmp", ".jpeg", ".jpg",
                                         ".tiff", ".tif", ".png", ".qlm"};
    // Any extension not in the image list, including none, opens as a script.
    KvdeskDocTemplate* kind = m_ScriptTemplate.get();
    for (const char* image : images)
        if (extension == image) kind = m_ImageTemplate.get();
    // Interpreters and projects are handled before any template is used; their failures are shown
    // in a box, not thrown, and no document is returned.
    if (extension == ".dll" || extension == ".kdp") {
        RunCommand([&] { extension == ".dll" ? LoadInterpreter(path) : OpenProject(path); });
        return nullptr;
    }
    // A file that is open already is shown again, not opened a second time (two documents on
    // one file would replace each other's saves).
    std::error_code error;
    for (KvdeskDocument* open : kind->GetDocuments()) {
        const std::string openPath = open->GetPathName();
        // Filesystem failures, such as a path that does not exist, go into error and make
        // equivalent return false, so that document is skipped; documents without a path or frame
        // are skipped too.
        if (openPath.empty() || open->GetFrames().empty() ||
            !std::filesystem::equivalent(openPath, path, error))
            continue;
        CSimpleChildFrame* frame = open->GetFrames().front();
        if (frame->isMinimized()) frame->showNormal();
        m_MainFrame->MdiArea()->setActiveSubWindow(frame);
        AddToRecentFileList(path);
        return open;
    }
    KvdeskDocument* document = kind->CreateNewDocument();
    if (document == nullptr) throw KvException("%s", KvdeskString(IDS_NO_ACTIVE_DOCUMENT));
    try {
        document->OnOpenDocument(path);
    } catch (...) {
        // A document whose file fails to load is removed from its template before the exception
        // goes on to the caller.
        kind->RemoveDocument(document);
        throw;
    }
    // The title is the file's name without its directory.
    document->SetTitle(std::string(detail::PathFileName(path)));
    CSimpleChildFrame* frame = document->CreateFrame();
    m_MainFrame->MdiArea()->addSubWindow(frame);
    frame->ActivateFrame(SW_SHOW);
    AddToRecentFileList(path);
    return document;
}

QWidget* CKvdeskApp::GetActiveView() const {
    if (!m_MainFrame) return nullptr;
    // The current child stays current while another of our windows (the find dialog) is
    // the active one.
    auto* frame = qobject_cast<CSimpleChildFrame*>(m_MainFrame->MdiArea()->currentSubWindow());
    return frame != nullptr ? frame->GetView() : nullptr;
}

void CKvdeskApp::ShowFindDialog() {
    m_FindDialog->show();
    m_FindDialog->raise();
    m_FindDialog->activateWindow();
    m_FindDialogShown = true;
}

bool CKvdeskApp::SaveAllModified() {
    // A project without a name is neither stored nor written.
    if (KvProject.GetName()[0] != '\0') {
        // A project that cannot be written is shown; the documents are still offered.
        try {
            SaveProjectState();
            KvProject.Write();
        } catch (const KvException& e) {
            KvExcepBox(e);
        }
    }
    return SaveModifiedDocuments();
}

bool CKvdeskApp::SaveModifiedDocuments() {
    // Stops at the first null template. The loop walks a copy of each document list, so changes to
    // the template's list while saving cannot disturb it. The first declined save returns false,
    // and later documents are not asked.
    for (int i = 0; KvdeskDocTemplate* kind = GetTemplate(i); ++i)
        for (KvdeskDocument* document : std::vector<KvdeskDocument*>(kind->GetDocuments()))
            if (document->IsModified() && !document->SaveModified()) return false;
    return true;
}

void CKvdeskApp::StartDisplayService() {
    // The service object is created once and reused; each call starts it on the current
    // m_ServicePort.
    if (!m_DisplayService) m_DisplayService = std::make_unique<KvdeskDisplayService>(*this);
    m_DisplayService->Start(m_ServicePort);
}

void CKvdeskApp::OnQuitMessage() {
    // An ending interpreter ends the program, but modified scripts are offered first (the
    // project state is not saved on this path). Cancel keeps the program running.
    if (!SaveModifiedDocuments()) return;
    QCoreApplication::exit(0);
}

QStringList CKvdeskApp::RecentFiles() const {
    QSettings profile;
    QStringList files;
    // At most four entries, under the keys File1 to File4; empty values are skipped.
    for (int i = 1; i <= 4; ++i) {
        const QString file = profile.value(QString("Recent File List/File%1").arg(i)).toString();
        if (!file.isEmpty()) files << file;
    }
    return files;
}

void CKvdeskApp::AddToRecentFileList(const char* path) {
    // Example: with A, B, C, D stored, adding C gives C, A, B, D; adding E gives E, A, B, C, and D
    // drops off because only four slots are written.
    const QString file = QFileInfo(QString::fromUtf8(path)).absoluteFilePath();
    QStringList files = RecentFiles();
    files.removeAll(file);
    files.prepend(file);
    QSettings profile;
    for (int i = 1; i <= 4; ++i)
        profile.setValue(QString("Recent File List/File%1").arg(i),
                         i <= files.size() ? files[i - 1] : QString());
}

void CKvdeskApp::OnCommand(unsigned id) {
    QWidget* owner = m_MainFrame.get();
    switch (id) {
        case ID_FILE_NEW: {
            // A new script with no path, which is not added to the recent files.
            KvdeskDocument* document = m_ScriptTemplate->CreateNewDocument();
            if (document == nullptr) throw KvException("%s", KvdeskString(IDS_NO_ACTIVE_DOCUMENT));
            CSimpleChildFrame* frame = document->CreateFrame();
            m_MainFrame->MdiArea()->addSubWindow(frame);
            frame->ActivateFrame(SW_SHOW);
            return;
        }
        case ID_FILE_OPEN: {
            const QString path = QFileDialog::getOpenFileName(
                owner, {}, {}, KvdeskQtFilter(KvdeskOpenFilter()), nullptr, QFileDialog::ReadOnly);
            // The chosen file goes through OpenDocumentFile, so its extension picks the template
            // and an already open file is reused.
            if (!path.isEmpty()) OpenDocumentFile(path.toStdString().c_str());
            return;
        }
        case ID_OPEN_PROJECT: {
            const QString path = QFileDialog::getOpenFileName(
                owner, {}, {}, KvdeskQtFilter(KvdeskString(IDS_PROJECT_FILTER)));
            if (!path.isEmpty()) OpenProject(path.toStdString().c_str());
            return;
        }
        // A named project is written in place; an unnamed one falls through to Save As, which
        // stores the state again before asking for a name.
        case ID_SAVE_PROJECT:
            SaveProjectState();
            if (KvProject.GetName()[0] != '\0') {
                KvProject.Write();
                return;
            }
            [[fallthrough]];
        case ID_SAVE_PROJECT_AS: {
            SaveProjectState();
            QFileDialog dialog(owner, {}, {}, KvdeskQtFilter(KvdeskString(IDS_PROJECT_FILTER)));
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            // A name typed without an extension gets ".kdp".
            dialog.setDefaultSuffix("kdp");
            // Cancel, or no selected file, leaves the project unwritten.
            if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
                KvProject.Write(dialog.selectedFiles().front().toStdString().c_str());
            return;
        }
        case ID_LOAD_INTERPRETER: {
            const QString path = QFileDialog::getOpenFileName(
                owner, {}, {}, KvdeskQtFilter(KvdeskString(IDS_INTERPRETER_FILTER)));
            if (!path.isEmpty()) LoadInterpreter(path.toStdString().c_str());
            return;
        }
        case ID_SERVICE_ON: {
            // A running service is not restarted; the dialog starts from the last port used.
            if (m_ServiceRunning) return;
            CServerPortDlg dialog(owner);
            dialog.m_Port = m_ServicePort;
            if (dialog.DoModal() != QDialog::Accepted) return;
            m_ServicePort = dialog.m_Port;
            m_ServiceRunning = true;
            StartDisplayService();
            return;
        }
        case ID_SERVICE_OFF:
            KvMessageBox("No implementado", MB_OK);
            return;
        case ID_APP_ABOUT: {
            QMessageBox about(owner);
            about.setWindowTitle(KvdeskString(IDS_ABOUT_TITLE));
            about.setText(QString::fromUtf8(KvdeskString(IDS_ABOUT_VERSION)) + "\n" +
                          QString::fromUtf8(KvdeskString(IDS_ABOUT_SECOND_LINE)));
            about.addButton(KvdeskString(IDS_ACCEPT), QMessageBox::AcceptRole);
            about.exec();
            return;
        }
        case ID_FILE_PRINT_SETUP: {
            // Edits the shared printer's page settings in place, so later prints use them.
            QPageSetupDialog dialog(&Printer(), owner);
            dialog.exec();
            return;
        }
        default:
            return;
    }
}

QPrinter& CKvdeskApp::Printer() {
    // QScintilla's printer, so that scripts print through it as the other windows do.
    if (!m_Printer) m_Printer = std::make_unique<QsciPrinter>();
    return *m_Printer;
}

// Open requests ----------------------------------------------------------------------------

void CKvdeskApp::ServeOpen(const KvdeskRequest& request, bool warn, const Create& create) {
    // lParam carries the requester's record; a negative left coordinate means that no placement
    // rectangle is passed on.
    const auto* record = reinterpret_cast<const KvDisplayOpenRequest*>(request.lParam);
    if (record == nullptr) throw KvException("Open request %u without its record", request.message);
    KvdeskRect rect{record->left, record->top, record->right, record->bottom};
    KvdeskDocument* document = nullptr;
    try {
        document = create(*record, record->left >= 0 ? &rect : nullptr);
    } catch (...) {
        // The requester waits for an answer: no window.
        KvPostThreadMessage(record->thread, request.message, 0, 0);
        throw;
    }
    // The requester gets the window id as the first parameter; a failed post warns only where warn
    // is true, that is for image and display-book requests.
    if (!KvPostThreadMessage(record->thread, request.message, document->GetWindowId(), 0) && warn)
        KvMessageBox("Warning: failed PostThreadMessage\n", MB_OK);
}

void CKvdeskApp::OnOpenConsole(const KvdeskRequest& request) {
    ServeOpen(request, false, [this](const KvDisplayOpenRequest& r, const KvdeskRect* rect) {
        // A null name or title becomes an empty string, and an empty name always makes a new
        // window.
        return CreateConsoleWindow(r.name ? r.name : "", r.title ? r.title : "", rect, r.activate);
    });
}

void CKvdeskApp::OnOpenImageWindow(const KvdeskRequest& request) {
    ServeOpen(request, true, [this](const KvDisplayOpenRequest& r, const KvdeskRect* rect) {
        return CreateImageWindow(r.name ? r.name : "", r.title ? r.title : "", rect, r.payload,
                                 r.activate);
    });
}

void CKvdeskApp::OnOpenGraphBookWindow(const KvdeskRequest& request) {
    ServeOpen(request, true, [this](const KvDisplayOpenRequest& r, const KvdeskRect* rect) {
        return CreateGraphBookWindow(r.name ? r.name : "", r.title ? r.title : "", rect, r.payload,
                                     r.activate, r.keepAspectRatio);
    });
}

KvdeskDocument* CKvdeskApp::CreateConsoleWindow(const std::string& name, const std::string& title,
                                                const KvdeskRect* rect, bool activate) {
    return CreateWindow(*m_ConsoleTemplate, name, title, rect, activate, nullptr);
}

KvdeskDocument* CKvdeskApp::CreateImageWindow(const std::string& name, const std::string& title,
                                              const KvdeskRect* rect, void* images, bool activate) {
    // Earlier requests and repaints go first.
    QCoreApplication::processEvents();
    // A non-null image payload goes to both new and reused documents.
    return CreateWindow(*m_ImageTemplate, name, title, rect, activate,
                        [images](KvdeskDocument& document, bool) {
                            if (images != nullptr) document.ReceivePayload(images);
                        });
}

KvdeskDocument* CKvdeskApp::CreateGraphBookWindow(const std::string& name, const std::string& title,
                                                  const KvdeskRect* rect, void* book, bool activate,
                                                  bool keepAspectRatio) {
    return CreateWindow(*m_GraphBookTemplate, name, title, rect, activate,
                        [=](KvdeskDocument& document, bool reused) {
                            // The aspect setting applies only to a new display book, while a
                            // reused one keeps its own; the book payload goes to both.
                            if (!reused) document.SetKeepAspectRatio(keepAspectRatio);
                            document.ReceivePayload(book);
                        });
}

KvdeskDocument* CKvdeskApp::CreateWindow(
    KvdeskDocTemplate& kind, const std::string& name, const std::string& title,
    const KvdeskRect* rect, bool activate,
    const std::function<void(KvdeskDocument&, bool reused)>& fill) {
    // Only named windows can be reused: a document matching the name in this template is filled
    // again and brought forward.
    if (!name.empty()) {
        if (KvdeskDocument* document = kind.FindDocument(name)) {
            if (!fill) return document;  // a console is returned as it is
            fill(*document, true);
            // The active child is remembered and restored afterwards, so raising the reused frames
            // does not take the focus from it.
            QMdiSubWindow* active = m_MainFrame->MdiArea()->activeSubWindow();
            for (CSimpleChildFrame* frame : document->GetFrames()) {
                if (frame->isMinimized()) frame->showNormal();
                frame->raise();
            }
            if (active != nullptr) m_MainFrame->MdiArea()->setActiveSubWindow(active);
            return document;
        }
    }
    KvdeskDocument* document = kind.CreateNewDocument();
    if (document == nullptr) throw KvException("%s", KvdeskString(IDS_NO_ACTIVE_DOCUMENT));
    if (!name.empty()) document->SetName(name);
    document->SetTitle(title);
    // A new document is filled before its frame exists, with reused false.
    if (fill) fill(*document, false);

    CSimpleChildFrame* frame = document->CreateFrame();
    m_MainFrame->MdiArea()->addSubWindow(frame);
    // A project node that cannot be read costs the placement, not the window.
    try {
        frame->ActivateFrame(activate ? SW_SHOW : SW_SHOWNA);
    } catch (const KvException& e) {
        KvExcepBox(e);
        if (!frame->isVisible()) frame->show();
    }
    if (activate) {
        m_MainFrame->MdiArea()->setActiveSubWindow(frame);
        // Only a console is also raised when it is activated.
        if (&kind == m_ConsoleTemplate.get()) frame->raise();
    }
    if (rect != nullptr) {
        // The requested rectangle becomes the normal placement, while the show command keeps the
        // frame's current state; a maximized frame stays maximized and uses the rectangle when it
        // is restored.
        KvdeskPlacement placement = frame->GetPlacement();
        placement.normal = *rect;
        placement.showCmd = frame->isMaximized()   ? SW_SHOWMAXIMIZED
                            : frame->isMinimized() ? SW_SHOWMINIMIZED
                            : activate             ? SW_SHOW
                                                   : SW_SHOWNA;
        frame->SetPlacement(placement);
    }
    return document;
}
