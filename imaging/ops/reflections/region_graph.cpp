#include "imaging/ops/reflections/region_graph.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <type_traits>
#include <utility>
#include <vector>

#include "imaging/core/displacement.h"
#include "imaging/core/globals.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/pointwise/lut.h"
#include "imaging/ops/pointwise/sqr.h"
#include "imaging/ops/regions/label_geometry.h"
#include "imaging/ops/regions/region_stats.h"
#include "imaging/ops/regions/region_sweep.h"
#include "imaging/ops/stats/extrema.h"
#include "services/kernel/exception.h"

namespace detail {
template <class Region>
void RegionIndex<Region>::Reset(QelLong lo, QelLong hi) {
    m_Lo = lo;
    m_Regions.assign(hi < lo ? 0 : std::size_t(std::int64_t(hi) - lo + 1), nullptr);
}
template class RegionIndex<QelMRegion>;
template class RegionIndex<QelCRegion>;
}  // namespace detail

namespace {

constexpr const char* Source = "reflectionsregiongrowing";

// The terms of the merge cost of regions A and B given by count n, sum s and square sum q (per
// channel): cross, the mean of (x - y)^2 over pairs of a pixel of A and one of B, and within_A,
// within_B, the mean of (x - x')^2 over pairs inside one region.
struct CostTerms {
    double cross = 0.0, withinA = 0.0, withinB = 0.0;
    double Cost() const { return cross - std::min(withinA, withinB); }
};

template <int N>
CostTerms Terms(double nA, const double* sA, const double* qA, double nB, const double* sB,
                const double* qB) {
    CostTerms t;
    double a = 0.0, b = 0.0;
    for (int c = 0; c < N; ++c) {
        t.cross += (qA[c] * nB + nA * qB[c] - 2 * sA[c] * sB[c]) / (nA * nB);
        a += nA * qA[c] - sA[c] * sA[c];
        b += nB * qB[c] - sB[c] * sB[c];
    }
    t.withinA = 2 * a / (nA * nA);
    t.withinB = 2 * b / (nB * nB);
    return t;
}

CostTerms GreyTerms(const QelMRegion& a, const QelMRegion& b) {
    const double sA = double(a.m_Sum), sB = double(b.m_Sum);
    return Terms<1>(a.m_Area, &sA, &a.m_SqrSum, b.m_Area, &sB, &b.m_SqrSum);
}
CostTerms ColourTerms(const QelCRegion& a, const QelCRegion& b) {
    return Terms<3>(a.m_Area, a.m_Sum, a.m_SqrSum, b.m_Area, b.m_Sum, b.m_SqrSum);
}

// sqrt(q n - s^2) (1 / n); the difference is taken as 0 where rounding leaves it below 0, as it
// does for large flat regions.
double Deviation(double q, std::int64_t s, QelLong n) {
    const double d = q * n - double(s) * double(s);
    return std::sqrt(std::max(d, 0.0)) * (1.0 / n);
}

// Areas add in 32 bits, as the per-label areas are counted.
QelLong AddAreas(QelLong a, QelLong b) {
    return detail::Wrapped(std::uint32_t(a) + std::uint32_t(b));
}

template <class Region>
Region* Other(const auto* edge, const Region* r) {
    return edge->m_pR1 == r ? edge->m_pR2 : edge->m_pR1;
}

template <class Region>
using EdgeOf =
    std::remove_pointer_t<std::remove_cvref_t<decltype(*std::declval<Region&>().m_Edges.begin())>>;

// Edges by their two regions, either way round. A walk of a region's edge list for every
// boundary pair cost each pair the region's rim, so graphs with a region along many small ones
// (a thin shape) were quadratic in that rim. Two regions share at most one edge, so the edge
// found is the one such a walk would meet first; none joins a region to itself.
//
// The table is one open-addressed array: a node per entry, allocated between the nodes of the
// edge lists, spread those lists in memory and slowed every later walk over them.
template <class Region, class Edge = EdgeOf<Region>>
class EdgeTable {
public:
    Edge* Find(const Region* a, const Region* b) const {
        if (m_Slots.empty()) return nullptr;
        Order(a, b);
        for (std::size_t i = Start(a, b);; i = (i + 1) & (m_Slots.size() - 1)) {
            const Slot& s = m_Slots[i];
            if (!s.edge) return nullptr;
            if (s.a == a && s.b == b) return s.edge;
        }
    }
    // An edge whose regions have none yet.
    void Add(Edge* e) {
        if (2 * (m_Count + 1) > m_Slots.size()) Grow();
        Place(e);
        ++m_Count;
    }

private:
    struct Slot {
        const Region* a = nullptr;
        const Region* b = nullptr;
        Edge* edge = nullptr;
    };
    static void Order(const Region*& a, const Region*& b) {
        if (std::less<const Region*>()(b, a)) std::swap(a, b);
    }
    std::size_t Start(const Region* a, const Region* b) const {
        const auto h = (std::uintptr_t(a) >> 4) * 0x9e3779b97f4a7c15ull ^ (std::uintptr_t(b) >> 4);
        return std::size_t(h * 0xff51afd7ed558ccdull >> 20) & (m_Slots.size() - 1);
    }
    void Place(Edge* e) {
        const Region *a = e->m_pR1, *b = e->m_pR2;
        Order(a, b);
        std::size_t i = Start(a, b);
        while (m_Slots[i].edge) i = (i + 1) & (m_Slots.size() - 1);
        m_Slots[i] = Slot{a, b, e};
    }
    void Grow() {
        std::vector<Slot> old(m_Slots.empty() ? 64 : 2 * m_Slots.size());
        old.swap(m_Slots);
        for (const Slot& s : old)
            if (s.edge) Place(s.edge);
    }
    std::vector<Slot> m_Slots;  // a power of two long, at most half full
    std::size_t m_Count = 0;
};

// The labels widened by one pixel in x and y, 0 outside their region, and the 8-neighbour offsets
// in that copy and in a value raster.
struct Neighbourhood {
    QelImage<QelLong> labels;
    std::int64_t labelOffsets[8];
    std::int64_t valueOffsets[8];
    int n = 0;

