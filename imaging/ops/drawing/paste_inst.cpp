// The exported pasting operations per pixel type (no float form; no bool outline).
#include "imaging/ops/drawing/paste_impl.h"

// Explicitly instantiates, for one pixel type, the six pasting forms and the filled rectangle.
// Every signature repeats paste.h's declaration exactly, std::type_identity_t included, so that
// the exported symbols match what callers see.
#define QEL_INSTANTIATE_PASTE(T)                                                                   \
    template void QelDrawImage<T>(QelImage<T>&, const QelImage<T>&, int);                          \
    template void QelDrawImage<T>(QelImage<T>&, const QelImage<T>&, const QelBasePoint<int>&,      \
                                  int);                                                            \
    template void QelDrawMask<T>(QelImage<T>&, const QelImage<QelBool>&, std::type_identity_t<T>,  \
                                 int);                                                             \
    template void QelDrawMask<T>(QelImage<T>&, const QelImage<QelBool>&, const QelBasePoint<int>&, \
                                 std::type_identity_t<T>, int);                                    \
    template void QelDrawMask<T>(QelImage<T>&, const QelImage<QelBool>&, std::type_identity_t<T>,  \
                                 double, int);                                                     \
    template void QelDrawMask<T>(QelImage<T>&, const QelImage<QelBool>&, const QelBasePoint<int>&, \
                                 std::type_identity_t<T>, double, int);                            \
    template void QelDrawFilledRect<T>(QelImage<T>&, const QelRect&, std::type_identity_t<T>, int)

// The outline is instantiated separately because its pixel list, QEL_DRAW_RECT_PIXELS, leaves out
// bool.
#define QEL_INSTANTIATE_DRAW_RECT(T) \
    template void QelDrawRect<T>(QelImage<T>&, const QelRect&, std::type_identity_t<T>, int)

// Each list is expanded once per type. A type added to QEL_PASTE_PIXELS must compile through every
// branch of paste_impl.h: the integer select, the complex and bool blends, or the double
// conversion.
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_PASTE, QEL_PASTE_PIXELS)
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_DRAW_RECT, QEL_DRAW_RECT_PIXELS)
