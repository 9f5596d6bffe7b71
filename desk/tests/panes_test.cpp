#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QWhatsThis>

#include "desk/commands.h"
#include "desk/tests/desk_fixture.h"

namespace {

class PaneTest : public DeskTest {
protected:
    // The main frame active, as under a user's hands: its shortcuts then answer keys.
    CMainFrame& ActiveFrame() {
        CMainFrame& frame = *app->GetMainFrame();
        frame.show();
        QApplication::setActiveWindow(&frame);
        EXPECT_TRUE(ServeUntil([&] { return frame.isActiveWindow(); }));
        return frame;
    }

    // Presses a key on the main frame and returns the pane of the child frame that has the
    // focus then (-1: none of its panes).
    static int PaneAfter(CMainFrame& frame, CSimpleChildFrame& child, Qt::Key key,
                         Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(&frame, key, modifiers);
        const std::vector<QWidget*> views = child.GetViews();
        for (std::size_t i = 0; i < views.size(); ++i)
            if (child.focusWidget() == views[i]) return static_cast<int>(i);
        return -1;
    }

    // Whether the Window menu, as it opens, offers Split.
    static bool SplitOffered(CMainFrame& frame) {
        for (QAction* popup : frame.menuBar()->actions()) {
            QMenu* menu = popup->menu();
            if (menu == nullptr) continue;
            for (QAction* item : menu->actions())
                if (item->data().toUInt() == ID_WINDOW_SPLIT) {
                    emit menu->aboutToShow();
                    return item->isEnabled();
                }
        }
        ADD_FAILURE() << "no Split in the menu bar";
        return false;
    }
};

TEST_F(PaneTest, SplitConsoleFramesAndMoveBetweenTheirPanes) {
    CMainFrame& frame = ActiveFrame();
    CSimpleChildFrame* console = FrameOf(OpenWindow(KV_MSG_CONSOLE_OPEN, "panes"));
    ASSERT_NE(console, nullptr);
    ASSERT_TRUE(SplitOffered(frame));
    // One pane: F6 has nowhere to go.
    console->GetView()->setFocus();
    EXPECT_EQ(PaneAfter(frame, *console, Qt::Key_F6), 0);

    frame.OnCommand(ID_WINDOW_SPLIT);
    const std::vector<QWidget*> views = console->GetViews();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_NE(views[1], views[0]);
    EXPECT_EQ(views[0], console->GetView());
    QSplitter& splitter = *console->GetSplitter();
    QList<int> sizes = splitter.sizes();
    EXPECT_GT(sizes[1], 0);
    EXPECT_LE(std::abs(sizes[0] - sizes[1]), 1);

    // F6 goes round the panes, Shift+F6 the other way.
    EXPECT_EQ(PaneAfter(frame, *console, Qt::Key_F6), 1);
    EXPECT_EQ(PaneAfter(frame, *console, Qt::Key_F6), 0);
    EXPECT_EQ(PaneAfter(frame, *console, Qt::Key_F6, Qt::ShiftModifier), 1);

    // A pane dragged shut is passed over; Split opens it again, still two views.
    splitter.setSizes({sizes[0] + sizes[1], 0});
    views[0]->setFocus();
    EXPECT_EQ(PaneAfter(frame, *console, Qt::Key_F6), 0);
    frame.OnCommand(ID_WINDOW_SPLIT);
    EXPECT_EQ(console->GetViews().size(), 2u);
    EXPECT_GT(splitter.sizes()[1], 0);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(PaneTest, ASplitConsoleIsNotPlacedFromTheProject) {
    CSimpleChildFrame* console =
        FrameOf(OpenWindow(KV_MSG_CONSOLE_OPEN, "placed", 10, 20, 410, 320));
    ASSERT_NE(console, nullptr);
    ASSERT_TRUE(console->Split());
    // A node that would place the frame at (0, 0, 100, 50).
    for (auto [key, value] :
         {std::pair{"Left", 0}, {"Right", 100}, {"Top", 0}, {"Bottom", 50}, {"showCmd", 1}})
        KvProject.Get((std::string("Kvdesk/CConsole/placed/") + key).c_str()).Set(value);
    console->ActivateFrame(SW_SHOW);
    EXPECT_EQ(console->GetPlacement().normal, (KvdeskRect{10, 20, 410, 320}));
}

// The accelerators answer while a console has the keyboard, as a user meets them: Ctrl+N makes
// a script window, Ctrl+O asks for a file, Ctrl+S saves the script that is active.
TEST_F(PaneTest, AcceleratorsReachTheirCommandsFromAFocusedConsole) {
    CMainFrame& frame = ActiveFrame();
    CSimpleChildFrame* console = FrameOf(OpenWindow(KV_MSG_CONSOLE_OPEN, "keys"));
    ASSERT_NE(console, nullptr);
    console->GetView()->setFocus();
    QTest::keyClick(&frame, Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(app->GetScriptTemplate()->GetDocuments().size(), 1u);
    CSimpleChildFrame* script = app->GetScriptTemplate()->GetDocuments()[0]->GetFrames()[0];
    // A new script window, which nothing places, takes three quarters of the area each way.
    const QSize area = frame.MdiArea()->viewport()->size();
    EXPECT_GE(script->width(), area.width() * 3 / 4);
    EXPECT_GE(script->height(), area.height() * 3 / 4);

    // Each modal dialog the key opens is recorded and closed.
    const auto dialogAfter = [&](Qt::Key key) {
        QString title;
        QTimer::singleShot(0, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                title = modal->metaObject()->className();
                modal->close();
            }
        });
        QTest::keyClick(&frame, key, Qt::ControlModifier);
        return title;
    };
    console->GetView()->setFocus();
    EXPECT_EQ(dialogAfter(Qt::Key_O), "QFileDialog");
    // Typed into, the new script is saved under a name asked for.
    ActiveFrame();  // back from the dialog
    frame.MdiArea()->setActiveSubWindow(script);
    script->GetView()->setFocus();
    QTest::keyClicks(script->GetView(), "abc");
    EXPECT_EQ(dialogAfter(Qt::Key_S), "QFileDialog");
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(PaneTest, FramesWithoutPanesIgnoreSplitAndPaneKeys) {
    CMainFrame& frame = ActiveFrame();
    CSimpleChildFrame* image = FrameOf(OpenWindow(KV_MSG_IMAGE_OPEN, "picture"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetSplitter(), nullptr);
    EXPECT_FALSE(SplitOffered(frame));
    frame.OnCommand(ID_WINDOW_SPLIT);
    QTest::keyClick(&frame, Qt::Key_F6);
    EXPECT_EQ(image->GetViews().size(), 1u);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(PaneTest, ShiftF1EntersWhatsThisMode) {
    CMainFrame& frame = ActiveFrame();
    QTest::keyClick(&frame, Qt::Key_F1, Qt::ShiftModifier);
    const bool entered = QWhatsThis::inWhatsThisMode();
    QWhatsThis::leaveWhatsThisMode();
    EXPECT_TRUE(entered);
    // It is not the help command: no help file is looked for.
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(PaneTest, PrintSetupWorksOnThePrinterTheApplicationKeeps) {
    OpenWindow(KV_MSG_CONSOLE_OPEN, "printing");
    app->Printer().setPageOrientation(QPageLayout::Landscape);
    std::vector<QPrinter*> shown;
    for (int round = 0; round < 2; ++round) {
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QPageSetupDialog*>(QApplication::activeModalWidget());
            shown.push_back(dialog != nullptr ? dialog->printer() : nullptr);
            if (dialog != nullptr) dialog->accept();
        });
        app->GetMainFrame()->OnCommand(ID_FILE_PRINT_SETUP);
    }
    EXPECT_EQ(shown, (std::vector<QPrinter*>{&app->Printer(), &app->Printer()}));
    // What the dialog was given it gives back.
    EXPECT_EQ(app->Printer().pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_TRUE(boxes.Boxes().empty());
}

}  // namespace
