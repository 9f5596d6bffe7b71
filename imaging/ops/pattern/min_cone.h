// The minimum cone: from a pixel (normally a local minimum) of a one-channel image, the pixels
// reached by climbing strictly upward through a connectivity, stopping where a climb would pass
// next to an unexplored pixel no higher than the level it climbs from (the ground there could
// fall toward another minimum). The result is a bool image over the image's region, true on the
// cone; the starting pixel is always in it.
//
// The connectivity is a one-channel bool image whose box holds the origin; each true pixel s
// makes p + s a neighbour of p, neighbours taken in its sweep order (a true origin changes
// nothing). The walk marks the region on a byte image framed by the connectivity's reach (frame
// 2, region 0, the cone 1), so no neighbour test needs a bound check, and keeps the pixels to
// climb from on a work stack (10,000 entries at first, doubled as needed). A pixel popped at
// value v takes, in the list's order, each unmarked neighbour q with image(q) > v none of whose
// own unmarked neighbours r has image(r) <= v; the image is read only at unmarked pixels, so
// never outside its region. Last in, first out and the list order decide the cone: a pixel
// refused from one cone pixel may join later from another.
//
// Values compare as the pixel type does (bool as bytes, short and long signed, double as
// doubles: a NaN is neither higher nor lower).
//
// Refusals, in order, before anything is made: "QelMinCone: Dimensions of the connectivity
// image are not allowed" (a box without the origin, or other than one channel), "QelMinCone:
// Multichannels images are not allowed" (also for an image without a channel), "QelMinCone: minimum
// is out of image"; then a connectivity without a true pixel, the offset builder's message.
//
// Exported for bool, short, long and double, on the calling thread (min_cone_inst.cpp).
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_MIN_CONE_PIXELS QelBool, QelShort, QelLong, QelReal
using QelMinConePixels = QelPixelList<QEL_MIN_CONE_PIXELS>;

template <QelPixelOf<QelMinConePixels> T>
QelImage<QelBool> QelMinCone(const QelImage<T>& image, QelBasePoint<int> minimum,
                             const QelImage<QelBool>& connectivity);
