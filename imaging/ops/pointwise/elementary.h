// Logarithms, exponentials and trigonometric functions of every pixel, into double images on
// the operand's region with its channels. The functions are the C library's, on the value
// converted to double (exact for every integer pixel), so special values are theirs: exp
// overflows to +inf above about 709.78, asin and acos of values beyond 1 give NaN.
//
// The logarithms are taken in single precision: (double)logf((float)v), so the logarithm of 2
// is 0.6931471824645996. A value that is 0 in single precision (a double of at most 2^-150
// included) gives -inf, a negative one or NaN gives NaN, and a long above 2^24 is rounded to the
// nearest float first.
//
// `QelAtan2<double>`(a, b) is the angle of the point (b, a), in [-pi, pi], on the intersection
// of the regions with a's channels; b must have at least as many channels as a.
//
// They run in parallel on the task pool. Pixel types: unsigned char, short, long and double for
// the logarithms, exp, sin, cos, sinh and cosh; double for the others.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_ELEMENTARY_PIXELS QelByte, QelShort, QelLong, QelReal
using QelElementaryPixels = QelPixelList<QEL_ELEMENTARY_PIXELS>;
using QelElementaryRealPixels = QelPixelList<QelReal>;

template <QelPixelOf<QelElementaryPixels> T>
QelImage<QelReal> QelLog(const QelImage<T>& a);
template <QelPixelOf<QelElementaryPixels> T>
QelImage<QelReal> QelLog10(const QelImage<T>& a);
template <QelPixelOf<QelElementaryPixels> T>
QelImage<QelReal> QelExp(const QelImage<T>& a);
template <QelPixelOf<QelElementaryPixels> T>
QelImage<QelReal> QelSin(const QelImage<T>& a);
template <QelPixelOf<QelElementaryPixels> T>
QelImage<QelReal> QelCos(const QelImage<T>& a);
template <QelPixelOf<QelElementaryPixels> T>
QelImage<QelReal> QelSinh(const QelImage<T>& a);
template <QelPixelOf<QelElementaryPixels> T>
QelImage<QelReal> QelCosh(const QelImage<T>& a);

template <QelPixelOf<QelElementaryRealPixels> T>
QelImage<QelReal> QelAsin(const QelImage<T>& a);
template <QelPixelOf<QelElementaryRealPixels> T>
QelImage<QelReal> QelAcos(const QelImage<T>& a);
template <QelPixelOf<QelElementaryRealPixels> T>
QelImage<QelReal> QelTan(const QelImage<T>& a);
template <QelPixelOf<QelElementaryRealPixels> T>
QelImage<QelReal> QelTanh(const QelImage<T>& a);
template <QelPixelOf<QelElementaryRealPixels> T>
QelImage<QelReal> QelAtan(const QelImage<T>& a);

// Throws "QelAtan2: Diferent number of channels <a's>!=<b's>" when b has fewer channels than a,
// before anything is built.
template <QelPixelOf<QelElementaryRealPixels> T>
QelImage<QelReal> QelAtan2(const QelImage<T>& a, const QelImage<T>& b);
