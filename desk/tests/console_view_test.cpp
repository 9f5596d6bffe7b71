// The console view offscreen: width from the view, selection and copy, paste, keys, pixels;
// and a console from end to end with an interpreter that reads a typed line.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "desk/console_doc.h"
#include "desk/console_view.h"
#include "desk/tests/desk_fixture.h"
#include "services/testing/temp_files.h"

namespace fs = std::filesystem;

namespace {

std::vector<KvThreadMessage> TakeViewMessages() {
    std::vector<KvThreadMessage> taken;
    for (KvThreadMessage m; KvPeekMessage(m, true);) taken.push_back(m);
    return taken;
}

// The lines of the line replies waiting in this thread's mailbox, freed.
std::vector<std::string> TakeLines() {
    std::vector<std::string> lines;
    for (const KvThreadMessage& m : TakeViewMessages())
        if (m.message == KV_MSG_CONSOLE_READ) {
            std::unique_ptr<char[]> line(reinterpret_cast<char*>(m.wParam));
            lines.push_back(line ? line.get() : "(null)");
        }
    return lines;
}

// A view of 8 by 16 pixel cells, 800 by 400, shown offscreen.
class ConsoleViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGuiApplication();
        TakeViewMessages();
        view = std::make_unique<CConsoleView>(&doc);
        view->SetCellSize(8, 16);
        view->resize(800, 400);
        view->show();
        QCoreApplication::processEvents();  // the scroll bars settle
    }
    void TearDown() override {
        view.reset();
        TakeLines();
    }

    void Read() {
        doc.HandleRequest({KV_MSG_CONSOLE_READ, doc.GetWindowId(), KvGetCurrentThreadId()});
    }
    // The centre of a cell in viewport pixels.
    static QPointF Centre(int column, int row) { return QPointF(column * 8 + 4, row * 16 + 8); }
    void Mouse(QEvent::Type type, int column, int row, Qt::MouseButtons buttons) {
        QMouseEvent event(
            type, Centre(column, row), view->viewport()->mapToGlobal(Centre(column, row)),
            type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &event);
    }
    void Drag(int fromColumn, int fromRow, int toColumn, int toRow) {
        Mouse(QEvent::MouseButtonPress, fromColumn, fromRow, Qt::LeftButton);
        Mouse(QEvent::MouseMove, toColumn, toRow, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, toColumn, toRow, Qt::NoButton);
    }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(view.get(), &event);
    }
    void Focus() {
        QFocusEvent event(QEvent::FocusIn, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(view.get(), &event);
    }

    // Ends after the document: the end of input it posts to a read left pending as it goes is
    // taken too, and no later request of this thread (an image open shares its number) takes it
    // for its reply.
    struct Drain {
        ~Drain() { TakeLines(); }
    } drain;
    CConsoleDoc doc;
    std::unique_ptr<CConsoleView> view;
};

TEST_F(ConsoleViewTest, TheLineWidthIsTheViewsColumns) {
    ASSERT_EQ(view->viewport()->width(), 800);
    EXPECT_EQ(doc.GetWidth(), 100);
    // Resizing without the focus leaves the width; with the focus it follows.
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(view.get(), &out);
    view->resize(400, 400);
    EXPECT_EQ(doc.GetWidth(), 100);
    Focus();
    EXPECT_EQ(doc.GetWidth(), 50);
    view->resize(480, 400);
    EXPECT_EQ(doc.GetWidth(), 60);
}

TEST_F(ConsoleViewTest, TheViewFollowsNewOutputUnlessScrolledAway) {
    ASSERT_EQ(view->VisibleRows(), 25);
    for (int i = 0; i < 100; ++i) doc.PutText("line\n");
    // The current line (100) is the last one shown.
    EXPECT_EQ(view->TopRow(), 76);
    // Scrolled to the top by the user: new output leaves the view there.
    view->verticalScrollBar()->setValue(0);
    doc.PutText("more\n");
    EXPECT_EQ(view->TopRow(), 0);
}

TEST_F(ConsoleViewTest, DraggingSelectsCellsAndCopyJoinsRowsWithCrLf) {
    doc.PutText("0123456789\nabcdefghij\nABCDEFGHIJ");
    Drag(5, 2, 3, 2);
    ASSERT_TRUE(view->IsSelecting());
    view->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), "DE");

    Drag(7, 0, 2, 2);
    view->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), "789\r\nabcdefghij\r\nAB");
    bool enabled = false;

    // Any change of the document removes the selection.
    doc.PutChar('!');
    EXPECT_FALSE(view->IsSelecting());
    EXPECT_FALSE(doc.OnUpdateCommand(57634, enabled));  // not in a frame: the frame decides
}

