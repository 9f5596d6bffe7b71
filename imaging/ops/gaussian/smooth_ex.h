// `QelSmoothEx`: averages that keep the input's region. Where the kernel or mask, placed at a
// pixel, reaches outside the region, only the part inside counts and the sum is divided by
// that part's weight, so no pixel is lost.
//
// Kernel form `QelSmoothEx<R,T>(image, kernel)` (R = long or double, the kernel's and the
// result's type; one-channel kernels only, "QelSmooth: Multichannel kernels are not allowed"):
//  - a column kernel (box BeginX = EndX = 0) or a row kernel (BeginY = EndY = 0) runs along
//    the columns or rows, unreflected: output(j) = sum of k(i) · image(j + i) over the taps
//    that fall inside the run, in increasing i, divided by S (the whole kernel's `QelSum`) where
//    every tap falls inside a run longer than the kernel, else by the sum of the taps inside.
//    Double results multiply those middle pixels by 1 / S;
//  - any other kernel is applied reflected: output(x) = sum of w(b) · image(x - b) over the
//    kernel pixels b whose weight is not 0 (nor NaN) with x - b inside, divided by the sum of
//    those weights.
// Mask form `QelSmoothEx<T>(image, mask)` (a one-channel bool mask, "QelSmoothEx only allows a
// mask with one or two channels" otherwise): the mean of image(x - b) over the true mask
// pixels b with x - b inside, 0.0 where there is none.
//
// Long sums and products wrap in 32 bits (a double input's products are truncated first). A
// zero divisor gives 0 in a long result (and -2^31 / -1 gives -2^31); double results get the
// IEEE quotient. Exported for T = bool, unsigned char, short, long, double; the work goes to
// the task pool in bands of whole rows (no value depends on the cut).
#pragma once

#include <cstdint>
#include <type_traits>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/gaussian/derive_ex.h"
#include "imaging/ops/gaussian/gaussian_filters.h"

template <QelDeriveExResult R, QelPixelOf<QelGaussianFilterPixels> T>
QelImage<R> QelSmoothEx(const QelImage<T>& image, const QelImage<R>& kernel);
template <QelPixelOf<QelGaussianFilterPixels> T>
QelImage<QelReal> QelSmoothEx(const QelImage<T>& image, const QelImage<QelBool>& mask);

namespace detail {
// True when every pixel of the mask's box is true.
inline bool FullMaskP(const QelImage<QelBool>& mask) {
    for (QelGenericSweep1 s(mask.GetRoD(), mask.GetRaster()); s.GetStart1(); s.Next())
        for (auto* p = static_cast<const unsigned char*>(s.GetStart1()); p <= s.GetEnd1(); ++p)
            if (!*p) return false;
    return true;
}

// A quotient of the averaging filters: integer division toward zero for long, with 0 for a
// zero divisor and -2^31 for -2^31 / -1; IEEE division for double.
template <class R>
R AverageQuotient(R n, R d) {
    if constexpr (std::is_integral_v<R>) {
        if (d == 0) return 0;
        if (d == -1) return static_cast<R>(0u - static_cast<std::uint32_t>(n));
        return n / d;
    } else {
        return n / d;
    }
}
}  // namespace detail