    Neighbourhood(const QelImage<QelLong>& l, const QelRaster& values)
        : labels(detail::FramedOver<QelLong>(l, l.GetRoD(), QelCon8, 0)) {
        QelDisplacementArray a, b;
        a.FromNonZeroPixels(labels.GetRaster(), QelCon8);
        b.FromNonZeroPixels(values, QelCon8);
        n = int(a.GetEnd() - a.GetStart());
        std::copy(a.GetStart(), a.GetEnd(), labelOffsets);
        std::copy(b.GetStart(), b.GetEnd(), valueOffsets);
    }
};

// f(region of p, region of q, p's value address, offset of q's value) for every ordered pair of
// 8-neighbours p, q with positive, different labels, p in sweep order and q in neighbour order
// (row above left to right, left, right, row below); `values` holds T and is swept in step with
// the labels.
template <class T, class Graph, class F>
void ForEachBoundaryPair(const Graph& graph, const QelImage<QelLong>& labels,
                         const QelRaster& values, F&& f) {
    const Neighbourhood nb(labels, values);
    for (QelGenericSweep2 s(labels.GetRoD(), nb.labels.GetRaster(), values); s.GetStart1();
         s.Next()) {
        const auto* l = static_cast<const QelLong*>(s.GetStart1());
        auto* v = static_cast<T*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(l, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            const QelLong label = l[k];
            if (label <= 0) continue;
            decltype(graph.GetRegion(0)) r = nullptr;
            for (int j = 0; j < nb.n; ++j) {
                const QelLong other = l[k + nb.labelOffsets[j]];
                if (other <= 0 || other == label) continue;
                if (!r) r = graph.GetRegion(label);
                f(r, graph.GetRegion(other), v + k, nb.valueOffsets[j]);
            }
        }
    }
}

// Counts every boundary pair into the edge of its two regions, appending a new edge to the
// graph's list, then to r's, then to x's; add(edge, p's value address, q's offset) adds one pair.
template <class T, class Graph, class Add>
void CountBoundaryPairs(Graph& graph, const QelImage<QelLong>& labels, const QelRaster& values,
                        Add&& add) {
    using Region = std::remove_pointer_t<decltype(graph.GetRegion(0))>;
    using Edge = EdgeOf<Region>;
    // Neighbouring boundary pixels mostly meet the same pair of regions.
    const Region *lastR = nullptr, *lastX = nullptr;
    Edge* last = nullptr;
    EdgeTable<Region> table;
    ForEachBoundaryPair<T>(graph, labels, values,
                           [&](Region* r, Region* x, const T* p, std::int64_t q) {
                               if (r != lastR || x != lastX) {
                                   Edge* e = table.Find(r, x);
                                   if (!e) {
                                       e = &graph.m_Edges.Append(Edge{r, x, 0, {}, 0.0, 0.0});
                                       r->m_Edges.Append(e);
                                       x->m_Edges.Append(e);
                                       table.Add(e);
                                   }
                                   lastR = r, lastX = x, last = e;
                               }
                               ++last->m_Count;
                               add(*last, p, q);
                           });
}

// r2's labels appended to r1's, and sent to r1.
template <class Region>
void MoveLabels(detail::RegionIndex<Region>& index, Region* r1, Region* r2) {
    for (const int label : r2->m_Labels) {
        r1->m_Labels.Append(label);
        index.Set(label, r1);
    }
}

// Folds r2's edges into r1: the edge between them is deleted, one to a region that r1 also
// borders is added to r1's edge by fold(r1's edge, r2's edge) and deleted, any other moves to r1.
// r2's own list is left alone while it is walked; edges are freed only after their last use, all
// in one walk of the graph's list (a walk per edge made large merges quadratic in the edges).
// r1's edges to r2's neighbours are found in one walk of r1's list: a walk of it for every edge
// of r2 made merges of two regions with long rims cost the product of the rims. Two regions
// share at most one edge, so the edge found is the one that walk found.
template <class Region, class Fold>
void FoldEdges(KvSimpleList<EdgeOf<Region>>& edges, Region* r1, Region* r2, Fold&& fold) {
    using Edge = EdgeOf<Region>;
    using Shared = std::pair<const Region*, Edge*>;  // r2's neighbour, r1's edge to it
    std::vector<Shared> shared;
    for (Edge* e : r2->m_Edges)
        if (const Region* x = Other(e, r2); x != r1) shared.emplace_back(x, nullptr);
    const auto before = [](const Shared& a, const Shared& b) {
        return std::less<const Region*>()(a.first, b.first);
    };
    std::sort(shared.begin(), shared.end(), before);
    const auto find = [&](const Region* x) {
        const auto at = std::lower_bound(shared.begin(), shared.end(), Shared(x, nullptr), before);
        return at != shared.end() && at->first == x ? at : shared.end();
    };
    if (!shared.empty())
        for (Edge* f : r1->m_Edges)
            if (const auto at = find(Other(f, r1)); at != shared.end()) at->second = f;
    std::vector<const Edge*> gone;
    for (Edge* e : r2->m_Edges) {
        Region* x = Other(e, r2);
        if (x == r1) {
            r1->m_Edges.Del(e);
            gone.push_back(e);
        } else if (Edge* f = find(x)->second) {
            fold(f, e);
            x->m_Edges.Del(e);
            gone.push_back(e);
        } else {
            r1->m_Edges.Append(e);
            (e->m_pR1 == r2 ? e->m_pR1 : e->m_pR2) = r1;
        }
    }
    std::sort(gone.begin(), gone.end(), std::less<const Edge*>());
    const std::size_t freed = edges.DelIf(
        [&gone](const Edge& e) {
            return std::binary_search(gone.begin(), gone.end(), &e, std::less<const Edge*>());
        },
        gone.size());
    if (freed != gone.size())
        throw KvException("KvSimpleList::Del No se ha podido borrar el elemento por direccion");
}

QelImage<QelLong> SharedLabels(const QelImage<QelLong>& labels, const QelGenericImage& image) {
    return labels.Cut(image.GetRoD());
}

}  // namespace

