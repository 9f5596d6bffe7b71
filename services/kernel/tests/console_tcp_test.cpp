// Consoles over the TCP display link, against test servers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "services/kernel/console.h"
#include "services/kernel/display_link.h"
#include "services/kernel/exception.h"
#include "services/testing/captured_stdout.h"
#include "services/testing/link_test_util.h"
#include "services/testing/thrown_message.h"

namespace {

using kvtest::CapturedStdout;
using link_test::LinkTest;
using link_test::ReadBytes;
using link_test::ReadToEnd;
using link_test::SendBytes;
using link_test::TestServer;
using link_test::WaitReadable;
using link_test::Wire;

// `GetKey`'s answer when no key is given: the reply -1, or no link at all, widened to every bit of
// the pointer-sized type.
constexpr std::uintptr_t kAllBits = ~std::uintptr_t{0};

// A console open as it reaches the server: the probe, then code 100 and its fields.
Wire ConsoleOpen(const std::string& name, const std::string& title, std::int32_t left,
                 std::int32_t top, std::int32_t right, std::int32_t bottom, std::int32_t flag) {
    // The leading 0 is the probe the client sends before each open; a true flag travels as 1.
    return Wire()
        .Int(0)
        .Int(100)
        .Str(name)
        .Str(title)
        .Int(left)
        .Int(top)
        .Int(right)
        .Int(bottom)
        .Int(flag);
}

// Reads exactly the expected request, so that a reply goes out only after the whole request.
void ExpectRequest(int fd, const Wire& request) {
    // Reading exactly the request's length keeps the stream aligned for the next expectation, and
    // the reply below is sent only after the whole request has arrived.
    EXPECT_EQ(ReadBytes(fd, request.Bytes().size()), request.Bytes());
}

// Opens the console "c" titled "t" at 0, 0, 0, 0, leaving out the link's connecting line.
void OpenQuietly(KvConsole& console) {
    // The link prints a connecting line on stdout; it is captured here and dropped.
    CapturedStdout output;
    console.Open("c", "t", 0, 0, 0, 0, false);
    output.Take();
}

// One whole conversation: open (100), write then read (101, 102), a key hit (103), two key
// requests (104), then the flushed text and close (105).
TEST_F(LinkTest, ConsoleRequestsHaveTheirExactBytes) {
    TestServer server;
    server.Serve([](int fd) {
        ExpectRequest(fd, ConsoleOpen("con", "Title", 1, 2, 3, 4, 1));
        // A negative id shows that the console keeps the server's signed int as it is.
        SendBytes(fd, Wire().Int(-7));  // the id travels as an int
        // The prompt without its line end goes out before the read request.
        ExpectRequest(fd, Wire().Int(101).Int(-7).Str("> ").Int(102).Int(-7));
        // Eight bytes with a NUL inside: only "ok\n" reaches the console, so `getline` yields
        // "ok".
        SendBytes(fd, Wire().Str(std::string("ok\n\0rest", 8)));
        ExpectRequest(fd, Wire().Int(103).Int(-7));
        // Any nonzero count such as 5 makes `KeyHit` true.
        SendBytes(fd, Wire().Int(5));
        ExpectRequest(fd, Wire().Int(104).Int(-7));
        // -1 means no key and comes back as `kAllBits`; the 65 below passes through unchanged.
        SendBytes(fd, Wire().Int(-1));
        ExpectRequest(fd, Wire().Int(104).Int(-7));
        SendBytes(fd, Wire().Int(65));
        // Close flushes first.
        EXPECT_EQ(ReadToEnd(fd), Wire().Int(101).Int(-7).Str("bye").Int(105).Int(-7).Bytes());
    });
    Configure(server.Address());
    CapturedStdout output;
    KvConsole console;
    console.Open("con", "Title", 1, 2, 3, 4, true);
    output.Take();
    EXPECT_EQ(console.GetId(), -7);

    // The console serves as the buffer for both streams. Output is gathered until a read, a key
    // request or a close sends it, which is why the prompt precedes the read request.
    std::ostream out(&console);
    std::istream in(&console);
    out << "> ";
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "ok");  // up to the string's first NUL
    EXPECT_TRUE(console.KeyHit());
    EXPECT_EQ(console.GetKey(), kAllBits);
    EXPECT_EQ(console.GetKey(), 65u);
    out << "bye";
    console.Close();
    EXPECT_EQ(console.GetId(), 0);
    KvDisconnectIOServer();
    server.Join();
}

