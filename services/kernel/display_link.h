// The link to the display server: one per process, in-process or over TCP.
//
// In-process, the server (Kvdesk's main frame) is a KvRequestSink bound as KvServerWindow; a
// request is a message WM_USER+5 .. WM_USER+15 sent to it, and a request with a reply is
// answered by a thread message of the same number (services/platform/request_sink.h). Over TCP,
// a request is a request code followed by its fields on KvServerSocket, answered on the same
// socket. At most one of the two is in use: binding a window drops the TCP link, and opening a
// TCP link unbinds the window.
//
// The TCP link is shared by every thread of the process. A client holds the request lock
// (KvDisplayLinkRequest) for each whole request and its reply, so that two threads' requests
// never interleave on the socket. In-process requests take no lock: the server's thread handles
// one request at a time, and the server may itself be the requesting thread.
//
// Wire encoding: an int is 4 bytes little-endian, a double 8 IEEE bytes little-endian, a string
// an int length (no terminator) followed by its bytes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "services/platform/request_sink.h"

// Request numbers ---------------------------------------------------------------------------

// Window messages. With wParam 0, WM_USER+5, +6 and +7 open a console, an image window and a
// book window; with a window id the meaning depends on the window's kind.
constexpr unsigned KV_MSG_CONSOLE_OPEN = WM_USER + 5;     // 0, KvDisplayOpenRequest*; reply: id
constexpr unsigned KV_MSG_CONSOLE_WRITE = WM_USER + 5;    // id, new char[] text (server frees)
constexpr unsigned KV_MSG_CONSOLE_READ = WM_USER + 6;     // id, thread; reply: new char[] line
constexpr unsigned KV_MSG_CONSOLE_CLOSE = WM_USER + 8;    // id, 0
constexpr unsigned KV_MSG_CONSOLE_DETACH = WM_USER + 9;   // id, 0
constexpr unsigned KV_MSG_CONSOLE_STOP = WM_USER + 12;    // id, int (*)() stop function
constexpr unsigned KV_MSG_CONSOLE_KEYHIT = WM_USER + 13;  // id, 0; reply: non-zero when a key waits
constexpr unsigned KV_MSG_CONSOLE_GETKEY = WM_USER + 14;  // id, 0; reply: key, 0xFFFF for none
constexpr unsigned KV_MSG_IMAGE_OPEN = WM_USER + 6;       // 0, KvDisplayOpenRequest*; reply: id
constexpr unsigned KV_MSG_BOOK_OPEN = WM_USER + 7;        // 0, KvDisplayOpenRequest*; reply: id

// The in-process get-key reply when no key is available.
constexpr WPARAM KV_NO_KEY = 0xFFFF;

// TCP request codes.
enum KvDisplayCode : std::int32_t {
    KV_TCP_PROBE = 0,
    KV_TCP_IMAGE_OPEN = 1,
    KV_TCP_IMAGE_ADD = 2,
    KV_TCP_IMAGE_SET = 3,
    KV_TCP_IMAGE_CLEAR = 4,
    KV_TCP_IMAGE_CLOSE = 5,
    KV_TCP_IMAGE_DETACH = 6,
    KV_TCP_CONSOLE_OPEN = 100,
    KV_TCP_CONSOLE_WRITE = 101,
    KV_TCP_CONSOLE_READ = 102,
    KV_TCP_CONSOLE_KEYHIT = 103,
    KV_TCP_CONSOLE_GETKEY = 104,
    KV_TCP_CONSOLE_CLOSE = 105,
    KV_TCP_CONSOLE_DETACH = 106,
    KV_TCP_BOOK_OPEN = 201,
    KV_TCP_BOOK_CLEAR = 204,
    KV_TCP_BOOK_CLOSE = 205,
    KV_TCP_BOOK_DETACH = 206,
};

// The record an in-process open request passes by address in lParam. It lives on the
// requester's stack and is valid while the server handles the request. The server answers by
// posting the request's number with the new window id in wParam to thread.
struct KvDisplayOpenRequest {
    std::uint32_t thread = 0;  // the requesting thread (KvGetCurrentThreadId)
    const char* name = nullptr;
    const char* title = nullptr;
    int left = -1;  // placement; a negative left leaves it to the server
    int top = -1;
    int right = -1;
    int bottom = -1;
    void* payload = nullptr;       // consoles: none; image windows: null-terminated KvImage* array;
                                   // book windows: the KvGraphBook* or null
    bool activate = false;         // bring the window to the front (consoles: the open flag)
    bool keepAspectRatio = false;  // book windows only
};

// Link state ------------------------------------------------------------------------------

using KvSocket = int;
constexpr KvSocket KV_INVALID_SOCKET = -1;

// The bound in-process server, or null. Atomic: requesting threads read it without the request
// lock while a host binds or unbinds it.
extern std::atomic<KvRequestSink*> KvServerWindow;
// The TCP link, or KV_INVALID_SOCKET. Read and changed under the request lock.
extern KvSocket KvServerSocket;

// The longest string KvRecvString accepts (and KvSendString sends). Longer ones, and negative
// lengths, are a protocol error.
constexpr std::int32_t KV_MAX_WIRE_STRING = 65536;

// Connecting ------------------------------------------------------------------------------

// Binds the in-process server (null unbinds) and closes the TCP link if there is one.
void KvConnectIOWinServer(KvRequestSink* window);

