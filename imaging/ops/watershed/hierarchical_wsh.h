// Hierarchical watersheds: the watershed with lines (`QelWsh<U>`, wsh.h) of a relief from its
// markers, its regions merged pairwise, lightest boundary first, into a merge tree (wsh_tree.h),
// and the tree read back onto the lines or cut into new regions. A region's weight is the mean
// relief over the line pixels that border it when it is merged.
//
//   `QelHierarchicalWshDiff`   a double image on the watershed's region: 0 off the lines; a line
//                              pixel holds the largest weight met from the regions around it up
//                              to, not including, the union that first joins them all
//   `QelHierarchicalWshDiff2`  a long image on the watershed's region: the tree nodes whose
//                              weight reaches the threshold and is a strict local maximum on a
//                              leaf-to-root path become labels 1..K in pre-order; regions under
//                              none get 0; lines stay -1 only between two different labels (0
//                              included); -2 where the watershed held -2, 0 below -2
//
// T (the grey image, whose sums only ride along in the records) is unsigned char; U, the
// relief's pixel type, unsigned char, long or double. Both print their steps to the standard
// output (in Spanish, as the tree's users read them); `QelHierarchicalWshDiff` also prints the
// tree as "[weight:height child child]" with leaves as their weight alone.
//
// Refusals, before anything is built: "QelHierarchicalWsh: Dimensions of the connectivity
// image are not allowed" (a region without the origin, or more than one channel), then
// "QelHierarchicalWsh: Images with different number of channels are not allowed" (markers or
// grey against the relief), then "QelHierarchicalWsh: The grey image does not cover the
// watershed region" (the markers' region cut by the relief's). The watershed's own refusals
// follow. Line values above 255 are reported once per call through `KvVerifyFun` ("weight<=255",
// source "wsh") and stored unchanged. With no merge (no two regions share a line) there is no
// tree: the lines hold the largest initial weight around them, and `QelHierarchicalWshDiff2`
// labels nothing. Several channels share one graph; each is relabelled on its own. Both run on
// the calling thread.
#pragma once

#include <type_traits>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_HIERARCHICAL_WSH_PIXELS QelByte, QelLong, QelReal
using QelHierarchicalWshPixels = QelPixelList<QEL_HIERARCHICAL_WSH_PIXELS>;
// The grey type T and the relief type U of one instance.
template <class T, class U>
concept QelHierarchicalWshPair =
    std::is_same_v<T, QelByte> && QelPixelOf<U, QelHierarchicalWshPixels>;

template <class T, class U>
requires QelHierarchicalWshPair<T, U> QelImage<QelReal> QelHierarchicalWshDiff(
    const QelImage<T>& grey, const QelImage<U>& relief, const QelImage<QelLong>& markers,
    const QelImage<QelBool>& connectivity);

template <class T, class U>
requires QelHierarchicalWshPair<T, U> QelImage<QelLong> QelHierarchicalWshDiff2(
    const QelImage<T>& grey, const QelImage<U>& relief, const QelImage<QelLong>& markers,
    double threshold, const QelImage<QelBool>& connectivity);
