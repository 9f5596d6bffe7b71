// The main frame's menus, accelerators, tool bar and status bar, and the commands it serves
// itself.
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QUrl>
#include <QWhatsThis>

#include "desk/commands.h"
#include "desk/frames.h"
#include "desk/kvdesk.h"
#include "desk/strings.h"
#include "services/kernel/exception.h"
#include "services/kernel/paths.h"
#include "services/platform/box.h"

namespace {

// One key for one command; a command listed twice in the table gets both keys on its single
// action.
struct Accelerator {
    unsigned id;
    QKeySequence keys;
};

// Accelerator table 128; the script editor's (132) has Ctrl+G for go to line instead of
// Ctrl+F, which the editor binds itself.
const std::vector<Accelerator>& Accelerators() {
    // Built once on first call and shared. Table order matters: each entry is appended to its
    // command's shortcuts, so the first entry for an id becomes the action's primary shortcut. For
    // example, ID_EDIT_COPY shows Ctrl+C in the menu rather than Ctrl+Ins.
    static const std::vector<Accelerator> table{
        {ID_EDIT_COPY, QKeySequence("Ctrl+C")},
        {ID_EDIT_COPY, QKeySequence("Ctrl+Ins")},
        {ID_EDIT_CUT, QKeySequence("Ctrl+X")},
        {ID_EDIT_CUT, QKeySequence("Shift+Del")},
        {ID_EDIT_PASTE, QKeySequence("Ctrl+V")},
        {ID_EDIT_PASTE, QKeySequence("Shift+Ins")},
        {ID_EDIT_UNDO, QKeySequence("Ctrl+Z")},
        {ID_EDIT_UNDO, QKeySequence("Alt+Backspace")},
        {ID_FILE_NEW, QKeySequence("Ctrl+N")},
        {ID_FILE_OPEN, QKeySequence("Ctrl+O")},
        {ID_FILE_SAVE, QKeySequence("Ctrl+S")},
        {ID_FILE_PRINT, QKeySequence("Ctrl+P")},
        {ID_FIND, QKeySequence("Ctrl+F")},
        // Ctrl+Pause first: the menu shows the first key, and Pause names the key pressed
        // (with Control the keyboard reports it as Break, Qt's Cancel).
        {ID_STOP, QKeySequence(Qt::CTRL | Qt::Key_Pause)},
        {ID_STOP, QKeySequence(Qt::CTRL | Qt::Key_Cancel)},
        {ID_HELP, QKeySequence("F1")},
        {ID_CONTEXT_HELP, QKeySequence("Shift+F1")},
        {ID_NEXT_PANE, QKeySequence("F6")},
        {ID_PREV_PANE, QKeySequence("Shift+F6")},
    };
    return table;
}

void AddItems(QMenu* menu, const std::vector<KvdeskMenuItem>& items, CMainFrame& frame);

// The label and, after a tab, the keys that run the command: those bound to its action (the
// first of them), else the keys the item names, which the window handles itself.
QString LabelOf(const KvdeskMenuItem& item, const QAction& action) {
    // QAction::shortcut() answers the primary, that is first, shortcut. For Copy it gives Ctrl+C.
    // An item whose command has no bound keys falls back to the text the menu item carries.
    const QKeySequence bound = action.shortcut();
    const QString keys =
        bound.isEmpty() ? item.shortcutText : bound.toString(QKeySequence::NativeText);
    // Without keys the label stays bare, with no trailing tab.
    return keys.isEmpty() ? item.label : item.label + '\t' + keys;
}

// Walks the items recursively. A non-empty popup becomes a submenu, id 0 becomes a separator, and
// an id for which the frame made no action is dropped without a trace.
void AddItems(QMenu* menu, const std::vector<KvdeskMenuItem>& items, CMainFrame& frame) {
    for (const KvdeskMenuItem& item : items) {
        if (!item.popup.empty()) {
            AddItems(menu->addMenu(item.label), item.popup, frame);
        } else if (item.id == 0) {
            menu->addSeparator();
        } else if (QAction* action = frame.Action(item.id)) {
            // One action per command; a menu shows it under this menu's label.
            auto* shown = new QAction(LabelOf(item, *action), menu);
            shown->setData(item.id);
            shown->setCheckable(action->isCheckable());
            // Menu clicks take the same route as keys and tool buttons, through
            // CMainFrame::OnCommand.
            QObject::connect(shown, &QAction::triggered, &frame,
                             [&frame, id = item.id] { frame.OnCommand(id); });
            menu->addAction(shown);
        }
    }
}

}  // namespace

