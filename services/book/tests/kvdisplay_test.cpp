// Display-window clients: over TCP against test servers (exact bytes), in-process against a
// fake server window, and without any server.
#include "services/book/kvdisplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/book/kvgraphbook.h"
#include "services/platform/box.h"
#include "services/testing/captured_stdout.h"
#include "services/testing/link_test_util.h"
#include "services/testing/thrown_message.h"
#include "services/testing/wire_test_util.h"

namespace {

using kvtest::CapturedStdout;
using link_test::LinkTest;
using link_test::ReadBytes;
using link_test::ReadToEnd;
using link_test::SendBytes;
using link_test::TestServer;
using link_test::Wire;

// Fills every raster byte with fill, so tests can tell rasters apart by their bytes.
KvImage* Image(const char* name, int w, int h, int c, std::uint8_t fill) {
    auto* image = new KvImage(name, w, h, c, 1, -2);
    for (int i = 0; i < image->GetRasterSize(); ++i) image->GetRaster()[i] = fill;
    return image;
}

// An image as the server reads it.
std::string Block(const KvImage& image) {
    // The name as a wire string, then width, height, channels and the two origin values as ints,
    // then the raw raster bytes.
    return Wire()
        .Str(image.GetName())
        .Int(image.Width())
        .Int(image.Height())
        .Int(image.GetCha())
        .Int(image.GetOrigenX())
        .Int(image.GetOrigenY())
        .Raw(std::string(reinterpret_cast<const char*>(image.GetRaster()), image.GetRasterSize()))
        .Bytes();
}

// Captures what book.Send writes, so a book request can be compared byte for byte with it.
std::string BookBytes(const KvGraphBook& book) {
    return wire_test::Capture([&](int fd) { book.Send(fd); });
}

// A two-page book whose first page carries a 2×2 three-channel background image; its bytes are the
// reference for every book request.
std::unique_ptr<KvGraphBook> SmallBook() {
    auto book = std::make_unique<KvGraphBook>(true);
    book->NewPage("one", Image("bg", 2, 2, 3, 9), true, false);
    book->NewPage("two");
    return book;
}

// Reads exactly as many bytes as are expected from the server side and compares them.
void Expect(int fd, const std::string& bytes) {
    EXPECT_EQ(ReadBytes(fd, bytes.size()), bytes);
}

}  // namespace

TEST_F(LinkTest, ImageWindowRequestsOverTcp) {
    KvImage* first = Image("first", 2, 1, 1, 5);
    KvImage* second = Image(nullptr, 1, 1, 3, 6);  // no name: an empty string
    // The first open in field order: the probe 0, the code 1, name, title, the four placement
    // ints, the flag 1, the image count 2, then each image block.
    const std::string open = Wire()
                                 .Int(0)
                                 .Int(1)
                                 .Str("win")
                                 .Str("Title")
                                 .Int(1)
                                 .Int(2)
                                 .Int(3)
                                 .Int(4)
                                 .Int(1)
                                 .Int(2)
                                 .Raw(Block(*first))
                                 .Raw(Block(*second))
                                 .Bytes();
    KvImage* added = Image("add", 1, 2, 1, 7);
    // After the id -7 is known, Add sends code 2, the id, a count of 1 and the block; Set sends 3
    // with a count of 0; Clear sends 4; the second open then starts again with the probe, with -1
    // placements, a flag of 0 and a count of 0.
    const std::string rest = Wire()
                                 .Int(2)
                                 .Int(-7)
                                 .Int(1)
                                 .Raw(Block(*added))
                                 .Int(3)
                                 .Int(-7)
                                 .Int(0)
                                 .Int(4)
                                 .Int(-7)
                                 .Int(0)  // the probe of the second open
                                 .Int(1)
                                 .Str("")
                                 .Str("")
                                 .Int(-1)
                                 .Int(-1)
                                 .Int(-1)
                                 .Int(-1)
                                 .Int(0)
                                 .Int(0)
                                 .Bytes();
    TestServer server;
    server.Serve([&](int fd) {
        Expect(fd, open);
        SendBytes(fd, Wire().Int(-7));  // sign-extended by the client
        Expect(fd, rest);
        SendBytes(fd, Wire().Int(8));
        // Close sends 5 with -7 and Detach sends 6 with 8, and nothing follows them.
        EXPECT_EQ(ReadToEnd(fd), Wire().Int(5).Int(-7).Int(6).Int(8).Bytes());
    });
    Configure(server.Address());
    // Captures standard output while the client talks to the server.
    CapturedStdout output;
    {
        KvImage* images[] = {first, second, nullptr};
        KvDisplayImage window;
        window.Open("win", "Title", 1, 2, 3, 4, images, true);
        EXPECT_EQ(window.GetId(), -7);
        KvImage* more[] = {added, nullptr};
        window.Add(more);
        KvImage* none[] = {nullptr};
        window.Set(none);
        window.Clear();

        KvDisplayImage other;
        other.Open("", "", -1, -1, -1, -1, none, false);  // n = 0, still a window
        EXPECT_EQ(other.GetId(), 8);
        // Close resets the id to 0.
        window.Close();
        EXPECT_EQ(window.GetId(), 0);
        other.Detach();
    }  // closed and detached handles send nothing more
    // Disconnecting closes the client end, so the server's ReadToEnd returns and Join can finish.
    KvDisconnectIOServer();
    server.Join();
}

