// Marker-controlled floods without watershed lines whose order is decided by the path along
// which a flood reaches a pixel, not by the pixel's value alone, and the contour closer built on
// the first of them.
//
//   `QelWshRegionsMean<T>`      the key of a pixel is the mean of the image along its path
//                               (marker pixel and pixel included): floods advance first along
//                               dark paths
//   `QelWshRegionsDijkstra<T>`  the key is the path's cost, 15 plus the sum of the image along
//                               it: each pixel goes to the marker it is cheapest to reach from
//                               (on images without negative values)
//   `QelMeanContourCloser<T>`   the path-mean flood on the inverted image (maximum - image), a
//                               flood entering a pixel only when the pixel is darker than the
//                               mean of the path arriving at it; returns, as doubles, the mean
//                               of the path that reached each pixel and its own value where no
//                               flood entered, so dark gaps on bright paths between markers are
//                               raised to those paths' brightness
//
// Inputs as the watersheds' (wsh.h), with these differences: a marker value of 0 or less is an
// ordinary pixel the flood may take (no barrier) and no marker is copied into the labels; each
// marker pixel is a seed of its own. The labels lie on the markers' region cut by the image's,
// framed by the connectivity's reach, the frame -1 for every type; a pixel no flood reaches
// holds 0. Channels are flooded apart, in one queue.
//
// Each pixel is labelled by the first entry for it that leaves the queue and is expanded once;
// a neighbour is queued again only when its key improves on the best one queued for it. The
// queue is a key heap without push order (`QelKeyHeap`): equal keys leave in the order its
// sifting gives. Seeds are queued in raster order (channel outermost, x fastest), neighbours in
// the connectivity's order.
//
//   mean      seed: key v(p), sum v, length 1; a neighbour q of a served p: sum + v(q),
//             length + 1, key the double quotient, queued unless key >= best(q) (a NaN key is
//             queued). best starts at v for a seed and at the largest finite double otherwise
//   Dijkstra  seed: cost v + 15 but key v + 10 (the priority and the cost it carries on differ);
//             a neighbour q of a served p gets cost(p) + v(q), cost(p) as held now, queued when
//             below cost(q) (for double: unless >= cost(q)). Integer costs and keys are 32-bit
//             and wrap; a path costlier than 2147483647 is not supported
//   closer    the mean flood on w = m - image (in T, m the image's largest value: a short or
//             long range that does not fit T wraps and is not supported), every pixel's best
//             starting at its own w; result m - best on the labels' region. Every call shows the
//             window "Etiquetas": the labels coloured (`QelLabelColor`) and the image (byte) or
//             its stretch (`QelMaxcon`) with the labels' boundaries in green: where a 3 x 3
//             window holds more than one label value, 0 included. A three-channel image
//             shows the boundaries of all its channels and the labels of channel 0
//
// Refusals, in this order, before anything is built: "QelWshRegionsMean: Dimensions of the
// connectivity image are not allowed", "QelWshRegionsMean: Images with different number of
// channels are not allowed" (mean and closer); "WshRegionDijkstra: ..." with the same texts.
// Regions that do not meet throw the framed raster's refusal, a connectivity without a true
// pixel the displacement array's; the closer refuses an empty image in `QelMax` first, and an
// image of other than one or three channels in the overlay, after the flood. The floods run on
// the calling thread; the closer's image operations use the pool.
#pragma once

#include <cstdint>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"
#include "imaging/ops/watershed/wsh.h"

template <QelPixelOf<QelWshPixels> T>
QelImage<QelLong> QelWshRegionsMean(const QelImage<T>& image, const QelImage<QelLong>& markers,
                                    const QelImage<QelBool>& connectivity);

template <QelPixelOf<QelWshPixels> T>
QelImage<QelLong> QelWshRegionsDijkstra(const QelImage<T>& image, const QelImage<QelLong>& markers,
                                        const QelImage<QelBool>& connectivity);

template <QelPixelOf<QelWshPixels> T>
QelImage<QelReal> QelMeanContourCloser(const QelImage<T>& image, const QelImage<QelLong>& markers,
                                       const QelImage<QelBool>& connectivity);

// A queued path of the mean floods. Every image of the call is laid out as the labels, so one
// index finds the pixel in the labels, the values and the best means; the key comes last.
struct QelPathMeanEntry {
    std::uint32_t index;
    QelLong label;
    QelLong length;  // pixels on the path, at least 1
    double sum;      // of the values along it
    double key;      // sum / length
};
