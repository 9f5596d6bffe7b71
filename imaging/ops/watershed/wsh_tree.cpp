/*
 * Builds a merge tree from a label image with watershed lines. Each line pixel adds its value to
 * an edge record for the set of up to four regions around it. Edges between exactly two regions
 * wait in an active list ordered by mean value. The tree is built by repeatedly merging the pair
 * across the front edge into a union node, whose new edges replace the pair's and can become
 * active in turn. Walks over the finished tree set heights and father links, print it, and mark
 * contrast peaks, which `AssignTreeLabels` turns into a label lookup. Pixels must be added before
 * `FillActiveList` and `BuildTree`, and marks set before labels are assigned.
 */
#include "imaging/ops/watershed/wsh_tree.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <new>
#include <utility>
#include <vector>

#include "services/kernel/memory.h"

namespace detail::wsh_tree {

template <class T>
void FrontList<T>::Remove(const T* item) {
    // The search runs from the back, so when an item appears more than once, its last occurrence
    // in storage order is the one erased; a missing item is ignored.
    const auto at = std::find(m_Items.rbegin(), m_Items.rend(), item);
    if (at != m_Items.rend()) m_Items.erase(std::next(at).base());
}

template class FrontList<CEdgeWsh>;

}  // namespace detail::wsh_tree

int CEdgeWsh::NRegions() const {
    // `m_Regions` ends at the first null pointer. A recycled edge has a null first slot, so it
    // counts 0 regions.
    int n = 0;
    while (m_Regions[n] != nullptr) ++n;
    return n;
}

bool CEdgeWsh::HoldsP(const CRegionWsh* region) const {
    for (CRegionWsh* const* r = m_Regions; *r != nullptr; ++r)
        if (*r == region) return true;
    return false;
}

