// Largest erosion: `QelMaxErode` erodes a bool image by a graded element, a one-channel 32-bit
// long image whose non-zero values grade its positions (negative grades allowed). Each result
// pixel x is the lowest grade v of an element position b for which image(x - b) is false; a
// pixel whose element meets no false pixel keeps 0. With grades growing with the distance from
// the origin, that is the grade of the smallest shape that no longer fits in the foreground.
// The result lies on the region where every position of the element's box reads inside the
// image ([B + end, E + begin] on each axis, empty when the box is larger than the image), with
// the image's channels, each eroded by itself. Runs on the calling thread.
// Refusals: "QelMaxErode: Dimensions of the structuring element are not allowed" (region
// without the origin, or not one channel), then an element without a non-zero pixel (the
// displacement value array's message).
//
// `QelCompareDisplacementValues`: the ordering of offset-and-value lists by value for the sorts
// of the library (negative, zero or positive as a's value is less than, equal to or greater
// than b's; no difference is formed, so no value pair overflows). For library code only.
#pragma once

#include "imaging/core/displacement.h"
#include "imaging/core/image.h"

int QelCompareDisplacementValues(const QelDisplacementValue<QelLong>* a,
                                 const QelDisplacementValue<QelLong>* b);
int QelCompareDisplacementValues(const QelDisplacementValue<QelReal>* a,
                                 const QelDisplacementValue<QelReal>* b);

QelImage<QelLong> QelMaxErode(const QelImage<QelBool>& image, const QelImage<QelLong>& element);
