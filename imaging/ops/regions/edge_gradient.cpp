#include "imaging/ops/regions/edge_gradient_impl.h"
#include "services/kernel/exception.h"

void detail::CheckEdgeGrad(const QelImage<QelBool>& edges, const QelGenericImage& gradient,
                           const QelImage<QelBool>& element) {
    if (element.GetCSz() > 1)
        throw KvException("QelEdgeGrad: Multichannel structuring elements are not allowed");
    if (edges.GetCSz() != 1)
        throw KvException("QelEdgeGrad: multichanel edge images are not allowed");
    if (gradient.GetCSz() != 2)
        throw KvException("QelEdgeGrad: gradient image don't have two channels");
    // The edge copy is framed by the element's reach on each side of the origin: without the
    // origin a margin would be negative and neighbours would fall outside the copy.
    if (!element.GetRoD().InP(0, 0, 0, 0))
        throw KvException("QelEdgeGrad: Dimensions of the structuring element are not allowed");
}
