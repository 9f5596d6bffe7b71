// The library's native image file (.qlm) and reading any supported image file by its extension.
//
// A .qlm file is a header of 105 bytes (32-bit little-endian integers, no padding) and the raw
// pixels of a stored block:
//   0 "QelkImage\0", 10 version 1, 14 "QelRoDRect\0", 25 the region's BeginX..T, EndX..T,
//   57 pixel type, 61 raster origin X..T, 77 channel origin, 81 channel count,
//   85 extents XSz..TSz, 101 plane count CSz, 105 the block: CSz planes, x fastest.
// The region-only form stores exactly the region's box and the image's channels; the whole form
// stores the image's whole shared raster with its origins, so a view reads back as the same view.
#pragma once

#include <iosfwd>

#include "imaging/core/image.h"

void QelWriteQLM(const QelGenericImage& image, std::ostream& out, bool whole);
// The file is replaced only once it has been written completely.
void QelWriteQLM(const QelGenericImage& image, const char* path, bool whole);
// Leaves the stream just behind the image's pixels. A truncated or damaged file, or one whose
// fields describe pixels the file does not hold, throws KvExcepIOError.
QelGenericImage QelReadQLM(std::istream& in);
QelGenericImage QelReadQLM(const char* path);

// Reads a .qlm, .bmp, .jpg/.jpeg, .tif/.tiff or .png file (extension in any case) as an image
// of unsigned char.
QelImage<QelByte> QelReadImage(const char* path);
