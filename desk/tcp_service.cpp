/*
 * Runs the display service's TCP side. Listen binds the port and accepts connections, starting one
 * detached Serve thread for each, up to kMaxClients. Serve reads request codes, Request reads each
 * request's fields, and Dispatch has the main frame handle it on the GUI thread, after which any
 * posted reply is taken with TakeReply and written back. The bound port, the open sockets and the
 * thread and client counts are updated under m_Lock, and m_Changed wakes WaitListening and Stop
 * when they change. Every thread counts itself out through ThreadEnds, which Stop waits for.
 */
#include "desk/tcp_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "desk/gui_thread.h"
#include "desk/kvdesk.h"
#include "services/book/kvdisplay.h"
#include "services/book/kvgraphbook.h"
#include "services/book/kvgraphbook_wire.h"
#include "services/kernel/display_link.h"
#include "services/kernel/exception.h"
#include "services/platform/box.h"
#include "services/platform/ini.h"
#include "services/platform/socket.h"

namespace {

// How long the listening thread sleeps between looks at the stop mark and the client count.
constexpr int kListenPollMs = 50;
// Keep-alive: a silent peer is probed after a minute; three unanswered probes end it.
constexpr int kKeepIdle = 60, kKeepInterval = 10, kKeepCount = 3;

// A failure that closes one connection without a box.
struct ProtocolError {
    KvException error;
};

// The connection's peer has gone in an orderly way between requests.
struct ClientLeft {};

// The address the service binds: loopback, unless [TCP_DISPLAY_SERVER] LISTEN of Kvbase.ini
// names another one (a dotted address or a host name; "0.0.0.0" takes every interface).
std::uint32_t ListenAddress() {
    // An empty or absent LISTEN value keeps the service on loopback; a value that is neither a
    // dotted address nor a resolvable name throws, which Listen shows in a box before ending.
    const std::string listen =
        KvIniRead(detail::DisplayLinkIniPath(), "TCP_DISPLAY_SERVER", "LISTEN", "");
    if (listen.empty()) return INADDR_LOOPBACK;
    in_addr parsed{};
    // inet_pton gives network order, so it is turned to host order like the loopback constant;
    // Listen converts back with htonl.
    if (inet_pton(AF_INET, listen.c_str(), &parsed) == 1) return ntohl(parsed.s_addr);
    std::uint32_t address = 0;
    if (detail::ResolveIPv4(listen.c_str(), address)) return address;
    throw KvException("Kvbase.ini [TCP_DISPLAY_SERVER] LISTEN=%s names no address of this host",
                      listen.c_str());
}

// A blocked send or receive in mid-request fails after the given time instead of holding the
// thread; setsockopt errors are ignored.
void SetTimeout(int fd, int option, std::chrono::seconds time) {
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(time.count());
    setsockopt(fd, SOL_SOCKET, option, &limit, sizeof limit);
}

// With the constants above, a peer gone without closing is noticed after about 60 + 3 × 10 = 90
// seconds of silence.
void SetKeepAlive(int fd) {
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdle, sizeof kKeepIdle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepInterval, sizeof kKeepInterval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
}

// The images of one request: owned here until the request has handed them over.
class ImageList {
public:
    // Reads the count and the image blocks (their reader checks sizes and origins).
    void Recv(int socket, const char* who) {
        const std::int32_t n = KvRecvInt(socket);
        // The count is checked before reserve, so a negative or huge count can never size the
        // reservation.
        if (n < 0 || n > KvdeskDisplayService::kMaxImages)
            throw ProtocolError{KvException("%s: protocol error, %d images", who, n)};
        m_Owned.reserve(static_cast<std::size_t>(n));
        for (std::int32_t i = 0; i < n; ++i) {
            // Each image is owned as soon as it is read, so a throw part-way frees those already
            // read.
            m_Owned.emplace_back(detail::RecvPageImage(socket, who));
            // An image window shows pictures: an empty one is a malformed record.
            const KvImage& image = *m_Owned.back();
            if (image.Width() == 0 || image.Height() == 0) {
                throw ProtocolError{KvException("%s: protocol error, image of %d x %d pixels", who,
                                                int(image.Width()), int(image.Height()))};
            }
        }
        // The array lists the owned pointers plus a terminating null: two images give {p0, p1,
        // nullptr}.
        m_Array.clear();
        for (const auto& image : m_Owned) m_Array.push_back(image.get());
        m_Array.push_back(nullptr);
    }
    // The null-terminated array for the request, or null when there are no images.
    KvImage** Array() { return m_Owned.empty() ? nullptr : m_Array.data(); }
    // The request has passed the images on.
    void HandOver() {
        // release only drops ownership; it is called after a successful Dispatch, since a throwing
        // Dispatch leaves the images to this list's destructor.
        for (auto& image : m_Owned) image.release();
        m_Owned.clear();
    }

private:
    std::vector<std::unique_ptr<KvImage>> m_Owned;
    std::vector<KvImage*> m_Array;
};

// The fields every open request starts with.
struct OpenFields {
    std::string name, title;
    std::int32_t left = -1, top = -1, right = -1, bottom = -1;
    bool activate = false;

