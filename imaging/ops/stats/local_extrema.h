// Regional maxima and minima: a bool image, true on every pixel of a plateau (pixels of equal
// value connected under a connectivity image) that has no strictly higher (lower) neighbour in
// the image's region, false elsewhere. Each channel is judged by itself.
//
// The connectivity is a one-channel bool image whose region holds the origin; each true pixel
// at b makes p + b a neighbour of p (`QelCon4`, `QelCon8`); the origin set true changes nothing.
// The result lies on a raster widened by the connectivity's reach whose frame is false.
//
// How it is found: every region pixel starts marked. The scan visits the pixels in sweep order
// (x fastest, then y, z, t, channel) and clears a marked pixel that has a marked, strictly higher
// neighbour; from it a flood clears every marked pixel reachable without going up (a
// `QelWorkStack` of `LocalPosition<T>`, 10,000 entries at first). For a symmetric connectivity
// the result is exactly the regional maxima, whatever the order; for an asymmetric one the
// scan order and the rule that the higher neighbour must still be marked decide (with only the
// offset x - 1, the row 9, 5, 1 keeps 9 and 1). `QelLocalMin` mirrors every comparison.
//
// Doubles: a NaN pixel compares as neither higher nor lower, so it stays marked and its
// neighbours are judged without it.
//
// Refusals: "LocalMax: Dimensions of the connectivity image are not allowed" ("LocalMin: ..."),
// a connectivity without a true pixel (the displacement array's message), an empty image (the
// framed raster's message).
//
// Exported for unsigned char, short, long and double (local_extrema_inst.cpp).
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_LOCAL_EXTREMA_PIXELS QelByte, QelShort, QelLong, QelReal
using QelLocalExtremaPixels = QelPixelList<QEL_LOCAL_EXTREMA_PIXELS>;

// An entry of the flood's work stack: a pixel of the input and its mark in the result.
template <class T>
struct LocalPosition {
    const T* pixel;
    QelBool* mark;

    LocalPosition() = default;
    LocalPosition(const T* p, QelBool* m) : pixel(p), mark(m) {}
    LocalPosition(const LocalPosition&) = default;
    LocalPosition(LocalPosition&&) = default;
    // Both copy the two pointers; exported.
    LocalPosition& operator=(const LocalPosition& other);
    LocalPosition& operator=(LocalPosition&& other);
};

template <QelPixelOf<QelLocalExtremaPixels> T>
QelImage<QelBool> QelLocalMax(const QelImage<T>& image, const QelImage<QelBool>& connectivity);

template <QelPixelOf<QelLocalExtremaPixels> T>
QelImage<QelBool> QelLocalMin(const QelImage<T>& image, const QelImage<QelBool>& connectivity);
