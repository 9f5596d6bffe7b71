// Printed-circuit boards: the fiducial marks of a binary board image, found as the 4-connected
// regions of true pixels whose area, border and extent lie within limits, each reported by its
// centre of gravity.
//
// A region's border pixels are those with a 4-neighbour that is false or outside the image; its
// extent along x (y) is the largest minus the smallest x (y) of its border pixels, one less than
// the columns (rows) it spans. Every limit is inclusive and none is checked: an inverted range
// accepts nothing. Channels, planes and frames are searched separately, in sweep order; only x
// and y enter the centres, which are in the image's own coordinates.
//
// The three functions give the same centres and differ only in the work lists of their two
// flood fills (the first finds a region's area, the second, run only on regions of an
// accepted area, measures it):
//   PCBFiducials   two work stacks, depth first: 40,000,000 pixels taken at every call (its
//                  pages are touched only as the fill reaches them) and 900 measuring entries,
//                  each doubled when full. Prints both capacities in entries, a line each.
//   PCBFiducials2  two rings, breadth first, of 5,000 and 200 entries, doubled when full.
//                  Prints both capacities the same way.
//   PCBFiducials3  two chains of blocks of 5,000 entries (`QelWorkQueue`). Prints nothing.
// The capacities printed are those reached by the end of the call.
//
// All three run on the calling thread and leave the image as it was. The result is a block of
// n + 1 records from the low arena (scripts hold its address in a 32-bit cell): the n centres in
// the sweep order of the regions' first pixels, then {-100, -100}. The caller frees it with
// `KvFree`. A failed allocation raises KvExcepOutOfMemory after releasing every working block.
#pragma once

#include "imaging/core/image.h"

// The centre of a region, in the image's coordinates.
struct GravityCenter {
    double x;
    double y;
};
static_assert(sizeof(GravityCenter) == 16);

namespace detail {
// The record after the last centre of a result block.
inline constexpr GravityCenter GravityCenterEnd{-100, -100};
}  // namespace detail

GravityCenter* PCBFiducials(const QelImage<QelBool>& image, int minArea, int maxArea, int minExtent,
                            int maxExtent, int minBorder, int maxBorder);
GravityCenter* PCBFiducials2(const QelImage<QelBool>& image, int minArea, int maxArea,
                             int minExtent, int maxExtent, int minBorder, int maxBorder);
GravityCenter* PCBFiducials3(const QelImage<QelBool>& image, int minArea, int maxArea,
                             int minExtent, int maxExtent, int minBorder, int maxBorder);