// Opens the TCP link to "LOCALHOST:port" (any letter case; the local display service listens on
// 127.0.0.1) or "a.b.c.d:port". Unbinds the window and closes an existing link first. Prints
// "Conectar con a.b.c.d al puerto port" on the standard output, then connects. Throws
// KvException: "KvConnectIOTCPServer:Falta especificar el host y port" for a null or empty
// address; one naming the address when it is in neither form, a byte is over 255 or the port
// is outside 1..65535; "Error opening TCP/IP: %d"; and "No se ha podido conectar con
// %d.%d.%d.%d:%d error: %d" (the link left invalid) when the connection fails.
void KvConnectIOTCPServer(const char* address);

// Reads [TCP_DISPLAY_SERVER] of Kvbase.ini beside the program: SERVER (default
// "LOCALHOST:720"; empty means no server: nothing happens) and RUN (default
// "$Kavrion/BIN/Kvdesk /PORT=720", bin/ when there is no BIN/, "Kvdesk /PORT=720" without the
// variable). When RUN is not empty it is started (failure ignored) and the connection is
// retried while refused, for up to 10 s, so the new server can start listening. Then as
// KvConnectIOTCPServer(SERVER).
void KvConnectIOTCPDefaultServer();

// Without a link: KvConnectIOTCPDefaultServer. With one: probes it (request code 0); when the
// server has gone, closes the link and calls KvConnectIOTCPDefaultServer.
void KvReconnectIOTCPDefaultServer();

// Unbinds the window and closes the TCP link.
void KvDisconnectIOServer();

// The first step of every open request. True with the link ready: a bound window, or a TCP
// link that has just been probed (and replaced when its server had gone). False when there is
// no server (SERVER empty): the open request then does nothing. An open request goes:
//
//     if (KvServerWindow == nullptr) {
//         KvDisplayLinkRequest request;          // held until the reply has been read
//         if (!KvConnectDisplayClient()) return;
//         if (request.Socket() != KV_INVALID_SOCKET) { /* code, fields, KvRecvInt */ return; }
//     }
//     if (KvRequestSink* window = KvServerWindow)
//         id = KvSendRequestAndWait(*window, message, 0, reinterpret_cast<LPARAM>(&record));
//
// Requests other than open do not connect: without a window or a link they do nothing.
bool KvConnectDisplayClient();

// The request lock ----------------------------------------------------------------------------

// The process-wide lock of the TCP link (recursive: a request may connect).
std::recursive_mutex& KvDisplayLinkMutex();

// Holds the lock for one whole TCP request and its reply. When the request ends by an
// exception (a failed send or receive leaves the stream out of step with the server), the
// link is closed, so that the next open request connects afresh.
class KvDisplayLinkRequest {
public:
    KvDisplayLinkRequest();
    ~KvDisplayLinkRequest();
    KvDisplayLinkRequest(const KvDisplayLinkRequest&) = delete;
    KvDisplayLinkRequest& operator=(const KvDisplayLinkRequest&) = delete;

    // The link, or KV_INVALID_SOCKET when there is none.
    KvSocket Socket() const { return KvServerSocket; }

private:
    std::unique_lock<std::recursive_mutex> m_Lock;
    int m_Exceptions;
};

// Send and receive primitives ---------------------------------------------------------------

// Sends all the bytes. Failure: KvException "Error al enviar por el socket %d" with errno, or
// "Socket send timed out: ..." when the socket's send limit ran out.
void KvSend(KvSocket socket, const void* bytes, std::size_t count);
void KvSendInt(KvSocket socket, std::int32_t value);
void KvSendDouble(KvSocket socket, double value);
// The text's length (no terminator) and its bytes. A text longer than KV_MAX_WIRE_STRING is
// refused before anything is sent (KvException).
void KvSendString(KvSocket socket, const char* text);

// Receives exactly count bytes. Throws KvException "Socket connection closed" when the peer
// has closed, "Connection error (Winsockets error code %d)" with errno on failure, "Socket
// receive timed out: ..." when the socket's receive limit ran out.
void KvRecv(KvSocket socket, void* buffer, std::size_t count);
std::int32_t KvRecvInt(KvSocket socket);
double KvRecvDouble(KvSocket socket);
// A string of at most KV_MAX_WIRE_STRING bytes, up to its first NUL. A negative or longer
// length throws KvException "KvRecvString: protocol error, string length %d" and closes the
// link when socket is KvServerSocket.
std::string KvRecvString(KvSocket socket);

namespace detail {
// Every send and receive on the TCP link fails once the server has taken or sent nothing for
// this long (30 s; zero restores that); applies to links opened afterwards. A console read's
// reply waits for its line without limit, as the user takes the time to type it.
void SetDisplayLinkTimeout(std::chrono::milliseconds time);
// Tests name their own settings file instead of Kvbase.ini beside the program (empty: back to
// that one).
void SetDisplayLinkIniPath(const std::string& path);
// The settings file in use: Kvbase.ini beside the program, or the one a test named.
std::string DisplayLinkIniPath();
// The RUN command used when Kvbase.ini has none, from the environment.
std::string DefaultDisplayServerCommand();
// Closes the TCP link, if any (the application object does so at exit).
void CloseDisplayLink();
// An open request of the calling thread.
KvDisplayOpenRequest OpenRecord(const char* name, const char* title, int left, int top, int right,
                                int bottom, void* payload, bool activate);
}  // namespace detail
