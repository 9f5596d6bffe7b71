// Local histogram comparisons: two images compared window by window, one double per pixel where
// the window fits in both (their overlap, moved in by the window's region as a convolution's
// result is: [begin + window end, end + window begin] on each axis). The window is laid
// reflected: its pixel at q stands for the image pixels at p - q.
//
// The histogram forms take two unsigned char images and either a bool window, whose true pixels
// count once each (N of them), or a double weight window, whose pixels count with their weight
// divided by the sum of all weights (zero and NaN normalised weights left out). At every pixel
// they build the 256-bin grey-level histograms h_a and h_b of the two windows and fold them:
//  - QelHistoLocalMin: Σ min(h_a, h_b), over N for a bool window (1.0 for equal windows);
//  - QelHistoLocalProduct: Σ h_a·h_b, over N·N for a bool window;
//  - QelDistributionAreaCmp: Σ |H_a - H_b| of the cumulative histograms, over N for a bool
//    window (255.0 between constant 0 and constant 255);
//  - QelHistoLocalProbability: the share of b's window, over all of b's channels, holding a's
//    value at the pixel: h_b[a(p)] · (1 / (N·C_b)), or with the weights divided by C_b·S.
// Bool-window counts are exact 32-bit integers (windows of up to 46,340 pixels); weighted bins
// add in the window's sweep order and fold from bin 0. Run on the task pool.
//
// QelNormLocalSymDiff: for double images of equal channel counts, at every pixel and channel,
// Σ ŵ·|(a - b) - m| over the window, m the weighted local mean of a - b (the difference of the
// two normalised convolutions): 0 for images that differ by a constant, and symmetric in a and
// b.
//
// Messages: "<name>: Multichannel images are not allowed" (a, then b; QelHistoLocalProbability
// takes any b and says "QelHistoHistoLocalProbability: ..."), then "<name>: Multichannel
// structuring elements are not allowed"; "QelNormLocalDiff: images with different number of
// channeles are not allowed", "QelNormLocalDiff: multichannel structuring element is not
// allowed". A window without a counting pixel (all false, all zero, or holding a NaN, whose sum
// makes every weight NaN) throws the displacement builder's message.
#pragma once

#include "imaging/core/image.h"

#define QEL_LOCAL_HISTOGRAM_(Name)                                                 \
    QelImage<QelReal> Name(const QelImage<QelByte>& a, const QelImage<QelByte>& b, \
                           const QelImage<QelBool>& window);                       \
    QelImage<QelReal> Name(const QelImage<QelByte>& a, const QelImage<QelByte>& b, \
                           const QelImage<QelReal>& weights)

QEL_LOCAL_HISTOGRAM_(QelHistoLocalMin);
QEL_LOCAL_HISTOGRAM_(QelHistoLocalProduct);
QEL_LOCAL_HISTOGRAM_(QelDistributionAreaCmp);
QEL_LOCAL_HISTOGRAM_(QelHistoLocalProbability);

#undef QEL_LOCAL_HISTOGRAM_

QelImage<QelReal> QelNormLocalSymDiff(const QelImage<QelReal>& a, const QelImage<QelReal>& b,
                                      const QelImage<QelReal>& weights);
