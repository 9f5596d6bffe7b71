/*
 * Measures how regions touch by sweeping a private framed copy of the label image and reading each
 * pixel's neighbours through raw offsets. `Framed` builds the copy and its offsets once per call.
 * `ForEachPixel` visits the region's pixels run by run, and `ForEachNeighbour` hands each (own
 * value, neighbour value) pair to a callback, dropping neighbours equal to `Outside`.
 * `QelRegionExtFrontierArea` frames with 0 and counts per positive label. The pair operations
 * frame with `Outside` and fill a `ValueTable` spanning the image's value range. Every count goes
 * through `Count`, so totals wrap in 32 bits.
 */
#include "imaging/ops/regions/region_adjacency.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/regions/region_sweep.h"
#include "imaging/ops/regions/value_tables.h"
#include "imaging/ops/stats/extrema.h"

namespace {

// Frame value of the pair operations; a neighbour holding it, whether frame or a real -1 label, is
// never reported.
constexpr QelLong Outside = -1;
constexpr int ListRows = detail::regions::NeighbourListRows;
using ValueTable = detail::regions::ValueTable<QelLong>;

// One more, in 32 bits that wrap: pair counts grow with pixels times displacements.
void Count(QelLong& n) {
    n = detail::Wrapped(std::uint32_t(n) + 1u);
}

// The label image copied into a raster framed by the connectivity's reach, the frame holding
// `frame`, and the connectivity's displacements in that raster.
struct Framed {
    QelImage<QelLong> labels;
    QelDisplacementArray offsets;

    // The caller picks the frame value: 0 makes frame pixels fail the `v < 1` test of the frontier
    // area, `Outside` makes `ForEachNeighbour` skip them. Offsets are taken from the copy's
    // raster, so they must be built after `labels`.
    Framed(const QelImage<QelLong>& image, const QelImage<QelBool>& connectivity, QelLong frame)
        : labels(detail::FramedCopy<QelLong>(image, detail::ConnectivityMargins(connectivity),
                                             frame)) {
        offsets.FromNonZeroPixels(labels.GetRaster(), connectivity);
    }

    // f(p) for every pixel of the region, in sweep order, p its address in the framed copy.
    template <class F>
    void ForEachPixel(F&& f) const {
        // Each step of the sweep is one contiguous run; `QelRunPixels` gives its length, so every
        // channel and plane of the region is visited.
        for (QelGenericSweep1 s(labels.GetRoD(), labels.GetRaster()); s.GetStart1(); s.Next()) {
            const auto* l = static_cast<const QelLong*>(s.GetStart1());
            const std::ptrdiff_t n = QelRunPixels<QelLong>(l, s.GetEnd1());
            for (std::ptrdiff_t k = 0; k < n; ++k) f(l + k);
        }
    }
    // f(a, b) for every displacement from p whose neighbour b is not outside, a = *p.
    template <class F>
    void ForEachNeighbour(const QelLong* p, F&& f) const {
        // Displacements are used exactly as the connectivity gives them, so with an asymmetric
        // connectivity (a, b) and (b, a) can get different counts.
        for (const std::int64_t* d = offsets.GetStart(); d != offsets.GetEnd(); ++d)
            if (p[*d] != Outside) f(*p, p[*d]);
    }
};

void ValueRange(const QelImage<QelLong>& labels, QelLong& mn, QelLong& mx) {
    QelMinMax<QelLong>(labels, mn, mx);
}

}  // namespace

