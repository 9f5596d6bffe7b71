#include "imaging/ops/geometry/extension.h"

#include "services/exception.h"

namespace detail {

QelRect ConnectivityMargins(int imageChannels, const QelImage<QelBool>& mask,
                            const QelImage<QelBool>& connectivity, const char* name) {
    const QelRoDRef& con = connectivity.GetRoD();
    if (!con.InP(0, 0, 0, 0) || connectivity.GetCSz() != 1)
        throw KvException("%s: Dimensions of the connectivity image are not allowed", name);
    if (imageChannels != mask.GetCSz())
        throw KvException("%s: Diferent number of channels %d!=%d", name, imageChannels,
                          mask.GetCSz());
    // The region holds the origin, so every margin is 0 or more.
    return {-con.BeginX(), -con.BeginY(), -con.BeginZ(), -con.BeginT(),
            con.EndX(),    con.EndY(),    con.EndZ(),    con.EndT()};
}

}  // namespace detail
