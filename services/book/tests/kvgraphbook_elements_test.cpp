// Display-book elements without drawing: hulls, copies and their wire records.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "services/book/kvdisplay.h"
#include "services/book/kvgraphbook.h"
#include "services/book/kvgraphbook_wire.h"
#include "services/book/kvgraphbookprimitives.h"
#include "services/book/tests/book_support.h"
#include "services/platform/box.h"
#include "services/platform/keystate.h"
#include "services/testing/link_test_util.h"
#include "services/testing/thrown_message.h"
#include "services/testing/wire_test_util.h"

namespace {

using link_test::Wire;
using wire_test::Capture;
using wire_test::Double;
using wire_test::Feed;

// Collects everything Send writes to the descriptor as one string, so records can be compared byte
// for byte with an expected Wire or with each other.
std::string Bytes(const KvGraphElement& element) {
    return Capture([&](int fd) { element.Send(fd); });
}

// Reads one element record, tag included, through the container's reader table.
std::unique_ptr<KvGraphElement> Receive(const std::string& bytes) {
    // Left empty if the fed bytes never reach the reader; callers that dereference it expect a
    // reader to have filled it.
    std::unique_ptr<KvGraphElement> element;
    Feed(bytes, [&](int fd) {
        // The tag is read here, not by the reader, so each reader sees only the body that follows
        // its tag.
        const std::int32_t tag = KvRecvInt(fd);
        element.reset(detail::ElementReader(tag)(fd));
    });
    return element;
}

// A context with the identity transform and no window.
struct Identity {
    // Default constructed, so points map unchanged until a test calls Scale on it.
    KvViewTransform transform;
    KvGraphBook book;
    // Declared after transform and book so that both exist when their addresses are taken here;
    // moving this member above them would hand the context pointers to unbuilt objects.
    KvGraphContext ctx{nullptr, nullptr, &transform, &book};
};

}  // namespace

TEST(KvGELine, HullGrowsByHalfTheWidthAroundTheTruncatedEnds) {
    Identity id;
    // Width 3 grows by 1; the ends are truncated toward zero before.
    EXPECT_EQ(KvGELine(0, 0, 10, 0, KvGLineStyle(0, 3, PS_SOLID)).RectHull(id.ctx),
              KvRect(-1, -1, 11, 1));
    // Ends truncate to (4, -2) and (-1, 3) and are then ordered; width 1 adds 1 / 2 = 0, so the
    // hull is just the truncated box.
    EXPECT_EQ(KvGELine(4.9, -2.7, -1.5, 3.2, KvGLineStyle(0, 1, PS_SOLID)).RectHull(id.ctx),
              KvRect(-1, -2, 4, 3));
    id.transform.Scale(2);
    // Scaled by 2 the ends map to (2, 2) and (6, 4), but the margin comes from the unscaled width:
    // 4 / 2 = 2, giving (0, 0, 8, 6).
    EXPECT_EQ(KvGELine(1, 1, 3, 2, KvGLineStyle(0, 4, PS_SOLID)).RectHull(id.ctx),
              KvRect(0, 0, 8, 6));
}

TEST(KvGELine, CopiesKeepFieldsAndFlags) {
    // The two trailing booleans are the flags that the record sends as its last two ints.
    KvGELine line(1, 2, 3, 4, KvGLineStyle(RGB(1, 2, 3), 2, PS_DASH), true, false);
    line.SetSelected(true);
    line.SetMovable(true);
    const std::unique_ptr<KvGraphElement> copy(line.Copy());
    const auto* c = dynamic_cast<const KvGELine*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->GetSelected());
    EXPECT_TRUE(c->GetMovable());
    // The constructor leaves messages off, and the copy keeps that along with selected and
    // movable.
    EXPECT_FALSE(c->GetAllowsMessages());
    // Equal records show that coordinates, style and both flags were copied.
    EXPECT_EQ(Bytes(*c), Bytes(line));
}

