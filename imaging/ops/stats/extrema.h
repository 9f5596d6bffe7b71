// Whole-image extremes: the largest and the smallest value over every pixel of every channel of
// an image's region. The region is cut into the task pattern's parts, each task reduces its
// part, and the calling thread folds the parts' results in task order.
//
// Bool pixels order as their stored bytes (false < true). Float and double images ignore NaN
// pixels; an image of NaN pixels only gives NaN.
//
// Exported for bool, unsigned char, short, long, float and double (extrema_inst.cpp).
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_EXTREMA_PIXELS QelBool, QelByte, QelShort, QelLong, QelSReal, QelReal
using QelExtremaPixels = QelPixelList<QEL_EXTREMA_PIXELS>;

// The largest value. An empty region throws "QelMax:Valor indefinido por imagen vacia".
template <QelPixelOf<QelExtremaPixels> T>
T QelMax(const QelImage<T>& image);

// The smallest value. An empty region throws "QelMin:Valor indefinido por imagen vacia".
template <QelPixelOf<QelExtremaPixels> T>
T QelMin(const QelImage<T>& image);

// Both at once. An empty region throws "QelMinMax:Valor indefinido por imagen vacia" and
// leaves min and max untouched, as does any failure.
template <QelPixelOf<QelExtremaPixels> T>
void QelMinMax(const QelImage<T>& image, T& min, T& max);
