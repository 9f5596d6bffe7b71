/*
 * Checks that the main frame's active child frame takes its caption from its view's GetTitleText,
 * and that commands and command states go to the active view before the frame handles them itself.
 * The image template's factory is replaced so opened image windows hold TitledDocument, whose
 * views are TitledLabel; console windows stay plain views for contrast. The fixture's OpenWindow
 * and FrameOf open a window by message and return its child frame.
 */
#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QStatusBar>

#include "desk/commands.h"
#include "desk/tests/desk_fixture.h"

namespace {

// A view whose title counts how often it was asked for.
class TitledLabel : public QLabel, public KvdeskView {
public:
    // Increments asked on every call, so a test can tell the frame queried the title; asked is
    // mutable because this method is const.
    QString GetTitleText() const override { return QString("%1 #%2").arg(text()).arg(++asked); }
    bool OnViewCommand(unsigned id) override {
        commands.push_back(id);
        // Returning true only for ID_ZOOM_X1 claims that command; for any other id the frame goes
        // on to handle it itself, as the second test checks with ID_VIEW_STATUS_BAR.
        return id == ID_ZOOM_X1;
    }
    bool GetCommandState(unsigned id, bool& enabled, bool& checked) const override {
        // Returning false leaves the state to the frame, which the test expects to leave
        // ID_ZOOM_FIT disabled.
        if (id != ID_ZOOM_X1) return false;
        enabled = checked = true;
        return true;
    }
    mutable int asked = 0;
    std::vector<unsigned> commands;
};

class TitledDocument : public KvdeskDocument {
public:
    QWidget* CreateView(QWidget* parent) override {
        auto* view = new TitledLabel;
        view->setParent(parent);
        view->setText(QString::fromStdString(GetTitle()));
        return view;
    }
};

using ViewHookTest = DeskTest;

TEST_F(ViewHookTest, TheActiveFrameTakesItsViewsTitle) {
    app->GetImageTemplate()->SetFactory([] { return std::make_unique<TitledDocument>(); });
    CSimpleChildFrame* first = FrameOf(OpenWindow(KV_MSG_IMAGE_OPEN, "first"));
    CSimpleChildFrame* second = FrameOf(OpenWindow(KV_MSG_IMAGE_OPEN, "second"));
    ASSERT_TRUE(first && second);
    auto* view = dynamic_cast<TitledLabel*>(first->GetView());
    const int before = view->asked;
    app->GetMainFrame()->MdiArea()->setActiveSubWindow(first);
    // Activating the frame must ask the view for its title again.
    EXPECT_GT(view->asked, before);
    EXPECT_EQ(first->windowTitle(), QString("first #%1").arg(view->asked));

    // A view's title change reaches its frame; plain views leave their frame's caption alone.
    view->setText("renamed");
    // The caption is refreshed through this call, which asks the view for its title again.
    KvdeskUpdateCaption(view);
    EXPECT_TRUE(first->windowTitle().startsWith("renamed #"));
    CSimpleChildFrame* console = FrameOf(OpenWindow(KV_MSG_CONSOLE_OPEN, "plain"));
    app->GetMainFrame()->MdiArea()->setActiveSubWindow(console);
    EXPECT_EQ(console->windowTitle(), "plain");
}

TEST_F(ViewHookTest, CommandsReachTheActiveViewFirst) {
    app->GetImageTemplate()->SetFactory([] { return std::make_unique<TitledDocument>(); });
    CMainFrame& main = *app->GetMainFrame();
    CSimpleChildFrame* frame = FrameOf(OpenWindow(KV_MSG_IMAGE_OPEN, "view"));
    main.MdiArea()->setActiveSubWindow(frame);
    auto* view = dynamic_cast<TitledLabel*>(frame->GetView());
    const bool hidden = main.statusBar()->isHidden();
    main.OnCommand(ID_ZOOM_X1);
    main.OnCommand(ID_VIEW_STATUS_BAR);  // not the view's: the frame's own, after asking
    EXPECT_EQ(view->commands, (std::vector<unsigned>{ID_ZOOM_X1, ID_VIEW_STATUS_BAR}));
    EXPECT_NE(main.statusBar()->isHidden(), hidden);

    main.UpdateCommandStates();
    EXPECT_TRUE(main.Action(ID_ZOOM_X1)->isEnabled());
    EXPECT_TRUE(main.Action(ID_ZOOM_X1)->isChecked());
    EXPECT_FALSE(main.Action(ID_ZOOM_FIT)->isEnabled());
    // A view that does not serve the commands leaves them all off.
    main.MdiArea()->setActiveSubWindow(FrameOf(OpenWindow(KV_MSG_CONSOLE_OPEN, "console")));
    main.UpdateCommandStates();
    EXPECT_FALSE(main.Action(ID_ZOOM_X1)->isEnabled());
    EXPECT_FALSE(main.Action(ID_ZOOM_X1)->isChecked());
}

}  // namespace