// --- grey ---

void QelMRegion::PrintNeighbours() const {
    for (const QelMRegionEdge* e : m_Edges) {
        const QelMRegion* x = Other(e, this);
        const CostTerms t = GreyTerms(*this, *x);
        std::cout << e->m_Cost << " Area: " << x->m_Area << " "
                  << "<MREGION(";
        const char* sep = "";
        for (const int label : x->m_Labels) std::cout << sep << label, sep = ",";
        std::cout << ")>"
                  << " d=" << t.cross << " r1=" << t.withinA << " r2=" << t.withinB << std::endl;
    }
}

QelMRegionGraph::~QelMRegionGraph() {
    m_Edges.Clear();
    m_Regions.Clear();
}

void QelMRegionGraph::Clear() {
    m_Regions.Clear();
    m_Edges.Clear();
    m_Index.Reset(1, 0);
}

void QelMRegionGraph::Create(const QelImage<QelByte>& image, const QelImage<QelLong>& labels) {
    if (image.GetCSz() != 1 || labels.GetCSz() != 1)
        throw KvException("QelMRegionGraph::Create only allows nonochrome images");
    Clear();
    const QelImage<QelLong> shared = SharedLabels(labels, image);
    const QelImage<QelLong> area = QelRegionArea(shared);
    if (area.GetRoD().EmptyP()) return;
    // Exact sums: the 32-bit per-label sums of bytes wrap on large bright regions.
    const QelImage<QelReal> values = image;
    const QelImage<QelReal> sum = QelRegionSum<QelReal>(shared, values);
    const QelImage<QelReal> sqrSum = QelRegionSqrSum<QelReal>(shared, values);
    const QelImage<QelByte> max = QelRegionMax(shared, image);
    const QelImage<QelByte> min = QelRegionMin(shared, image);

    const QelLong lo = std::max(1, area.GetRoD().BeginX()), hi = area.GetRoD().EndX();
    m_Index.Reset(lo, hi);
    for (QelLong label = lo; label <= hi; ++label) {
        const QelLong n = area(label, 0, 0, 0, 0);
        if (n <= 0) continue;
        const auto s = std::int64_t(sum(label, 0, 0, 0, 0));
        const double q = sqrSum(label, 0, 0, 0, 0);
        QelMRegion& r = m_Regions.Append(QelMRegion{n,
                                                    s,
                                                    q,
                                                    double(s) / n,
                                                    Deviation(q, s, n),
                                                    max(label, 0, 0, 0, 0),
                                                    min(label, 0, 0, 0, 0),
                                                    {},
                                                    {}});
        r.m_Labels.Append(label);
        m_Index.Set(label, &r);
    }

    CountBoundaryPairs<QelByte>(*this, shared, image.GetRaster(),
                                [](QelMRegionEdge& e, const QelByte* p, std::int64_t q) {
                                    e.m_SumAbsDiff += std::abs(int(p[0]) - int(p[q]));
                                });
    for (QelMRegionEdge& e : m_Edges) {
        e.m_MeanAbsDiff = double(e.m_SumAbsDiff) / double(e.m_Count);
        e.m_Cost = MergeCost(&e);
    }
}

