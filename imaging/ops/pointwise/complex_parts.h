// The parts of complex images, pixel by pixel, on the operand's region with its channels. They
// run on the calling thread.
//
// - `QelComplexModule`: the modulus, a scaled hypotenuse, so that it is returned whenever it lies
//   in the double range (the modulus of (1e300, 1e300) is about 1.414e300, of (1e-300, 1e-300)
//   about 1.414e-300). An infinite part gives +inf even when the other is NaN; otherwise a NaN
//   part is returned as it is, the real one first.
// - `QelPhase`: the angle atan2(im, re), in [-pi, pi].
// - `QelRealComponent`, `QelImagComponent`: the part, bit for bit.
// - `QelConjg`: the conjugate (re, -im).
#pragma once

#include "imaging/core/image.h"

QelImage<QelReal> QelComplexModule(const QelImage<QelComplex>& a);
QelImage<QelReal> QelPhase(const QelImage<QelComplex>& a);
QelImage<QelReal> QelRealComponent(const QelImage<QelComplex>& a);
QelImage<QelReal> QelImagComponent(const QelImage<QelComplex>& a);
QelImage<QelComplex> QelConjg(const QelImage<QelComplex>& a);