TEST_F(LinkTest, BookWindowRequestsOverTcp) {
    const std::unique_ptr<KvGraphBook> book = SmallBook();
    const std::string bytes = BookBytes(*book);
    // A book-window open: probe, code 201, the name sent as both name and title, four -1
    // placements, then three flags, the last one telling whether book bytes follow.
    auto head = [](const char* name, int activate, int keep, int has) {
        return Wire()
            .Int(0)
            .Int(201)
            .Str(name)
            .Str(name)
            .Int(-1)
            .Int(-1)
            .Int(-1)
            .Int(-1)
            .Int(activate)
            .Int(keep)
            .Int(has)
            .Bytes();
    };
    TestServer server;
    server.Serve([&](int fd) {
        Expect(fd, head("kept", 1, 0, 1) + bytes);
        SendBytes(fd, Wire().Int(11));
        // The open without a book has a last flag of 0, and nothing follows its head.
        Expect(fd, head("none", 0, 1, 0));
        SendBytes(fd, Wire().Int(12));
        // Clear sends 204 with the id and Detach sends 206; the ShowPage between them adds no
        // bytes.
        Expect(fd, Wire().Int(204).Int(12).Int(206).Int(12).Bytes());
        // KvDisplay: a copy goes, then the window is detached.
        Expect(fd, head("shown", 0, 1, 1) + bytes);
        SendBytes(fd, Wire().Int(13));
        // After KvDisplay detaches window 13, the end of the scope closes the first display with
        // 205 and its id 11.
        EXPECT_EQ(ReadToEnd(fd), Wire().Int(206).Int(13).Int(205).Int(11).Bytes());
    });
    Configure(server.Address());
    CapturedStdout output;
    {
        KvGraphBookDisplay display;
        // The book remains the caller's and is only serialised; its bytes are compared again at
        // the end.
        display.Open("kept", "kept", -1, -1, -1, -1, book.get(), true, false, false);
        EXPECT_EQ(display.GetId(), 11);
        KvGraphBookDisplay empty;
        empty.Open("none", "none", -1, -1, -1, -1, nullptr, false, true, true);
        EXPECT_EQ(empty.GetId(), 12);
        empty.Clear();
        empty.ShowPage(3);  // nothing on either transport
        empty.Detach();
        KvDisplay("shown", *book, true);
    }  // display closes its window
    KvDisconnectIOServer();
    server.Join();
    EXPECT_EQ(BookBytes(*book), bytes);  // the caller's book is untouched
}