TEST(KvGELine, RecordRoundTripsAndShortRecordsThrow) {
    const KvGELine line(1.5, -2, 3, 4.25, KvGLineStyle(RGB(1, 2, 3), 2, PS_DASH), true, false);
    const std::string bytes = Bytes(line);
    // Layout: tag 0, pen colour, width and style, the four coordinates as doubles, then the two
    // flags as ints.
    EXPECT_EQ(bytes, Wire()
                         .Int(0)
                         .Int(RGB(1, 2, 3))
                         .Int(2)
                         .Int(PS_DASH)
                         .Raw(Double(1.5))
                         .Raw(Double(-2))
                         .Raw(Double(3))
                         .Raw(Double(4.25))
                         .Int(1)
                         .Int(0)
                         .Bytes());
    const std::unique_ptr<KvGraphElement> back = Receive(bytes);
    ASSERT_NE(dynamic_cast<KvGELine*>(back.get()), nullptr);
    EXPECT_EQ(Bytes(*back), bytes);
    // A received line comes back not movable.
    EXPECT_FALSE(back->GetMovable());
    // Any non-zero int reads as true.
    std::string seven = bytes;
    // Writes 7 into the first byte of the last int, the second flag sent as 0; the reader tests
    // for non-zero rather than for 1.
    seven[bytes.size() - 4] = 7;
    EXPECT_TRUE(dynamic_cast<KvGELine&>(*Receive(seven)).GetArrow1());

    // Recording boxes shows that a cut-off record only throws and raises no box.
    KvRecordingBoxHandler boxes;
    // Starts at 4 so the tag is always whole; every cut from there to one byte short must fail
    // while reading the body.
    for (std::size_t n = 4; n < bytes.size(); ++n)
        EXPECT_EQ(ThrownMessage([&] { Receive(bytes.substr(0, n)); }), "Socket connection closed")
            << n;
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(KvGERect, HullOfTheMappedCornersWithItsMargin) {
    Identity id;
    // h = 1 / 2 + 1 = 1, and one more on the right and at the bottom.
    EXPECT_EQ(KvGERect(0, 0, 10, 5, KvGLineStyle(0, 1, PS_SOLID)).RectHull(id.ctx),
              KvRect(-1, -1, 12, 7));
    // The corners are not truncated; a flipping transform is ordered.
    id.transform.Scale(1, -1);
    // Corners map to (0.5, 0) and (10, -5); ordered and grown by 4 / 2 + 1 = 3, with one more on
    // the right and bottom: (-2.5, -8, 14, 4).
    EXPECT_EQ(KvGERect(0.5, 0, 10, 5, KvGLineStyle(0, 4, PS_SOLID)).RectHull(id.ctx),
              KvRect(-2.5, -8, 14, 4));
}

TEST(KvGERect, RecordRoundTripsAndAHatchOutOfRangeIsNotSent) {
    const KvGERect rect(1, 2, 3.5, 4, KvGLineStyle(RGB(1, 2, 3), 2, PS_DOT),
                        KvGFillStyle(RGB(4, 5, 6), KvGFillStyle::Cross));
    const std::string bytes = Bytes(rect);
    // Layout: tag 2, pen colour, width and style, fill colour, the hatch (Cross is sent as 3),
    // then the four corners as doubles.
    EXPECT_EQ(bytes, Wire()
                         .Int(2)
                         .Int(RGB(1, 2, 3))
                         .Int(2)
                         .Int(PS_DOT)
                         .Int(RGB(4, 5, 6))
                         .Int(3)
                         .Raw(Double(1))
                         .Raw(Double(2))
                         .Raw(Double(3.5))
                         .Raw(Double(4))
                         .Bytes());
    const std::unique_ptr<KvGraphElement> back = Receive(bytes);
    ASSERT_NE(dynamic_cast<KvGERect*>(back.get()), nullptr);
    EXPECT_EQ(Bytes(*back), bytes);
    for (std::size_t n = 4; n < bytes.size(); ++n)
        EXPECT_EQ(ThrownMessage([&] { Receive(bytes.substr(0, n)); }), "Socket connection closed")
            << n;

    // The cast puts a value into the hatch that no named hatch has.
    const KvGERect bad(0, 0, 1, 1, KvGLineStyle::Default,
                       KvGFillStyle(0, static_cast<KvGFillStyle::FillHatch>(9)));
    std::string message;
    // Capture returning nothing shows that the range check throws before the first byte is
    // written.
    EXPECT_EQ(Capture([&](int fd) { message = ThrownMessage([&] { bad.Send(fd); }); }), "");
    EXPECT_EQ(message, "KvGERect::Send: protocol error, hatch 9");
}

TEST(KvGEPolyLine, PutStopsAtTheCapacityAndCleanMakesRoom) {
    KvGEPolyLine line(2);
    line.Put(1, 2);
    line.Put(3, 4);
    // The count stays at 2 when this Put throws, as the next check shows.
    EXPECT_EQ(ThrownMessage([&] { line.Put(5, 6); }), "PolyLine filled");
    EXPECT_EQ(line.GetNPoints(), 2);
    EXPECT_EQ(line.Point(1).x, 3);
    // Clean empties the points but keeps the array, so the capacity stays 2 and two more Puts fit.
    line.Clean();
    EXPECT_EQ(line.GetNPoints(), 0);
    EXPECT_EQ(line.GetSize(), 2);
    line.Put(7, 8);
    line.Put(9, 10);
    EXPECT_EQ(line.Point(0).x, 7);

    // The polygon has its own capacity check, with its own message.
    KvGEPolygon polygon(1);
    polygon.Put(0, 0);
    EXPECT_EQ(ThrownMessage([&] { polygon.Put(1, 1); }), "Polygon filled");
}

TEST(KvGEPolyLine, CopiesOwnTheirPoints) {
    const KvPoint points[] = {{1, 1}, {2, 2}};
    KvGEPolyLine source(points, 2);
    KvGEPolyLine copied(source);
    KvGEPolyLine assigned(5);
    assigned = source;
    const std::unique_ptr<KvGraphElement> cloned(source.Copy());
    copied.Point(0).x = 10;
    assigned.Point(0).x = 20;
    dynamic_cast<KvGEPolyLine&>(*cloned).Point(0).x = 30;
    EXPECT_EQ(source.Point(0).x, 1);
    // Assignment takes the source's capacity of 2 instead of keeping the 5 it was built with.
    EXPECT_EQ(assigned.GetSize(), 2);
    // Self-assignment must leave the points alone: the 20 written before survives.
    assigned = assigned;
    EXPECT_EQ(assigned.Point(0).x, 20);
}

TEST(KvGEPolyLine, HullsOfPolylinesAndPolygons) {
    Identity id;
    // Not truncated, grown by width / 2.
    const KvPoint points[] = {{0.5, 2}, {4, -1.5}, {2, 3}};
    // Width 3 adds 3 / 2 = 1, so x 0.5..4 and y -1.5..3 become (-0.5, -2.5, 5, 4); width 1 on the
    // polygon adds nothing.
    EXPECT_EQ(KvGEPolyLine(points, 3, KvGLineStyle(0, 3, PS_SOLID)).RectHull(id.ctx),
              KvRect(-0.5, -2.5, 5, 4));
    EXPECT_EQ(KvGEPolygon(points, 3, KvGLineStyle(0, 1, PS_SOLID)).RectHull(id.ctx),
              KvRect(0.5, -1.5, 4, 3));
    // Without points: the empty rectangle, nothing read past the array.
    EXPECT_EQ(KvGEPolyLine(4).RectHull(id.ctx), KvRect(1, 1, 0, 0));
    EXPECT_EQ(KvGEPolygon(0).RectHull(id.ctx), KvRect(1, 1, 0, 0));
}

// Every shape's record comes back byte for byte through the reader table; short records throw.
TEST(KvGEShapes, RecordsRoundTrip) {
    const KvGLineStyle line(RGB(1, 2, 3), 2, PS_DASH);
    const KvGFillStyle fill(RGB(4, 5, 6), KvGFillStyle::DiagCross);
    // Capacity 10 with only three points Put, so the record must send both numbers.
    KvGEPolyLine polyline(10, line);
    polyline.Put(1, 2);
    polyline.Put(3.5, -4);
    polyline.Put(5, 6);
    const KvPoint corners[] = {{0, 0}, {4, 0}, {2, 3}};
    const KvGEPolygon polygon(corners, 3, line, fill);
    const KvGEEllipse ellipse(1, 2, 3, 4, line, fill);

    const std::string polylineBytes = Bytes(polyline);
    // Header: tag 1, pen colour, width and style, capacity 10, count 3.
    EXPECT_EQ(polylineBytes.substr(0, 24),
              Wire().Int(1).Int(RGB(1, 2, 3)).Int(2).Int(PS_DASH).Int(10).Int(3).Bytes());
    // 24 header bytes plus 16 per point, two doubles each: 24 + 48 = 72; only the points in use
    // are sent.
    EXPECT_EQ(polylineBytes.size(), 24u + 3 * 16);
    // Tag 8, the pen, fill colour, hatch 4 for DiagCross, then capacity and count, both 3 because
    // the array has three corners.
    EXPECT_EQ(Bytes(polygon).substr(0, 32), Wire()
                                                .Int(8)
                                                .Int(RGB(1, 2, 3))
                                                .Int(2)
                                                .Int(PS_DASH)
                                                .Int(RGB(4, 5, 6))
                                                .Int(4)
                                                .Int(3)
                                                .Int(3)
                                                .Bytes());
    // The ellipse record carries tag 13.
    EXPECT_EQ(Bytes(ellipse).substr(0, 4), Wire().Int(13).Bytes());

    for (const KvGraphElement* element :
         std::initializer_list<const KvGraphElement*>{&polyline, &polygon, &ellipse}) {
        const std::string bytes = Bytes(*element);
        const std::unique_ptr<KvGraphElement> back = Receive(bytes);
        // The reader table must map each tag back to the class that sent it, not just to a base
        // that reads the same bytes.
        EXPECT_EQ(typeid(*back), typeid(*element));
        EXPECT_EQ(Bytes(*back), bytes);
        // Steps of 3 cut at many offsets inside ints and doubles while keeping the loop short.
        for (std::size_t n = 4; n < bytes.size(); n += 3)
            EXPECT_EQ(ThrownMessage([&] { Receive(bytes.substr(0, n)); }),
                      "Socket connection closed")
                << n;
    }
    // A received polyline keeps its capacity: seven more points fit.
    auto back = Receive(polylineBytes);
    auto& received = dynamic_cast<KvGEPolyLine&>(*back);
    // The received capacity is 10, the sent one, not the three points that arrived.
    EXPECT_EQ(received.GetSize(), 10);
    EXPECT_EQ(received.GetNPoints(), 3);
    for (int i = 0; i < 7; ++i) received.Put(i, i);
    EXPECT_EQ(ThrownMessage([&] { received.Put(0, 0); }), "PolyLine filled");

    // A count beyond the capacity is refused before any point is read.
    EXPECT_EQ(ThrownMessage([&] {
                  // Tag 8, pen colour 0, width 1, style 0, fill colour 0, hatch 1, capacity 2,
                  // count 3: the count is checked against the capacity before any point is read.
                  Receive(Wire().Int(8).Int(0).Int(1).Int(0).Int(0).Int(1).Int(2).Int(3).Bytes());
              }),
              "KvGEPolygon::KvGEPolygon: protocol error, 3 points in room for 2");
}

TEST(KvGEERect, StartsMovableAndGrowsWhenSelected) {
    Identity id;
    KvGEERect rect(0, 0, 10, 5, KvGLineStyle(0, 1, PS_SOLID));
    // Unlike the plain rectangle, this one starts movable and resizable.
    EXPECT_TRUE(rect.GetMovable());
    EXPECT_TRUE(rect.GetEnableResize());
    // Unselected, the hull equals a plain KvGERect's: (-1, -1, 12, 7) for width 1.
    EXPECT_EQ(rect.RectHull(id.ctx), KvRect(-1, -1, 12, 7));
    rect.SetSelected(true);
    // Selection widens the hull by 6 on every side.
    EXPECT_EQ(rect.RectHull(id.ctx), KvRect(-7, -7, 18, 13));
    KvGEEEllipse ellipse(0, 0, 10, 5, KvGLineStyle(0, 1, PS_SOLID));
    ellipse.SetSelected(true);
    // The selected ellipse reaches 4 further on each side than the selected rectangle.
    EXPECT_EQ(ellipse.RectHull(id.ctx), KvRect(-11, -11, 22, 17));
    // Hit inside the grown hull, the area as distance; right and bottom excluded.
    double distance = 0;
    EXPECT_TRUE(rect.HitP(id.ctx, CPoint(-7, -7), distance));
    // The distance is the selected hull's area: (18 + 7) * (25 - 5) = 25 * 20 = 500.
    EXPECT_EQ(distance, 25.0 * 20);
    // x = 18 is the hull's right edge, which a hit excludes.
    EXPECT_FALSE(rect.HitP(id.ctx, CPoint(18, 0), distance));
    // The rectangle must reach past the hull's right and bottom: 19 passes, while 18, equal to the
    // hull's right, fails.
    EXPECT_TRUE(rect.InRectP(id.ctx, CRect(-7, -7, 19, 14)));
    EXPECT_FALSE(rect.InRectP(id.ctx, CRect(-7, -7, 18, 14)));
}

// Arrow keys move inside the book's limits, Ctrl resizes when that is enabled; anything refused
// leaves the box as it was.
TEST(KvGEERect, KeysMoveOrResizeWithinTheLimits) {
    TestContext t;
    // Moves and resizes are checked against these limits, 0 to 100 on both axes.
    t.book.SetLimits(KvRect(0, 0, 100, 100));
    const struct {
        const char* name;
        KvRect start;
        bool resize;
        bool ctrl;
        unsigned key;
        int step;
        bool changed;
        KvRect end;
    } cases[] = {
        {"right", {10, 10, 20, 20}, true, false, VK_RIGHT, 10, true, {20, 10, 30, 20}},
        {"right 5 below the limit", {10, 10, 95, 20}, true, false, VK_RIGHT, 10, false, {}},
        {"right to the limit",
         {10, 10, 90, 20},
         true,
         false,
         VK_RIGHT,
         10,
         true,
         {20, 10, 100, 20}},
        {"up decreases y", {10, 10, 20, 20}, true, false, VK_UP, 4, true, {10, 6, 20, 16}},
        {"up past the limit", {10, 3, 20, 20}, true, false, VK_UP, 4, false, {}},
        {"left", {10, 10, 20, 20}, true, false, VK_LEFT, 10, true, {0, 10, 10, 20}},
        {"down", {10, 10, 20, 20}, true, false, VK_DOWN, 80, true, {10, 90, 20, 100}},
        {"other key", {10, 10, 20, 20}, true, false, VK_SPACE, 1, false, {}},
        {"ctrl left, resize off", {10, 10, 20, 20}, false, true, VK_LEFT, 1, false, {}},
        {"ctrl left shrinks", {10, 10, 20, 20}, true, true, VK_LEFT, 10, true, {10, 10, 10, 20}},
        {"ctrl left past zero width", {10, 10, 20, 20}, true, true, VK_LEFT, 11, false, {}},
        {"ctrl down grows", {10, 10, 20, 20}, true, true, VK_DOWN, 5, true, {10, 10, 20, 25}},
        {"ctrl right at the limit", {10, 10, 95, 20}, true, true, VK_RIGHT, 10, false, {}},
    };
    for (const auto& c : cases) {
        // Rectangle and ellipse run the same case, so their key handling must agree.
        KvGEERect rect(c.start);
        rect.SetEnableResize(c.resize);
        KvGEEEllipse ellipse(c.start);
        ellipse.SetEnableResize(c.resize);
        // Holds Control down for this pass only; released at the end of the scope, as the check
        // after the loop shows.
        KvKeysDown ctrl(c.ctrl ? std::initializer_list<int>{VK_CONTROL}
                               : std::initializer_list<int>{});
        // A refusal returns false; a case that changes the box returns true.
        EXPECT_EQ(rect.GroupMoveKey(t.ctx, c.key, 0, c.step), c.changed) << c.name;
        EXPECT_EQ(ellipse.GroupMoveKey(t.ctx, c.key, 0, c.step), c.changed) << c.name;
        // Refused cases must leave the start unchanged, so the expected end is the start.
        const KvRect end = c.changed ? c.end : c.start;
        EXPECT_EQ(rect.GetRect(), end) << c.name;
        EXPECT_EQ(ellipse.GetRect(), end) << c.name;
    }
    // A negative state would mean Control is still reported down after the last KvKeysDown is
    // gone.
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
}

// Drags: the window answers the final rectangle; the rectangle undoes its hull's margin, the
// ellipse takes its box; refusals leave them unchanged.
TEST(KvGEERect, TrackingTakesTheWindowsRectangle) {
    FakeWindow window;
    TestContext t(&window);
    t.book.SetLimits(KvRect(0, 0, 100, 100));
    window.trackResult = true;
    window.drag = CPoint(5, 7);

    // Width 3 gives h = 3 / 2 + 1 = 2 for the hull the tracker starts from.
    KvGEERect rect(10, 10, 20, 15, KvGLineStyle(0, 3, PS_SOLID));
    EXPECT_TRUE(rect.Track(t.ctx, CPoint(12, 12)));
    ASSERT_EQ(window.tracked.size(), 1u);
    // Hull (8, 8, 23, 18) with h = 2, dropped at (13, 15, 28, 25); back inside: (13 + 2, 15 + 2)
    // to (28 - 3, 25 - 3).
    EXPECT_EQ(window.tracked[0].rect, CRect(8, 8, 23, 18));
    EXPECT_EQ(window.tracked[0].shape, KvTrackerRequest::Rectangle);
    // The style is passed through to the window as the constant 20.
    EXPECT_EQ(window.tracked[0].style, 20u);
    // Dropping the hull offsets it by (5, 7), and the hull margin is then taken back off, so the
    // rectangle keeps its 10 by 5 size.
    EXPECT_EQ(rect.GetRect(), KvRect(15, 17, 25, 22));

    // Without resizing: a marker tracker keeping the size; an ellipse keeps its size.
    KvGEEEllipse ellipse(10, 10, 30, 20);
    ellipse.SetEnableResize(false);
    // Not resizable, so the window is asked for a marker tracker that keeps the 20 by 10 size.
    EXPECT_TRUE(ellipse.Track(t.ctx, CPoint(12, 12)));
    EXPECT_EQ(window.tracked.back().shape, KvTrackerRequest::Marker);
    EXPECT_EQ(window.tracked.back().size, CSize(20, 10));
    // Moved by the same (5, 7): (10, 10, 30, 20) becomes (15, 17, 35, 27).
    EXPECT_EQ(ellipse.GetRect(), KvRect(15, 17, 35, 27));
    // A resizable ellipse's tracker draws with its pen.
    KvGEEEllipse round(10, 10, 30, 20, KvGLineStyle(RGB(1, 2, 3), 2, PS_DASH));
    EXPECT_TRUE(round.Track(t.ctx, CPoint(12, 12)));
    EXPECT_EQ(window.tracked.back().shape, KvTrackerRequest::Ellipse);
    // The resizable tracker asks for handles of size 10 and a pen built from the line style.
    EXPECT_EQ(window.tracked.back().handleSize, 10);
    EXPECT_EQ(window.tracked.back().pen, CPen(PS_DASH, 2, RGB(1, 2, 3)));

    // Outside the limits or cancelled: unchanged.
    window.drag = CPoint(90, 0);
    EXPECT_FALSE(ellipse.Track(t.ctx, CPoint(12, 12)));
    EXPECT_EQ(ellipse.GetRect(), KvRect(15, 17, 35, 27));
    // A cancelled track returns false even with a drag inside the limits.
    window.trackResult = false;
    window.drag = CPoint(1, 1);
    EXPECT_FALSE(rect.Track(t.ctx, CPoint(12, 12)));
    EXPECT_EQ(rect.GetRect(), KvRect(15, 17, 25, 22));
}

TEST(KvGEERect, SelectedFramesFollowFocusAndResize) {
    FakeWindow window;
    TestContext t(&window);
    KvGEERect rect(10, 10, 20, 15, KvGLineStyle(0, 1, PS_SOLID));
    rect.Draw(t.ctx);
    // Counts the calls for the unselected drawing, so later counts measure only what selection
    // adds.
    const std::size_t plain = t.dc.calls.size();
    rect.SetSelected(true);
    t.dc.calls.clear();
    rect.Draw(t.ctx);
    // Not focused: a solid outline of the plain hull (9, 9, 22, 17) and eight handles.
    ASSERT_EQ(t.dc.calls.size(), plain + 1 + 8);
    EXPECT_EQ(t.dc.calls[plain].rfind("Rectangle 9 9 22 17", 0), 0u) << t.dc.calls[plain];
    window.focus = true;
    rect.SetEnableResize(false);
    t.dc.calls.clear();
    rect.Draw(t.ctx);
    // Focused without resizing: the hatched border's four strips only.
    ASSERT_EQ(t.dc.calls.size(), plain + 4);
    // The first strip runs 5 beyond the plain hull on the left, top and right and is 5 high: (4,
    // 4, 27, 9).
    EXPECT_EQ(t.dc.calls[plain].rfind("FillRect 4 4 27 9", 0), 0u) << t.dc.calls[plain];
}

TEST(KvGEERect, RecordsCarryResizeAndComeBackMovable) {
    KvGEERect rect(1, 2, 3, 4);
    rect.SetEnableResize(false);
    rect.SetSelected(true);
    const std::string bytes = Bytes(rect);
    // Tag 3, then the plain rectangle's body, then the resize flag as one int.
    EXPECT_EQ(bytes.substr(0, 4), Wire().Int(3).Bytes());
    // Apart from tag and flag the bytes match a plain KvGERect with the same corners, so selection
    // is not sent.
    EXPECT_EQ(bytes.substr(4, bytes.size() - 8), Bytes(KvGERect(1, 2, 3, 4)).substr(4));
    EXPECT_EQ(bytes.substr(bytes.size() - 4), Wire().Int(0).Bytes());
    const auto back = Receive(bytes);
    // Comes back movable and unselected, as newly constructed ones are; neither state is in the
    // record.
    EXPECT_TRUE(back->GetMovable());
    EXPECT_FALSE(back->GetSelected());
    EXPECT_FALSE(dynamic_cast<KvGEERect&>(*back).GetEnableResize());
    EXPECT_EQ(Bytes(*back), bytes);

    const KvGEEEllipse ellipse(1, 2, 3, 4);
    const std::string ellipseBytes = Bytes(ellipse);
    // The editable ellipse record carries tag 14.
    EXPECT_EQ(ellipseBytes.substr(0, 4), Wire().Int(14).Bytes());
    const auto ellipseBack = Receive(ellipseBytes);
    EXPECT_TRUE(ellipseBack->GetMovable());
    EXPECT_EQ(Bytes(*ellipseBack), ellipseBytes);
}

TEST(KvGEPixel, CopiesStartWithoutFlagsAndTheRecordRoundTrips) {
    KvGEPixel pixel(1.5, -2, RGB(1, 2, 3));
    pixel.SetSelected(true);
    pixel.SetMovable(true);
    const std::unique_ptr<KvGraphElement> copy(pixel.Copy());
    // Copy makes a pixel with neither flag, while assignment on the next lines carries selected
    // over.
    EXPECT_FALSE(copy->GetSelected());
    EXPECT_FALSE(copy->GetMovable());
    KvGEPixel assigned(0, 0, 0);
    assigned = pixel;
    EXPECT_TRUE(assigned.GetSelected());
    Identity id;
    // A pixel's hull is the single point, with no margin.
    EXPECT_EQ(pixel.RectHull(id.ctx), KvRect(1.5, -2, 1.5, -2));

    const std::string bytes = Bytes(pixel);
    // Tag 9, the colour, then x and y as doubles; there is no pen or size.
    EXPECT_EQ(bytes, Wire().Int(9).Int(RGB(1, 2, 3)).Raw(Double(1.5)).Raw(Double(-2)).Bytes());
    EXPECT_EQ(Bytes(*Receive(bytes)), bytes);
}

TEST(KvGEMarker, HullsInWorldUnitsAndDevicePixels) {
    Identity id;
    // Scale 2 maps the centre (3, 3) to (6, 6).
    id.transform.Scale(2);
    // World units: A = (2, 2), B = (10, 10), h = 3 / 2 = 1, one more at the right and bottom.
    EXPECT_EQ(KvGEMarker(3, 3, KvGMarkerStyle(KvGMarkerStyle::Cross, 2, KvGLineStyle(0, 3, 0)))
                  .RectHull(id.ctx),
              KvRect(1, 1, 12, 12));
    // Device pixels: the size around the mapped centre, whatever the zoom, no pen margin.
    EXPECT_EQ(KvGEMarker(3, 3, KvGMarkerStyle(KvGMarkerStyle::Cross, -2, KvGLineStyle(0, 3, 0)))
                  .RectHull(id.ctx),
              KvRect(4, 4, 8, 8));
    // An unknown shape: a verification, and an empty hull at the centre.
    KvRecordingBoxHandler boxes;
    // Shape 9 is not a known shape: the hull collapses to the mapped centre and one box is raised.
    EXPECT_EQ(KvGEMarker(3, 3, KvGMarkerStyle(9, 2)).RectHull(id.ctx), KvRect(6, 6, 6, 6));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // The box text names the primitives source file.
    EXPECT_NE(boxes.Boxes()[0].text.find("kvgraphbookprimitives"), std::string::npos);
}

// Each shape's strokes as the device context receives them (Polyline leaves out the last point).
TEST(KvGEMarker, ShapesDrawTheirStrokes) {
    // Draws without a window; only the device context's recorded calls are checked.
    TestContext t;
    const struct {
        int shape;
        double size;
        std::vector<std::string> calls;
    } cases[] = {
        {KvGMarkerStyle::Cross, -3, {"Polyline 7,10 14,10", "Polyline 10,7 10,14"}},
        {KvGMarkerStyle::XCross, -3, {"Polyline 7,7 14,14", "Polyline 13,7 6,14"}},
        {KvGMarkerStyle::Asterisk,
         -3,
         {"Polyline 7,10 14,10", "Polyline 7,7 14,14", "Polyline 13,7 6,14"}},
        {KvGMarkerStyle::Circle, -3, {"Ellipse 7 7 13 13"}},
        {KvGMarkerStyle::CircleCross,
         -3,
         {"Polyline 7,10 13,10", "Polyline 10,7 10,13", "Ellipse 7 7 13 13"}},
        {KvGMarkerStyle::SquareCross,
         -3,
         {"Polyline 7,10 14,10", "Polyline 10,7 10,14", "Rectangle 7 7 13 13"}},
        {KvGMarkerStyle::Disc, -3, {"Ellipse 7 7 13 13"}},
        {KvGMarkerStyle::Disc, 0.5, {"SetPixel 10 10 0000ff"}},
        {KvGMarkerStyle::XCross, 3, {"Polyline 7,7 14,14", "Polyline 13,7 6,14"}},
    };
    // Every marker is centred at (10, 10) with size 3, either in pixels (negative in the table) or
    // in world units.
    for (const auto& c : cases) {
        // Built as a record: the constructor takes whole sizes only.
        const std::string bytes = Wire()
                                      .Int(5)
                                      .Int(RGB(255, 0, 0))
                                      .Int(1)
                                      .Int(PS_SOLID)
                                      .Int(c.shape)
                                      .Raw(Double(std::abs(c.size)))
                                      .Int(c.size > 0)
                                      .Raw(Double(10))
                                      .Raw(Double(10))
                                      .Bytes();
        // Tag 5: pen colour, width, style, shape, the size as a double, a flag set when the size
        // is in world units, then the centre.
        const auto marker = Receive(bytes);
        t.dc.calls.clear();
        marker->Draw(t.ctx);
        // Each shape must draw exactly its listed strokes, no more.
        ASSERT_EQ(t.dc.calls.size(), c.calls.size()) << c.shape;
        for (std::size_t i = 0; i < c.calls.size(); ++i)
            EXPECT_EQ(t.dc.calls[i].rfind(c.calls[i], 0), 0u)
                << c.shape << " " << c.size << ": " << t.dc.calls[i];
    }
}

TEST(KvGEEMarker, KeysDragsAndCopies) {
    FakeWindow window;
    TestContext t(&window);
    t.book.SetLimits(KvRect(0, 0, 100, 100));
    // A negative size, so the hull is 5 pixels around the centre: (45, 45, 55, 55).
    KvGEEMarker marker(50, 50, KvGMarkerStyle(KvGMarkerStyle::Cross, -5));
    EXPECT_TRUE(marker.GetMovable());
    marker.SetMovable(false);
    const std::unique_ptr<KvGraphElement> copy(marker.Copy());
    // The copy is movable although the source was set not movable: Copy does not carry that flag.
    EXPECT_TRUE(copy->GetMovable());

    KvKeysDown ctrl{VK_CONTROL};  // makes no difference
    // 50 + 50 reaches the limit of 100 exactly and is allowed; one more is refused.
    EXPECT_TRUE(marker.GroupMoveKey(t.ctx, VK_RIGHT, 0, 50));
    EXPECT_FALSE(marker.GroupMoveKey(t.ctx, VK_RIGHT, 0, 1));
    // Up subtracts from y: 50 - 50 = 0.
    EXPECT_TRUE(marker.GroupMoveKey(t.ctx, VK_UP, 0, 50));
    EXPECT_EQ(marker.GetPoint().x, 100);
    EXPECT_EQ(marker.GetPoint().y, 0);

    // Dragged: the centre of the hull (45, 45, 55, 55) dropped 20 left and 13 down, in integer
    // halves.
    KvGEEMarker dragged(50, 50, KvGMarkerStyle(KvGMarkerStyle::Cross, -5));
    window.trackResult = true;
    window.drag = CPoint(-20, 13);
    // The hull (45, 45, 55, 55) dropped at (25, 58, 35, 68); its centre is ((25 + 35) / 2, (58 +
    // 68) / 2) = (30, 63).
    EXPECT_TRUE(dragged.Track(t.ctx, CPoint(50, 50)));
    EXPECT_EQ(window.tracked.back().rect, CRect(45, 45, 55, 55));
    EXPECT_EQ(dragged.GetPoint().x, 30);
    EXPECT_EQ(dragged.GetPoint().y, 63);
    // Outside the limits: stays.
    window.drag = CPoint(-40, 0);
    EXPECT_FALSE(dragged.Track(t.ctx, CPoint(30, 63)));
    EXPECT_EQ(dragged.GetPoint().x, 30);

    const std::string bytes = Bytes(dragged);
    EXPECT_EQ(bytes.substr(0, 4), Wire().Int(6).Bytes());
    // Tag 6, then the same body a plain marker built from it sends.
    EXPECT_EQ(bytes.substr(4), Bytes(KvGEMarker(dragged)).substr(4));
    EXPECT_TRUE(Receive(bytes)->GetMovable());
    // The editable tag comes back movable; the plain tag does not.
    EXPECT_FALSE(Receive(Bytes(KvGEMarker(dragged)))->GetMovable());
}

TEST(KvGEText, LinesBreakAtEachKindOfBreak) {
    const struct {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\rb", {"a", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\rb\nc", {"a", "b", "c"}},
        {"a\n", {"a"}},
    };
    // A CR LF or LF CR pair is one break, doubled LF or CR are two, a trailing break adds no line,
    // and empty text gives no lines.
    for (const auto& c : cases) EXPECT_EQ(KvGEText::Lines(c.text), c.lines) << c.text;
}

