// Valley thresholds: a threshold placed in a valley of a one-dimensional histogram, read as the
// histogram thresholds read one (histogram_thresholds.h: bins B .. E along x at y = z = t = 0,
// absolute bin indices). The byte forms take the image's 256-bin histogram
// `QelHistogram(image, 0, 1, 0)`, whose errors pass through; they refuse an image of more than
// one channel first ("QelValleyThr does not allow multichannel images", and so on).
//
// For a candidate t the left side is the bins B .. t - 1; the right side runs from t + 1 (the
// excess rule) or from t itself (the other two) up to E, the last bin included. Each side has a
// count n, a moment m = Σ h[x]·x and a maximum (the largest count, from 0), all exact in 64 bits;
// means, distances and scores are doubles.
//  - `QelHistogramValleyMinSumThr`: t from B + 1 to E with the largest min(L, R), L and R the
//    sums of max(0, h[x] - h[t]) over the sides; the first candidate wins at first, so only a
//    histogram of fewer than two bins gives 0.
//  - `QelHistogramValleyThr`: t from B + 1 to E - 1 with the largest non-negative depth
//    min(maxL, maxR) - h[t], a tie going to the candidate farther from the nearer side mean
//    (dist = a < b ? a : b with a = t - mL/nL, b = mR/nR - t, so an empty left side gives b);
//    a distance that is not a number wins a tie never. 0 when nothing qualifies.
//  - `QelValleyParametricThr`: among the bins marked as valleys (entered by a strict descent
//    and left by a strict ascent, plateaus whole), the largest
//    depth·w2 + ((mR - mL)·w1)/M + min(nL, nR)·w3 with w1 = a/255, w2 = b/maxH, w3 = c·2/N over
//    the whole histogram; 0 without a marked bin.
#pragma once

#include "imaging/core/image.h"

int QelHistogramValleyMinSumThr(const QelImage<QelLong>& histogram);
unsigned char QelValleyMinSumThr(const QelImage<QelByte>& image);
int QelHistogramValleyThr(const QelImage<QelLong>& histogram);
unsigned char QelValleyThr(const QelImage<QelByte>& image);
unsigned char QelValleyParametricThr(const QelImage<QelByte>& image, double a, double b, double c);
