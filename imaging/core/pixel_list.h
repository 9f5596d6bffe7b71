// Lists of pixel types: which types an operator family exists for, said once in code.
//
// A family names its types once, as a comma-separated macro, and makes the list type from it:
//
//     #define QEL_MAXCON_PIXELS QelBool, QelByte, QelShort, QelLong, QelSReal, QelReal
//     using QelMaxconPixels = QelPixelList<QEL_MAXCON_PIXELS>;
//
// The list type constrains the family's templates (`template <QelPixelOf<QelMaxconPixels> T>`),
// so a call with another pixel type fails to compile with a note naming the list's types
// instead of failing to link; the macro drives the family's explicit instantiations in its
// _inst.cpp (`QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_MAXCON, QEL_MAXCON_PIXELS)`), so the two
// cannot disagree.
#pragma once

#include <type_traits>

#include "imaging/core/pixel_type.h"

template <class... T>
struct QelPixelList {};

template <class T, class List>
inline constexpr bool QelPixelListHas = false;
template <class T, class... U>
inline constexpr bool QelPixelListHas<T, QelPixelList<U...>> = (std::is_same_v<T, U> || ...);

// T is one of the list's pixel types.
template <class T, class List>
concept QelPixelOf = QelPixelListHas<T, List>;

// Every pixel type of the library but the pointer.
#define QEL_NUMERIC_PIXELS QelBool, QelByte, QelShort, QelLong, QelSReal, QelReal, QelComplex

// The pixel types that sums are taken of (of whole images, of windows), and the sum type R of
// each: 32-bit long for the integer types, the pixel type itself for double and complex<double>.
#define QEL_SUM_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal, QelComplex
using QelSumPixels = QelPixelList<QEL_SUM_PIXELS>;
template <class T>
using QelSumResult = std::conditional_t<std::is_integral_v<T>, QelLong, T>;
// T is summed, into R.
template <class T, class R>
concept QelSumPixel = QelPixelOf<T, QelSumPixels> && std::is_same_v<R, QelSumResult<T>>;

// QEL_FOR_EACH_PIXEL(M, types...) expands to M(type); for each of one to eight types, the
// types usually given as a family's list macro.
#define QEL_FOR_EACH_PIXEL(M, ...)                                                          \
    QEL_PIXEL_PICK_(__VA_ARGS__, QEL_PIXEL_EACH8_, QEL_PIXEL_EACH7_, QEL_PIXEL_EACH6_,      \
                    QEL_PIXEL_EACH5_, QEL_PIXEL_EACH4_, QEL_PIXEL_EACH3_, QEL_PIXEL_EACH2_, \
                    QEL_PIXEL_EACH1_, )                                                     \
    (M, __VA_ARGS__)
#define QEL_PIXEL_PICK_(a1, a2, a3, a4, a5, a6, a7, a8, each, ...) each
#define QEL_PIXEL_EACH1_(M, a) M(a);
#define QEL_PIXEL_EACH2_(M, a, ...) \
    M(a);                           \
    QEL_PIXEL_EACH1_(M, __VA_ARGS__)
#define QEL_PIXEL_EACH3_(M, a, ...) \
    M(a);                           \
    QEL_PIXEL_EACH2_(M, __VA_ARGS__)
#define QEL_PIXEL_EACH4_(M, a, ...) \
    M(a);                           \
    QEL_PIXEL_EACH3_(M, __VA_ARGS__)
#define QEL_PIXEL_EACH5_(M, a, ...) \
    M(a);                           \
    QEL_PIXEL_EACH4_(M, __VA_ARGS__)
#define QEL_PIXEL_EACH6_(M, a, ...) \
    M(a);                           \
    QEL_PIXEL_EACH5_(M, __VA_ARGS__)
#define QEL_PIXEL_EACH7_(M, a, ...) \
    M(a);                           \
    QEL_PIXEL_EACH6_(M, __VA_ARGS__)
#define QEL_PIXEL_EACH8_(M, a, ...) \
    M(a);                           \
    QEL_PIXEL_EACH7_(M, __VA_ARGS__)