QelMRegion* QelMRegionGraph::GetRegion(int label) const {
    QelMRegion* r = m_Index.Find(label);
    if (!r) throw KvException("QelMRegionGraph::GetRegion: Region with label &d not found");
    return r;
}

double QelMRegionGraph::MergeCost(const QelMRegionEdge* edge) const {
    return GreyTerms(*edge->m_pR1, *edge->m_pR2).Cost();
}

void QelMRegionGraph::Merge(QelMRegion* r1, QelMRegion* r2) {
    MoveLabels(m_Index, r1, r2);
    r1->m_Area = AddAreas(r1->m_Area, r2->m_Area);
    r1->m_Sum += r2->m_Sum;
    r1->m_SqrSum = r2->m_SqrSum + r1->m_SqrSum;
    if (r1->m_SqrSum < 0) KvVerifyFun("pR1->m_SqrSum>=0", Source, __LINE__, nullptr);
    r1->m_Mean = double(r1->m_Sum) * (1.0 / r1->m_Area);
    r1->m_StdDev = Deviation(r1->m_SqrSum, r1->m_Sum, r1->m_Area);
    r1->m_Max = std::max(r1->m_Max, r2->m_Max);
    r1->m_Min = std::min(r1->m_Min, r2->m_Min);

    FoldEdges(m_Edges, r1, r2, [](QelMRegionEdge* f, const QelMRegionEdge* e) {
        f->m_Count += e->m_Count;
        f->m_SumAbsDiff += e->m_SumAbsDiff;
        f->m_MeanAbsDiff = double(f->m_SumAbsDiff) / double(f->m_Count);
    });
    m_Regions.Del(r2);
    for (QelMRegionEdge* e : r1->m_Edges) e->m_Cost = MergeCost(e);
}