// The fake device context measures 8 pixels a byte and 16 high.
TEST(KvGEText, BlocksAndLinesAlignOnTheAnchor) {
    TestContext t;
    // Both centre flags put the block's centre on (100, 50); LinesCenter centres each line within
    // the block.
    const KvGEText centred(100, 50, "abcd\r\n\r\nxy", RGB(1, 2, 3),
                           KvGEText::HCenter | KvGEText::VCenter | KvGEText::LinesCenter);
    // Three lines high, the empty one as high as a blank.
    EXPECT_EQ(centred.RectHull(t.ctx), KvRect(84, 26, 116, 74));
    centred.Draw(t.ctx);
    ASSERT_EQ(t.dc.calls.size(), 3u);
    EXPECT_EQ(t.dc.calls[0].rfind("TextOut 84 26 \"abcd\" colour 030201", 0), 0u) << t.dc.calls[0];
    // The empty line is centred as if one blank wide: 100 - 8 / 2 = 96, one line down at 42.
    EXPECT_EQ(t.dc.calls[1].rfind("TextOut 96 42 \"\"", 0), 0u) << t.dc.calls[1];
    EXPECT_EQ(t.dc.calls[2].rfind("TextOut 92 58 \"xy\"", 0), 0u) << t.dc.calls[2];
    // The text colour stays set.
    EXPECT_EQ(t.dc.GetTextColor(), RGB(1, 2, 3));

    // 4 + 32 + 256: the block's bottom-right at the anchor, lines flush right; 2 wins over 4.
    const KvGEText right(100, 50, "abcd\nxy", 0,
                         KvGEText::Right | KvGEText::Bottom | KvGEText::LinesRight);
    EXPECT_EQ(right.RectHull(t.ctx), KvRect(68, 18, 100, 50));
    t.dc.calls.clear();
    right.Draw(t.ctx);
    // Flush right, "xy" starts at 100 - 16 = 84 on the second line, 18 + 16 = 34.
    EXPECT_EQ(t.dc.calls[1].rfind("TextOut 84 34 \"xy\"", 0), 0u) << t.dc.calls[1];
    EXPECT_EQ(KvGEText(100, 50, "abcd", 0, KvGEText::HCenter | KvGEText::Right).RectHull(t.ctx),
              KvRect(84, 50, 116, 66));
    // An empty text: an empty block at the anchor, nothing drawn.
    t.dc.calls.clear();
    const KvGEText empty(100.5, 50, "");
    // The anchor's x keeps its half; nothing is truncated.
    EXPECT_EQ(empty.RectHull(t.ctx), KvRect(100.5, 50, 100.5, 50));
    empty.Draw(t.ctx);
    EXPECT_TRUE(t.dc.calls.empty());
}

