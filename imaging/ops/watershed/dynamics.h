// Dynamics of the markers of a marker image: how far a marker's flood must rise above its own
// bottom before it meets the flood of a deeper marker. Inputs and refusals as the watersheds'
// (wsh.h): an image, a long marker image (> 0 a label), a one-channel bool connectivity whose
// region holds the origin. The result is one value per label on the row x = 1..M, y = z = t = 0
// (M the largest positive marker; no positive marker gives an empty image), one channel.
//
//   `QelMinDynamics<T>`        floods in grey order from the positive markers (barriers < 0
//        (unsigned char, short, long, double)      stop it); a served pixel that touches two
//                              regions merges them at its grey level, the one with the lower
//                              minimum surviving (the first one found on a tie). Label L gets
//                              the level at which its region was absorbed minus its minimum,
//                              in T (integers wrap: 50 - 100 is 206 in bytes); a region never
//                              absorbed gets T's largest value minus its minimum, a label no
//                              pixel carries 0.
//   `QelMinDistDynamics<R,T>`  grows every nonzero marker (negatives too) by least accumulated
//        (long with unsigned char, short, long; double with double)
//                              cost, entering a pixel costing its value; where a served pixel
//                              touches another positive label the two meet at the served
//                              pixel's distance, and the label with the higher reference (the
//                              smallest image value under its seeds) loses. Label L gets the
//                              distance of the last meeting its record lost minus its
//                              reference, in 32-bit wrapping arithmetic for the integer
//                              members; a label that never lost keeps the largest distance.
//
// Refusals, before anything is built, with the operation's prefix: "QelMinDynamics1:"
// (unsigned char, short), "QelMinDynamics2:" (long, double) or "QelMinDistDynamics:", then
// "Dimensions of the connectivity image are not allowed" or "Images with different number of
// channels are not allowed"; `QelMinDistDynamics` also refuses an image holding a value below 0
// where it meets the markers ("QelMinDistDynamics: Negative values are not allowed"): a negative
// cost would lower distances without end. The label tables have M + 1 entries: a huge M throws
// the out-of-memory exception. The floods run on the calling thread.
#pragma once

#include <type_traits>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"
#include "imaging/ops/watershed/wsh.h"

template <QelPixelOf<QelWshPixels> T>
QelImage<T> QelMinDynamics(const QelImage<T>& image, const QelImage<QelLong>& markers,
                           const QelImage<QelBool>& connectivity);

// The distance type: long for the integer images, double for double.
template <class T>
using QelMinDistance = std::conditional_t<std::is_same_v<T, QelReal>, QelReal, QelLong>;
template <class R, class T>
concept QelMinDistPair = QelPixelOf<T, QelWshPixels> && std::is_same_v<R, QelMinDistance<T>>;

template <class R, class T>
requires QelMinDistPair<R, T> QelImage<R> QelMinDistDynamics(const QelImage<T>& image,
                                                             const QelImage<QelLong>& markers,
                                                             const QelImage<QelBool>& connectivity);
