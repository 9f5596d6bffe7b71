#include "imaging/ops/regions/region_filters.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <vector>

#include "imaging/core/displacement.h"
#include "imaging/core/globals.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/arith/compare.h"
#include "imaging/ops/drawing/compose.h"
#include "imaging/ops/drawing/display.h"
#include "imaging/ops/geometry/frame.h"
#include "imaging/ops/pattern/extreme_search.h"
#include "imaging/ops/pointwise/logical.h"
#include "imaging/ops/pointwise/lut.h"
#include "imaging/ops/regions/region_label.h"
#include "imaging/ops/regions/region_sweep.h"
#include "imaging/ops/regions/work_stack.h"
#include "imaging/ops/stats/local_extrema.h"
#include "imaging/ops/stats/value_count.h"
#include "imaging/ops/watershed/wsh.h"
#include "services/kernel/exception.h"

namespace {

// The labels 1..n of the image and the pixel count of every label value, the background's set to
// 0 so that it never wins and never passes a positive lower bound.
struct LabelCounts {
    QelImage<QelLong> labels;
    QelImage<QelLong> counts;

    LabelCounts(const QelImage<QelBool>& image, const QelImage<QelBool>& connectivity)
        : labels(QelRegionLabel(image, connectivity)), counts(QelPixelValueCnt<QelLong>(labels)) {
        if (counts.GetRoD().InP(0, 0, 0, 0)) counts(0, 0, 0, 0, 0) = 0;
    }
};

constexpr QelLong Line = -1;

// The positive labels around a line pixel, in displacement order: the first met and the next
// different one; `count` is 0, 1, 2, or 3 for a third different label.
struct LineNeighbours {
    QelLong a = 0, b = 0;
    int count = 0;

    LineNeighbours(const QelLong* p, const QelDisplacementArray& offsets) {
        for (const std::int64_t* d = offsets.GetStart(); d != offsets.GetEnd(); ++d) {
            const QelLong v = p[*d];
            if (v <= 0 || v == a || v == b) continue;
            if (count == 0)
                a = v;
            else if (count == 1)
                b = v;
            if (++count == 3) return;
        }
    }
};

// The pixels of a line between regions a < b, and the sum of their relief (32 bits that wrap).
struct Edge {
    QelLong b;
    std::uint32_t n = 0, s = 0;
};

// The state of one growing: the framed label image, its `QelCon8` displacements, and per label
// lo..hi a pixel count, a sum of values and the edges to larger labels, the most recent first
// when read from the back.
class Growing {
public:
    Growing(const QelImage<QelByte>& values, const QelImage<QelByte>& relief,
            const QelImage<QelLong>& sheds)
        : m_Values(values),
          m_Relief(relief),
          m_Labels(detail::FramedCopy<QelLong>(sheds, Margins(sheds.GetRoD()), 0)),
          m_Range(m_Labels) {
        m_Offsets.FromNonZeroPixels(m_Labels.GetRaster(), QelCon8);
        const std::size_t n = m_Range.EmptyP() ? 0 : m_Range.Width();
        m_Count.assign(n, 0);
        m_Sum.assign(n, 0);
        m_Edges.resize(n);
    }

    const QelImage<QelLong>& Labels() const { return m_Labels; }

    // Counts and sums of the regions, and the edges their lines make.
    void Measure() {
        for (QelGenericSweep3 s(m_Labels.GetRoD(), m_Labels.GetRaster(), m_Values.GetRaster(),
                                m_Relief.GetRaster());
             s.GetStart1(); s.Next()) {
            const auto* l = static_cast<const QelLong*>(s.GetStart1());
            const auto* v = static_cast<const QelByte*>(s.GetStart2());
            const auto* r = static_cast<const QelByte*>(s.GetStart3());
            const std::ptrdiff_t n = QelRunPixels<QelLong>(l, s.GetEnd1());
            for (std::ptrdiff_t k = 0; k < n; ++k) {
                if (l[k] > 0) {
                    const std::size_t i = m_Range.Index(l[k]);
                    ++m_Count[i];
                    m_Sum[i] += v[k];
                } else if (l[k] == Line) {
                    const LineNeighbours around(l + k, m_Offsets);
                    if (around.count != 2) continue;
                    Edge& e = Find(std::min(around.a, around.b), std::max(around.a, around.b));
                    ++e.n;
                    e.s += r[k];
                }
            }
        }
    }

    // The pair of least cost, the first one met on ties; false without any pair.
    bool Cheapest(QelLong& a, QelLong& b, double& cost) const {
        cost = 1e99;
        bool found = false;
        for (std::size_t i = 0; i < m_Edges.size(); ++i)
            for (auto e = m_Edges[i].rbegin(); e != m_Edges[i].rend(); ++e) {
                const std::size_t j = m_Range.Index(e->b);
                const double c = std::fabs(Mean(i) - double(std::int32_t(m_Sum[j])) / m_Count[j]) +
                                 double(std::int32_t(e->s)) / e->n;
                if (c < cost) {
                    cost = c;
                    a = QelLong(m_Range.lo + std::int64_t(i));
                    b = e->b;
                    found = true;
                }
            }
        return found;
    }

