// Uncompressed Windows bitmaps. The writer stores one channel as 8 bits with a grey palette and
// three channels as 24 bits (red in channel 0, stored blue, green, red), rows bottom-up; the
// reader takes 1, 8, 24 and 32 bits per pixel, top row first at y = 0.
#pragma once

#include "imaging/core/image.h"

// The file is replaced only once it has been written completely.
void QelWriteBMP(const QelImage<QelByte>& image, const char* path);
// A truncated or damaged file throws KvExcepIOError.
QelImage<QelByte> QelReadBMP(const char* path);
