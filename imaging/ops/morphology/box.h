// Dilation and erosion by boxes of shifts: the maximum (dilation, Minkowski addition) or the
// minimum (erosion, Minkowski subtraction) of an image over a box-shaped window, computed as one
// pass per axis in the order x, y, z, t, each pass a parallel batch of the task pattern. A box is
// a QelRect read on each axis as the inclusive range of shifts [begin, end].
//
// Dilation and erosion read the image at p - b for the shifts b of the box, Minkowski addition
// and subtraction at p + b. bool pixels compare as their stored bytes (the maximum is the logical
// OR, the minimum the AND). Every pixel type gives exactly the window's extreme, whatever the
// window's length, the image's layout or the pool size.
//
// Plain forms (QelDilate, QelErode, QelMinAdd, QelMinSub by a box) keep only the pixels whose
// whole window lies in the image: on each axis the region shrinks to [B + end, E + begin]
// (dilation, erosion) or [B - begin, E - end] (addition, subtraction), the empty image when that
// crosses. A box of 0 ... 0 on every axis returns the image itself (sharing its pixels); a one-
// wide range c ... c off the origin, which only QelDilate accepts, moves the result by c on that
// axis (a view: region [B + c, E + c], value image(p - c)). For doubles the window's value is the
// one a scan of the box's shifts in their sweep order (x fastest, then y, z, t) gives when the
// first shift's value starts and only a strictly greater (smaller) value replaces it: a NaN read
// at the first shift is the result, any other NaN is passed over, and of -0 and +0 the one met
// first is kept. This is the rule of the structuring-element forms (element.h), so a box and the
// element image of the same full rectangle give the same bits.
//
// Region-keeping forms (the Ex overloads) keep the input's region: each pixel takes the extreme
// of those pixels of its window that exist. QelDilateEx accepts any box whose ranges do not
// cross (a pixel whose window holds no pixel gets T's minimum: false, 0, -32768, -2147483648 or
// -1.7976931348623157e308, not minus infinity); the other three need the origin in the box. Each
// pass folds translated views into a destination as QelMaxInPlace and QelMinInPlace do (fold.h),
// shift after shift, which is the NaN rule for doubles: QelDilateEx passes over NaN, QelMinAddEx
// keeps a pixel's own NaN, and the erosions let a NaN replace (and be replaced by any later
// value). A box of 0 ... 0 everywhere returns the input itself from QelDilateEx and a deep copy
// from the other three.
//
// Checks, before anything is made, axis by axis in the order x, y, z, t: "QelDilate: empty
// rectangle is not allowed" (begin > end), "QelErode: empty rectangle is not allowed or origin is
// out of rectange" (begin > 0 or end < 0), and likewise for QelMinAdd, QelMinSub and the Ex forms.
#pragma once

#include "imaging/core/image.h"
#include "imaging/ops/morphology/pixels.h"

template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelDilate(const QelImage<T>& image, const QelRect& box);
template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelErode(const QelImage<T>& image, const QelRect& box);
template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelMinAdd(const QelImage<T>& image, const QelRect& box);
template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelMinSub(const QelImage<T>& image, const QelRect& box);

template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelDilateEx(const QelImage<T>& image, const QelRect& box);
template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelMinAddEx(const QelImage<T>& image, const QelRect& box);
template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelErodeEx(const QelImage<T>& image, const QelRect& box);
template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelMinSubEx(const QelImage<T>& image, const QelRect& box);

// The morphological gradient of a byte image, dilation minus erosion by the 3 x 3 box
// (-1, -1, 0, 0)-(1, 1, 0, 0), on the region shrunk by one pixel on each side in x and y.
QelImage<QelByte> QelRMGrad(const QelImage<QelByte>& image);
// The same by the caller's box, which must hold the origin (the erosion's check and message).
QelImage<QelByte> QelMorphGradientRect(const QelImage<QelByte>& image, const QelRect& box);
