// `QelWSHGradientSpots`: the merge tree of a partition joined across its weakest boundaries.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/sweep.h"
#include "imaging/ops/pointwise/lut.h"
#include "imaging/ops/stats/extrema.h"
#include "imaging/ops/watershed/merge_spots.h"
#include "imaging/ops/watershed/neighbour_rings.h"
#include "imaging/ops/watershed/spot_graph.h"
#include "services/kernel/exception.h"

using detail::SpotCheck;

namespace {

struct CGradRegion;
struct CGradNode;

// One entry of a neighbour group (neighbour_rings.h).
struct CGradNeighbour {
    CGradNeighbour* m_pPrevious = nullptr;
    CGradNeighbour* m_pNext = nullptr;
    CGradRegion* m_pRegion = nullptr;
    CGradNeighbour* m_pRingPrevious = nullptr;
    CGradNeighbour* m_pRingNext = nullptr;
    std::int64_t m_Count = 0;
    double m_Sum = 0;  // gradient over the pixels
    double m_MeanGrad = 0;
    std::uint64_t m_Seen = 0;  // the merge step that last handled the entry's group
    std::uint64_t m_Seq = 0;   // an edge's place in the edge index: later in the list, larger
    bool m_Indexed = false;
};

struct CGradRegion {
    QelLong m_Label = 0;  // 1..max, or -1, -2, ... for unions in the order they are made
    bool m_Marker = false;
    detail::NeighbourList<CGradNeighbour> m_Neighbours;
    CGradRegion* m_pNext = nullptr;
    CGradRegion* m_pPrevious = nullptr;
    CGradNode* m_pLeft = nullptr;  // a union's parts' nodes, until a node is made from it
    CGradNode* m_pRight = nullptr;
    bool m_HasPixels = false;
    std::uint64_t m_Seen = 0;  // the merge step that last listed the region as a neighbour
    std::uint64_t m_Seq = 0;   // creation order: the region list runs from the largest down
};

struct CGradNode {
    QelLong m_Label = 0;
    bool m_Marker = false;
    QelLong m_OutLabel = 0;
    double m_Value = 0;  // the region's mean boundary gradient when the node was made
    CGradNode* m_pFather = nullptr;
    CGradNode* m_pLeft = nullptr;
    CGradNode* m_pRight = nullptr;
};

// The edges (groups of one member) in the order in which the search for the weakest one meets
// them: least m_MeanGrad first, then as the scan goes (regions newest first, each one's list
// from the last entry). An edge keeps its mean and its place in its list for its whole life,
// so the order holds until it is deleted. A mean that is not a number has no place in the
// order: while one exists, the search scans instead.
class EdgeIndex {
public:
    void Add(CGradRegion* owner, CGradNeighbour* e) {
        e->m_Seq = ++m_NextSeq;
        e->m_Indexed = true;
        if (std::isnan(e->m_MeanGrad))
            ++m_NotANumber;
        else
            m_Edges.emplace(Key{e->m_MeanGrad, owner->m_Seq, e->m_Seq}, Value{e, owner});
    }
    void Remove(const CGradRegion* owner, CGradNeighbour* e) {
        if (!e->m_Indexed) return;
        e->m_Indexed = false;
        if (std::isnan(e->m_MeanGrad))
            --m_NotANumber;
        else
            m_Edges.erase(Key{e->m_MeanGrad, owner->m_Seq, e->m_Seq});
    }
    // The first edge of the order; false when a scan must decide.
    bool First(CGradNeighbour*& e, CGradRegion*& owner) const {
        if (m_NotANumber != 0) return false;
        e = nullptr;
        if (!m_Edges.empty()) {
            e = m_Edges.begin()->second.e;
            owner = m_Edges.begin()->second.owner;
        }
        return true;
    }

private:
    struct Key {
        double mean;
        std::uint64_t region, entry;
        bool operator<(const Key& o) const {
            if (mean != o.mean) return mean < o.mean;
            if (region != o.region) return region > o.region;
            return entry > o.entry;
        }
    };
    struct Value {
        CGradNeighbour* e;
        CGradRegion* owner;
    };
    std::map<Key, Value> m_Edges;
    std::uint64_t m_NextSeq = 0;
    std::uint64_t m_NotANumber = 0;
};

// The regions of one call, newest first; they and whatever they own are freed when the call
// ends, by return or by exception.
struct CGradGraph {
    CGradRegion* m_pStart = nullptr;
    CGradRegion* m_pEnd = nullptr;
    QelLong m_NextUnion = -1;
    std::uint64_t m_NextSeq = 0;
    bool m_Scan = false;  // look the weakest edge up by the scan alone
    EdgeIndex m_Edges;

