#include "services/platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace detail {

namespace {

// The file a path finally names: symbolic links followed one by one, a relative target taken
// from the folder of the link that holds it. The last name need not exist. False (errno set)
// when a link cannot be read or the chain does not end.
bool FollowLinks(const std::string& path, std::string& target) {
    constexpr int kMaxLinks = 40;  // the kernel's own limit
    target = path;
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat info;
        if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
        std::string link(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 256, '\0');
        ssize_t length;
        while ((length = readlink(target.c_str(), link.data(), link.size())) >= 0 &&
               static_cast<std::size_t>(length) == link.size())
            link.resize(link.size() * 2);
        if (length < 0) return false;
        link.resize(static_cast<std::size_t>(length));
        const std::size_t slash = target.rfind('/');
        if (link.empty() || link[0] == '/' || slash == std::string::npos)
            target = link;
        else
            target = target.substr(0, slash + 1) + link;
    }
    errno = ELOOP;
    return false;
}

}  // namespace

bool ReplaceFile(const std::string& link, const void* data, std::size_t size, std::string& error) {
    // A link stays a link: the file it leads to is the one replaced, from beside it.
    std::string path;
    if (!FollowLinks(link, path)) {
        error = std::strerror(errno);
        return false;
    }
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
