// The Gaussian gradient of a one-channel image and its modulus, in the x-y plane of every z and
// t slice. With DX, DY the first-derivative kernels and GX, GY the smoothing kernels of the
// caller's sigma and radius (built in the order DX, GX, DY, GY), and I the input:
//   gx(x, y) = sum_j GY(j) · sum_i DX(i) · I(x - i, y - j)   (true convolutions),
//   gy(x, y) = sum_j DY(j) · sum_i GX(i) · I(x - i, y - j),
// each inner and outer sum over the kernel's samples that are neither 0 nor NaN, in increasing
// position, the first term starting the sum. `QelGaussianGrad` returns (gx, gy) as two channels,
// `QelGaussianGradModule` sqrt(gx·gx + gy·gy) as one. Both lie on the input's region moved in by
// r on each x and y side, r being DX's radius.
//
// A multichannel input is refused first ("QelGaussianGrad: It only allows monochannel images",
// likewise "QelGaussianGradModule: ..."); the kernel builders' refusals follow, then a kernel
// without a usable sample gets the displacement builder's refusal. The input is read in its own
// pixel type (bool as its byte): the result equals that of the input converted to double.
//
// Exported for T = bool, unsigned char, short, long, double.
#pragma once

#include "imaging/core/image.h"
#include "imaging/ops/gaussian/gaussian_filters.h"

template <QelPixelOf<QelGaussianFilterPixels> T>
QelImage<QelReal> QelGaussianGrad(const QelImage<T>& image, double sigma, int radius);
template <QelPixelOf<QelGaussianFilterPixels> T>
QelImage<QelReal> QelGaussianGradModule(const QelImage<T>& image, double sigma, int radius);
