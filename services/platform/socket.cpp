/*
 * Wraps POSIX calls for IPv4 TCP client sockets, returning errno values instead of throwing and
 * retrying calls interrupted by signals. The usual order is OpenTcpSocket, ConnectIPv4, optionally
 * SetIoTimeout, then SendAll and RecvSome, and CloseSocket at the end. The timeout set by
 * SetIoTimeout makes blocking calls fail with an error that TimedOut recognises, and
 * IoTimeoutSeconds reads it back.
 */
#include "services/platform/socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace detail {

int OpenTcpSocket() {
    // SOCK_CLOEXEC keeps the socket from being inherited by programs started with exec.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    // Requests are written as many small sends and then wait for their reply: without this,
    // a send behind an unacknowledged one waits for the peer's delayed acknowledgement.
    const int on = 1;
    if (fd >= 0) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

void CloseSocket(int fd) {
    if (fd >= 0) ::close(fd);
}

int ConnectIPv4(int fd, std::uint32_t address, std::uint16_t port) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(address);
    peer.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return 0;
    // Returns 0 on success, otherwise the errno of the failure.
    if (errno != EINTR) return errno;
    // An interrupted connect goes on in the background: wait for its outcome.
    pollfd p{fd, POLLOUT, 0};
    // Writability tells that the connect finished; SO_ERROR then tells whether it succeeded.
    while (::poll(&p, 1, -1) < 0)
        if (errno != EINTR) return errno;
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
}

int SendAll(int fd, const void* data, std::size_t count) {
    const char* bytes = static_cast<const char*>(data);
    while (count > 0) {
        // MSG_NOSIGNAL makes a closed peer give EPIPE instead of raising SIGPIPE; partial sends
        // continue from where they stopped.
        const ssize_t sent = ::send(fd, bytes, count, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes += sent;
        count -= static_cast<std::size_t>(sent);
    }
    return 0;
}

long RecvSome(int fd, void* buffer, std::size_t count) {
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, count, 0);
        // Gives the byte count, 0 when the peer closed, or -1 with errno set.
        if (got >= 0 || errno != EINTR) return static_cast<long>(got);
    }
}

bool ConnectionEnded(int fd) {
    pollfd p{fd, POLLIN, 0};
    int ready;
    while ((ready = ::poll(&p, 1, 0)) < 0)
        if (errno != EINTR) return true;
    // No pending data or event: the connection is taken as still open.
    if (ready == 0) return false;
    if (p.revents & (POLLERR | POLLNVAL)) return true;
    char byte;
    // Peeked, so the byte stays for the next RecvSome; zero bytes means the peer closed in order.
    const ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got == 0) return true;
    // No data after all (EAGAIN) is still an open connection; any other error counts as ended.
    return got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

void SetIoTimeout(int fd, std::chrono::milliseconds time) {
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(time.count() / 1000);
    // 2500 ms gives 2 seconds and 500000 microseconds.
    limit.tv_usec = static_cast<suseconds_t>(time.count() % 1000 * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// A blocking call that runs past its socket timeout fails with EAGAIN or EWOULDBLOCK, and a
// timed-out connect with EINPROGRESS.
bool TimedOut(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS;
}

double IoTimeoutSeconds(int fd, bool send) {
    timeval limit{};
    socklen_t size = sizeof limit;
    // A failed query gives 0, the same as no timeout set.
    if (::getsockopt(fd, SOL_SOCKET, send ? SO_SNDTIMEO : SO_RCVTIMEO, &limit, &size) != 0)
        return 0;
    return static_cast<double>(limit.tv_sec) + static_cast<double>(limit.tv_usec) / 1e6;
}

void WaitReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    // Errors other than an interruption end the wait without reporting.
    while (::poll(&p, 1, -1) < 0)
        if (errno != EINTR) return;
}

bool ResolveIPv4(const char* host, std::uint32_t& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Only the first address found is used.
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
    // Converted back to host order, as ConnectIPv4 expects.
    address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(found);
    return true;
}

}  // namespace detail
