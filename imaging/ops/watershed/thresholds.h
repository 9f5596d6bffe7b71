// Image thresholds: bool images of the pixels at or above one threshold (`QelThr`) or within a
// closed interval (`QelDblThr`), on the input's region with its channel count. Comparisons are
// those of the pixel type (unsigned for unsigned char, signed for short and long); a NaN pixel
// compares false, so it is false in both; low above high gives an all-false image. Both run in
// the task pattern. Exported for unsigned char, short, 32-bit long and double.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_THRESHOLD_PIXELS QelByte, QelShort, QelLong, QelReal
using QelThresholdPixels = QelPixelList<QEL_THRESHOLD_PIXELS>;

template <QelPixelOf<QelThresholdPixels> T>
QelImage<QelBool> QelThr(const QelImage<T>& image, T threshold);

template <QelPixelOf<QelThresholdPixels> T>
QelImage<QelBool> QelDblThr(const QelImage<T>& image, T low, T high);
