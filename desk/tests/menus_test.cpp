/*
 * Checks the main frame's menus and the commands that pass through it, using the DeskTest
 * fixture's application, its recorded message boxes, OpenWindow and ServeUntil. The menu bar is
 * swapped as windows of different kinds become active, and each item's text must end with the key
 * bound to its action. Failing commands show boxes and the frame goes on, filter strings are
 * turned into Qt's form, and ending or exiting offers modified scripts to be saved. Dropped and
 * opened files go to the template that matches their extension and enter the recent list. Requests
 * and boxes posted from other threads are served on the GUI thread.
 */
#include <QMdiArea>
#include <QMenuBar>
#include <filesystem>
#include <fstream>
#include <map>

#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include "desk/boxes.h"
#include "desk/commands.h"
#include "desk/tests/desk_fixture.h"
#include "services/book/kvdisplay.h"
#include "services/image/kvimage.h"
#include "services/kernel/exception.h"
#include "services/testing/temp_files.h"

namespace {

QStringList MenuTitles(CMainFrame& frame) {
    QStringList titles;
    for (QAction* action : frame.menuBar()->actions()) titles << action->text();
    return titles;
}

using MenuTest = DeskTest;

TEST_F(MenuTest, TheMenuBarFollowsTheActiveWindow) {
    CMainFrame& frame = *app->GetMainFrame();
    // Opening a window makes it active, so the bar follows its kind: 130 once the console opens,
    // 138 once the book opens.
    EXPECT_EQ(frame.MenuShown(), 128u);
    const std::uint32_t console = OpenWindow(KV_MSG_CONSOLE_OPEN, "c");
    EXPECT_EQ(frame.MenuShown(), 130u);
    const std::uint32_t book = OpenWindow(KV_MSG_BOOK_OPEN, "b");
    EXPECT_EQ(frame.MenuShown(), 138u);
    // The display-book menu exists in Spanish only.
    EXPECT_EQ(MenuTitles(frame).front(), "&Archivo");
    // The closes are finished by the event loop, so ServeUntil waits for the bar to return to 128
    // before it is checked.
    app->DispatchRequest(KV_MSG_CONSOLE_CLOSE, console, 0);
    app->DispatchRequest(KV_MSG_BOOK_DETACH, book, 0);
    frame.MdiArea()->closeAllSubWindows();
    ServeUntil([&] { return frame.MenuShown() == 128u; });
    EXPECT_EQ(frame.MenuShown(), 128u);
}

// The texts of a menu's commands by id, submenus included.
void CollectTexts(QMenu* menu, std::map<unsigned, QString>& texts) {
    // Recurses into submenus. Actions whose data is 0 carry no command id and are skipped, and a
    // later item with the same id overwrites an earlier one.
    for (QAction* shown : menu->actions()) {
        if (shown->menu() != nullptr)
            CollectTexts(shown->menu(), texts);
        else if (shown->data().toUInt() != 0)
            texts[shown->data().toUInt()] = shown->text();
    }
}

TEST_F(MenuTest, ItemsShowTheKeysThatAreBound) {
    CMainFrame& frame = *app->GetMainFrame();
    struct Case {
        unsigned menu;
        unsigned id;
        const char* text;
    };
    // 130 is in English, 138 in Spanish; 132 binds Ctrl+G to go to line.
    const Case cases[] = {
        {128, ID_FILE_OPEN, "&Open...\tCtrl+O"},
        {130, ID_FILE_SAVE, "&Save\tCtrl+S"},
        {130, ID_FILE_PRINT, "&Print...\tCtrl+P"},
        {130, ID_STOP, "Stop\tCtrl+Pause"},
        {138, ID_FILE_OPEN, "&Abrir...\tCtrl+O"},
        {138, ID_FILE_SAVE, "&Guardar\tCtrl+S"},
        {138, ID_FILE_PRINT, "&Imprimir...\tCtrl+P"},
        {138, ID_ZOOM_FIT, "Ajustar a la ventana\tCTRL+0"},
        {132, ID_GOTO_LINE, "&Go to line...\tCtrl+G"},
        {132, ID_FIND_NEXT, "Find &next"},
    };
    // The text map is rebuilt for each menu, so ids seen in one menu never stand in for another's.
    for (unsigned menu : {128u, 130u, 131u, 132u, 138u}) {
        frame.ShowMenu(menu);
        std::map<unsigned, QString> texts;
        for (QAction* bar : frame.menuBar()->actions()) CollectTexts(bar->menu(), texts);
        for (const Case& c : cases) {
            if (c.menu == menu) {
                EXPECT_EQ(texts[c.id].toStdString(), c.text) << menu;
            }
        }
        // Whatever has a bound key shows it.
        for (const auto& [id, text] : texts) {
            // Asks the frame's action for this id what shortcut is bound, and if there is one the
            // item text must end with a tab and its native text.
            const QKeySequence bound = frame.Action(id)->shortcut();
            if (!bound.isEmpty()) {
                EXPECT_TRUE(text.endsWith('\t' + bound.toString(QKeySequence::NativeText)))
                    << menu << " " << text.toStdString();
            }
        }
    }
}

// A document whose commands fail.
class FailingDocument : public KvdeskDocument {
public:
    // Saving throws with the document's name in the message, and every other id is passed on
    // unhandled.
    bool OnCommand(unsigned id) override {
        if (id == ID_FILE_SAVE) throw KvException("cannot save %s", GetName().c_str());
        return false;
    }
};

TEST_F(MenuTest, CommandsShowTheirFailuresAndGoOn) {
    app->GetImageTemplate()->SetFactory([] { return std::make_unique<FailingDocument>(); });
    OpenWindow(KV_MSG_IMAGE_OPEN, "pic");
    CMainFrame& frame = *app->GetMainFrame();
    // Both commands fail, and each failure becomes a box, in order, while the frame keeps running.
    // The exception becomes an error box, and ID_SERVICE_OFF answers "No implementado".
    frame.OnCommand(ID_FILE_SAVE);
    frame.OnCommand(ID_SERVICE_OFF);
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "KvExcepBox Error");
    EXPECT_NE(shown[0].text.find("cannot save pic"), std::string::npos);
    EXPECT_EQ(shown[1].text, "No implementado");
    EXPECT_FALSE(app->m_ServiceRunning);
}