TEST_F(LinkTest, WithoutServerNothingIsSentOrKept) {
    // An empty configuration names no server, so nothing connects.
    Configure("", "");
    KvRecordingBoxHandler boxes;
    KvImage* images[] = {Image("a", 1, 1, 1, 0), nullptr};
    KvDisplayImage window;
    window.Open("w", "t", -1, -1, -1, -1, images, false);  // consumes nothing
    EXPECT_EQ(window.GetId(), 0);
    window.Set(images);  // deletes them
    window.Clear();

    KvGraphBookDisplay display;
    auto* book = SmallBook().release();
    display.Open("b", "b", -1, -1, -1, -1, book, false, true, true);  // not taken
    EXPECT_EQ(display.GetId(), 0);
    // Show without a server throws whatever the ownership flag; with false the book survives with
    // both pages.
    EXPECT_EQ(ThrownMessage([&] { display.Show(book, false); }),
              "KvGraphBookDisplay::ShowGraphBook: No server open");
    EXPECT_EQ(book->GetBookLength(), 2);
    EXPECT_EQ(ThrownMessage([&] { display.Show(book, true); }),  // handed over: deleted
              "KvGraphBookDisplay::ShowGraphBook: No server open");
    KvGraphContainer element;
    // Without a server RectHull answers (1,1,0,0), the empty rectangle.
    EXPECT_EQ(display.RectHull(element), KvRect(1, 1, 0, 0));
    display.SetZoom(2);
    KvRect r(0, 0, 1, 1);
    display.SetViewportToWindow(r);
    // KvDisplay with a temporary book must neither send anything nor raise a box.
    KvDisplay("copy", *SmallBook(), false);
    EXPECT_TRUE(boxes.Boxes().empty());
    // No connection was made along the way.
    EXPECT_EQ(KvServerSocket, KV_INVALID_SOCKET);
}

// Over TCP Show and the view operations have no request: a verification, and nothing sent.
TEST_F(LinkTest, ViewOperationsOverTcpOnlyVerify) {
    TestServer server;
    server.Serve([&](int fd) {
        Expect(fd, Wire()
                       .Int(0)
                       .Int(201)
                       .Str("")
                       .Str("")
                       .Int(-1)
                       .Int(-1)
                       .Int(-1)
                       .Int(-1)
                       .Int(0)
                       .Int(0)
                       .Int(0)
                       .Bytes());
        SendBytes(fd, Wire().Int(5));
        // The server sees only the open (code 201, empty strings, -1 placements, all flags 0) and
        // the close, 205 with id 5: the view calls add no bytes.
        EXPECT_EQ(ReadToEnd(fd), Wire().Int(205).Int(5).Bytes());
    });
    Configure(server.Address());
    CapturedStdout output;
    // Collects the message boxes raised by the failed verifications.
    KvRecordingBoxHandler boxes;
    {
        KvGraphBookDisplay display;
        display.Open("", "", -1, -1, -1, -1, nullptr, false, false, false);
        display.Show(SmallBook().release(), true);  // deleted after the verification
        KvGraphContainer element;
        EXPECT_EQ(display.RectHull(element), KvRect(1, 1, 0, 0));
        display.SetZoom(2);
        display.SetZoomToWindow(true);
        display.SetKeepAspectRatio(false);
        display.ResetViewportToWindow();
        KvRect r(0, 0, 1, 1);
        display.SetViewportToWindow(r);
        EXPECT_EQ(display.GetId(), 5);
    }
    // Seven boxes: Show, RectHull, SetZoom, SetZoomToWindow, SetKeepAspectRatio,
    // ResetViewportToWindow and SetViewportToWindow each fail one verification.
    ASSERT_EQ(boxes.Boxes().size(), 7u);
    for (const KvBox& box : boxes.Boxes())
        EXPECT_NE(box.text.find("Cond: 0\r\nMessage: "), std::string::npos);
    KvDisconnectIOServer();
    server.Join();
}

// A request that fails midway closes the link and releases what was handed over.
TEST_F(LinkTest, AFailedRequestClosesTheLink) {
    TestServer server;
    server.Serve([&](int fd) { ReadBytes(fd, 8); });  // the probe and the code, then gone
    Configure(server.Address());
    CapturedStdout output;
    // A 1024×1024×3 image is large enough that the write meets the closed server before it ends.
    KvImage* images[] = {Image("big", 1024, 1024, 3, 1), nullptr};
    KvDisplayImage window;
    // Any exception will do; ThrownMessage returns "(nothing thrown)" when there is none.
    EXPECT_NE(ThrownMessage([&] { window.Open("w", "t", 0, 0, 1, 1, images, false); }),
              "(nothing thrown)");
    // The failed open leaves neither an id nor a link.
    EXPECT_EQ(window.GetId(), 0);
    EXPECT_EQ(KvServerSocket, KV_INVALID_SOCKET);
    server.Join();
}

