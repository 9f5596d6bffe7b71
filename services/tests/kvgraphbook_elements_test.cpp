// Display-book elements without drawing: hulls, copies and their wire records.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <typeinfo>

#include "services/kvgraphbook.h"
#include "services/kvgraphbook_wire.h"
#include "services/kvgraphbookprimitives.h"
#include "services/platform/box.h"
#include "services/tests/link_test_util.h"
#include "services/tests/thrown_message.h"
#include "services/tests/wire_test_util.h"

namespace {

using link_test::Wire;
using wire_test::Capture;
using wire_test::Double;
using wire_test::Feed;

// The exact record that an element's Send writes, collected from the other end of a socket pair;
// it is used both to check encodings and to compare two elements field by field.
std::string Bytes(const KvGraphElement& element) {
    return Capture([&](int fd) { element.Send(fd); });
}

// Reads one element record, tag included, through the container's reader table.
std::unique_ptr<KvGraphElement> Receive(const std::string& bytes) {
    std::unique_ptr<KvGraphElement> element;
    Feed(bytes, [&](int fd) {
        // The tag is read here because the records Send writes begin with it, and ElementReader
        // picks the reader by that tag; the reader then takes the rest of the stream.
        const std::int32_t tag = KvRecvInt(fd);
        element.reset(detail::ElementReader(tag)(fd));
    });
    return element;
}

// A context with the identity transform and no window.
struct Identity {
    KvViewTransform transform;
    KvGraphBook book;
    // Declared after transform and book, so the pointers it takes are to members that are already
    // constructed.
    KvGraphContext ctx{nullptr, nullptr, &transform, &book};
};

}  // namespace

TEST(KvGELine, HullGrowsByHalfTheWidthAroundTheTruncatedEnds) {
    Identity id;
    // Width 3 grows by 1; the ends are truncated toward zero before.
    EXPECT_EQ(KvGELine(0, 0, 10, 0, KvGLineStyle(0, 3, PS_SOLID)).RectHull(id.ctx),
              KvRect(-1, -1, 11, 1));
    // Width 1 grows by 0, and the ends truncate to (4, -2) and (-1, 3), so the hull spans x -1..4
    // and y -2..3.
    EXPECT_EQ(KvGELine(4.9, -2.7, -1.5, 3.2, KvGLineStyle(0, 1, PS_SOLID)).RectHull(id.ctx),
              KvRect(-1, -2, 4, 3));
    // After scaling by 2 the ends map to (2, 2) and (6, 4); the width 4 grows them by 2, unscaled,
    // which gives (0, 0, 8, 6).
    id.transform.Scale(2);
    EXPECT_EQ(KvGELine(1, 1, 3, 2, KvGLineStyle(0, 4, PS_SOLID)).RectHull(id.ctx),
              KvRect(0, 0, 8, 6));
}

TEST(KvGELine, CopiesKeepFieldsAndFlags) {
    KvGELine line(1, 2, 3, 4, KvGLineStyle(RGB(1, 2, 3), 2, PS_DASH), true, false);
    line.SetSelected(true);
    line.SetMovable(true);
    const std::unique_ptr<KvGraphElement> copy(line.Copy());
    const auto* c = dynamic_cast<const KvGELine*>(copy.get());
    ASSERT_NE(c, nullptr);
    // Selected and movable are checked directly because the record does not carry them: a received
    // line is not movable. The byte comparison covers the rest.
    EXPECT_TRUE(c->GetSelected());
    EXPECT_TRUE(c->GetMovable());
    EXPECT_FALSE(c->GetAllowsMessages());
    EXPECT_EQ(Bytes(*c), Bytes(line));
}

