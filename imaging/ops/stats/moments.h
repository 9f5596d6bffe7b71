// Scalar statistics of a whole image, each one pass over its samples on the calling thread:
// the mean, the population standard deviation and variance of every sample (each channel of
// each pixel of the region is one sample), and the geometric moments of a bool image.
//
// With N = pixels x channels, S1 the sum of the samples and S2 the sum of their squares:
//   mean       S1 / N; S1 is an exact 64-bit sum for the integer types, a double sum for double
//   deviation  sqrt(max(N x S2 - S1 x S1, 0)) x (1 / N)
//   variance   (S2 - S1 x S1 x (1 / N)) x (1 / N), not clamped: a constant image of large values
//              may give a tiny negative variance
// The deviation and the variance also keep an integer S1 in 64 bits; S2 is the double sum of
// each sample converted to double and squared. Double sums are added row by row in sweep order;
// within a row they may be grouped in partial sums (the last bits may differ from a strictly
// sequential sum). An image without samples gives NaN.
//
// Exported for unsigned char, short, long and double (moments_inst.cpp); `QelMoment` for bool.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_MOMENTS_PIXELS QelByte, QelShort, QelLong, QelReal
using QelMomentsPixels = QelPixelList<QEL_MOMENTS_PIXELS>;

template <QelPixelOf<QelMomentsPixels> T>
double QelMean(const QelImage<T>& image);

template <QelPixelOf<QelMomentsPixels> T>
double QelStdDeviation(const QelImage<T>& image);

template <QelPixelOf<QelMomentsPixels> T>
double QelVariance(const QelImage<T>& image);

// The sum over the true samples of every channel of x^p y^q z^r t^s, each power the exponent's
// count of repeated multiplications (so 0^0 = 1; a negative exponent counts as 0) in 32-bit
// integers that wrap, the product converted to double and added. Not normalised: with all
// exponents 0 it counts the true samples.
double QelMoment(const QelImage<QelBool>& image, int p, int q, int r, int s);

// The same about the centre (cx, cy, cz, ct), in double: the powers of x - cx, y - cy, z - cz
// and t - ct.
double QelMoment(const QelImage<QelBool>& image, int p, int q, int r, int s, double cx, double cy,
                 double cz, double ct);