    CGradGraph() = default;
    CGradGraph(const CGradGraph&) = delete;
    CGradGraph& operator=(const CGradGraph&) = delete;
    ~CGradGraph() {
        while (m_pStart != nullptr) Free(m_pStart);
    }

    // A new region at the head of the list.
    CGradRegion* NewRegion(QelLong label) {
        auto* r = new CGradRegion;
        r->m_Label = label;
        r->m_Seq = ++m_NextSeq;
        detail::PushFront(m_pStart, m_pEnd, r);
        return r;
    }

    // Deletes one of the owner's entries (not out of its ring).
    void DeleteEntry(CGradRegion* owner, CGradNeighbour* e) {
        m_Edges.Remove(owner, e);
        owner->m_Neighbours.Delete(e);
    }

    // Lists a new entry of the owner's that is an edge.
    void AddEdge(CGradRegion* owner, CGradNeighbour* e) {
        if (!m_Scan && e->m_pRingNext == e) m_Edges.Add(owner, e);
    }

    void Free(CGradRegion* r) {
        for (CGradNeighbour* e = r->m_Neighbours.m_pFirst; e != nullptr; e = e->m_pNext)
            m_Edges.Remove(r, e);
        detail::Unlink(m_pStart, m_pEnd, r);
        detail::DeleteBinaryTree(r->m_pLeft);
        detail::DeleteBinaryTree(r->m_pRight);
        delete r;
    }
};

double MeanOf(std::int64_t count, double sum) {
    return count < 1 ? 0.0 : sum / static_cast<double>(count);
}

// The node of a region about to be merged (or of the last one), taking over its parts' nodes.
CGradNode* MakeNode(CGradRegion* r) {
    auto* n = new CGradNode;
    n->m_Label = r->m_Label;
    n->m_Marker = r->m_Marker;
    std::int64_t count = 0;
    double sum = 0;
    for (const CGradNeighbour* e = r->m_Neighbours.m_pFirst; e != nullptr; e = e->m_pNext) {
        count += e->m_Count;
        sum += e->m_Sum;
    }
    n->m_Value = sum / static_cast<double>(count);  // not a number for a region without any
    n->m_pLeft = r->m_pLeft;
    n->m_pRight = r->m_pRight;
    r->m_pLeft = r->m_pRight = nullptr;
    return n;
}

// A group of new sets being gathered in one merge step.
struct NewGroup {
    CGradRegion* set[8];
    int n;
    std::int64_t count;
    double sum;
};

// Maps every group of the owner that has an entry of one of the parts (R, N) to its set with
// the parts replaced by `to` (or left out when `to` is null), once, without repeats and in label
// order; groups with equal new sets are added together, empty sets dropped. Then the owner loses
// those groups' entries. Groups come from the owner's list, last entry first. Returns how many
// groups were mapped to a set that is not empty.
int GatherGroups(CGradGraph& graph, CGradRegion* owner, CGradRegion* const (&parts)[2],
                 CGradRegion* to, std::uint64_t step, std::vector<CGradNeighbour*>& rings,
                 std::vector<NewGroup>& groups, bool every) {
    rings.clear();
    for (CGradNeighbour* e = owner->m_Neighbours.m_pLast; e != nullptr; e = e->m_pPrevious) {
        if (e->m_Seen == step) continue;
        if (!every && e->m_pRegion != parts[0] && e->m_pRegion != parts[1]) continue;
        CGradNeighbour* k = e;
        do {
            k->m_Seen = step;
            k = k->m_pRingNext;
        } while (k != e);
        rings.push_back(e);
    }
    int kept = 0;
    for (CGradNeighbour* e : rings) {
        NewGroup g{{}, 0, 0, 0.0};
        CGradNeighbour* k = e;
        do {
            g.count += k->m_Count;
            g.sum += k->m_Sum;
            CGradRegion* m = k->m_pRegion;
            if (m == parts[0] || m == parts[1]) m = to;
            if (m != nullptr) detail::AddToSet(g.set, g.n, m);
            k = k->m_pRingNext;
        } while (k != e);
        if (g.n == 0) continue;  // pixels now inside the union
        ++kept;
        bool added = false;
        for (NewGroup& h : groups) {
            if (h.n != g.n || !std::equal(h.set, h.set + h.n, g.set)) continue;
            h.count += g.count;
            h.sum += g.sum;
            added = true;
            break;
        }
        if (!added) groups.push_back(g);
    }
    if (to != nullptr) {
        for (CGradNeighbour* e : rings) {
            CGradNeighbour* k = e->m_pRingNext;
            while (k != e) {
                CGradNeighbour* next = k->m_pRingNext;
                graph.DeleteEntry(owner, k);
                k = next;
            }
            graph.DeleteEntry(owner, e);
        }
    }
    return kept;
}

// Appends the gathered groups to the region's list, the one made last first.
void AppendGroups(CGradGraph& graph, CGradRegion* region, std::vector<NewGroup>& groups) {
    for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
        CGradNeighbour* first = detail::AppendGroup(region->m_Neighbours, g->set, g->n);
        first->m_Count = g->count;
        first->m_Sum = g->sum;
        first->m_MeanGrad = MeanOf(g->count, g->sum);
        graph.AddEdge(region, first);
    }
    groups.clear();
}

