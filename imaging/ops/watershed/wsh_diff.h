// Marker-controlled watersheds flooded in the order of how far a pixel lies from the mean of the
// marker that claims it, not of its value: a region grows first into what resembles its own
// seed area. Inputs, result, frame and refusals as the watersheds' (wsh.h), with these
// differences: the frame holds -1 for every pixel type, and the queue is the (key, push number)
// heap for every type.
//
//   `QelWshDiff`         with watershed lines: a served pixel that has a neighbour already
//                        holding another final label (a marker pixel included) becomes -1
//                        and spreads nothing
//   `QelWshRegionsDiff`  without lines: every reached pixel takes the label that claimed it
//
// mean(L) is the mean of the image over the pixels marked L, all channels together, measured
// once before the flood; for the integer pixel types it is truncated toward zero. The key of a
// pixel claimed by L is |mean(L) - value|, a 32-bit integer for the integer types (for long
// images taken in 64 bits and held at 2147483647) and a double for double. A marker pixel
// waits in the queue only when it has a 0-neighbour; a pixel is claimed when it is queued
// (holding its label's complement, so no other region queues it) and served by key, then in
// the order it was queued. Both refuse with the texts "QelWshDiff: Dimensions of the
// connectivity image are not allowed" and "QelWshDiff: Images with different number of
// channels are not allowed". The flood runs on the calling thread.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"
#include "imaging/ops/watershed/wsh.h"

template <QelPixelOf<QelWshPixels> T>
QelImage<QelLong> QelWshDiff(const QelImage<T>& image, const QelImage<QelLong>& markers,
                             const QelImage<QelBool>& connectivity);

template <QelPixelOf<QelWshPixels> T>
QelImage<QelLong> QelWshRegionsDiff(const QelImage<T>& image, const QelImage<QelLong>& markers,
                                    const QelImage<QelBool>& connectivity);
