// Gaussian kernel images for convolution: sampled Gaussians along one axis normalised to a sum
// of 1, their outer products in the x-y plane, and integer kernels that approximate a scaled
// Gaussian with whole numbers.
//
// A kernel is a one-channel image over a box centred on the origin: the pixel at (x, y, z, t) is
// the weight for that displacement. Along each axis the kernel spans the box runs from -r to r;
// along the others it is the single coordinate 0. The builders keep no state.
//
// Radius rule: a radius of 0 asks for r = (int)(1.5 * sigma + 0.5) (sigma 1 gives 2, sigma 3
// gives 5, any sigma below 1/3 gives 0); a radius above 0 is used as given.
//
// Sigma 0 with an explicit radius gives the unit impulse over the box (1 at the origin, 0
// elsewhere): the formulas would divide by zero.
//
// Failures: a sigma below 0 or not a number, then a radius (or scale) below 0, throw
// "<builder>: Sigma negative not allowed" / "... Radius negative not allowed" / "... Scale
// negative not allowed". A default scale beyond 32 bits throws "<builder>: Sigma too large"; a
// radius whose box would not fit 32-bit coordinates throws
// "<builder>: Radius too large".
#pragma once

#include "imaging/core/image.h"

// Normalised Gaussian along one axis: raw weights exp(-i² B) A at ±i (A = 1/(√(2π) sigma),
// B = 1/(2 sigma²)), then the raw kernel times 1.0 / (their sum).
QelImage<QelReal> QelGaussianX(double sigma, int radius);
QelImage<QelReal> QelGaussianY(double sigma, int radius);
QelImage<QelReal> QelGaussianZ(double sigma, int radius);
QelImage<QelReal> QelGaussianT(double sigma, int radius);

// gx = QelGaussianX(sigmaX, radiusX) is built first, then gy = QelGaussianY(sigmaY, radiusY);
// the weight at (x, y) is gx(x) * gy(y), not normalised again.
QelImage<QelReal> QelGaussian2D(double sigma, int radius);
QelImage<QelReal> QelGaussianXY(double sigmaX, double sigmaY, int radiusX, int radiusY);

// Integer Gaussian scaled by N (the scale, or (int)(sigma * 4√(2π)) when it is 0): v(i) =
// (int)(exp(-i² B) * A * N) truncated, the first zero at i ends the kernel; sigma 0 gives the
// single value 1. The values add up to about N.
QelImage<QelLong> QelGaussianIntX(double sigma, int scale);
QelImage<QelLong> QelGaussianIntY(double sigma, int scale);
QelImage<QelLong> QelGaussianIntZ(double sigma, int scale);
QelImage<QelLong> QelGaussianIntT(double sigma, int scale);

namespace detail {

enum class GaussianAxis { X, Y, Z, T };

// The box [-r, r] along the axis, 0 on the others.
QelRect GaussianAxisBox(GaussianAxis axis, int r);

// The radius rule: r = (int)(1.5 * sigma + 0.5) for a radius of 0, else the radius; throws
// "<name>: Radius too large" when 2r + 1 leaves the 32-bit range. A rule below 0 (sigma -1 or
// below) gives -1.
int GaussianRadius(const char* name, double sigma, int radius);

// The pixel at offset i along the axis.
template <class T>
T& GaussianAxisPixel(const QelImage<T>& image, GaussianAxis axis, int i) {
    switch (axis) {
        case GaussianAxis::X:
            return image(i, 0, 0, 0, 0);
        case GaussianAxis::Y:
            return image(0, i, 0, 0, 0);
        case GaussianAxis::Z:
            return image(0, 0, i, 0, 0);
        case GaussianAxis::T:
            break;
    }
    return image(0, 0, 0, i, 0);
}

// The x-y kernel gx(x) * gy(y) over gx's x extent and gy's y extent.
QelImage<QelReal> GaussianOuterProduct(const QelImage<QelReal>& gx, const QelImage<QelReal>& gy);

}  // namespace detail