TEST(KvGELine, RecordRoundTripsAndShortRecordsThrow) {
    const KvGELine line(1.5, -2, 3, 4.25, KvGLineStyle(RGB(1, 2, 3), 2, PS_DASH), true, false);
    const std::string bytes = Bytes(line);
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
    // Reading the record back and sending it again must reproduce it byte for byte.
    const std::unique_ptr<KvGraphElement> back = Receive(bytes);
    ASSERT_NE(dynamic_cast<KvGELine*>(back.get()), nullptr);
    EXPECT_EQ(Bytes(*back), bytes);
    EXPECT_FALSE(back->GetMovable());
    // Any non-zero int reads as true.
    std::string seven = bytes;
    // One byte of the record's last int becomes 7, so that int is non-zero without being 1.
    seven[bytes.size() - 4] = 7;
    EXPECT_TRUE(dynamic_cast<KvGELine&>(*Receive(seven)).GetArrow1());

    KvRecordingBoxHandler boxes;
    // Every prefix from the bare tag up to one byte short of the whole record is tried: the peer's
    // shutdown ends the stream mid-record, and each read must fail with the closed-socket message.
    for (std::size_t n = 4; n < bytes.size(); ++n)
        EXPECT_EQ(ThrownMessage([&] { Receive(bytes.substr(0, n)); }), "Socket connection closed")
            << n;
    // Short records throw without putting up any message box.
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(KvGERect, HullOfTheMappedCornersWithItsMargin) {
    Identity id;
    // h = 1 / 2 + 1 = 1, and one more on the right and at the bottom.
    EXPECT_EQ(KvGERect(0, 0, 10, 5, KvGLineStyle(0, 1, PS_SOLID)).RectHull(id.ctx),
              KvRect(-1, -1, 12, 7));
    // The corners are not truncated; a flipping transform is ordered.
    id.transform.Scale(1, -1);
    // Scale(1, -1) maps the corners to (0.5, 0) and (10, -5), which are ordered to y -5..0. Width
    // 4 gives h = 4 / 2 + 1 = 3, so left 0.5 - 3 = -2.5, top -5 - 3 = -8, right 10 + 3 + 1 = 14
    // and bottom 0 + 3 + 1 = 4.
    EXPECT_EQ(KvGERect(0.5, 0, 10, 5, KvGLineStyle(0, 4, PS_SOLID)).RectHull(id.ctx),
              KvRect(-2.5, -8, 14, 4));
}

TEST(KvGERect, RecordRoundTripsAndAHatchOutOfRangeIsNotSent) {
    const KvGERect rect(1, 2, 3.5, 4, KvGLineStyle(RGB(1, 2, 3), 2, PS_DOT),
                        KvGFillStyle(RGB(4, 5, 6), KvGFillStyle::Cross));
    const std::string bytes = Bytes(rect);
    // The hatch Cross goes out as the int 3, after the fill colour and before the corners.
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

    const KvGERect bad(0, 0, 1, 1, KvGLineStyle::Default,
                       KvGFillStyle(0, static_cast<KvGFillStyle::FillHatch>(9)));
    std::string message;
    // Capture comes back empty because the out-of-range hatch is refused before any byte, tag
    // included, is written. The exception is caught inside the writer, so Capture still joins its
    // reader normally.
    EXPECT_EQ(Capture([&](int fd) { message = ThrownMessage([&] { bad.Send(fd); }); }), "");
    EXPECT_EQ(message, "KvGERect::Send: protocol error, hatch 9");
}

TEST(KvGEPolyLine, PutStopsAtTheCapacityAndCleanMakesRoom) {
    KvGEPolyLine line(2);
    line.Put(1, 2);
    line.Put(3, 4);
    // A third point in room for two throws and leaves the count at 2.
    EXPECT_EQ(ThrownMessage([&] { line.Put(5, 6); }), "PolyLine filled");
    EXPECT_EQ(line.GetNPoints(), 2);
    EXPECT_EQ(line.Point(1).x, 3);
    // Clean drops the points but keeps the capacity, so two points fit again.
    line.Clean();
    EXPECT_EQ(line.GetNPoints(), 0);
    EXPECT_EQ(line.GetSize(), 2);
    line.Put(7, 8);
    line.Put(9, 10);
    EXPECT_EQ(line.Point(0).x, 7);

    KvGEPolygon polygon(1);
    polygon.Put(0, 0);
    // Polygons report a full array with their own message.
    EXPECT_EQ(ThrownMessage([&] { polygon.Put(1, 1); }), "Polygon filled");
}

TEST(KvGEPolyLine, CopiesOwnTheirPoints) {
    const KvPoint points[] = {{1, 1}, {2, 2}};
    KvGEPolyLine source(points, 2);
    KvGEPolyLine copied(source);
    KvGEPolyLine assigned(5);
    assigned = source;
    const std::unique_ptr<KvGraphElement> cloned(source.Copy());
    // Each copy is changed in turn; the source keeping 1 shows that none of them shares its point
    // array.
    copied.Point(0).x = 10;
    assigned.Point(0).x = 20;
    dynamic_cast<KvGEPolyLine&>(*cloned).Point(0).x = 30;
    EXPECT_EQ(source.Point(0).x, 1);
    // Assignment takes the source's capacity of 2 in place of the 5 the object was built with.
    EXPECT_EQ(assigned.GetSize(), 2);
    // Self-assignment must keep the points rather than lose them.
    assigned = assigned;
    EXPECT_EQ(assigned.Point(0).x, 20);
}

TEST(KvGEPolyLine, HullsOfPolylinesAndPolygons) {
    Identity id;
    // Not truncated, grown by width / 2.
    const KvPoint points[] = {{0.5, 2}, {4, -1.5}, {2, 3}};
    // The points span x 0.5..4 and y -1.5..3. Width 3 grows them by 3 / 2 = 1 in whole units,
    // which gives (-0.5, -2.5, 5, 4); the polygon's width 1 grows them by 0.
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
    KvGEPolyLine polyline(10, line);
    polyline.Put(1, 2);
    polyline.Put(3.5, -4);
    polyline.Put(5, 6);
    const KvPoint corners[] = {{0, 0}, {4, 0}, {2, 3}};
    const KvGEPolygon polygon(corners, 3, line, fill);
    const KvGEEllipse ellipse(1, 2, 3, 4, line, fill);

    const std::string polylineBytes = Bytes(polyline);
    // The polyline header is six 4-byte ints: tag 1, colour, width, style, then the capacity 10
    // before the count 3. Each point follows as two 8-byte doubles, which adds 3 * 16 bytes.
    EXPECT_EQ(polylineBytes.substr(0, 24),
              Wire().Int(1).Int(RGB(1, 2, 3)).Int(2).Int(PS_DASH).Int(10).Int(3).Bytes());
    EXPECT_EQ(polylineBytes.size(), 24u + 3 * 16);
    // The polygon header is tag 8, the line style, the fill colour, the hatch DiagCross as 4, then
    // capacity 3 and count 3, both taken from the three corners.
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
    // Only the ellipse's tag, 13, is pinned here; its round trip is checked below.
    EXPECT_EQ(Bytes(ellipse).substr(0, 4), Wire().Int(13).Bytes());

    for (const KvGraphElement* element :
         std::initializer_list<const KvGraphElement*>{&polyline, &polygon, &ellipse}) {
        const std::string bytes = Bytes(*element);
        const std::unique_ptr<KvGraphElement> back = Receive(bytes);
        // The tag must select a reader for the same class, not merely one that writes the same
        // bytes.
        EXPECT_EQ(typeid(*back), typeid(*element));
        EXPECT_EQ(Bytes(*back), bytes);
        // Every third prefix length, from the bare tag up, must fail as a closed socket.
        for (std::size_t n = 4; n < bytes.size(); n += 3)
            EXPECT_EQ(ThrownMessage([&] { Receive(bytes.substr(0, n)); }),
                      "Socket connection closed")
                << n;
    }
    // A received polyline keeps its capacity: seven more points fit.
    auto back = Receive(polylineBytes);
    auto& received = dynamic_cast<KvGEPolyLine&>(*back);
    EXPECT_EQ(received.GetSize(), 10);
    EXPECT_EQ(received.GetNPoints(), 3);
    // The received capacity of 10, less the 3 points read, leaves room for exactly 7; the eighth
    // Put throws.
    for (int i = 0; i < 7; ++i) received.Put(i, i);
    EXPECT_EQ(ThrownMessage([&] { received.Put(0, 0); }), "PolyLine filled");

    // A count beyond the capacity is refused before any point is read.
    EXPECT_EQ(ThrownMessage([&] {
                  // The record is tag 8, line style 0, 1, 0, fill colour 0, hatch 1, then capacity
                  // 2 and count 3. The count check fires before the reader asks for any point, so
                  // the missing point data is never reached.
                  Receive(Wire().Int(8).Int(0).Int(1).Int(0).Int(0).Int(1).Int(2).Int(3).Bytes());
              }),
              "KvGEPolygon::KvGEPolygon: protocol error, 3 points in room for 2");
}
