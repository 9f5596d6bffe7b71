// Marker-controlled watersheds: an image of unsigned char, short, 32-bit long or double pixels
// flooded in increasing grey order from the positive labels of a long marker image, with the
// neighbours given by the true pixels of a one-channel bool connectivity image (relative to its
// origin, which its region must contain). Markers: > 0 a seed's label (unconnected pixels with
// one label are one region), 0 a pixel to flood, < 0 a barrier copied to the result and never
// flooded.
//
//   `QelWshRegions`  a partition without lines: each reached pixel gets the label of the flood
//                    that reaches it first
//   `QelWsh`         with watershed lines: a pixel that, when served, already touches another
//                    label becomes -1; where markers touch, the marker met first in raster order
//                    takes over the other's touching pixels, which are then flooded like any other
//
// The result is a long image on the markers' region cut by the image's, with the image's
// channels (each flooded on its own, all in one queue), over a raster framed by the
// connectivity's reach. The frame holds -2 for unsigned char and short, -1 for long and double.
// After the call each pixel of the region holds its negative marker, a label, -1 (a line of
// `QelWsh`) or 0 where no flood reached it.
//
// Serving order: lowest image value first, and among equal values the pixel queued first.
// `QelWshRegions` of unsigned char and short queues a marker's 0-neighbours at their own values;
// of long and double it queues the marker pixel itself at its own value (when it has a
// 0-neighbour), so a marker higher than its surroundings starts later there. A double image may
// hold NaN and infinities: the flood still serves every queued pixel once and ends.
//
// Refusals, before anything is built: "QelWsh: Dimensions of the connectivity image are not
// allowed", "QelWsh: Images with different number of channels are not allowed" (both
// operations). Regions that do not meet throw the framed raster's "QelRaster: It is not allowed
// create a framed raster with an empty RoD", a connectivity without a true pixel the
// displacement array's refusal. The flood runs on the calling thread; only the image's extremes
// (unsigned char and short) use the pool.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_WSH_PIXELS QelByte, QelShort, QelLong, QelReal
using QelWshPixels = QelPixelList<QEL_WSH_PIXELS>;

template <QelPixelOf<QelWshPixels> T>
QelImage<QelLong> QelWshRegions(const QelImage<T>& image, const QelImage<QelLong>& markers,
                                const QelImage<QelBool>& connectivity);

template <QelPixelOf<QelWshPixels> T>
QelImage<QelLong> QelWsh(const QelImage<T>& image, const QelImage<QelLong>& markers,
                         const QelImage<QelBool>& connectivity);
