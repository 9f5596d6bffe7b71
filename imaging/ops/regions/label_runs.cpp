#include "imaging/ops/regions/label_runs.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/regions/region_sweep.h"
#include "imaging/ops/regions/run_bits.h"
#include "services/kernel/exception.h"

namespace {

using U = std::uint32_t;
using Index = std::int32_t;

// A run of true pixels: its first and last x, from 0 at the plane's first column.
struct Run {
    std::int32_t first, last;
};

// Planes smaller than this are labelled on the calling thread, in one band.
constexpr std::int64_t SerialPixels = 1 << 16;

// One x-y plane being labelled, and the work arrays of its runs. Band b's runs have the indices
// from (its first row) x (runs a row can hold) on, so indices follow raster order across bands.
struct Plane {
    const unsigned char* in = nullptr;  // the plane's first pixel
    std::int64_t inStride = 0;          // elements between rows
    QelLong* out = nullptr;
    std::int64_t outStride = 0;
    int width = 0, height = 0;
    int slack = 0;  // 1 when runs touching at a corner are joined (8 neighbours)
    Index rowCapacity = 0;
    Run* runs = nullptr;
    Index* parent = nullptr;
    QelLong* label = nullptr;  // of the roots
    Index* rowEnd = nullptr;   // one past the last run of each row

    Index RowBegin(int y) const { return Index(y) * rowCapacity; }