// Refused images and books go nowhere: checked before the request's first byte.
TEST_F(LinkTest, WhatTheServerWouldRefuseIsNotSent) {
    TestServer server;
    server.Serve([&](int fd) {
        // The empty image window's open gets through: probe, code 1, empty strings, and zero
        // placements, flag and count.
        Expect(
            fd,
            Wire().Int(0).Int(1).Str("").Str("").Int(0).Int(0).Int(0).Int(0).Int(0).Int(0).Bytes());
        SendBytes(fd, Wire().Int(1));
        EXPECT_EQ(ReadToEnd(fd), Wire().Int(5).Int(1).Bytes());
    });
    Configure(server.Address());
    CapturedStdout output;
    KvImage* none[] = {nullptr};
    KvDisplayImage window;
    window.Open("", "", 0, 0, 0, 0, none, false);
    KvImage* bad[] = {new KvImage("two", 1, 1, 2), nullptr};
    // The refusal names the image's size and channel count.
    EXPECT_EQ(ThrownMessage([&] { window.Add(bad); }),
              "KvDisplayImage::Add: protocol error, image of 1 x 1 pixels and 2 channels");
    KvGraphBook book;
    // A page name one byte longer than KV_MAX_WIRE_STRING makes the book's Send refuse the whole
    // open.
    book.NewPage(std::string(KV_MAX_WIRE_STRING + 1, 'x').c_str());
    KvGraphBookDisplay display;
    EXPECT_EQ(ThrownMessage([&] { display.Open("", "", 0, 0, 0, 0, &book, false, false, false); }),
              "KvGraphBook::Send: protocol error, string of 65537 bytes");
    EXPECT_NE(KvServerSocket, KV_INVALID_SOCKET);  // still in step
    // Close still reaches the server as code 5 with id 1, which shows the link stayed usable.
    window.Close();
    KvDisconnectIOServer();
    server.Join();
}

// Two threads opening windows at once: each request arrives whole, with its own reply.
TEST_F(LinkTest, ConcurrentOpensNeverInterleave) {
    constexpr int kThreads = 2, kOpens = 20;
    TestServer server;
    server.Serve([&](int fd) {
        for (int i = 0; i < kThreads * kOpens; ++i) {
            // Each request is read in fixed parts: probe and code, the name as a 4-byte length
            // plus one letter, then the title and five zero ints, the count, and the single
            // 64×64×3 block.
            ASSERT_EQ(ReadBytes(fd, 8), Wire().Int(0).Int(1).Bytes());  // probe, code
            std::string name = ReadBytes(fd, 4 + 1);                    // "a" or "b"
            ASSERT_EQ(ReadBytes(fd, 4 + 1 + 4 * 5),
                      Wire().Str(name.substr(4)).Int(0).Int(0).Int(0).Int(0).Int(0).Bytes());
            ASSERT_EQ(ReadBytes(fd, 4), Wire().Int(1).Bytes());
            // The block holds the 5-byte name string and five ints ahead of its raster, so the
            // raster starts at byte 25.
            const std::string block = ReadBytes(fd, 4 + 1 + 20 + 64 * 64 * 3);
            // Every raster byte is the name's letter: a mixed request would show the other's.
            ASSERT_EQ(block.substr(25), std::string(64 * 64 * 3, name[4])) << i;
            // Replies with the letter's code as the id, so each window can check that it got its
            // own reply.
            SendBytes(fd, Wire().Int(name[4]));
        }
        ReadToEnd(fd);
    });
    Configure(server.Address());
    CapturedStdout output;
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::vector<std::pair<char, std::unique_ptr<KvDisplayImage>>> windows;
    for (char letter : {'a', 'b'}) {
        threads.emplace_back([&, letter] {
            const char name[2] = {letter, '\0'};
            for (int i = 0; i < kOpens; ++i) {
                KvImage* images[] = {Image(name, 64, 64, 3, static_cast<std::uint8_t>(letter)),
                                     nullptr};
                auto window = std::make_unique<KvDisplayImage>();
                window->Open(name, name, 0, 0, 0, 0, images, false);
                // The lock guards only the shared vector; the opens themselves run unlocked in
                // both threads.
                std::lock_guard lock(mutex);
                windows.emplace_back(letter, std::move(window));
            }
        });
    }
    for (std::thread& t : threads) t.join();
    // Takes the captured output and ignores it.
    output.Take();
    KvDisconnectIOServer();  // the windows' closes then go nowhere
    server.Join();
    ASSERT_EQ(windows.size(), static_cast<std::size_t>(kThreads * kOpens));
    // Each window holds the id carried by its own reply, the code of its letter.
    for (const auto& [letter, window] : windows) EXPECT_EQ(window->GetId(), letter);
}

