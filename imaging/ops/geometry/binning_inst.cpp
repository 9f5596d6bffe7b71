// The exported binnings, one per pixel type.
#include "imaging/ops/geometry/binning_impl.h"

#define QEL_INSTANTIATE_BINNING(T) \
    template QelImage<T> QelBinning2D<T>(const QelImage<T>&, int, int)

QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_BINNING, QEL_BINNING_PIXELS)
