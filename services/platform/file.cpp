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

ReplacingFile::~ReplacingFile() {
    if (m_Fd >= 0) {
        close(m_Fd);
        unlink(m_Temporary.c_str());
    }
}

bool ReplacingFile::Fail(int code, std::string& error) {
    if (m_Fd >= 0) {
        close(m_Fd);
        m_Fd = -1;
    }
    if (!m_Temporary.empty()) unlink(m_Temporary.c_str());
    m_Temporary.clear();
    error = std::strerror(code);
    return false;
}

bool ReplacingFile::Open(const std::string& link, std::string& error) {
    // A link stays a link: the file it leads to is the one replaced, from beside it.
    if (!FollowLinks(link, m_Path)) return Fail(errno, error);
    static std::atomic<unsigned> serial{0};
    m_Temporary = m_Path + ".tmp" + std::to_string(getpid()) + "-" +
                  std::to_string(serial.fetch_add(1, std::memory_order_relaxed));
    mode_t mode = 0666;  // narrowed by the umask
    struct stat existing;
    if (stat(m_Path.c_str(), &existing) == 0) {
        // A device, pipe or socket would turn into a plain file, and a file the caller may not
        // write would be replaced through the folder's permission: both are refused, as a
        // shell redirect refuses the second.
        if (!S_ISREG(existing.st_mode)) {
            m_Temporary.clear();
            error = "not a regular file";
            return false;
        }
        if (faccessat(AT_FDCWD, m_Path.c_str(), W_OK, AT_EACCESS) != 0) {
            const int code = errno;
            m_Temporary.clear();
            return Fail(code, error);
        }
        mode = existing.st_mode & 07777;
    }
    m_Fd = open(m_Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (m_Fd < 0) {
        const int code = errno;
        m_Temporary.clear();
        return Fail(code, error);
    }
    if (mode != 0666) fchmod(m_Fd, mode);
    return true;
}

bool ReplacingFile::Write(const void* data, std::size_t size, std::string& error) {
    if (m_Fd < 0) return Fail(EBADF, error);
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(m_Fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return Fail(errno, error);
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool ReplacingFile::Commit(std::string& error) {
    if (m_Fd < 0) return Fail(EBADF, error);
    if (fsync(m_Fd) != 0) return Fail(errno, error);
    const int fd = m_Fd;
    m_Fd = -1;
    if (close(fd) != 0) return Fail(errno, error);
    if (std::rename(m_Temporary.c_str(), m_Path.c_str()) != 0) return Fail(errno, error);
    m_Temporary.clear();
    return true;
}

bool ReplaceFile(const std::string& path, const void* data, std::size_t size, std::string& error) {
    ReplacingFile file;
    return file.Open(path, error) && file.Write(data, size, error) && file.Commit(error);
}

}  // namespace detail
