// Fixed 3x3 (and 2x2) neighbourhood operators: Sobel gradient and its repeated derivatives,
// Prewitt, Roberts, the compass filter with its direction codes, the Laplacian and the 3x3
// binomial smoothing.
//
// Every operator works in the x-y plane: each z plane and t frame is filtered by itself. There
// is no border handling: the result lies where the whole mask lies inside the input, the input
// region less one pixel on each side in x and y (Roberts: less one at the x and y ends only); a
// region too small gives an empty result, no error. Masks are applied with their integer weights
// as they stand (row y-1 / row y / row y+1, columns x-1 x x+1):
//
//   Sobel x   -1 0 1 / -2 0 2 / -1 0 1      Sobel y   -1 -2 -1 / 0 0 0 / 1 2 1
//   Prewitt x -1 0 1 / -1 0 1 / -1 0 1      Prewitt y -1 -1 -1 / 0 0 0 / 1 1 1
//   Laplacian  1 1 1 / 1 -8 1 / 1 1 1       Smooth     1 2 1 / 2 4 2 / 1 2 1
//   Roberts    channel 0 = I(x+1, y) - I(x, y+1), channel 1 = I(x, y) - I(x+1, y+1)
//
// Integer inputs give 32-bit long results (bool read as 0 or 1, unsigned char zero-extended,
// short sign-extended, sums wrapping modulo 2^32); double gives double, except QelSmooth, which
// truncates each double pixel to a 32-bit integer first (NaN and values out of range give
// -2^31, as every conversion to long does) and gives long.
//
// The gradient operators take one-channel images and give two channels (x then y; Roberts the
// two diagonals); the Laplacian and the smoothing filter every channel into the channel of the
// same index. All run in the task pattern.
//
// Pairs (R, T): (long, bool), (long, unsigned char), (long, short), (long, long), (double,
// double); the compass filter has no bool form; QelSmooth takes (long, double) in place of
// (double, double).
#pragma once

#include <type_traits>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

template <class R, class T>
concept QelGradientPair = (std::is_same_v<R, QelLong> &&
                           QelPixelOf<T, QelPixelList<QelBool, QelByte, QelShort, QelLong>>) ||
                          (std::is_same_v<R, QelReal> && std::is_same_v<T, QelReal>);
template <class R, class T>
concept QelCompassPair = QelGradientPair<R, T> && !std::is_same_v<T, QelBool>;
template <class R, class T>
concept QelSmoothPair = std::is_same_v<R, QelLong> &&
    QelPixelOf<T, QelPixelList<QelBool, QelByte, QelShort, QelLong, QelReal>>;

// "QelSobel: Multichannel images are not allowed" for other than one channel.
template <class R, class T>
requires QelGradientPair<R, T> QelImage<R> QelSobel(const QelImage<T>& image);

// dx Sobel x passes, then dy Sobel y passes, each shrinking the region by one more pixel; dx =
// dy = 0 gives the input converted to R on its own region. Refuses other than one channel
// ("QelSobelDXY: number of chanels is not allowed"), then a negative dx or dy ("QelSobelDXY: dx
// or dy are not allowed").
template <class R, class T>
requires QelGradientPair<R, T> QelImage<R> QelSobelDXY(const QelImage<T>& image, int dx, int dy);

// "QelPrewitt: number of chanels is not allowed" for other than one channel.
template <class R, class T>
requires QelGradientPair<R, T> QelImage<R> QelPrewitt(const QelImage<T>& image);

// "QelRoberts: number of chanels is not allowed" for other than one channel.
template <class R, class T>
requires QelGradientPair<R, T> QelImage<R> QelRoberts(const QelImage<T>& image);

// The largest of the four compass responses in absolute value, and its direction code: R1 = a +
// b - d (E/W, code 1), R2 = a + b + c (SE/NW, 2), R3 = b + c + d (S/N, 4), R4 = c + d - a (SW/NE,
// 8), with a = I(x+1, y) - I(x-1, y), b = I(x+1, y+1) - I(x-1, y-1), c = I(x, y+1) - I(x, y-1),
// d = I(x-1, y+1) - I(x+1, y-1); a negative response gives 16 times its code. Ties go to S/N,
// then E/W, then SE/NW. When direction is not null it is made to refer to the new code image
// (its former image is released, not written into). A NaN response loses every comparison
// and, being not at least 0, takes the larger code. "QelCompassFilter: multichannel images are
// not allowed" for other than one channel.
template <class R, class T>
requires QelCompassPair<R, T> QelImage<R> QelCompassFilter(const QelImage<T>& image,
                                                           QelImage<QelByte>* direction);

template <class R, class T>
requires QelGradientPair<R, T> QelImage<R> QelLaplacian(const QelImage<T>& image);

template <class R, class T>
requires QelSmoothPair<R, T> QelImage<R> QelSmooth(const QelImage<T>& image);
