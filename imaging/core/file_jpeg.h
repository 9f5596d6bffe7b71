// Baseline JPEG files of one (grey) or three (red, green, blue) channels through libjpeg.
#pragma once

#include "imaging/core/image.h"

// Quality is clamped to 1..100. The file is replaced only once it has been written completely.
void QelWriteJPEG(const QelImage<QelByte>& image, const char* path, int quality);
// Any error or warning of the decoder (a truncated or damaged file) throws KvExcepIOError with
// the decoder's text.
QelImage<QelByte> QelReadJPEG(const char* path);
