// The in-place folds of the region-keeping dilations and erosions: a destination image takes,
// pixel by pixel and channel by channel, the larger (smaller) of itself and a source image read
// at the same coordinates, over the part of a region that the source covers. A translated view
// as the source (QelTranslate) folds one shift of a structuring element into the destination;
// the region-keeping dilations and erosions, the valley operators and the accumulating
// dilations are built on them.
//
// Only a strictly better source value replaces: bool and unsigned char pixels compare as their
// stored bytes (false below true), short and long as signed integers. For doubles
// `QelMaxInPlace` never takes a NaN source value, and `QelMinInPlace` takes the source value
// unless it is greater than or equal to the destination's, so a NaN source replaces, and once a
// destination pixel is NaN every later source value replaces it.
//
// They run on the calling thread (a task calls them on its own part). Pixels are written only
// where the destination has them (the intersection also takes the destination's region); a
// source with fewer channels than the destination throws.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"
#include "imaging/ops/morphology/pixels.h"

#define QEL_FOLD_WHOLE_PIXELS QelBool, QelByte
using QelFoldWholePixels = QelPixelList<QEL_FOLD_WHOLE_PIXELS>;

// Over the intersection of part with the source's region.
template <QelPixelOf<QelMorphologyPixels> T>
void QelMaxInPlace(QelImage<T>& dst, const QelImage<T>& src, const QelRoDRef& part);
template <QelPixelOf<QelMorphologyPixels> T>
void QelMinInPlace(QelImage<T>& dst, const QelImage<T>& src, const QelRoDRef& part);

// Over the intersection of the two images' regions.
template <QelPixelOf<QelFoldWholePixels> T>
void QelMaxInPlace(QelImage<T>& dst, const QelImage<T>& src);