// Idempotent: a second call for the same id returns the existing action. This lets the accelerator
// loop add keys to actions already made. Adding the action to the frame is what lets its shortcuts
// fire while the frame has focus.
QAction* CMainFrame::MakeAction(unsigned id) {
    auto found = m_Actions.find(id);
    if (found != m_Actions.end()) return found->second;
    auto* action = new QAction(this);
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    addAction(action);
    m_Actions.emplace(id, action);
    return action;
}

// Null for ids never passed to MakeAction; AddItems relies on that to skip commands without an
// action.
QAction* CMainFrame::Action(unsigned id) const {
    auto found = m_Actions.find(id);
    return found == m_Actions.end() ? nullptr : found->second;
}

void CMainFrame::CreateBars() {
    // Every command a menu can show needs an action here; a menu item for any other id is left out
    // of the menu.
    for (unsigned id : {ID_OPEN_PROJECT,
                        ID_SAVE_PROJECT,
                        ID_SAVE_PROJECT_AS,
                        ID_LOAD_INTERPRETER,
                        ID_STOP,
                        ID_HELP_KAVRION,
                        ID_FIND,
                        ID_REPLACE,
                        ID_FIND_NEXT,
                        ID_REPLACE_NEXT,
                        ID_GOTO_LINE,
                        ID_SERVICE_ON,
                        ID_SERVICE_OFF,
                        ID_FILE_NEW,
                        ID_FILE_OPEN,
                        ID_FILE_CLOSE,
                        ID_FILE_SAVE,
                        ID_FILE_SAVE_AS,
                        ID_FILE_PRINT_SETUP,
                        ID_FILE_PRINT,
                        ID_FILE_PRINT_DIRECT,
                        ID_FILE_PRINT_PREVIEW,
                        ID_FILE_MRU_FIRST,
                        ID_EDIT_COPY,
                        ID_EDIT_CUT,
                        ID_EDIT_PASTE,
                        ID_EDIT_UNDO,
                        ID_EDIT_REDO,
                        ID_WINDOW_NEW,
                        ID_WINDOW_ARRANGE,
                        ID_WINDOW_CASCADE,
                        ID_WINDOW_TILE,
                        ID_WINDOW_SPLIT,
                        ID_APP_ABOUT,
                        ID_APP_EXIT,
                        ID_CONTEXT_HELP,
                        ID_HELP,
                        ID_VIEW_TOOLBAR,
                        ID_VIEW_STATUS_BAR})
        MakeAction(id);
    // Appends rather than replaces, so an id listed twice keeps both keys in table order, the
    // first staying primary.
    for (const Accelerator& accelerator : Accelerators()) {
        QAction* action = MakeAction(accelerator.id);
        QList<QKeySequence> keys = action->shortcuts();
        keys << accelerator.keys;
        action->setShortcuts(keys);
    }
    // View commands show a check mark; their state comes from the active view in
    // UpdateCommandStates.
    for (unsigned id : KvdeskViewCommands()) MakeAction(id)->setCheckable(true);
    Action(ID_VIEW_TOOLBAR)->setCheckable(true);
    Action(ID_VIEW_STATUS_BAR)->setCheckable(true);

    // Tool bar 128.
    m_ToolBar = addToolBar("Kvdesk");
    m_ToolBar->setObjectName("toolbar128");
    m_ToolBar->setMovable(false);
    struct Button {
        unsigned id;
        QStyle::StandardPixmap icon;
        const char* tip;
    };
    // Entries with id 0 stand for separators.
    const Button buttons[] = {
        {ID_FILE_NEW, QStyle::SP_FileIcon, "New"},
        {ID_FILE_OPEN, QStyle::SP_DialogOpenButton, "Open"},
        {ID_FILE_SAVE, QStyle::SP_DialogSaveButton, "Save"},
        {0, {}, nullptr},
        {ID_EDIT_CUT, QStyle::SP_DialogDiscardButton, "Cut"},
        {ID_EDIT_COPY, QStyle::SP_FileDialogContentsView, "Copy"},
        {ID_EDIT_PASTE, QStyle::SP_DialogApplyButton, "Paste"},
        {0, {}, nullptr},
        {ID_FILE_PRINT, QStyle::SP_ComputerIcon, "Print"},
        {0, {}, nullptr},
        {ID_APP_ABOUT, QStyle::SP_MessageBoxInformation, "About"},
        {ID_CONTEXT_HELP, QStyle::SP_TitleBarContextHelpButton, "Help"},
    };
    for (const Button& button : buttons) {
        if (button.id == 0) {
            m_ToolBar->addSeparator();
            continue;
        }
        // Tool buttons are separate actions that UpdateCommandStates never touches, so they stay
        // enabled. A click still goes through OnCommand, where the active document can refuse it.
        QAction* tool = m_ToolBar->addAction(style()->standardIcon(button.icon), button.tip);
        connect(tool, &QAction::triggered, this, [this, id = button.id] { OnCommand(id); });
    }

    // The message pane and the three key indicators.
    m_Message = new QLabel(KvdeskString(IDS_IDLE_MESSAGE));
    statusBar()->addWidget(m_Message, 1);
    for (unsigned id : {IDS_INDICATOR_CAPS, IDS_INDICATOR_NUM, IDS_INDICATOR_SCRL})
        statusBar()->addPermanentWidget(new QLabel(KvdeskString(id)));

    // The menu follows the active child: its template's resource id picks the menu. When no child
    // of our frame class is active, including when the last one closes and the window is null,
    // menu 128 is shown.
    connect(m_MdiArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* window) {
        auto* frame = qobject_cast<CSimpleChildFrame*>(window);
        if (frame != nullptr) frame->OnMdiActivate();
        KvdeskDocTemplate* kind = frame ? frame->GetDocument()->GetDocTemplate() : nullptr;
        ShowMenu(kind != nullptr ? kind->GetResourceId() : 128);
    });
    ShowMenu(128);
}

