// PNG files through libpng: images of one to four channels (grey, grey and alpha, RGB, RGBA)
// written with 8-bit samples; any PNG read as 8-bit samples (16-bit samples stripped, palettes
// and low bit depths expanded).
#pragma once

#include "imaging/core/image.h"

// The file is replaced only once it has been written completely.
void QelWritePNG(const QelImage<QelByte>& image, const char* path);
// A truncated or damaged file throws KvExcepIOError with libpng's text.
QelImage<QelByte> QelReadPNG(const char* path);
