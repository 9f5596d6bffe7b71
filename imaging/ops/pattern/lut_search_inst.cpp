// The exported table-driven pattern maps and searches.
#include "imaging/ops/pattern/lut_search_impl.h"

// Explicit instantiations for one cost type R. They cover the difference, comparison and search
// functions, each in a plain and a 2D form. All of them read two byte images and a table image of
// R, and the two searches also take the bound by reference.
#define QEL_PATTERN_TABLE_INSTANTIATE(R)                                                           \
    template QelImage<R> QelPatternDiffLUT<R>(const QelImage<QelByte>&, const QelImage<QelByte>&,  \
                                              const QelImage<R>&);                                 \
    template QelImage<R> QelPatternDiffLUT2D<R>(const QelImage<QelByte>&,                          \
                                                const QelImage<QelByte>&, const QelImage<R>&);     \
    template QelImage<R> QelPatternCmpLUT<R>(const QelImage<QelByte>&, const QelImage<QelByte>&,   \
                                             const QelImage<R>&);                                  \
    template QelImage<R> QelPatternCmpLUT2D<R>(const QelImage<QelByte>&, const QelImage<QelByte>&, \
                                               const QelImage<R>&);                                \
    template QelBasePoint<int> QelSearchPatternLUT<R>(                                             \
        const QelImage<QelByte>&, const QelImage<QelByte>&, const QelImage<R>&, R&);               \
    template QelBasePoint<int> QelSearchPatternLUT2D<R>(                                           \
        const QelImage<QelByte>&, const QelImage<QelByte>&, const QelImage<R>&, R&)
// Only QelLong and QelReal tables are compiled here, so another R given to these templates has no
// exported definition to link against.
QEL_FOR_EACH_PIXEL(QEL_PATTERN_TABLE_INSTANTIATE, QelLong, QelReal)
