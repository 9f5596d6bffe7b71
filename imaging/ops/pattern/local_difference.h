// Minimum local differences: every pixel p of a compared with the pixels b(p + d), d running
// over the true pixels of a bool neighbourhood, keeping the smallest distance
//     D(p, d) = sum over the channels c of |a_c(p) - b_c(p + d)|.
// A difference of two images taken this way stays small where they agree up to a displacement
// no larger than the neighbourhood.
//
// The frame (local_difference_frame.h): the result has one channel over the intersection of
// a's and b's regions (and the mask's) shrunk by the neighbourhood's box; a and b have the same
// channel count, 1, 2 or 3; long results wrap in 32 bits (the difference of long pixels far
// apart included), double results are double arithmetic. A NaN distance never replaces the
// minimum, and a NaN first distance stays.
//  - QelMinLocalDifference: the map of minima, in the task pattern (CTaskMinLocalDifference).
//  - QelMinLocalDifferenceMask1: the same where a one-channel bool mask is true, 0 where it is
//    false (CTaskMinLocalDifferenceMask1).
//  - QelMinLocalDifference with a displacement: on the calling thread; the displacement image
//    is replaced by a new two-channel long image over the result's region holding, at each
//    pixel, the x (channel 0) and y (channel 1) of the neighbour that gave the minimum, the
//    first in the neighbourhood's sweep order among equal distances (z and t are not kept).
//    It is replaced before the offsets are made, so a later failure leaves it replaced.
//
// Refusals, in order: "QelMinLocalDifferece: it only allows images with the same number of
// channels" ("QelMinLocalDiffereceMask1: ...", then "QelMinLocalDiffereceMask1: it only allows
// image mask with one channel"); "QelMinLocalDifference: Dimensions of the neighbourhood image
// are not allowed" ("QelMinLocalDifferenceMask1: ...") for a neighbourhood of other than one
// channel or whose box misses the origin; a neighbourhood without a true pixel, the offset
// builder's message; a channel count other than 1, 2 or 3, "QelMinLocalDifferece: it is only
// implemented for 1,2 and 3 channels", thrown by every task (so reported once per task) or, in
// the displacement form, directly.
//
// Exported for (R, T) = (long, unsigned char), (long, short), (long, long), (double, double)
// (local_difference_inst_*.cpp).
#pragma once

#include <type_traits>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_LOCAL_DIFFERENCE_PIXELS QelByte, QelShort, QelLong, QelReal
using QelLocalDifferencePixels = QelPixelList<QEL_LOCAL_DIFFERENCE_PIXELS>;
// The distance type of T: 32-bit long for the integer pixels, double for double.
template <class T>
using QelLocalDifferenceCost = std::conditional_t<std::is_integral_v<T>, QelLong, T>;
// T is compared over a neighbourhood, with distances of type R.
template <class T, class R>
concept QelLocalDifferencePixel =
    QelPixelOf<T, QelLocalDifferencePixels> && std::is_same_v<R, QelLocalDifferenceCost<T>>;

template <class R, QelLocalDifferencePixel<R> T>
QelImage<R> QelMinLocalDifference(const QelImage<T>& a, const QelImage<T>& b,
                                  const QelImage<QelBool>& neighbourhood);

template <class R, QelLocalDifferencePixel<R> T>
QelImage<R> QelMinLocalDifferenceMask1(const QelImage<T>& a, const QelImage<T>& b,
                                       const QelImage<QelBool>& neighbourhood,
                                       const QelImage<QelBool>& mask);

template <class R, QelLocalDifferencePixel<R> T>
QelImage<R> QelMinLocalDifference(const QelImage<T>& a, const QelImage<T>& b,
                                  const QelImage<QelBool>& neighbourhood,
                                  QelImage<QelLong>& displacement);
