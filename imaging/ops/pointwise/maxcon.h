// Contrast stretch: an image mapped linearly onto the byte range, its smallest value (over every
// pixel and channel) to 0 and its largest to 255. The factor 255 / (max - min) is rounded once
// and then multiplied, so the largest value gives 254 for some ranges; a flat image gives 0.
//
// Exported for bool, unsigned char, short, long, float and double (maxcon_inst.cpp).
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_MAXCON_PIXELS QelBool, QelByte, QelShort, QelLong, QelSReal, QelReal
using QelMaxconPixels = QelPixelList<QEL_MAXCON_PIXELS>;

// A new byte image on the image's region with its channels. An empty region throws
// "QelMinMax:Valor indefinido por imagen vacia". NaN pixels give 0.
template <QelPixelOf<QelMaxconPixels> T>
QelImage<QelByte> QelMaxcon(const QelImage<T>& image);
