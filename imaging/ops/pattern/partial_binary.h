// Binary patterns matched against a binary feature image with missing points tolerated; the
// chamfer distances (16 a pixel step, 22 a diagonal one) are computed inside.
//
// The pattern comes as two bool images over one region: the pattern points, features the image
// should have, and the no-pattern zone, where it should have none. With thr = 16 x the maximum
// distance (in pixels), every placement p (the pattern's box inside the image's) gets four long
// channels:
//   0 missing: the pattern points whose image distance exceeds thr;
//   1 nearness: the image distances of the others, summed and shifted right by 4 (whole pixels);
//   2 intruders: the image features in the zone deeper than thr (depth: the distance to the
//     nearest pattern-region pixel outside the zone);
//   3 intrusion depth: the depths of the others, summed and shifted right by 4.
// Sums wrap in 32 bits; thr is clamped to the largest long.
//  - QelSearchParcialBinaryPattern: every placement evaluated.
//  - QelFastSearchParcialBinaryPattern: placements taken in raster order; one with more than
//    maxMissing missing points keeps only channel 0 (its missing count) and marks the undecided
//    placements of its four-connected neighbourhood as rejected (268435455 in channel 0), as many
//    levels as the histogram of its points' excess distances says it is far from acceptable
//    (at least one level); a marked placement is never evaluated, and channels 1 to 3 of every
//    placement not accepted hold -1. The result's raster has a one-pixel margin in x and y whose
//    channel 0 holds 268435455. The sixth argument is not used.
// Both run on the calling thread.
//
// Refusals, in order: "QelSearchBinaryPattern: only a one channel feature image are allowed"
// (image, pattern or zone), "QelSearchBinaryPattern: pattern and no parttern has differen RoD",
// "QelSearchBinaryPattern: negative maxDistance"; then a pattern without a true pixel and a zone
// without one, by the offset arrays; the fast form with no placement, by its framed raster.
#pragma once

#include "imaging/core/image.h"

QelImage<QelLong> QelSearchParcialBinaryPattern(const QelImage<QelBool>& image,
                                                const QelImage<QelBool>& pattern,
                                                const QelImage<QelBool>& noPattern,
                                                int maxDistance);

QelImage<QelLong> QelFastSearchParcialBinaryPattern(const QelImage<QelBool>& image,
                                                    const QelImage<QelBool>& pattern,
                                                    const QelImage<QelBool>& noPattern,
                                                    int maxDistance, int maxMissing, int unused);