namespace detail::wsh_tree {

namespace {

// Inserts r into the ascending set of n regions unless it is there; a set of four keeps its
// four first.
int InsertInSet(CRegionWsh* (&set)[4], int n, CRegionWsh* r) {
    // The set is kept sorted by ascending `m_Order`. Example: with orders {2,5,7,9} and r of order
    // 6, i = 2 and the result is {2,5,6,7}: the 9 drops out. An r of order 10 reaches i = 4 and
    // leaves the set unchanged.
    int i = 0;
    while (i < n && set[i]->m_Order < r->m_Order) ++i;
    if ((i < n && set[i] == r) || i == 4) return n;
    for (int j = std::min(n, 3); j > i; --j) set[j] = set[j - 1];
    set[i] = r;
    return std::min(n + 1, 4);
}

// An edge matches only when it holds exactly these n regions in this order, so sets must be built
// sorted the same way as `InsertInSet` builds them.
bool SameSetP(const CEdgeWsh& edge, CRegionWsh* const* set, int n) {
    for (int i = 0; i < n; ++i)
        if (edge.m_Regions[i] != set[i]) return false;
    return edge.m_Regions[n] == nullptr;
}

void AddSums(CEdgeWsh& to, const CEdgeWsh& from) {
    to.m_Count += from.m_Count;
    to.m_Sum += from.m_Sum;
    to.m_SqrSum += from.m_SqrSum;
    to.m_GreySum += from.m_GreySum;
    to.m_GreySqrSum += from.m_GreySqrSum;
}

}  // namespace

// Active list -------------------------------------------------------------------------------

bool ActiveList::EarlierP(const Key& a, const Key& b) {
    // Ties on weight go to the earlier arrival, which matches the linked list's placement of equal
    // weights after the older ones. NaN weights never enter the heap, so this comparison stays a
    // strict ordering.
    return a.weight < b.weight || (a.weight == b.weight && a.arrival < b.arrival);
}

void ActiveList::Place(std::size_t i, const Key& k) {
    // Each edge records its heap slot, which lets `Remove` reach it without a search.
    m_Heap[i] = k;
    k.edge->m_HeapIndex = i;
}

void ActiveList::SiftUp(std::size_t i) {
    const Key k = m_Heap[i];
    while (i > 0 && EarlierP(k, m_Heap[(i - 1) / 2])) {
        Place(i, m_Heap[(i - 1) / 2]);
        i = (i - 1) / 2;
    }
    Place(i, k);
}

void ActiveList::SiftDown(std::size_t i) {
    const Key k = m_Heap[i];
    const std::size_t n = m_Heap.size();
    for (;;) {
        std::size_t c = 2 * i + 1;
        if (c >= n) break;
        if (c + 1 < n && EarlierP(m_Heap[c + 1], m_Heap[c])) ++c;
        if (!EarlierP(m_Heap[c], k)) break;
        Place(i, m_Heap[c]);
        i = c;
    }
    Place(i, k);
}

bool ActiveList::EmptyP() const {
    // There are two modes: a binary heap while `m_Sorted` is set, and a doubly linked list sorted
    // by weight after `Unsort`. The shown code never switches back.
    return m_Sorted ? m_Heap.empty() : m_Head == nullptr;
}

CEdgeWsh* ActiveList::Front() const {
    return m_Sorted ? m_Heap.front().edge : m_Head;
}

void ActiveList::Unsort() {
    // Sorting the heap by (weight, arrival) and then appending each edge at the tail turns it into
    // a list with the same serving order.
    std::sort(m_Heap.begin(), m_Heap.end(), EarlierP);
    for (const Key& k : m_Heap) {
        k.edge->m_pActivePrevious = m_Tail;
        (m_Tail != nullptr ? m_Tail->m_pActiveNext : m_Head) = k.edge;
        m_Tail = k.edge;
    }
    m_Heap = {};
    m_Sorted = false;
}

void ActiveList::InsertActiveEdge(CEdgeWsh* edge) {
    const double w = edge->m_Weight;
    edge->m_Active = true;
    edge->m_Arrival = m_Arrivals++;
    // A NaN weight cannot be ordered in the heap, so the first one turns the list into its linked
    // form for good.
    if (m_Sorted && !std::isnan(w)) {
        m_Heap.push_back({w, edge->m_Arrival, edge});
        SiftUp(m_Heap.size() - 1);
        return;
    }
    if (m_Sorted) Unsort();
    CEdgeWsh* before = m_Head;
    while (before != nullptr && w >= before->m_Weight) before = before->m_pActiveNext;
    CEdgeWsh* previous = before != nullptr ? before->m_pActivePrevious : m_Tail;
    edge->m_pActiveNext = before;
    edge->m_pActivePrevious = previous;
    (previous != nullptr ? previous->m_pActiveNext : m_Head) = edge;
    (before != nullptr ? before->m_pActivePrevious : m_Tail) = edge;
}

void ActiveList::Remove(CEdgeWsh* edge) {
    // Inactive edges are skipped, so removing every edge of a region in `Merge` is harmless even
    // when some of them were never queued.
    if (!edge->m_Active) return;
    edge->m_Active = false;
    if (m_Sorted) {
        const std::size_t i = edge->m_HeapIndex;
        const Key last = m_Heap.back();
        m_Heap.pop_back();
        if (i < m_Heap.size()) {
            Place(i, last);
            // The last entry moved into the hole may belong either above or below it. The sift up
            // runs first, then the sift down starts from wherever the entry ended up.
            SiftUp(i);
            SiftDown(last.edge->m_HeapIndex);
        }
        return;
    }
    CEdgeWsh* previous = edge->m_pActivePrevious;
    CEdgeWsh* next = edge->m_pActiveNext;
    (previous != nullptr ? previous->m_pActiveNext : m_Head) = next;
    (next != nullptr ? next->m_pActivePrevious : m_Tail) = previous;
}

// Weights and walks -------------------------------------------------------------------------

double RegionWeight(const CRegionWsh& region) {
    double sum = 0;
    std::int64_t count = 0;
    for (const CEdgeWsh* e : region.m_Edges) {
        sum += e->m_Sum;
        count += e->m_Count;
    }
    // The region's weight is the mean value over the line pixels of all its edges. A region
    // without edges gives 0/0, which is NaN in IEEE arithmetic.
    return sum / static_cast<double>(count);
}

QelLong ComputeHeights(CRegionWsh* n) {
    // Post-order: a union's height once both children have theirs.
    std::vector<std::pair<CRegionWsh*, bool>> stack{{n, false}};
    while (!stack.empty()) {
        auto [p, childrenDone] = stack.back();
        stack.pop_back();
        if (p->LeafP()) {
            p->m_Height = 0;
        } else if (childrenDone) {
            p->m_Height = 1 + std::max(p->m_Children[0]->m_Height, p->m_Children[1]->m_Height);
        } else {
            stack.push_back({p, true});
            for (CRegionWsh* c : p->m_Children) {
                c->m_pFather = p;
                stack.push_back({c, false});
            }
        }
    }
    return n->m_Height;
}

void PrintTree(const CRegionWsh* n) {
    enum Step { Node, BlankAndNode, Close };
    std::vector<std::pair<const CRegionWsh*, Step>> stack{{n, Node}};
    // The output nests as "[weight:height child0 child1]". For example, a union of weight 3 over
    // leaves 1 and 2 prints "[3:1 1 2]". `Close` is pushed first so the bracket shuts after both
    // children.
    while (!stack.empty()) {
        auto [p, step] = stack.back();
        stack.pop_back();
        if (step == Close) {
            std::cout << ']';
            continue;
        }
        if (step == BlankAndNode) std::cout << ' ';
        if (p->LeafP()) {
            std::cout << p->m_Weight;
            continue;
        }
        std::cout << '[' << p->m_Weight << ':' << p->m_Height;
        stack.push_back({p, Close});
        stack.push_back({p->m_Children[1], BlankAndNode});
        stack.push_back({p->m_Children[0], BlankAndNode});
    }
}

void MarkContrastRegions(CRegionWsh* n, double threshold) {
    std::vector<CRegionWsh*> stack{n};
    while (!stack.empty()) {
        CRegionWsh* p = stack.back();
        stack.pop_back();
        if (!p->LeafP()) {
            // Unions are reset and get their father links when popped. A parent is always popped
            // before its leaves, so every leaf's upward walk sees fresh marks and links.
            p->m_Marked = false;
            for (CRegionWsh* c : p->m_Children) c->m_pFather = p;
            stack.push_back(p->m_Children[1]);
            stack.push_back(p->m_Children[0]);
            continue;
        }
        double below = 0.0;
        for (CRegionWsh* a = p; a != nullptr; a = a->m_pFather) {
            const double w = a->m_Weight;
            // A node is judged only when its weight is above that of the child on the walk and
            // above its father's, which makes it a peak along the path. It is marked when the
            // weight reaches the threshold. The result depends only on w, so visits from different
            // leaves agree.
            if (w > below && a->m_pFather != nullptr && w > a->m_pFather->m_Weight)
                a->m_Marked = w >= threshold;
            below = w;
        }
    }
}

bool IsCovered(CRegionWsh* n) {
    std::vector<std::pair<CRegionWsh*, bool>> stack{{n, false}};
    while (!stack.empty()) {
        auto [p, childrenDone] = stack.back();
        stack.pop_back();
        if (p->LeafP()) {
            p->m_Covered = false;
        } else if (childrenDone) {
            // A union is covered when each child is either marked or covered itself. Leaves are
            // never covered.
            p->m_Covered = true;
            for (const CRegionWsh* c : p->m_Children)
                if (!c->m_Marked && !c->m_Covered) {
                    p->m_Covered = false;
                    break;
                }
        } else {
            stack.push_back({p, true});
            for (CRegionWsh* c : p->m_Children) stack.push_back({c, false});
        }
    }
    return n->m_Covered;
}

void AssignTreeLabels(CRegionWsh* n, QelLong label, QelLong& counter,
                      const QelImage<QelLong>& lookup) {
    IsCovered(n);
    std::vector<std::pair<CRegionWsh*, QelLong>> stack{{n, label}};
    while (!stack.empty()) {
        auto [p, l] = stack.back();
        stack.pop_back();
        if (p->m_Marked) {
            // A marked node takes a fresh label only if it is a leaf, or if some child is neither
            // marked nor covered. Otherwise its marked descendants claim all of it, and it passes
            // the inherited label down.
            bool own = p->LeafP();
            for (const CRegionWsh* c : p->m_Children)
                if (c != nullptr && !c->m_Marked && !c->m_Covered) own = true;
            if (own) l = counter++;
        }
        // Nodes with a label write the label they pass down into the lookup at that index. Initial
        // regions carry labels 1 to N.
        if (p->m_Label != 0) lookup(p->m_Label, 0, 0, 0, 0) = l;
        if (!p->LeafP()) {
            stack.push_back({p->m_Children[1], l});
            stack.push_back({p->m_Children[0], l});
        }
    }
}

// The graph ---------------------------------------------------------------------------------

Graph::Graph(QelLong largest) {
    std::cout << "Regiones: " << largest << '\n' << "Inicializar el array de regiones\n";
    // A negative largest label gives no regions. Requesting at least one byte avoids a zero-size
    // allocation.
    m_NInitial = std::max<QelLong>(largest, 0);
    const std::size_t bytes = static_cast<std::size_t>(m_NInitial) * sizeof(CRegionWsh);
    m_Initial = static_cast<CRegionWsh*>(KvMAlloc(std::max<std::size_t>(bytes, 1)));
    for (QelLong label = 1; label <= m_NInitial; ++label) {
        // The storage is raw, so each region is constructed in place. This is also why the
        // destructor destroys them explicitly before `KvFree`. Order equals label, so initial
        // regions sort before every union.
        CRegionWsh* r = new (m_Initial + (label - 1)) CRegionWsh;
        r->m_Label = label;
        r->m_Order = label;
    }
}

Graph::~Graph() {
    for (QelLong i = 0; i < m_NInitial; ++i) m_Initial[i].~CRegionWsh();
    KvFree(m_Initial);
}

int Graph::Neighbours(const QelLong* pixel, const std::int64_t* offsets, int n,
                      CRegionWsh* (&set)[4]) {
    int count = 0;
    for (int k = 0; k < n; ++k) {
        const QelLong v = pixel[offsets[k]];
        // Only positive labels count, which skips lines, frames and unlabelled pixels. The set
        // keeps at most the four lowest-ordered distinct regions.
        if (v > 0) count = InsertInSet(set, count, &Region(v));
    }
    return count;
}

void Graph::AddRegionPixel(QelLong label, double grey) {
    CRegionWsh& r = Region(label);
    ++r.m_Area;
    r.m_GreySum += grey;
    r.m_GreySqrSum += grey * grey;
}

void Graph::AddLinePixel(const QelLong* pixel, const std::int64_t* offsets, int n, double r,
                         double g) {
    CRegionWsh* set[4];
    const int count = Neighbours(pixel, offsets, n, set);
    // A line pixel with no labelled neighbour adds to no edge.
    if (count == 0) return;
    CEdgeWsh* edge = nullptr;
    // Every edge is pushed onto the list of each of its regions, so searching the first region's
    // list is enough to find an existing edge for this set.
    for (CEdgeWsh* e : set[0]->m_Edges)
        if (SameSetP(*e, set, count)) {
            edge = e;
            break;
        }
    if (edge == nullptr) {
        edge = NewEdge(set, count);
        for (int i = 0; i < count; ++i) set[i]->m_Edges.PushFront(edge);
    }
    ++edge->m_Count;
    edge->m_Sum += r;
    edge->m_SqrSum += r * r;
    edge->m_GreySum += g;
    edge->m_GreySqrSum += g * g;
}

void Graph::FillActiveList() {
    std::cout << "Crear la lista de edges activos\n";
    // Walking in reverse gives arrival numbers in reverse creation order, and arrival decides ties
    // between equal weights. Each edge has a count of at least 1, because edges are created by a
    // pixel.
    for (auto e = m_Edges.rbegin(); e != m_Edges.rend(); ++e)
        if (e->NRegions() == 2) {
            e->m_Weight = e->m_Sum / e->m_Count;
            m_Active.InsertActiveEdge(&*e);
        }
}

void Graph::SetInitialWeights() {
    std::cout << "Calcular el peso de las regiones iniciales\n";
    for (QelLong i = 0; i < m_NInitial; ++i) m_Initial[i].m_Weight = RegionWeight(m_Initial[i]);
}

CRegionWsh* Graph::BuildTree() {
    std::cout << "Construccion del arbol\n";
    CRegionWsh* root = nullptr;
    while (!m_Active.EmptyP()) {
        // `Merge` removes the front edge from the active list through its region's edges, so the
        // loop progresses. With no active edge, the result is nullptr.
        Merge(m_Active.Front());
        root = &m_Unions.back();
    }
    return root;
}

CRegionWsh* Graph::NewUnion() {
    // Union orders continue past N: N+1, N+2, and so on. This keeps every newer region ordered
    // after all older ones.
    const std::int64_t order =
        std::int64_t{m_NInitial} + 1 + static_cast<std::int64_t>(m_Unions.size());
    CRegionWsh& u = m_Unions.emplace_back();
    u.m_Order = order;
    return &u;
}

std::size_t Graph::JunctionHash::operator()(const std::array<CRegionWsh*, 3>& k) const {
    std::size_t h = 0;
    for (const CRegionWsh* r : k) h = h * 1000003u ^ std::hash<const CRegionWsh*>{}(r);
    return h;
}

CEdgeWsh* Graph::NewEdge(CRegionWsh* const* regions, int n) {
    CEdgeWsh* e;
    if (m_Spare.empty()) {
        e = &m_Edges.emplace_back();
    } else {
        e = m_Spare.back();
        m_Spare.pop_back();
        *e = CEdgeWsh{};
    }
    std::copy(regions, regions + n, e->m_Regions);
    return e;
}

void Graph::Merge(CEdgeWsh* e) {
    CRegionWsh* const r0 = e->m_Regions[0];
    CRegionWsh* const r1 = e->m_Regions[1];
    r0->m_Weight = RegionWeight(*r0);
    r1->m_Weight = RegionWeight(*r1);
    std::cout << "Juntar por edge de peso: " << e->m_Weight << ' ';
    CRegionWsh* const u = NewUnion();

    // Every distinct edge of the pair once: the merged edge and one-region edges give their
    // pixels to the union; the others become one edge per set of other regions plus the union.
    std::vector<CEdgeWsh*>& made = m_Made;
    made.clear();
    m_Junctions.clear();
    for (int k = 0; k < 2; ++k) {
        CRegionWsh* const r = e->m_Regions[k];
        u->m_Area += r->m_Area;
        u->m_GreySum += r->m_GreySum;
        u->m_GreySqrSum += r->m_GreySqrSum;
        u->m_Children[k] = r;
        for (CEdgeWsh* edge : r->m_Edges) {
            // An edge of r1 that also holds r0 was already handled through r0, so skipping it here
            // counts it once.
            if (r == r1 && edge->HoldsP(r0)) continue;
            CRegionWsh* set[5];
            int n = 0;
            for (CRegionWsh* const* q = edge->m_Regions; *q != nullptr; ++q)
                if (*q != r0 && *q != r1) set[n++] = *q;
            if (n == 0) {
                u->m_Area += edge->m_Count;
                u->m_GreySum += edge->m_GreySum;
                u->m_GreySqrSum += edge->m_GreySqrSum;
                continue;
            }
            for (int i = 0; i < n; ++i) set[i]->m_Edges.Remove(edge);
            set[n++] = u;  // the newest region comes last
            // A union meets as many regions as its border: its edges of one other region are
            // found through that region, its junction edges by their other regions.
            const auto make = [&] {
                made.push_back(NewEdge(set, n));
                return made.back();
            };
            CEdgeWsh* to;
            if (n == 2) {
                // Stamping the other region with the union's unique order lets both r0's and r1's
                // edges to that region share one new edge, without clearing the stamps between
                // merges.
                if (set[0]->m_PairUnion != u->m_Order) {
                    set[0]->m_PairUnion = u->m_Order;
                    set[0]->m_pPairEdge = make();
                }
                to = set[0]->m_pPairEdge;
            } else {
                // The junction key is the two or three other regions, with u left out. When n == 3
                // only two other regions exist, so the third slot is null.
                const auto [at, added] =
                    m_Junctions.try_emplace({set[0], set[1], n == 4 ? set[2] : nullptr});
                if (added) at->second = make();
                to = at->second;
            }
            AddSums(*to, *edge);
        }
    }
    u->m_Edges.Reserve(made.size());
    for (CEdgeWsh* m : made)
        for (CRegionWsh* const* q = m->m_Regions; *q != nullptr; ++q) (*q)->m_Edges.PushFront(m);
    for (CRegionWsh* r : {r0, r1})
        for (CEdgeWsh* edge : r->m_Edges) m_Active.Remove(edge);
    // The two are tree nodes from now on, and every edge they held was replaced or absorbed:
    // those records serve the next merges (an edge held by both is given once).
    for (CRegionWsh* r : {r0, r1}) {
        for (CEdgeWsh* edge : r->m_Edges)
            if (edge->m_Regions[0] != nullptr) {
                edge->m_Regions[0] = nullptr;
                m_Spare.push_back(edge);
            }
        r->m_Edges.Clear();
    }
    for (CEdgeWsh* edge : u->m_Edges)
        if (edge->NRegions() == 2) {
            // Only edges between u and one other region become active. Their weight is the mean
            // line value over the merged pixels.
            edge->m_Weight = edge->m_Sum / edge->m_Count;
            m_Active.InsertActiveEdge(edge);
        }
    std::cout << "Nueva Region Lados: " << u->m_Edges.Size() << '\n';
}

}  // namespace detail::wsh_tree
