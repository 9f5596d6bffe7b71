// Writing files that hold user data without ever leaving a half-written one behind.
#pragma once

#include <cstddef>
#include <string>

namespace detail {

// A file written through a temporary file beside it, renamed over it once every write, the
// flush to disk and the close succeeded; an existing file keeps its permissions. When the path
// is a symbolic link (or a chain of them), the file it finally leads to is the one replaced,
// and the link stays. Only a regular file the caller may write is replaced: a device, pipe or
// socket, and a file without write permission for the caller, are refused. A hard-linked target
// is replaced by a new file: its other names keep the old contents. Until the commit (and when any
// step failed, or the object goes away uncommitted) the old file is untouched and no temporary file
// is left. Failures answer false with the reason in `error`.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the temporary file.
    bool Open(const std::string& path, std::string& error);
    bool Write(const void* data, std::size_t size, std::string& error);
    // Flushes to disk, closes and renames over the target.
    bool Commit(std::string& error);

private:
    bool Fail(int code, std::string& error);

    std::string m_Path, m_Temporary;
    int m_Fd = -1;
};

// Writes the bytes through a ReplacingFile.
bool ReplaceFile(const std::string& path, const void* data, std::size_t size, std::string& error);

}  // namespace detail
