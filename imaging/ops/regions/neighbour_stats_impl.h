// The neighbour statistics, compiled once per pixel type by neighbour_stats_inst.cpp. Nothing
// else includes this file.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/core/displacement.h"
#include "imaging/ops/regions/neighbour_stats.h"
#include "imaging/ops/regions/region_stats_impl.h"
#include "imaging/ops/regions/value_tables.h"

namespace detail {

// Frame value of the framed label copy. ForEachPair drops every neighbour with this label, so -1
// is never counted as a neighbour, whether it comes from the frame or from the image itself.
inline constexpr QelLong NeighbourOutside = -1;

// Refuses a value image that does not reach every pixel and channel of the labels
// (neighbour_stats.cpp).
void CheckCoverage(const QelImage<QelLong>& labels, const QelGenericImage& values);

// value(q) + value(p) or value(q) - value(p) in R: 32-bit wrapping for long, double for double.
template <class R, class T>
R PairSum(T q, T p) {
    // The long case adds in uint32_t, where overflow wraps modulo 2^32 instead of being undefined,
    // and Wrapped turns the result back into a QelLong. A byte or short value is first widened by
    // the QelLong conversion.
    if constexpr (std::is_same_v<R, QelLong>)
        return Wrapped(std::uint32_t(QelLong(q)) + std::uint32_t(QelLong(p)));
    else
        return q + p;
}
// Subtraction modulo 2^32, done the same way PairSum adds; for double it is the plain difference.
template <class R, class T>
R PairDifference(T q, T p) {
    if constexpr (std::is_same_v<R, QelLong>)
        return Wrapped(std::uint32_t(QelLong(q)) - std::uint32_t(QelLong(p)));
    else
        return q - p;
}
// Accumulates into a table entry with the same 32-bit wrap for long, so a sum over many pairs
// never overflows as signed arithmetic.
template <class R>
void AddTo(R& entry, R v) {
    if constexpr (std::is_same_v<R, QelLong>)
        entry = Wrapped(std::uint32_t(entry) + std::uint32_t(v));
    else
        entry += v;
}

// Linear offsets of the connectivity's true pixels in the given raster, in the array's order. The
// same connectivity gives different offsets for different line and plane sizes, so the framed
// labels and the value image each get their own list, and index j names the same displacement in
// both.
inline std::vector<std::int64_t> Offsets(const QelRaster& raster,
                                         const QelImage<QelBool>& connectivity) {
    QelDisplacementArray a;
    a.FromNonZeroPixels(raster, connectivity);
    return std::vector<std::int64_t>(a.GetStart(), a.GetEnd());
}

// The labels over the swept region framed by -1, and the connectivity's offsets in that copy.
struct NeighbourFrame {
    // The region swept for the own pixels p. Neighbours may lie outside it, in the frame.
    QelRoDRef region;
    // Copy of the labels over region, grown by the connectivity's reach and holding -1 there, so
    // l[k + offsets[j]] stays inside the copy for every pixel of the region.
    QelImage<QelLong> framed;
    // Offsets in framed's raster. This member is declared after framed because the constructor
    // computes it from framed's raster, and members are initialised in declaration order.
    std::vector<std::int64_t> offsets;

    NeighbourFrame(const QelImage<QelLong>& labels, const QelRoDRef& swept,
                   const QelImage<QelBool>& connectivity)
        : region(swept),
          framed(FramedOver<QelLong>(labels, swept, connectivity, NeighbourOutside)),
          offsets(Offsets(framed.GetRaster(), connectivity)) {}