    void Recv(int socket) {
        name = KvRecvString(socket);
        title = KvRecvString(socket);
        left = KvRecvInt(socket);
        top = KvRecvInt(socket);
        right = KvRecvInt(socket);
        bottom = KvRecvInt(socket);
        activate = KvRecvInt(socket) != 0;
    }
    KvDisplayOpenRequest Record(void* payload) const {
        return detail::OpenRecord(name.c_str(), title.c_str(), left, top, right, bottom, payload,
                                  activate);
    }
};

// The reply of the request just served, when its handler posted one to this thread (handlers
// that answer at once have posted before the request returns). Other messages are dropped.
bool TakeReply(unsigned message, WPARAM& answer) {
    // Each message taken is removed, so messages before the wanted one are lost and later ones
    // stay queued; an empty queue answers false.
    for (KvThreadMessage reply; KvPeekMessage(reply, true);) {
        if (reply.message == message) {
            answer = reply.wParam;
            return true;
        }
    }
    return false;
}

}  // namespace

struct KvdeskDisplayService::Connection {
    int socket;
};

KvdeskDisplayService::KvdeskDisplayService(CKvdeskApp& app) : m_App(app) {}

KvdeskDisplayService::~KvdeskDisplayService() {
    Stop();
}

void KvdeskDisplayService::Start(int port) {
    if (Running()) Stop();
    m_Stopping = false;
    m_BoundPort = 0;
    // The listener is counted before its thread starts, so Running and Stop see it at once; the
    // thread is detached and ThreadEnds is its only sign of ending.
    ++m_Threads;
    std::thread([this, port] { Listen(port); }).detach();
}

bool KvdeskDisplayService::WaitListening(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_Lock);
    // True only once a port is bound; false on timeout, or when the service stops running before
    // binding, as when bind fails.
    return m_Changed.wait_for(lock, limit, [&] { return m_BoundPort != 0 || !Running(); }) &&
           m_BoundPort != 0;
}

void KvdeskDisplayService::Stop() {
    // Setting the mark first lets the polling loops leave: the listener within 50 ms, WaitForCode
    // within 200 ms, a console read within 10 ms; shutdown wakes calls blocked on the sockets.
    m_Stopping = true;
    {
        std::lock_guard lock(m_Lock);
        for (int socket : m_Sockets) shutdown(socket, SHUT_RDWR);
    }
    // Requests that wait for the GUI thread are served meanwhile when this is that thread.
    const bool gui = QCoreApplication::instance() != nullptr &&
                     QThread::currentThread() == QCoreApplication::instance()->thread();
    std::unique_lock lock(m_Lock);
    while (Running()) {
        // On the GUI thread a plain wait could block forever, because serving threads inside
        // Dispatch wait for this thread; events are pumped with the lock released, then a 1 ms
        // wait rechecks the counts.
        if (gui) {
            lock.unlock();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            lock.lock();
            m_Changed.wait_for(lock, std::chrono::milliseconds(1));
        } else {
            m_Changed.wait(lock);
        }
    }
}

