// Where the extremes are: the coordinates of the first largest or smallest pixel of a one-channel
// image, of the first pixel equal to a value, and binning by the maximum of each block.
//
// The searches cut the image's region into the task pattern's parts (stopping at the first
// empty part); each task keeps the first extreme of its part in sweep order, replaced only by a
// strictly better pixel, and the parts are folded in task order the same way. So among equal
// extremes the first one of the lowest part wins: with enough rows for every part (bands of
// rows), the first in raster order; when the cut falls on x, the leftmost band, whatever the
// row. Coordinates come from the winner's address in the raster (its channel falls away, so a
// one-channel view of a several-channel image works). Comparisons follow the pixel type: bool
// as its stored byte (true above false), unsigned char unsigned, short and long signed; double
// NaN pixels are passed over, and an image of NaN only gives its first pixel.
//
// Messages, typos kept: "QelSearchMax: It only allows single channel images", "QelSearchMin: It
// only allows images of a one channel", "QelSearchMax: It not works width empty images" (and
// "QelSearchMin: ..."), "QelSearchEqual: only it allows images of a one channel", "BinningByMax
// only accepts images with rectangular RoD", "BinningByMax only accepts size greater than zero".
//
// Exported for bool, unsigned char, short, long and double (QelSearchEqual: without bool)
// (extreme_search_inst.cpp).
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_EXTREME_SEARCH_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal
using QelExtremeSearchPixels = QelPixelList<QEL_EXTREME_SEARCH_PIXELS>;
#define QEL_SEARCH_EQUAL_PIXELS QelByte, QelShort, QelLong, QelReal
using QelSearchEqualPixels = QelPixelList<QEL_SEARCH_EQUAL_PIXELS>;

template <QelPixelOf<QelExtremeSearchPixels> T>
QelBasePoint<int> QelSearchMax(const QelImage<T>& image);

template <QelPixelOf<QelExtremeSearchPixels> T>
QelBasePoint<int> QelSearchMin(const QelImage<T>& image);

// The first pixel equal to value in sweep order, on the calling thread: true and its x and y in
// point, with z = t = 0 whatever its plane; false and point untouched when none is.
template <QelPixelOf<QelSearchEqualPixels> T>
bool QelSearchEqual(const QelImage<T>& image, T value, QelBasePoint<int>& point);

// Each size x size block replaced by its maximum, on the calling thread. The result's box is
// the image's box with each bound divided by size (truncated toward zero), every pixel 0 at
// first; blocks are anchored at the box's begin (position begin / size + k takes the pixels
// begin + k size .. begin + k size + size - 1, cut at the end), and an axis of extent 1 is not
// blocked. A block's result is the largest of 0 and its pixels (bool: their or), so negative
// maxima give 0. With negative begins there can be more blocks than result positions; the
// surplus blocks are left out.
template <QelPixelOf<QelExtremeSearchPixels> T>
QelImage<T> BinningByMax(const QelImage<T>& image, int size);
