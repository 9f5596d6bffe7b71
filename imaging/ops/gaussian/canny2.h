// Non-maximum suppression and the Canny edge detectors.
//
// Suppression thins a module image (a gradient magnitude, its square or its L1 form) to ridges
// one pixel wide: a pixel is kept when its module m reaches the threshold (in T's comparison; a
// NaN module fails) and is not exceeded by its neighbours across the edge. The result is a bool
// image on the intersection of the two inputs' regions less one pixel on each side in x and y
// (z and t kept; every x-y plane is thinned on its own); every pixel of it is written.
//
// The gradient forms take the direction from a two-channel gradient (gx, gy). With a = |gx| and
// b = |gy| in double: b <= 0.41421356237309503 a is horizontal (behind B = (x-1, y), ahead A =
// (x+1, y)); else b > 2.414213562373095 a is vertical ((x, y-1), (x, y+1)); else gx and gy of the
// same sign is diagonal ((x-1, y-1), (x+1, y+1)), of opposite signs anti-diagonal ((x-1, y+1),
// (x+1, y-1)). The second and third forms also read each side as the group of the neighbour and
// its two neighbours on the ring, mB and mA being the groups' smallest values.
//  - `QelSuppressNonMaxima`: kept when not B > m and not A >= m: of a run of equal maxima the
//    pixel at the A end is kept; a NaN neighbour never suppresses.
//  - `QelSuppressNonMaxima2`: kept when mB <= m and mA <= m, not both equal to m.
//  - `QelSuppressNonMaxima3`: kept when (mB, A) or (B, mA) passes that test.
// The angle form `QelSuppressNonMaximaMA` reads the pair from a direction code image (1/16 east-
// west, 2/32 the diagonal, 4/64 north-south, 8/128 the anti-diagonal) and keeps a pixel when
// neither neighbour is at least m. Any other code is a programming error: the verification box
// is raised (an OK answer goes on and writes 0 there).
//
// Channel counts are checked first: the gradient forms want a two-channel gradient, then a
// one-channel module ("QelSuppressNonMaxima: gradient image don't have two channels", "...:
// module image don't have one channel", with the family's name); the angle form a one-channel
// module, then a one-channel angle image. The gradient forms run in the task pattern, the angle
// form on the calling thread. Pixel types: unsigned char, short, 32-bit long and double.
//
// `QelCanny<T>` (T = unsigned char, short, long, double): Gaussian smoothing (radius from
// sigma; sigma 0 none), the double Sobel gradient, the module gx² + gy², suppression at low²,
// seeds where the module reaches high², and hysteresis as the 8-connected reconstruction of the
// seeds under the candidates. `QelFastCanny<T>` (T = unsigned char, short, long) works in 32-bit
// integers: N = (int)(10 sigma), the integer kernels of scale N (y built first, x pass first),
// the long Sobel gradient, the module |gx| + |gy|, and the thresholds (int)(N² low) and
// (int)(N² high), N² wrapping in 32 bits. Both give a bool edge map on the input region less
// r + 2 pixels on each side in x and y; they check nothing themselves, every refusal is a
// stage's.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_SUPPRESS_PIXELS QelByte, QelShort, QelLong, QelReal
using QelSuppressPixels = QelPixelList<QEL_SUPPRESS_PIXELS>;
#define QEL_FAST_CANNY_PIXELS QelByte, QelShort, QelLong
using QelFastCannyPixels = QelPixelList<QEL_FAST_CANNY_PIXELS>;

template <QelPixelOf<QelSuppressPixels> T>
QelImage<QelBool> QelSuppressNonMaxima(const QelImage<T>& gradient, const QelImage<T>& module,
                                       T threshold);
template <QelPixelOf<QelSuppressPixels> T>
QelImage<QelBool> QelSuppressNonMaxima2(const QelImage<T>& gradient, const QelImage<T>& module,
                                        T threshold);
template <QelPixelOf<QelSuppressPixels> T>
QelImage<QelBool> QelSuppressNonMaxima3(const QelImage<T>& gradient, const QelImage<T>& module,
                                        T threshold);
template <QelPixelOf<QelSuppressPixels> T>
QelImage<QelBool> QelSuppressNonMaximaMA(const QelImage<T>& module, const QelImage<QelByte>& angle,
                                         T threshold);

template <QelPixelOf<QelSuppressPixels> T>
QelImage<QelBool> QelCanny(const QelImage<T>& image, double sigma, double low, double high);
template <QelPixelOf<QelFastCannyPixels> T>
QelImage<QelBool> QelFastCanny(const QelImage<T>& image, double sigma, double low, double high);
