/*
 * Provides the channel checks and the band mask shared by the global fits.
 */
#include "imaging/ops/geometry/extension_fit.h"

#include "imaging/ops/arith/additive.h"
#include "imaging/ops/drawing/shapes.h"
#include "imaging/ops/morphology/element.h"
#include "services/kernel/exception.h"

namespace detail {

void CheckFitChannels(int imageChannels, int maskChannels, const char* name) {
    if (imageChannels != 1)
        throw KvException("%s: It only accepts images with one channel (%d)", name, imageChannels);
    if (maskChannels != 1)
        throw KvException("%s: Diferent number of channels %d!=%d", name, imageChannels,
                          maskChannels);
}

QelImage<QelBool> FitBandMask(const QelImage<QelBool>& mask, const QelRoDRef& region, int radius) {
    // Dilating by the disc and removing the mask keeps only the defined pixels within the radius
    // of an undefined one; the cut to R follows.
    const QelImage<QelBool> band = QelDilateEx(mask, QelCircleIm(radius)) - mask;
    return band.Cut(region);
}

}  // namespace detail
