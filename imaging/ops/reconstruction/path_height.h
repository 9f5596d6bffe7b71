// The minimum path height: the lowest pass between two sets of pixels over a landscape of byte
// heights. Among the paths from a pixel of A (not in B) to a pixel of B, each step a neighbour
// under the connectivity image and every pixel within the common region of A, B and H, it finds
// one whose highest height is as low as possible and returns that height; the heights of the
// two end pixels do not count, so a source beside a destination gives 0.
//
// The flood runs from every source at level 0 through 256 first-in-first-out buckets, one per
// height, served from the lowest non-empty level and within a level in arrival order; the first
// destination seen is seen from the minimum path height. One thread, no tasks.
//
// Refusals, in this order: "QelMinimunPathHeigh: Dimensions of the connectivity image are not
// allowed", "QelMinimunPathHeigh: Different number of channels" (A, B and H must agree), a
// connectivity without a true pixel (the displacement array's message), and
// "QelMinimunPathHeigh:Destination not reached" when no path exists (no source, no destination,
// regions that do not meet, walls of higher ground than any path can cross: none).
#pragma once

#include "imaging/core/image.h"

unsigned char QelMinimunPathHeigh(const QelImage<QelBool>& a, const QelImage<QelBool>& b,
                                  const QelImage<QelByte>& heights,
                                  const QelImage<QelBool>& connectivity);
