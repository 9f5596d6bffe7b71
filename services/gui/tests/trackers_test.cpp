// Trackers: hit tests, the drag loops driven by events queued before they start, feedback drawn
// on the widget's picture and removed again, and the circle's shape.
#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

#include "services/gui/tests/gui_app.h"
#include "services/gui/tests/widget_events.h"
#include "services/gui/trackers.h"

namespace {

class TrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGuiApplication();
        widget = std::make_unique<KvPictureWidget>();
        widget->resize(100, 100);
        widget->show();
        // Make the picture the widget's size.
        widget->BeginPicturePaint();
        widget->EndPicturePaint();
    }

    void Move(QPoint p) { PostMouse(*widget, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
    void Release(QPoint p) {
        PostMouse(*widget, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    }
    void Escape() { PostKey(*widget, QEvent::KeyPress, Qt::Key_Escape); }
    // Runs f inside the next loop, after the events queued so far.
    void During(std::function<void()> f) { QTimer::singleShot(0, f); }
    bool Black(int x, int y) const { return widget->Picture().pixelColor(x, y) == Qt::black; }

    std::unique_ptr<KvPictureWidget> widget;
};

}  // namespace

TEST(LineTracker, HitTestsHandlesThenTheLine) {
    struct Case {
        CPoint first, second;
        int handle;
        CPoint point;
        int hit;
    };
    const Case cases[] = {
        {{10, 10}, {12, 10}, 6, {11, 10}, 0},  // overlapping handles: the first wins
        {{10, 10}, {40, 10}, 6, {42, 12}, 1}, {{10, 10}, {10, 40}, 6, {12, 7}, 0},
        {{10, 10}, {10, 40}, 6, {13, 7}, -1},  // the square's right edge lies outside it
        {{0, 0}, {30, 40}, 0, {7, 3}, 2},      // 3.8 units from the line
        {{0, 0}, {30, 40}, 0, {5, 0}, -1},     // 4.0 units
        {{0, 0}, {30, 40}, 0, {32, 42}, 2},    // past the end, 2.8 from it
        {{0, 0}, {30, 40}, 0, {33, 44}, -1},   // 5 from the end
        {{0, 0}, {1, 1}, 0, {-3, 2}, 2},       // a very short line: its first point only
        {{0, 0}, {1, 1}, 0, {4, 1}, -1},       // 3 from the segment, 4.1 from the first point
    };
    for (const Case& c : cases) {
        const CLineTracker t(c.first, c.second, c.handle, 0, 0);
        EXPECT_EQ(t.HitTest(c.point), c.hit) << c.point.x << "," << c.point.y;
    }
    CLineTracker t({10, 10}, {40, 10}, 5, 0, 0);
    CRect r;
    t.GetHandleRect(1, &r);
    EXPECT_EQ(r, CRect(38, 8, 43, 13));
    t.GetHandleRect(2, &r);
    EXPECT_EQ(r, CRect());
}

TEST_F(TrackerTest, LineDragIsCancelledByEscapeAndEndedByARelease) {
    CLineTracker t({10, 10}, {50, 50}, 6, RGB(255, 0, 0), RGB(0, 255, 0));
    bool drawn = false;
    Move(QPoint(60, 20));
    During([&] { drawn = Black(60, 20); });  // the inverted line from the dragged point
    Escape();
    EXPECT_EQ(t.Track(widget.get(), CPoint(10, 10)), 0);
    EXPECT_TRUE(drawn);
    EXPECT_FALSE(Black(60, 20));  // removed again
    EXPECT_EQ(t.m_First, CPoint(10, 10));
    EXPECT_EQ(t.m_Second, CPoint(50, 50));
    // Past the left edge the coordinates go negative.
    Move(QPoint(-5, 20));
    Release(QPoint(-8, 20));
    EXPECT_EQ(t.Track(widget.get(), CPoint(50, 50)), 1);
    EXPECT_EQ(t.m_Second, CPoint(-8, 20));
    // The line itself moves both points; a right press cancels.
    Move(QPoint(25, 40));
    Release(QPoint(26, 40));
    EXPECT_EQ(t.Track(widget.get(), CPoint(1, 15)), 1);  // the middle of the line
    EXPECT_EQ(t.m_First, CPoint(35, 35));
    EXPECT_EQ(t.m_Second, CPoint(17, 45));
    Move(QPoint(30, 30));
    PostMouse(*widget, QEvent::MouseButtonPress, QPoint(30, 30), Qt::RightButton,
              Qt::LeftButton | Qt::RightButton);
    EXPECT_EQ(t.Track(widget.get(), CPoint(35, 35)), 0);
    EXPECT_EQ(t.m_First, CPoint(35, 35));
    // Nothing hit, or the mouse held by another widget: no loop at all.
    EXPECT_EQ(t.Track(widget.get(), CPoint(90, 90)), 0);
    KvPictureWidget other;
    other.show();
    other.grabMouse();
    EXPECT_EQ(t.Track(widget.get(), CPoint(35, 35)), 0);
    EXPECT_EQ(t.TrackRubberLine(widget.get(), CPoint(0, 0)), 0);
    other.releaseMouse();
}

TEST_F(TrackerTest, RubberLineDropsOtherInput) {
    CLineTracker t({0, 0}, {0, 0}, 6, 0, 0);
    bool keyReached = false;
    struct KeyWatch : QObject {
        bool* reached;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::KeyPress) *reached = true;
            return false;
        }
    } watch;
    watch.reached = &keyReached;
    widget->installEventFilter(&watch);
    Move(QPoint(40, 30));
    PostKey(*widget, QEvent::KeyPress, Qt::Key_A);
    Release(QPoint(45, 30));
    EXPECT_EQ(t.TrackRubberLine(widget.get(), CPoint(5, 5)), 1);
    EXPECT_FALSE(keyReached);
    EXPECT_EQ(t.m_First, CPoint(5, 5));
    EXPECT_EQ(t.m_Second, CPoint(45, 30));
    Move(QPoint(40, 30));
    Escape();
    EXPECT_EQ(t.TrackRubberLine(widget.get(), CPoint(1, 1)), 0);
    EXPECT_EQ(t.m_First, CPoint(5, 5));
}

