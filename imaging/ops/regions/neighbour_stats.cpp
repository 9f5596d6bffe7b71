/*
 * Checks a value image against a label image, throwing unless it has at least as many channels and
 * its region's box holds the label region's box on x, y, z and t.
 */
#include "imaging/ops/regions/neighbour_stats_impl.h"
#include "services/kernel/exception.h"

void detail::CheckCoverage(const QelImage<QelLong>& labels, const QelGenericImage& values) {
    if (values.GetCSz() < labels.GetCSz())
        throw KvException(
            "QelRegionNeighbourGradient2: Images with different number of channels are not "
            "allowed");
    const QelRoDRef& l = labels.GetRoD();
    const QelRoDRef& v = values.GetRoD();
    // An empty label region passes whatever the value region is, but only after the channel check
    // above.
    if (l.EmptyP()) return;
    const bool covered = !v.EmptyP() && v.BeginX() <= l.BeginX() && l.EndX() <= v.EndX() &&
                         v.BeginY() <= l.BeginY() && l.EndY() <= v.EndY() &&
                         v.BeginZ() <= l.BeginZ() && l.EndZ() <= v.EndZ() &&
                         v.BeginT() <= l.BeginT() && l.EndT() <= v.EndT();
    if (!covered)
        throw KvException(
            "QelRegionNeighbourGradient2: The value image does not cover the label "
            "image");
}