TEST_F(ConsoleViewTest, AClickWithoutDraggingMovesTheCaret) {
    doc.PutText("> ");
    Mouse(QEvent::MouseButtonPress, 9, 0, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, 9, 0, Qt::NoButton);
    EXPECT_EQ(doc.GetCaret(), 0);  // no read: nothing moves
    Read();
    for (char c : std::string("abcdef")) doc.KeyIn(c);
    Mouse(QEvent::MouseButtonPress, 4, 0, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, 4, 0, Qt::NoButton);
    EXPECT_EQ(doc.GetCaret(), 2);
    Mouse(QEvent::MouseButtonPress, 0, 0, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, 0, 0, Qt::NoButton);
    EXPECT_EQ(doc.GetCaret(), 0);
    Mouse(QEvent::MouseButtonPress, 50, 3, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, 50, 3, Qt::NoButton);
    EXPECT_EQ(doc.GetCaret(), 6);
}

TEST_F(ConsoleViewTest, PastingEntersLinesAndKeepsTheRestForTheNextRead) {
    QApplication::clipboard()->setText("a\r\nb");
    Read();
    view->paste();
    EXPECT_EQ(TakeLines(), std::vector<std::string>{"a\n"});
    EXPECT_EQ(doc.GetTypeAhead(), "\nb");
    Read();
    EXPECT_EQ(doc.GetInput(), "b");
    EXPECT_EQ(QApplication::clipboard()->text(), "a\r\nb");
}

TEST_F(ConsoleViewTest, KeysBecomeLineEditorCodes) {
    for (const char* line : {"first", "second"}) {
        Read();
        for (const char* p = line; *p != '\0'; ++p) doc.KeyIn(*p);
        doc.KeyIn(13);
    }
    TakeLines();
    Read();
    Key(Qt::Key_X, Qt::NoModifier, "x");
    Key(Qt::Key_Y, Qt::ShiftModifier, "Y");
    EXPECT_EQ(doc.GetInput(), "xY");
    Key(Qt::Key_Left);
    Key(Qt::Key_Backspace, Qt::NoModifier, "\b");
    EXPECT_EQ(doc.GetInput(), "Y");
    Key(Qt::Key_A, Qt::ControlModifier);  // Ctrl+A: code 1 clears the input
    EXPECT_EQ(doc.GetInput(), "");
    Key(Qt::Key_Up);
    EXPECT_EQ(doc.GetInput(), "second");
    // With Ctrl the movement keys are not the editor's.
    Key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(doc.GetCaret(), 6);
    Key(Qt::Key_Escape);
    Key(Qt::Key_Tab, Qt::NoModifier, "\t");
    EXPECT_EQ(doc.GetInput(), "");
    // Ctrl+L plays the key macro, whose carriage return enters the line.
    Key(Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(TakeLines(), std::vector<std::string>{"Load init\n"});
    Read();
    Key(Qt::Key_Z, Qt::NoModifier, "z");
    Key(Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_EQ(TakeLines(), std::vector<std::string>{"z\n"});
}

// Pixels of the viewport of the colour.
int CountColour(const QImage& image, const QRect& area, QRgb colour) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) ++count;
    return count;
}

