// Kvdesk's frames: the main frame (an MDI area, the bound display server) and the child frame
// of console, image and display-book windows, which places itself from the project or fits
// itself to what it shows.
#pragma once

#include <QMainWindow>
#include <QMdiSubWindow>
#include <map>
#include <vector>

#include "services/platform/request_sink.h"

class CKvdeskApp;
class KvdeskDocument;
class QMdiArea;
class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QToolBar;

// Show commands keep their numbers: project files carry them.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

// (left, top, right, bottom): right = x + width, bottom = y + height.
struct KvdeskRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const KvdeskRect&) const = default;
};

// A window's placement: its show command and the rectangle it has when neither minimised nor
// maximised.
struct KvdeskPlacement {
    int showCmd = SW_SHOWNORMAL;
    KvdeskRect normal;
};

// Keeps a window at least 300 wide and 100 high inside (0, 0, maxRight, maxBottom) by moving
// its left and top sides (never below 0) after cutting its right and bottom sides.
void KvdeskClampPlacement(KvdeskRect& rect, int maxRight, int maxBottom);

// What a view of a child frame may add to it (image and display-book views): the caption its
// frame takes whenever it becomes the active window (the view puts it there again with
// KvdeskUpdateCaption when it changes), and menu commands, which reach the active frame's view
// before its document.
class KvdeskView {
public:
    virtual ~KvdeskView() = default;
    // The frame's caption; empty keeps the document's title.
    virtual QString GetTitleText() const { return {}; }
    // False leaves the command to the document, the frames and the application.
    virtual bool OnViewCommand(unsigned id);
    // The enabled and ticked state of a command the view serves; false for others.
    virtual bool GetCommandState(unsigned id, bool& enabled, bool& checked) const;
};

// Puts the title of the view (a KvdeskView) on the child frame that holds it; nothing
// for other widgets or a view outside a frame.
void KvdeskUpdateCaption(QWidget* view);

class CSimpleChildFrame : public QMdiSubWindow {
    Q_OBJECT
public:
    // A frame around a new view of the document; the document keeps it in its frame list.
    explicit CSimpleChildFrame(KvdeskDocument* document);
    ~CSimpleChildFrame() override;

    KvdeskDocument* GetDocument() const { return m_Document; }
    // The first view (the upper pane of a console).
    QWidget* GetView() const { return m_View; }
    // Every view of the frame, the upper pane first: two once a console frame is split.
    std::vector<QWidget*> GetViews() const;
    // A console frame's splitter; null for image and display-book frames.
    QSplitter* GetSplitter() const { return m_Splitter; }
    // Window > Split: a console frame gets a second view of its document below the first, the
    // two panes of equal height; a split frame shares its height out evenly again (a pane
    // dragged shut opens). False for frames without a splitter.
    bool Split();
    // F6 / Shift+F6: the focus goes to the next (previous) open pane, round the splitter.
    void ActivateNextPane(bool previous);

    // Shows the frame: placed from the project node of the document when there is one, else
    // fitted to its content; SW_SHOWNA shows it without activation. A missing or non-integer
    // placement key throws the attribute tree's error, the frame left as it was.
    void ActivateFrame(int showCmd);

    KvdeskPlacement GetPlacement() const;
    // Sets the normal rectangle (MDI area coordinates) and shows the frame by the command.
    void SetPlacement(const KvdeskPlacement& placement);

    // The frame became the active child: a titled view's title becomes the caption.
    void OnMdiActivate();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void Show(int showCmd);
    void RememberNormal();

    KvdeskDocument* m_Document;
    QWidget* m_View;
    QSplitter* m_Splitter = nullptr;
    QRect m_Normal;
    bool m_DefaultSized = false;  // given the platform's default size once
};

class CMainFrame : public QMainWindow, public KvRequestSink {
    Q_OBJECT
public:
    explicit CMainFrame(CKvdeskApp& app);
    ~CMainFrame() override;

    QMdiArea* MdiArea() const { return m_MdiArea; }
    // The MDI area's client size, against which child frames are clamped.
    QSize ClientSize() const;

    // Requests 1029 .. 1039 go to the application's DispatchRequest, on the GUI thread (a
    // blocking queued call from other threads); a failure is shown with KvExcepBox and the
    // answer is 1 all the same. WM_CLOSE closes the frame; other messages answer 0.
    LRESULT Send(unsigned message, WPARAM wParam, LPARAM lParam) override;
    // What Send does on the GUI thread, for a request of the thread sender (the display
    // service checks a request's window and serves it in one step there).
    LRESULT Handle(unsigned message, WPARAM wParam, LPARAM lParam, std::uint32_t sender);
    // WM_QUIT ends the application (an ending interpreter posts it); WM_CLOSE closes the frame.
    void Post(unsigned message, WPARAM wParam, LPARAM lParam) override;

    KvdeskPlacement GetPlacement() const;
    void SetPlacement(const KvdeskPlacement& placement);

    // Runs a menu command: the active document first, then the frame's own (view, window,
    // edit, help), then the application's. A failure is shown with KvExcepBox.
    void OnCommand(unsigned id);
    // Brings the actions' enabled and ticked states up to date (menus do so when they open).
    void UpdateCommandStates();
    // The action of a command id (null when no menu or accelerator has it).
    QAction* Action(unsigned id) const;
    // The menu bar of a template (128 when no child is active).
    void ShowMenu(unsigned resourceId);
    unsigned MenuShown() const { return m_MenuShown; }
    // The status bar's message pane.
    void SetMessageText(const QString& text);
    QString MessageText() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void CreateBars();
    void FollowFindDialog();
    QAction* MakeAction(unsigned id);
    bool OnFrameCommand(unsigned id);
    void FillRecentFiles(QMenu* menu);

    CKvdeskApp& m_App;
    QMdiArea* m_MdiArea;
    std::map<unsigned, QAction*> m_Actions;
    QToolBar* m_ToolBar = nullptr;
    QLabel* m_Message = nullptr;
    unsigned m_MenuShown = 0;
};
