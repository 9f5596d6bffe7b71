// Small helpers of the image file readers of both libraries (service images here, the image
// library's files in imaging/core/): how much a file still holds, before anything it asks for is
// allocated, and closing a C stream on every path.
#pragma once

#include <cstdint>
#include <cstdio>

namespace detail {

// The bytes of an open file from its current position to its end, or -1 when it cannot tell.
std::int64_t RemainingBytes(std::FILE* file);

// The file's size in bytes, -1 when it cannot be read.
std::int64_t FileSize(const char* path);

// Closes a C stream on leaving the scope, unless released.
class FileCloser {
public:
    explicit FileCloser(std::FILE* file) : m_File(file) {}
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;
    ~FileCloser() {
        if (m_File) std::fclose(m_File);
    }
    std::FILE* Get() const { return m_File; }

private:
    std::FILE* m_File;
};

}  // namespace detail
