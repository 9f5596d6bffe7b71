// Whole-image sums: every sample of every channel added into one value, and the channels of each
// pixel added into a one-channel image. The sum is kept in the result type itself: integer images
// are summed in 32-bit long, wrapping modulo 2^32 (bool pixels count 1 when true, unsigned char
// is zero-extended, short sign-extended); double and complex<double> in double.
//
// Exported for (R, T) = (long, bool), (long, unsigned char), (long, short), (long, long),
// (double, double) and (complex<double>, complex<double>) (sums_inst.cpp).
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

// The pixel types summed and the sum type of each: QelSumPixel (pixel_list.h).

// The sum of every sample, added on the calling thread in sweep order; 0 for an image without
// pixels.
template <class R, QelSumPixel<R> T>
R QelSum(const QelImage<T>& image);

// A one-channel image on the image's region: at each pixel, channel 0 + channel 1 + ... added
// in channel order. Runs in the task pattern.
template <class R, QelSumPixel<R> T>
QelImage<R> QelSumChannels(const QelImage<T>& image);
