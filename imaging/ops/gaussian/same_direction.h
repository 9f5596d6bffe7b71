// Agreement of gradient directions: at every pixel whose gradient magnitude m reaches the
// threshold, the sum over the mask's neighbours q whose magnitude mq reaches it too of
// |gx(p) gx(q) + gy(p) gy(q)| / (mq m), the |cos θ| of the two gradients (opposite gradients
// agree fully). The angle form adds a term only when it is at least cos(angle). A magnitude
// that is NaN fails the threshold. The mask's true pixel at d makes p + d a neighbour of p; the
// result lies where the mask's whole box lies inside the gradient's region.
//
// The gradient is two-channel (gx, gy), 32-bit long (the dot product exact, in 128 bits) or
// double. Refuses a mask of other than one channel ("QelSameGradientDirection only allows a mask
// with one channel"), then a gradient of other than two ("QelSameGradientDirection only allows
// two channels gradient image"). Runs in the task pattern.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_SAME_DIRECTION_PIXELS QelLong, QelReal
using QelSameDirectionPixels = QelPixelList<QEL_SAME_DIRECTION_PIXELS>;

template <QelPixelOf<QelSameDirectionPixels> T>
QelImage<QelReal> QelSameGradientDirection(const QelImage<T>& gradient,
                                           const QelImage<QelBool>& mask, double threshold);
template <QelPixelOf<QelSameDirectionPixels> T>
QelImage<QelReal> QelSameGradientDirection(const QelImage<T>& gradient,
                                           const QelImage<QelBool>& mask, double threshold,
                                           double angle);
