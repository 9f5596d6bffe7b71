// Extension by a global fit: the undefined pixels (fill mask true) of a one-channel image take
// values made from the band of defined pixels within the radius of an undefined pixel (the mask
// dilated by the disc of that radius, less the mask), over the result region R (the overlap of
// image and mask). Every undefined pixel uses every band pixel, however far.
//  - `QelExtendLinear<T>`: the radial-basis interpolant of kernel |d| through the band's values
//    (one dense solve of order n, n the band's size), evaluated at each undefined pixel; an
//    empty band gives 0 (false).
//  - `QelExtendGauss<T>`: the band's values weighted by a Gaussian of sigma in the distance,
//    as the product of one-dimensional kernel values along x, y, z and t.
// Values are stored as bool when not 0, integers truncated toward zero through 64 bits keeping
// the low bits (not-a-number gives 0), double as is. Defined pixels keep the image's values.
//
// Refusals, in order: "<name>: It only accepts images with one channel (%d)", "<name>: Diferent
// number of channels %d!=%d" (image's count, then the mask's); then those of the callees (a
// negative sigma or radius, a singular system).
//
// Pixel types: bool, unsigned char, short, long and double. Everything runs on the calling
// thread.
#pragma once

#include <cmath>
#include <cstdint>

#include "imaging/core/array.h"
#include "imaging/ops/geometry/extension.h"

template <QelPixelOf<QelExtendPixels> T>
QelImage<T> QelExtendLinear(const QelImage<T>& image, const QelImage<QelBool>& mask, int radius);

template <QelPixelOf<QelExtendPixels> T>
QelImage<T> QelExtendGauss(const QelImage<T>& image, const QelImage<QelBool>& mask, int radius,
                           double sigma);

namespace detail {

// The band of a fit, its points in sweep order and their values.
struct FitBand {
    QelArray<QelBasePoint<int>> points;
    QelArray<double> values;
};

// The channel checks of a fit, under its name.
void CheckFitChannels(int imageChannels, int maskChannels, const char* name);
// The band's pixels on R: the mask dilated by the disc of the radius, less the mask.
QelImage<QelBool> FitBandMask(const QelImage<QelBool>& mask, const QelRoDRef& region, int radius);

// The Euclidean distance of two points, squared in 64 bits.
inline double FitDistance(const QelBasePoint<int>& a, const QelBasePoint<int>& b) {
    const std::int64_t dx = std::int64_t(a.x) - b.x, dy = std::int64_t(a.y) - b.y,
                       dz = std::int64_t(a.z) - b.z, dt = std::int64_t(a.t) - b.t;
    return std::sqrt(static_cast<double>(dx * dx + dy * dy + dz * dz + dt * dt));
}

}  // namespace detail
