// Look-up tables: an image mapped pixel by pixel through a look-up image. The channel values of
// a pixel of a k-channel image (k = 1 to 4) are the absolute x, y, z, t coordinates of one pixel
// of the look-up image (the axes beyond the k-th at 0), and that pixel's channels, copied bit for
// bit, become the result pixel's. The look-up region must be a box lying at 0 on the axes the
// image does not address. The result lies on the image's region with the look-up image's channel
// count.
//
// `QelLut` gives a default value to every pixel whose coordinates fall outside the table.
// `QelUnsafeLut` is for callers that know every value is in the table: it skips the per-pixel
// test wherever the table holds every value of the image's pixel type, and a value outside the
// table still never reads outside it: the call throws instead.
//
// One-channel images are mapped in the task pattern, the others on the calling thread.
// Exported for R = bool, unsigned char, short, long, double, complex<double> and T = bool,
// unsigned char, short, long (lut_inst_*.cpp).
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

// The look-up images' pixel types (R) and the pixel types of the images mapped (T).
#define QEL_LUT_TABLE_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal, QelComplex
using QelLutTablePixels = QelPixelList<QEL_LUT_TABLE_PIXELS>;
#define QEL_LUT_IMAGE_PIXELS QelBool, QelByte, QelShort, QelLong
using QelLutImagePixels = QelPixelList<QEL_LUT_IMAGE_PIXELS>;

// Throws, before anything is built: "QelUnsafeLut: Only LUTs with rectangular RoD are allowed",
// "QelUnsafeLut: Number of channels of the imagen not allowed" (k not 1 to 4), "QelUnsafeLut:
// Only 1D lut is allowed with monochrome image" (and the 2D and 3D messages) when a bound of an
// unaddressed axis is not 0; and, having read the image, a message naming the first value found
// outside the table.
template <QelPixelOf<QelLutTablePixels> R, QelPixelOf<QelLutImagePixels> T>
QelImage<R> QelUnsafeLut(const QelImage<T>& image, const QelImage<R>& lut);

// The same checks with "QelLut:" messages; values outside the table give dflt in every channel.
// An empty look-up image gives an image of dflt (with the image's channel count when the table
// has one channel) and is exempt from the shape checks.
template <QelPixelOf<QelLutTablePixels> R, QelPixelOf<QelLutImagePixels> T>
QelImage<R> QelLut(const QelImage<T>& image, const QelImage<R>& lut, R dflt);