TEST_F(TrackerTest, RectangleDragsMoveResizeAndCancel) {
    const QImage before = widget->Picture();
    CRect r(10, 10, 30, 30);
    CRectTracker t(&r, CRectTracker::hatchedBorder);
    bool band = false;
    Move(QPoint(25, 22));
    During([&] { band = Black(14, 11); });  // the inverted band around (15, 12)-(35, 32)
    Release(QPoint(25, 22));
    EXPECT_TRUE(t.Track(widget.get(), CPoint(20, 20)));
    EXPECT_TRUE(band);
    EXPECT_EQ(t.m_rect, CRect(15, 12, 35, 32));
    EXPECT_EQ(widget->Picture(), before);  // the feedback is gone
    Move(QPoint(60, 60));
    Escape();
    EXPECT_FALSE(t.Track(widget.get(), CPoint(20, 20)));
    EXPECT_EQ(t.m_rect, CRect(15, 12, 35, 32));
    EXPECT_EQ(widget->Picture(), before);
    // A release where the press was changes nothing.
    Release(QPoint(20, 20));
    EXPECT_FALSE(t.Track(widget.get(), CPoint(20, 20)));
    // A corner handle resizes, the minimum size holds.
    CRect s(10, 10, 40, 40);
    CRectTracker sized(&s, CRectTracker::resizeOutside);
    Move(QPoint(41, 45));
    Release(QPoint(44, 45));
    EXPECT_TRUE(sized.Track(widget.get(), CPoint(41, 41)));
    EXPECT_EQ(sized.m_rect, CRect(10, 10, 43, 44));
    Move(QPoint(0, 0));
    Release(QPoint(0, 0));
    EXPECT_TRUE(sized.Track(widget.get(), CPoint(44, 45)));
    EXPECT_EQ(sized.m_rect, CRect(10, 10, 18, 18));
    // A marker tracker has no handles: its corner only moves it.
    CMarkerTracker marker(&r, CRectTracker::hatchedBorder | CRectTracker::resizeOutside);
    Move(QPoint(8, 8));
    Release(QPoint(8, 8));
    EXPECT_TRUE(marker.Track(widget.get(), CPoint(10, 10)));
    EXPECT_EQ(marker.m_rect, CRect(8, 8, 28, 28));
    // A rubber band may run backwards.
    CRectTracker rubber;
    Move(QPoint(20, 30));
    Release(QPoint(20, 30));
    EXPECT_TRUE(rubber.TrackRubberBand(widget.get(), CPoint(50, 50)));
    EXPECT_EQ(rubber.m_rect, CRect(50, 50, 20, 30));
}

TEST_F(TrackerTest, CircleStaysSquareAndItsFeedbackGoes) {
    CRect r(20, 20, 40, 40);
    CCircleTracker t(&r, CRectTracker::resizeOutside);
    // The right side's handle (40, 28)-(44, 32): only the width is dragged.
    Move(QPoint(51, 29));
    Release(QPoint(51, 29));
    EXPECT_TRUE(t.Track(widget.get(), CPoint(41, 29)));
    EXPECT_EQ(t.m_rect, CRect(20, 20, 50, 50));
    CRect e(20, 20, 40, 30);
    CEllipseTracker ellipse(&e, 0);
    const QImage before = widget->Picture();
    Move(QPoint(35, 35));
    Escape();
    EXPECT_FALSE(ellipse.Track(widget.get(), CPoint(30, 25)));
    EXPECT_EQ(ellipse.m_rect, e);
    EXPECT_EQ(widget->Picture().pixelColor(0, 0), before.pixelColor(0, 0));
}

TEST(CircleTracker, CrossArmsFollowTheWidth) {
    EnsureGuiApplication();
    struct Case {
        int width;
        int arm;
    };
    const Case cases[] = {{14, 0}, {15, 2}, {46, 9}, {47, 10}, {90, 10}};
    for (const Case& c : cases) {
        QImage image(100, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        KvPainterDC dc(painter);
        CCircleTracker::DrawCircle(&dc, CRect(0, 0, c.width, c.width));
        painter.end();
        // The horizontal arm through the centre and one pixel beyond each end.
        const int cx = c.width / 2;
        const int reach = c.arm == 0 ? 1 : c.arm + 1;
        int black = 0;
        for (int x = cx - reach; x <= cx + reach; ++x)
            if (image.pixelColor(x, cx) == Qt::black) ++black;
        EXPECT_EQ(black, c.arm == 0 ? 0 : 2 * c.arm + 1) << c.width;
    }
}
