// Encapsulated PostScript output of a two-dimensional image of one channel (grey, the `image`
// operator) or three (colour, `colorimage`), its pixels in hexadecimal. There is no reader.
#pragma once

#include "imaging/core/image.h"

// The file is replaced only once it has been written completely.
void QelWriteEPS(const QelImage<QelByte>& image, const char* path);
