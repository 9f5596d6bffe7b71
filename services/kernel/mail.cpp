/*
 * Sends one message over SMTP. KvSendMail checks and builds every command before it connects, so
 * bad input throws before any network use. It then resolves the host, connects and runs the
 * dialogue one step at a time. Each step sends its bytes with Send and reads the whole reply
 * through one ReplyReader, which keeps surplus bytes for the next reply. HasCode then checks the
 * code on the reply's last line. The stall limit is process-wide and is read once per call.
 */
#include "services/kernel/mail.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <string>

#include "services/kernel/display_link.h"
#include "services/kernel/exception.h"
#include "services/platform/socket.h"

namespace {

// Each formatted command was built in a buffer of this many characters.
constexpr std::size_t kCommandSize = 4096;
// A reply longer than this, all its lines together, is not a mail server's.
constexpr std::size_t kMaxReply = 64 * 1024;

// A server that takes or sends nothing for this long has stalled.
constexpr std::chrono::milliseconds kMailTimeout = std::chrono::seconds(30);

// A function-local atomic, so SetMailTimeout on one thread and a send on another need no lock.
std::atomic<std::chrono::milliseconds>& MailTimeout() {
    static std::atomic<std::chrono::milliseconds> timeout{kMailTimeout};
    return timeout;
}

// A CR or LF in a header field would end its command line early and start another one.
void RefuseLineBreaks(const char* what, const char* text) {
    if (std::strpbrk(text, "\r\n") != nullptr)
        throw KvException("KvSendMail: the %s holds a line break", what);
}

// prefix + argument + CR LF, refused when it would not fit the command buffer.
std::string Command(const char* prefix, const char* argument) {
    std::string command = std::string(prefix) + argument + "\r\n";
    if (command.size() > kCommandSize)
        throw KvException("KvSendMail: the command \"%s...\" is longer than %zu characters", prefix,
                          kCommandSize);
    return command;
}

// Line ends become CR LF; a line beginning with "." gets a second one. Lines are copied whole:
// a body may be many megabytes.
std::string DataBody(const char* body) {
    // Works one line at a time. For "a\n.b", the first pass copies "a", steps over the LF and adds
    // CR LF. The second pass sees the leading point and gives "a\r\n..b". A last line without a
    // break gets no CR LF here, but endOfData begins with one.
    std::string data;
    data.reserve(std::strlen(body));
    for (const char* at = body; *at != '\0';) {
        const std::size_t length = std::strcspn(at, "\r\n");
        if (*at == '.') data += '.';
        data.append(at, length);
        at += length;
        if (*at == '\0') break;
        // A CR LF pair counts as one line end, and so does a lone CR or a lone LF.
        if (at[0] == '\r' && at[1] == '\n') ++at;
        ++at;
        data += "\r\n";
    }
    return data;
}

// Reads whole replies: every line of a multi-line reply ("250-..." lines, then "250 ...").
class ReplyReader {
public:
    explicit ReplyReader(int fd) : m_Fd(fd) {}

    // The reply to the step named.
    std::string Read(const char* step) {
        std::string reply;
        // Takes complete lines from m_Pending and receives more only when no LF is left. Bytes
        // after the reply's last line stay pending for the next Read.
        for (;;) {
            const std::size_t end = m_Pending.find('\n');
            if (end == std::string::npos) {
                Receive(reply.size(), step);
                continue;
            }
            const std::string line = m_Pending.substr(0, end + 1);
            m_Pending.erase(0, end + 1);
            reply += line;
            // The fourth character decides: "250-SIZE\r\n" continues the reply, while "250 OK\r\n"
            // or a line shorter than four characters ends it.
            if (line.size() < 4 || line[3] != '-') return reply;
        }
    }

private:
    void Receive(std::size_t alreadyRead, const char* step) {
        // Counts what the reply already holds plus what waits unparsed, checked before each
        // receive. A server that never sends a final line is stopped after about kMaxReply bytes.
        if (alreadyRead + m_Pending.size() >= kMaxReply)
            throw KvException("KvSendMail: server reply longer than %zu bytes", kMaxReply);
        char buffer[1024];
        const long got = detail::RecvSome(m_Fd, buffer, sizeof buffer);
        if (got == 0) throw KvException("Socket connection closed");
        if (got < 0 && detail::TimedOut(errno))
            throw KvException("KvSendMail: the server did not answer %s within %g s", step,
                              detail::IoTimeoutSeconds(m_Fd, false));
        if (got < 0) throw KvException("Connection error (Winsockets error code %d)", errno);
        m_Pending.append(buffer, static_cast<std::size_t>(got));
    }

