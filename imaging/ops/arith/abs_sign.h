// Absolute value and sign of every pixel. The absolute value keeps the pixel type: the most
// negative short or long stays as it is, a double loses its sign bit, a complex pixel becomes
// its modulus with a zero imaginary part. The sign is -1, 0 or 1 (a double NaN gives -1).
//
// Pixel types: QelAbs for unsigned char, short, long and double; abs for those and complex
// (the same function); QelSign for short, long and double.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_ABS_PIXELS QelByte, QelShort, QelLong, QelReal
using QelAbsPixels = QelPixelList<QEL_ABS_PIXELS>;
#define QEL_STD_ABS_PIXELS QelByte, QelShort, QelLong, QelReal, QelComplex
using QelStdAbsPixels = QelPixelList<QEL_STD_ABS_PIXELS>;
#define QEL_SIGN_PIXELS QelShort, QelLong, QelReal
using QelSignPixels = QelPixelList<QEL_SIGN_PIXELS>;

template <QelPixelOf<QelAbsPixels> T>
QelImage<T> QelAbs(const QelImage<T>& a);
template <QelPixelOf<QelStdAbsPixels> T>
QelImage<T> abs(const QelImage<T>& a);
template <QelPixelOf<QelSignPixels> T>
QelImage<T> QelSign(const QelImage<T>& a);
