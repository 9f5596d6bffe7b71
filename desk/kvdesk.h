// Kvdesk's application: start-up and command line, the document templates, the open requests
// and the windows they create, interpreters and projects.
#pragma once

#include <atomic>
#include <forward_list>
#include <functional>
#include <memory>
#include <string>

#include <QStringList>

#include "desk/doctemplate.h"
#include "desk/frames.h"
#include "desk/request.h"

struct KvDisplayOpenRequest;
class KvAttribTree;
class KvdeskDisplayService;
class QPrinter;
class CSearchDlg;

class CKvdeskApp : public KvdeskWinApp {
public:
    // The one application object; installs the three open handlers.
    CKvdeskApp();
    // Unbinds the display server, then closes the main frame and frees the templates.
    ~CKvdeskApp() override;

    // Start-up: templates, main frame bound as the display server, the project's main keys,
    // the command line, the frame shown. False when the frame cannot be made.
    bool InitInstance();

    // Opens a file by its extension: images in an image window, ".dll" (or ".so") loads an
    // interpreter, ".kdp" opens a project (their failures shown; no document then), anything
    // else in the script editor.
    virtual KvdeskDocument* OpenDocumentFile(const char* path);
    virtual void OpenProject(const char* path);
    virtual void SaveProjectState();
    virtual void LoadInterpreter(const char* path);
    // Saves the project state into its file when it has a name; true to go on closing.
    virtual bool SaveAllModified();
    // Starts the TCP display service thread on the service port.
    virtual void StartDisplayService();
    // The display service (null before the first start).
    KvdeskDisplayService* GetDisplayService() const { return m_DisplayService.get(); }
    // An ending interpreter's WM_QUIT: offers the modified scripts, then ends the loop.
    virtual void OnQuitMessage();

    // The application's menu commands (new, open, projects, interpreters, service, about).
    virtual void OnCommand(unsigned id);
    // The recent-file list of the profile, newest first (at most 4).
    QStringList RecentFiles() const;
    void AddToRecentFileList(const char* path);
    // Offers every modified document for saving; false when the user cancels.
    bool SaveModifiedDocuments();

    // The printer that print setup configures and every print command uses (a QsciPrinter);
    // made at its first use.
    QPrinter& Printer();

    // Runs a command: a KvException (or other failure) is shown with KvExcepBox.
    void RunCommand(const std::function<void()>& command);

    // Step 10 of start-up: the command line through KvGetCmdArg.
    void ProcessCommandLine();

    // Window creation behind the open requests; rect null leaves placement to the frame.
    KvdeskDocument* CreateConsoleWindow(const std::string& name, const std::string& title,
                                        const KvdeskRect* rect, bool activate);
    KvdeskDocument* CreateImageWindow(const std::string& name, const std::string& title,
                                      const KvdeskRect* rect, void* images, bool activate);
    KvdeskDocument* CreateGraphBookWindow(const std::string& name, const std::string& title,
                                          const KvdeskRect* rect, void* book, bool activate,
                                          bool keepAspectRatio);

    void OnOpenConsole(const KvdeskRequest& request);
    void OnOpenImageWindow(const KvdeskRequest& request);
    void OnOpenGraphBookWindow(const KvdeskRequest& request);

    CMainFrame* GetMainFrame() const { return m_MainFrame.get(); }
    KvdeskDocTemplate* GetConsoleTemplate() const { return m_ConsoleTemplate.get(); }
    KvdeskDocTemplate* GetImageTemplate() const { return m_ImageTemplate.get(); }
    KvdeskDocTemplate* GetGraphBookTemplate() const { return m_GraphBookTemplate.get(); }
    KvdeskDocTemplate* GetScriptTemplate() const { return m_ScriptTemplate.get(); }
    // In registration order: console, image, display book, script.
    KvdeskDocTemplate* GetTemplate(int index) const;

    // The view of the active child frame, or null.
    QWidget* GetActiveView() const;
    template <class View>
    View* GetActiveViewOfClass() const {
        return qobject_cast<View*>(GetActiveView());
    }

    // The modeless find dialog, made hidden at start-up. The editor's Find command shows it and
    // sets the shown mark, its Close button hides it and clears the mark; while the mark is set
    // the main frame hides the dialog when it is minimised and shows it again otherwise.
    CSearchDlg* GetFindDialog() const { return m_FindDialog.get(); }
    void ShowFindDialog();
    bool m_FindDialogShown = false;

    // The loaded interpreters' stored paths, newest first.
    const std::forward_list<std::string>& Interpreters() const { return m_Interpreters; }

    int m_nCmdShow = SW_SHOWNORMAL;
    // Set by the starter on the GUI thread, cleared by the service's thread when it ends.
    std::atomic<bool> m_ServiceRunning{false};
    std::atomic<bool> m_QuitWhenClientGoes{false};
    int m_ServicePort = 720;

private:
    using Create = std::function<KvdeskDocument*(const KvDisplayOpenRequest&, const KvdeskRect*)>;
    void ServeOpen(const KvdeskRequest& request, bool warn, const Create& create);
    KvdeskDocument* CreateWindow(KvdeskDocTemplate& kind, const std::string& name,
                                 const std::string& title, const KvdeskRect* rect, bool activate,
                                 const std::function<void(KvdeskDocument&, bool reused)>& fill);

    std::forward_list<std::string> m_Interpreters;
    std::unique_ptr<KvdeskDocTemplate> m_ConsoleTemplate, m_ImageTemplate, m_GraphBookTemplate,
        m_ScriptTemplate;
    std::unique_ptr<CSearchDlg> m_FindDialog;
    std::unique_ptr<CMainFrame> m_MainFrame;
    std::unique_ptr<QPrinter> m_Printer;
    std::unique_ptr<KvdeskDisplayService> m_DisplayService;
};

// Sets "Left", "Right", "Top", "Bottom" (the normal rectangle) and "showCmd" below the node,
// creating them when missing.
void KvdeskWritePlacement(KvAttribTree& node, const KvdeskPlacement& placement);

// The application object, or null before it is made.
CKvdeskApp* KvdeskApp();

// A starting interpreter's choice of memory dump: the file-open dialog "Open Morvel Memory Dump",
// owned by the main frame and run on its thread from whatever thread asks. Answers the chosen
// file (full path) in file, or false when the user cancelled or there is no main frame.
bool KvdeskOpenDumpDialog(std::string& file);

// The object name of that dialog, by which it can be found while it is open.
inline constexpr const char KvdeskDumpDialogName[] = "KvdeskDumpDialog";