    int m_Fd;
    std::string m_Pending;
};

// The code of the reply's last line.
bool HasCode(const std::string& reply, std::initializer_list<const char*> codes) {
    // Searching from the second-last byte skips the reply's own trailing LF. So start lands on the
    // LF before the last line, or is npos when the reply has only one line.
    const std::size_t start = reply.rfind('\n', reply.size() - 2);
    const std::string last = reply.substr(start == std::string::npos ? 0 : start + 1);
    // The code must be followed by a space, CR, LF or nothing, so "2500" does not count as "250".
    for (const char* code : codes)
        if (last.compare(0, 3, code) == 0 &&
            (last.size() == 3 || last[3] == ' ' || last[3] == '\r' || last[3] == '\n'))
            return true;
    return false;
}

void Expect(ReplyReader& replies, const char* step, const std::string& command,
            std::initializer_list<const char*> codes) {
    const std::string reply = replies.Read(step);
    if (!HasCode(reply, codes))
        throw KvException("Error enviando e-mail %s *%s*", command.c_str(), reply.c_str());
}

void Send(int fd, const std::string& bytes, const char* step) {
    const int error = detail::SendAll(fd, bytes.data(), bytes.size());
    if (error != 0 && detail::TimedOut(error))
        throw KvException("KvSendMail: the server took nothing of %s for %g s", step,
                          detail::IoTimeoutSeconds(fd, true));
    if (error != 0) throw KvException("Error al enviar por el socket %d", error);
}

}  // namespace

void detail::SetMailTimeout(std::chrono::milliseconds time) {
    // Zero or a negative time restores the 30 s default.
    MailTimeout() = time.count() > 0 ? time : kMailTimeout;
}

void KvSendMail(const char* from, const char* to, const char* subject, const char* body,
                const char* host, int port) {
    from = from ? from : "";
    to = to ? to : "";
    subject = subject ? subject : "";
    body = body ? body : "";
    RefuseLineBreaks("sender", from);
    RefuseLineBreaks("recipient", to);
    RefuseLineBreaks("subject", subject);
    const std::string helo = Command("HELO ", from);
    const std::string mailFrom = Command("MAIL FROM: ", from);
    const std::string rcptTo = Command("RCPT TO: ", to);
    const std::string data = "DATA\r\n";
    const std::string message = Command("From: ", from) + Command("To: ", to) +
                                Command("Subject: ", subject) + "\r\n" + DataBody(body);
    const std::string endOfData = "\r\n.\r\n";
    const std::string quit = "QUIT\r\n";

    if (host == nullptr || *host == '\0') throw KvException("KvSendMail: no mail server named");
    if (port < 1 || port > 65535) throw KvException("KvSendMail: port %d out of range", port);
    std::uint32_t address;
    if (!detail::ResolveIPv4(host, address))
        throw KvException("KvSendMail: the mail server \"%s\" cannot be resolved", host);
    detail::SocketGuard fd(detail::OpenTcpSocket());
    // The limit is applied only to a socket that opened; a failed open ends in the ConnectionError
    // below.
    if (fd.Get() >= 0) detail::SetIoTimeout(fd.Get(), MailTimeout().load());
    if (fd.Get() < 0 ||
        detail::ConnectIPv4(fd.Get(), address, static_cast<std::uint16_t>(port)) != 0)
        throw KvException("ConnectionError");

    ReplyReader replies(fd.Get());
    Expect(replies, "the greeting", "(saludo)", {"220"});
    const auto step = [&](const char* name, const std::string& command,
                          std::initializer_list<const char*> codes) {
        Send(fd.Get(), command, name);
        Expect(replies, name, command, codes);
    };
    step("HELO", helo, {"250"});
    step("MAIL FROM", mailFrom, {"250"});
    step("RCPT TO", rcptTo, {"250", "251"});
    step("DATA", data, {"354"});
    // The headers, blank line and body go out as one write with no reply awaited; the server
    // answers only after endOfData.
    Send(fd.Get(), message, "the message");
    step("the end of the message", endOfData, {"250"});
    step("QUIT", quit, {"221"});
}