QelImage<QelReal> QelMRegionGraph::EdgesImage(const QelImage<QelLong>& labels) const {
    return BoundaryImage(labels, false);
}

QelImage<QelReal> QelMRegionGraph::EdgesCostImage(const QelImage<QelLong>& labels) const {
    return BoundaryImage(labels, true);
}

QelImage<QelReal> QelMRegionGraph::BoundaryImage(const QelImage<QelLong>& labels, bool cost) const {
    if (labels.GetCSz() != 1)
        throw KvException("QelMRegionGraph::EdgesImage only allows nonochrome images");
    QelImage<QelReal> result(labels.GetRoD(), 1, 0.0);
    if (labels.GetRoD().EmptyP()) return result;
    EdgeTable<QelMRegion, const QelMRegionEdge> table;
    for (const QelMRegionEdge& e : m_Edges) table.Add(&e);
    ForEachBoundaryPair<QelReal>(
        *this, labels, result.GetRaster(),
        [&](const QelMRegion* r, const QelMRegion* x, QelReal* p, std::int64_t) {
            const QelMRegionEdge* e = table.Find(r, x);
            // Neighbours whose regions share no edge (two labels of one merged region, say)
            // are reported and leave the pixel as it is.
            if (!e) {
                KvVerifyFun("pEdge", Source, __LINE__, nullptr);
                return;
            }
            const double v = cost ? e->m_Cost : e->m_MeanAbsDiff;
            if (v > *p) *p = v;
        });
    return result;
}

template <class F>
QelImage<QelReal> QelMRegionGraph::RegionImage(const QelImage<QelLong>& labels, F&& value) const {
    if (labels.GetCSz() != 1)
        throw KvException("QelMRegionGraph::RegionsDiffImage only allows nonochrome images");
    const QelLong m = QelMax<QelLong>(labels);
    // Every entry 0.0 first; labels above the table (none in the given image) are left out.
    const QelImage<QelReal> table(QelRect{0, 0, 0, 0, m, 0, 0, 0}, 1, 0.0);
    for (const QelMRegion& r : m_Regions) {
        const double v = value(r);
        for (const int label : r.m_Labels)
            if (label >= 0 && label <= m) table(label, 0, 0, 0, 0) = v;
    }
    return QelLut<QelReal, QelLong>(labels, table, 0.0);
}

QelImage<QelReal> QelMRegionGraph::RegionsDiffImage(const QelImage<QelLong>& labels) const {
    return RegionImage(labels, [](const QelMRegion& r) {
        double sum = 0.0;
        int n = 0;
        for (const QelMRegionEdge* e : r.m_Edges) sum += e->m_Cost, ++n;
        return sum / n;
    });
}

QelImage<QelReal> QelMRegionGraph::RegionsMinDiffImage(const QelImage<QelLong>& labels) const {
    return RegionImage(labels, [](const QelMRegion& r) {
        double v = 1e99;
        for (const QelMRegionEdge* e : r.m_Edges) v = std::min(v, e->m_Cost);
        return v;
    });
}

QelImage<QelReal> QelMRegionGraph::RegionsMinGradImage(const QelImage<QelLong>& labels) const {
    return RegionImage(labels, [](const QelMRegion& r) {
        double v = 1e99;
        for (const QelMRegionEdge* e : r.m_Edges) v = std::min(v, e->m_MeanAbsDiff);
        return v;
    });
}