    Index Find(Index r) const {
        while (parent[r] != r) r = parent[r];
        return r;
    }
    // The root of r, halving the path on the way.
    Index Root(Index r) {
        while (parent[r] != r) r = parent[r] = parent[parent[r]];
        return r;
    }
    // Joins each run of row y with the runs of row y - 1 that it touches, calling linked(root)
    // for every root that a join links under another. A union keeps the smaller root; the run's
    // own root is followed as its joins go, so it is never looked up again.
    template <class F>
    void JoinRows(int y, F&& linked) {
        Index p = RowBegin(y - 1);
        const Index pEnd = rowEnd[y - 1];
        for (Index r = RowBegin(y); r < rowEnd[y] && p < pEnd; ++r) {
            const Run cur = runs[r];
            // Runs above that end before this one (less the slack) touch no later run either.
            while (p < pEnd && runs[p].last + slack < cur.first) ++p;
            Index own = Root(r);
            for (Index q = p; q < pEnd && runs[q].first <= cur.last + slack; ++q) {
                const Index other = Root(q);
                if (other == own) continue;
                const Index low = std::min(own, other), high = std::max(own, other);
                parent[high] = low;
                linked(high);
                own = low;
            }
        }
    }
};

// The runs of a row, stored from index r on: the row read 64 pixels at a time (`bits`, room for
// a word per 64 pixels), each change between false and true starting or ending a run. Gives one
// past the last run stored.
Index ExtractRow(const unsigned char* row, int width, std::uint64_t* bits, Run* runs, Index* parent,
                 Index r) {
    detail::NonzeroWords(row, width, bits);
    bool inside = false;
    std::uint64_t previous = 0;  // the last pixel of the previous word, in bit 0
    for (int x0 = 0, j = 0; x0 < width; x0 += 64, ++j) {
        const std::uint64_t word = bits[j];
        // Bit i set where pixel i differs from pixel i - 1.
        for (std::uint64_t changes = word ^ ((word << 1) | previous); changes;
             changes &= changes - 1) {
            const int x = x0 + std::countr_zero(changes);
            if (!inside) {
                runs[r].first = x;
                parent[r] = r;
            } else {
                runs[r++].last = x - 1;
            }
            inside = !inside;
        }
        previous = word >> 63;
    }
    if (inside) runs[r++].last = width - 1;
    return r;
}

// Band work: the runs of rows y0..y1, joined within the band, every run then pointing straight
// at its root in the band; gives the number of the band's sets.
Index ExtractBand(Plane& plane, int y0, int y1) {
    Index sets = 0;
    std::vector<std::uint64_t> bits((std::size_t(plane.width) + 63) / 64);
    for (int y = y0; y <= y1; ++y) {
        const unsigned char* row = plane.in + y * plane.inStride;
        const Index r =
            ExtractRow(row, plane.width, bits.data(), plane.runs, plane.parent, plane.RowBegin(y));
        plane.rowEnd[y] = r;
        sets += r - plane.RowBegin(y);
        if (y > y0) plane.JoinRows(y, [&](Index) { --sets; });
    }
    // Parents precede their children, so in index order each parent already points at its root.
    for (int y = y0; y <= y1; ++y)
        for (Index r = plane.RowBegin(y); r < plane.rowEnd[y]; ++r)
            plane.parent[r] = plane.parent[plane.parent[r]];
    return sets;
}

// Numbers the roots of rows y0..y1 in index order from `first`.
void NumberRoots(Plane& plane, int y0, int y1, QelLong first) {
    U next = U(first);
    for (int y = y0; y <= y1; ++y)
        for (Index r = plane.RowBegin(y); r < plane.rowEnd[y]; ++r)
            if (plane.parent[r] == r) plane.label[r] = QelLong(next++);
}

void WriteBand(const Plane& plane, int y0, int y1) {
    for (int y = y0; y <= y1; ++y) {
        QelLong* out = plane.out + y * plane.outStride;
        std::fill(out, out + plane.width, QelLong{0});
        for (Index r = plane.RowBegin(y); r < plane.rowEnd[y]; ++r) {
            const Run run = plane.runs[r];
            const QelLong label = plane.label[plane.Find(r)];
            for (int x = run.first; x <= run.last; ++x) out[x] = label;
        }
    }
}

enum class Stage { Extract, Number, Write };

class CTaskLabelRuns : public QelTask {
public:
    Plane* plane = nullptr;
    Stage stage = Stage::Extract;
    QelLong first = 0;  // Number: the band's first label
    Index sets = 0;     // Extract: the band's sets
    void Execute() override {
        const QelRoDRef& part = GetPart();
        if (part.EmptyP()) return;
        const int y0 = part.BeginY(), y1 = part.EndY();
        switch (stage) {
            case Stage::Extract:
                sets = ExtractBand(*plane, y0, y1);
                break;
            case Stage::Number:
                NumberRoots(*plane, y0, y1, first);
                break;
            case Stage::Write:
                WriteBand(*plane, y0, y1);
                break;
        }
    }
};

[[noreturn]] void ThrowMinusOne(QelLong& counter) {
    counter = -1;
    throw KvException("RegionLabel: The label -1 can not be given");
}

// The numbering of one plane's components from the counter on: the plane's runs joined, the
// roots numbered band by band, the labels written.
void LabelPlane(Plane& plane, QelLong& counter) {
    const int last = plane.height - 1;
    if (std::int64_t(plane.width) * plane.height < SerialPixels) {
        const Index sets = ExtractBand(plane, 0, last);
        if (U(-1) - U(counter) < U(sets)) ThrowMinusOne(counter);
        NumberRoots(plane, 0, last, counter);
        WriteBand(plane, 0, last);
        counter = QelLong(U(counter) + U(sets));
        return;
    }
    const QelRoDRef rows(QelRect{0, 0, 0, 0, 0, last, 0, 0});
    QelTaskArray<CTaskLabelRuns> tasks;
    const int n = tasks.Run(
        rows,
        [&](CTaskLabelRuns& task) {
            task.plane = &plane;
            task.stage = Stage::Extract;
        },
        QelPartCut::Horizontal);
    // The bands' roots, less those that the joins across their borders link under others.
    std::vector<Index> roots(n, 0);
    std::vector<int> firstRows;
    for (int i = 0; i < n && !tasks[i].GetPart().EmptyP(); ++i) {
        roots[i] = tasks[i].sets;
        firstRows.push_back(tasks[i].GetPart().BeginY());
    }
    const auto bandOf = [&](Index run) {
        const int row = run / plane.rowCapacity;
        return int(std::upper_bound(firstRows.begin(), firstRows.end(), row) - firstRows.begin()) -
               1;
    };
    for (std::size_t i = 1; i < firstRows.size(); ++i)
        plane.JoinRows(firstRows[i], [&](Index root) { --roots[bandOf(root)]; });
    Index sets = 0;
    for (const Index r : roots) sets += r;
    if (U(-1) - U(counter) < U(sets)) ThrowMinusOne(counter);
    U next = U(counter);
    tasks.Run(
        rows,
        [&](CTaskLabelRuns& task, int i) {
            task.plane = &plane;
            task.stage = Stage::Number;
            task.first = QelLong(next);
            next += U(roots[i]);
        },
        QelPartCut::Horizontal);
    tasks.Run(
        rows,
        [&](CTaskLabelRuns& task) {
            task.plane = &plane;
            task.stage = Stage::Write;
        },
        QelPartCut::Horizontal);
    counter = QelLong(next);
}

}  // namespace