// The edge (a group of one member) of least mean gradient, the first found on ties: regions
// newest first, each one's entries last first.
CGradNeighbour* WeakestEdge(const CGradGraph& graph, CGradRegion*& owner) {
    CGradNeighbour* best = nullptr;
    if (!graph.m_Scan && graph.m_Edges.First(best, owner)) return best;
    for (CGradRegion* r = graph.m_pStart; r != nullptr; r = r->m_pNext) {
        for (CGradNeighbour* e = r->m_Neighbours.m_pLast; e != nullptr; e = e->m_pPrevious) {
            if (e->m_pRingNext != e) continue;
            if (best == nullptr || e->m_MeanGrad < best->m_MeanGrad) {
                best = e;
                owner = r;
            }
        }
    }
    return best;
}

// Joins R and N into a new union at the head of the region list.
void Merge(CGradGraph& graph, CGradRegion* r, CGradNeighbour* edge, std::uint64_t& step) {
    CGradRegion* const n = edge->m_pRegion;
    std::cout << "Se ha encontrado un edge: [Edge " << n->m_Label << ":";
    const CGradNeighbour* from = edge;
    for (const CGradNeighbour* k = edge->m_pRingNext; k != edge && from->m_Count == 0;
         k = k->m_pRingNext)
        if (k->m_Count != 0) from = k;
    const CGradNeighbour* k = from;
    do {
        std::cout << (k != from ? "_" : "") << k->m_pRegion->m_Label;
        k = k->m_pRingNext;
    } while (k != from);
    std::cout << "]" << std::endl;
    std::cout << "Regiones a unir: [Region:" << r->m_Label << "] [Region:" << n->m_Label << "]"
              << std::endl;

    // The union is listed at once, so that it is freed with the graph whatever happens next.
    CGradRegion* const u = graph.NewRegion(graph.m_NextUnion--);
    u->m_pLeft = MakeNode(r);
    u->m_pRight = MakeNode(n);

    std::cout << "Crear la lista de regiones vecinas a la union" << std::endl;
    ++step;
    std::vector<CGradRegion*> around;
    for (CGradRegion* part : {r, n}) {
        const CGradRegion* other = part == r ? n : r;
        for (CGradNeighbour* e = part->m_Neighbours.m_pLast; e != nullptr; e = e->m_pPrevious) {
            CGradRegion* v = e->m_pRegion;
            if (v == other || v->m_Seen == step) continue;
            v->m_Seen = step;
            around.push_back(v);
        }
    }
    std::cout << "Regiones vecinas: " << around.size() << std::endl;

    CGradRegion* const parts[2] = {r, n};
    std::vector<CGradNeighbour*> rings;
    std::vector<NewGroup> groups;
    for (CGradRegion* v : around) {
        ++step;
        GatherGroups(graph, v, parts, u, step, rings, groups, false);
        AppendGroups(graph, v, groups);
    }

    std::cout << "Generar la lista de los edges de las regiones a unir " << std::endl;
    ++step;
    int kept = 0;
    for (CGradRegion* part : {r, n})
        kept += GatherGroups(graph, part, parts, nullptr, step, rings, groups, true);
    std::cout << "Lista de los edges de las regiones a unir: " << kept << std::endl;
    AppendGroups(graph, u, groups);

    std::cout << "Eliminar las regiones a unir" << std::endl;
    graph.Free(r);
    graph.Free(n);
}

