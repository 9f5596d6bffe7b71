// Windowed statistics: at every pixel, the mean, the standard deviation or the variance of the
// image's values inside a window placed there, as a double image with the image's channels
// (each channel from its own, with the same window). Every statistic divides by the window's
// total weight N, never by N - 1.
//
// The window is one of:
//  - a bool mask, laid unreflected: the true pixel at d reads the image at p + d, weight 1; N is
//    the number of true pixels; the result lies on [image begin - mask begin, image end - mask
//    end] on each axis;
//  - a long or double weight image, laid reflected as a convolution: the nonzero weight at d reads
//    the image at p - d; N is the sum of the weights; the result lies on [image begin + weights
//    end, image end + weights begin];
//  - a long or double kernel, its sub-kernels applied one after the other as convolutions; N is
//    the kernel's Sum(0).
// The window's region, not the bounding box of its true or nonzero pixels, shrinks the result; a
// window larger than the image gives an empty result.
//
// With S1 and S2 the window sums of w·v and w·v² (window sums and convolutions of the image and
// of its squares):
//  - mean = S1 / N;
//  - variance = (S2 - S1² / N) / N, not clamped: rounding can leave tiny negative values;
//  - deviation = sqrt(max(0, N·S2 - S1²)) / N.
// Integer images are summed in 32-bit long, which wraps: the results are exact while S1 and S2
// fit 32 bits. With a long weight image or kernel the deviation forms N·S2 - S1² in 64 bits
// from those 32-bit values. Double weights and kernels square the image in double. N = 0 (weights
// summing to 0) gives IEEE infinities and NaN; the divisions are true divisions by N.
//
// A window of more than one channel throws "QelMean only allows a mask with one channel" (or
// QelStdDeviation, QelVariance) before anything is computed; a mask without a true pixel or
// weights without a nonzero one throw the window sum's or the convolution's message.
//
// The window sums and the combining pass run on the task pool; the results do not depend on the
// pool's size. Exported for bool, unsigned char, short and long images with every window, and
// double images with masks and double weights and kernels (windowed_inst_*.cpp).
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"
#include "imaging/ops/convolution/kernel.h"

// Images that take every window.
#define QEL_WINDOW_LONG_PIXELS QelBool, QelByte, QelShort, QelLong
using QelWindowLongPixels = QelPixelList<QEL_WINDOW_LONG_PIXELS>;
// Images that take masks and double windows.
#define QEL_WINDOW_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal
using QelWindowPixels = QelPixelList<QEL_WINDOW_PIXELS>;

#define QEL_WINDOW_STATISTIC_(Name)                                                     \
    template <QelPixelOf<QelWindowPixels> T>                                            \
    QelImage<QelReal> Name(const QelImage<T>& image, const QelImage<QelBool>& mask);    \
    template <QelPixelOf<QelWindowLongPixels> T>                                        \
    QelImage<QelReal> Name(const QelImage<T>& image, const QelImage<QelLong>& weights); \
    template <QelPixelOf<QelWindowPixels> T>                                            \
    QelImage<QelReal> Name(const QelImage<T>& image, const QelImage<QelReal>& weights); \
    template <QelPixelOf<QelWindowLongPixels> T>                                        \
    QelImage<QelReal> Name(const QelImage<T>& image, const QelKernel<QelLong>& kernel); \
    template <QelPixelOf<QelWindowPixels> T>                                            \
    QelImage<QelReal> Name(const QelImage<T>& image, const QelKernel<QelReal>& kernel)

QEL_WINDOW_STATISTIC_(QelMean);
QEL_WINDOW_STATISTIC_(QelStdDeviation);
QEL_WINDOW_STATISTIC_(QelVariance);

#undef QEL_WINDOW_STATISTIC_
