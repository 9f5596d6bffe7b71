// Projections: every line of an image parallel to one axis reduced to one pixel, its sum, largest
// or smallest value. The result lies on the input's box with the projected axis at the single
// coordinate 0 (whatever the input's bounds there), with the input's channels, each projected
// from its own.
//
// Values are folded in ascending order of the projected coordinate into the result pixel, which
// starts at the fold's initial value:
//  - sums: 0; integer images (bool counts its true pixels) into 32-bit long, wrapping; doubles
//    added one by one;
//  - maxima: the type's lowest value (false for bool, the lowest finite double); the double
//    maximum keeps the running value only when it is greater than the pixel, so a NaN replaces
//    it and is replaced by the next pixel: a line shows NaN only when its last pixel is NaN;
//  - minima: the type's highest value (true for bool, the highest finite double), likewise.
// The result is cut into parts on the task pool, each result pixel folding its whole line in one
// part, so the results do not depend on the pool's size.
//
// An empty input projects to an empty image, except along x: a column at x = 0 over the bounds
// the empty box keeps, at the initial value.
//
// Exported for bool, unsigned char, short, long (sums into long) and double
// (projection_inst_*.cpp).
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_PROJECT_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal
using QelProjectPixels = QelPixelList<QEL_PROJECT_PIXELS>;

// T is projected, its sums into R (QelSumResult<T>).
template <class R, class T>
concept QelProjectSumPair = QelPixelOf<T, QelProjectPixels> && QelSumPixel<T, R>;

#define QEL_PROJECT_AXIS_(A)                                                              \
    template <class R, class T>                                                           \
    requires QelProjectSumPair<R, T> QelImage<R> QelProject##A(const QelImage<T>& image); \
    template <QelPixelOf<QelProjectPixels> T>                                             \
    QelImage<T> QelProjectMax##A(const QelImage<T>& image);                               \
    template <QelPixelOf<QelProjectPixels> T>                                             \
    QelImage<T> QelProjectMin##A(const QelImage<T>& image)

QEL_PROJECT_AXIS_(X);
QEL_PROJECT_AXIS_(Y);
QEL_PROJECT_AXIS_(Z);
QEL_PROJECT_AXIS_(T);

#undef QEL_PROJECT_AXIS_
