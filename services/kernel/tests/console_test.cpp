// Consoles in-process, against a test display server bound as the window, and the mailboxes
// that carry the replies.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <istream>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "services/kernel/console.h"
#include "services/kernel/display_link.h"
#include "services/platform/request_sink.h"

namespace {

// What `GetKey` returns for `KV_NO_KEY` or for a console that is not open.
constexpr std::uintptr_t kAllPointerBits = ~std::uintptr_t{0};
// The id every open is answered with.
constexpr WPARAM kConsoleId = 42;
// A message no console request uses, posted before replies to show that waiting skips it.
constexpr unsigned kJunk = WM_USER + 99;

// A display server that handles requests as Kvdesk's frame does, recording each one: on a
// thread of its own (other threads' sends block until it is done), or on the caller's thread.
class TestSink : public KvRequestSink {
public:
    struct Request {
        unsigned message;
        WPARAM wParam;
        LPARAM lParam;
        std::string text;  // a write's text; an open's name and title, "|"-joined
    };

    // With its own thread, `Send` hands each request to `Serve` and blocks until it is handled;
    // without one, `Handle` runs inline on the caller.
    explicit TestSink(bool ownThread) {
        if (ownThread) m_Thread = std::thread([this] { Serve(); });
    }
    ~TestSink() override {
        if (m_Thread.joinable()) {
            {
                // Setting `m_Stop` under the mutex means `Serve` cannot miss it between its check
                // and its wait.
                std::lock_guard lock(m_Mutex);
                m_Stop = true;
            }
            m_Changed.notify_all();
            m_Thread.join();
        }
    }

    // Returns 1 either way. On the own-thread path the sender waits until `Serve` has handled the
    // request and cleared `m_Pending`.
    LRESULT Send(unsigned message, WPARAM wParam, LPARAM lParam) override {
        if (!m_Thread.joinable()) {
            Handle(message, wParam, lParam);
            return 1;
        }
        std::unique_lock lock(m_Mutex);
        m_Pending = Request{message, wParam, lParam, {}};
        m_Changed.notify_all();
        m_Changed.wait(lock, [&] { return !m_Pending; });
        return 1;
    }
    // Posts are neither handled nor recorded.
    void Post(unsigned, WPARAM, LPARAM) override {}

    // A copy taken under the lock, since the server thread appends while the test reads.
    std::vector<Request> Requests() {
        std::lock_guard lock(m_Mutex);
        return m_Requests;
    }

    // Replies to come: read lines (null: no line), key-hit and get-key answers.
    std::deque<const char*> lines;
    // Answer to key hits, and the answer to key requests; `KV_NO_KEY` means no key.
    WPARAM keyHit = 0;
    WPARAM key = KV_NO_KEY;
    // Posts other messages to the requester before each reply.
    bool junkFirst = false;

private:
    // The lock is released while handling because `Handle` takes `m_Mutex` to record the request
    // and the mutex is not recursive.
    void Serve() {
        std::unique_lock lock(m_Mutex);
        for (;;) {
            m_Changed.wait(lock, [&] { return m_Stop || m_Pending; });
            if (m_Stop) return;
            const Request request = *m_Pending;
            lock.unlock();
            Handle(request.message, request.wParam, request.lParam);
            lock.lock();
            // Clearing and notifying wakes the sender waiting in `Send`.
            m_Pending.reset();
            m_Changed.notify_all();
        }
    }

    // Replies go to a thread's mailbox. With `junkFirst`, an unrelated message and the other key
    // reply (wParam 7) come first, so a waiting console must skip both and take only its own kind.
    void Reply(std::uint32_t thread, unsigned message, WPARAM wParam) {
        if (junkFirst) {
            KvPostThreadMessage(thread, kJunk, 1, 2);
            KvPostThreadMessage(
                thread,
                message == KV_MSG_CONSOLE_GETKEY ? KV_MSG_CONSOLE_KEYHIT : KV_MSG_CONSOLE_GETKEY, 7,
                0);
        }
        // Posting fails when the thread has no mailbox, as the mailbox test shows after a thread
        // ends.
        EXPECT_TRUE(KvPostThreadMessage(thread, message, wParam, 0));
    }

