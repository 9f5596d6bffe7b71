// Display-book elements without drawing: hulls, copies and their wire records.
#include <gtest/gtest.h>

#include <memory>
#include <string>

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

std::string Bytes(const KvGraphElement& element) {
    return Capture([&](int fd) { element.Send(fd); });
}

// Reads one element record, tag included, through the container's reader table.
std::unique_ptr<KvGraphElement> Receive(const std::string& bytes) {
    std::unique_ptr<KvGraphElement> element;
    Feed(bytes, [&](int fd) {
        const std::int32_t tag = KvRecvInt(fd);
        element.reset(detail::ElementReader(tag)(fd));
    });
    return element;
}

// A context with the identity transform and no window.
struct Identity {
    KvViewTransform transform;
    KvGraphBook book;
    KvGraphContext ctx{nullptr, nullptr, &transform, &book};
};

}  // namespace

TEST(KvGELine, HullGrowsByHalfTheWidthAroundTheTruncatedEnds) {
    Identity id;
    // Width 3 grows by 1; the ends are truncated toward zero before.
    EXPECT_EQ(KvGELine(0, 0, 10, 0, KvGLineStyle(0, 3, PS_SOLID)).RectHull(id.ctx),
              KvRect(-1, -1, 11, 1));
    EXPECT_EQ(KvGELine(4.9, -2.7, -1.5, 3.2, KvGLineStyle(0, 1, PS_SOLID)).RectHull(id.ctx),
              KvRect(-1, -2, 4, 3));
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
    const std::unique_ptr<KvGraphElement> back = Receive(bytes);
    ASSERT_NE(dynamic_cast<KvGELine*>(back.get()), nullptr);
    EXPECT_EQ(Bytes(*back), bytes);
    EXPECT_FALSE(back->GetMovable());
    // Any non-zero int reads as true.
    std::string seven = bytes;
    seven[bytes.size() - 4] = 7;
    EXPECT_TRUE(dynamic_cast<KvGELine&>(*Receive(seven)).GetArrow1());

    KvRecordingBoxHandler boxes;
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
    EXPECT_EQ(KvGERect(0.5, 0, 10, 5, KvGLineStyle(0, 4, PS_SOLID)).RectHull(id.ctx),
              KvRect(-2.5, -8, 14, 4));
}

TEST(KvGERect, RecordRoundTripsAndAHatchOutOfRangeIsNotSent) {
    const KvGERect rect(1, 2, 3.5, 4, KvGLineStyle(RGB(1, 2, 3), 2, PS_DOT),
                        KvGFillStyle(RGB(4, 5, 6), KvGFillStyle::Cross));
    const std::string bytes = Bytes(rect);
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
    EXPECT_EQ(Capture([&](int fd) { message = ThrownMessage([&] { bad.Send(fd); }); }), "");
    EXPECT_EQ(message, "KvGERect::Send: protocol error, hatch 9");
}