void SetGradFathers(CGradNode* root, CGradNode* father) {
    detail::SetBinaryFathers(root, father);
}

// Labels, in post-order, the nodes whose value is above the threshold t (the largest value
// above them, 0 at the root), above the best value returned from below, and that have a
// marker at or below them (best at least 0, or a marker themselves). Returns the value that the
// node hands up: a marker's own value; otherwise -1 without a marker below, else the larger of
// the best from below and the node's value.
double SelectGradSpots(CGradNode* root, double threshold, QelLong& counter) {
    struct Frame {
        CGradNode* n;
        double t;     // the threshold handed down to this node
        double down;  // the one it hands down to its children
        double best;
        int stage;
    };
    std::vector<Frame> stack{{root, threshold, 0.0, -1.0, 0}};
    double result = -1;
    while (!stack.empty()) {
        const std::size_t top = stack.size() - 1;
        CGradNode* n = stack[top].n;
        switch (stack[top].stage) {
            case 0:
                stack[top].down = n->m_Value > stack[top].t ? n->m_Value : stack[top].t;
                stack[top].stage = 1;
                if (n->m_pLeft != nullptr) {
                    stack.push_back({n->m_pLeft, stack[top].down, 0.0, -1.0, 0});
                    continue;
                }
                [[fallthrough]];
            case 1:
                if (n->m_pLeft != nullptr) stack[top].best = result;
                stack[top].stage = 2;
                if (n->m_pRight != nullptr) {
                    stack.push_back({n->m_pRight, stack[top].down, 0.0, -1.0, 0});
                    continue;
                }
                [[fallthrough]];
            default: {
                double best = stack[top].best;
                if (n->m_pRight != nullptr) best = std::max(best, result);
                const double v = n->m_Value;
                const bool labelled = v > stack[top].t && v > best && (best >= 0 || n->m_Marker);
                n->m_OutLabel = labelled ? counter++ : 0;
                if (n->m_Marker) {
                    std::cout << "Marker" << std::endl;
                    result = v;
                } else {
                    result = best < 0 ? best : std::max(best, v);
                }
                stack.pop_back();
            }
        }
    }
    return result;
}

// Gives every leaf the label of the labelled node above it (itself included).
void FillGradLut(CGradNode* root, QelLong* table, QelLong inherited) {
    std::vector<std::pair<CGradNode*, QelLong>> stack{{root, inherited}};
    while (!stack.empty()) {
        auto [n, from] = stack.back();
        stack.pop_back();
        if (n == nullptr) continue;
        const QelLong lab = n->m_OutLabel != 0 ? n->m_OutLabel : from;
        if (lab != 0 && n->m_Label > 0) {
            table[n->m_Label] = lab;
            std::cout << "SET " << n->m_Label << "=" << lab << std::endl;
        }
        stack.push_back({n->m_pRight, lab});
        stack.push_back({n->m_pLeft, lab});
    }
}

// Counts the neighbour groups and marks of every region over the working labels.
void CountPixels(detail::SpotTable<CGradRegion>& labelReg, const QelImage<QelLong>& work,
                 const QelImage<QelReal>& gradient, const QelImage<QelBool>& markers) {
    std::int64_t around[8];
    detail::NeighbourOffsets(work.GetRaster(), around);
    for (QelGenericSweep3 s(work.GetRoD(), work.GetRaster(), gradient.GetRaster(),
                            markers.GetRaster());
         s.GetStart1(); s.Next()) {
        const auto* l = static_cast<const QelLong*>(s.GetStart1());
        const auto* g = static_cast<const double*>(s.GetStart2());
        const auto* m = static_cast<const QelBool*>(s.GetStart3());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(l, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            CGradRegion* r = detail::PixelRegion(l[i], labelReg);
            if (r == nullptr) continue;
            r->m_HasPixels = true;
            if (m[i]) r->m_Marker = true;
            CGradRegion* set[8];
            const int k = detail::RegionsAround(l + i, around, labelReg, set);
            if (k == 0) continue;
            CGradNeighbour* e = r->m_Neighbours.m_pLast;
            while (e != nullptr && !detail::RingHolds(e, set, k)) e = e->m_pPrevious;
            if (e == nullptr) {
                std::cout << "Edge no encontrado: Crear uno nuevo" << std::endl;
                e = detail::AppendGroup(r->m_Neighbours, set, k);
            }
            e->m_Count += 1;
            e->m_Sum += g[i];
        }
    }
}