namespace {

// A server window in the caller's thread: it records each request with the open record's
// fields, answers opens with ids 77, 78, ... after a message of another number, and fills hull
// requests.
class FakeServer : public KvRequestSink {
public:
    // One recorded request; record is filled only for opens, copied from the block that lParam
    // points to.
    struct Request {
        unsigned message;
        WPARAM wParam;
        LPARAM lParam;
        KvDisplayOpenRequest record;  // opens only
    };
    std::vector<Request> requests;
    WPARAM nextId = 77;
    double zoom = 0;

    // Opens are recognised by wParam 0. The reply goes back to the opening thread as two thread
    // messages: WM_USER+99 first, then the same message number carrying the next id. The client
    // therefore has to skip the stray message.
    LRESULT Send(unsigned message, WPARAM wParam, LPARAM lParam) override {
        Request r{message, wParam, lParam, {}};
        if (wParam == 0) {
            r.record = *reinterpret_cast<const KvDisplayOpenRequest*>(lParam);
            KvPostThreadMessage(r.record.thread, WM_USER + 99, 0, 0);  // dropped by the client
            KvPostThreadMessage(r.record.thread, message, nextId++, 0);
        } else if (message == KV_MSG_BOOK_RECTHULL) {
            // The hull request is answered in place through lParam with (1,2,3,4).
            reinterpret_cast<KvDisplayHullRequest*>(lParam)->hull = KvRect(1, 2, 3, 4);
        } else if (message == KV_MSG_BOOK_SETZOOM) {
            // SetZoom passes its double by address, and the value is kept for the test to check.
            zoom = *reinterpret_cast<const double*>(lParam);
        }
        requests.push_back(r);
        return 1;
    }
    void Post(unsigned, WPARAM, LPARAM) override {}
};

class InProcess : public ::testing::Test {
protected:
    // Every test in this fixture talks to the in-process fake instead of a socket; TearDown
    // disconnects it.
    void SetUp() override { KvConnectIOWinServer(&server); }
    void TearDown() override { KvDisconnectIOServer(); }
    FakeServer server;
};

}  // namespace

TEST_F(InProcess, ImageWindowRequests) {
    KvImage* images[] = {Image("a", 1, 1, 1, 0), nullptr};
    {
        KvDisplayImage window;
        window.Open("n", "t", 1, 2, 3, 4, images, true);
        EXPECT_EQ(window.GetId(), 77);
        delete images[0];  // the server's to delete
        window.Add(images);
        window.Set(images);
        window.Clear();
    }  // closes
    // Five requests: the open, then Add, Set and Clear, then the close from the destructor, the
    // last four carrying id 77.
    ASSERT_EQ(server.requests.size(), 5u);
    const FakeServer::Request& open = server.requests[0];
    EXPECT_EQ(open.message, 1030u);
    EXPECT_EQ(open.wParam, 0u);
    // The open record carries the calling thread, which is where the fake posts its reply.
    EXPECT_EQ(open.record.thread, KvGetCurrentThreadId());
    EXPECT_STREQ(open.record.name, "n");
    EXPECT_STREQ(open.record.title, "t");
    EXPECT_EQ(open.record.left + open.record.top + open.record.right + open.record.bottom, 10);
    // The payload is the caller's image array itself, not a copy.
    EXPECT_EQ(open.record.payload, static_cast<void*>(images));
    EXPECT_TRUE(open.record.activate);
    const unsigned messages[] = {1030, 1031, 1029, 1032};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(server.requests[i + 1].message, messages[i]);
        EXPECT_EQ(server.requests[i + 1].wParam, 77u);
    }
    // Add passes the image array by address as lParam.
    EXPECT_EQ(server.requests[1].lParam, reinterpret_cast<LPARAM>(images));
}

