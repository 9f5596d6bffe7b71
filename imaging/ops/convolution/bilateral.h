// The bilateral filter: every result pixel the mean of its neighbours weighed by a space kernel
// (by where the neighbour lies) times a value kernel (by how far its value lies from the centre
// pixel's).
//
// `QelBilateralConv<R,T>(image, space, value)`: every nonzero (and not NaN) pixel of the space
// kernel at d is a neighbour at p - d with weight k(d); the value kernel, one channel on a box
// whose y, z and t are all 0, holds at x = Δ the weight of a neighbour u with v - u = Δ (a
// 32-bit difference that wraps); a difference outside the kernel's x range gives no weight.
// At p, in space-kernel sweep order: w = value(Δ) × k, S += u × w, W += w; the result is S / W.
// Long: w, S and W wrap in 32 bits, the quotient truncates toward zero; W = 0 writes 0 and
// S = -2^31 over W = -1 writes -2^31. Double: 0 / 0 is NaN. Each channel is filtered on its own
// with the same kernels. The result region is the input's with begin + kernel end and end +
// kernel begin, so every neighbour lies in the input. Checks, in order: "QelBilateralConv: it
// not allows  multichanel kernels", "QelBilateralConv: Dimensions of value kernel not allowed",
// then the space kernel's displacement builder (no nonzero pixel). Runs in parallel
// (`CTaskBilateralConv<R,T>`). Exported for R = long, double and T = bool, unsigned char,
// short, long.
//
// `QelBilateral<T>(image, spaceSigma, valueSigma, radius)`: space `QelGaussian2D(spaceSigma,
// radius)`; for unsigned char, short and long the value kernel `QelGaussianX(valueSigma, r)`
// (r = 255 for unsigned char, 0 otherwise: the Gaussian's own radius) through the double
// `QelBilateralConv`; for double, on the calling thread, the value weight exp(-Δ² a) × c with
// c = 1/(√(2π) s), a = 1/(2 s²), s the value sigma, for every difference.
#pragma once

#include <type_traits>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_BILATERAL_CONV_PIXELS QelBool, QelByte, QelShort, QelLong
#define QEL_BILATERAL_PIXELS QelByte, QelShort, QelLong, QelReal
using QelBilateralConvPixels = QelPixelList<QEL_BILATERAL_CONV_PIXELS>;
using QelBilateralPixels = QelPixelList<QEL_BILATERAL_PIXELS>;

template <class R, QelPixelOf<QelBilateralConvPixels> T>
requires(std::is_same_v<R, QelLong> || std::is_same_v<R, QelReal>) QelImage<R> QelBilateralConv(
    const QelImage<T>& image, const QelImage<R>& space, const QelImage<R>& value);

template <QelPixelOf<QelBilateralPixels> T>
QelImage<QelReal> QelBilateral(const QelImage<T>& image, double spaceSigma, double valueSigma,
                               int radius);
