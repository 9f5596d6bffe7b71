// TIFF files through libtiff.
//
// `QelWriteTIFF` / `QelReadTIFF` carry images of bool, unsigned char, short, long, float and
// double samples, one channel per sample; the writer stores separate planes (LZW), the reader
// takes both plane layouts, returns the pixel type the file's sample format and bits call for
// (unsigned 16 and 32 bits as long, 1 bit as bool) and applies the mirror orientations 2, 3
// and 4 (the result then lies on mirrored, non-positive coordinates).
// `QelWriteByteTIFF` / `QelReadByteTIFF` carry unsigned char images of one or three channels;
// the byte reader takes whatever libtiff can render as RGBA.
//
// libtiff's errors are collected per file handle and thrown as "TIFF Error: <module> <text>"
// once the call returns; warnings are ignored.
#pragma once

#include "imaging/core/image.h"

// Both writers replace the file only once it has been written completely.
void QelWriteTIFF(const QelGenericImage& image, const char* path);
void QelWriteByteTIFF(const QelImage<QelByte>& image, const char* path);
// A truncated or damaged file throws KvExcepIOError.
QelGenericImage QelReadTIFF(const char* path);
QelImage<QelByte> QelReadByteTIFF(const char* path);
