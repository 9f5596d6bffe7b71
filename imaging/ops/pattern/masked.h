// Pattern comparison and search that tolerate a pixel difference.
//
// QelPatternCmpL1 with maxDiff: the L1 map (compare.h), but a placement at which some pattern
// pixel differs from the image by more than maxDiff (strictly; |d| as the map forms it) holds
// the rejection cost 536870911 (536870911.0 for doubles). The pattern's pixels are visited in a
// spread-out order (QelDisplacementValueArray::Disarrange), so a far mismatch is met early; the
// double sums follow that order.
//
// QelPatternCmpL1 with localEnv and maxDiff: each pattern pixel accepts the image values inside
// a band: the least and the greatest pattern value over the local environment around it
// (QelErodeEx and QelDilateEx of the pattern by localEnv, whose true pixels are the offsets),
// widened by maxDiff on both sides. A placement with any image value outside its band holds the
// rejection cost; the others the L1 sum against the pattern pixels themselves. Band ends: bool,
// low = lo and not maxDiff, high = hi or maxDiff; the integer types lo - maxDiff and hi + maxDiff
// held to the pixel type's range (unsigned char 3 - 10 is 0, 250 + 10 is 255; short -32768 - 5
// is -32768); double lo - maxDiff, hi + maxDiff.
//
// QelSearchPatternL1 with localEnv and maxDiff: the search of search.h (in the task pattern,
// CTaskSearchPatternL1MPDMM; bound in and out; costs added exactly) over the placements that
// pass their bands. It first writes one line on standard output: the images (image, pattern,
// localEnv) as QelGenericImagePrint writes them, back to back, " ", maxDiff as an integer (a
// double truncated toward zero), " ", the bound on entry, end of line. When no placement beat
// the bound, the point is (134217727, 134217727, 134217727, 134217727) and the bound stays.
//
// Checks, in order: "QelPatternCmpL1: Diferent number of channels are not allowed", "... It
// don't allows empty patterns", "... It don't allows multichannel Local environment", "... It
// don't allows empty Local environment" (no true pixel); the search's begin
// "QelSearchPatternL1:". The maxDiff map refuses an empty pattern by the value array's message.
//
// Exported for (R, T) = (long, bool), (long, unsigned char), (long, short), (long, long),
// (double, double) (masked_inst_*.cpp).
#pragma once

#include <cstdint>

#include "imaging/core/image.h"
#include "imaging/ops/pattern/placement.h"

// A pattern pixel of a band list: its offset (as in the pattern list), its value, and the band
// of image values it accepts, low to high inclusive.
template <class T>
struct QelDisplacementBand {
    std::int64_t offset;
    T value;
    T low;
    T high;
};

template <class R, QelPatternPixel<R> T>
QelImage<R> QelPatternCmpL1(const QelImage<T>& image, const QelImage<T>& pattern, T maxDiff);

template <class R, QelPatternPixel<R> T>
QelImage<R> QelPatternCmpL1(const QelImage<T>& image, const QelImage<T>& pattern,
                            const QelImage<QelBool>& localEnv, T maxDiff);

template <class R, QelPatternPixel<R> T>
QelBasePoint<int> QelSearchPatternL1(const QelImage<T>& image, const QelImage<T>& pattern,
                                     const QelImage<QelBool>& localEnv, T maxDiff, R& bound);
