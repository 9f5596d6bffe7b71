// Helpers shared by the image file readers and writers: the two-dimensional image check of the
// writers, saving a finished file without ever leaving a half-written one, and the size checks
// that every reader makes before it allocates anything a file asks for (with those of
// services/platform/image_file.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "imaging/core/image.h"
#include "services/platform/image_file.h"

namespace detail {

// Refuses, with "No se puede escribir una imagen <format> con las dimensiones ...", an image
// whose region is empty, more than one pixel deep along z or t, or whose channel count is
// neither 1 nor 3.
void CheckFlatImage(const QelGenericImage& image, const char* format);

// Saves bytes at path through a temporary file that replaces it only once complete: false when
// the file could not be written (an existing one is then untouched).
bool SaveFile(const char* path, const void* data, std::size_t size);
inline bool SaveFile(const char* path, const std::string& bytes) {
    return SaveFile(path, bytes.data(), bytes.size());
}

// Whether a block of w x h x d x t x c pixels fits the raster limit; any factor below 1 makes
// an empty block, which always fits.
bool FitsRaster(std::int64_t w, std::int64_t h, std::int64_t d, std::int64_t t, std::int64_t c);

}  // namespace detail
