/*
 * Holds the argument checks and neighbourhoods shared by the wave and diffusion extensions.
 * ConnectivityMargins refuses a bad connectivity image or channel count, then turns the
 * connectivity region into frame margins. DiffuseElement derives the unit neighbourhood and its
 * frame from the extents of R.
 */
#include "imaging/ops/geometry/extension.h"
#include "imaging/ops/geometry/diffusion.h"

#include "services/kernel/exception.h"

namespace detail {

QelRect ConnectivityMargins(int imageChannels, const QelImage<QelBool>& mask,
                            const QelImage<QelBool>& connectivity, const char* name) {
    const QelRoDRef& con = connectivity.GetRoD();
    // A region without the origin would give a negative margin, so it is refused before the
    // channel counts are compared.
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

// The diffusion checks and neighbourhood (diffusion.h).
namespace detail {

void CheckDiffuseChannels(int imageChannels, int fillChannels) {
    if (imageChannels != 1)
        throw KvException("QelExtendDiffuse: It only accepts images with one channel (%d)",
                          imageChannels);
    if (fillChannels != 1)
        throw KvException("QelExtendDiffuse: Diferent number of channels %d!=%d", imageChannels,
                          fillChannels);
}

void CheckDiffuseTolerance(double tolerance) {
    if (tolerance < 0) throw KvException("QelExtendDiffuse: Tolerance negative not allowed");
}

QelImage<QelBool> DiffuseElement(const QelRoDRef& region, QelRect& frame) {
    const bool some = !region.EmptyP();
    // An axis counts only when R is not empty and spans more than one pixel there: a 10x5x1x1
    // region gives 1, 1, 0, 0, a 3x3 box that leaves 8 neighbours once its centre is cleared.
    const int fx = some && region.RoDXSz() > 1, fy = some && region.RoDYSz() > 1,
              fz = some && region.RoDZSz() > 1, ft = some && region.RoDTSz() > 1;
    frame = {fx, fy, fz, ft, fx, fy, fz, ft};
    QelImage<QelBool> element(QelRect{-fx, -fy, -fz, -ft, fx, fy, fz, ft}, 1, true);
    element(0, 0, 0, 0, 0) = false;
    return element;
}

}  // namespace detail
