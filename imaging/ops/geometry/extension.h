// Extension into undefined areas: a fill mask (true = undefined) marks the pixels of an image
// that receive values made from the defined ones. The result lies on the intersection of the
// image's and the mask's regions; defined pixels keep the image's values.
//
// Nearest value and mean spread a wave through the neighbourhood of a connectivity image (one
// channel, its region holding the origin; a true pixel at d makes p + d a neighbour of p):
//  - `QelExtendNearest<T>`: every undefined pixel that a chain of undefined neighbours joins to
//    a defined pixel takes, whole, the value of a defined pixel the fewest steps away; of equally
//    near ones, the one whose chain was queued first (seeds are queued in sweep order).
//  - `QelExtendMean<T>`: undefined pixels are taken in wave order and each takes the mean of its
//    neighbours defined at that moment (filled ones included, queued ones and the margin not),
//    stored as bool m != 0, integers truncated toward zero, double as is.
// Channel c of the mask governs channel c of the image. Undefined pixels that no wave reaches,
// and a mean with no defined neighbour (only an asymmetric connectivity allows it), keep the
// image's value.
//
// Refusals, in order: "<name>: Dimensions of the connectivity image are not allowed" (region
// without the origin, or not one channel); "<name>: Diferent number of channels %d!=%d" (the
// image's count, then the mask's); an empty result region (the framed raster's message); a
// connectivity image without a true pixel (the displacement builder's message).
//
// Pixel types: bool, unsigned char, short, long and double, and complex<double> for the
// nearest value. Everything runs on the calling thread.
#pragma once

#include <cstdint>
#include <type_traits>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_EXTEND_NEAREST_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal, QelComplex
using QelExtendNearestPixels = QelPixelList<QEL_EXTEND_NEAREST_PIXELS>;
#define QEL_EXTEND_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal
using QelExtendPixels = QelPixelList<QEL_EXTEND_PIXELS>;

template <QelPixelOf<QelExtendNearestPixels> T>
QelImage<T> QelExtendNearest(const QelImage<T>& image, const QelImage<QelBool>& mask,
                             const QelImage<QelBool>& connectivity);

template <QelPixelOf<QelExtendPixels> T>
QelImage<T> QelExtendMean(const QelImage<T>& image, const QelImage<QelBool>& mask,
                          const QelImage<QelBool>& connectivity);

namespace detail {

// The checks common to the nearest and mean extensions, in their order; the margins that the
// connectivity image reaches beyond a pixel (begin margins -Begin, end margins End).
QelRect ConnectivityMargins(int imageChannels, const QelImage<QelBool>& mask,
                            const QelImage<QelBool>& connectivity, const char* name);

// A computed value stored as pixel type T: bool when it is not 0 (not-a-number counts as 0);
// the integer types take it truncated toward zero through 64 bits (not-a-number as 0, beyond
// the range saturated) and keep the low 8, 16 or 32 bits; double as it is.
template <class T>
T ExtendedPixel(double v) {
    if constexpr (std::is_same_v<T, QelBool>) {
        return v < 0 || v > 0;
    } else if constexpr (std::is_same_v<T, QelReal>) {
        return v;
    } else {
        std::int64_t i = 0;
        if (v >= 9223372036854775808.0)
            i = INT64_MAX;
        else if (v >= -9223372036854775808.0)
            i = static_cast<std::int64_t>(v);
        else if (v < 0)
            i = INT64_MIN;
        using U = std::make_unsigned_t<T>;
        return static_cast<T>(static_cast<U>(static_cast<std::uint64_t>(i)));
    }
}

// A pixel read as a double, bool as 0 or 1 whatever byte it holds.
template <class T, class S>
double ExtensionValue(S v) {
    if constexpr (std::is_same_v<T, QelBool>)
        return v ? 1.0 : 0.0;
    else
        return static_cast<double>(v);
}

}  // namespace detail
