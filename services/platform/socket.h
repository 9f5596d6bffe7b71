// POSIX sockets for the TCP display link and the mail sender: the few calls they make, with
// the loops and flags every caller needs (sends never raise SIGPIPE, interrupted calls retry).
// Failures come back as errno values; the callers turn them into their own messages.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace detail {

// An IPv4 TCP stream socket (close-on-exec, small sends not delayed); -1 with errno set on
// failure.
int OpenTcpSocket();
// Closes the descriptor; -1 is ignored.
void CloseSocket(int fd);
// Connects to address:port (host byte order); 0, or the errno of the failure.
int ConnectIPv4(int fd, std::uint32_t address, std::uint16_t port);
// Sends every byte, looping over partial sends; 0, or the errno of the failure.
int SendAll(int fd, const void* data, std::size_t count);
// One receive of at most count bytes: the count received, 0 when the peer has closed, -1 with
// errno set on failure.
long RecvSome(int fd, void* buffer, std::size_t count);
// True when, without waiting, the connection is seen to be over: the peer's end of stream is
// pending, or the socket has failed. (A send to a peer that has closed can still succeed once.)
bool ConnectionEnded(int fd);
// Limits each later send, receive and connect on fd to time without progress; a call that runs
// out of it fails with an errno for which TimedOut is true. Zero waits for ever.
void SetIoTimeout(int fd, std::chrono::milliseconds time);
// True for the errno of a send or receive that ran out of its time.
bool TimedOut(int error);
// The limit SetIoTimeout set on fd's sends (or receives), in seconds; 0 for none.
double IoTimeoutSeconds(int fd, bool send);
// Waits, without the receive limit, until data or the peer's end of stream is there (or the
// socket has failed): for replies that wait on a person.
void WaitReadable(int fd);
// The first IPv4 address of the host name; false when it cannot be resolved.
bool ResolveIPv4(const char* host, std::uint32_t& address);

// Keeps a descriptor and closes it when it goes out of scope, unless released.
class SocketGuard {
public:
    explicit SocketGuard(int fd) : m_Fd(fd) {}
    ~SocketGuard() { CloseSocket(m_Fd); }
    SocketGuard(const SocketGuard&) = delete;
    SocketGuard& operator=(const SocketGuard&) = delete;

    int Get() const { return m_Fd; }
    // Closes the descriptor held and keeps fd instead.
    void Reset(int fd) {
        CloseSocket(m_Fd);
        m_Fd = fd;
    }
    int Release() {
        const int fd = m_Fd;
        m_Fd = -1;
        return fd;
    }

private:
    int m_Fd;
};

}  // namespace detail
