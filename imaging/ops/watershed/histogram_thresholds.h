// Histogram thresholds: a grey-level threshold chosen from a one-dimensional histogram by a
// statistical criterion.
//
// A histogram is a `QelImage<long>` of counts whose bins lie along x: bin x is the pixel
// (x, 0, 0, 0) of channel 0, for x from the region's BeginX (B) to its EndX (E); nothing else is
// read, and a region without that row has no bins. The bin index is the value the bin stands
// for, and every result is an absolute bin index (B need not be 0). A threshold t is the first
// bin of the upper class: the lower class is the bins below t, and binarisation keeps the pixels
// at or above t.
//
// Counts and moments are summed exactly (64-bit integers, or double where the rule says so), so
// large histograms do not wrap; every search keeps its first best candidate.
//  - `QelHistogramOtsu`: the largest between-class variance n0·n1·(m1 - m0)², from 0.0 with a
//    strictly greater one replacing it; 0 when no split has two non-empty classes.
//  - `QelHistogramValleyOtsu`: the same weighted by the count outside the candidate bin,
//    N - h[t].
//  - `QelHistogramTrimodalOtsu`: the three-class variance on the histogram divided by its sum,
//    classes [B, t1), [t1, t2), [t2, E], searched t1 then t2 ascending; {t1, t2}, or {0, 0} when
//    no pair has three non-empty classes.
//  - `QelHistogramMinVarianceThr`: the smallest sum of the two class standard deviations, the
//    last bin never a candidate; a sum that is not "greater than or equal to" the best replaces
//    it, so a not-a-number sum does too.
//  - `QelHistogramLowGaussianThr`: the prefix B..t (t >= 6, absolute) whose normalised counts a
//    normal density of the prefix's own mean and deviation fits best; {mean, sigma, t}, or
//    {0, 0, 0} when no prefix qualifies.
//  - `QelMinVarianceThr`: `QelHistogramMinVarianceThr` on the image's 256-bin histogram
//    `QelHistogram(image, 0, 1, 0)`, whose errors pass through; an image of more than one
//    channel is refused first ("QelMinVarianceThr does not allow multichannel images").
// Array results hold exactly their elements and belong to the caller.
#pragma once

#include <cstdint>

#include "imaging/core/array.h"
#include "imaging/core/image.h"

int QelHistogramOtsu(const QelImage<QelLong>& histogram);
QelArray<QelLong> QelHistogramTrimodalOtsu(const QelImage<QelLong>& histogram);
int QelHistogramValleyOtsu(const QelImage<QelLong>& histogram);
int QelHistogramMinVarianceThr(const QelImage<QelLong>& histogram);
unsigned char QelMinVarianceThr(const QelImage<QelByte>& image);
QelArray<double> QelHistogramLowGaussianThr(const QelImage<QelLong>& histogram);

namespace detail {

// The bins of a histogram as the thresholds read them: h[x - begin] for x = begin .. end; no
// bins (end < begin) when the region is empty or lacks the row y = z = t = 0.
struct HistogramBins {
    const QelLong* h = nullptr;
    std::int64_t begin = 0, end = -1;

    explicit HistogramBins(const QelImage<QelLong>& histogram);
    QelLong operator[](std::int64_t x) const { return h[x - begin]; }
};

// Throws "<name> does not allow multichannel images" for more than one channel: the histogram
// of such an image is joint, and a threshold read from its first row would mean nothing.
void CheckOneChannel(const QelGenericImage& image, const char* name);

// The byte image's histogram of one bin per value, 0 .. 255, for the threshold `name` (which
// refuses more than one channel).
QelImage<QelLong> ByteHistogram(const QelImage<QelByte>& image, const char* name);

}  // namespace detail
