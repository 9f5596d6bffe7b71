// Whole-image sums: every sample of every channel added into one value, and the channels of each
// pixel added into a one-channel image. The sum is kept in the result type itself: integer images
// are summed in 32-bit long, wrapping modulo 2^32 (bool pixels count 1 when true, unsigned char
// is zero-extended, short sign-extended); double and complex<double> in double.
//
// Exported for (R, T) = (long, bool), (long, unsigned char), (long, short), (long, long),
// (double, double) and (complex<double>, complex<double>) (sums_inst.cpp).
#pragma once

#include <type_traits>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

// The pixel types summed, and the result type R of each: long for the integer types, the pixel
// type itself for double and complex<double>.
#define QEL_SUM_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal, QelComplex
using QelSumPixels = QelPixelList<QEL_SUM_PIXELS>;
template <class T>
using QelSumResult = std::conditional_t<std::is_integral_v<T>, QelLong, T>;
// T is summed, into R.
template <class T, class R>
concept QelSumPixel = QelPixelOf<T, QelSumPixels> && std::is_same_v<R, QelSumResult<T>>;

// The sum of every sample, added on the calling thread in sweep order; 0 for an image without
// pixels.
template <class R, QelSumPixel<R> T>
R QelSum(const QelImage<T>& image);

// A one-channel image on the image's region: at each pixel, channel 0 + channel 1 + ... added
// in channel order. Runs in the task pattern.
template <class R, QelSumPixel<R> T>
QelImage<R> QelSumChannels(const QelImage<T>& image);
