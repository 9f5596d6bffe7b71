// Neighbourhood greater and less counts: for every pixel, the values under two structuring
// elements, tagged by element, ordered by value, and one count per pixel and channel telling how
// the first element's values stand against the second's.
//
// The count is the number of pairs (v1, v2), v1 a value under se1 and v2 one under se2, in
// which v1 is greater than v2 (`QelGreaterCnt`), or not greater than v2 (`QelLessCnt`):
// walking the ordered list, each se1 entry adds the number of se2 entries already passed. The
// two orders are each other's reverse, so the counts of one pixel add up to n1 * n2.
//
// The result is defined where both elements' boxes lie inside the image's box; the elements
// are one-channel bool images applied within each channel of the image. Both run on the calling
// thread. Double values order numerically, with NaN above every number.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_NEIGHBOUR_COUNT_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal
using QelNeighbourCountPixels = QelPixelList<QEL_NEIGHBOUR_COUNT_PIXELS>;

template <QelPixelOf<QelNeighbourCountPixels> T>
QelImage<QelLong> QelGreaterCnt(const QelImage<T>& image, const QelImage<QelBool>& se1,
                                const QelImage<QelBool>& se2);
template <QelPixelOf<QelNeighbourCountPixels> T>
QelImage<QelLong> QelLessCnt(const QelImage<T>& image, const QelImage<QelBool>& se1,
                             const QelImage<QelBool>& se2);