// The last member access of each thread: once it notifies, Stop, and with it the destructor, may
// return and free this object.
void KvdeskDisplayService::ThreadEnds() {
    std::lock_guard lock(m_Lock);
    --m_Threads;
    m_Changed.notify_all();
}

void KvdeskDisplayService::Listen(int port) {
    detail::SocketGuard listener(-1);
    try {
        listener.Reset(detail::OpenTcpSocket());
        if (listener.Get() < 0)
            throw KvException("Error at socket(): %ld", static_cast<long>(errno));
        const int on = 1;
        // Lets a restarted service bind a port whose earlier connections still linger in
        // TIME_WAIT.
        setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(ListenAddress());
        address.sin_port = htons(KvdeskServicePort(port));
        if (bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            if (errno == EACCES && KvdeskServicePort(port) != 0 && KvdeskServicePort(port) < 1024)
                throw KvException(
                    "bind() failed.\nPort %u is below 1024: on this system only a "
                    "privileged user may listen there; choose a port of 1024 or "
                    "more.\n",
                    unsigned{KvdeskServicePort(port)});
            throw KvException("bind() failed.\n");
        }
        if (listen(listener.Get(), kMaxClients) != 0)
            throw KvException("Error listening on socket.\n");
        socklen_t length = sizeof address;
        // With port 0 the system picks a free port; getsockname reads the real one, and publishing
        // it wakes WaitListening.
        getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length);
        {
            std::lock_guard lock(m_Lock);
            m_BoundPort = ntohs(address.sin_port);
            m_Changed.notify_all();
        }

        // Clients until the last one has gone.
        bool served = false;
        // The service lasts one session: before any client it waits until Stop, but once a client
        // has been served, the first quiet poll with no clients left ends it. One client connects
        // and leaves, m_Clients drops back to 0, and the next 50 ms poll without a pending
        // connection breaks the loop.
        while (!m_Stopping) {
            pollfd wait{listener.Get(), POLLIN, 0};
            const bool pending = poll(&wait, 1, kListenPollMs) > 0;
            if (!pending) {
                if (served && m_Clients == 0) break;
                continue;
            }
            // SOCK_CLOEXEC keeps the socket out of programs this process starts; a failed accept
            // is skipped.
            const int socket = accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (socket < 0) continue;
            // A connection past the client limit, or one arriving while stopping, is closed at
            // once without a word.
            if (m_Stopping || m_Clients >= kMaxClients) {
                detail::CloseSocket(socket);
                continue;
            }
            served = true;
            {
                // Registered under the lock before its thread starts, so Stop can shut the socket
                // down and waits for the new thread.
                std::lock_guard lock(m_Lock);
                m_Sockets.insert(socket);
                ++m_Clients;
                ++m_Served;
                ++m_Threads;
            }
            std::thread([this, socket] { Serve(socket); }).detach();
        }
    } catch (const KvException& e) {
        // Setup failures, such as a bad LISTEN value or a failed bind, are shown in a box and end
        // the thread.
        KvMessageBox(e.what(), MB_OK);
    }
    listener.Reset(-1);
    {
        std::lock_guard lock(m_Lock);
        m_BoundPort = 0;
    }
    m_App.m_ServiceRunning = false;
    // The main frame is closed only when the app quits with its client and the service ended by
    // itself, not through Stop.
    if (m_App.m_QuitWhenClientGoes && !m_Stopping)
        if (CMainFrame* frame = m_App.GetMainFrame()) frame->Send(WM_CLOSE, 0, 0);
    ThreadEnds();
}

