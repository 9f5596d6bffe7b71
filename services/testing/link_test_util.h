// Test peers for the display link, the consoles and the mail sender: a TCP server on 127.0.0.1
// that serves one client on a thread of its own, byte builders for the wire encoding, and a
// settings file of the test's own in place of Kvbase.ini.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "services/kernel/display_link.h"
#include "services/platform/ini.h"
#include "services/testing/temp_files.h"

namespace link_test {

// Bytes in the wire encoding.
class Wire {
public:
    Wire& Int(std::int32_t value) {
        for (int i = 0; i < 4; ++i)
            m_Bytes += static_cast<char>(static_cast<std::uint32_t>(value) >> (8 * i));
        return *this;
    }
    Wire& Str(const std::string& text) {
        Int(static_cast<std::int32_t>(text.size()));
        m_Bytes += text;
        return *this;
    }
    Wire& Raw(const std::string& bytes) {
        m_Bytes += bytes;
        return *this;
    }
    const std::string& Bytes() const { return m_Bytes; }
    operator const std::string&() const { return m_Bytes; }

private:
    std::string m_Bytes;
};

// Waits for data so that a peer that sends too little fails the test instead of hanging it.
inline bool WaitReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 20000) == 1;
}

// Exactly count bytes, or fewer when the peer closes or stays silent.
inline std::string ReadBytes(int fd, std::size_t count) {
    std::string bytes;
    char buffer[4096];
    while (bytes.size() < count && WaitReadable(fd)) {
        const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

// Everything up to the peer's end of stream.
inline std::string ReadToEnd(int fd) {
    std::string bytes;
    char buffer[4096];
    while (WaitReadable(fd)) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

inline void SendBytes(int fd, const std::string& bytes) {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

// Listens on 127.0.0.1 at a port of the system's choice; Serve runs the handler on the first
// client that connects, on a thread of its own, and closes the connection after it.
class TestServer {
public:
    TestServer() {
        m_Listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(m_Listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(m_Listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(m_Listener, 4) != 0 ||
            ::getsockname(m_Listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            ADD_FAILURE() << "test server cannot listen";
        m_Port = ntohs(address.sin_port);
    }
    ~TestServer() {
        Join();
        StopListening();
    }
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int Port() const { return m_Port; }
    std::string Address() const { return "LOCALHOST:" + std::to_string(m_Port); }

    void Serve(std::function<void(int fd)> handler) {
        m_Thread = std::thread([this, handler = std::move(handler)] {
            if (!WaitReadable(m_Listener)) {
                ADD_FAILURE() << "no client came";
                return;
            }
            const int fd = ::accept(m_Listener, nullptr, nullptr);
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            handler(fd);
            ::close(fd);
        });
    }
    void Join() {
        if (m_Thread.joinable()) m_Thread.join();
    }
    // True when a client has connected and not been accepted.
    bool ClientWaiting() const {
        pollfd p{m_Listener, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }
    void StopListening() {
        if (m_Listener >= 0) ::close(m_Listener);
        m_Listener = -1;
    }

private:
    int m_Listener = -1;
    int m_Port = 0;
    std::thread m_Thread;
};

// A port on which nothing listens (held bound, so nobody else takes it meanwhile).
class RefusingPort {
public:
    RefusingPort() {
        m_Fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(m_Fd, reinterpret_cast<sockaddr*>(&address), size);
        ::getsockname(m_Fd, reinterpret_cast<sockaddr*>(&address), &size);
        m_Port = ntohs(address.sin_port);
    }
    ~RefusingPort() { ::close(m_Fd); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int Port() const { return m_Port; }

private:
    int m_Fd;
    int m_Port;
};

// The display link reads [TCP_DISPLAY_SERVER] from a file of the test's own; the link is closed
// and the window unbound before and after.
class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        detail::SetDisplayLinkIniPath(m_Ini);
        KvDisconnectIOServer();
    }
    void TearDown() override {
        KvDisconnectIOServer();
        detail::SetDisplayLinkIniPath("");
        detail::SetDisplayLinkTimeout({});
    }
    void Configure(const std::string& server, const std::string& run = "") {
        KvIniWrite(m_Ini, "TCP_DISPLAY_SERVER", "SERVER", server);
        KvIniWrite(m_Ini, "TCP_DISPLAY_SERVER", "RUN", run);
    }

    kvtest::TempDir m_Dir;
    const std::string m_Folder = m_Dir.Path();
    const std::string m_Ini = m_Folder + "/Kvbase.ini";
};

}  // namespace link_test
