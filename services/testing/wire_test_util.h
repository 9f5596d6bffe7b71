// Test support for wire records: bytes of doubles and transforms, and socket pairs that
// capture what a writer sends or feed a reader set bytes.
#pragma once

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "services/testing/link_test_util.h"

namespace wire_test {

inline std::string Double(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    std::string bytes;
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>(bits >> (8 * i));
    return bytes;
}

inline std::string Identity() {
    std::string bytes;
    for (double v : {1.0, 0.0, 0.0, 0.0, 1.0, 0.0}) bytes += Double(v);
    return bytes + bytes;  // the inverse of the identity is the identity
}

// Everything the writer sends on one end of a socket pair.
inline std::string Capture(const std::function<void(int)>& write) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::string bytes;
    std::thread reader([&] { bytes = link_test::ReadToEnd(fds[1]); });
    try {
        write(fds[0]);
    } catch (...) {
        ::close(fds[0]);
        reader.join();
        ::close(fds[1]);
        throw;
    }
    ::close(fds[0]);
    reader.join();
    ::close(fds[1]);
    return bytes;
}

// Runs the reader on a socket whose peer sends the bytes and then closes.
inline void Feed(const std::string& bytes, const std::function<void(int)>& read) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::thread writer([&] {
        ::send(fds[1], bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ::shutdown(fds[1], SHUT_WR);
    });
    try {
        read(fds[0]);
    } catch (...) {
        writer.join();
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    writer.join();
    ::close(fds[0]);
    ::close(fds[1]);
}

}  // namespace wire_test
