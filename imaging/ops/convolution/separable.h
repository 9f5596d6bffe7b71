// Convolution and correlation with separable kernels (kernel.h): one pass per sub-kernel of the
// chain, each a weighted sum over that sub-kernel's factors in parallel tasks, each reading the
// previous pass's result; with the four-image form this is a row pass, then a column pass (and
// z and t passes when given). The result type O is the kernel's (long or double); an input of
// another type is first converted to O (double to long truncates), an input of type O is read
// as it is. Every pass computes only where all its reads are defined, so the region shrinks
// pass by pass (by the sub-kernel's box on all four axes); long passes wrap on their own.
//  - `QelConv`: out(p) = Σ w · in(p − d) over the factors (w, d) of each pass;
//  - `QelCorr`: out(p) = Σ w · in(p + d).
//
// Channels, from the kernel's CSz and the image's count k, decided before anything else:
//  - CSz 1: every channel of the image filtered alone with the channel-0 factors;
//  - k 1 (CSz not 1): CSz channels, channel c the image through channel c of every sub-kernel
//    (the first pass spreads the image, later passes go channel by channel);
//  - CSz = k: one channel, the sum over c of channel c through channel c of every sub-kernel
//    (passes channel by channel, the last one adding the channels up with
//    `CTaskAcumProduct`);
//  - otherwise "QelConv: multichannel Image and kernel with different number of channels are
//    not allowed" ("QelCorr: ..." for the correlation).
// A kernel without sub-kernels gives the empty image; a channel without factors contributes 0.
//
// The Gaussian filters and the windowed statistics call `QelConv` with kernels.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"
#include "imaging/ops/convolution/kernel.h"

#define QEL_SEPARABLE_INPUT_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal
using QelSeparableInputPixels = QelPixelList<QEL_SEPARABLE_INPUT_PIXELS>;

template <class O, class I>
concept QelKernelFilterPair =
    QelPixelOf<O, QelKernelPixels> && QelPixelOf<I, QelSeparableInputPixels>;

template <class O, class I>
requires QelKernelFilterPair<O, I> QelImage<O> QelConv(const QelImage<I>& image,
                                                       const QelKernel<O>& kernel);
template <class O, class I>
requires QelKernelFilterPair<O, I> QelImage<O> QelCorr(const QelImage<I>& image,
                                                       const QelKernel<O>& kernel);