    void Handle(unsigned message, WPARAM wParam, LPARAM lParam) {
        Request request{message, wParam, lParam, {}};
        // An open is recognized by wParam 0. The open and writes both record 1029, while writes
        // carry the console id.
        if (message == KV_MSG_CONSOLE_OPEN && wParam == 0) {
            const auto& record = *reinterpret_cast<const KvDisplayOpenRequest*>(lParam);
            request.text = std::string(record.name) + "|" + record.title;
            // Key requests carry no thread (their lParam is 0), so their replies go to the thread
            // that opened.
            m_Opener = record.thread;
            Reply(record.thread, message, kConsoleId);
        } else if (message == KV_MSG_CONSOLE_WRITE) {
            char* text = reinterpret_cast<char*>(lParam);
            request.text = text;
            // The sink owns each write's text and frees it with `delete[]`.
            delete[] text;  // the text passed to the server
        } else if (message == KV_MSG_CONSOLE_READ) {
            // No line is given when the queue is empty or holds a null; otherwise a `new[]` copy
            // travels in the reply's wParam.
            const char* line = lines.empty() ? nullptr : lines.front();
            if (!lines.empty()) lines.pop_front();
            char* copy = nullptr;
            if (line != nullptr) {
                copy = new char[std::strlen(line) + 1];
                std::strcpy(copy, line);
            }
            // A read's lParam carries the reader's thread id, which the read test checks.
            Reply(static_cast<std::uint32_t>(lParam), message, reinterpret_cast<WPARAM>(copy));
        } else if (message == KV_MSG_CONSOLE_KEYHIT) {
            Reply(m_Opener, message, keyHit);
        } else if (message == KV_MSG_CONSOLE_GETKEY) {
            Reply(m_Opener, message, key);
        }
        // Recorded after handling, so a request appears only once it has been answered.
        std::lock_guard lock(m_Mutex);
        m_Requests.push_back(request);
    }

    std::thread m_Thread;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::optional<Request> m_Pending;
    bool m_Stop = false;
    std::vector<Request> m_Requests;
    std::uint32_t m_Opener = 0;
};

// Every console test runs with the server on a thread of its own and on the caller's thread.
class InProcessConsole : public ::testing::TestWithParam<bool> {
protected:
    // Binds the sink as the window server for the whole test.
    void SetUp() override { KvConnectIOWinServer(&sink); }
    void TearDown() override {
        KvDisconnectIOServer();
        KvThreadMessage left;
        // Any message left in this thread's mailbox means a reply was not consumed or junk was not
        // skipped.
        EXPECT_FALSE(KvPeekMessage(left, true)) << "message " << left.message << " left behind";
    }

    // The first recorded request is always the open, which these tests expect and then drop.
    std::vector<TestSink::Request> RequestsAfterOpen() {
        std::vector<TestSink::Request> all = sink.Requests();
        EXPECT_FALSE(all.empty());
        all.erase(all.begin());
        return all;
    }

    TestSink sink{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Server, InProcessConsole, ::testing::Values(true, false),
                         [](const auto& info) {
                             return info.param ? "OwnThread" : "CallerThread";
                         });

// Exactly one request: the open, with wParam 0 and the name and title joined, and the id taken
// from its reply.
TEST_P(InProcessConsole, OpenSendsTheConsoleRecordAndKeepsTheId) {
    KvConsole console;
    console.Open("con", "Title", 1, 2, 3, 4, true);
    EXPECT_EQ(console.GetId(), static_cast<std::intptr_t>(kConsoleId));
    const std::vector<TestSink::Request> requests = sink.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].message, 1029u);
    EXPECT_EQ(requests[0].wParam, 0u);
    EXPECT_EQ(requests[0].text, "con|Title");
}

TEST_P(InProcessConsole, OutputGoesInPiecesOfAtMost256) {
    KvConsole console;
    console.Open("con", "", -1, 0, 0, 0, false);
    std::ostream out(&console);
    // 600 characters go as 256, 256 and 88; the second flush has nothing gathered and sends
    // nothing.
    out << std::string(600, 'x') << std::flush;
    out << std::flush;  // nothing gathered, nothing sent
    const std::vector<TestSink::Request> writes = RequestsAfterOpen();
    ASSERT_EQ(writes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(writes[i].message, 1029u);
        EXPECT_EQ(writes[i].wParam, kConsoleId);
        EXPECT_EQ(writes[i].text, std::string(i < 2 ? 256 : 88, 'x'));
    }
}

