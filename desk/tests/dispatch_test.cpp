/*
 * Checks how the application routes numbered requests to the document that a window id names.
 * Refused messages and unknown ids raise exceptions whose text the tests match. Opens from another
 * thread answer that thread with a reused id for a repeated name and a new id for each unnamed
 * open. A given rectangle becomes the frame's exact normal placement, and an id stops resolving
 * once its document has gone. The fixture supplies OpenWindow, FrameOf, OnOtherThread, ServeUntil
 * and the recorded message boxes.
 */
#include <QMdiArea>
#include <string>

#include "desk/tests/desk_fixture.h"
#include "services/kernel/exception.h"

namespace {

using DispatchTest = DeskTest;

TEST_F(DispatchTest, UndefinedRequestsAndUnknownIdsAreRefused) {
    EXPECT_EQ(ThrownMessage([&] { app->DispatchRequest(1032, 0, 0); }), "Not defined message 1032");
    EXPECT_EQ(ThrownMessage([&] { app->DispatchRequest(1044, 0, 0); }), "Not defined message 1044");
    // The second argument is the window id, and 0x7777 is 30583 in decimal, which is the form the
    // message prints.
    EXPECT_EQ(ThrownMessage([&] { app->DispatchRequest(1032, 0x7777, 0); }),
              "Request 1032 for an unknown window id 30583");

    // Through the frame the failure is shown and the sender is answered.
    EXPECT_EQ(app->GetMainFrame()->Send(1032, 0, 0), 1);
    // Sending through the frame does not throw: the frame answers the sender with 1 and shows the
    // failure in exactly one box.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("Not defined message 1032"), std::string::npos);
}

TEST_F(DispatchTest, OpenFromAnotherThreadAnswersThatThreadWithReusedOrNewIds) {
    // The opens run on another thread so that the answers go back to that thread. The two "Echo"
    // opens share one console, so three documents result.
    std::uint32_t first = 0, again = 0, unnamed1 = 0, unnamed2 = 0;
    OnOtherThread([&] {
        first = OpenWindow(KV_MSG_CONSOLE_OPEN, "Echo");
        again = OpenWindow(KV_MSG_CONSOLE_OPEN, "Echo", 10, 20, 300, 200);
        unnamed1 = OpenWindow(KV_MSG_CONSOLE_OPEN, "");
        unnamed2 = OpenWindow(KV_MSG_CONSOLE_OPEN, "");
    });
    EXPECT_NE(first, 0u);
    EXPECT_EQ(again, first);
    EXPECT_NE(unnamed1, first);
    EXPECT_NE(unnamed2, unnamed1);
    EXPECT_NE(unnamed2, 0u);
    EXPECT_EQ(app->GetConsoleTemplate()->GetDocuments().size(), 3u);
    // The reused console kept its first placement.
    EXPECT_NE(FrameOf(first)->GetPlacement().normal, (KvdeskRect{10, 20, 300, 200}));
    // No box means that every open succeeded.
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(DispatchTest, ARectangleIsTheNormalPlacementExactly) {
    const std::uint32_t placed = OpenWindow(KV_MSG_CONSOLE_OPEN, "placed", 10, 20, 300, 200);
    ASSERT_NE(FrameOf(placed), nullptr);
    FrameOf(placed)->widget()->setStyleSheet("background: rgb(0, 128, 0)");
    ASSERT_NE(FrameOf(placed), nullptr);
    EXPECT_EQ(FrameOf(placed)->GetPlacement().normal, (KvdeskRect{10, 20, 300, 200}));
    // The placement is a left, top, right and bottom rectangle: {10, 20, 300, 200} gives a QRect
    // at (10, 20) with width 300 - 10 = 290 and height 200 - 20 = 180.
    EXPECT_EQ(FrameOf(placed)->geometry(), QRect(10, 20, 290, 180));
    // On screen there and nowhere else: the MDI area's background around it.
    QMdiArea* area = app->GetMainFrame()->MdiArea();
    // The viewport is grabbed so that its pixels can be compared with the MDI area's background
    // colour. A probe differs from the background exactly when it lies inside the frame.
    const QImage shot = area->viewport()->grab().toImage();
    const QRgb background = area->background().color().rgb();
    struct Probe {
        int x, y;
        bool inside;
    };
    // Probes sit just either side of each edge: x 11 and 298 fall inside the 10..300 span and 8
    // and 301 outside, while y 21 and 198 fall inside 20..200 and 18 and 201 outside.
    for (const Probe& p : {Probe{150, 110, true},
                           {11, 110, true},
                           {8, 110, false},
                           {150, 21, true},
                           {150, 18, false},
                           {298, 110, true},
                           {301, 110, false},
                           {150, 198, true},
                           {150, 201, false}})
        EXPECT_EQ(shot.pixel(p.x, p.y) != background, p.inside) << p.x << ", " << p.y;
    const std::uint32_t free = OpenWindow(KV_MSG_CONSOLE_OPEN, "free", -1, 20, 300, 200);
    // Left -1: where the MDI area put it, a real window all the same.
    ASSERT_NE(FrameOf(free), nullptr);
    EXPECT_TRUE(FrameOf(free)->isVisible());
    // A positive width shows that the area gave the unplaced frame a real size.
    EXPECT_GT(FrameOf(free)->width(), 0);
}

// A display-book document recording the requests that reach it.
class RecordingBook : public KvdeskDocument {
public:
    // Registers one handler for each message from 1029 through 1039, eleven in all. Each handler
    // records the message, lParam and sending thread, so the fields show the request that arrived
    // last.
    RecordingBook() {
        for (unsigned message = 1029; message <= 1039; ++message)
            SetRequestHandler(message, [this](const KvdeskRequest& r) {
                last = r.message;
                lParam = r.lParam;
                sender = r.sender;
            });
    }
    // Zero until a request arrives, then the message of the last one routed here.
    unsigned last = 0;
    LPARAM lParam = 0;
    std::uint32_t sender = 0;
};

TEST_F(DispatchTest, RequestsReachTheDocumentTheIdNames) {
    // Swapping the factory makes the next book open build a RecordingBook, so the routed requests
    // land in a recorder.
    app->GetGraphBookTemplate()->SetFactory([] { return std::make_unique<RecordingBook>(); });
    std::uint32_t id = 0, thread = 0;
    OnOtherThread([&] {
        id = OpenWindow(KV_MSG_BOOK_OPEN, "book");
        // The id goes as wParam and 1234 as lParam, sent from the other thread through the server
        // window.
        KvServerWindow.load()->Send(1039, id, 1234);
        thread = KvGetCurrentThreadId();
    });
    // FromWindowId maps the returned id back to its document, and the dynamic_cast confirms that
    // the swapped factory built it.
    auto* book = dynamic_cast<RecordingBook*>(KvdeskDocument::FromWindowId(id));
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->last, 1039u);
    EXPECT_EQ(book->lParam, 1234);
    // The handler knows which thread sent the request.
    EXPECT_EQ(book->sender, thread);
    EXPECT_NE(thread, KvGetCurrentThreadId());
    // 1040 and above are not routed by the frame.
    EXPECT_EQ(app->GetMainFrame()->Send(1040, id, 0), 0);
    EXPECT_EQ(book->last, 1039u);
}

TEST_F(DispatchTest, AFailedOpenStillAnswersWithIdZero) {
    app->GetImageTemplate()->SetFactory(
        []() -> std::unique_ptr<KvdeskDocument> { return nullptr; });
    // Starts at 1, so the check below proves that the answer wrote 0 rather than the initial value
    // surviving.
    std::uint32_t id = 1;
    OnOtherThread([&] { id = OpenWindow(KV_MSG_IMAGE_OPEN, "image"); });
    EXPECT_EQ(id, 0u);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("No active document for WindowNew command2"),
              std::string::npos);
}

TEST_F(DispatchTest, AnIdDiesWithItsDocument) {
    const std::uint32_t id = OpenWindow(KV_MSG_CONSOLE_OPEN, "gone");
    ASSERT_NE(KvdeskDocument::FromWindowId(id), nullptr);
    // The user cannot close a window its requester still holds.
    EXPECT_FALSE(FrameOf(id)->close());
    // The close arrives as a request, and the document goes away only later, so the test serves
    // events until the id no longer resolves.
    app->DispatchRequest(KV_MSG_CONSOLE_CLOSE, id, 0);
    ASSERT_TRUE(ServeUntil([&] { return KvdeskDocument::FromWindowId(id) == nullptr; }));
    // The expected text shows that KV_MSG_CONSOLE_WRITE is 1029. A dead id is refused in the same
    // way as any unknown id.
    EXPECT_EQ(ThrownMessage([&] { app->DispatchRequest(KV_MSG_CONSOLE_WRITE, id, 0); }),
              "Request 1029 for an unknown window id " + std::to_string(id));
}

}  // namespace
