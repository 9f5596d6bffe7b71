// The fuzz drivers of both libraries (services/fuzz/, imaging/core/fuzz/) hand each input to a
// reader that takes a path: the bytes go into one in-memory file per process, named through
// /proc/self/fd.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "services/platform/box.h"

namespace fuzz {

inline std::string InputFile(const std::uint8_t* data, std::size_t size) {
    static const int fd = [] {
        // Boxes have no one to answer them here.
        KvSetBoxHandler([](const KvBox&) { return IDOK; });
        return memfd_create("kvfuzz", MFD_CLOEXEC);
    }();
    if (ftruncate(fd, 0) != 0) __builtin_trap();
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) __builtin_trap();
        done += static_cast<std::size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace fuzz