TEST_F(MenuTest, FiltersMatchBothCasesAndSharedLibraries) {
    struct Case {
        std::string filter;
        QString qt;
    };
    // Each case turns "description|patterns|" pairs into Qt's ";;"-joined form. Every pattern gets
    // its lower- and upper-case variant, lower first, *.DLL also gains *.so and *.SO,
    // ";"-separated patterns are split into spaced ones, and the parenthesised list is rebuilt
    // from the patterns.
    const Case cases[] = {
        {"Projects (*.KDP)|*.KDP|All Files (*.*)|*.*||", "Projects (*.kdp *.KDP);;All Files (*.*)"},
        {"Interpreters (*.DLL)|*.DLL|", "Interpreters (*.dll *.DLL *.so *.SO)"},
        {"Morvel (*.mvl,*.mvm)|*.mvl;*.mvm|", "Morvel (*.mvl *.MVL *.mvm *.MVM)"},
    };
    for (const Case& c : cases) EXPECT_EQ(KvdeskQtFilter(c.filter), c.qt) << c.filter;
    // The File Open filter: seven filters, known files first.
    const QStringList open = KvdeskQtFilter(KvdeskOpenFilter()).split(";;");
    ASSERT_EQ(open.size(), 7);
    EXPECT_TRUE(open[0].contains("*.so"));
}

// A script with unsaved changes that records being offered.
class ModifiedScript : public KvdeskDocument {
public:
    // Always modified. SaveModified counts each offer and returns the shared answer, where false
    // acts as a cancel.
    bool IsModified() const override { return true; }
    bool SaveModified() override {
        ++offered;
        return answer;
    }
    static inline int offered = 0;
    static inline bool answer = true;
};

TEST_F(MenuTest, AnEndingInterpreterOffersModifiedScripts) {
    app->GetScriptTemplate()->SetFactory([] { return std::make_unique<ModifiedScript>(); });
    ModifiedScript::offered = 0;
    ModifiedScript::answer = false;
    app->OpenDocumentFile("a.mvl");
    // The qualified call runs CKvdeskApp's own OnQuitMessage rather than whatever override the
    // test application has.
    app->CKvdeskApp::OnQuitMessage();
    EXPECT_EQ(ModifiedScript::offered, 1);
    // Exit offers them too, and a cancel keeps the frame.
    EXPECT_FALSE(app->GetMainFrame()->close());
    EXPECT_EQ(ModifiedScript::offered, 2);
    ModifiedScript::answer = true;
    EXPECT_TRUE(app->GetMainFrame()->close());
}

TEST_F(MenuTest, ExitWritesTheNamedProject) {
    // The process id in the name keeps separate runs of the test program from sharing one file.
    const std::string path = std::filesystem::temp_directory_path() /
                             ("kvdesk-exit-" + std::to_string(::getpid()) + ".kdp");
    // Writing first gives the project a file, and closing the frame must write the geometry back
    // to it.
    KvProject.Write(path.c_str());
    app->GetMainFrame()->setGeometry(30, 40, 500, 400);
    ASSERT_TRUE(app->GetMainFrame()->close());
    // Clean empties the values held in memory, so the ones read next can only come from the file.
    KvProject.Clean();
    KvProject.Read(path.c_str());
    EXPECT_EQ(KvProject.GetInteger("Kvdesk/Right") - KvProject.GetInteger("Kvdesk/Left"),
              app->GetMainFrame()->frameGeometry().width());
    std::filesystem::remove(path);
}

