#include "imaging/ops/regions/label_geometry.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/ops/arith/additive.h"
#include "imaging/ops/regions/region_sweep.h"

namespace {

using U = std::uint32_t;
using detail::LabelRange;
using detail::Wrapped;

// One coordinate of a pixel: 0 x, 1 y, 2 z, 3 t.
int Coordinate(int axis, int x, int y, int z, int t) {
    return axis == 0 ? x : axis == 1 ? y : axis == 2 ? z : t;
}

// Per label, the count (axis -1) or the sum of one coordinate.
QelImage<QelLong> LabelSums(const QelImage<QelLong>& labels, int axis) {
    const LabelRange range(labels);
    if (range.EmptyP()) return QelImage<QelLong>();
    std::vector<U> sums(range.Width(), 0);
    detail::ForEachLabelled(labels, [&](QelLong l, int x, int y, int z, int t) {
        sums[range.Index(l)] += axis < 0 ? 1u : U(Coordinate(axis, x, y, z, t));
    });
    const QelImage<QelLong> result = range.Result<QelLong>(1, 0);
    QelLong* out = range.Entries(result, 0);
    for (std::size_t i = 0; i < sums.size(); ++i) out[i] = Wrapped(sums[i]);
    return result;
}

QelImage<QelLong> LabelSizes(const QelImage<QelLong>& labels, int axis) {
    const LabelRange range(labels);
    if (range.EmptyP()) return QelImage<QelLong>();
    const QelRoDRef& rod = labels.GetRoD();
    const QelBasePoint<int> b = rod.Begin(), e = rod.End();
    // Untouched entries give largest - smallest = (Begin - 1) - (End + 1) < 0, hence 0.
    const int begin = Coordinate(axis, b.x, b.y, b.z, b.t);
    const int end = Coordinate(axis, e.x, e.y, e.z, e.t);
    std::vector<QelLong> smallest(range.Width(), Wrapped(U(end) + 1u));
    std::vector<QelLong> largest(range.Width(), Wrapped(U(begin) - 1u));
    detail::ForEachLabelled(labels, [&](QelLong l, int x, int y, int z, int t) {
        const std::size_t i = range.Index(l);
        const int v = Coordinate(axis, x, y, z, t);
        if (v < smallest[i]) smallest[i] = v;
        if (v > largest[i]) largest[i] = v;
    });
    const QelImage<QelLong> result = range.Result<QelLong>(1, 0);
    QelLong* out = range.Entries(result, 0);
    for (std::size_t i = 0; i < smallest.size(); ++i) {
        const QelLong size = Wrapped(U(largest[i]) - U(smallest[i]));
        out[i] = size > 0 ? size : 0;
    }
    return result;
}

}  // namespace

QelImage<QelReal> QelRegionGravityCenter(const QelImage<QelLong>& labels) {
    const LabelRange range(labels);
    if (range.EmptyP()) return QelImage<QelReal>();
    // Count, then the sums of x, y, z, t.
    std::vector<std::array<U, 5>> sums(range.Width(), std::array<U, 5>{});
    detail::ForEachLabelled(labels, [&](QelLong l, int x, int y, int z, int t) {
        std::array<U, 5>& s = sums[range.Index(l)];
        s[0] += 1;
        s[1] += U(x);
        s[2] += U(y);
        s[3] += U(z);
        s[4] += U(t);
    });
    const QelImage<QelReal> result = range.Result<QelReal>(4, 0.0);
    for (int c = 0; c < 4; ++c) {
        QelReal* out = range.Entries(result, c);
        for (std::size_t i = 0; i < sums.size(); ++i)
            if (Wrapped(sums[i][0]) > 0)
                out[i] = double(Wrapped(sums[i][c + 1])) / double(Wrapped(sums[i][0]));
    }
    return result;
}

QelImage<QelLong> QelRegionMeasures2D(const QelImage<QelLong>& labels) {
    const LabelRange range(labels);
    if (range.EmptyP()) return QelImage<QelLong>();
    const QelRoDRef& rod = labels.GetRoD();
    // Smallest x, y, largest x, y, count, sum of x, sum of y; padded to 32 bytes.
    using Record = std::array<QelLong, 8>;
    std::vector<Record> records(
        range.Width(), Record{rod.EndX(), rod.EndY(), rod.BeginX(), rod.BeginY(), 0, 0, 0, 0});
    detail::ForEachLabelled(labels, [&](QelLong l, int x, int y, int, int) {
        Record& r = records[range.Index(l)];
        if (x < r[0]) r[0] = x;
        if (x > r[2]) r[2] = x;
        if (y < r[1]) r[1] = y;
        if (y > r[3]) r[3] = y;
        r[4] = Wrapped(U(r[4]) + 1u);
        r[5] = Wrapped(U(r[5]) + U(x));
        r[6] = Wrapped(U(r[6]) + U(y));
    });
    const QelImage<QelLong> result = range.Result<QelLong>(7, 0);
    for (int c = 0; c < 7; ++c) {
        QelLong* out = range.Entries(result, c);
        for (std::size_t i = 0; i < records.size(); ++i) out[i] = records[i][c];
    }
    return result;
}

QelImage<QelLong> QelRegionSizeX(const QelImage<QelLong>& labels) {
    return LabelSizes(labels, 0);
}
QelImage<QelLong> QelRegionSizeY(const QelImage<QelLong>& labels) {
    return LabelSizes(labels, 1);
}
QelImage<QelLong> QelRegionSizeZ(const QelImage<QelLong>& labels) {
    return LabelSizes(labels, 2);
}
QelImage<QelLong> QelRegionSizeT(const QelImage<QelLong>& labels) {
    return LabelSizes(labels, 3);
}

QelImage<QelLong> QelRegionSumX(const QelImage<QelLong>& labels) {
    return LabelSums(labels, 0);
}
QelImage<QelLong> QelRegionSumY(const QelImage<QelLong>& labels) {
    return LabelSums(labels, 1);
}
QelImage<QelLong> QelRegionSumZ(const QelImage<QelLong>& labels) {
    return LabelSums(labels, 2);
}
QelImage<QelLong> QelRegionSumT(const QelImage<QelLong>& labels) {
    return LabelSums(labels, 3);
}

QelImage<QelLong> QelRegionArea(const QelImage<QelLong>& labels) {
    return LabelSums(labels, -1);
}

QelImage<QelReal> QelRegionFeretDiameters(const QelImage<QelLong>& labels, int n) {
    const LabelRange range(labels);
    if (range.EmptyP() || n <= 0) return QelImage<QelReal>();
    const QelRect box{range.lo, 0, 0, 0, range.hi, n - 1, 0, 0};
    const QelImage<QelReal> minima(box, 1, detail::FeretStart);
    const QelImage<QelReal> maxima(box, 1, -detail::FeretStart);
    const detail::FeretDirections feret(n);
    QelReal* lo = range.Entries(minima, 0);
    QelReal* hi = range.Entries(maxima, 0);
    const std::ptrdiff_t stride = std::ptrdiff_t(range.Width());
    detail::ForEachLabelled(labels, [&](QelLong l, int x, int y, int, int) {
        const std::size_t i = range.Index(l);
        feret.Extend(lo + i, hi + i, stride, x, y);
    });
    return maxima - minima;
}
