/*
 * Measures files with stat: the bytes left after a stream's position, or a path's whole size, and
 * -1 when stat fails or the file is not regular.
 */
#include "services/platform/image_file.h"

#include <sys/stat.h>

namespace detail {

std::int64_t RemainingBytes(std::FILE* file) {
    struct stat info;
    const long at = std::ftell(file);
    if (at < 0 || fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return info.st_size > at ? info.st_size - at : 0;
}

std::int64_t FileSize(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return info.st_size;
}

}  // namespace detail