// Creates the (empty) files for the test's life.
struct TouchedFiles {
    // Each temporary ofstream creates an empty file and closes it at the end of the statement. The
    // destructor removes every path, even one the test never used.
    explicit TouchedFiles(std::vector<std::string> files) : paths(std::move(files)) {
        for (const std::string& path : paths) std::ofstream{path};
    }
    ~TouchedFiles() {
        for (const std::string& path : paths) std::filesystem::remove(path);
    }
    std::vector<std::string> paths;
};

// A small picture file (image windows read their file when they open), in one folder for the
// whole test program: it goes when the program ends, so no test may remove it.
std::string PictureFile(const char* name) {
    // Static, so it is made on the first call and removed only when the program ends. Each call
    // rewrites a 2 x 2 one-channel picture of zeros under the given name.
    static const kvtest::TempDir folder;
    const std::string path = folder / name;
    KvImage image("p", 2, 2, 1);
    image.SetPixels(0);
    image.WritePNG(path.c_str());
    return path;
}

TEST_F(MenuTest, DroppedFilesOpenByTheirExtension) {
    const std::string picture = PictureFile("d.png");
    TouchedFiles files({"/tmp/dropped.mvl"});
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/tmp/dropped.mvl"),
                  QUrl::fromLocalFile(QString::fromStdString(picture))});
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Straight to the frame: Qt routes drops only while a drag is under way.
    static_cast<QObject*>(app->GetMainFrame())->event(&drop);
    EXPECT_TRUE(boxes.Boxes().empty());
    ASSERT_EQ(app->GetScriptTemplate()->GetDocuments().size(), 1u);
    EXPECT_EQ(app->GetScriptTemplate()->GetDocuments()[0]->GetTitle(), "dropped.mvl");
    ASSERT_EQ(app->GetImageTemplate()->GetDocuments().size(), 1u);
    EXPECT_EQ(app->GetImageTemplate()->GetDocuments()[0]->GetTitle(), "d.png");
}

TEST_F(MenuTest, OpenedFilesEnterTheRecentList) {
    TouchedFiles files({"/tmp/r1.mvl", "/tmp/r2.mvl", "/tmp/r4.mvl", "/tmp/r5.mvl"});
    const std::string picture = PictureFile("r3.png");
    for (const std::string& file :
         {std::string("/tmp/r1.mvl"), std::string("/tmp/r2.mvl"), picture,
          std::string("/tmp/r4.mvl"), std::string("/tmp/r5.mvl"), std::string("/tmp/r2.mvl")})
        app->OpenDocumentFile(file.c_str());
    // The list is newest first. Reopening r2 moves it to the top instead of listing it twice, and
    // with four entries shown the oldest, r1, is gone.
    EXPECT_EQ(app->RecentFiles(), (QStringList{"/tmp/r2.mvl", "/tmp/r5.mvl", "/tmp/r4.mvl",
                                               QString::fromStdString(picture)}));
}

}  // namespace

namespace {

TEST_F(MenuTest, PostedQuitAndCloseReachTheApplicationAndTheFrame) {
    CMainFrame& frame = *app->GetMainFrame();
    // The thread is joined before serving, so each post is already queued when ServeUntil runs.
    // WM_QUIT reaches the application's quit count and leaves the frame shown, and WM_CLOSE hides
    // the frame.
    std::thread([&] { KvServerWindow.load()->Post(WM_QUIT, 0, 0); }).join();
    EXPECT_TRUE(ServeUntil([&] { return app->quits == 1; }));
    ASSERT_TRUE(frame.isVisible());
    std::thread([&] { KvServerWindow.load()->Post(WM_CLOSE, 0, 0); }).join();
    EXPECT_TRUE(ServeUntil([&] { return !frame.isVisible(); }));
}

TEST(BoxHandlerTest, BoxesOfOtherThreadsAreShownOnTheGuiThread) {
    EnsureGuiApplication();
    // Answers the box as a user would: Cancel on the first, the close button on the second.
    struct Case {
        unsigned type;
        QMessageBox::StandardButton press;
        int answer;
    };
    const Case cases[] = {{MB_OKCANCEL, QMessageBox::Cancel, IDCANCEL},
                          {MB_YESNO | MB_ICONQUESTION, QMessageBox::No, IDNO},
                          {MB_OK, QMessageBox::Ok, IDOK}};
    for (const Case& c : cases) {
        QString title;
        QTimer press;
        // Polls every 10 ms for a modal message box, records its title and clicks the button the
        // case names.
        QObject::connect(&press, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                title = box->windowTitle();
                box->button(c.press)->click();
            }
        });
        press.start(10);
        int answer = 0;
        std::atomic<bool> done{false};
        std::thread asker([&] {
            // Blocks this thread until the box has been shown and answered on the GUI thread.
            answer = KvdeskShowBox(KvBox{"Asked", "from a thread", c.type, false});
            done = true;
        });
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        asker.join();
        // The pressed standard button comes back as the matching ID answer: Cancel as IDCANCEL, No
        // as IDNO, Ok as IDOK.
        EXPECT_EQ(answer, c.answer) << c.type;
        EXPECT_EQ(title, "Asked");
    }
}

}  // namespace