TEST(KvGEText, RecordRoundTripsWithoutABox) {
    KvRecordingBoxHandler boxes;
    const KvGEText text(1.5, 2, "two\r\nlines", RGB(1, 2, 3), 2 + 16 + 128);
    const std::string bytes = Bytes(text);
    // Tag 4, x and y, the text as a wire string, the colour, then the flags 2 + 16 + 128 = 146.
    EXPECT_EQ(bytes, Wire()
                         .Int(4)
                         .Raw(Double(1.5))
                         .Raw(Double(2))
                         .Str("two\r\nlines")
                         .Int(RGB(1, 2, 3))
                         .Int(146)
                         .Bytes());
    EXPECT_EQ(Bytes(*Receive(bytes)), bytes);
    EXPECT_TRUE(boxes.Boxes().empty());
    // One byte over the wire limit, 65537 bytes.
    const KvGEText tooLong(0, 0, std::string(KV_MAX_WIRE_STRING + 1, 'x').c_str());
    std::string message;
    // Nothing is captured: the length check throws before any byte is sent.
    EXPECT_EQ(Capture([&](int fd) { message = ThrownMessage([&] { tooLong.Send(fd); }); }), "");
    EXPECT_EQ(message, "KvGEText::Send: protocol error, string of 65537 bytes");
}