int detail::RunNeighbourhood(const QelImage<QelBool>& connectivity) {
    int bits = 0;
    for (QelGenericSweepCoords1 s(connectivity.GetRoD(), connectivity.GetRaster()); s.GetStart1();
         s.Next()) {
        const auto* b = static_cast<const unsigned char*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<unsigned char>(b, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            if (!b[k]) continue;
            const int x = s.GetX() + int(k), y = s.GetY();
            if (x == 0 && y == 0 && s.GetZ() == 0 && s.GetT() == 0) continue;
            if (s.GetZ() != 0 || s.GetT() != 0 || x < -1 || x > 1 || y < -1 || y > 1) return 0;
            bits |= 1 << ((y + 1) * 3 + (x + 1));
        }
    }
    constexpr int Four = (1 << 1) | (1 << 3) | (1 << 5) | (1 << 7);
    constexpr int Eight = Four | (1 << 0) | (1 << 2) | (1 << 6) | (1 << 8);
    return bits == Four ? 4 : bits == Eight ? 8 : 0;
}

void detail::LabelByRuns(const QelImage<QelBool>& image, const QelImage<QelLong>& labels,
                         int neighbours, QelLong& counter) {
    const QelRoDRef& rod = image.GetRoD();
    Plane plane;
    plane.width = rod.RoDXSz();
    plane.height = rod.RoDYSz();
    plane.slack = neighbours == 8 ? 1 : 0;
    plane.rowCapacity = Index((plane.width + 1) / 2);
    const std::size_t slots = std::size_t(plane.rowCapacity) * plane.height;
    // Room for the most runs a row can hold (one in two pixels) in every row; a plane touches
    // only the slots its runs fill.
    const detail::CountedArray<Run> runs(slots);
    const detail::CountedArray<Index> parent(slots);
    const detail::CountedArray<QelLong> label(slots);
    const detail::CountedArray<Index> rowEnd(std::size_t(plane.height));
    plane.runs = runs.get();
    plane.parent = parent.get();
    plane.label = label.get();
    plane.rowEnd = rowEnd.get();
    const QelBasePoint<int> b = rod.Begin(), e = rod.End();
    for (int c = 0; c < image.GetCSz(); ++c)
        for (int t = b.t; t <= e.t; ++t)
            for (int z = b.z; z <= e.z; ++z) {
                plane.in = reinterpret_cast<const unsigned char*>(&image(b.x, b.y, z, t, c));
                plane.inStride = image.GetRaster().GetXSz();
                plane.out = &labels(b.x, b.y, z, t, c);
                plane.outStride = labels.GetRaster().GetXSz();
                LabelPlane(plane, counter);
            }
}
