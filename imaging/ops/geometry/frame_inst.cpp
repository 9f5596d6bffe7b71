// The exported frame operations per pixel type (there is no float form).
#include "imaging/ops/geometry/frame_impl.h"

#define QEL_INSTANTIATE_FRAME(T)                                                \
    template QelImage<T> QelAddFrame<T>(const QelImage<T>&, const QelRect&, T); \
    template QelImage<T> QelRemoveFrame<T>(const QelImage<T>&, const QelRect&); \
    template QelImage<T> QelPadding<T>(const QelImage<T>&, const QelRect&, T)

QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_FRAME, QEL_FRAME_PIXELS)
