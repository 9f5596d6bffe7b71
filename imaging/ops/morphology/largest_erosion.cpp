// The largest erosion and the value orderings of displacement lists.
#include "imaging/ops/morphology/largest_erosion.h"

#include <cstdint>

#include "imaging/core/sweep.h"
#include "imaging/ops/morphology/window_geometry.h"
#include "services/kernel/exception.h"

int QelCompareDisplacementValues(const QelDisplacementValue<QelLong>* a,
                                 const QelDisplacementValue<QelLong>* b) {
    return (a->value > b->value) - (a->value < b->value);
}

// For doubles a NaN is neither greater nor less than anything, so it compares equal to every
// value.
int QelCompareDisplacementValues(const QelDisplacementValue<QelReal>* a,
                                 const QelDisplacementValue<QelReal>* b) {
    return (a->value > b->value) - (a->value < b->value);
}

QelImage<QelLong> QelMaxErode(const QelImage<QelBool>& image, const QelImage<QelLong>& element) {
    if (!element.GetRoD().InP(0, 0, 0, 0) || element.GetCSz() != 1)
        throw KvException("QelMaxErode: Dimensions of the structuring element are not allowed");
    // The result's sides move inward by the element's box, begin by its end and end by its begin;
    // e.g. image x 0..9 and element x -1..2 give x 2..8.
    const detail::Bounds4 eb = detail::BoundsOf(element.GetRoD());
    const std::int64_t db[4] = {eb.end[0], eb.end[1], eb.end[2], eb.end[3]};
    const std::int64_t de[4] = {eb.begin[0], eb.begin[1], eb.begin[2], eb.begin[3]};
    QelImage<QelLong> result(detail::MovedSides(image.GetRoD(), db, de), image.GetCSz(),
                             QelLong{0});

    QelDisplacementValueArray<QelLong> entries;
    entries.FromNonZeroPixels(image.GetRaster(), element);
    // Ascending grades, so the first entry that meets a false pixel carries the lowest grade.
    entries.Sort(QelCompareDisplacementValues);
    const QelDisplacementValue<QelLong>* first = entries.GetStart();
    const QelDisplacementValue<QelLong>* last = first + entries.GetLength();
    // Checked only after the entries are built, so an element without a non-zero pixel is refused
    // even when the result is empty.
    if (result.GetRoD().EmptyP()) return result;

    // The image is read at x - b: each entry's offset is subtracted.
    for (QelGenericSweep2 s(result.GetRoD(), result.GetRaster(), image.GetRaster()); s.GetStart1();
         s.Next()) {
        QelLong* r = static_cast<QelLong*>(s.GetStart1());
        const auto* p = static_cast<const unsigned char*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(r, s.GetEnd1());
        // Each pixel scans the sorted entries and stops at the first false neighbour; with grades
        // 1, 2, 3 and only the grade-2 position false, r is 2. With no false pixel the scan ends
        // and r keeps its initial 0.
        for (std::ptrdiff_t i = 0; i < n; ++i)
            for (const auto* e = first; e != last; ++e)
                if (!p[i - e->offset]) {
                    r[i] = e->value;
                    break;
                }
    }
    return result;
}
