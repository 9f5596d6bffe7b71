// Line products: every line of an image along one axis multiplied by a one-dimensional profile,
// the line image, matched by absolute coordinate on that axis. A line for axis A is an image on
// a box with any bounds on A and begin = end = 0 on the other three axes, with the image's
// channel count; channel c of the result is the image's channel c times the line's channel c.
// The result, of the line's pixel type, lies where the line's range on A meets the image.
//
// Long products are 32-bit and keep the low 32 bits (65536 x 65536 gives 0); bool pixels enter
// as 0 or 1; double products follow IEEE arithmetic.
//
// Messages, in this order: "QelXProduct: Two images don't have same number of channels", then
// "QelXProduct: Line image isn't a  X line" (two spaces; "QelYProduct: Line image isn't a Y
// line", and Z and T alike) for a line region that is not a box or whose other axes are not
// [0, 0] (the stored bounds are read, so an emptied box whose other axes are 0 passes).
//
// Exported for (R, T) = (long or double, bool, unsigned char, short or long) and (double,
// double) (line_product_inst_*.cpp).
#pragma once

#include <type_traits>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_LINE_PRODUCT_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal
using QelLineProductPixels = QelPixelList<QEL_LINE_PRODUCT_PIXELS>;

// A line of R times an image of T.
template <class R, class T>
concept QelLineProductPair = QelPixelOf<T, QelLineProductPixels> &&
    (std::is_same_v<R, QelReal> || (std::is_same_v<R, QelLong> && std::is_integral_v<T>));

#define QEL_LINE_PRODUCT_(A)                                                               \
    template <class R, class T>                                                            \
    requires QelLineProductPair<R, T> QelImage<R> Qel##A##Product(const QelImage<R>& line, \
                                                                  const QelImage<T>& image)

QEL_LINE_PRODUCT_(X);
QEL_LINE_PRODUCT_(Y);
QEL_LINE_PRODUCT_(Z);
QEL_LINE_PRODUCT_(T);

#undef QEL_LINE_PRODUCT_
