// Gaussian smoothing and derivative filters: two separable one-dimensional convolutions, one
// along x and one along y, with the kernels of kernels.h and derivative_kernels.h. Channels and
// z/t planes are filtered each on their own; the result is always double.
//
// - A sigma that compares equal to zero (-0.0 and NaN too; for the x-y forms both sigmas) means
//   no filtering: the input converted to double on its own region (for double the input itself,
//   sharing its storage); no kernel is built and no other argument is read.
// - Axes: the one-sigma forms run only the y pass when the region is less than 2 pixels wide,
//   only the x pass when it is less than 2 high, else both. The x-y forms skip an axis whose
//   sigma is zero. A skipped axis's radius and order are never read.
// - With both passes the y kernel is built first (its builder reports a bad sigma first), then
//   the x kernel; the x pass reads the input, the y pass the x pass's result.
// - Each pass is a convolution, so a filtered axis loses its kernel's radius at each end.
//
// `QelGaussianSmoothEx` and `QelGaussianXYSmoothEx` keep the input's region: they follow the
// same rules with `QelSmoothEx<double,T>` (smooth_ex.h) in place of each convolution, so near the
// border each pass is the Gaussian mean of the pixels that exist.
//
// Exported for T = bool, unsigned char, short, 32-bit long and double.
#pragma once

#include <type_traits>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_GAUSSIAN_FILTER_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal
using QelGaussianFilterPixels = QelPixelList<QEL_GAUSSIAN_FILTER_PIXELS>;

namespace detail {
// The image as double: the image itself for double, else the conversion.
template <class T>
QelImage<QelReal> GaussianAsDouble(const QelImage<T>& image) {
    if constexpr (std::is_same_v<T, QelReal>)
        return image;
    else
        return static_cast<QelImage<QelReal>>(image);
}
}  // namespace detail

template <QelPixelOf<QelGaussianFilterPixels> T>
QelImage<QelReal> QelGaussianSmooth(const QelImage<T>& image, double sigma, int radius);
template <QelPixelOf<QelGaussianFilterPixels> T>
QelImage<QelReal> QelGaussianXYSmooth(const QelImage<T>& image, double sigmaX, double sigmaY,
                                      int radiusX, int radiusY);
template <QelPixelOf<QelGaussianFilterPixels> T>
QelImage<QelReal> QelGaussianDerive(const QelImage<T>& image, double sigma, int ndx, int ndy,
                                    int radius);
template <QelPixelOf<QelGaussianFilterPixels> T>
QelImage<QelReal> QelGaussianXYDerive(const QelImage<T>& image, double sigmaX, double sigmaY,
                                      int ndx, int ndy, int radiusX, int radiusY);
template <QelPixelOf<QelGaussianFilterPixels> T>
QelImage<QelReal> QelGaussianSmoothEx(const QelImage<T>& image, double sigma, int radius);
template <QelPixelOf<QelGaussianFilterPixels> T>
QelImage<QelReal> QelGaussianXYSmoothEx(const QelImage<T>& image, double sigmaX, double sigmaY,
                                        int radiusX, int radiusY);