bool KvdeskDisplayService::WaitForCode(Connection& connection, bool first) {
    // An idle connection would hold one of the few client slots for good.
    const std::chrono::milliseconds limit =
        first ? std::chrono::milliseconds(kFirstRequestTime) : m_IdleTime.load();
    // The deadline is fixed on entry: the first request must come within kFirstRequestTime, later
    // ones within m_IdleTime counted from the end of the previous request.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!m_Stopping) {
        pollfd wait{connection.socket, POLLIN, 0};
        // Polling in 200 ms steps keeps m_Stopping checked; when it is set the loop ends and false
        // ends Serve quietly.
        if (poll(&wait, 1, 200) > 0) {
            char byte;
            // Peeking leaves the byte in the socket for KvRecvInt; 0 is an orderly close, and
            // EINTR and EAGAIN are retried.
            const long got = recv(connection.socket, &byte, 1, MSG_PEEK);
            if (got == 0) throw ClientLeft{};
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                throw KvException("Connection error (Winsockets error code %d)", errno);
            }
            return true;
        }
        if (std::chrono::steady_clock::now() <= deadline) continue;
        if (first)
            throw ProtocolError{KvException("protocol error, no request within %lld s",
                                            static_cast<long long>(kFirstRequestTime.count()))};
        throw ProtocolError{KvException("no request for %lld ms since the last one",
                                        static_cast<long long>(limit.count()))};
    }
    return false;
}

void KvdeskDisplayService::Serve(int socket) {
    Connection connection{socket};
    // Inside a request, a stalled peer makes the next send or receive give up after kStallTime
    // instead of holding this thread.
    SetTimeout(socket, SO_RCVTIMEO, kStallTime);
    SetTimeout(socket, SO_SNDTIMEO, kStallTime);
    SetKeepAlive(socket);
    // The mailbox must exist before the first reply is posted to this thread.
    KvThreadMessage none;
    KvPeekMessage(none, false);
    try {
        for (bool first = true; WaitForCode(connection, first); first = false) {
            try {
                Request(connection, KvRecvInt(socket));
            } catch (const ProtocolError&) {
                throw;
            } catch (const std::exception& e) {
                // Whatever fails inside a request leaves the stream out of step.
                throw ProtocolError{KvException("%s", e.what())};
            }
        }
    } catch (const ClientLeft&) {
    } catch (const ProtocolError& e) {
        // Nothing is shown; the reason is left on the standard error stream.
        std::fprintf(stderr, "Kvdesk display service: %s; connection closed\n", e.error.what());
    } catch (const KvException& e) {
        // A network failure between requests: shown unless Kvdesk ends with its client.
        if (!m_App.m_QuitWhenClientGoes && !m_Stopping) KvMessageBox(e.what(), MB_OK);
    }
    {
        // The socket leaves the set before it is closed, both under the lock, so Stop never shuts
        // down a descriptor that may already be reused.
        std::lock_guard lock(m_Lock);
        m_Sockets.erase(socket);
        detail::CloseSocket(socket);
        --m_Clients;
    }
    ThreadEnds();
}

void KvdeskDisplayService::Dispatch(unsigned message, std::uint32_t id, KvdeskDocTemplate* family,
                                    std::intptr_t lParam) {
    CMainFrame* frame = m_App.GetMainFrame();
    // Captured on the serving thread: handlers post their replies to this id, which TakeReply then
    // reads from this thread's mailbox.
    const std::uint32_t sender = KvGetCurrentThreadId();
    bool served = false, known = true;
    // With no main frame, or while stopping, nothing runs and served stays false, so the request
    // fails as not served.
    if (frame != nullptr && !m_Stopping) {
        detail::CallAndWait(frame, [&] {
            // Checked on the GUI thread, where windows come and go.
            if (family != nullptr) {
                KvdeskDocument* document = KvdeskDocument::FromWindowId(id);
                // Opens pass no family and id 0; other requests must name a live window of the
                // right template, so a console write aimed at an image window's id fails here.
                if (document == nullptr || document->GetDocTemplate() != family) {
                    known = false;
                    return;
                }
            }
            served = true;
            frame->Handle(message, id, lParam, sender);
        });
    }
    if (!known)
        throw ProtocolError{
            KvException("protocol error, request %u for window id %u, "
                        "which names no such window",
                        message, id)};
    if (!served) throw ProtocolError{KvException("request %u not served", message)};
}

