// Searches from every pixel through a connectivity image (a one-channel bool image whose region
// holds the origin; each true pixel is a neighbour displacement, visited in the image's sweep
// order; QelCon4 and QelCon8 are the usual ones). Both run on the calling thread; each search
// costs time in proportion to what it reaches, never to the image.
//
// QelMaxPaths: at every pixel p of a one-channel double image, the largest value of a path
// leaving p, explored breadth first for max(n, 1) levels. The first ring around p is entered
// whatever its values; later pixels only when their value is positive (or NaN). Pixels are
// processed in queue order, and each one's path value is its own value plus the largest
// non-negative path value among its neighbours already processed in this search (p included,
// whose path value is its own), taken in the connectivity's order. So an image of ones with
// QelCon8 and n = 1 gives 7 inside, 5 on the borders and 4 at the corners. A true origin pixel
// in the connectivity is ignored.
//
// QelFrontierDistance: at every true pixel p of a one-channel bool image, four channels: the
// minimum, maximum, mean and standard deviation of the Euclidean x-y distances from p to the
// frontier pixels it reaches: true pixels connected to p through true pixels all within radius
// of p, that touch a false pixel or the outside of the image. False pixels, and pixels that
// reach no frontier, get 0 in all four. The deviation is sqrt(count · Σd² - (Σd)²) / count,
// unclamped (rounding below 0 gives NaN). A radius below 0 admits nothing but p, a NaN radius
// everything.
//
// Messages: "QelMaxPaths: Multichannel images are not allowed", "QelMaxPaths: Dimensions of the
// connectivity image are not allowed" (a connectivity of other than one channel, or whose region
// misses the origin), and the same for QelFrontierDistance; a connectivity without a true pixel
// (other than the origin, for QelMaxPaths) throws the displacement builder's message.
#pragma once

#include "imaging/core/image.h"

QelImage<QelReal> QelMaxPaths(const QelImage<QelReal>& image, int n,
                              const QelImage<QelBool>& connectivity);

QelImage<QelReal> QelFrontierDistance(const QelImage<QelBool>& image, double radius,
                                      const QelImage<QelBool>& connectivity);
