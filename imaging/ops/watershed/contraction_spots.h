// Bright spots and clusters of a watershed with lines, through the region contraction graph of
// pair_graph.h. Each takes the labels as `QelWsh` leaves them (> 0 a region, -1 a line pixel, 0
// and -2 no region), two double images and a mark image, works on the box W where the labels
// and both double images meet, and returns the labels on W, framed by one pixel of -2 in x and
// y, relabelled by spot or cluster: regions outside every spot or cluster become 0, a line pixel
// whose non-negative neighbours all hold one value takes it (lines inside a spot or cluster are
// closed), any other stays -1. Values below -2 in W become 0. The largest label sizes a table of
// label + 1 entries, up to the allocator's out-of-memory exception. Each prints its steps (in
// Spanish) on the standard output and runs on the calling thread.
//
// `QelWSHBrightSpots3` (labels, brightness, gradient, marks): contracts the pair whose darker
// side is brightest first (key darker × 255 + brighter, the newest edge on ties; a region
// without pixels in W counts one), to a single merge tree. A node holding a marked pixel is a
// spot when both its parts' mean frontier gradients (over every edge each held when joined)
// are at least the highest mean gradient of an edge contracted inside it; spots are numbered in
// post-order, and each region takes the number of its outermost spot. Refuses "QelWSHBrightSpots3:
// Images with different number of channels" and, when the marks do not hold W, "QelWSHBrightSpots3:
// The mark image does not cover the work region".
//
// `QelWSHClustering1` (labels, values, second, marks): contracts the pair of least mean squared
// difference between their pixels while it is below 0.03, each union a cluster, then joins
// everything left; prints the first region's sum and square sum beside those of the values over
// W. Clusters are numbered in pre-order; regions no line joins keep clusters of their own.
// `QelWSHClustering2` (same arguments): marks the regional maxima and minima of the region
// means, joins touching extrema of one kind, grows each extremum into its plain neighbours by
// the least mean difference first, joins again, then joins everything left; the extrema are the
// clusters, numbered in pre-order, and regions that no line joins to the newest region's tree
// become 0. Both refuse "QelWSHClustering1: Images with different number of channels"
// (Clustering2 with its own name); the second image only bounds W, and the marks are not read.
//
// All three: labels of several channels fail in the copy into the work image ("out of channel
// range"), an empty labels image in its maximum, an empty W in the framed constructor. Labels
// without a region in W are reported ("graph.m_pStartRegion!=NULL", for the clusterings
// "graph.m_pStartRegion != NULL", source "wshbrightspots") and give the lines and 0 elsewhere.
#pragma once

#include "imaging/core/image.h"

QelImage<QelLong> QelWSHBrightSpots3(const QelImage<QelLong>& labels,
                                     const QelImage<QelReal>& brightness,
                                     const QelImage<QelReal>& gradient,
                                     const QelImage<QelBool>& marks);

QelImage<QelLong> QelWSHClustering1(const QelImage<QelLong>& labels,
                                    const QelImage<QelReal>& values,
                                    const QelImage<QelReal>& second,
                                    const QelImage<QelBool>& marks);

QelImage<QelLong> QelWSHClustering2(const QelImage<QelLong>& labels,
                                    const QelImage<QelReal>& values,
                                    const QelImage<QelReal>& second,
                                    const QelImage<QelBool>& marks);
