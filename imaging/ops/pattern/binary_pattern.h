// Binary patterns (sets of feature points, such as edge pixels) matched against a binary
// feature image through distance maps the caller supplies (for instance chamfer maps), and
// voted for by chords. All run on the calling thread.
//
// The image distance map is a two-channel long image over the feature image's region: channel 0
// is each pixel's distance to the nearest feature, what the scores add and the limit tests;
// channel 1 a skip distance, turned into placements (or an angle) a rejection may jump over as
// (channel 1 - skip offset) x skip scale, the difference in 32-bit two's complement. A rejected
// placement holds 268435455 in both channels. Sums wrap in 32 bits; comparisons are signed;
// doubles become integers by truncation (QelConvertPixel: NaN and values beyond 32 bits give
// -2147483648).
//
//  - QelSearchBinaryPattern: every translation that keeps the pattern's box inside the map's.
//    Channel 0 is the forward score, the image distances under the pattern's true pixels taken in
//    the spread-out order; the first one above the limit rejects the placement and skips
//    trunc((e - skip offset) x scale) placements along the row (at least one, never past the
//    run's last placement, which is then evaluated unless the skip started there), e being
//    channel 1 at that pixel. Channel 1 is the backward score: the pattern distance map's
//    non-zero values under the image features inside the pattern's window, in its sweep order;
//    one above the pattern limit rejects that placement alone. No feature in the window scores 0.
//  - QelSearchBinaryPatternTR: translations (the map's box shrunk in x and y by trunc(R + 1), R
//    the distance of the pattern's farthest true pixel from its origin) and rotations about the
//    origin from 0 to 2 pi in steps of 1 / R, probes rounded toward zero in the placement's x-y
//    plane. Channel 0 is the smallest complete sum, channel 1 its angle (the smaller angle keeps
//    a tie), both 268435455 when no angle was complete. A probe above the limit at distance r > 0
//    jumps the angle by max(e / r, 1 / R); at r = 0, or when a jump reaches 2 pi, the placement
//    and the next trunc(e - r) - 1 ones of the run are rejected, as in the plain search.
//  - AlingTransform: votes for the pattern origin's position and rotation: every pattern chord
//    (pair of true pixels) whose length lies between the trimmed diameter D1 and the diameter D0
//    is filed by trunc(length - D1); every ordered pair of image features at a distance in
//    [D1, D0] then votes, for each pattern chord of its bin, for the origin the chord implies
//    (x, y) in the rotation bin z = trunc(((beta - alpha) / 2 pi + 1) n) mod n. The result is
//    one long channel over the image's x-y box and z 0..n-1, counting votes. A pattern of fewer
//    than 10 true pixels has no chord and gives zeros.
//
// Refusals, in order, before anything is made:
//  - QelSearchBinaryPattern: "QelSearchBinaryPattern: only a one channel feature image are
//    allowed" (feature image, then pattern), "... only a two channel image distance map are
//    allowed", "... only a one channel pattern distance map are allowed", "... Diferent region of
//    definition are not allowed" (feature image against map, then pattern against pattern map);
//    then the offset arrays' messages for a pattern without a true pixel or a pattern map
//    without a non-zero one.
//  - QelSearchBinaryPatternTR: "QelSearchBinaryPattern: only a one channel feature image is
//    allowed" (feature image, then pattern), "... only a two channel image distance map is
//    allowed", "... Different regions of definition are not allowed"; a pattern without a true
//    pixel gives the offset array's "QelDisplacementArray::FromNonZeroPixels Un elemento
//    estructurante ha de tener como mínimo un pixel", as the plain search does.
//  - AlingTransform: the "is allowed" feature message for the image, then the pattern; then
//    "AlingTransform: the number of angle bins must be at least 1".
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/point_list.h"

// The value of a rejected placement.
inline constexpr QelLong QelBinaryPatternReject = 268435455;

QelImage<QelLong> QelSearchBinaryPattern(const QelImage<QelBool>& features,
                                         const QelImage<QelLong>& distances, QelLong limit,
                                         QelLong skipOffset, const QelImage<QelBool>& pattern,
                                         const QelImage<QelLong>& patternDistances,
                                         QelLong patternLimit, double skipScale);

QelImage<QelReal> QelSearchBinaryPatternTR(const QelImage<QelBool>& features,
                                           const QelImage<QelLong>& distances, QelLong limit,
                                           QelLong skipOffset, const QelImage<QelBool>& pattern,
                                           double skipScale);

QelImage<QelLong> AlingTransform(const QelImage<QelBool>& image, const QelImage<QelBool>& pattern,
                                 int n);

namespace detail {
// The diameter of the points (first) and, after removing trunc(N / 10) - 1 times the first
// point of the current diameter's pair (the first pair met keeps a tie), the diameter left
// (last). Both 0 for fewer than 10 points. Consumes the list.
void QelTrimmedDiameters(QelPointList points, double& first, double& last);
}  // namespace detail
