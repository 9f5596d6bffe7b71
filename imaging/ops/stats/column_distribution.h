// Where in a window the marked pixels lie. The window is a one-channel bool structuring element
// laid reflected, as in a convolution: the true element pixel at s stands for the image pixel
// p - s, at column offset dx = -sx and row offset dy = -sy from p. Results are double images on
// the source region moved in by the element ([begin + element end, end + element begin] on each
// axis; the source is the image's region, or the overlap of a's and b's); an element larger
// than the source gives an empty result.
//
// A pixel of a grey window is marked when it is darker than the window's mean; a pixel of a
// bool window when it is true.
//  - QelStdDevXs: the population standard deviation of the marked pixels' column offsets, 0.0
//    when none is marked. The window sum is a 32-bit integer, the mean that sum / n in double.
//    Every channel of the image, each with its own window values.
//  - QelStdDevYs: the same of the row offsets, with the integer mean (sum / n truncated) and an
//    integer test.
//  - QelDistributionXsCmp, QelMaskDistributionXsCmp: the L1 distance between the cumulative
//    column histograms of the marked pixels of a's and b's windows (bins from the window's
//    leftmost column; as many bins as the element's storage is wide). Zero when both windows
//    mark the same columns; with the same number marked, the earth mover's distance between
//    them in columns. One-channel images only. Run on the task pool.
//
// Messages: "QelStdDevXs: multichannel structuring element is not allowed" (QelStdDevYs alike);
// "QelDistributionXsCmp: Multichannel images are not allowed" (tested first) and
// "QelDistributionXsCmp: Multichannel structuring elements are not allowed"
// (QelMaskDistributionXsCmp alike); an element without a true pixel throws the displacement
// builder's message.
#pragma once

#include "imaging/core/image.h"

QelImage<QelReal> QelStdDevXs(const QelImage<QelByte>& image, const QelImage<QelBool>& element);
QelImage<QelReal> QelStdDevYs(const QelImage<QelByte>& image, const QelImage<QelBool>& element);
QelImage<QelReal> QelDistributionXsCmp(const QelImage<QelByte>& a, const QelImage<QelByte>& b,
                                       const QelImage<QelBool>& element);
QelImage<QelReal> QelMaskDistributionXsCmp(const QelImage<QelBool>& a, const QelImage<QelBool>& b,
                                           const QelImage<QelBool>& element);
