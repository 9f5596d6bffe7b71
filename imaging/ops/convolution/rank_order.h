// Rank-order and median filters: every pixel replaced by the value of a given rank among its
// neighbours under a bool structuring element (the mask element), read at p + d and not
// mirrored; each channel is filtered on its own with the same element. The result region is the
// input's region with its sides moved by the element's box (begin - element begin, end -
// element end), so every window lies inside the input; it is empty when the box is larger.
//
// Rank rule: for n values and a percentile p in [0, 100], the value at 0-based position
// k = trunc(n * p * 0.01 - 0.5) of the values sorted ascending, duplicates counted (false before
// true; in double images NaN after every number, +0.0 and -0.0 equal). The median is p = 50,
// position floor((n - 1) / 2), the lower middle value when n is even.
//
//  - `QelRankOrder`: checks "QelRankOrder: Multichannel mask elements are not allowed", the
//    element's own empty-element error, then "QelRankOrder: the percentile is out of domain
//    [0..100]" (p < 0, p > 100 or NaN). Bool counts false pixels along each row, unsigned char
//    keeps a running 256-bin histogram, the other types select in a copy of the window.
//  - `QelMedian`: "QelMedian: Multichannel mask elements are not allowed" first; bool and
//    unsigned char are `QelRankOrder(image, element, 50.0)`.
//  - `QelMedianMasked`: the median of the window pixels whose mask pixel (same coordinates and
//    channel) is false, over the input's and mask's common region shrunk by the element. Checks
//    "QelMedianMasked: Multichannel structuring elements are not allowed", then "QelMedianMasked:
//    im and mask don't have the same number of channels", then the empty element. A window with
//    no pixel left writes the input pixel at the output's own position (0 when that position
//    lies outside the input's region).
//  - The whole-image forms pool every pixel of every channel (the masked one, those of the
//    common region whose mask is false) and run on the calling thread; with no pixel to select
//    they throw "<operation>: It not works with empty images".
//
// The image forms run in parallel (`CTaskRankOrderBool`, `CTaskRankOrderByte`,
// `CTaskRankOrder<T>`, `CTaskMedian<T>`, `CTaskMedianMasked<T>`); every selection is exact, so
// the result does not depend on the number of threads.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_RANK_ORDER_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal
using QelRankOrderPixels = QelPixelList<QEL_RANK_ORDER_PIXELS>;

template <QelPixelOf<QelRankOrderPixels> T>
QelImage<T> QelRankOrder(const QelImage<T>& image, const QelImage<QelBool>& element,
                         double percentile);
template <QelPixelOf<QelRankOrderPixels> T>
T QelRankOrder(const QelImage<T>& image, double percentile);

template <QelPixelOf<QelRankOrderPixels> T>
QelImage<T> QelMedian(const QelImage<T>& image, const QelImage<QelBool>& element);
template <QelPixelOf<QelRankOrderPixels> T>
T QelMedian(const QelImage<T>& image);

template <QelPixelOf<QelRankOrderPixels> T>
QelImage<T> QelMedianMasked(const QelImage<T>& im, const QelImage<QelBool>& element,
                            const QelImage<QelBool>& mask);
template <QelPixelOf<QelRankOrderPixels> T>
T QelMedianMasked(const QelImage<T>& im, const QelImage<QelBool>& mask);
