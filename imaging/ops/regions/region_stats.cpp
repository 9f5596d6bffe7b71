/*
 * Holds the argument checks shared by the region statistics.
 */
#include <cmath>

#include "imaging/ops/regions/region_stats_impl.h"
#include "services/kernel/exception.h"

void detail::CheckStatChannels(const QelGenericImage& a, const QelGenericImage& b,
                               const char* name) {
    // Only the channel counts are compared; the regions may differ.
    if (a.GetCSz() != b.GetCSz())
        throw KvException("%s: Images with different number of channels are not allowed", name);
}

void detail::regions::CheckPercentile(double percentile) {
    // Written so that NaN fails too.
    if (!(percentile >= 0.0 && percentile <= 100.0))
        throw KvException("QelRegionRankOrder: Percentile out of range [0..100]");
}