    // f(p, v, b, j) for every pixel of the region and every displacement j whose neighbour's
    // label b is not -1, swept with the values in step: p points at the pixel's label, v at its
    // value.
    template <class T, class F>
    void ForEachPair(const QelRaster& values, F&& f) const {
        // Sweeps the region run by run, with the framed labels and the values in step. GetStart1
        // returns null once no run is left.
        for (QelGenericSweep2 s(region, framed.GetRaster(), values); s.GetStart1(); s.Next()) {
            const auto* l = static_cast<const QelLong*>(s.GetStart1());
            const auto* v = static_cast<const T*>(s.GetStart2());
            // Pixel count of the current run, taken from its start and end pointers.
            const std::ptrdiff_t n = QelRunPixels<QelLong>(l, s.GetEnd1());
            for (std::ptrdiff_t k = 0; k < n; ++k)
                for (std::size_t j = 0; j < offsets.size(); ++j) {
                    // Only the neighbour's label is read here. The value raster has other offsets,
                    // so callers read value(q) through their own list, indexed by j.
                    const QelLong b = l[k + offsets[j]];
                    if (b != NeighbourOutside) f(l + k, v + k, b, j);
                }
        }
    }
};

}  // namespace detail

// Accumulates straight into the label-pair table, then clears its diagonal. Example: a pixel of
// label 3 with value 10, whose neighbour under one displacement has label 5 and value 20, adds 30
// to (3, 5). The reverse pair adds to (5, 3) only if the connectivity also holds the opposite
// displacement.
template <class R, QelNeighbourSumPixel<R> T>
QelImage<R> QelRegionNeighbourSum(const QelImage<QelLong>& labels, const QelImage<T>& values,
                                  const QelImage<QelBool>& connectivity) {
    constexpr const char* name = "QelRegionNeighbourSum";
    // The channel check runs before the connectivity check, so unequal channel counts report their
    // own message first.
    detail::CheckStatChannels(labels, values, name);
    detail::CheckConnectivity(connectivity, name);
    QelLong mn, mx;
    QelMinMax<QelLong>(labels, mn, mx);
    const detail::regions::ValueTable<R> pairs(mn, mx, mn, mx);
    // Only pixels in both regions are swept as p. A neighbour outside this intersection reads -1
    // from the frame and is skipped.
    const detail::NeighbourFrame frame(labels, QelRoDIntersection(labels.GetRoD(), values.GetRoD()),
                                       connectivity);
    const std::vector<std::int64_t> vo = detail::Offsets(values.GetRaster(), connectivity);
    frame.ForEachPair<T>(values.GetRaster(),
                         [&](const QelLong* a, const T* v, QelLong b, std::size_t j) {
                             // v[vo[j]] is value(q), read at the neighbour's offset in the value
                             // raster. Same-label pairs are summed too; the loop below clears
                             // them.
                             detail::AddTo(pairs.At(*a, b), detail::PairSum<R>(v[vo[j]], *v));
                         });
    // The counter is 64-bit so that ++k cannot overflow when mx is the largest label. The diagonal
    // is set to 0 whatever the sweep put there.
    for (std::int64_t k = mn; k <= mx; ++k) pairs.At(QelLong(k), k) = R{0};
    return pairs.Image();
}

