// The shape of a kernel image read by the one-dimensional filters (`QelDeriveEx`,
// `QelSmoothEx`): a column kernel when its box has BeginX = EndX = 0 (tested first; a single
// pixel at the origin is one), a row kernel when BeginY = EndY = 0, else a general kernel.
// The taps of a column or row kernel are its pixels (0, d, 0, 0) or (d, 0, 0, 0), d from the
// box's begin to its end on that axis, read from channel 0; a box without the plane z = t = 0
// gives taps of weight 0.
#pragma once

#include <vector>

#include "imaging/core/image.h"

namespace detail {

enum class KernelAxis { Column, Row, General };

template <class R>
struct OneAxisKernel {
    KernelAxis axis;
    int begin = 0, end = -1;  // the taps' range along the axis (column or row kernels)
    std::vector<R> weights;   // weights[d - begin]

    explicit OneAxisKernel(const QelImage<R>& kernel) {
        const QelRect b = kernel.GetRoD().Rect();
        if (b.BeginX == 0 && b.EndX == 0)
            axis = KernelAxis::Column, begin = b.BeginY, end = b.EndY;
        else if (b.BeginY == 0 && b.EndY == 0)
            axis = KernelAxis::Row, begin = b.BeginX, end = b.EndX;
        else {
            axis = KernelAxis::General;
            return;
        }
        const bool plane = b.BeginZ <= 0 && 0 <= b.EndZ && b.BeginT <= 0 && 0 <= b.EndT;
        for (int d = begin; d <= end; ++d)
            weights.push_back(!plane                       ? R{}
                              : axis == KernelAxis::Column ? kernel(0, d, 0, 0, 0)
                                                           : kernel(d, 0, 0, 0, 0));
    }
};

}  // namespace detail
