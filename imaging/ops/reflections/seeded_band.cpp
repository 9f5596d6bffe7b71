/*
 * Runs the shared seeded growth loop with a fresh policy per call: a grey-value band (variant 2)
 * or a flood-level band (variant 5).
 */
#include "imaging/ops/reflections/seeded_band.h"

#include "imaging/ops/reflections/band_growth.h"

using namespace detail::band_growth;

QelImage<QelLong> QelSeedReflections2(const QelImage<QelByte>& img, int maxSize) {
    GreyBand v(img, maxSize);
    return GrowSeeded(img, maxSize, v);
}

QelImage<QelLong> QelSeedReflections5(const QelImage<QelByte>& img, int maxSize) {
    LevelBand v(img, maxSize);
    return GrowSeeded(img, maxSize, v);
}
