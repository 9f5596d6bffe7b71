/*
 * Keeps the process's single display link: either a KvRequestSink bound in KvServerWindow or one
 * TCP socket in KvServerSocket. Each connect function that sets one first unbinds or closes the
 * other. TCP settings come from the SERVER and RUN keys of an ini file. The address is checked
 * before anything starts, the server command may be run, and OpenLink then connects, retrying
 * refusals while a just-started server comes up. Connect, close and settings functions take the
 * recursive KvDisplayLinkMutex. The send and receive primitives lock only to close on a protocol
 * error; callers hold the lock through KvDisplayLinkRequest, and these primitives put ints and
 * doubles on the wire low byte first and strings as a length then bytes.
 */
#include "services/kernel/display_link.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <thread>

#include "services/kernel/exception.h"
#include "services/kernel/paths.h"
#include "services/kernel/process.h"
#include "services/platform/ini.h"
#include "services/platform/socket.h"

std::atomic<KvRequestSink*> KvServerWindow{nullptr};
KvSocket KvServerSocket = KV_INVALID_SOCKET;

namespace {

// How long a display server that was just started may take to start listening.
constexpr auto kServerStartTime = std::chrono::seconds(10);
constexpr auto kRetryPause = std::chrono::milliseconds(50);
// A server that takes nothing and says nothing for this long has stalled: the service's own
// limit on its clients.
constexpr std::chrono::milliseconds kLinkTimeout = std::chrono::seconds(30);

// Read as OpenLink creates each socket, so a new limit affects only links opened later; atomic
// because SetDisplayLinkTimeout stores it without the request lock.
std::atomic<std::chrono::milliseconds>& LinkTimeout() {
    static std::atomic<std::chrono::milliseconds> timeout{kLinkTimeout};
    return timeout;
}

// Guarded by KvDisplayLinkMutex: its setter and DisplayLinkIniPath take the lock, and
// KvConnectIOTCPDefaultServer reads it with the lock held.
std::string& IniPathOverride() {
    static std::string path;
    return path;
}

std::string IniPath() {
    const std::string& overridden = IniPathOverride();
    return overridden.empty() ? KvNativePath(KvProgramPath()) + "Kvbase.ini" : overridden;
}

struct ServerAddress {
    unsigned bytes[4] = {0, 0, 0, 0};
    unsigned port = 0;
};

// A decimal number of at most maxDigits digits, up to the first character that is not a digit.
bool ParseNumber(const char*& at, unsigned maxDigits, unsigned& value) {
    value = 0;
    unsigned digits = 0;
    // The digit limit stops the value before it could overflow; leading zeros count, so "007"
    // passes as 7 with three digits while "1234" fails at its fourth.
    while (*at >= '0' && *at <= '9') {
        if (++digits > maxDigits) return false;
        value = value * 10 + static_cast<unsigned>(*at++ - '0');
    }
    return digits > 0;
}

bool ParsePort(const char* at, unsigned& port) {
    // The port must end the text: "720" gives 720, while "720x", "0" and "70000" are refused.
    return ParseNumber(at, 5, port) && *at == '\0' && port >= 1 && port <= 65535;
}

// "LOCALHOST:port" (any letter case) is the local display service, which listens on 127.0.0.1;
// otherwise four decimal bytes, a colon and the port.
bool ParseAddress(const char* text, ServerAddress& address) {
    static constexpr char kLocalHost[] = "LOCALHOST:";
    // Only the first ten characters are compared, ignoring case, so "localhost:720" matches and
    // leaves "720" as the port text.
    if (::strncasecmp(text, kLocalHost, sizeof kLocalHost - 1) == 0) {
        address.bytes[0] = 127;
        address.bytes[1] = address.bytes[2] = 0;
        address.bytes[3] = 1;
        return ParsePort(text + sizeof kLocalHost - 1, address.port);
    }
    const char* at = text;
    for (int i = 0; i < 4; ++i) {
        if (!ParseNumber(at, 3, address.bytes[i]) || address.bytes[i] > 255) return false;
        if (*at++ != (i < 3 ? '.' : ':')) return false;
    }
    return ParsePort(at, address.port);
}

// The address of a server setting, or the exception that names what is wrong with it.
ServerAddress CheckedAddress(const char* text) {
    if (text == nullptr || *text == '\0')
        throw KvException("KvConnectIOTCPServer:Falta especificar el host y port");
    ServerAddress address;
    if (!ParseAddress(text, address))
        throw KvException(
            "KvConnectIOTCPServer: invalid server address \"%s\" (LOCALHOST:port or a.b.c.d:port, "
            "port 1-65535)",
            text);
    return address;
}

// Opens the link to the address. With retryRefused, a refused connection is tried again until
// the server that was just started listens, or its time is up.
void OpenLink(const ServerAddress& address, bool retryRefused) {
    // The guard closes the socket if anything below throws, so a failed connect leaves no
    // descriptor behind.
    detail::SocketGuard fd(detail::OpenTcpSocket());
    if (fd.Get() < 0) throw KvException("Error opening TCP/IP: %d", errno);
    detail::SetIoTimeout(fd.Get(), LinkTimeout().load());

    std::cout << "Conectar con " << address.bytes[0] << '.' << address.bytes[1] << '.'
              << address.bytes[2] << '.' << address.bytes[3] << " al puerto " << address.port
              << std::endl;

    const std::uint32_t ip =
        address.bytes[0] << 24 | address.bytes[1] << 16 | address.bytes[2] << 8 | address.bytes[3];
    // The deadline runs from the first attempt, so retries 50 ms apart stop after about 10 s.
    const auto deadline = std::chrono::steady_clock::now() + kServerStartTime;
    for (;;) {
        const int error =
            detail::ConnectIPv4(fd.Get(), ip, static_cast<std::uint16_t>(address.port));
        if (error == 0) break;
        // Only a refusal is retried, and only when asked; any other error throws at once.
        if (!retryRefused || error != ECONNREFUSED || std::chrono::steady_clock::now() > deadline)
            throw KvException("No se ha podido conectar con %u.%u.%u.%u:%u error: %d",
                              address.bytes[0], address.bytes[1], address.bytes[2],
                              address.bytes[3], address.port, error);
        std::this_thread::sleep_for(kRetryPause);
        // A socket whose connection failed is not reused.
        fd.Reset(detail::OpenTcpSocket());
        if (fd.Get() < 0) throw KvException("Error opening TCP/IP: %d", errno);
        detail::SetIoTimeout(fd.Get(), LinkTimeout().load());
    }
    // Ownership moves to the global only after a connect succeeds; on failure the link stays as
    // the caller left it, closed.
    KvServerSocket = fd.Release();
}

bool IsDirectory(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::recursive_mutex& KvDisplayLinkMutex() {
    // Never destroyed: threads may still display during static destruction.
    static std::recursive_mutex* mutex = new std::recursive_mutex;
    return *mutex;
}

// Takes the lock, then counts exceptions already in flight, so the destructor can tell a request
// that failed from one made while an older exception was unwinding.
KvDisplayLinkRequest::KvDisplayLinkRequest()
    : m_Lock(KvDisplayLinkMutex()), m_Exceptions(std::uncaught_exceptions()) {}

KvDisplayLinkRequest::~KvDisplayLinkRequest() {
    // A new exception raised during this request leaves the stream out of step, so the link is
    // closed.
    if (std::uncaught_exceptions() > m_Exceptions) detail::CloseDisplayLink();
}

void detail::CloseDisplayLink() {
    // The mutex is recursive, so callers already holding it through a request or a connect
    // function may call this.
    std::lock_guard lock(KvDisplayLinkMutex());
    detail::CloseSocket(KvServerSocket);
    KvServerSocket = KV_INVALID_SOCKET;
}

void detail::SetDisplayLinkTimeout(std::chrono::milliseconds time) {
    // Zero or a negative time restores the default of 30 s.
    LinkTimeout() = time.count() > 0 ? time : kLinkTimeout;
}

void detail::SetDisplayLinkIniPath(const std::string& path) {
    std::lock_guard lock(KvDisplayLinkMutex());
    IniPathOverride() = path;
}

std::string detail::DisplayLinkIniPath() {
    std::lock_guard lock(KvDisplayLinkMutex());
    return IniPath();
}

std::string detail::DefaultDisplayServerCommand() {
    static constexpr char kCommand[] = "Kvdesk /PORT=720";
    const char* root = std::getenv("Kavrion");
    if (root == nullptr || *root == '\0') return kCommand;
    std::string folder = KvNativePath(root);
    // A separator is appended when the folder lacks one, so the program name joins it as a path.
    if (folder.back() != '/') folder += '/';
    // BIN/ is chosen when it exists or when bin/ does not exist either; bin/ only when it alone
    // exists.
    folder += IsDirectory(folder + "BIN") || !IsDirectory(folder + "bin") ? "BIN/" : "bin/";
    const std::string program = folder + "Kvdesk";
    // Quoted when the folder holds blanks, so it stays one argument.
    const bool quote = program.find_first_of(" \t") != std::string::npos;
    return (quote ? '"' + program + '"' : program) + " /PORT=720";
}

void KvConnectIOWinServer(KvRequestSink* window) {
    std::lock_guard lock(KvDisplayLinkMutex());
    KvServerWindow = nullptr;
    detail::CloseDisplayLink();
    KvServerWindow = window;
}

void KvConnectIOTCPServer(const char* address) {
    std::lock_guard lock(KvDisplayLinkMutex());
    KvServerWindow = nullptr;
    // The old link is closed before the address is checked, so an invalid address leaves no link
    // at all.
    detail::CloseDisplayLink();
    OpenLink(CheckedAddress(address), false);
}

void KvConnectIOTCPDefaultServer() {
    std::lock_guard lock(KvDisplayLinkMutex());
    const std::string path = IniPath();
    KvIniFile ini;
    ini.Load(path);
    const std::string server = ini.Get("TCP_DISPLAY_SERVER", "SERVER", "LOCALHOST:720");
    // An empty SERVER returns before anything is closed, so an existing window or link stays as it
    // was.
    if (server.empty()) return;
    // Checked before RUN is started, so a bad SERVER throws without starting a server or touching
    // the link.
    const ServerAddress address = CheckedAddress(server.c_str());
    const std::string run =
        ini.Get("TCP_DISPLAY_SERVER", "RUN", detail::DefaultDisplayServerCommand());
    // A server that cannot be started may be running already.
    const bool started = !run.empty() && detail::StartProcess(run);
    KvServerWindow = nullptr;
    detail::CloseDisplayLink();
    // Refusals are retried only when this call started a server.
    OpenLink(address, started);
}

void KvReconnectIOTCPDefaultServer() {
    std::lock_guard lock(KvDisplayLinkMutex());
    // KvConnectDisplayClient calls this with the lock held; the recursive mutex lets it lock
    // again.
    if (KvServerSocket == KV_INVALID_SOCKET) {
        KvConnectIOTCPDefaultServer();
        return;
    }
    // A send to a server that has gone can still succeed once, so its end of stream is looked
    // for first.
    const std::int32_t probe = KV_TCP_PROBE;
    // The probe is request code 0; an ended stream or a failed send both lead to a fresh
    // connection.
    if (!detail::ConnectionEnded(KvServerSocket) &&
        detail::SendAll(KvServerSocket, &probe, sizeof probe) == 0)
        return;
    detail::CloseDisplayLink();
    KvConnectIOTCPDefaultServer();
}

void KvDisconnectIOServer() {
    std::lock_guard lock(KvDisplayLinkMutex());
    KvServerWindow = nullptr;
    detail::CloseDisplayLink();
}

bool KvConnectDisplayClient() {
    // A bound window needs no lock and no connection; the atomic read is enough.
    if (KvServerWindow != nullptr) return true;
    std::lock_guard lock(KvDisplayLinkMutex());
    if (KvServerSocket == KV_INVALID_SOCKET) {
        KvConnectIOTCPDefaultServer();
        if (KvServerWindow != nullptr) return true;
        // Still no link means SERVER was empty, since connect failures throw instead.
        if (KvServerSocket == KV_INVALID_SOCKET) return false;
    }
    // Also reached right after a fresh connect, which is then probed as well.
    KvReconnectIOTCPDefaultServer();
    return KvServerWindow != nullptr || KvServerSocket != KV_INVALID_SOCKET;
}

// Primitives ---------------------------------------------------------------------------------

void KvSend(KvSocket socket, const void* bytes, std::size_t count) {
    if (const int error = detail::SendAll(socket, bytes, count); error != 0) {
        // A timeout gets its own message, naming the socket's send limit in seconds.
        if (detail::TimedOut(error))
            throw KvException("Socket send timed out: the peer took nothing for %g s",
                              detail::IoTimeoutSeconds(socket, true));
        throw KvException("Error al enviar por el socket %d", error);
    }
}

void KvSendInt(KvSocket socket, std::int32_t value) {
    // Low byte first: 258 goes out as 02 01 00 00, and -1 as FF FF FF FF.
    const auto bits = static_cast<std::uint32_t>(value);
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
        static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
    KvSend(socket, bytes, sizeof bytes);
}

void KvSendDouble(KvSocket socket, double value) {
    std::uint64_t bits;
    // The double's bits are copied into an integer and sent low byte first, so the receiver must
    // use the same IEEE layout.
    std::memcpy(&bits, &value, sizeof bits);
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
    KvSend(socket, bytes, sizeof bytes);
}

void KvSendString(KvSocket socket, const char* text) {
    // A null text is sent as an empty string: length 0 and no bytes.
    const std::size_t length = text == nullptr ? 0 : std::strlen(text);
    // Refused before the length is sent, so the stream stays in step with the server.
    if (length > static_cast<std::size_t>(KV_MAX_WIRE_STRING))
        throw KvException("KvSendString: string of %zu bytes, longer than %d", length,
                          KV_MAX_WIRE_STRING);
    KvSendInt(socket, static_cast<std::int32_t>(length));
    KvSend(socket, text, length);
}

void KvRecv(KvSocket socket, void* buffer, std::size_t count) {
    char* at = static_cast<char*>(buffer);
    while (count > 0) {
        // A receive may return fewer bytes than asked; the loop continues from where the last one
        // stopped.
        const long got = detail::RecvSome(socket, at, count);
        if (got == 0) throw KvException("Socket connection closed");
        if (got < 0 && detail::TimedOut(errno))
            throw KvException("Socket receive timed out: the peer sent nothing for %g s",
                              detail::IoTimeoutSeconds(socket, false));
        if (got < 0) throw KvException("Connection error (Winsockets error code %d)", errno);
        at += got;
        count -= static_cast<std::size_t>(got);
    }
}

std::int32_t KvRecvInt(KvSocket socket) {
    unsigned char bytes[4];
    KvRecv(socket, bytes, sizeof bytes);
    // Reassembled low byte first, the inverse of KvSendInt: FF FF FF FF gives -1.
    return static_cast<std::int32_t>(std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                                     std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24);
}

double KvRecvDouble(KvSocket socket) {
    unsigned char bytes[8];
    KvRecv(socket, bytes, sizeof bytes);
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= std::uint64_t{bytes[i]} << (8 * i);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string KvRecvString(KvSocket socket) {
    const std::int32_t length = KvRecvInt(socket);
    if (length < 0 || length > KV_MAX_WIRE_STRING) {
        // The stream is out of step with the peer: nothing after this can be read.
        {
            std::lock_guard lock(KvDisplayLinkMutex());
            // Only the shared link is closed; any other socket is left to its owner.
            if (socket == KvServerSocket) detail::CloseDisplayLink();
        }
        throw KvException("KvRecvString: protocol error, string length %d", length);
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    KvRecv(socket, text.data(), text.size());
    // Cut at the first NUL: a received "ab\0cd" of length 5 returns "ab".
    text.resize(std::strlen(text.c_str()));
    return text;
}
