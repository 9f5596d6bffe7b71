// Writing files that hold user data without ever leaving a half-written one behind.
#pragma once

#include <cstddef>
#include <string>

namespace detail {

// Writes the bytes to a temporary file beside path and renames it over path once every write,
// the flush to disk and the close succeeded; an existing file keeps its permissions. When path
// is a symbolic link (or a chain of them), the file it finally leads to is the one replaced,
// and the link stays. False with the reason in error otherwise, and then the old file is
// untouched and no temporary file is left.
bool ReplaceFile(const std::string& path, const void* data, std::size_t size, std::string& error);

}  // namespace detail
