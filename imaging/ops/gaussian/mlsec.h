// The structure-tensor ridge measure (MLSEC-ST) of a one-channel double image, in the x-y plane
// of every z and t slice: minus the divergence of the tensor's dominant eigenvector field w,
// turned to point along the gradient. Positive on bright ridges, negative in dark valleys, near 0
// on straight edges and flat areas.
//
// - `QelMLSECST(image, sigmaD, sigmaI, c)`: gradients Lx, Ly by Gaussian derivative kernels of
//   radius (int)(4 sigmaD) (separable, y kernel built first), the tensor Lx², Ly², Lx·Ly smoothed
//   by `QelGaussianSmooth` with radius (int)(3 sigmaI), w per pixel, the coherence factor
//   B = 1 - exp(mu / k) with k = c · (-2) · c (B = 1 when k is 0), and R = (-div w) · B with div w
//   by central differences of translated views (one pixel lost at each x and y side).
// - `QelMLSECST2`: the same with radius (int)(4 sigmaI), returning R, w_x, w_y, B as channels.
// - `QelMLSECST_MatLab(image, sigmaD, sigmaI)`: whole-image operations on the region-keeping
//   smoothing: ±1 differences, the tensor smoothed by `QelGaussianSmoothEx`, no coherence
//   factor; it loses 2 pixels at each x and y side.
//
// The first two refuse a multichannel image ("QelMLSECST: It only allows monochannel images",
// likewise "QelMLSECST2: ..."); the MatLab form meets the image sum's channel refusal. Other
// failures are those of the kernel builders and the operations called.
#pragma once

#include "imaging/core/image.h"

QelImage<QelReal> QelMLSECST(QelImage<QelReal>& image, double sigmaD, double sigmaI, double c);
QelImage<QelReal> QelMLSECST2(QelImage<QelReal>& image, double sigmaD, double sigmaI, double c);
QelImage<QelReal> QelMLSECST_MatLab(QelImage<QelReal>& image, double sigmaD, double sigmaI);
