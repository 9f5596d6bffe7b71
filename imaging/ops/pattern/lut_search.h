// Pattern comparison and search with costs from a table of pairs of unsigned char grey levels,
// one table value per pattern pixel and channel in place of the absolute difference.
//
// Tables are one-channel images of the cost type R (long or double) over a fixed box:
//  - difference table, x -255..255, y, z, t 0..0: at x = d the cost of the difference d =
//    image - pattern (first - second for the point-wise map);
//  - joint table, x 0..255, y 0..255, z, t 0..0: at (g, h) the cost of image grey level g under
//    pattern grey level h (first g, second h).
// A table is refused at the first of: begin x, end x, begin y, end y, begin z, end z, begin t,
// end t, channel count.
//
// QelPatternDiffLUT, QelPatternDiffLUT2D: point-wise, over the intersection of the two images'
// regions, channel 0 only: table(first - second), table(first, second).
// QelPatternCmpLUT, QelPatternCmpLUT2D: the map over every placement of the pattern
// (placement.h): the sum over all pattern pixels and channels of the table's costs, in the
// pattern's sweep order (longs wrapping in 32 bits), on the calling thread.
// QelSearchPatternLUT, QelSearchPatternLUT2D: the placement of least such cost below bound, in
// the task pattern (CTaskSearchPatternLUT), costs added exactly (64 bits, or double). The
// tasks share a best cost of their own, started from bound; bound is written once at the end,
// only when a placement beat it (a long cost below the long range is written as its lowest
// value), else it stays and the point is (0, 0, 0, 0). A placement is given up once its partial
// cost reaches the best, which is exact for tables without negative costs; with one task the
// point is the first placement of least cost in sweep order.
//
// Messages: channel counts "QelPatternCmpLUT: Diferent number of channels are not allowed" (the
// difference forms and QelSearchPatternLUT) or "QelPatternDiffLUT2D: ...", "QelPatternCmpLUT2D:
// ..." (QelSearchPatternLUT2D too); tables "<operation>: Incorrect LUT dimensions" (the
// difference map with QelPatternCmpLUT's); empty patterns "QelPatternCmpLUT::El patrón ha de
// tener como mínimo un pixel", "QelSearchPatternLUT::El patrón ...", "QelPatternCmpLUT2D: El
// patrón ...", "QelSearchPatternLUT2D: El patrón ...". Channels first, then the table, then the
// pattern.
//
// Exported for R = long and double (lut_search_inst.cpp).
#pragma once

#include "imaging/core/image.h"
#include "imaging/ops/pattern/compare.h"

template <QelPatternTableCost R>
QelImage<R> QelPatternDiffLUT(const QelImage<QelByte>& first, const QelImage<QelByte>& second,
                              const QelImage<R>& lut);
template <QelPatternTableCost R>
QelImage<R> QelPatternDiffLUT2D(const QelImage<QelByte>& first, const QelImage<QelByte>& second,
                                const QelImage<R>& lut);

template <QelPatternTableCost R>
QelImage<R> QelPatternCmpLUT(const QelImage<QelByte>& image, const QelImage<QelByte>& pattern,
                             const QelImage<R>& lut);
template <QelPatternTableCost R>
QelImage<R> QelPatternCmpLUT2D(const QelImage<QelByte>& image, const QelImage<QelByte>& pattern,
                               const QelImage<R>& lut);

template <QelPatternTableCost R>
QelBasePoint<int> QelSearchPatternLUT(const QelImage<QelByte>& image,
                                      const QelImage<QelByte>& pattern, const QelImage<R>& lut,
                                      R& bound);
template <QelPatternTableCost R>
QelBasePoint<int> QelSearchPatternLUT2D(const QelImage<QelByte>& image,
                                        const QelImage<QelByte>& pattern, const QelImage<R>& lut,
                                        R& bound);
