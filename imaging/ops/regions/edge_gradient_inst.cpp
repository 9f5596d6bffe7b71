// The exported edge gradient measures: one instantiation per gradient pixel type.
#include "imaging/ops/regions/edge_gradient_impl.h"

// Explicitly instantiates both measures for one gradient pixel type, so their templates from the
// impl header are compiled here.
#define QEL_EDGE_GRAD_INSTANTIATE(T)                                                           \
    template QelImage<QelReal> QelEdgeGradSum<T>(const QelImage<QelBool>&, const QelImage<T>&, \
                                                 const QelImage<QelBool>&);                    \
    template QelImage<QelReal> QelEdgeGradMax<T>(const QelImage<QelBool>&, const QelImage<T>&, \
                                                 const QelImage<QelBool>&)

// Expands once per type in QEL_EDGE_GRAD_PIXELS, which also defines the QelEdgeGradPixels list.
QEL_FOR_EACH_PIXEL(QEL_EDGE_GRAD_INSTANTIATE, QEL_EDGE_GRAD_PIXELS)