TEST_F(ConsoleViewTest, TheMatchingBracketsArePureRedAndTheSelectionHighlighted) {
    doc.PutText("out\n");
    Read();
    for (char c : std::string("f(a (b) c)")) doc.KeyIn(c);
    for (int i = 0; i < 7; ++i) doc.KeyIn(4);  // caret 3, after "f(a"
    ASSERT_EQ(doc.GetOpenBracket(), (CConsoleDoc::Cell{1, 1}));
    ASSERT_EQ(doc.GetCloseBracket(), (CConsoleDoc::Cell{9, 1}));
    const QImage shot = view->viewport()->grab().toImage();
    const QRgb red = qRgb(255, 0, 0);
    EXPECT_GT(CountColour(shot, QRect(8, 16, 8, 16), red), 0);
    EXPECT_GT(CountColour(shot, QRect(72, 16, 8, 16), red), 0);
    // Only those two cells.
    EXPECT_EQ(
        CountColour(shot, shot.rect(), red),
        CountColour(shot, QRect(8, 16, 8, 16), red) + CountColour(shot, QRect(72, 16, 8, 16), red));

    // With the focus the caret shows: 2 pixels wide, one line high, at the caret cell (3, 1).
    Focus();
    const QImage focused = view->viewport()->grab().toImage();
    const QRgb text = view->palette().color(QPalette::Text).rgb();
    EXPECT_EQ(CountColour(focused, QRect(24, 16, 2, 16), text), 32);

    // A selection over "out": its cells on the highlight colour, the rest of the row not.
    Drag(0, 0, 3, 0);
    const QImage selected = view->viewport()->grab().toImage();
    const QRgb highlight = view->palette().color(QPalette::Highlight).rgb();
    EXPECT_GT(CountColour(selected, QRect(0, 0, 24, 16), highlight), 24 * 16 / 2);
    EXPECT_EQ(CountColour(selected, QRect(24, 0, 200, 16), highlight), 0);
}

// Consoles inside the application.
using ConsoleWindowTest = DeskTest;

// A stop function that fails three times, then stops.
std::atomic<int> g_StopCalls{0};
int StopOnTheFourthCall() {
    return ++g_StopCalls >= 4 ? 1 : 0;
}

TEST_F(ConsoleWindowTest, AFailedStopRunsAgainThroughTheCommandsUntilItStops) {
    const std::uint32_t id = OpenWindow(KV_MSG_CONSOLE_OPEN, "stopper");
    CMainFrame* frame = app->GetMainFrame();
    ASSERT_EQ(frame->MdiArea()->activeSubWindow(), FrameOf(id));
    g_StopCalls = 0;
    frame->OnCommand(32777);  // no stop function yet: disabled, nothing runs
    frame->Send(KV_MSG_CONSOLE_STOP, id, reinterpret_cast<LPARAM>(&StopOnTheFourthCall));
    frame->OnCommand(32777);
    EXPECT_EQ(g_StopCalls, 1);  // queued again, not looped
    ASSERT_TRUE(ServeUntil([] { return g_StopCalls == 4; }));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(g_StopCalls, 4);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// From end to end: an interpreter listed in a project reads a line typed into its console.
TEST_F(ConsoleWindowTest, ATypedLineReachesTheInterpreter) {
    const kvtest::TempDir dir;
    const fs::path folder = dir.Path();
    // The example project, its interpreter replaced by a copy of the echo interpreter (a module
    // is loaded once per process).
    const std::string module = "KvdeskEchoRead" + std::to_string(::getpid());
    fs::copy_file(fs::path(KvProgramPath()) / "libKvtermEchoA.so",
                  folder / ("lib" + module + ".so"));
    KvProject.Read((std::string(KV_TEST_SOURCE_DIR) + "/../../examples/hello.kdp").c_str());
    KvProject.Get("Kvdesk/Interpreters/0").Set((module + ".dll").c_str());
    const std::string project = (folder / "hello.kdp").string();
    KvProject.Write(project.c_str());
    KvProject.Clean();

    static std::string argument;
    argument = project;
    const char* const argv[] = {"Kvdesk", argument.c_str(), "read"};
    KvSetCommandLine(3, argv);
    app->ProcessCommandLine();

    CConsoleDoc* console = nullptr;
    ASSERT_TRUE(ServeUntil([&] {
        console = dynamic_cast<CConsoleDoc*>(
            app->GetConsoleTemplate()->FindDocument(module + " Command Window"));
        return console != nullptr && console->IsReading();
    }));
    auto* view = qobject_cast<CConsoleView*>(console->GetFrames().front()->GetView());
    ASSERT_NE(view, nullptr);
    for (char c : std::string("hello there")) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(c)));
        QCoreApplication::sendEvent(view, &key);
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QCoreApplication::sendEvent(view, &enter);

    ASSERT_TRUE(
        ServeUntil([&] { return console->GetText().find("EchoA: end") != std::string::npos; }));
    std::string text = console->GetText();
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    const std::size_t read = text.find("EchoA: read hello there");
    ASSERT_NE(read, std::string::npos) << text;
    EXPECT_LT(read, text.find("EchoA: end"));
    EXPECT_TRUE(boxes.Boxes().empty());
}

}  // namespace
