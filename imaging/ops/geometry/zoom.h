// Zoom by replication: every input pixel becomes a block of N x M equal pixels (N columns, M
// rows); z, t and the channels are not enlarged. Pixels are copied bit for bit.
//
// Pixel types: bool, unsigned char, short, long, float and double.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_ZOOM_PIXELS QelBool, QelByte, QelShort, QelLong, QelSReal, QelReal
using QelZoomPixels = QelPixelList<QEL_ZOOM_PIXELS>;

// The zoomed image on (N * BeginX, M * BeginY)-(N * (EndX + 1) - 1, M * (EndY + 1) - 1): result
// pixel (x, y) is input pixel (floor(x / N), floor(y / M)). N = M = 1 returns the input's own
// handle; an empty input gives an empty result. Refuses factors below 1, a region that is not
// a box, and bounds that leave the 32-bit coordinates.
template <QelPixelOf<QelZoomPixels> T>
QelImage<T> QelZoom2D(const QelImage<T>& image, int n, int m);
