// Kvdesk's TCP display service: programs outside Kvdesk (an interpreter hosted by Kvterm, any
// program on Kvbase) open and fill consoles, image windows and display-book windows over TCP.
//
// A listening thread accepts clients on the service port; each client is served on a thread of
// its own, which reads its requests and replays each one as the window request the in-process
// clients send (services/kernel/display_link.h, services/book/kvdisplay.h), through the main frame
// on the GUI thread, where requests are served one at a time. Answers come back to the client's
// thread as thread messages and go out on its socket.
//
// The peer is not trusted. Everything read is checked before it is used or allocated from:
// string lengths, image counts (at most 255) and sizes, books (their checked reader), the
// memory one request may take, and window ids, which must name a live window of the request's
// family (a console id under an image code is refused). A violation, or any failure while a
// request is read, is a protocol error: that connection is closed and what was read of the
// request is freed; no box is shown and the other clients go on. A code outside the table is a
// protocol error too.
//
// The work a peer can cause is bounded: at most kMaxClients connections (more are closed at
// once), a first request within kFirstRequestTime of connecting and each further one within
// kIdleTime of the last (a console read waits for its line as long as the user takes), each
// request read whole with progress at least every kStallTime, kRequestBytes of images, points
// and element records per request. A slow or vanished client only holds its own thread;
// keep-alive probes notice a peer that has gone without closing.
//
// The service ends when its last client has gone (or when it is stopped); with the
// application's quit mark it then sends WM_CLOSE to the main frame, which is the normal exit.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

class CKvdeskApp;
class KvdeskDocTemplate;

class KvdeskDisplayService {
public:
    static constexpr int kMaxClients = 64;
    static constexpr std::int32_t kMaxImages = 255;
    static constexpr std::int64_t kRequestBytes = std::int64_t{1} << 30;
    static constexpr std::chrono::seconds kFirstRequestTime{30};
    static constexpr std::chrono::seconds kStallTime{30};
    static constexpr std::chrono::seconds kIdleTime{60};

    explicit KvdeskDisplayService(CKvdeskApp& app);
    // Stops the service (see Stop).
    ~KvdeskDisplayService();
    KvdeskDisplayService(const KvdeskDisplayService&) = delete;
    KvdeskDisplayService& operator=(const KvdeskDisplayService&) = delete;

    // Starts the listening thread on the low 16 bits of port. The caller has set the
    // application's running mark; the thread clears it when the service ends.
    void Start(int port);
    // Ends the service: no more clients are taken, open connections are closed, and the call
    // returns once every thread of the service has ended (on the GUI thread it serves the
    // pending requests meanwhile). Does not ask the application to exit.
    void Stop();

    // True from Start until the service has ended.
    bool Running() const { return m_Threads.load() != 0; }
    // The port bound (useful after a start on port 0), 0 before the socket is bound.
    int BoundPort() const { return m_BoundPort.load(); }
    // Clients served so far, and clients connected now.
    int ClientsServed() const { return m_Served.load(); }
    int ClientsConnected() const { return m_Clients.load(); }

    // Waits until the service has bound its socket or ended; false when it ended first or the
    // time passed.
    bool WaitListening(std::chrono::milliseconds limit);
    // How long a connection may stay idle between requests (kIdleTime; tests shorten it).
    void SetIdleTime(std::chrono::milliseconds time) { m_IdleTime = time; }

private:
    struct Connection;

    void Listen(int port);
    void Serve(int socket);
    void Request(Connection& connection, std::int32_t code);
    bool WaitForCode(Connection& connection, bool first);
    // Runs the window request on the GUI thread through the main frame, after checking there
    // that id names a live window of the family (null: the application). Throws a protocol
    // error when the id is refused or the request could not run; the caller still owns the
    // request's payload then.
    void Dispatch(unsigned message, std::uint32_t id, KvdeskDocTemplate* family,
                  std::intptr_t lParam);
    void ThreadEnds();

    CKvdeskApp& m_App;
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::set<int> m_Sockets;  // the clients' sockets, shut down by Stop
    std::atomic<int> m_Threads{0};
    std::atomic<int> m_Clients{0};
    std::atomic<int> m_Served{0};
    std::atomic<int> m_BoundPort{0};
    std::atomic<bool> m_Stopping{false};
    std::atomic<std::chrono::milliseconds> m_IdleTime{kIdleTime};
};

// The port a number entered by the user binds: its low 16 bits.
inline std::uint16_t KvdeskServicePort(int port) {
    return static_cast<std::uint16_t>(static_cast<unsigned>(port) & 0xFFFFu);
}
