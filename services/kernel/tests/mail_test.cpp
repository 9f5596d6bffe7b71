/*
 * Tests KvSendMail against FakeSmtp, a scripted server that runs on a TestServer thread. The
 * server answers each command line by its first four characters from the replies table, reads the
 * body after a 354 answer to DATA until the CRLF.CRLF terminator, and appends every line it
 * receives to transcript, which tests read after Join. Tests change replies, split them into small
 * pieces or make the server stall at a step, to check ordering, body escaping, multi-line replies,
 * per-step reply codes, timeouts, field checks and connection errors.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <tuple>

#include "services/kernel/exception.h"
#include "services/kernel/mail.h"
#include "services/testing/link_test_util.h"
#include "services/testing/thrown_message.h"

namespace {

using link_test::ReadBytes;
using link_test::TestServer;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// A mail server that answers each command by its first word and records everything it gets.
class FakeSmtp {
public:
    // Keys are a command's first four characters, plus greeting and END for the answers that
    // follow no command word.
    std::map<std::string, std::string> replies = {{"greeting", "220 fake ESMTP\r\n"},
                                                  {"HELO", "250 hello\r\n"},
                                                  {"MAIL", "250 sender ok\r\n"},
                                                  {"RCPT", "250 recipient ok\r\n"},
                                                  {"DATA", "354 go ahead\r\n"},
                                                  {"END", "250 queued\r\n"},
                                                  {"QUIT", "221 bye\r\n"}};
    // Sends every reply a few bytes at a time.
    bool inPieces = false;
    // The reply the server never sends ("BODY": it answers DATA, then reads nothing more); it
    // holds the connection open until released.
    std::string stallAt;
    std::atomic<bool> released{false};
    std::string transcript;

    void Start(TestServer& server) {
        server.Serve([this](int fd) { Serve(fd); });
    }

private:
    // False unless key is the chosen stall point; otherwise waits for release or the guard, and
    // every caller then stops serving.
    bool Stalled(const std::string& key) {
        if (key != stallAt) return false;
        // A client without a time limit would wait for ever: 20 s let the test fail instead.
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!released && std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return true;
    }

    void Reply(int fd, const std::string& key) {
        const std::string& reply = replies[key];
        if (!inPieces) {
            link_test::SendBytes(fd, reply);
            return;
        }
        // Three bytes per send with a pause between, so the 16-byte default greeting arrives in
        // six pieces the client must join.
        for (std::size_t at = 0; at < reply.size(); at += 3) {
            link_test::SendBytes(fd, reply.substr(at, 3));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // One line, with its line end; empty when the client has gone.
    std::string Line(int fd) {
        std::string line;
        // One byte per read so nothing beyond the line end is taken from the socket.
        while (line.empty() || line.back() != '\n') {
            const std::string byte = ReadBytes(fd, 1);
            if (byte.empty()) return "";
            line += byte;
        }
        transcript += line;
        return line;
    }

    void Serve(int fd) {
        if (Stalled("greeting")) return;
        Reply(fd, "greeting");
        for (;;) {
            const std::string line = Line(fd);
            if (line.empty()) return;
            // HELO, MAIL, RCPT, DATA and QUIT are all four letters long, so these characters
            // select the reply.
            const std::string word = line.substr(0, 4);
            if (Stalled(word)) return;
            Reply(fd, word);
            // Only a 354 answer to DATA makes the server read a body; with any other code DATA is
            // treated like the other commands.
            if (word == "DATA" && replies[word].compare(0, 3, "354") == 0) {
                if (Stalled("BODY")) return;
                // Reads until the whole transcript ends in CRLF.CRLF; the size check keeps compare
                // within the string.
                while (transcript.size() < 5 ||
                       transcript.compare(transcript.size() - 5, 5, "\r\n.\r\n") != 0)
                    if (Line(fd).empty()) return;
                if (Stalled("END")) return;
                Reply(fd, "END");
            }
            // A reply not starting with 2 or 3 ends the session, as does an empty one, whose index
            // 0 is the terminating null.
            if (word == "QUIT" || (replies[word][0] != '2' && replies[word][0] != '3')) return;
        }
    }
};

// HELO and MAIL FROM carry the sender, followed by the header lines, a blank line, the body, the
// terminator and QUIT.
TEST(KvSendMail, SendsTheWholeMessage) {
    TestServer server;
    FakeSmtp smtp;
    smtp.Start(server);
    KvSendMail("ann@example.org", "bob@example.org", "", "line 1\r\nline 2", "127.0.0.1",
               server.Port());
    server.Join();
    EXPECT_EQ(smtp.transcript,
              "HELO ann@example.org\r\n"
              "MAIL FROM: ann@example.org\r\n"
              "RCPT TO: bob@example.org\r\n"
              "DATA\r\n"
              "From: ann@example.org\r\n"
              "To: bob@example.org\r\n"
              "Subject: \r\n"
              "\r\n"
              "line 1\r\nline 2"
              "\r\n.\r\n"
              "QUIT\r\n");
}

// Lone LF and lone CR become CRLF, a dot opening a line is doubled, and a final CRLF is added, so
// neither the lone dot nor the QUIT line can end DATA early.
TEST(KvSendMail, BodyLinesCannotEndTheMessageEarly) {
    TestServer server;
    FakeSmtp smtp;
    smtp.Start(server);
    KvSendMail("a@x", "b@y", "s", ".\n.x\rQUIT\r\n\nend", "localhost", server.Port());
    server.Join();
    EXPECT_THAT(smtp.transcript, HasSubstr("Subject: s\r\n\r\n..\r\n..x\r\nQUIT\r\n\r\nend\r\n.\r\n"
                                           "QUIT\r\n"));
}

// Each multi-line reply, with a dash after the code on every line but the last, must be read to
// its last line even when it arrives split.
TEST(KvSendMail, RepliesInPiecesAndOverSeveralLinesAreReadWhole) {
    TestServer server;
    FakeSmtp smtp;
    smtp.inPieces = true;
    smtp.replies["greeting"] = "220-fake\r\n220-still greeting\r\n220 ready\r\n";
    smtp.replies["HELO"] = "250-hello\r\n250-SIZE 1000\r\n250 HELP\r\n";
    // A client that took only the first line would read "250 b" as the answer to DATA.
    smtp.replies["RCPT"] = "251-a\r\n251 b\r\n";
    smtp.Start(server);
    KvSendMail("a@x", "b@y", "s", "body", "127.0.0.1", server.Port());
    server.Join();
    EXPECT_THAT(smtp.transcript, HasSubstr("QUIT\r\n"));
}

// Each case gives one step a code that is wrong there, some valid at other steps; the message
// names the command sent, (saludo) for the greeting, and the reply between asterisks.
TEST(KvSendMail, EachStepNeedsItsOwnCode) {
    struct Case {
        const char* step;
        const char* reply;
        const char* command;
    };
    for (const Case& c :
         {Case{"greeting", "554 go away\r\n", "(saludo)"},
          Case{"HELO", "354 what\r\n", "HELO a@x\r\n"},
          Case{"MAIL", "221 closing\r\n", "MAIL FROM: a@x\r\n"},
          Case{"RCPT", "550 no such user\r\n", "RCPT TO: b@y\r\n"},
          Case{"DATA", "250 ok\r\n", "DATA\r\n"}, Case{"END", "354 more\r\n", "\r\n.\r\n"},
          Case{"QUIT", "250 ok\r\n", "QUIT\r\n"}}) {
        SCOPED_TRACE(c.step);
        TestServer server;
        FakeSmtp smtp;
        smtp.replies[c.step] = c.reply;
        smtp.Start(server);
        EXPECT_THAT([&] { KvSendMail("a@x", "b@y", "s", "body", "127.0.0.1", server.Port()); },
                    ThrowsMessage<KvException>(StrEq(std::string("Error enviando e-mail ") +
                                                     c.command + " *" + c.reply + "*")));
        server.Join();  // the connection was closed
    }
}

TEST(KvSendMail, AStalledServerFailsTheStepItStalledIn) {
    // The client's limit for each step drops to 100 ms, far below the server's 20 s guard.
    detail::SetMailTimeout(std::chrono::milliseconds(100));
    // Big enough to fill the loopback buffers of a server that reads none of it.
    const std::string bigBody(64 << 20, 'x');
    struct Case {
        const char* stallAt;
        const char* body;
        const char* message;
    };
    for (const Case& c : {
             Case{"greeting", "b",
                  "KvSendMail: the server did not answer the greeting within 0.1 s"},
             Case{"HELO", "b", "KvSendMail: the server did not answer HELO within 0.1 s"},
             Case{"RCPT", "b", "KvSendMail: the server did not answer RCPT TO within 0.1 s"},
             Case{"BODY", bigBody.c_str(),
                  "KvSendMail: the server took nothing of the message for 0.1 s"},
             Case{"END", "b",
                  "KvSendMail: the server did not answer the end of the message within 0.1 s"},
             Case{"QUIT", "b", "KvSendMail: the server did not answer QUIT within 0.1 s"},
         }) {
        SCOPED_TRACE(c.stallAt);
        TestServer server;
        FakeSmtp smtp;
        // For BODY the server answers DATA and then reads nothing, so the client's writes block
        // once the buffers fill.
        smtp.stallAt = c.stallAt;
        smtp.Start(server);
        EXPECT_EQ(ThrownMessage(
                      [&] { KvSendMail("a@x", "b@y", "s", c.body, "127.0.0.1", server.Port()); }),
                  c.message);
        // Set only after the client has given up, so the server thread ends and Join returns
        // without waiting out the guard.
        smtp.released = true;
        server.Join();
    }
    detail::SetMailTimeout({});
}

TEST(KvSendMail, RefusalNamesTheRecipientAndTheReply) {
    TestServer server;
    FakeSmtp smtp;
    smtp.replies["RCPT"] = "550 5.1.1 unknown\r\n";
    smtp.Start(server);
    EXPECT_THAT([&] { KvSendMail("a@x", "nobody@y", "s", "b", "127.0.0.1", server.Port()); },
                ThrowsMessage<KvException>(
                    AllOf(HasSubstr("RCPT TO: "), HasSubstr("nobody@y"), HasSubstr("*550"))));
    server.Join();
    EXPECT_THAT(smtp.transcript, ::testing::Not(HasSubstr("DATA")));
}

// A CR or LF in any field would start a new line in the commands or headers, and an over-long
// address is refused too; ClientWaiting shows no connection was made.
TEST(KvSendMail, BadFieldsAreRefusedBeforeConnecting) {
    TestServer server;
    const std::string longAddress(5000, 'a');
    for (const auto& [from, to, subject] :
         {std::tuple{"a@x", "b@y", "hi\r\nBcc: c@z"}, std::tuple{"a@x\n", "b@y", "s"},
          std::tuple{"a@x", "b@y\rRCPT TO: c@z", "s"},
          std::tuple{"a@x", longAddress.c_str(), "s"}}) {
        EXPECT_THROW(KvSendMail(from, to, subject, "body", "127.0.0.1", server.Port()),
                     KvException);
    }
    EXPECT_FALSE(server.ClientWaiting());
}

// An unresolvable host is quoted in the message, while a refused connection gives the fixed text
// ConnectionError.
TEST(KvSendMail, UnreachableServersAreExceptions) {
    EXPECT_THAT([] { KvSendMail("a@x", "b@y", "s", "b", "bad..host", 25); },
                ThrowsMessage<KvException>(HasSubstr("\"bad..host\"")));
    link_test::RefusingPort port;
    EXPECT_THAT([&] { KvSendMail("a@x", "b@y", "s", "b", "127.0.0.1", port.Port()); },
                ThrowsMessage<KvException>(StrEq("ConnectionError")));
}

}  // namespace
