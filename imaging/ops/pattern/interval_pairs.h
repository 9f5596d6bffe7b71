// Interval justification of a pattern, and matching pairs between two images. Both run on the
// calling thread.
//
// QelPatternByIntervalPixelJustification(pattern, -, -, image, low, high): the pattern laid over
// every placement inside the image (placement.h), and per placement the count of its pixels (in
// every channel) whose value v the bounds at the covered pixel do not justify: v > high, or
// v >= low failing (so a NaN value or lower bound counts, a NaN upper bound alone does not).
// The map is a one-channel long image over the placements; 0 marks a placement where the whole
// pattern lies in its intervals. Values compare as the pixel type (unsigned char unsigned, short
// and long signed). The `Lim` form stops a placement's count once it exceeds the limit
// (signed): it holds min(n, limit + 1), and 1 for a negative limit wherever n >= 1. The second
// and third images are accepted and never read. The pattern list is made for high's storage
// and addresses low's too, so the two bound images must have storages of the same sizes, and
// each must hold the image's box in every channel of the pattern (any holds an empty image).
//
// QelLocalPairs(a, b, neighbourhood, threshold): a pixel p of a and the pixel p + d of b (d a
// true pixel of the neighbourhood) form a pair when |a(p) - b(p + d)| < threshold (for double:
// when >= fails, so a NaN difference is a pair); the integer difference is formed in 32-bit two's
// complement, wrapping for long pixels far apart. The result has two long channels over the
// intersection of a's and b's regions: channel 0 counts the pairs of each pixel of a, channel 1
// those of each pixel of b; both sum to the number of pairs. Pairs are formed for p in the
// intersection shrunk by the neighbourhood's box (local_difference_frame.h), so channel 0 is 0
// outside it while channel 1 may count anywhere.
//
// Refusals, in order: "QelPatternByIntervalPixelJustification: it only allows images with the
// same number of channels" (both forms); "QelPatternByIntervalPixelJustification: the bound
// images do not cover the image" ("QelPatternByIntervalPixelJustificationLim: ..."); an empty
// pattern, the value list's message. "QelLocalPairs: it only allows images with the same number
// of channels"; "QelLocalPairs: Dimensions of the neighbourhood image are not allowed" (other than
// one channel, or a box without the origin); a neighbourhood without a true pixel, the offset
// builder's message; images of other than one channel, "QelLocalPairs: it is only implemented
// for 1,2 and 3 channels".
//
// Exported for T = unsigned char, short, long, double; QelLocalPairs for (R, T) = (long,
// unsigned char), (long, short), (long, long), (double, double) (interval_pairs_inst.cpp).
#pragma once

#include "imaging/core/image.h"
#include "imaging/ops/pattern/local_difference.h"

template <QelPixelOf<QelLocalDifferencePixels> T>
QelImage<QelLong> QelPatternByIntervalPixelJustification(const QelImage<T>& pattern,
                                                         const QelImage<T>&, const QelImage<T>&,
                                                         const QelImage<T>& image,
                                                         const QelImage<T>& low,
                                                         const QelImage<T>& high);

template <QelPixelOf<QelLocalDifferencePixels> T>
QelImage<QelLong> QelPatternByIntervalPixelJustificationLim(const QelImage<T>& pattern,
                                                            const QelImage<T>&, const QelImage<T>&,
                                                            const QelImage<T>& image,
                                                            const QelImage<T>& low,
                                                            const QelImage<T>& high, int limit);

template <class R, QelLocalDifferencePixel<R> T>
QelImage<QelLong> QelLocalPairs(const QelImage<T>& a, const QelImage<T>& b,
                                const QelImage<QelBool>& neighbourhood, R threshold);