TEST_F(LinkTest, ConsoleDetachFlushesFirst) {
    TestServer server;
    server.Serve([](int fd) {
        // A null name goes out as the empty string.
        ExpectRequest(fd, ConsoleOpen("", "", -1, -1, -1, -1, 0));
        SendBytes(fd, Wire().Int(3));
        EXPECT_EQ(ReadToEnd(fd), Wire().Int(101).Int(3).Str("left").Int(106).Int(3).Bytes());
    });
    Configure(server.Address());
    CapturedStdout output;
    {
        KvConsole console;
        console.Open(nullptr, "", -1, -1, -1, -1, false);
        std::ostream out(&console);
        out << "left";
        // The stop function is an in-process request: the expected bytes hold nothing for it, only
        // the flushed text and the detach (106).
        console.SetStopFunction([] { return 0; });  // nothing over TCP
        console.Detach();
    }  // a detached console sends nothing more
    output.Take();
    KvDisconnectIOServer();
    server.Join();
}

TEST_F(LinkTest, ConsoleWithoutServerStaysClosedSilently) {
    // With no server configured the open fails silently: id 0, writes dropped, reads at end of
    // input, `KeyHit` false, `GetKey` all bits, nothing printed.
    Configure("", "");
    CapturedStdout output;
    KvConsole console;
    console.Open("con", "Title", -1, 0, 0, 0, true);
    std::iostream stream(&console);
    stream << "dropped" << std::flush;
    EXPECT_EQ(stream.get(), std::char_traits<char>::eof());
    EXPECT_FALSE(console.KeyHit());
    EXPECT_EQ(console.GetKey(), kAllBits);
    console.Close();
    EXPECT_EQ(output.Take(), "");
    EXPECT_EQ(console.GetId(), 0);
}

TEST_F(LinkTest, ConsoleFailureClosesTheLinkAndDestructionStaysQuiet) {
    TestServer server;
    server.Serve([](int fd) {
        ExpectRequest(fd, ConsoleOpen("c", "t", 0, 0, 0, 0, 0));
        SendBytes(fd, Wire().Int(9));
        // Eight bytes are the read request (102) and the id; closing without a reply makes the
        // client's receive fail.
        ReadBytes(fd, 8);  // the read request; the server goes without answering
    });
    Configure(server.Address());
    KvConsole console;
    OpenQuietly(console);
    std::istream in(&console);
    // Without badbit exceptions the istream would catch the `KvException` and only set badbit;
    // this rethrows it.
    in.exceptions(std::ios::badbit);
    EXPECT_THROW(in.get(), KvException);
    // The failure drops the global link, but the console keeps its id 9.
    EXPECT_EQ(KvServerSocket, KV_INVALID_SOCKET);
    EXPECT_EQ(console.GetId(), 9);
    server.Join();
}

TEST_F(LinkTest, AStalledServerEndsTheRequestButALineMayTakeItsTime) {
    using namespace std::chrono_literals;
    // 100 ms limits waiting for a reply, yet the line below arrives after 500 ms and is still
    // read: a read may wait for typing, while the key hit that follows times out.
    detail::SetDisplayLinkTimeout(100ms);
    std::atomic<bool> released{false};
    TestServer server;
    server.Serve([&](int fd) {
        ExpectRequest(fd, ConsoleOpen("c", "t", 0, 0, 0, 0, 0));
        SendBytes(fd, Wire().Int(9));
        ExpectRequest(fd, Wire().Int(102).Int(9));
        std::this_thread::sleep_for(500ms);  // the user types
        SendBytes(fd, Wire().Str("typed\n"));
        ExpectRequest(fd, Wire().Int(103).Int(9));
        // No answer (for 20 s at most, so that a client without a time limit fails the test).
        const auto guard = std::chrono::steady_clock::now() + 20s;
        // The server holds the link open without answering until the client has timed out. The 20
        // s guard ends the wait even if no timeout ever fires.
        while (!released && std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(5ms);
    });
    Configure(server.Address());
    KvConsole console;
    OpenQuietly(console);
    std::istream in(&console);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "typed");
    EXPECT_EQ(ThrownMessage([&] { console.KeyHit(); }),
              "Socket receive timed out: the peer sent nothing for 0.1 s");
    EXPECT_EQ(KvServerSocket, KV_INVALID_SOCKET);
    released = true;
    server.Join();
}

