// Decisions and scores over the minimum-local-difference frame (local_difference_frame.h): every
// pixel p of a against the pixels b(p + d), d running over the true pixels of the neighbourhood,
// with
//     D(p, d) = sum over the channels c of |a_c(p) - b_c(p + d)|
//     S(p, d) = sum over the channels c of (a_c(p) - b_c(p + d))^2.
//  - QelMinLocalDifferenceThr: true where no neighbour has D below the threshold, that is where
//    the smallest D is at least the threshold.
//  - QelMinLocalDifferenceL2Thr: the same with S against the squared threshold.
//  - QelMinLocalDifferenceL2Weighted: the smallest S, m, through a ramp of the squared
//    thresholds t0 and t1: lowValue below t0, highValue from t1 on, and between them
//    lowValue + (highValue - lowValue) * (m - t0) / (t1 - t0), the product first, then the
//    division (truncating for long), then the addition; unsigned char results keep the low 8
//    bits. With t1 <= t0 it is a plain step at t0.
//  - QelMinLocalDifferenceAngle: two-channel images as vector fields; 0 where |a(p)| is below
//    the threshold, else the smallest 1 - |cos| of the angle between a(p) and a neighbour of
//    similar length (| |a| - |b| | / |a| below 0.25), 1 when there is none.
// Long arithmetic (differences, squares, sums, the squared thresholds, the ramp) wraps in 32 bits;
// double is double arithmetic. For double, a distance that is not at least the threshold (NaN
// included) counts as below it.
//
// Refusals, in order: different channel counts ("QelMinLocalDifferenceThr: it only allows images
// with the same number of channels", the L2 threshold form sharing it;
// "QelMinLocalDifferenceWeighted: ..."; "QelMinLocalDifferenceAngle: ..."); a neighbourhood of
// other than one channel or whose box misses the origin ("QelMinLocalDifferenceThr: Dimensions of
// the neighbourhood image are not allowed", likewise "QelMinLocalDifferenceL2Thr",
// "QelMinLocalDifferenceL2Weighted", "QelMinLocalDifferenceAngle"); a neighbourhood without a true
// pixel (the offset builder's message); an unsupported channel count, thrown by every task
// ("QelMinLocalDiffereceThr: it is only implemented for 1,2 and 3 channels", "...L2Thr...",
// "...L2Weighted...", "QelMinLocalDifferenceAngle: it is only implemented for 2 channels").
//
// Exported (local_thresholds_inst_*.cpp): the threshold forms for (R, T) = (long, unsigned char),
// (long, short), (long, long), (double, double); the weighted form for (R, A, T) =
// (unsigned char, long, unsigned char), (long, long, unsigned char), (long, long, short),
// (long, long, long), (double, double, double); the angle form for T = unsigned char, short,
// long, double.
#pragma once

#include "imaging/core/image.h"
#include "imaging/ops/pattern/local_difference.h"

template <class R, QelLocalDifferencePixel<R> T>
QelImage<QelBool> QelMinLocalDifferenceThr(const QelImage<T>& a, const QelImage<T>& b,
                                           const QelImage<QelBool>& neighbourhood, R threshold);

template <class R, QelLocalDifferencePixel<R> T>
QelImage<QelBool> QelMinLocalDifferenceL2Thr(const QelImage<T>& a, const QelImage<T>& b,
                                             const QelImage<QelBool>& neighbourhood, R threshold);

template <class R, class A, class T>
QelImage<R> QelMinLocalDifferenceL2Weighted(const QelImage<T>& a, const QelImage<T>& b,
                                            const QelImage<QelBool>& neighbourhood, A lowThreshold,
                                            A highThreshold, R lowValue, R highValue);

template <class T>
QelImage<QelReal> QelMinLocalDifferenceAngle(const QelImage<T>& a, const QelImage<T>& b,
                                             const QelImage<QelBool>& neighbourhood,
                                             double threshold);
