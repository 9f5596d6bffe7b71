// Spots of a partition without lines, as `QelWshRegions` leaves it when its flood reaches every
// pixel: every pixel of the labels carries a region label 1..max (max the largest label). The
// images beside the labels are read at the labels' coordinates, in their channel 0. Both return
// a long image on the labels' region holding the spot numbers 1..k, 0 outside the spots; both
// print their steps (in Spanish) on the standard output and run on the calling thread.
//
// `QelWSHBrightSpots`: each region's brightness is the integer quotient of its grey sum by its
// area. Regions no brighter neighbour touches (plateaus included) are the leaves of a tree that
// grows by adding the other regions, brightest first, each joining the trees it touches under a
// new node. A node is a spot when the mean gradient over its outer boundary (pixels of its
// regions with an 8-neighbour outside it; 0 without any) is at least the threshold and at least
// that of every node below it, and no node above it has a boundary gradient at least that of
// everything below it (ties go to the higher node, so spots never nest). Spots are numbered in
// pre-order, the tree that joined a node last coming first.
//
// `QelWSHGradientSpots`: joins the two regions across the boundary of lowest mean gradient
// again and again (only boundaries between exactly two regions count), recording a binary merge
// tree whose nodes carry their region's mean boundary gradient. A node is a spot when that
// value is above 0, above every value of the nodes above it and above the best found on the way
// down to the marker regions below it (regions holding a true marker pixel), and it has a marker
// region at or below it. Spots are numbered in post-order.
//
// Refusals: "QelWSHBrightSpots: The images do not cover the labels' region" when the image or
// the gradient does not hold the labels' region ("QelWSHGradientSpots: ..." for the gradient or
// the markers). An empty labels image fails in its maximum, labels of several channels in the
// copy into the one-channel working image ("out of channel range"). A label outside 1..max, a
// region without pixels and the other consistency checks are reported through `KvVerifyFun`
// (source "wshbrightspots") and the call goes on: such a pixel is left out, and a label without
// pixels takes no part. The largest label sizes tables of label + 1 entries, so a label far
// beyond the regions' count costs memory, up to the allocator's out-of-memory exception.
#pragma once

#include "imaging/core/image.h"

QelImage<QelLong> QelWSHBrightSpots(const QelImage<QelLong>& labels, const QelImage<QelByte>& image,
                                    const QelImage<QelLong>& gradient, double threshold);

QelImage<QelLong> QelWSHGradientSpots(const QelImage<QelLong>& labels,
                                      const QelImage<QelReal>& gradient,
                                      const QelImage<QelBool>& markers);

namespace detail {

// `QelWSHBrightSpots`, whose joins find the boundaries to remove from the joining region's
// neighbour list, or with walkSubtree set by walking every region of the tree joined; both give
// the same result. For the tests that hold one against the other.
QelImage<QelLong> BrightSpots(const QelImage<QelLong>& labels, const QelImage<QelByte>& image,
                              const QelImage<QelLong>& gradient, double threshold,
                              bool walkSubtree);

// `QelWSHGradientSpots`, whose merges find the weakest edge through an ordered index of the
// edges, or with scan set by the plain scan of every region's edges at each merge; both give
// the same choice. For the tests that hold one against the other.
QelImage<QelLong> GradientSpots(const QelImage<QelLong>& labels, const QelImage<QelReal>& gradient,
                                const QelImage<QelBool>& markers, bool scan);

}  // namespace detail
