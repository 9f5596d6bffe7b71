/*
 * Checks a connectivity image and derives the margins a framed raster needs so that every
 * displacement of it stays inside.
 */
#include "imaging/ops/regions/region_sweep.h"

#include "services/kernel/exception.h"

void detail::CheckConnectivity(const QelImage<QelBool>& connectivity, const char* name) {
    if (!connectivity.GetRoD().InP(0, 0, 0, 0) || connectivity.GetCSz() != 1)
        throw KvException("%s: Dimensions of the connectivity image are not allowed", name);
}

QelRect detail::ConnectivityMargins(const QelImage<QelBool>& connectivity) {
    const QelRoDRef& con = connectivity.GetRoD();
    // Begins are negated: a region starting at x = -1 needs a margin of 1 before.
    return QelRect{-con.BeginX(), -con.BeginY(), -con.BeginZ(), -con.BeginT(),
                   con.EndX(),    con.EndY(),    con.EndZ(),    con.EndT()};
}
