#include "imaging/ops/regions/label_geometry.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/arith/additive.h"
#include "imaging/ops/regions/region_sweep.h"

namespace {

using U = std::uint32_t;
// Per-label work tables come from the counted allocator, as results do: a label range too wide
// for the memory left is its out-of-memory exception.
using detail::CountedArray;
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
    const CountedArray<U> sums(range.Width(), 0u);
    detail::ForEachLabelled(labels, [&](QelLong l, int x, int y, int z, int t) {
        sums[range.Index(l)] += axis < 0 ? 1u : U(Coordinate(axis, x, y, z, t));
    });
    const QelImage<QelLong> result = range.Result<QelLong>(1, 0);
    QelLong* out = range.Entries(result, 0);
    for (std::size_t i = 0; i < range.Width(); ++i) out[i] = Wrapped(sums[i]);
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
    const CountedArray<QelLong> smallest(range.Width(), Wrapped(U(end) + 1u));
    const CountedArray<QelLong> largest(range.Width(), Wrapped(U(begin) - 1u));
    detail::ForEachLabelled(labels, [&](QelLong l, int x, int y, int z, int t) {
        const std::size_t i = range.Index(l);
        const int v = Coordinate(axis, x, y, z, t);
        if (v < smallest[i]) smallest[i] = v;
        if (v > largest[i]) largest[i] = v;
    });
    const QelImage<QelLong> result = range.Result<QelLong>(1, 0);
    QelLong* out = range.Entries(result, 0);
    for (std::size_t i = 0; i < range.Width(); ++i) {
        const QelLong size = Wrapped(U(largest[i]) - U(smallest[i]));
        out[i] = size > 0 ? size : 0;
    }
    return result;
}

// Smallest x, smallest y, largest x, largest y, count, sum of x, sum of y; padded to 32 bytes.
using Record2D = std::array<QelLong, 8>;

// A run of n pixels from x0 to x1 on row y: n, n x0 + n (n - 1) / 2 and n y added modulo 2^32.
void Take(Record2D& r, int x0, int x1, int y) {
    const U n = U(x1) - U(x0) + 1u;
    r[0] = std::min(r[0], x0);
    r[2] = std::max(r[2], x1);
    r[1] = std::min(r[1], y);
    r[3] = std::max(r[3], y);
    r[4] = Wrapped(U(r[4]) + n);
    r[5] = Wrapped(U(r[5]) + n * U(x0) + U(std::uint64_t(n) * (n - 1) / 2));
    r[6] = Wrapped(U(r[6]) + n * U(y));
}

void Merge(Record2D& into, const Record2D& r) {
    into[0] = std::min(into[0], r[0]);
    into[1] = std::min(into[1], r[1]);
    into[2] = std::max(into[2], r[2]);
    into[3] = std::max(into[3], r[3]);
    for (int c = 4; c < 7; ++c) into[c] = Wrapped(U(into[c]) + U(r[c]));
}

// The labels of a part measured run by run into the records of labels lo.. on.
void MeasureRuns(const QelRoDRef& part, const QelImage<QelLong>& labels, QelLong lo,
                 Record2D* records) {
    // Runs without a label go to a scratch record instead of a branch that labels and
    // background alternating would mispredict.
    Record2D scratch{};
    detail::ForEachValueRun(part, labels, [&](QelLong v, int x0, int x1, int y, int, int) {
        Take(v > 0 ? records[U(v) - U(lo)] : scratch, x0, x1, y);
    });
}

// Records for more labels than this are not kept per part (at 32 bytes each, 256 MiB).
constexpr std::size_t MaxPartRecords = std::size_t(1) << 23;

// The range of positive labels of a part of the label image (hi 0 without any). The least and
// the greatest are exact, so the parts' ranges give the image's whatever the cut.
class CTaskLabelRange2D : public QelTask {
public:
    static constexpr bool CutIndependent = true;
    const QelImage<QelLong>* labels = nullptr;
    QelLong lo = INT32_MAX, hi = 0;
    void Execute() override {
        if (GetPart().EmptyP()) return;
        // In locals, without branches, so that the loop runs in vectors.
        QelLong partLo = INT32_MAX, partHi = 0;
        for (QelGenericSweep1 s(GetPart(), labels->GetRaster()); s.GetStart1(); s.Next()) {
            const auto* l = static_cast<const QelLong*>(s.GetStart1());
            const std::ptrdiff_t n = QelRunPixels<QelLong>(l, s.GetEnd1());
            for (std::ptrdiff_t k = 0; k < n; ++k) {
                partHi = std::max(partHi, l[k]);
                partLo = std::min(partLo, l[k] > 0 ? l[k] : QelLong{INT32_MAX});
            }
        }
        lo = partLo;
        hi = partHi;
    }
};

