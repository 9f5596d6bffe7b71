// The skeleton graded by angle: every pixel of the Euclidean skeleton of a two-dimensional,
// one-channel bool image (the vector map, candidate list and tests of skeleton.h) is labelled by
// the angle under which it sees its two boundary points. The result is a long image over the
// input's region: 0 off the skeleton, 2 where some accepted pair of boundary points p - v_i,
// p - v_j gives c = -(v_i . v_j) / (|v_i| |v_j|) > cos(angle), 1 for the other skeleton pixels.
// The angle (radians) enters only through its cosine.
//
//   QelEuclideanSkeletonAngle: every pair that is separated (more than two apart, or two apart
//     across an object pixel) and whose bisector crosses the pixel.
//   QelEuclideanSkeletonAngle2: object by object (8-connected), pairs only between points of the
//     traced contours of the object's surrounding background (a follower that keeps the object on
//     its right), and on one contour only when the shorter way along it, cd, is at least twice
//     their city-block distance cb (cb >= 2). Every object pixel is examined.
//   QelEuclideanSkeletonAngle3: the same filter, but per object only the 8-connected piece of
//     skeleton grown from the first skeleton pixel found at the deepest plateau.
//   QelEuclideanSkeletonAngle4, 5: grown like 3, the contours replaced by chains linking the
//     background pixels 4-adjacent to the object, measured in arc length (1 and sqrt 2, or 1 and
//     2). 4 keeps a pair when e > 1 and cd > sqrt(2) e (e the Euclidean distance), 5 when cb >= 2
//     and cd >= 2 cb. A chain that ends next to no chain start (a one-pixel hole, for one) is
//     reported with the condition "0" and keeps the length it reached.
//
// Internal consistency checks go through KvVerifyFun (source "skeleton") and the work goes on
// after OK. Refusals, before anything is made: a raster with more than one plane or frame
// ("QelEuclideanSkeleton: it only allows bidimensional images"), more than one channel in the
// image ("QelEuclideanSkeleton: it don't allow multichannel images"; a one-channel view of a
// colour image passes); an empty region fails in the framed raster. Sequential.
#pragma once

#include <cstdint>

#include "imaging/core/image.h"
#include "imaging/ops/distance/skeleton.h"

QelImage<QelLong> QelEuclideanSkeletonAngle(const QelImage<QelBool>& image, double angle);
QelImage<QelLong> QelEuclideanSkeletonAngle2(const QelImage<QelBool>& image, double angle);
QelImage<QelLong> QelEuclideanSkeletonAngle3(const QelImage<QelBool>& image, double angle);
QelImage<QelLong> QelEuclideanSkeletonAngle4(const QelImage<QelBool>& image, double angle);
QelImage<QelLong> QelEuclideanSkeletonAngle5(const QelImage<QelBool>& image, double angle);

namespace detail {

// Whether the perpendicular bisector of the boundary points p - i and p - j crosses the pixel p
// (meets its row or column within (-0.5, 0.5]). The plain labelling and the object-by-object
// ones evaluate it in their own order of operations, so they may round differently right at
// +-0.5 (and differently again from the boolean skeleton).
bool SkeletonAngleCrossing(const SkeletonCandidate& i, const SkeletonCandidate& j);
bool ObjectwiseAngleCrossing(const SkeletonCandidate& i, const SkeletonCandidate& j);

// The contour filter for two points of one closed contour of `length` steps, at steps si and sj
// along it and cb apart in city-block distance: cb >= 2 and the shorter way round at least 2 cb.
bool FarAlongContour(std::int64_t si, std::int64_t sj, std::int64_t length, std::int64_t cb);

}  // namespace detail
