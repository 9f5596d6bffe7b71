// Grey-level pattern search through membership masks, tolerant of small shifts and grey changes.
//
// A grey class is 8 consecutive grey levels (class = v >> 3, 32 classes), and a membership image
// holds at each pixel a 32-bit set of classes (bit c for class c).
//  - QelBelongFunction: at each pixel c, the union over the true neighbours d of the classes
//    spanned by [v - r, v + r] (clamped to 0..255), v the grey value at c - d; neighbours outside
//    the grey image's region add nothing. Every channel on its own.
//  - QelPatternSearchByBelong: the cost of every placement p of the pattern P over the search
//    image S. The neighbourhood N is a one-channel long image whose pixels of value >= 0 are
//    the offsets o' with weights w. A placement is first screened: a pattern pixel whose class is
//    not in S's membership SB at its place, or a search pixel whose class is not in P's
//    membership PB, is a miss, and the (k + 1)-th miss rejects the placement (cost 134217727).
//    Otherwise the cost is the sum over the pattern pixels q (every channel) of
//        m1 = min over (o', w) of |S(p + q + o') - P(q)| + w
//        m2 = min over (o', w) of |S(p + q) - P(q + o')| + w,
//    P read as -32000 outside its region so that such a neighbour never wins. The map sums in
//    32 bits that wrap (a weight near 2^31 wraps a term negative).
//  - QelPatternSearchPlaceByBelong: the best placement only: survivors of the screening sorted
//    by misses (equal misses keep raster order), each costed in 64 bits and abandoned once its
//    partial cost reaches the best; the lowest cost below 134217727 wins, the first of equals.
//    None gives (134217727, 134217727, 134217727, 134217727).
//  - FiltroDataMatrix: the image plus ten times its difference from the 11 x 11 local mean,
//    stretched by QelMaxcon; over the image's region shrunk by 5 in x and y, empty for an image
//    narrower than 11.
// Placements are those where the pattern's box, widened by N's box (and the origin), lies in S's
// box. Everything runs on the calling thread (FiltroDataMatrix through parallel operators).
//
// Refusals: "QelBelongFunction: it only allows neighborhoots with one channel",
// "QelBelongFunction: negative radius is not allowed"; for the searches, in order,
// "QelPatternSearchByBelong: it only allows images with the same number of channels" (P and PB,
// S and SB, P and S), "...: It only allows pattern images with same RoD", "...: It only allows
// search images with same RoD", "...: Multichannel neighborhoots are not allowed"; an N without
// a pixel >= 0, the value array's "FromGreaterEqPixels" message.
#pragma once

#include "imaging/core/image.h"

QelImage<QelLong> QelBelongFunction(const QelImage<QelByte>& grey, int radius,
                                    const QelImage<QelBool>& neighbourhood);

QelImage<QelLong> QelPatternSearchByBelong(const QelImage<QelByte>& pattern,
                                           const QelImage<QelLong>& patternBelong,
                                           const QelImage<QelByte>& search,
                                           const QelImage<QelLong>& searchBelong,
                                           const QelImage<QelLong>& neighbourhood, int k);

QelBasePoint<int> QelPatternSearchPlaceByBelong(const QelImage<QelByte>& pattern,
                                                const QelImage<QelLong>& patternBelong,
                                                const QelImage<QelByte>& search,
                                                const QelImage<QelLong>& searchBelong,
                                                const QelImage<QelLong>& neighbourhood, int k);

QelImage<QelByte> FiltroDataMatrix(QelImage<QelByte>& image);