TEST_F(LinkTest, OpenAfterTheServerDiedStartsRunAndReconnects) {
    auto server = std::make_unique<TestServer>();
    const int port = server->Port();
    server->Serve([](int fd) {
        ExpectRequest(fd, ConsoleOpen("one", "", 0, 0, 0, 0, 0));
        SendBytes(fd, Wire().Int(1));
    });
    // The first link is made directly, so RUN is started only when it has died.
    Configure(server->Address(), "KvTestDisplayServer /PORT=" + std::to_string(port));
    CapturedStdout output;
    KvConnectIOTCPServer(server->Address().c_str());
    {
        KvConsole first;
        first.Open("one", "", 0, 0, 0, 0, false);
        EXPECT_EQ(first.GetId(), 1);
        server->Join();
        server.reset();  // the server has gone
        // Waiting until the client's socket shows the peer's close keeps the second open from
        // probing while the old link is still shutting down.
        WaitReadable(KvServerSocket);
        KvConsole second;
        second.Open("two", "", 0, 0, 0, 0, false);
        // 4242 and the line "fixture" can only come from the started server, proving the
        // reconnection went to it.
        EXPECT_EQ(second.GetId(), 4242);
        std::istream in(&second);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line, "fixture");
        second.Close();
    }
    KvDisconnectIOServer();
    // One connecting line for the direct link and one for the reconnection.
    const std::string said = "Conectar con 127.0.0.1 al puerto " + std::to_string(port) + "\n";
    EXPECT_EQ(output.Take(), said + said);
}

// Two threads write to two consoles at once: every request reaches the server whole.
TEST_F(LinkTest, ConcurrentConsolesSendWholeRequests) {
    constexpr int kCharacters = 20000;
    TestServer server;
    std::map<std::int32_t, std::string> text;
    std::string failure;
    server.Serve([&](int fd) {
        std::int32_t nextId = 1;
        try {
            for (;;) {
                // The loop ends only when a receive throws on the closed stream, caught below, or
                // on an unknown code.
                switch (const std::int32_t code = KvRecvInt(fd)) {
                    case 0:
                        break;
                    case 100:
                        KvRecvString(fd);
                        KvRecvString(fd);
                        // The five ints are left, top, right, bottom and the flag.
                        for (int i = 0; i < 5; ++i) KvRecvInt(fd);
                        KvSendInt(fd, nextId++);
                        break;
                    case 101: {
                        const std::int32_t id = KvRecvInt(fd);
                        const std::string piece = KvRecvString(fd);
                        // One console's pieces hold its own letter only.
                        text[id] += piece;
                        // A piece outside 1 to 256 bytes fails, and so does a console's gathered
                        // text that holds more than one letter, which is what an interleaved
                        // request would produce.
                        if (piece.empty() || piece.size() > 256 ||
                            text[id].find_first_not_of(text[id][0]) != std::string::npos)
                            failure = "bad piece for console " + std::to_string(id);
                        break;
                    }
                    case 105:
                        KvRecvInt(fd);
                        break;
                    default:
                        failure = "request code " + std::to_string(code);
                        return;
                }
            }
        } catch (const KvException&) {
        }
    });
    Configure(server.Address());
    CapturedStdout output;
    KvConnectIOTCPServer(server.Address().c_str());
    // Ids are handed out in order of opening, so which letter gets 1 or 2 depends on timing; the
    // end checks only that the two differ.
    const auto writer = [](char c) {
        KvConsole console;
        console.Open(c == 'a' ? "a" : "b", "", 0, 0, 0, 0, false);
        std::ostream out(&console);
        for (int i = 0; i < kCharacters; ++i) {
            out << c;
            // Besides these flushes, a full buffer sends pieces of up to 256 in between, from both
            // threads at once.
            if (i % 1000 == 999) out << std::flush;
        }
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();
    // Closing the link makes the server's next receive throw, so its loop ends before `Join`.
    KvDisconnectIOServer();
    output.Take();
    server.Join();
    EXPECT_EQ(failure, "");
    ASSERT_EQ(text.size(), 2u);
    EXPECT_EQ(text[1].size(), std::size_t{kCharacters});
    EXPECT_EQ(text[2].size(), std::size_t{kCharacters});
    EXPECT_NE(text[1][0], text[2][0]);
}

}  // namespace
