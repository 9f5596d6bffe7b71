// The exported channel appending (no float form) and line profiles (neither float nor complex).
#include "imaging/ops/geometry/channels_impl.h"

// All three appending overloads, instantiated for one pixel type.
#define QEL_INSTANTIATE_APPEND_CHANNELS(T)                                             \
    template QelImage<T> QelAppendChannels<T>(int, const QelImage<T>* const*);         \
    template QelImage<T> QelAppendChannels<T>(const QelImage<T>&, const QelImage<T>&); \
    template QelImage<T> QelAppendChannels<T>(const QelImage<T>&, const QelImage<T>&,  \
                                              const QelImage<T>&)
// One line profile per pixel type. Its list lacks QelComplex, so complex images get appending
// only.
#define QEL_INSTANTIATE_READ_LINE(T) \
    template QelImage<T> QelReadLine<T>(QelImage<T>, int, int, int, int, int, int)

// Each macro runs once for every type of its own list, so each form is exported only for the types
// its header allows.
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_APPEND_CHANNELS, QEL_APPEND_CHANNELS_PIXELS)
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_READ_LINE, QEL_READ_LINE_PIXELS)
