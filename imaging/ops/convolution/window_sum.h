// Neighbourhood sums: at every pixel, the sum of the image over a window placed there. The
// window is a set of displacements d, read at p + d (not mirrored), each channel summed on its
// own with the same window. Three ways to give it:
//  - a bool mask whose true pixels are the displacements (its origin is the output pixel); a
//    second channel lists displacements that are subtracted instead of added. Masks of other
//    channel counts: "QelSum only allows a mask with one or two channels"; a channel without a
//    true pixel throws the displacement builder's message;
//  - a `QelRect` box of displacements, both ends included, summed in separable passes along x,
//    y, z and t ("QelSum: empty rectangle is not allowed" when a begin exceeds its end). An
//    axis whose bounds are both 0 is skipped; with x skipped the first image is the input
//    itself for long, double and complex (a box of (0,0,0,0) returns the input's storage) and
//    a long copy for bool, unsigned char and short;
//  - a region: a box region takes the box path, any other becomes a mask.
// The result lies where the whole window box (of the mask's region, not of its true pixels)
// lies inside the input's region, and is empty, without error, when the box is larger.
//
// Sums of bool, unsigned char, short and long are 32-bit long sums that wrap (bool counts 0 or
// 1, unsigned char unsigned, short signed): they are exact whatever the order of addition, so
// masks whose rows are long slide along x (a mask of F pixels and E horizontal runs slides when
// F > 2E; every row restarts from a direct sum) and boxes go by running sums. Double and complex
// sums are computed the same way but summed directly again every few dozen pixels, so they keep
// the accuracy of a direct sum within a few units in the last place, not its exact bits.
//
// Exported for (R, T) = (long, bool), (long, unsigned char), (long, short), (long, long),
// (double, double), (complex, complex); the one-argument `QelSum` of a whole image is in
// stats/sums.h. The masked maximum, the correlation-coefficient map and the statistics call
// these.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"
#include "imaging/core/region.h"

// R is QelSumResult<T> (pixel_list.h).
template <class R, QelSumPixel<R> T>
QelImage<R> QelSum(const QelImage<T>& image, const QelImage<QelBool>& mask);
template <class R, QelSumPixel<R> T>
QelImage<R> QelSum(const QelImage<T>& image, const QelRect& rect);
template <class R, QelSumPixel<R> T>
QelImage<R> QelSum(const QelImage<T>& image, const QelRoDRef& region);
