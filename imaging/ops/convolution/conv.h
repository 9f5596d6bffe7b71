// Convolution and correlation with kernel images: the library's general linear filter.
//
// The kernel is an image whose coordinates are displacements from the origin (0, 0, 0, 0), which
// need not lie in its region; its pixel type is the result's. Only the pixels that compare
// unequal to zero take part (a NaN weight does not); they become one (offset, weight) list
// against the input's raster, and the weighted sums run in parallel as `CTaskConv<O,I>` tasks
// (shared_conv_rows.h has the arithmetic of each pair of types):
//  - `QelConv`: result(p) = Σ K(k) · I(p − k), the kernel mirrored;
//  - `QelCorr`: result(p) = Σ K(k) · I(p + k).
// There is no border handling: the result exists where the kernel's whole box (zero weights on
// its border included) lies inside the input's region, and is empty, without error, when the
// box is larger than the input. Nothing is normalised or clamped.
//
// Channels, decided in this order from the kernel's count kc and the image's ic:
//  - kc < 2: each channel of the image filtered alone (ic channels);
//  - ic < 2: one channel per kernel channel, each kernel channel's list built just before its
//    pass (kc channels);
//  - ic = kc: one channel, the sum over the channels of each channel's filtering;
//  - otherwise "QelConv: convolution of Multichanel image and kernel with diferent number of
//    channels is not allowed", for `QelCorr` too, before anything is built.
// A kernel without a weight (all zero or NaN, or an empty region) throws the list builder's
// message ("QelDisplacementValueArray<PixT>::SymmetricFromNonZeroPixels ..." for `QelConv`,
// "...::FromNonZeroPixels ..." for `QelCorr`); in the per-kernel-channel case one such channel
// fails the call.
//
// Gaussian, derivative and averaging filters, the correlation-coefficient map and the
// statistics call these with kernel images from the kernel builders; separable kernels
// (kernel.h) go through the overloads of separable.h.
#pragma once

#include <type_traits>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

// Result (kernel) types and input types.
#define QEL_CONV_RESULT_PIXELS QelLong, QelSReal, QelReal
#define QEL_CONV_INPUT_PIXELS QelBool, QelByte, QelShort, QelLong, QelSReal, QelReal
using QelConvResultPixels = QelPixelList<QEL_CONV_RESULT_PIXELS>;
using QelConvInputPixels = QelPixelList<QEL_CONV_INPUT_PIXELS>;

template <class O, class I>
concept QelConvPair = QelPixelOf<O, QelConvResultPixels> && QelPixelOf<I, QelConvInputPixels>;
// Correlation has no float result and no float input.
template <class O, class I>
concept QelCorrPair =
    QelConvPair<O, I> && !std::is_same_v<O, QelSReal> && !std::is_same_v<I, QelSReal>;

template <class O, class I>
requires QelConvPair<O, I> QelImage<O> QelConv(const QelImage<I>& image, const QelImage<O>& kernel);
template <class O, class I>
requires QelCorrPair<O, I> QelImage<O> QelCorr(const QelImage<I>& image, const QelImage<O>& kernel);
