// The exported area floods.
#include "imaging/ops/morphology/area_impl.h"

// Emits explicit instantiations of the three area templates for one pixel type T, so their
// definitions in area_impl.h are compiled in this file.
#define QEL_AREA_INSTANTIATE(T)                                                               \
    template QelImage<T> QelDilateArea<T>(const QelImage<T>&, int, const QelImage<QelBool>&); \
    template QelImage<T> QelErodeArea<T>(const QelImage<T>&, int, const QelImage<QelBool>&);  \
    template QelImage<T> QelDilateValue<T>(const QelImage<T>&, const QelImage<QelBool>&,      \
                                           const QelImage<QelBool>&)

// Applies the instantiation macro to the pixel list QEL_MORPHOLOGY_PIXELS.
QEL_FOR_EACH_PIXEL(QEL_AREA_INSTANTIATE, QEL_MORPHOLOGY_PIXELS)

QelImage<QelLong> QelSumMaxArea(const QelImage<QelByte>& image, int area,
                                const QelImage<QelBool>& connectivity) {
    using namespace detail::area;
    // Takes byte pixels in and gives QelLong pixels out, through Flood with the Highest and Sum
    // arguments.
    return Flood<Highest, Sum>(image, area, connectivity);
}

QelImage<QelLong> QelSumMinArea(const QelImage<QelByte>& image, int area,
                                const QelImage<QelBool>& connectivity) {
    using namespace detail::area;
    // This is the same flood as QelSumMaxArea, with Lowest in place of Highest.
    return Flood<Lowest, Sum>(image, area, connectivity);
}