// Rebuilds only when the resource id changes, so activating another window of the same kind keeps
// the current menus.
void CMainFrame::ShowMenu(unsigned resourceId) {
    if (resourceId == m_MenuShown) return;
    m_MenuShown = resourceId;
    // The script editor's accelerators add Ctrl+G (go to line); elsewhere the key is the
    // window's own.
    Action(ID_GOTO_LINE)->setShortcut(resourceId == 132 ? QKeySequence("Ctrl+G") : QKeySequence());
    menuBar()->clear();
    for (const KvdeskMenuItem& popup : KvdeskMenu(resourceId)) {
        QMenu* menu = menuBar()->addMenu(popup.label);
        AddItems(menu, popup.popup, *this);
        // Refreshes at each opening. UpdateCommandStates settles the frame's actions, and their
        // state is copied onto this menu's entries. The recent-file placeholder triggers the
        // refill of the file list.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
            UpdateCommandStates();
            for (QAction* shown : menu->actions()) {
                const unsigned id = shown->data().toUInt();
                if (QAction* action = Action(id)) {
                    shown->setEnabled(action->isEnabled());
                    shown->setChecked(action->isChecked());
                }
                if (id == ID_FILE_MRU_FIRST) FillRecentFiles(menu);
            }
        });
    }
}

