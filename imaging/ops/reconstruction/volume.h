// Volume erosion and dilation. The erosion lowers every bright structure (a regional maximum
// with the slopes around it) until the volume it holds above its new level reaches `volume`;
// the dilation raises every dark structure until the volume below its new level reaches it.
// The volume of a flooded set at a level is the sum over its pixels of input value minus level
// (erosion) or level minus input value (dilation), summed from the input even where earlier
// floods changed the working copy.
//
// From each regional extremum, in raster order, a flood over a working copy takes pixels
// highest (lowest) first, as the grey area opening does (area_open.h), and stops when the volume
// at its level is at least `volume`, when a neighbour lies beyond its level, or when it can grow
// no further. When the volume at that level exceeds `volume` the level goes back to the one
// before the last pixel taken; that level is written into every pixel taken, the last one
// included, which may so end beyond its own value. `volume` <= 0 (or NaN) gives a copy.
//
// Integer images: the sum, the product and the difference are taken in 32 bits and wrap; the
// comparison is made on the wrapped value. Doubles holding NaN or infinities give some result
// and always end. Each channel is filtered by itself; one thread, no tasks.
//
// Refusals: "QelErodeVolume: Dimensions of the connectivity image are not allowed"
// ("QelDilateVolume: ...") before any work, then the regional extrema's messages.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_VOLUME_PIXELS QelByte, QelShort, QelLong
using QelVolumePixels = QelPixelList<QEL_VOLUME_PIXELS>;

template <QelPixelOf<QelVolumePixels> T>
QelImage<T> QelErodeVolume(const QelImage<T>& image, int volume,
                           const QelImage<QelBool>& connectivity);

template <QelPixelOf<QelVolumePixels> T>
QelImage<T> QelDilateVolume(const QelImage<T>& image, int volume,
                            const QelImage<QelBool>& connectivity);

QelImage<QelReal> QelErodeVolume(const QelImage<QelReal>& image, double volume,
                                 const QelImage<QelBool>& connectivity);

QelImage<QelReal> QelDilateVolume(const QelImage<QelReal>& image, double volume,
                                  const QelImage<QelBool>& connectivity);
