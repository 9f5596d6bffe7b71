// Extended convolution: `QelConvEx` convolves an image with a one-channel kernel image and keeps
// the input's region and channels, as if the input were 0 outside its region. Each non-zero
// kernel pixel k at (x, y) (NaN weights skipped) adds K(k) · input(p − (x, y, 0, 0)) into the
// result where that pixel exists; pixels on other z or t planes add at the same (x, y).
//
// The work is one `CTaskConvEx2<O,I>` task per non-zero kernel pixel, at most 32 in flight (a
// ring of 32 slots, whatever the pool's size). Tasks add into the one result under a lock per
// band of rows, so every contribution arrives exactly once; their order is not fixed, which
// matters only where floating arithmetic or the truncation of a long result takes part. A long
// result is truncated after every addition. Failed tasks are reported with their slot number
// and the last failure is thrown once every task has been waited for.
//
// O (kernel and result): long, float or double; I: bool, unsigned char, short, long, float or
// double. A kernel of more than one channel: "QelConvEx: Multichannel kernels are not allowed".
#pragma once

#include "imaging/core/image.h"
#include "imaging/ops/convolution/conv.h"

template <class O, class I>
requires QelConvPair<O, I> QelImage<O> QelConvEx(const QelImage<I>& image,
                                                 const QelImage<O>& kernel);
