// Kernel images of Gaussian derivatives and of the Laplacian of a Gaussian. Unlike the smoothing
// kernels (kernels.h) none is divided by its sum; only the one-sided two-axis kernels are changed
// after sampling, by subtracting their mean.
//
// The derivative factor of order n at coordinate s, sigma σ:
//   G0(s) = exp(-s² B) A                        A = 1/(√(2π) σ), B = 1/(2σ²)
//   G1(s) = exp(-s² B) (s C)                    C = -1/(√(2π) σ³)
//   G2(s) = exp(-s² / (2σ²)) ((s² - σ²) D)      D = √2/(2√π σ⁵)
// G1 is negative for positive s; convolution mirrors the kernel, so an order-1 kernel gives the
// derivative of the smoothed image with its own sign.
//
// Radius: as the smoothing kernels' rule, and a rule that gives 0 is raised to 1 when an order is
// above 0; sigma must then be above 0. An explicit radius is never raised. With sigma 0 and a
// radius, an order-0 factor is the unit impulse (1 at s = 0, 0 elsewhere) and an order 1 or 2 is
// refused with the builder's sigma-0 message.
//
// The oriented and rotated kernels use the frame u = x cos(angle) + y sin(angle),
// v = x sin(angle) - y cos(angle): at angle 0, u = x and v = -y. The separable two-axis kernels
// (angle exactly 0) use +y, so for an odd y order they are the negative of the rotated kernels'
// limit as the angle tends to 0.
#pragma once

#include "imaging/core/image.h"

// G_nd(i) along one axis over [-r, r]; nd = 0 with r = 0 is the single weight 1.0.
QelImage<QelReal> QelGaussianX_D(double sigma, int nd, int radius);
QelImage<QelReal> QelGaussianY_D(double sigma, int nd, int radius);
QelImage<QelReal> QelGaussianZ_D(double sigma, int nd, int radius);
QelImage<QelReal> QelGaussianT_D(double sigma, int nd, int radius);

// x, y in [-r, r]: G_nd(u) inside the disk x² + y² <= r² and the band |x s - y c| <= halfWidth,
// else 0. Left also zeroes u > 0, Right u < 0 (u = 0 belongs to both). The order is tested at
// the first pixel that is computed: with a negative halfWidth none is.
QelImage<QelReal> QelGaussianX_D(double sigma, int nd, double angle, double halfWidth, int radius);
QelImage<QelReal> QelGaussianX_DLeft(double sigma, int nd, double angle, double halfWidth,
                                     int radius);
QelImage<QelReal> QelGaussianX_DRight(double sigma, int nd, double angle, double halfWidth,
                                      int radius);

// At angle exactly 0 QelGaussianX_D(sigma, ndx, radius) times QelGaussianY_D(sigma, ndy, radius)
// (each with its own tests and radius); otherwise G_ndx(u) G_ndy(v) over x, y in [-r, r].
QelImage<QelReal> QelGaussian2D_D(double sigma, int ndx, int ndy, double angle, int radius);
// The rotated kernel at every angle with 0 where u > sigma (DL) or u < -sigma (DR), then minus
// the mean over the whole box.
QelImage<QelReal> QelGaussian2D_DL(double sigma, int ndx, int ndy, double angle, int radius);
QelImage<QelReal> QelGaussian2D_DR(double sigma, int ndx, int ndy, double angle, int radius);
// G_ndx(x; sigmaX) G_ndy(y; sigmaY), always separable.
QelImage<QelReal> QelGaussianXY_D(double sigmaX, double sigmaY, int ndx, int ndy, int radiusX,
                                  int radiusY);
// The separable form at angle exactly 0; otherwise G_ndx(u; sigmaX) G_ndy(v; sigmaY) over
// x in [-rx, rx], y in [-ry, ry].
QelImage<QelReal> QelGaussianXY_D(double sigmaX, double sigmaY, int ndx, int ndy, double angle,
                                  int radiusX, int radiusY);

// exp(t) (t + 1) A with t = -(x² + y²)/(2σ²), A = -1/(π σ⁴), over x, y in [-r, r]; not
// normalised. Refuses sigma 0 ("QelLoG2D: Sigma 0 not allowed") and an empty box (a negative
// radius, or sigma -1 or below with radius 0: "QelLoG2D: Radius negative not allowed").
QelImage<QelReal> QelLoG2D(double sigma, int radius);