TEST(PlotXY, AddsAPolylineAndMarkersAsAsked) {
    const KvPoint points[] = {{1, 2}, {3, 4}, {5, 6}};
    const KvGMarkerStyle cross(KvGMarkerStyle::Cross, -3);
    const struct {
        const char* name;
        int n;
        KvGLineStyle line;
        KvGMarkerStyle marker;
        int polylines;
        int markers;
    } cases[] = {
        {"line and markers", 3, KvGLineStyle::Default, cross, 1, 3},
        {"no pen, no shape", 3, KvGLineStyle::Null, KvGMarkerStyle::Null, 0, 0},
        {"markers only", 3, KvGLineStyle::Null, cross, 0, 3},
        {"no points", 0, KvGLineStyle::Default, cross, 1, 0},
    };
    for (const auto& c : cases) {
        KvGraphContainer container;
        // One polyline is added when the line style is not Null, even with no points; one marker
        // is added per point when the marker style is not Null.
        container.PlotXY(points, c.n, c.line, c.marker);
        int polylines = 0, markers = 0;
        for (const KvGraphElement* e : container) {
            // Nothing PlotXY adds is movable, selected or open to messages.
            EXPECT_FALSE(e->GetMovable() || e->GetSelected() || e->GetAllowsMessages()) << c.name;
            if (const auto* p = dynamic_cast<const KvGEPolyLine*>(e)) {
                ++polylines;
                EXPECT_EQ(p->GetNPoints(), c.n) << c.name;
            } else if (const auto* m = dynamic_cast<const KvGEMarker*>(e)) {
                // Markers follow the points in order, so the count so far indexes the expected
                // point.
                EXPECT_EQ(m->GetPoint().x, points[markers].x) << c.name;
                ++markers;
            }
        }
        EXPECT_EQ(polylines, c.polylines) << c.name;
        EXPECT_EQ(markers, c.markers) << c.name;
        // The polyline comes first, the markers after it in point order.
        if (c.polylines == 1 && c.markers > 0) {
            EXPECT_NE(dynamic_cast<const KvGEPolyLine*>(*container.begin()), nullptr);
        }
    }
}

TEST(KvGraphBookDisplayTextSize, WithoutAServerAnswersEmpty) {
    KvGraphBookDisplay display;
    KvRect size(5, 5, 5, 5);
    // With no server to ask, the size becomes the empty rectangle, whatever it held before.
    KvGraphBookDisplayTextSize(display, "text", size);
    EXPECT_EQ(size, KvRect(1, 1, 0, 0));
}
