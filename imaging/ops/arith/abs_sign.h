// Absolute value and sign of every pixel. The absolute value keeps the pixel type: the most
// negative short or long stays as it is, a double loses its sign bit, a complex pixel becomes
// its modulus with a zero imaginary part. The sign is -1, 0 or 1 (a double NaN gives -1).
//
// Pixel types: QelAbs for unsigned char, short, long and double; abs for those and complex
// (the same function); QelSign for short, long and double.
#pragma once

#include "imaging/core/image.h"

template <class T>
QelImage<T> QelAbs(const QelImage<T>& a);
template <class T>
QelImage<T> abs(const QelImage<T>& a);
template <class T>
QelImage<T> QelSign(const QelImage<T>& a);
