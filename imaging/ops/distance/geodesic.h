// Distances restricted to a domain, for T = long or double, on the calling thread.
//
// `QelGeodesicDistance<T>`: inside a bool mask, the distance from seed pixels by waves of steps
// from a weights image (its pixels > 0, taken in ascending weight). The result is on the
// intersection of the seeds' and the mask's regions with the seeds' channels, framed by the
// weights' reach (frame 0): 0 outside the mask, 0 at seeds, the distance where a wave arrived
// first, -1 where none did. Waves are served in arrival order, each step weight in turn over the
// whole wave, and a pixel keeps the first distance that reaches it: with a single step weight
// (`QelDistL1`) that is the exact breadth-first distance; with several it need not be the
// smallest. Every seed with a neighbour still at -1 starts waves, inside the mask or not.
// Refusals: "QelGeodesicDistMap: Dimensions of the pixel distance image are not allowed" (weights
// without the origin or with several channels), "QelGeodesicDistMap: Diferent number of channels
// %d!=%d" (seeds', mask's), then the displacement array's message for weights with no pixel > 0
// and the framed raster's for an empty intersection.
//
// `QelDijkstra<T>`: over the intersection of a one-channel origin image and a one-channel weights
// image, the smallest sum of the weights of the pixels of a path from an origin pixel, both ends
// included, moving by the true pixels of a connectivity image (a true centre does nothing); a
// pixel whose cheapest path costs the limit or more, or that no path reaches, holds the limit.
// Outside the region paths cannot go. Refusals, in this order: "QelDijkstra: Dimensions of the
// connectivity image are not allowed", "QelDijkstra: multichannel origin image is not allowed",
// "QelDijkstra: multichannel weights image is not allowed". Weights and limit must not be
// negative (unchecked: a negative weight gives distances that are not the smallest, never a
// fault). The result's frame holds the limit.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_GEODESIC_PIXELS QelLong, QelReal
using QelGeodesicPixels = QelPixelList<QEL_GEODESIC_PIXELS>;

template <QelPixelOf<QelGeodesicPixels> T>
QelImage<T> QelGeodesicDistance(const QelImage<QelBool>& seeds, const QelImage<QelBool>& mask,
                                const QelImage<T>& weights);

template <QelPixelOf<QelGeodesicPixels> T>
QelImage<T> QelDijkstra(const QelImage<QelBool>& origin, const QelImage<T>& weights, T limit,
                        const QelImage<QelBool>& conn);
