// Area opening and closing. The opening removes bright structures of fewer than `area` pixels,
// the closing fills dark ones; the neighbourhood is a connectivity image (a one-channel bool
// image whose region holds the origin; each true pixel at d makes p + d a neighbour of p).
//
// Bool images: the opening keeps the true pixels whose component of true pixels has at least
// `area` pixels; the closing also sets the false pixels whose component of false pixels has
// fewer than `area` (a component touching the region border included). Built from labelling,
// per-label counting, a comparison and a look-up. `area` <= 0 returns a copy of the input.
// Refusals, in this order: the labelling's connectivity message ("RegionLabel: Dimensions of
// the connectivity image are not allowed"), "QelOpeningArea: It only accepts images with one
// channel (%d)" ("QelClosingArea: ..."), a connectivity without a true pixel (the displacement
// array's), an empty image ("QelMinMax:Valor indefinido por imagen vacia", from the count).
//
// Grey images: from each regional maximum (opening) or minimum (closing), in raster order, one
// flood over a working copy W takes pixels highest first (lowest first) until it holds `area`
// pixels, meets a pixel higher (lower) than the lowest (highest) value taken so far, or can
// grow no further; every pixel taken is then set to that value. Later floods read W as earlier
// ones left it; a seed only queued by a flood starts its own flood later. Each channel is
// filtered by itself; `area` <= 1 gives a copy. Doubles holding NaN or infinities give some
// result and always end. Refusals: "QelOpeningArea: Dimensions of the connectivity image are
// not allowed" ("QelClosingArea: ...") before any work, then the regional extrema's messages.
//
// Everything runs on the calling thread; each call keeps its own state.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_AREA_OPEN_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal
using QelAreaOpenPixels = QelPixelList<QEL_AREA_OPEN_PIXELS>;

template <QelPixelOf<QelAreaOpenPixels> T>
QelImage<T> QelOpeningArea(const QelImage<T>& image, int area,
                           const QelImage<QelBool>& connectivity);

template <QelPixelOf<QelAreaOpenPixels> T>
QelImage<T> QelClosingArea(const QelImage<T>& image, int area,
                           const QelImage<QelBool>& connectivity);
