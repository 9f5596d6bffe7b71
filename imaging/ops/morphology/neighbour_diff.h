// Largest neighbour differences of colour images: at each pixel x of a three-channel image, the
// largest distance between its colour and the colour of a neighbour x - b, b a true pixel of a
// bool element (the neighbours of the grey dilation):
//   QelMaxL1Diff<R,T>  the sum of the absolute channel differences (R = long for bool, byte,
//                      short and long; R = double for double)
//   QelMaxL2Diff<R,T>  the Euclidean distance (R = double for every T)
// Integer differences are 32-bit and wrap (no overflow is undefined); the L1 sum wraps in 32
// bits as well. bool pixels count as 0 and 1. A distance that is NaN never raises the result,
// which starts at 0. One-channel result on [B + end, E + begin] on each axis (empty when the
// element's box is larger than the image). Runs on the calling thread.
// Refusals, in this order: "QelMaxL1Diff: Multichannel structuring elements are not allowed",
// an element without a true pixel (the displacement array's message), "QelMaxL1Diff: images
// with %d channels are not allowed" for an input without exactly three channels (and the same
// with "QelMaxL2Diff").
#pragma once

#include "imaging/core/image.h"

template <class R, class T>
QelImage<R> QelMaxL1Diff(const QelImage<T>& image, const QelImage<QelBool>& element);

template <class R, class T>
QelImage<R> QelMaxL2Diff(const QelImage<T>& image, const QelImage<QelBool>& element);
