// Sums, differences, negation and the symmetric subtraction (absolute difference) of images and
// scalars. Integer results wrap in the pixel type's width; complex values combine component by
// component; bool differences are logical (a AND NOT b, a XOR b, NOT a).
//
// Pixel types: operator+ for unsigned char, short, long, double and complex; operator- (both
// kinds) for those and bool; QelSymmetricSubtraction for bool, unsigned char, short, long and
// double.
#pragma once

#include <type_traits>

#include "imaging/core/image.h"

template <class T>
QelImage<T> operator+(const QelImage<T>& a, const QelImage<T>& b);
template <class T>
QelImage<T> operator+(const QelImage<T>& a, std::type_identity_t<T> s);
template <class T>
QelImage<T> operator+(std::type_identity_t<T> s, const QelImage<T>& a);

template <class T>
QelImage<T> operator-(const QelImage<T>& a, const QelImage<T>& b);
template <class T>
QelImage<T> operator-(const QelImage<T>& a, std::type_identity_t<T> s);
template <class T>
QelImage<T> operator-(std::type_identity_t<T> s, const QelImage<T>& a);
template <class T>
QelImage<T> operator-(const QelImage<T>& a);

// |a - b|: the larger value minus the smaller, in T's width.
template <class T>
QelImage<T> QelSymmetricSubtraction(const QelImage<T>& a, const QelImage<T>& b);
template <class T>
QelImage<T> QelSymmetricSubtraction(const QelImage<T>& a, std::type_identity_t<T> s);
template <class T>
QelImage<T> QelSymmetricSubtraction(std::type_identity_t<T> s, const QelImage<T>& a);
