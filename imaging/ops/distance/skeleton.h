// The Euclidean skeleton of a two-dimensional, one-channel bool image, in two forms that share
// one name and differ only in their result type:
//
//   QelEuclideanSkeleton(in), or QelEuclideanSkeleton<QelImage<QelBool>>(in): a bool image over
//     in's region, true on the pixels of in's true set through which the perpendicular bisector
//     of two of their nearest background points passes (the medial axis). The outside of the
//     region counts as background.
//   QelEuclideanSkeleton<QelArray<CSkeletonPoint>>(in): the places between in's true pixels where
//     the nearest one is ambiguous (tie points, at the pixel) or changes abruptly between a pixel
//     and its left or upper neighbour (jump points, on the bisector of the two sites, nearest the
//     pixel's centre): tie points first, then horizontal, then vertical jumps, each group in
//     raster order. A horizontal jump point farther than one pixel from its pixel's centre also
//     writes "(" Px "," Py ")" on standard output.
//
// Both propagate nearest-site vectors with the vector maps' two passes (vector_map.h). Internal
// consistency checks go through KvVerifyFun and the work goes on after OK: a candidate whose
// site is not background ("pDist[-y0*distance.GetLineSz() - x0] == 0.0", skeleton, 421), a jump
// point not equidistant from its two sites ("fabs(r-r2)<0.01", junctions, 3827 and 3878).
//
// Refusals, before anything is made: a raster with more than one plane or frame
// ("QelEuclideanSkeleton: it only allows bidimensional images"), more than one channel
// ("QelEuclideanSkeleton: it don't allow multichannel images"); an empty region fails in the
// framed raster. Sequential.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/core/array.h"
#include "imaging/core/image.h"
#include "imaging/ops/distance/vector_map.h"

// A point of the point form: where it lies, the pixel that produced it and its distance to its
// nearest site.
struct CSkeletonPoint {
    double centreX;
    double centreY;
    std::int32_t pixelX;
    std::int32_t pixelY;
    double radius;
};

template <class Result = QelImage<QelBool>>
Result QelEuclideanSkeleton(const QelImage<QelBool>& in);
template <>
QelImage<QelBool> QelEuclideanSkeleton<QelImage<QelBool>>(const QelImage<QelBool>& in);
template <>
QelArray<CSkeletonPoint> QelEuclideanSkeleton<QelArray<CSkeletonPoint>>(
    const QelImage<QelBool>& in);

namespace detail {

// The vector map the medial-axis skeletons work on: D, DX and DY as three long images over the
// input's region framed by frame (one pixel for the image form, more where a caller needs it),
// the frame and the false pixels being background (D 0, vector (0, 0)), then the two passes
// without flags. planes addresses the three (flag null).
struct SkeletonMap {
    QelImage<QelLong> d, dx, dy;
    VectorMapPlanes planes;
};
SkeletonMap BuildSkeletonMap(const QelImage<QelBool>& in, const QelRect& frame);

// A candidate of an object pixel p: the offset (x0, y0) of a neighbour's nearest background
// point seen from p, which lies at p - (x0, y0).
struct SkeletonCandidate {
    QelLong x0, y0;
};

// The candidate list of the pixel at index i, whose D is d > 0: the eight neighbours in the order
// W, NW, N, NE, E, SE, S, SW, each entering with its vector plus the step to p when its
// propagated distance stays within T = trunc(2 sqrt(d) + d + 1) (strictly for the four side
// neighbours, D_N + 2|component along the step| < T; non-strictly for the diagonals,
// D_N + 2(|dx_N| + |dy_N| + 1) <= T). Duplicates are kept. Returns the count (at most 8).
int SkeletonCandidates(const VectorMapPlanes& map, std::ptrdiff_t i, QelLong d,
                       SkeletonCandidate out[8]);

}  // namespace detail