QelImage<QelLong> QelRegionExtFrontierArea(const QelImage<QelLong>& labels,
                                           const QelImage<QelBool>& connectivity) {
    detail::CheckConnectivity(connectivity, "QelRegionExtFrontierArea");
    const detail::LabelRange range(labels);
    // No positive label means no entry to count into.
    if (range.EmptyP()) return QelImage<QelLong>();
    const Framed framed(labels, connectivity, 0);
    const QelImage<QelLong> result = range.Result<QelLong>(1, 0);
    QelLong* area = range.Entries(result, 0);
    // The regions this pixel has counted for: at most one per displacement.
    std::vector<QelLong> counted;
    // A pixel can collect at most one label per displacement, so the list never outgrows this.
    counted.reserve(framed.offsets.GetEnd() - framed.offsets.GetStart());
    framed.ForEachPixel([&](const QelLong* p) {
        counted.clear();
        for (const std::int64_t* d = framed.offsets.GetStart(); d != framed.offsets.GetEnd(); ++d) {
            const QelLong v = p[*d];
            // For example, a background pixel with two neighbours in label 3 and one in 5 adds one
            // to 3 and one to 5. Labels below 1, the pixel's own label, and labels already counted
            // for this pixel are skipped.
            if (v < 1 || v == *p || std::find(counted.begin(), counted.end(), v) != counted.end())
                continue;
            counted.push_back(v);
            Count(area[range.Index(v)]);
        }
    });
    return result;
}

QelImage<QelLong> QelRegionNeighbour(const QelImage<QelLong>& labels,
                                     const QelImage<QelBool>& connectivity) {
    detail::CheckConnectivity(connectivity, "QelRegionNeighbour");
    QelLong mn, mx;
    ValueRange(labels, mn, mx);
    // Rows and columns both span mn..mx, so any pair of values met, negative ones included, has a
    // cell.
    const ValueTable pairs(mn, mx, mn, mx);
    const Framed framed(labels, connectivity, Outside);
    framed.ForEachPixel([&](const QelLong* p) {
        framed.ForEachNeighbour(p, [&](QelLong a, QelLong b) { Count(pairs.At(a, b)); });
    });
    // Pairs of equal values are counted during the sweep and only cleared here, which keeps the
    // inner loop free of a test.
    for (std::int64_t v = mn; v <= mx; ++v) pairs.At(QelLong(v), v) = 0;
    return pairs.Image();
}

QelImage<QelLong> QelRegionNeighbour2(const QelImage<QelLong>& labels,
                                      const QelImage<QelBool>& connectivity) {
    detail::CheckConnectivity(connectivity, "QelRegionNeighbour2");
    QelLong mn, mx;
    ValueRange(labels, mn, mx);
    // Rows 0..ListRows-1 of each column a hold a's neighbour list as kept by `NeighbourRow`.
    const ValueTable lists(mn, mx, 0, ListRows - 1);
    const Framed framed(labels, connectivity, Outside);
    framed.ForEachPixel([&](const QelLong* p) {
        framed.ForEachNeighbour(p, [&](QelLong a, QelLong b) {
            if (b != a) detail::regions::NeighbourRow(lists, a, b);
        });
    });
    return lists.Image();
}

QelImage<QelLong> QelRegionNeighbourFrontier2(const QelImage<QelLong>& labels,
                                              const QelImage<QelBool>& connectivity) {
    detail::CheckConnectivity(connectivity, "QelRegionNeighbourFrontier2");
    QelLong mn, mx;
    ValueRange(labels, mn, mx);
    const ValueTable lists(mn, mx, 0, ListRows - 1);
    // Same box as `lists`, so row k of `lengths` belongs to the neighbour stored in row k of
    // `lists`.
    const ValueTable lengths(mn, mx, 0, ListRows - 1);
    const Framed framed(labels, connectivity, Outside);
    framed.ForEachPixel([&](const QelLong* p) {
        framed.ForEachNeighbour(p, [&](QelLong a, QelLong b) {
            if (b == a) return;
            // k is the row in which b sits in a's list. When it is 0, b was not listed and nothing
            // is counted, which leaves row 0 of `lengths` at 0.
            const int k = detail::regions::NeighbourRow(lists, a, b);
            if (k != 0) Count(lengths.At(a, k));
        });
    });
    // `lists` serves only as the index of rows and is dropped.
    return lengths.Image();
}
