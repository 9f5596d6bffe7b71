// Vector distance maps: two raster passes that hand every pixel, from its neighbours, the vector
// from its nearest site to itself together with the squared distance, and mark in a flag where
// the nearest site is ambiguous or jumps. The skeletons read these maps; the passes and the map's
// planes are shared with them (skeleton.h and the junction code).
//
// A map has planes over one framed raster geometry (one pixel of frame in x and y): D, the
// squared distance as propagated (0 at the sites); DX and DY, the pixel's x and y minus its
// site's; and, where kept, the flag. A neighbour N offers the candidate distance
// D_N + 2|dx_N| + 1 (a step along x), D_N + 2|dy_N| + 1 (along y) or D_N + 2(|dx_N| + |dy_N| + 1)
// (diagonal) with its vector plus the step, so D equals dx^2 + dy^2 whenever every step moved
// away from the site along both axes. Sums and comparisons are 32-bit, wrapping.
//
// Forward pass, region in raster order: left, upper left, upper, upper right. Backward pass,
// exactly reversed: right, lower right, lower, lower left. A strictly smaller candidate replaces
// D and the vector and clears the flag; an equal one with a different vector (by the map's rule)
// flags a tie (1).
//
// `QelSqrEuclideanDistMap2` and `QelSqrEuclideanDistMap3` return the four planes as channels 0 to
// 3 of a long image over the input's region: sites (true pixels) 0, other pixels 0x7ffffff0
// until reached; the frame holds D = 0x7ffffff0 and vector and flag 0. Flags:
//   map 2: 1 tie with any other vector; 2 the vector jumps (by more than 2 in x or y) between the
//          pixel and its right neighbour, 4 between it and its lower neighbour (backward pass,
//          when that neighbour's candidate is worse, D >= 1 and neither flag is 1)
//   map 3: 1 tie with a vector at least 2 away in x or y; then, in raster order, 2 on a pixel and
//          its left neighbour, and afterwards 3 on a pixel and its upper neighbour, where both
//          flags are 0 and the vectors jump by 2 or more (frame pixels included)
// Refusals: "QelEuclidean2DistMap: it only allows bidimensional images" (a raster with more than
// one plane or frame), "QelEuclidean2DistMap: it don't allow multichannel images", and the
// framed raster's message for an empty region. Both run on the calling thread.
#pragma once

#include <cstddef>

#include "imaging/core/image.h"

QelImage<QelLong> QelSqrEuclideanDistMap2(const QelImage<QelBool>& in);
QelImage<QelLong> QelSqrEuclideanDistMap3(const QelImage<QelBool>& in);

namespace detail {

// The "not reached" distance of the vector maps and skeletons.
inline constexpr QelLong VectorMapInfinity = 0x7ffffff0;

// The frame of the vector maps: one pixel in x and y.
inline constexpr QelRect VectorMapFrame{1, 1, 0, 0, 1, 1, 0, 0};

// The planes of a vector map, seen through one element index: the planes share one raster
// geometry, so the pixel at index i of D is at index i of every other plane, and its vertical
// neighbours are `line` elements away. flag is null when the map keeps no flags.
struct VectorMapPlanes {
    QelLong* d;
    QelLong* dx;
    QelLong* dy;
    QelLong* flag;
    std::ptrdiff_t line;
};

// The planes of images that share one raster geometry (separate images or channels of one), with
// index 0 at the region's first pixel. flag may be null.
VectorMapPlanes VectorMapPlanesOf(const QelImage<QelLong>& d, const QelImage<QelLong>& dx,
                                  const QelImage<QelLong>& dy, const QelImage<QelLong>* flag);
// The four channels of a map image.
VectorMapPlanes VectorMapPlanesOf(const QelImage<QelLong>& map);

// Which equal candidates flag a tie.
enum class VectorTies {
    Ignored,        // no flags
    AnyDifference,  // map 2
    TwoOrMore,      // map 3 and the point-form skeleton
};

// The two passes over the region (d's region and raster lead the sweeps). jumpCodes adds map 2's
// codes 2 and 4 in the backward pass.
void VectorMapForwardPass(const QelImage<QelLong>& d, const VectorMapPlanes& map, VectorTies ties);
void VectorMapBackwardPass(const QelImage<QelLong>& d, const VectorMapPlanes& map, VectorTies ties,
                           bool jumpCodes);

// Refuses a raster with more than one plane or frame, then more than one channel:
// "<name>: it only allows bidimensional images", "<name>: it don't allow multichannel images".
// An empty region passes (the framed raster refuses it).
void CheckPlanarImage(const QelImage<QelBool>& in, const char* name);

// The four-channel map of the vector maps before the passes: D 0 at the input's true pixels and
// 0x7ffffff0 elsewhere, vectors and flags 0; in the frame D = 0x7ffffff0, vector and flag 0.
QelImage<QelLong> NewVectorMap(const QelImage<QelBool>& in);
// That map after the forward and backward passes (no check).
QelImage<QelLong> PropagatedVectorMap(const QelImage<QelBool>& in, VectorTies ties, bool jumpCodes);

}  // namespace detail