// The measures of the same part, into records of its range (null when it has no label). Its
// parts must be those of the range batch, whose ranges lay the records out: not declared
// independent of the cut, so that it keeps them.
class CTaskMeasures2D : public QelTask {
public:
    const QelImage<QelLong>* labels = nullptr;
    Record2D* records = nullptr;
    QelLong lo = 0;
    void Execute() override {
        if (records) MeasureRuns(GetPart(), *labels, lo, records);
    }
};

}  // namespace

QelImage<QelReal> QelRegionGravityCenter(const QelImage<QelLong>& labels) {
    const LabelRange range(labels);
    if (range.EmptyP()) return QelImage<QelReal>();
    // Count, then the sums of x, y, z, t.
    const CountedArray<std::array<U, 5>> sums(range.Width(), std::array<U, 5>{});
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
        for (std::size_t i = 0; i < range.Width(); ++i)
            if (Wrapped(sums[i][0]) > 0)
                out[i] = double(Wrapped(sums[i][c + 1])) / double(Wrapped(sums[i][0]));
    }
    return result;
}

QelImage<QelLong> QelRegionMeasures2D(const QelImage<QelLong>& labels) {
    const QelRoDRef& rod = labels.GetRoD();
    if (rod.EmptyP()) return QelImage<QelLong>();
    const Record2D start{rod.EndX(), rod.EndY(), rod.BeginX(), rod.BeginY(), 0, 0, 0, 0};
    // The parts' label ranges first; together they are the label range. A batch on the calling
    // thread is one part, measured below in one sweep.
    QelTaskArray<CTaskLabelRange2D> tasks;
    const int n = tasks.Run(rod, [&](CTaskLabelRange2D& task) { task.labels = &labels; });
    QelLong lo = INT32_MAX, hi = 0;
    std::size_t slots = 0;
    for (int i = 0; i < n; ++i) {
        lo = std::min(lo, tasks[i].lo);
        hi = std::max(hi, tasks[i].hi);
        if (tasks[i].lo <= tasks[i].hi) slots += std::size_t(tasks[i].hi - tasks[i].lo) + 1;
    }
    if (hi == 0) return QelImage<QelLong>();
    const std::size_t width = std::size_t(std::int64_t(hi) - lo + 1);
    // Each part measures its labels into records of its own range, merged afterwards label by
    // label; when those records would take too much memory, one sweep measures everything.
    const bool parts = n > 1 && slots <= MaxPartRecords;
    const detail::CountedArray<Record2D> records(parts ? slots : width, start);
    if (parts) {
        std::size_t next = 0;
        // The same n parts as the range batch (which may have taken fewer than the pool's).
        QelTaskArray<CTaskMeasures2D> measures(n);
        measures.Run(rod, [&](CTaskMeasures2D& task, int i) {
            const CTaskLabelRange2D& range = tasks[i];
            task.labels = &labels;
            task.lo = range.lo;
            task.records = range.lo <= range.hi ? records.get() + next : nullptr;
            if (task.records) next += std::size_t(range.hi - range.lo) + 1;
        });
    } else {
        MeasureRuns(rod, labels, lo, records.get());
    }
    const QelImage<QelLong> result(QelRect{lo, 0, 0, 0, hi, 0, 0, 0}, 7, QelLong{0});
    QelLong* out[7];
    for (int c = 0; c < 7; ++c) out[c] = &result(lo, 0, 0, 0, c);
    const auto merge = [&](const QelRoDRef& slice) {
        if (slice.EmptyP()) return;
        for (std::size_t i = std::size_t(slice.BeginX()); i <= std::size_t(slice.EndX()); ++i) {
            Record2D r = start;
            if (parts) {
                std::size_t base = 0;
                const QelLong label = QelLong(std::int64_t(lo) + std::int64_t(i));
                for (int b = 0; b < n; ++b) {
                    const CTaskLabelRange2D& t = tasks[b];
                    if (t.lo > t.hi) continue;
                    if (t.lo <= label && label <= t.hi) Merge(r, records[base + (label - t.lo)]);
                    base += std::size_t(t.hi - t.lo) + 1;
                }
            } else {
                r = records[i];
            }
            for (int c = 0; c < 7; ++c) out[c][i] = r[c];
        }
    };
    // Each label's entries come from its own records, merged exactly in part order.
    QelRunCutIndependentParts(QelRoDRef(QelRect{0, 0, 0, 0, int(width - 1), 0, 0, 0}), merge,
                              QelPartCut::Vertical);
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