    // The line pixels touching only a and b, then every pixel of b, become a.
    void Merge(QelLong a, QelLong b) {
        QelWorkStack<QelLong*> taken(10000);
        QelWorkGuard guard(taken);
        for (QelGenericSweep1 s(m_Labels.GetRoD(), m_Labels.GetRaster()); s.GetStart1(); s.Next()) {
            auto* l = static_cast<QelLong*>(s.GetStart1());
            const std::ptrdiff_t n = QelRunPixels<QelLong>(l, s.GetEnd1());
            for (std::ptrdiff_t k = 0; k < n; ++k) {
                if (l[k] != Line) continue;
                const LineNeighbours around(l + k, m_Offsets);
                if (around.count == 2 && std::min(around.a, around.b) == a &&
                    std::max(around.a, around.b) == b)
                    taken.Push(l + k);
            }
        }
        while (!taken.EmptyP()) *taken.Pop() = a;
        for (QelGenericSweep1 s(m_Labels.GetRoD(), m_Labels.GetRaster()); s.GetStart1(); s.Next()) {
            auto* l = static_cast<QelLong*>(s.GetStart1());
            const std::ptrdiff_t n = QelRunPixels<QelLong>(l, s.GetEnd1());
            for (std::ptrdiff_t k = 0; k < n; ++k)
                if (l[k] == b) l[k] = a;
        }
    }

    void Reset() {
        std::fill(m_Count.begin(), m_Count.end(), 0u);
        std::fill(m_Sum.begin(), m_Sum.end(), 0u);
        for (auto& edges : m_Edges) edges.clear();
    }

private:
    // One pixel on x and y, which `QelCon8` always reaches; on z and t where the region is
    // wider than one.
    static QelRect Margins(const QelRoDRef& rod) {
        const int z = rod.RoDZSz() > 1, t = rod.RoDTSz() > 1;
        return QelRect{1, 1, z, t, 1, 1, z, t};
    }
    double Mean(std::size_t i) const { return double(std::int32_t(m_Sum[i])) / m_Count[i]; }
    Edge& Find(QelLong a, QelLong b) {
        std::vector<Edge>& edges = m_Edges[m_Range.Index(a)];
        for (Edge& e : edges)
            if (e.b == b) return e;
        return edges.emplace_back(Edge{b});
    }

    const QelImage<QelByte>& m_Values;
    const QelImage<QelByte>& m_Relief;
    QelImage<QelLong> m_Labels;
    detail::LabelRange m_Range;
    QelDisplacementArray m_Offsets;
    std::vector<std::uint32_t> m_Count, m_Sum;
    std::vector<std::vector<Edge>> m_Edges;
};

void CheckGrowingInputs(const QelImage<QelByte>& values, const QelImage<QelByte>& relief) {
    if (values.GetCSz() != 1 || relief.GetCSz() != 1)
        throw KvException("QelRegionGrowing: It only accepts one channel images");
    const QelRoDRef common(relief.GetRoD().RoD().Intersection(values.GetRoD().RoD()));
    if (common.NPixels() != relief.GetRoD().NPixels())
        throw KvException("QelRegionGrowing: The value image does not cover the relief image");
}

}  // namespace

QelImage<QelBool> QelBigRegion(const QelImage<QelBool>& image,
                               const QelImage<QelBool>& connectivity) {
    const LabelCounts l(image, connectivity);
    const QelBasePoint<int> winner = QelSearchMax<QelLong>(l.counts);
    // Without a region the background would win and everything would be true.
    if (l.counts(winner, 0) == 0)
        return QelImage<QelBool>(l.labels.GetRoD(), l.labels.GetCSz(), false);
    return QelPointEqual<QelLong>(l.labels, winner.x);
}

QelImage<QelBool> QelAreaFilter(const QelImage<QelBool>& image, int smallest, int largest,
                                const QelImage<QelBool>& connectivity) {
    const LabelCounts l(image, connectivity);
    const QelImage<QelBool> keep = (l.counts >= smallest) && (l.counts <= largest);
    return QelUnsafeLut<QelBool, QelLong>(l.labels, keep);
}

QelImage<QelBool> QelFillRegion(const QelImage<QelBool>& image,
                                const QelImage<QelBool>& connectivity) {
    const QelRect margins{1, 1, 0, 0, 1, 1, 0, 0};
    const QelImage<QelBool> framed = QelAddFrame<QelBool>(image, margins, false);
    const QelImage<QelLong> labels = QelRegionLabel(!framed, connectivity);
    // The background component that reaches the frame is the outside.
    const QelRoDRef& rod = framed.GetRoD();
    const QelLong outside = labels(rod.BeginX(), rod.BeginY(), rod.BeginZ(), rod.BeginT(), 0);
    return QelRemoveFrame<QelBool>(QelPointNotEqual<QelLong>(labels, outside), margins);
}

QelImage<QelLong> QelRegionGrowing(const QelImage<QelByte>& values, const QelImage<QelByte>& relief,
                                   int, double threshold) {
    std::cout << "QelRegionGrowing" << std::endl;
    CheckGrowingInputs(values, relief);
    const QelImage<QelLong> seeds = QelRegionLabel(QelLocalMin<QelByte>(relief, QelCon8), QelCon8);
    Growing growing(values, relief, QelWsh<QelByte>(relief, seeds, QelCon8));
    for (;;) {
        growing.Measure();
        QelLong a = 0, b = 0;
        double cost;
        if (!growing.Cheapest(a, b, cost) || cost > threshold) {
            std::cout << "Salir por: " << cost << "\n";
            return growing.Labels();
        }
        growing.Merge(a, b);
        growing.Reset();
        QelDisplay(
            "RegionGrowing",
            QelOverlay<QelByte>(values, QelPointEqual<QelLong>(growing.Labels(), Line), 0, 255, 0));
    }
}