void KvdeskDisplayService::Request(Connection& connection, std::int32_t code) {
    const int socket = connection.socket;
    KvdeskDocTemplate* const images = m_App.GetImageTemplate();
    KvdeskDocTemplate* const consoles = m_App.GetConsoleTemplate();
    KvdeskDocTemplate* const books = m_App.GetGraphBookTemplate();
    detail::WireBudget budget(kRequestBytes);
    WPARAM answer = 0;
    const auto window = [&] { return static_cast<std::uint32_t>(KvRecvInt(socket)); };
    // Requests that only name their window.
    const auto simple = [&](unsigned message, KvdeskDocTemplate* family) {
        const std::uint32_t id = window();
        Dispatch(message, id, family, 0);
    };

    switch (code) {
        // A probe carries nothing and gets no answer; it only restarts the idle time WaitForCode
        // allows.
        case KV_TCP_PROBE:
            return;
        case KV_TCP_IMAGE_OPEN: {
            OpenFields fields;
            fields.Recv(socket);
            ImageList list;
            list.Recv(socket, "open image window");
            KvDisplayOpenRequest record = fields.Record(list.Array());
            // The record lives on this stack and points into list, both valid during Dispatch;
            // ownership passes only after it returns. The reply value is sent back, 0 when none
            // was posted.
            Dispatch(KV_MSG_IMAGE_OPEN, 0, nullptr, reinterpret_cast<LPARAM>(&record));
            list.HandOver();
            TakeReply(KV_MSG_IMAGE_OPEN, answer);
            return KvSendInt(socket, static_cast<std::int32_t>(answer));
        }
        case KV_TCP_IMAGE_ADD:
        case KV_TCP_IMAGE_SET: {
            const std::uint32_t id = window();
            ImageList list;
            list.Recv(socket, code == KV_TCP_IMAGE_ADD ? "add images" : "set images");
            // The document takes the images; an empty list still names them (none).
            KvImage* none = nullptr;
            // With no images a one-slot array holding only null is passed, an empty
            // null-terminated list, rather than a null pointer.
            KvImage** array = list.Array() != nullptr ? list.Array() : &none;
            Dispatch(code == KV_TCP_IMAGE_ADD ? KV_MSG_IMAGE_ADD : KV_MSG_IMAGE_SET, id, images,
                     reinterpret_cast<LPARAM>(array));
            list.HandOver();
            return;
        }
        case KV_TCP_IMAGE_CLEAR:
            return simple(KV_MSG_IMAGE_CLEAR, images);
        case KV_TCP_IMAGE_CLOSE:
            return simple(KV_MSG_IMAGE_CLOSE, images);
        case KV_TCP_IMAGE_DETACH:
            return simple(KV_MSG_IMAGE_DETACH, images);

        case KV_TCP_CONSOLE_OPEN: {
            OpenFields fields;
            fields.Recv(socket);
            KvDisplayOpenRequest record = fields.Record(nullptr);
            Dispatch(KV_MSG_CONSOLE_OPEN, 0, nullptr, reinterpret_cast<LPARAM>(&record));
            TakeReply(KV_MSG_CONSOLE_OPEN, answer);
            return KvSendInt(socket, static_cast<std::int32_t>(answer));
        }
        case KV_TCP_CONSOLE_WRITE: {
            const std::uint32_t id = window();
            const std::string text = KvRecvString(socket);
            // The copy keeps the terminator; if Dispatch throws, the unique_ptr frees it,
            // otherwise ownership passes to the console.
            std::unique_ptr<char[]> copy(new char[text.size() + 1]);
            std::memcpy(copy.get(), text.c_str(), text.size() + 1);
            Dispatch(KV_MSG_CONSOLE_WRITE, id, consoles, reinterpret_cast<LPARAM>(copy.get()));
            copy.release();  // the console frees it
            return;
        }
        case KV_TCP_CONSOLE_READ: {
            const std::uint32_t id = window();
            // The lParam is this thread's id, to which the console posts the line once the user
            // enters it.
            Dispatch(KV_MSG_CONSOLE_READ, id, consoles, KvGetCurrentThreadId());
            // The line comes when the user has entered it: wait, watching the connection.
            while (!TakeReply(KV_MSG_CONSOLE_READ, answer)) {
                if (m_Stopping || detail::ConnectionEnded(socket))
                    throw ProtocolError{KvException("client gone during a console read")};
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // The reply's wParam is a heap text owned from here on; null gives an empty line, and
            // longer lines are cut to the wire maximum.
            std::unique_ptr<char[]> line(reinterpret_cast<char*>(answer));
            std::string text = line ? line.get() : "";
            if (text.size() > static_cast<std::size_t>(KV_MAX_WIRE_STRING))
                text.resize(static_cast<std::size_t>(KV_MAX_WIRE_STRING));
            return KvSendString(socket, text.c_str());
        }
        case KV_TCP_CONSOLE_KEYHIT:
        case KV_TCP_CONSOLE_GETKEY: {
            const unsigned message =
                code == KV_TCP_CONSOLE_KEYHIT ? KV_MSG_CONSOLE_KEYHIT : KV_MSG_CONSOLE_GETKEY;
            simple(message, consoles);
            // A console that answered another thread (or not at all): no key.
            if (!TakeReply(message, answer)) answer = code == KV_TCP_CONSOLE_KEYHIT ? 0 : KV_NO_KEY;
            return KvSendInt(socket, static_cast<std::int32_t>(answer));
        }
        case KV_TCP_CONSOLE_CLOSE:
            return simple(KV_MSG_CONSOLE_CLOSE, consoles);
        case KV_TCP_CONSOLE_DETACH:
            return simple(KV_MSG_CONSOLE_DETACH, consoles);

        case KV_TCP_BOOK_OPEN: {
            OpenFields fields;
            fields.Recv(socket);
            // After the open fields come the keep-aspect flag and a flag saying whether a book
            // follows; KvGraphBook reads the book from the socket.
            const bool keepAspect = KvRecvInt(socket) != 0;
            std::unique_ptr<KvGraphBook> book;
            if (KvRecvInt(socket) != 0) book = std::make_unique<KvGraphBook>(socket);
            KvDisplayOpenRequest record = fields.Record(book.get());
            record.keepAspectRatio = keepAspect;
            Dispatch(KV_MSG_BOOK_OPEN, 0, nullptr, reinterpret_cast<LPARAM>(&record));
            book.release();  // the window's document has it
            TakeReply(KV_MSG_BOOK_OPEN, answer);
            return KvSendInt(socket, static_cast<std::int32_t>(answer));
        }
        case KV_TCP_BOOK_CLEAR:
            return simple(KV_MSG_BOOK_CLEAR, books);
        case KV_TCP_BOOK_CLOSE:
            return simple(KV_MSG_BOOK_CLOSE, books);
        case KV_TCP_BOOK_DETACH:
            return simple(KV_MSG_BOOK_DETACH, books);
        default:
            // An unknown code is a ProtocolError, so Serve closes the connection.
            throw ProtocolError{KvException("protocol error, request code %d", code)};
    }
}