void CMainFrame::UpdateCommandStates() {
    // The active document decides for its own commands; every other command is enabled.
    const auto* frame = qobject_cast<CSimpleChildFrame*>(m_MdiArea->activeSubWindow());
    for (auto& [id, action] : m_Actions) {
        // Printing needs a window to print.
        bool enabled = frame != nullptr || (id != ID_FILE_PRINT && id != ID_FILE_PRINT_DIRECT &&
                                            id != ID_FILE_PRINT_PREVIEW);
        // The return value is ignored here; only the enabled flag the document leaves counts.
        if (frame != nullptr) frame->GetDocument()->OnUpdateCommand(id, enabled);
        action->setEnabled(enabled);
    }
    // The service commands follow the flag that the service thread clears. This overrides whatever
    // the loop above set, so exactly one of the two is enabled.
    Action(ID_SERVICE_ON)->setEnabled(!m_App.m_ServiceRunning);
    Action(ID_SERVICE_OFF)->setEnabled(m_App.m_ServiceRunning);
    Action(ID_VIEW_TOOLBAR)->setChecked(m_ToolBar->isVisible());
    Action(ID_VIEW_STATUS_BAR)->setChecked(statusBar()->isVisible());
    // View commands belong to the active frame's view; without one that serves them they are off.
    auto* view = frame != nullptr ? dynamic_cast<KvdeskView*>(frame->GetView()) : nullptr;
    for (unsigned id : KvdeskViewCommands()) {
        bool enabled = false, checked = false;
        // A view that does not serve the id, or no view at all, leaves the command disabled and
        // unchecked.
        if (view == nullptr || !view->GetCommandState(id, enabled, checked))
            enabled = checked = false;
        Action(id)->setEnabled(enabled);
        Action(id)->setChecked(checked);
    }
    // Only a console frame has panes to split.
    Action(ID_WINDOW_SPLIT)->setEnabled(frame != nullptr && frame->GetSplitter() != nullptr);
}

// Precondition: the menu holds the ID_FILE_MRU_FIRST placeholder, which is the only case in which
// ShowMenu calls this. Earlier entries (ids MRU_FIRST+1 to MRU_FIRST+15) are taken out first, so
// reopening the menu does not duplicate them.
void CMainFrame::FillRecentFiles(QMenu* menu) {
    QAction* placeholder = nullptr;
    for (QAction* shown : menu->actions()) {
        const unsigned id = shown->data().toUInt();
        if (id == ID_FILE_MRU_FIRST) placeholder = shown;
        if (id > ID_FILE_MRU_FIRST && id < ID_FILE_MRU_FIRST + 16) menu->removeAction(shown);
    }
    const QStringList files = m_App.RecentFiles();
    // The disabled placeholder shows only when there are no recent files, as the empty-list
    // notice.
    placeholder->setVisible(files.isEmpty());
    placeholder->setEnabled(false);
    for (int i = 0; i < files.size(); ++i) {
        // Numbered from 1 with a mnemonic. With two files the entries read "&1 first" and "&2
        // second", with ids MRU_FIRST+1 and MRU_FIRST+2, inserted before the placeholder in list
        // order.
        auto* entry = new QAction(QString("&%1 %2").arg(i + 1).arg(files[i]), menu);
        entry->setData(ID_FILE_MRU_FIRST + 1 + i);
        // The path is copied into the slot, so it stays valid after the list goes. A failed open
        // is reported through RunCommand.
        const std::string path = files[i].toStdString();
        connect(entry, &QAction::triggered, this,
                [this, path] { m_App.RunCommand([&] { m_App.OpenDocumentFile(path.c_str()); }); });
        menu->insertAction(placeholder, entry);
    }
}

void CMainFrame::SetMessageText(const QString& text) {
    m_Message->setText(text);
}

QString CMainFrame::MessageText() const {
    return m_Message->text();
}

