// Appending channels and reading a profile along a segment, on the calling thread.
//
// `QelAppendChannels<T>` stacks the channels of several images into one new image on the
// intersection of their regions: the first image's channels first, then the second's, and so
// on. `QelReadLine<T>` reads one channel along a segment of the plane (z, t = 0) into a new
// one-row image, with the walk of the line operations (drawing/line_walk.h) from (x0, y0).
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_APPEND_CHANNELS_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal, QelComplex
using QelAppendChannelsPixels = QelPixelList<QEL_APPEND_CHANNELS_PIXELS>;
#define QEL_READ_LINE_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal
using QelReadLinePixels = QelPixelList<QEL_READ_LINE_PIXELS>;

// The n images of the array, in order. Throws "AppendChannels: A NULL pointer to an array of
// images are not allowed", "AppendChannels: An array of zero images are not allowed" (a null
// first entry, or n < 1) and "AppendChannels: A NULL pointer to an image is not allowed" for a
// null later entry, before anything is built.
template <QelPixelOf<QelAppendChannelsPixels> T>
QelImage<T> QelAppendChannels(int n, const QelImage<T>* const* images);
template <QelPixelOf<QelAppendChannelsPixels> T>
QelImage<T> QelAppendChannels(const QelImage<T>& a, const QelImage<T>& b);
template <QelPixelOf<QelAppendChannelsPixels> T>
QelImage<T> QelAppendChannels(const QelImage<T>& a, const QelImage<T>& b, const QelImage<T>& c);

// The max(|x1 - x0|, |y1 - y0|) + 1 values of channel c from (x0, y0) to (x1, y1), pixel k of
// the result at (k, 0, 0, 0). An end or z outside the image's storage prints the warning
// "Coordenadas fuera de la imagen" on the standard output and goes on; a point outside the
// region (or a bad channel) throws the pixel accessor's "Pixel coordinates out of image".
template <QelPixelOf<QelReadLinePixels> T>
QelImage<T> QelReadLine(QelImage<T> image, int x0, int y0, int x1, int y1, int z, int channel);
