/*
 * Tests the display link's wire functions and its connection handling against socket pairs and
 * `TestServer` threads, whose handler gets the accepted descriptor while `Wire` builds the bytes
 * expected on the stream. Integers, doubles and length-prefixed strings are checked for their
 * encoding, their limits and their failure messages. The `LinkTest` cases cover address parsing in
 * `KvConnectIOTCPServer`, and how binding a window, exiting the application, probing and
 * reconnecting leave the global `KvServerSocket`. The last test follows the default display server
 * command as an environment variable and directories change.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>

#include "services/kernel/app.h"
#include "services/kernel/display_link.h"
#include "services/kernel/exception.h"
#include "services/testing/captured_stdout.h"
#include "services/testing/link_test_util.h"
#include "services/testing/temp_files.h"

namespace {

using kvtest::CapturedStdout;
using link_test::LinkTest;
using link_test::ReadBytes;
using link_test::ReadToEnd;
using link_test::RefusingPort;
using link_test::SendBytes;
using link_test::TestServer;
using link_test::WaitReadable;
using link_test::Wire;
using ::testing::HasSubstr;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Two connected ends, closed at the end of the test unless taken.
struct SocketPair {
    // A connected pair of Unix stream sockets, so bytes written to `fd[0]` are read from `fd[1]`
    // and the reverse.
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
    ~SocketPair() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
    // Marking the end -1 keeps the destructor from closing the same descriptor a second time.
    void CloseEnd(int i) {
        ::close(fd[i]);
        fd[i] = -1;
    }
    int fd[2] = {-1, -1};
};

// The lengths add up as 4 for the int, 8 for the double, 4 plus 2 for "hi" and 4 for the length of
// "". The raw eight bytes are compared as given.
TEST(KvSendRecv, WireEncodingIsLittleEndianAndRoundTrips) {
    SocketPair pair;
    KvSendInt(pair.fd[0], -2);
    KvSendDouble(pair.fd[0], 1.5);
    KvSendString(pair.fd[0], "hi");
    KvSendString(pair.fd[0], "");
    EXPECT_EQ(ReadBytes(pair.fd[1], 4 + 8 + 6 + 4),
              Wire().Int(-2).Raw(std::string("\0\0\0\0\0\0\xF8\x3F", 8)).Str("hi").Str("").Bytes());

    // Extreme and inexact values come back unchanged: `INT_MIN` and -0.1 compare equal after the
    // round trip.
    KvSendInt(pair.fd[0], INT_MIN);
    KvSendDouble(pair.fd[0], -0.1);
    EXPECT_EQ(KvRecvInt(pair.fd[1]), INT_MIN);
    EXPECT_EQ(KvRecvDouble(pair.fd[1]), -0.1);
}

// Any length from 0 to `KV_MAX_WIRE_STRING` is accepted, and the whole length is consumed.
// "ab\0cd" takes 4 plus 5 bytes but yields "ab", and the 7 read last proves no byte was left
// behind or over-read.
TEST(KvSendRecv, RecvStringTakesPlausibleLengthsUpToTheFirstNul) {
    SocketPair pair;
    const std::string piece(256, 'p');
    SendBytes(pair.fd[0], Wire()
                              .Str("0123456789")
                              .Str(piece)
                              .Str(std::string("ab\0cd", 5))
                              .Str(std::string(KV_MAX_WIRE_STRING, 'm'))
                              .Int(7)
                              .Bytes());
    EXPECT_EQ(KvRecvString(pair.fd[1]), "0123456789");
    EXPECT_EQ(KvRecvString(pair.fd[1]), piece);
    EXPECT_EQ(KvRecvString(pair.fd[1]), "ab");
    EXPECT_EQ(KvRecvString(pair.fd[1]).size(), static_cast<std::size_t>(KV_MAX_WIRE_STRING));
    // Nothing was read past a string.
    EXPECT_EQ(KvRecvInt(pair.fd[1]), 7);
}

TEST(KvSendRecv, RecvStringRefusesNegativeAndHugeLengths) {
    // Each refused length is named in the message; the trailing "xyz" is never taken as string
    // data.
    for (const std::int32_t length : {-1, INT_MIN, KV_MAX_WIRE_STRING + 1, INT_MAX}) {
        SocketPair pair;
        SendBytes(pair.fd[0], Wire().Int(length).Raw("xyz"));
        EXPECT_THAT([&] { KvRecvString(pair.fd[1]); },
                    ThrowsMessage<KvException>(StrEq(
                        "KvRecvString: protocol error, string length " + std::to_string(length))));
    }
    // The link that is out of step is dropped.
    SocketPair pair;
    SendBytes(pair.fd[0], Wire().Int(-5));
    // The socket is handed to the global and the pair's slot is set to -1, so only the link code
    // closes it after the protocol error invalidates it.
    KvServerSocket = pair.fd[1];
    pair.fd[1] = -1;
    EXPECT_THROW(KvRecvString(KvServerSocket), KvException);
    EXPECT_EQ(KvServerSocket, KV_INVALID_SOCKET);
}

TEST(KvSendRecv, SendStringRefusesWhatRecvStringWouldRefuse) {
    SocketPair pair;
    // One byte over the limit is refused before anything is written: once the sender's end is
    // closed, the reader gets an empty stream.
    const std::string text(KV_MAX_WIRE_STRING + 1, 'x');
    EXPECT_THROW(KvSendString(pair.fd[0], text.c_str()), KvException);
    pair.CloseEnd(0);
    EXPECT_EQ(ReadToEnd(pair.fd[1]), "");
}

TEST(KvSendRecv, ClosedPeerAndFailuresGiveTheirMessages) {
    SocketPair pair;
    // Two bytes cannot make a four-byte int, so the receive meets the closed stream and reports
    // it.
    SendBytes(pair.fd[0], "ab");
    pair.CloseEnd(0);
    EXPECT_THAT([&] { KvRecvInt(pair.fd[1]); },
                ThrowsMessage<KvException>(StrEq("Socket connection closed")));
    // A send to a peer that has gone fails (and raises no SIGPIPE).
    EXPECT_THAT([&] { KvSendInt(pair.fd[1], 1); },
                ThrowsMessage<KvException>(StrEq("Error al enviar por el socket 32")));
    // -1 is not a descriptor, so the receive fails at once with the error code in the message.
    EXPECT_THAT([&] { KvRecvInt(-1); },
                ThrowsMessage<KvException>(StrEq("Connection error (Winsockets error code 9)")));
}

// Connecting -------------------------------------------------------------------------------

TEST_F(LinkTest, LocalHostInAnyCaseConnectsTo127001AndSaysSo) {
    // The host name is matched without regard to case and is printed as the dotted address.
    TestServer server;
    std::string received;
    server.Serve([&](int fd) { received = ReadToEnd(fd); });
    CapturedStdout output;
    KvConnectIOTCPServer(("LocalHost:" + std::to_string(server.Port())).c_str());
    EXPECT_EQ(output.Take(),
              "Conectar con 127.0.0.1 al puerto " + std::to_string(server.Port()) + "\n");
    ASSERT_NE(KvServerSocket, KV_INVALID_SOCKET);
    // The server receives exactly these four bytes, which proves that the link carries data before
    // it is closed.
    KvSendInt(KvServerSocket, 5);
    KvDisconnectIOServer();
    server.Join();
    EXPECT_EQ(received, Wire().Int(5).Bytes());
    EXPECT_EQ(KvServerSocket, KV_INVALID_SOCKET);
}

TEST_F(LinkTest, DottedAddressConnects) {
    TestServer server;
    server.Serve([](int fd) { ReadToEnd(fd); });
    CapturedStdout output;
    KvConnectIOTCPServer(("127.0.0.1:" + std::to_string(server.Port())).c_str());
    output.Take();
    EXPECT_NE(KvServerSocket, KV_INVALID_SOCKET);
    KvDisconnectIOServer();
}

// A null or empty address has a message of its own. Every other malformed form has its text quoted
// in the message: a port of 0, above 65535, negative or non-numeric; a missing port; a bad dotted
// quad; any host name but localhost; surrounding spaces. None of them leaves a link.
TEST_F(LinkTest, AddressesInNeitherFormAreRefusedByName) {
    EXPECT_THAT(
        [] { KvConnectIOTCPServer(nullptr); },
        ThrowsMessage<KvException>(StrEq("KvConnectIOTCPServer:Falta especificar el host y port")));
    EXPECT_THAT(
        [] { KvConnectIOTCPServer(""); },
        ThrowsMessage<KvException>(StrEq("KvConnectIOTCPServer:Falta especificar el host y port")));
    for (const char* address :
         {"LOCALHOST:", "LOCALHOST:0", "LOCALHOST:65536", "LOCALHOST:72x", "LOCALHOST:-1",
          "localhost", "10.0.0.1", "10.0.0:80", "10.0.0.1.2:80", "10.0.0.256:80", "10..0.1:80",
          "a.b.c.d:80", "example.com:80", " 10.0.0.1:80", "10.0.0.1:80 "}) {
        SCOPED_TRACE(address);
        EXPECT_THAT([&] { KvConnectIOTCPServer(address); },
                    ThrowsMessage<KvException>(
                        HasSubstr(std::string("invalid server address \"") + address + "\"")));
        EXPECT_EQ(KvServerSocket, KV_INVALID_SOCKET);
    }
}

TEST_F(LinkTest, RefusedConnectionLeavesNoLink) {
    RefusingPort port;
    CapturedStdout output;
    // The message names the host, the port and the error number, and no socket is kept.
    EXPECT_THAT([&] { KvConnectIOTCPServer(("LOCALHOST:" + std::to_string(port.Port())).c_str()); },
                ThrowsMessage<KvException>(StrEq("No se ha podido conectar con 127.0.0.1:" +
                                                 std::to_string(port.Port()) + " error: 111")));
    output.Take();
    EXPECT_EQ(KvServerSocket, KV_INVALID_SOCKET);
}

// A window server that answers nothing, used only to occupy the window binding.
struct NullSink : KvRequestSink {
    LRESULT Send(unsigned, WPARAM, LPARAM) override { return 0; }
    void Post(unsigned, WPARAM, LPARAM) override {}
};

// Connects to a server that records what it gets until the end of the stream, runs the
// closing action, and returns what the server got ("" when the link closed without a byte).
std::string ReceivedUntilClosed(const std::function<void()>& close) {
    // "(not served)" stays only if the handler never ran; an empty result means the link closed
    // without a byte sent.
    TestServer server;
    std::string received = "(not served)";
    server.Serve([&](int fd) { received = ReadToEnd(fd); });
    {
        // Scoped so that only the connecting line is captured and dropped.
        CapturedStdout output;
        KvConnectIOTCPServer(server.Address().c_str());
    }
    close();
    server.Join();
    EXPECT_EQ(KvServerSocket, KV_INVALID_SOCKET);
    return received;
}

TEST_F(LinkTest, BindingAWindowClosesTheLinkAndConnectingUnbindsIt) {
    NullSink sink;
    // Binding a window ends the TCP link and stores the sink, and the client then counts as
    // connected.
    EXPECT_EQ(ReceivedUntilClosed([&] { KvConnectIOWinServer(&sink); }), "");
    EXPECT_EQ(KvServerWindow.load(), &sink);
    EXPECT_TRUE(KvConnectDisplayClient());

    // Even a connect call that throws on its address leaves the window unbound afterwards.
    EXPECT_THROW(KvConnectIOTCPServer("LOCALHOST:0"), KvException);
    EXPECT_EQ(KvServerWindow.load(), nullptr);
}

TEST_F(LinkTest, ApplicationExitClosesTheLink) {
    // Exiting the application closes the link without sending anything first.
    EXPECT_EQ(ReceivedUntilClosed([] { theKvbaseApp.ExitInstance(); }), "");
}

TEST_F(LinkTest, EmptyServerMeansNoLinkAndNoError) {
    // An empty server address makes the default connect do nothing, print nothing and report no
    // client.
    Configure("", "false");
    CapturedStdout output;
    KvConnectIOTCPDefaultServer();
    EXPECT_FALSE(KvConnectDisplayClient());
    EXPECT_EQ(output.Take(), "");
    EXPECT_EQ(KvServerSocket, KV_INVALID_SOCKET);
}

TEST_F(LinkTest, ProbeKeepsALiveLinkAndReplacesADeadOne) {
    TestServer first;
    first.Serve([](int fd) {
        EXPECT_EQ(ReadBytes(fd, 4), Wire().Int(0).Bytes());  // one probe, kept
    });
    Configure(first.Address());
    CapturedStdout output;
    // With no link yet, the first call connects; the second finds the link alive, sends only the 0
    // probe and keeps the same socket.
    KvReconnectIOTCPDefaultServer();  // no link yet: connects
    const KvSocket link = KvServerSocket;
    KvReconnectIOTCPDefaultServer();  // probe
    EXPECT_EQ(KvServerSocket, link);
    first.Join();  // the server has gone
    // The first server has ended and no longer listens, so the next call must find its link dead.
    first.StopListening();
    // Waiting until the peer's close is visible keeps the next probe from running ahead of the
    // shutdown.
    WaitReadable(KvServerSocket);

    TestServer second;
    second.Serve([](int fd) { EXPECT_EQ(ReadBytes(fd, 4), Wire().Int(0).Bytes()); });
    Configure(second.Address());
    KvReconnectIOTCPDefaultServer();
    output.Take();
    ASSERT_NE(KvServerSocket, KV_INVALID_SOCKET);
    // The int 0 sent here gives the second server the four bytes it reads and shows the new link
    // carries data.
    KvSendInt(KvServerSocket, 0);
    second.Join();
}

TEST(DisplayServerCommand, DefaultFollowsKavrion) {
    const char* saved = std::getenv("Kavrion");
    const std::string keep = saved ? saved : "";
    const kvtest::TempDir folder;
    const std::string root = folder.Path();

    ::unsetenv("Kavrion");
    // Unset, the command is the bare program name. Set, the root gets "/BIN/", or "/bin/" when
    // only that directory exists. With both present and a trailing slash on the root, "/BIN/" is
    // used without a doubled slash.
    EXPECT_EQ(detail::DefaultDisplayServerCommand(), "Kvdesk /PORT=720");
    ::setenv("Kavrion", root.c_str(), 1);
    EXPECT_EQ(detail::DefaultDisplayServerCommand(), root + "/BIN/Kvdesk /PORT=720");
    ::mkdir((root + "/bin").c_str(), 0700);
    EXPECT_EQ(detail::DefaultDisplayServerCommand(), root + "/bin/Kvdesk /PORT=720");
    ::mkdir((root + "/BIN").c_str(), 0700);
    ::setenv("Kavrion", (root + "/").c_str(), 1);
    EXPECT_EQ(detail::DefaultDisplayServerCommand(), root + "/BIN/Kvdesk /PORT=720");

    // Restores the variable's value from before the test, or removes it if it was unset.
    saved ? ::setenv("Kavrion", keep.c_str(), 1) : ::unsetenv("Kavrion");
}

}  // namespace
