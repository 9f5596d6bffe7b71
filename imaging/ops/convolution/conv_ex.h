// Extended convolution: `QelConvEx` convolves an image with a one-channel kernel image and keeps
// the input's region and channels, as if the input were 0 outside its region. Each non-zero
// kernel pixel k at (x, y) (NaN weights skipped) adds K(k) · input(p − (x, y, 0, 0)) into the
// result where that pixel exists; pixels on other z or t planes add at the same (x, y).
//
// Each pixel adds its contributions one by one in the kernel's sweep order, starting from 0,
// so the result is the same bits whatever the pool's size; a long result is truncated after
// every addition. The work is one batch of `CTaskConvEx2<O,I>` tasks over parts of the result,
// each adding every kernel pixel's contribution into its part.
//
// O (kernel and result): long, float or double; I: bool, unsigned char, short, long, float or
// double. A kernel of more than one channel: "QelConvEx: Multichannel kernels are not allowed".
#pragma once

#include "imaging/core/image.h"
#include "imaging/ops/convolution/conv.h"

template <class O, class I>
requires QelConvPair<O, I> QelImage<O> QelConvEx(const QelImage<I>& image,
                                                 const QelImage<O>& kernel);
