// Histograms: the pixels of an image of one to four channels counted into a one-channel image of
// 32-bit counts, channel 0 on x, channel 1 on y, channel 2 on z, channel 3 on t; a pixel is
// counted once, in the cell whose coordinates are the levels of its channel values, so several
// channels give a joint histogram.
//
// Levels of a value v over [low, high] (unsigned char and short: low > high means the whole
// range of the type; long and double refuse it with "QelHistogram: Histogram too big"):
//  - levels 0 (integer types only; double says "QelHistogram: Histogram with 0 level is not
//    allowed"): the axis spans [low, high] and v is its own coordinate;
//  - levels = high - low + 1 (integer types): the axis spans [0, levels - 1], coordinate v - low;
//  - otherwise: the axis spans [0, levels - 1], coordinate (v - low) x scale truncated toward
//    zero, scale = (levels - 1) / (high - low) computed once in double. So a value a little
//    below low can land in level 0 and one a little above high in the last level, and high
//    itself can land one level low (2 levels over [0, 49]: 49 in level 0).
// v - low and high - low are formed in 64 bits. A coordinate outside its axis (NaN included) is
// not counted. Axis bounds beyond an int are "QelHistogram: Histogram too big"; too many cells is
// the image model's KvExcepOutOfMemory. More than four channels: "QelHistogram only allows images
// with 1,2,3, or 4 channels" ("1,2,3 or 4" for double images).
//
// The counts do not depend on how the pixels are visited: large images are counted in parts on
// the task pool and the parts' counts added.
#pragma once

#include "imaging/core/image.h"

QelImage<QelLong> QelHistogram(const QelImage<QelByte>& image, unsigned int levels, QelByte low,
                               QelByte high);
QelImage<QelLong> QelHistogram(const QelImage<QelShort>& image, unsigned int levels, QelShort low,
                               QelShort high);
QelImage<QelLong> QelHistogram(const QelImage<QelLong>& image, unsigned int levels, QelLong low,
                               QelLong high);
QelImage<QelLong> QelHistogram(const QelImage<QelReal>& image, unsigned int levels, QelReal low,
                               QelReal high);