// Frees the tree when the scope ends.
struct GradTreeGuard {
    CGradNode* root = nullptr;
    ~GradTreeGuard() { detail::DeleteBinaryTree(root); }
};

}  // namespace

QelImage<QelLong> QelWSHGradientSpots(const QelImage<QelLong>& labels,
                                      const QelImage<QelReal>& gradient,
                                      const QelImage<QelBool>& markers) {
    return detail::GradientSpots(labels, gradient, markers, false);
}

QelImage<QelLong> detail::GradientSpots(const QelImage<QelLong>& labels,
                                        const QelImage<QelReal>& gradient,
                                        const QelImage<QelBool>& markers, bool scan) {
    const QelRoDRef& region = labels.GetRoD();
    if (!detail::Covers(gradient, region) || !detail::Covers(markers, region))
        throw KvException("QelWSHGradientSpots: The images do not cover the labels' region");
    const QelLong max = QelMax(labels);

    std::cout << "Crear las regiones de la imagen e inicializarlas: " << std::int64_t{max} + 1
              << " ----------------------------------------" << std::endl;
    detail::SpotTable<CGradRegion> labelReg(max);
    CGradGraph graph;
    graph.m_Scan = scan;
    for (std::int64_t i = 1; i < labelReg.GetLength(); ++i)
        labelReg[i] = graph.NewRegion(static_cast<QelLong>(i));

    std::cout << "Contar los píxeles de las regiones y crear los Edges " << std::string(43, '-')
              << std::endl;
    {
        const QelImage<QelLong> work = detail::FramedLabels(region, labels, 0);
        CountPixels(labelReg, work, gradient, markers);
    }
    // A label without pixels takes no part: it would stay apart from every union.
    for (CGradRegion* r = graph.m_pStart; r != nullptr;) {
        CGradRegion* next = r->m_pNext;
        if (!r->m_HasPixels) graph.Free(r);
        r = next;
    }

    std::cout << "Calcular los gradientes medios de los edges" << std::endl;
    for (CGradRegion* r = graph.m_pStart; r != nullptr; r = r->m_pNext)
        for (CGradNeighbour* e = r->m_Neighbours.m_pFirst; e != nullptr; e = e->m_pNext) {
            e->m_MeanGrad = MeanOf(e->m_Count, e->m_Sum);
            graph.AddEdge(r, e);
        }

    std::cout << "Union de regiones" << std::endl;
    std::uint64_t step = 0;
    for (;;) {
        CGradRegion* owner = nullptr;
        CGradNeighbour* edge = WeakestEdge(graph, owner);
        if (edge == nullptr) break;
        Merge(graph, owner, edge, step);
    }

    CGradRegion* const last = graph.m_pStart;
    SpotCheck(last != nullptr, "graph.m_pStart!=NULL");
    if (last != nullptr) SpotCheck(last->m_pNext == nullptr, "graph.m_pStart->m_pNext==NULL");
    std::cout << "Completar los datos del arbol" << std::endl;
    GradTreeGuard tree;
    if (last != nullptr) {
        tree.root = MakeNode(last);
        SetGradFathers(tree.root, nullptr);
    }

    std::cout << "Seleccionar las regiones" << std::endl;
    QelLong counter = 1;
    if (tree.root != nullptr) SelectGradSpots(tree.root, 0, counter);
    std::cout << "Regiones de salida: " << counter - 1 << std::endl;

    std::cout << "Crear la LUT" << std::endl;
    const QelImage<QelLong> table(QelRect{0, 0, 0, 0, max, 0, 0, 0}, 1, QelLong{0});
    if (tree.root != nullptr) FillGradLut(tree.root, static_cast<QelLong*>(table.GetData()), 0);
    return QelLut<QelLong, QelLong>(labels, table, 0);
}
