// Area dilation and erosion: every pixel gets a value gathered from a connected set of `area`
// pixels grown from it through a connectivity image in grey-level order. From each pixel a
// flood repeatedly takes the highest (dilation) or lowest (erosion) pixel on its border until
// `area` pixels are taken (or the pixel's connected part of the region is exhausted):
//   QelDilateArea   the maximum of the pixels taken by the highest-first flood
//   QelErodeArea    the minimum of the pixels taken by the lowest-first flood
//   QelSumMaxArea   the 32-bit sum (wrapping) of the bytes taken by the highest-first flood
//   QelSumMinArea   the same over the lowest-first flood
// The start pixel counts as taken: `area` = 1 gives the input's values, `area` <= 0 the start
// value everywhere (T's least value for the dilation, its greatest for the erosion, 0 for the
// sums; for doubles the largest finite double and its negative, not infinities).
//
// The connectivity is a one-channel bool image whose region holds the origin; each true pixel at
// b makes p + b a neighbour of p, used as it stands (not reflected). Every channel is flooded by
// itself. Ties between equal border pixels are settled by the pixel heap's rules (an entry rises
// only above a strictly worse parent, the left child wins a tie), which decide what a flood
// reaches across plateaus.
//
// Doubles: the heap and the accumulator order NaN below every number, -infinity included. The
// dilation therefore takes NaN pixels last and never returns them (a flood of NaN alone gives
// the start value), the erosion takes them first and returns NaN when it meets one. -0 and +0
// are equal.
//
// Refusals, in this order: "QelDilateArea: Dimensions of the connectivity image are not allowed"
// (region without the origin, or not one channel; all four operations), an empty input (the
// framed raster's message), a connectivity without a true pixel (the displacement array's).
//
// Value dilation: `QelDilateValue` spreads the value v of every true mask pixel p over the true
// mask pixels within Euclidean distance v - 1 of p that are connected to p (through the
// connectivity, used as it stands) by pixels of that ball; each pixel reached takes the larger
// of its value and v. The result starts as a copy of the input; a value of 1 or less, a negative
// one, and (doubles) NaN spread nothing. The ball test uses every axis: the distance is taken
// from the displacement to p, whatever path the breadth-first flood took, its squares summed in
// 64 bits.
// Refusals, in this order: the connectivity message above, "QelDilateValue: The mask must have
// the region and at least the channels of the image" (another region or fewer channels), an
// empty input (the framed raster's message), a mask with more channels than the image ("out of
// channel range"), a connectivity without a true pixel.
//
// All five run on the calling thread; each call keeps its own state.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"
#include "imaging/ops/morphology/pixels.h"

template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelDilateArea(const QelImage<T>& image, int area,
                          const QelImage<QelBool>& connectivity);

template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelErodeArea(const QelImage<T>& image, int area, const QelImage<QelBool>& connectivity);

QelImage<QelLong> QelSumMaxArea(const QelImage<QelByte>& image, int area,
                                const QelImage<QelBool>& connectivity);

QelImage<QelLong> QelSumMinArea(const QelImage<QelByte>& image, int area,
                                const QelImage<QelBool>& connectivity);

template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelDilateValue(const QelImage<T>& image, const QelImage<QelBool>& mask,
                           const QelImage<QelBool>& connectivity);
