// Edge gradient measures: for every pixel of a bool edge image, how strongly a two-channel
// gradient (gx, then gy) crosses the local edge directions, the directions (dx, dy) to its
// neighbouring edge pixels, the neighbours being the true pixels of a structuring element (its
// region must hold the origin, and its origin should be false: a true origin makes every edge
// pixel its own neighbour with dx = dy = 0, a quotient 0/0).
//
// For an edge pixel p with gradient (gx, gy) and each displacement d to an edge pixel, the
// quotient |dx gy - dy gx| / n, n the single-precision square root of dx^2 + dy^2 (32-bit
// integers) widened to double: the gradient's component across d. For long gradients the cross
// product is 32-bit and wraps and its absolute value is taken in 32 bits. Only dx and dy enter;
// the gradient is read at p alone.
//
// The result is a one-channel double image over the intersection of the edge and gradient
// images' regions; edge pixels beyond it are never neighbours, and every pixel that is not an
// edge pixel gets 0.0. Everything runs on the calling thread.
//
// Refusals, in order: "QelEdgeGrad: Multichannel structuring elements are not allowed",
// "QelEdgeGrad: multichanel edge images are not allowed" (other than one channel), "QelEdgeGrad:
// gradient image don't have two channels", "QelEdgeGrad: Dimensions of the structuring element are
// not allowed" (its region lacks the origin); then an empty intersection throws the framed raster's
// message and an element without a true pixel the displacement array's.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_EDGE_GRAD_PIXELS QelLong, QelReal
using QelEdgeGradPixels = QelPixelList<QEL_EDGE_GRAD_PIXELS>;

// The mean of the quotients over the edge neighbours; 0.0 without any.
template <QelPixelOf<QelEdgeGradPixels> T>
QelImage<QelReal> QelEdgeGradSum(const QelImage<QelBool>& edges, const QelImage<T>& gradient,
                                 const QelImage<QelBool>& structuringElement);

// The largest quotient, from 0.0 (a NaN quotient never replaces it).
template <QelPixelOf<QelEdgeGradPixels> T>
QelImage<QelReal> QelEdgeGradMax(const QelImage<QelBool>& edges, const QelImage<T>& gradient,
                                 const QelImage<QelBool>& structuringElement);
