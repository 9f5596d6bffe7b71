// Two variants of the mask-form neighbourhood sum (window_sum.h), the window given as a bool
// structuring element read the same way (true pixels are displacements from the output pixel,
// its region box shrinks the result):
//  - `QelSumMasked`: the window sum where the mask is set, value elsewhere; channel c of the
//    mask decides for channel c of the result. A second element channel lists subtracted
//    displacements. Runs in parallel (`CTaskSumMasked1`, `CTaskSumMasked2`), only on the mask's
//    region inside the shrunk image region. Checks, in order: "QelSumMasked: It don't allows
//    image and mask with different number of channels", then "QelSum only allows a kernel with
//    one or two channels".
//  - `QelSumThr`: at every pixel, how many window pixels reach the threshold image's pixel at
//    the output position (for double, every window pixel unless the threshold is greater, so a
//    NaN on either side counts). One-channel elements only ("QelSumThr only allows a mask with
//    one channel"); a threshold image with fewer channels than the image is refused ("QelSumThr:
//    the threshold image has fewer channels than the image"). The result lies on the image's and
//    threshold's common region shrunk by the element, within the threshold's region. Runs on the
//    calling thread.
// Long sums and counts wrap modulo 2^32.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"
#include "imaging/ops/convolution/window_sum.h"

#define QEL_SUM_MASKED_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal
#define QEL_SUM_THR_PIXELS QelByte, QelShort, QelLong, QelReal
using QelSumMaskedPixels = QelPixelList<QEL_SUM_MASKED_PIXELS>;
using QelSumThrPixels = QelPixelList<QEL_SUM_THR_PIXELS>;

template <class R, QelSumPixel<R> T>
requires QelPixelOf<T, QelSumMaskedPixels> QelImage<R> QelSumMasked(
    const QelImage<T>& image, const QelImage<QelBool>& element, const QelImage<QelBool>& mask,
    R value);
template <class R, QelSumPixel<R> T>
requires QelPixelOf<T, QelSumThrPixels> QelImage<R> QelSumThr(const QelImage<T>& image,
                                                              const QelImage<T>& threshold,
                                                              const QelImage<QelBool>& element);
