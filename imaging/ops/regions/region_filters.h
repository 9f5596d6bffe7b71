// Region filters built on connected-region labelling (region_label.h): the largest region, the
// regions within an area range, and hole filling. Each is a short composition of labelling with
// pixel value counts, comparisons and look-ups, and passes on their failures (a bad connectivity
// image gives "RegionLabel: Dimensions of the connectivity image are not allowed").
#pragma once

#include "imaging/core/image.h"

// True exactly on the largest connected region of true pixels (labels 1..n, the background's
// count taken as 0); among regions of the same size, the one whose first pixel comes first in the
// sweep. An image without a true pixel gives all false.
QelImage<QelBool> QelBigRegion(const QelImage<QelBool>& image,
                               const QelImage<QelBool>& connectivity);

// True on the regions whose pixel count lies in [smallest, largest]. The background counts as a
// region of 0 pixels: a smallest area of 0 or less makes every background pixel true as well.
QelImage<QelBool> QelAreaFilter(const QelImage<QelBool>& image, int smallest, int largest,
                                const QelImage<QelBool>& connectivity);

// The image with its holes filled: the false pixels not connected, under the connectivity of the
// background, to the outside of the image (reached through a frame of one false pixel around it
// in x and y). With `QelCon4` a hole that meets the outside only at a corner stays a hole. Meant
// for one-channel, one-plane images: the background of a further channel or plane is labelled
// apart from the outside and so is filled. An empty image throws "QelAddFrame: It is not allowed
// add a frame to an empty image".
QelImage<QelBool> QelFillRegion(const QelImage<QelBool>& image,
                                const QelImage<QelBool>& connectivity);

// Grows a segmentation of the value image by merging the regions of a watershed of the relief
// image, two at a time, and returns the label image: merged regions 1.. and lines -1 (on a
// raster framed by one pixel in x and y, and in z and t where the region is wider than one,
// frame 0). Research code: it writes "QelRegionGrowing" to the standard output on entry, shows
// each merge's lines over the value image in green in a window titled "RegionGrowing", and on
// leaving writes "Salir por: " and the cost it stopped at (1e+99 when no pair was left).
//
// Seeds are the regional minima of the relief under `QelCon8`, flooded by `QelWsh` with
// `QelCon8`. Each round measures every region (pixel count and sum of values) and every pair of
// regions that a line pixel separates (line pixels touching exactly those two, and the sum of
// their relief), and merges the pair of smallest cost |mean(a) - mean(b)| + mean relief of their
// line (the first found among equals, by smaller label a, then by most recently met pair),
// while that cost is at most the threshold. The merge takes the pair's line pixels that touch
// no other region and every pixel of b into a. `unused` is accepted and ignored.
//
// Both images must have one channel ("QelRegionGrowing: It only accepts one channel images")
// and the value image must cover the relief's region ("QelRegionGrowing: The value image does
// not cover the relief image"). Failures of the minima, watershed and display pass through.
QelImage<QelLong> QelRegionGrowing(const QelImage<QelByte>& values, const QelImage<QelByte>& relief,
                                   int unused, double threshold);
