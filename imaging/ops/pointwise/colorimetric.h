// Colorimetric conversions of sRGB images (R, G, B in channels 0, 1, 2): to linear RGB, CIE XYZ
// and CIELAB, and XYZ back to sRGB bytes. Bytes 0..255 stand for 0..1; linear RGB and XYZ are
// scaled to 1 (white has Y = 1, not 100); L* runs from 0 to 100 (D65 white). They run in
// parallel on the task pool.
//
// Every formula is evaluated in double as written, sums in the order written and constants as
// the doubles given (several are reciprocals the conversions multiply by), with the C library's
// pow (not cbrt), so results are fixed to the last bit. sRGB decoding of a component c:
// ((c + 0.055)/1.055)^2.4 above 0.04045, c/12.92 below (bytes 0 to 10 are in the linear part).
//
// Each checks the channel count first: "<name> only allows color images" unless three channels
// ("QelMonochromeToLinearMonochrome only allows monochrome images" unless one).
#pragma once

#include "imaging/core/image.h"

QelImage<QelReal> QelsRGBToLinearRGB(const QelImage<QelByte>& a);
QelImage<QelReal> QelMonochromeToLinearMonochrome(const QelImage<QelByte>& a);
QelImage<QelReal> QelsRGBToXYZ(const QelImage<QelByte>& a);
// Each component clamped to 0..255 (NaN gives 0) and truncated.
QelImage<QelByte> QelXYZTosRGB(const QelImage<QelReal>& a);
QelImage<QelReal> QelsRGBToCIELAB(const QelImage<QelByte>& a);
// Components in 0..1; values outside are accepted (negative ones take the linear branches).
QelImage<QelReal> QelsRGBToCIELAB(const QelImage<QelReal>& a);
