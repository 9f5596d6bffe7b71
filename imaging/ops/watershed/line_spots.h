// Spots on a watershed with lines: label images as `QelWsh` leaves them (regions 1..max, lines
// -1) turned into the region-adjacency graph of spot_graph.h, reduced by joining the two regions
// of a two-region edge again and again, and the merge tree read for spots. Each returns the
// labels relabelled by spot on a raster framed by one pixel in x and y holding -2: spot labels,
// 0 for regions outside every spot, -1 for the lines left (lines inside one spot, or between
// two regions outside every spot, are closed).
//
// `QelWSHGradientSpots2`: joins the edge of least mean gradient first (the newest on ties)
// until no two-region edge is left. Every marker region (one holding a true marker pixel) picks,
// on its way from its leaf to the root, the node that best separates it from its neighbours in
// brightness (largest between-class variance, the nearer to the leaf on ties); each picked node
// is an output label, numbered in leaf order from 1 (a node picked twice keeps its first), and a
// region takes the label of the lowest picked node above it. The image, gradient and markers
// are read on the labels' region, in their channel 0. Prints its counts and opens an "Edges"
// window (line levels, gradient, line contrast, line separation, the grey picture).
//
// `QelWSHBrightSpots2`: works on the labels' region cut by the image's and the gradient's.
// Regions no brighter neighbour touches (across an edge's first two regions) are local maxima;
// regions join by the darker side's mean brightness, then the brighter's (the brightest pairs
// first; the newest edge on full ties). Regions no line joins are chained under joining nodes,
// which are never spots. Spots are numbered in pre-order: each local maximum, and each union
// holding one whose merged edge's mean gradient is below both parts' mean boundary gradients.
// Walking up from each local maximum, a spot whose father is no spot keeps its label only if its
// boundary gradient is not below the highest met so far on the way (so labels need not be
// consecutive). The outermost spot labels every region below it. Prints its steps and opens a
// "Maxima" window (the maxima, the coloured result, the image with the lines in green, the
// image, the gradient with the lines, the gradient).
//
// Refusals, before anything is built: "QelWSHGradientSpots2: The images do not cover the
// labels' region" (an image, gradient or marker region that does not hold the labels' region),
// "QelWSHBrightSpots2: Images with different number of channels". An empty labels image fails
// in its maximum, regions without a common pixel in the framed working image, labels of several
// channels in the copy into it ("out of channel range"). Graph checks are reported through
// `KvVerifyFun` and the call goes on: line pixels touching a single region leave one-region
// edges that are never joined, which the gradient spots' final checks report. The largest label
// sizes a table of label + 1 entries, so a label far beyond the regions' count costs memory, up to
// the allocator's out-of-memory exception. Both run on the calling thread.
#pragma once

#include "imaging/core/image.h"

QelImage<QelLong> QelWSHGradientSpots2(const QelImage<QelLong>& labels,
                                       const QelImage<QelByte>& image,
                                       const QelImage<QelReal>& gradient,
                                       const QelImage<QelBool>& markers);

QelImage<QelLong> QelWSHBrightSpots2(const QelImage<QelLong>& labels,
                                     const QelImage<QelByte>& image,
                                     const QelImage<QelReal>& gradient);