// --- colour ---

QelCRegionGraph::~QelCRegionGraph() {
    m_Edges.Clear();
    m_Regions.Clear();
}

void QelCRegionGraph::Clear() {
    m_Regions.Clear();
    m_Edges.Clear();
    m_Index.Reset(1, 0);
}

void QelCRegionGraph::Create(const QelImage<QelReal>& image, const QelImage<QelLong>& labels) {
    if (image.GetCSz() != 3) throw KvException("QelCRegionGraph::Create only allows color images");
    if (labels.GetCSz() != 1)
        throw KvException("QelCRegionGraph::Create only allows monochrome label images");
    Clear();
    const QelImage<QelLong> shared = SharedLabels(labels, image);
    const QelImage<QelLong> area = QelRegionArea(shared);
    if (area.GetRoD().EmptyP()) return;
    QelImage<QelReal> sum[3], sqrSum[3];
    for (int c = 0; c < 3; ++c) {
        const QelImage<QelReal> channel = image.Channel(c);
        sum[c] = QelRegionSum<QelReal>(shared, channel);
        sqrSum[c] = QelRegionSum<QelReal>(shared, QelSqr<QelReal>(channel));
    }

    const QelLong lo = std::max(1, area.GetRoD().BeginX()), hi = area.GetRoD().EndX();
    m_Index.Reset(lo, hi);
    for (QelLong label = lo; label <= hi; ++label) {
        const QelLong n = area(label, 0, 0, 0, 0);
        if (n <= 0) continue;
        QelCRegion& r = m_Regions.Append(QelCRegion{n, {}, {}, {}, {}, {}});
        for (int c = 0; c < 3; ++c) {
            r.m_Sum[c] = sum[c](label, 0, 0, 0, 0);
            r.m_SqrSum[c] = sqrSum[c](label, 0, 0, 0, 0);
            r.m_Mean[c] = r.m_Sum[c] / n;
        }
        r.m_Labels.Append(label);
        m_Index.Set(label, &r);
    }

    const std::int64_t channel = image.GetRaster().Displacement(0, 0, 0, 0, 1);
    CountBoundaryPairs<QelReal>(*this, shared, image.GetRaster(),
                                [&](QelCRegionEdge& e, const QelReal* p, std::int64_t q) {
                                    double d2 = 0.0;
                                    for (int c = 0; c < 3; ++c) {
                                        const double d = p[c * channel] - p[c * channel + q];
                                        d2 += d * d;
                                    }
                                    e.m_SumDist += std::sqrt(d2);
                                });
    for (QelCRegionEdge& e : m_Edges) {
        e.m_MeanDist = e.m_SumDist / double(e.m_Count);
        e.m_Cost = MergeCost(&e);
    }
}

QelCRegion* QelCRegionGraph::GetRegion(int label) const {
    QelCRegion* r = m_Index.Find(label);
    if (!r) throw KvException("QelCRegionGraph::GetRegion: Region with label &d not found");
    return r;
}

double QelCRegionGraph::MergeCost(const QelCRegionEdge* edge) const {
    return ColourTerms(*edge->m_pR1, *edge->m_pR2).Cost();
}

void QelCRegionGraph::Merge(QelCRegion* r1, QelCRegion* r2) {
    MoveLabels(m_Index, r1, r2);
    r1->m_Area = AddAreas(r1->m_Area, r2->m_Area);
    for (int c = 0; c < 3; ++c) {
        r1->m_Sum[c] += r2->m_Sum[c];
        r1->m_SqrSum[c] += r2->m_SqrSum[c];
        r1->m_Mean[c] = r1->m_Sum[c] * (1.0 / r1->m_Area);
    }

    FoldEdges(m_Edges, r1, r2, [](QelCRegionEdge* f, const QelCRegionEdge* e) {
        f->m_Count += e->m_Count;
        f->m_SumDist = e->m_SumDist + f->m_SumDist;
        f->m_MeanDist = f->m_SumDist / double(f->m_Count);
    });
    m_Regions.Del(r2);
    for (QelCRegionEdge* e : r1->m_Edges) e->m_Cost = MergeCost(e);
}
