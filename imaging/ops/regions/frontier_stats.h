// Outer-frontier statistics: for every region of a label image, the sum, mean, minimum or
// maximum of a value image over the region's outer frontier, the pixels outside the region that
// have a neighbour in it under a connectivity image (a one-channel bool image whose region holds
// the origin; its true pixels are the displacements to a pixel's neighbours).
//
// A pixel belongs to the frontier of every label L >= 1 other than its own that one of its
// neighbours carries, once however many neighbours carry L; a pixel of another region counts
// as a background pixel does. Only the intersection of the label and value images' regions is
// visited, and a neighbour outside it counts as label 0. Channel c of the labels goes with
// channel c of the values, neighbours are looked for within the channel, and every channel adds
// into the one result.
//
// The result is indexed by label, as the per-label statistics of region_stats.h: the entry of L
// at x = L over x = lo..hi (`QelLabelInterval` of the whole label image), one channel. A label
// of the range with an empty frontier keeps the initial value: 0 for the sum, 0.0 for the mean,
// the largest value of T for the minimum and the smallest for the maximum. Bool values count as
// 0 and 1: the sum counts the true frontier pixels, the minimum is their logical and, the
// maximum their logical or. Integer sums are 32-bit and wrap. Everything runs on the calling
// thread.
//
// Refusals, in order: "<name>: Images with different number of channels are not allowed";
// "<name>: Dimensions of the connectivity image are not allowed" (a region without the origin,
// or other than one channel). Without a positive label the result is an empty image, before the
// connectivity's pixels are looked at. Then an empty intersection throws the framed raster's
// message and a connectivity without a true pixel the displacement array's.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_FRONTIER_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal
using QelFrontierPixels = QelPixelList<QEL_FRONTIER_PIXELS>;

// R: long for bool and the integer types, double for double.
template <class R, QelSumPixel<R> T>
requires QelPixelOf<T, QelFrontierPixels> QelImage<R> QelRegionExtFrontierSum(
    const QelImage<QelLong>& labels, const QelImage<T>& values,
    const QelImage<QelBool>& connectivity);

// The double sum over the 32-bit count of frontier pixels (each channel counted).
template <QelPixelOf<QelFrontierPixels> T>
QelImage<QelReal> QelRegionExtFrontierMean(const QelImage<QelLong>& labels,
                                           const QelImage<T>& values,
                                           const QelImage<QelBool>& connectivity);

// A value replaces the entry only when strictly beyond it.
template <QelPixelOf<QelFrontierPixels> T>
QelImage<T> QelRegionExtFrontierMin(const QelImage<QelLong>& labels, const QelImage<T>& values,
                                    const QelImage<QelBool>& connectivity);
template <QelPixelOf<QelFrontierPixels> T>
QelImage<T> QelRegionExtFrontierMax(const QelImage<QelLong>& labels, const QelImage<T>& values,
                                    const QelImage<QelBool>& connectivity);