// Uses the same sweep as QelRegionNeighbourSum, but the table holds doubles and each pair is
// weighted by the gradient's component along its displacement.
template <class R, QelPixelOf<QelNeighbourPixels> T>
requires std::is_same_v<R, QelReal> QelImage<R> QelRegionNeighbourGradient(
    const QelImage<QelLong>& labels, const QelImage<T>& gradient,
    const QelImage<QelBool>& connectivity) {
    if (labels.GetCSz() != 1)
        throw KvException(
            "QelRegionNeighbourGradient: multichannel labeled images are not allowed");
    if (gradient.GetCSz() != 2)
        throw KvException(
            "QelRegionNeighbourGradient: It only allows gradient images with two channels");
    detail::CheckConnectivity(connectivity, "QelRegionNeighbourGradient");
    QelLong mn, mx;
    QelMinMax<QelLong>(labels, mn, mx);
    const detail::regions::ValueTable<QelReal> pairs(mn, mx, mn, mx);
    const detail::NeighbourFrame frame(
        labels, QelRoDIntersection(labels.GetRoD(), gradient.GetRoD()), connectivity);
    // The vectors carry dx, dy and the offset in the gradient raster. They come from the same
    // connectivity as the frame's offsets, so directions[j] matches frame.offsets[j].
    QelDisplacementVectorArray vectors;
    vectors.FromNonZeroPixels(gradient.GetRaster(), connectivity);
    // Per displacement: its offset in the gradient and the unit direction (dx, dy) / sqrt(s),
    // s = dx^2 + dy^2 in 32 bits.
    struct Direction {
        std::int64_t offset;
        double ux, uy;
    };
    std::vector<Direction> directions;
    for (const QelDisplacementVector* d = vectors.GetStart(); d != vectors.GetEnd(); ++d) {
        const std::uint32_t x = std::uint32_t(d->x), y = std::uint32_t(d->y);
        // Example: d = (1, 1) gives s = 2 and r = 1/sqrt(2), so u = (0.707, 0.707). d = (1, 0)
        // gives u = (1, 0).
        const double r = 1.0 / std::sqrt(static_cast<double>(detail::Wrapped(x * x + y * y)));
        directions.push_back({d->offset, d->x * r, d->y * r});
    }
    // gy lies one channel plane after gx.
    const std::int64_t gy = gradient.GetRaster().Displacement(0, 0, 0, 0, 1);
    // Absolute projection of the gradient at g onto u, with gx at g[0] and gy plane elements
    // further on. With gx = 3, gy = 4 and u = (1, 0) it gives 3.
    const auto along = [](const T* g, std::int64_t plane, const Direction& u) {
        return std::fabs(static_cast<double>(g[0]) * u.ux + static_cast<double>(g[plane]) * u.uy);
    };
    frame.ForEachPair<T>(gradient.GetRaster(),
                         [&](const QelLong* a, const T* g, QelLong b, std::size_t j) {
                             // Same-label pairs add nothing, so the diagonal keeps the table's
                             // initial 0.0.
                             if (b == *a) return;
                             const Direction& u = directions[j];
                             // g + u.offset is the neighbour q in the gradient raster.
                             pairs.At(*a, b) += along(g + u.offset, gy, u) + along(g, gy, u);
                         });
    return pairs.Image();
}

// Keeps, for each label, a list of up to 19 neighbour labels and sums per list row rather than per
// label pair, so the result has a fixed number of rows whatever the label range.
template <class R, QelNeighbourSumPixel<R> T>
QelImage<R> QelRegionNeighbourGradient2(const QelImage<QelLong>& labels, const QelImage<T>& values,
                                        const QelImage<QelBool>& connectivity) {
    // Here the connectivity is checked before the coverage.
    detail::CheckConnectivity(connectivity, "QelRegionNeighbourGradient2");
    detail::CheckCoverage(labels, values);
    QelLong mn, mx;
    QelMinMax<QelLong>(labels, mn, mx);
    // lists holds each label's neighbour list, which NeighbourRow reads and extends. sums has the
    // same shape, so sums(a, row) accumulates for the label that NeighbourRow placed at that row.
    const detail::regions::ValueTable<QelLong> lists(mn, mx, 0,
                                                     detail::regions::NeighbourListRows - 1);
    const detail::regions::ValueTable<R> sums(mn, mx, 0, detail::regions::NeighbourListRows - 1);
    // Swept over the labels' own region. CheckCoverage has already refused any value image that
    // does not reach every pixel read through it.
    const detail::NeighbourFrame frame(labels, labels.GetRoD(), connectivity);
    const std::vector<std::int64_t> vo = detail::Offsets(values.GetRaster(), connectivity);
    frame.ForEachPair<T>(
        values.GetRaster(), [&](const QelLong* a, const T* v, QelLong b, std::size_t j) {
            if (b == *a) return;
            // A row of 0 is skipped, which keeps row 0 of the result at 0.
            const int row = detail::regions::NeighbourRow(lists, *a, b);
            // v[vo[j]] - *v is value(q) - value(p), wrapping in 32 bits for long.
            if (row != 0) detail::AddTo(sums.At(*a, row), detail::PairDifference<R>(v[vo[j]], *v));
        });
    return sums.Image();
}