TEST_P(InProcessConsole, ReadSendsThePromptFirstAndReturnsTheLine) {
    sink.lines = {"ab\n", "\xE9z\n"};
    sink.junkFirst = true;  // other messages met while waiting are dropped
    KvConsole console;
    console.Open("con", "", -1, 0, 0, 0, false);
    std::ostream out(&console);
    std::istream in(&console);
    out << "> ";
    // Getting a character sends the prompt, then the read request; "b\n" stays buffered.
    EXPECT_EQ(in.get(), 'a');
    std::vector<TestSink::Request> requests = RequestsAfterOpen();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].message, 1029u);
    EXPECT_EQ(requests[0].text, "> ");
    EXPECT_EQ(requests[1].message, 1030u);
    EXPECT_EQ(requests[1].wParam, kConsoleId);
    EXPECT_EQ(requests[1].lParam, static_cast<LPARAM>(KvGetCurrentThreadId()));

    // Unread characters answer key hits and keys without asking the server.
    EXPECT_TRUE(console.KeyHit());
    // 'b' is taken from the buffer, so the next get sees '\n' and the request count stays at
    // three: open, write and read.
    EXPECT_EQ(console.GetKey(), std::uintptr_t{'b'});
    EXPECT_EQ(in.get(), '\n');
    EXPECT_EQ(sink.Requests().size(), 3u);

    // Peeking past the buffer issues the second read; byte 0xE9 comes back as an unsigned value,
    // not a negative char.
    EXPECT_EQ(in.peek(), 0xE9);          // the next line
    EXPECT_EQ(console.GetKey(), 0xE9u);  // as an unsigned byte
    EXPECT_EQ(console.GetKey(), std::uintptr_t{'z'});
}

TEST_P(InProcessConsole, MissingOrEmptyLineIsEndOfInput) {
    // A null line and an empty line each end input. `clear()` resets the stream's flags so that
    // the next get asks again.
    sink.lines = {nullptr, "", "x\n"};
    KvConsole console;
    console.Open("con", "", -1, 0, 0, 0, false);
    std::istream in(&console);
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
    in.clear();
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
    in.clear();
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "x");
}

TEST_P(InProcessConsole, KeyRequestsFlushAndAnswerFromTheServer) {
    sink.junkFirst = true;
    KvConsole console;
    console.Open("con", "", -1, 0, 0, 0, false);
    std::ostream out(&console);
    // "?" is gathered and sent before the first key request, as the recorded order shows.
    out << "?";
    sink.keyHit = 1;
    EXPECT_TRUE(console.KeyHit());
    sink.keyHit = 0;
    EXPECT_FALSE(console.KeyHit());
    sink.key = 'q';
    EXPECT_EQ(console.GetKey(), std::uintptr_t{'q'});
    sink.key = KV_NO_KEY;
    EXPECT_EQ(console.GetKey(), kAllPointerBits);
    const std::vector<TestSink::Request> requests = RequestsAfterOpen();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].text, "?");
    for (std::size_t i = 1; i < 5; ++i) {
        // Two key hits (1037) then two key requests (1038), each with the console id and lParam 0.
        EXPECT_EQ(requests[i].message, i < 3 ? 1037u : 1038u);
        EXPECT_EQ(requests[i].wParam, kConsoleId);
        EXPECT_EQ(requests[i].lParam, 0);
    }
}

// A function whose address is passed as the stop function and checked in the request.
int StopHere() {
    return 1;
}

TEST_P(InProcessConsole, DestroyingAnOpenConsoleFlushesThenCloses) {
    {
        KvConsole console;
        console.Open("con", "", -1, 0, 0, 0, false);
        // The stop function goes out as soon as it is set (1036, its address in lParam).
        // Destruction then flushes "bye" and closes (1032).
        console.SetStopFunction(StopHere);
        std::ostream out(&console);
        out << "bye";
    }
    const std::vector<TestSink::Request> requests = RequestsAfterOpen();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].message, 1036u);
    EXPECT_EQ(requests[0].lParam, reinterpret_cast<LPARAM>(&StopHere));
    EXPECT_EQ(requests[1].message, 1029u);
    EXPECT_EQ(requests[1].text, "bye");
    EXPECT_EQ(requests[2].message, 1032u);
    EXPECT_EQ(requests[2].wParam, kConsoleId);
}