TEST_F(InProcess, BookWindowsGetTheBookOrACopy) {
    const std::unique_ptr<KvGraphBook> book = SmallBook();
    KvGraphBookDisplay display;
    display.Open("n", "t", -1, -1, -1, -1, book.get(), false, true, false);
    // With its first flag false, Open sends a copy of the book, which the test then has to delete.
    auto* copy = static_cast<KvGraphBook*>(server.requests.back().record.payload);
    EXPECT_NE(copy, book.get());
    EXPECT_EQ(copy->GetBookLength(), 2);
    EXPECT_TRUE(server.requests.back().record.keepAspectRatio);
    EXPECT_EQ(server.requests.back().message, 1031u);
    delete copy;

    KvGraphBook* handed = SmallBook().release();
    KvGraphBookDisplay other;
    // With the first flag true, the book itself goes over, and the next id, 78, comes back.
    other.Open("m", "t", -1, -1, -1, -1, handed, true, false, true);
    EXPECT_EQ(server.requests.back().record.payload, handed);
    EXPECT_EQ(other.GetId(), 78);
    delete handed;

    // Show with false also sends a copy; with a null book, lParam is 0.
    display.Show(book.get(), false);
    auto* shown = reinterpret_cast<KvGraphBook*>(server.requests.back().lParam);
    EXPECT_NE(shown, book.get());
    delete shown;
    display.Show(nullptr, true);
    EXPECT_EQ(server.requests.back().lParam, 0);

    KvGraphContainer element;
    EXPECT_EQ(display.RectHull(element), KvRect(1, 2, 3, 4));
    EXPECT_EQ(server.requests.back().message, 1034u);
    // Each view call and its expected message; an lParam of -1 marks a call whose lParam is not
    // compared, as SetZoom passes an address.
    struct {
        std::function<void()> call;
        unsigned message;
        LPARAM lParam;
    } views[] = {
        {[&] { display.SetZoom(2.5); }, 1035, -1},
        {[&] { display.SetZoomToWindow(true); }, 1036, 1},
        {[&] { display.SetKeepAspectRatio(false); }, 1037, 0},
        {[&] { display.ResetViewportToWindow(); }, 1038, 0},
        {[&] { display.Clear(); }, 1029, 0},
        {[&] { display.Detach(); }, 1031, 0},
    };
    for (const auto& v : views) {
        v.call();
        EXPECT_EQ(server.requests.back().message, v.message);
        EXPECT_EQ(server.requests.back().wParam, 77u);
        if (v.lParam >= 0) {
            EXPECT_EQ(server.requests.back().lParam, v.lParam) << v.message;
        }
    }
    EXPECT_EQ(server.zoom, 2.5);
    // Detach, the last call, left the display without an id, while other keeps 78 until its Close.
    EXPECT_EQ(display.GetId(), 0);
    other.Close();
    EXPECT_EQ(server.requests.back().message, 1030u);
    EXPECT_EQ(server.requests.back().wParam, 78u);
}

// Identifier 0 names the server application, not a window: in-process nothing else than an
// open goes with it, and handed-over images and books are deleted.
TEST_F(InProcess, NoRequestGoesWithoutAWindow) {
    KvDisplayImage window;
    KvImage* images[] = {Image("a", 1, 1, 1, 0), nullptr};
    window.Add(images);
    window.Clear();
    window.Close();
    KvGraphBookDisplay display;
    display.Show(SmallBook().release(), true);
    display.SetZoom(1);
    KvGraphContainer element;
    // Without a window, RectHull answers the empty rectangle and sends nothing.
    EXPECT_EQ(display.RectHull(element), KvRect(1, 1, 0, 0));
    display.Detach();
    EXPECT_TRUE(server.requests.empty());
}
