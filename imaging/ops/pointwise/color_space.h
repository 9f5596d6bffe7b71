// Colour-space conversions of RGB images (R, G, B in channels 0, 1, 2; results write their own
// components in the same order), each output pixel from the input pixel at the same place. They
// run in parallel on the task pool. The input's channel count is checked before anything is
// built; each message is the operation's name followed by " only allows color images".
//
// Byte hue circle (HSV, HSL): one turn is 255 units, red at 0, green at 85, blue at 170. The
// forward conversions give hues 0 to 254, the inverse ones take 0 to 255 (255 is red again).
// Integer division truncates toward zero: (255, 0, 1) has hue 0, because -85 / 510 is 0.
//
// - `QelRGBToHSV`, `QelHSVToRGB`, `QelRGBToHSL`, `QelHSLToRGB`: bytes, three channels.
// - `QelRGBToHSI<T>`: H in radians in [0, 2pi), S a fraction (0 for grey), I the mean in the
//   input's units; `QelHSIToRGB` the inverse (hues are not reduced modulo 2pi).
// - `QelRGBToHSI2`: a byte HSI on the opponent axes: I the rounded mean, H the angle of the
//   chromatic coordinates x = (2B - G - R)/sqrt(6) and y = (R - G)/sqrt(2) mapped from [-pi, pi]
//   onto 0..255, S their length, rounded; all in single precision. Channels from 3 on are copied
//   from the input.
// - `QelLowLum`(image, gain): the intensity axis (R + G + B)/sqrt(3) scaled by the gain (k =
//   trunc(gain * 256/sqrt(3)), 147 for gain 1; 255 at or above 255, else its low eight bits)
//   and the opponent axes (R - G)/sqrt(2) and (R + G - 2B)/sqrt(6) centred on 128 and clamped,
//   in fixed point with eight fraction bits.
// - `QelRGBToGray<T>`: (0.587 G + 0.2989 R) + 0.114 B in double (the weights sum to 0.9999),
//   rounded half up for the integer types. `QelColorToBW`: (R + G + B) / 3 on bytes. Both accept
//   one or three channels; a one-channel image is returned as it is, sharing its storage.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_COLOR_PIXELS QelByte, QelShort, QelLong, QelReal
using QelColorPixels = QelPixelList<QEL_COLOR_PIXELS>;

QelImage<QelByte> QelRGBToHSV(const QelImage<QelByte>& a);
QelImage<QelByte> QelHSVToRGB(const QelImage<QelByte>& a);
QelImage<QelByte> QelRGBToHSL(const QelImage<QelByte>& a);
QelImage<QelByte> QelHSLToRGB(const QelImage<QelByte>& a);

template <QelPixelOf<QelColorPixels> T>
QelImage<QelReal> QelRGBToHSI(const QelImage<T>& a);
QelImage<QelReal> QelHSIToRGB(const QelImage<QelReal>& a);

// Throws "QelRGBToHSI2 only allows color images" for fewer than three channels.
QelImage<QelByte> QelRGBToHSI2(const QelImage<QelByte>& a);

QelImage<QelByte> QelLowLum(const QelImage<QelByte>& a, double gain);

// Throw "QelRGBToGray: It only allows images with one or three channels" and "QelColorToBW: It
// only allows images with one or three channels".
template <QelPixelOf<QelColorPixels> T>
QelImage<T> QelRGBToGray(const QelImage<T>& a);
QelImage<QelByte> QelColorToBW(const QelImage<QelByte>& a);