TEST_P(InProcessConsole, DetachFlushesThenDetachesOnce) {
    KvConsole console;
    console.Open("con", "", -1, 0, 0, 0, false);
    std::ostream out(&console);
    out << "end";
    // Detach flushes "end" and detaches (1033); the console is then closed, so the `Close` below
    // sends nothing.
    console.Detach();
    console.Close();  // closed already: nothing more
    EXPECT_EQ(console.GetId(), 0);
    const std::vector<TestSink::Request> requests = RequestsAfterOpen();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].text, "end");
    EXPECT_EQ(requests[1].message, 1033u);
    EXPECT_EQ(requests[1].wParam, kConsoleId);
}

TEST_P(InProcessConsole, ClosedConsoleSendsNothing) {
    // Never opened: writes, reads, key requests, the stop function and close all send nothing to
    // the server.
    KvConsole console;
    std::iostream stream(&console);
    stream << std::string(300, 'y') << std::flush;
    EXPECT_EQ(stream.get(), std::char_traits<char>::eof());
    EXPECT_FALSE(console.KeyHit());
    EXPECT_EQ(console.GetKey(), kAllPointerBits);
    console.SetStopFunction(StopHere);
    console.Close();
    EXPECT_TRUE(sink.Requests().empty());
}

// Mailboxes -----------------------------------------------------------------------------------

TEST(Mailbox, PostsReachTheirThreadInOrder) {
    std::uint32_t worker = 0;
    std::mutex mutex;
    std::condition_variable ready;
    std::vector<KvThreadMessage> taken;
    std::thread thread([&] {
        KvThreadMessage message;
        // Peeking creates this thread's mailbox, and `worker` is published only afterwards, so the
        // posts below cannot fail for want of a mailbox.
        EXPECT_FALSE(KvPeekMessage(message, false));  // makes the mailbox
        {
            std::lock_guard lock(mutex);
            worker = KvGetCurrentThreadId();
        }
        ready.notify_one();
        // `KvGetMessage` blocks until a message comes, taking the three in the order posted.
        for (int i = 0; i < 3; ++i) taken.push_back(KvGetMessage());
    });
    {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return worker != 0; });
    }
    EXPECT_NE(worker, KvGetCurrentThreadId());
    for (unsigned i = 1; i <= 3; ++i)
        EXPECT_TRUE(KvPostThreadMessage(worker, WM_USER + i, i * 10, -static_cast<LPARAM>(i)));
    thread.join();
    ASSERT_EQ(taken.size(), 3u);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(taken[i].message, WM_USER + i + 1);
        EXPECT_EQ(taken[i].wParam, (i + 1) * 10);
        EXPECT_EQ(taken[i].lParam, -static_cast<LPARAM>(i + 1));
    }
    // The thread has ended: its mailbox has gone with it.
    EXPECT_FALSE(KvPostThreadMessage(worker, WM_USER, 0, 0));
}

TEST(Mailbox, PeekKeepsOrTakesTheFirstMessage) {
    KvThreadMessage message;
    // Empty at first; a peek without removal keeps the message, and a peek with removal takes it,
    // leaving the mailbox empty again.
    EXPECT_FALSE(KvPeekMessage(message, true));
    ASSERT_TRUE(KvPostThreadMessage(KvGetCurrentThreadId(), WM_QUIT, 5, 0));
    ASSERT_TRUE(KvPeekMessage(message, false));
    EXPECT_EQ(message.message, WM_QUIT);
    ASSERT_TRUE(KvPeekMessage(message, true));
    EXPECT_EQ(message.wParam, 5u);
    EXPECT_FALSE(KvPeekMessage(message, false));
}

// KvNilStreamBuf ------------------------------------------------------------------------------

TEST(KvNilStreamBuf, SwallowsOutputAndReadsEndOfInput) {
    KvNilStreamBuf nil;
    std::iostream stream(&nil);
    // Writes of any size succeed and store nothing; reads are at end of input.
    stream << std::string(100000, 'z') << 12345 << std::endl;
    EXPECT_TRUE(stream.good());
    EXPECT_EQ(stream.get(), std::char_traits<char>::eof());
    // Copy construction and assignment are allowed, and sync reports success as 0.
    KvNilStreamBuf copy(nil);
    copy = nil;
    EXPECT_EQ(copy.pubsync(), 0);
}

}  // namespace
