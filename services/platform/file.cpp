#include "services/platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace detail {

bool ReplaceFile(const std::string& path, const void* data, std::size_t size, std::string& error) {
    static std::atomic<unsigned> serial{0};
    const std::string temporary = path + ".tmp" + std::to_string(getpid()) + "-" +
                                  std::to_string(serial.fetch_add(1, std::memory_order_relaxed));
    mode_t mode = 0666;  // narrowed by the umask
    struct stat existing;
    if (stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        mode = existing.st_mode & 07777;
    }
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    if (mode != 0666) fchmod(fd, mode);
    const char* bytes = static_cast<const char*>(data);
    std::size_t left = size;
    int failure = 0;
    while (left > 0 && failure == 0) {
        const ssize_t written = write(fd, bytes, left);
        if (written < 0) {
            if (errno != EINTR) failure = errno;
            continue;
        }
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
    if (failure == 0 && fsync(fd) != 0) failure = errno;
    if (close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
    if (failure != 0) {
        unlink(temporary.c_str());
        error = std::strerror(failure);
        return false;
    }
    return true;
}

}  // namespace detail
