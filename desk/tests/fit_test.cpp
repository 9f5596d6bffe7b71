/*
 * Checks how Kvdesk sizes a new child window to its document's content. A document type whose
 * content size comes from two static fields is installed as the image template's factory, so each
 * open takes whatever size the test last set. Small content gets a view 4 pixels larger each way,
 * while content larger than the main frame's client area is cut so the normal placement ends at
 * the area's edges. Console windows are checked to carry a vertical splitter whose first pane is
 * the frame's view.
 */
#include <QMdiArea>
#include <QSplitter>

#include "desk/tests/desk_fixture.h"

namespace {

// An image document of a set size.
class SizedImage : public KvdeskDocument {
public:
    void ContentSize(int& w, int& h) const override {
        w = width;
        h = height;
    }
    // Static, so the test can set them before OpenWindow makes the document through the factory;
    // each open reads the values current at that moment.
    static inline int width = 0, height = 0;
};

using FitTest = DeskTest;

TEST_F(FitTest, ImageWindowsFitTheirContentCutAtTheArea) {
    app->GetImageTemplate()->SetFactory([] { return std::make_unique<SizedImage>(); });
    SizedImage::width = 640;
    SizedImage::height = 480;
    CSimpleChildFrame* frame =
        KvdeskDocument::FromWindowId(OpenWindow(KV_MSG_IMAGE_OPEN, "small"))->GetFrames()[0];
    // The view gets the content and 4 pixels more each way.
    EXPECT_EQ(frame->widget()->size(), QSize(644, 484));

    // 5000 x 5000 is larger than the main frame's client area, so this window is cut rather than
    // fitted to its content.
    SizedImage::width = SizedImage::height = 5000;
    frame = KvdeskDocument::FromWindowId(OpenWindow(KV_MSG_IMAGE_OPEN, "large"))->GetFrames()[0];
    const QSize area = app->GetMainFrame()->ClientSize();
    const KvdeskRect normal = frame->GetPlacement().normal;
    EXPECT_EQ(normal.right, area.width());
    EXPECT_EQ(normal.bottom, area.height());
}

TEST_F(FitTest, ConsolesHaveTheTwoPaneSplitter) {
    CSimpleChildFrame* frame = FrameOf(OpenWindow(KV_MSG_CONSOLE_OPEN, "split"));
    ASSERT_NE(frame, nullptr);
    auto* splitter = qobject_cast<QSplitter*>(frame->widget());
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->orientation(), Qt::Vertical);
    EXPECT_EQ(splitter->widget(0), frame->GetView());
}

}  // namespace