// Dispatch order inside RunCommand, so any failure is shown. First the active document may veto
// the command, then the view, then the document handles it, then the frame, and last the
// application. The first handler that returns true ends the search.
void CMainFrame::OnCommand(unsigned id) {
    m_App.RunCommand([&] {
        if (auto* frame = qobject_cast<CSimpleChildFrame*>(m_MdiArea->activeSubWindow())) {
            bool enabled = true;
            // A veto needs both a true return (the document decides this id) and enabled left
            // false. A false return alone lets the command go on.
            if (frame->GetDocument()->OnUpdateCommand(id, enabled) && !enabled) return;
            if (auto* view = dynamic_cast<KvdeskView*>(frame->GetView()))
                if (view->OnViewCommand(id)) return;
            if (frame->GetDocument()->OnCommand(id)) return;
        }
        if (OnFrameCommand(id)) return;
        m_App.OnCommand(id);
    });
}

// True when the frame handled the id; false passes it on to the application.
bool CMainFrame::OnFrameCommand(unsigned id) {
    switch (id) {
        case ID_VIEW_TOOLBAR:
            m_ToolBar->setVisible(!m_ToolBar->isVisible());
            return true;
        case ID_VIEW_STATUS_BAR:
            statusBar()->setVisible(!statusBar()->isVisible());
            return true;
        case ID_WINDOW_CASCADE:
            m_MdiArea->cascadeSubWindows();
            return true;
        case ID_WINDOW_TILE:
            m_MdiArea->tileSubWindows();
            return true;
        case ID_WINDOW_ARRANGE:
            // Claimed without doing anything, so the application never sees it.
            return true;  // minimised children stay where the area keeps them
        case ID_WINDOW_NEW:
            if (auto* frame = qobject_cast<CSimpleChildFrame*>(m_MdiArea->activeSubWindow())) {
                // A second frame on the same document, added to the area and shown.
                CSimpleChildFrame* another = frame->GetDocument()->CreateFrame();
                m_MdiArea->addSubWindow(another);
                another->ActivateFrame(SW_SHOW);
            }
            return true;
        case ID_FILE_CLOSE:
            if (QMdiSubWindow* active = m_MdiArea->activeSubWindow()) active->close();
            return true;
        case ID_APP_EXIT:
            close();
            return true;
        case ID_WINDOW_SPLIT:
            if (auto* frame = qobject_cast<CSimpleChildFrame*>(m_MdiArea->activeSubWindow()))
                frame->Split();
            return true;
        case ID_NEXT_PANE:
        case ID_PREV_PANE:
            if (auto* frame = qobject_cast<CSimpleChildFrame*>(m_MdiArea->activeSubWindow()))
                frame->ActivateNextPane(id == ID_PREV_PANE);
            return true;
        case ID_CONTEXT_HELP:
            // The next click shows the What's This text of what it lands on.
            QWhatsThis::enterWhatsThisMode();
            return true;
        case ID_HELP_KAVRION:
        case ID_HELP: {
            const QString help = QString::fromUtf8(KvProgramPath()) + "Kavrion.html";
            // A missing file and a failed open get the same notice.
            if (!QFileInfo::exists(help) || !QDesktopServices::openUrl(QUrl::fromLocalFile(help)))
                KvMessageBox("No help is installed (Kavrion.html beside the program).",
                             MB_OK | MB_ICONINFORMATION);
            return true;
        }
        case ID_EDIT_COPY:
        case ID_EDIT_CUT:
        case ID_EDIT_PASTE:
        case ID_EDIT_UNDO:
        case ID_EDIT_REDO: {
            // The editing commands go to the widget with the focus, when it has them.
            const char* slot = id == ID_EDIT_COPY    ? "copy"
                               : id == ID_EDIT_CUT   ? "cut"
                               : id == ID_EDIT_PASTE ? "paste"
                               : id == ID_EDIT_UNDO  ? "undo"
                                                     : "redo";
            if (QWidget* focus = QApplication::focusWidget())
                QMetaObject::invokeMethod(focus, slot);
            return true;
        }
        default:
            // Anything not listed here goes on to CKvdeskApp::OnCommand.
            return false;
    }
}
