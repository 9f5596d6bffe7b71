// A marker-controlled watershed without lines in which every marker starts to flood late: a
// marker pixel enters the flood only at its own value plus the dynamic, so a region whose flood
// reaches a shallow marker before that can take the marker's pixels over. With a dynamic of 0
// or less no marker pixel is taken, and it is a plain flood from the markers. Inputs, result
// and refusals as the watersheds' (wsh.h), the frame -1 for every type.
//
//   `QelWshRegionsDynamics<T>(image, dynamic, markers, connectivity)`
//
// Marker pixels are queued at value + dynamic (in 32 bits for the integer types, a long sum
// held to the 32-bit range; in double for double) and hold 0 until served; any other pixel is
// queued once, at its value, by the first served neighbour that finds it unserved and below
// its level (the key it was last queued with, at first the largest key). Equal keys leave the
// queue in the order its sifting gives, not in push order. Refusals: "QelWshRegionMinDynamics:
// Dimensions of the connectivity image are not allowed", "QelWshRegionMinDynamics: Images with
// different number of channels are not allowed". The flood runs on the calling thread.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"
#include "imaging/ops/watershed/wsh.h"

template <QelPixelOf<QelWshPixels> T>
QelImage<QelLong> QelWshRegionsDynamics(const QelImage<T>& image, T dynamic,
                                        const QelImage<QelLong>& markers,
                                        const QelImage<QelBool>& connectivity);
