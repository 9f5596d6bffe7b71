// Pattern comparison maps: a pattern laid over every placement inside an image (placement.h),
// each placement costed over every pattern pixel and channel; the map has one channel and is
// indexed by placement.
//  - QelPatternCmpL1: the sum of absolute differences;
//  - QelPatternCmpL2: the sum of squared differences;
//  - QelPatternCmpMax: the largest absolute difference;
//  - QelPatternLUTCmp: a cost read per pattern pixel from a table indexed by the image's grey
//    level: the table's x, y, z box plays the pattern's box and its t axis (0..255) the grey
//    level, so table(qx, qy, qz, g) in channel c is the cost of seeing g under (qx, qy, qz).
//    Placements move along x, y and z only; the map keeps the image's t range.
// Long costs (bool, unsigned char, short and long pixels) are formed in 32-bit two's
// complement: differences of long pixels and sums wrap, with no wider accumulator (L2 of a short
// -32768 against 32767 is -131071). Double costs are summed in the pattern's sweep order.
//
// A pattern longer than the image on an axis gives an empty map. Checks: "QelPatternCmpL1:
// Diferent number of channels are not allowed" (likewise L2, Max, and "QelPatternLUTCmp: ..."),
// "QelPatternLUTCmp: The temporal coords of PatLUT are diferent of [0..255]"; an empty pattern
// (or table box) throws the value (address) array's "... Un elemento estructurante ha de tener
// como mínimo un pixel".
//
// All four run in the task pattern (CTaskPatternCmpL1, CTaskPatternCmpL2, CTaskPatternCmpMax,
// CTaskPatternLUTCmp); the maps are the same at any pool size.
// Exported for (R, T) = (long, bool), (long, unsigned char), (long, short), (long, long),
// (double, double); QelPatternLUTCmp for R = long and double (compare_inst.cpp).
#pragma once

#include "imaging/core/image.h"
#include "imaging/ops/pattern/placement.h"

// The cost types of table-driven comparisons.
template <class R>
concept QelPatternTableCost = std::is_same_v<R, QelLong> || std::is_same_v<R, QelReal>;

template <class R, QelPatternPixel<R> T>
QelImage<R> QelPatternCmpL1(const QelImage<T>& image, const QelImage<T>& pattern);

template <class R, QelPatternPixel<R> T>
QelImage<R> QelPatternCmpL2(const QelImage<T>& image, const QelImage<T>& pattern);

template <class R, QelPatternPixel<R> T>
QelImage<R> QelPatternCmpMax(const QelImage<T>& image, const QelImage<T>& pattern);

template <QelPatternTableCost R>
QelImage<R> QelPatternLUTCmp(const QelImage<QelByte>& image, const QelImage<R>& patLUT);
