// Pixel value counts: the values of an image of one to three channels taken as coordinates. The
// count image has one cell per combination of values, channel 0 on x, channel 1 on y, channel 2
// on z, each axis spanning the smallest to the largest value of its channel (t, and an axis no
// channel gives, spans [0, 0]); a cell holds how many pixels have its values. The cells are the
// values themselves: a short pixel of -20 is counted at x = -20.
//
// The two-image form adds, instead of one, the value image's channel-0 pixel at the same place
// to the cell the bin image's pixel names, over the overlap of the two regions: with a label
// image as bins and a grey image as values it gives the grey sum of each label. Long counts and
// sums wrap modulo 2^32; double sums add in sweep order (a NaN makes its cell NaN).
//
// Values are widened to 32-bit signed integers: bool and unsigned char by zero extension, short
// by sign extension. The ranges come from QelMinMax, so an empty input (or bins and values that
// do not overlap) fails with "QelMinMax:Valor indefinido por imagen vacia". Other failures, all
// before any cell is written: "QelPixelValueCnt: Binds and value image don't have the same
// number of channels" (checked first), "QelPixelValueCnt: number of channels not allowed", and a
// count image too large for the image model (an axis of more than 2^31 - 1 cells, or more cells
// in all than a raster holds), which names the channels' ranges.
//
// One-channel bool, byte and short images are counted on the pool, into a table per part of
// every value of the type, and their range is read from the counts; otherwise the counting runs
// on the calling thread and only the ranges use the pool.
//
// Exported for every pixel type of QEL_VALUE_COUNT_PIXELS, as bins and as values, and double
// values (value_count_inst_*.cpp: one file per bin type).
#pragma once

#include <type_traits>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_VALUE_COUNT_PIXELS QelBool, QelByte, QelShort, QelLong
using QelValueCountPixels = QelPixelList<QEL_VALUE_COUNT_PIXELS>;

// The sum type of a value image's pixels: long for the integer types, double for double.
template <class T>
using QelValueCountResult = std::conditional_t<std::is_integral_v<T>, QelLong, QelReal>;

// Bins T1 and values T2 counted into R.
template <class R, class T1, class T2>
concept QelValueCountPair = QelPixelOf<T1, QelValueCountPixels> &&
    (QelPixelOf<T2, QelValueCountPixels> ||
     std::is_same_v<T2, QelReal>)&&std::is_same_v<R, QelValueCountResult<T2>>;

// The count of each combination of values.
template <QelPixelOf<QelValueCountPixels> T>
QelImage<QelLong> QelPixelValueCnt(const QelImage<T>& image);

// The sum of the values per combination of bin values; R is QelValueCountResult<T2>.
template <class R, class T1, class T2>
requires QelValueCountPair<R, T1, T2> QelImage<R> QelPixelValueCnt(const QelImage<T1>& bins,
                                                                   const QelImage<T2>& values);
