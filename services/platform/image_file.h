// Small helpers of the image file readers of both libraries (service images here, the image
// library's files in imaging/core/): how much a file still holds, before anything it asks for is
// allocated, and closing a C stream on every path.
#pragma once

#include <cstdint>
#include <cstdio>
#include <new>

#include "services/kernel/exception.h"

namespace detail {

// The bytes of an open file from its current position to its end, or -1 when it cannot tell.
std::int64_t RemainingBytes(std::FILE* file);

// The file's size in bytes, -1 when it cannot be read.
std::int64_t FileSize(const char* path);

// Runs a reader: a picture too large for the memory left (an allocation that failed, in the
// reader or in a codec library) is the library's out-of-memory exception, naming the file.
template <typename Read>
auto OutOfMemoryAsKvException(const char* path, const Read& read) -> decltype(read()) {
    try {
        return read();
    } catch (const std::bad_alloc&) {
        throw KvExcepOutOfMemory("Not enough memory to read the image %s",
                                 path != nullptr ? path : "");
    }
}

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
