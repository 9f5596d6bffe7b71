// `QelWSHBrightSpots`: the region tree grown from the brightness maxima of a partition.
#include <cfloat>
#include <cstdint>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/sweep.h"
#include "imaging/ops/pointwise/lut.h"
#include "imaging/ops/regions/work_stack.h"
#include "imaging/ops/spots/pixel_heap.h"
#include "imaging/ops/stats/extrema.h"
#include "imaging/ops/watershed/merge_spots.h"
#include "imaging/ops/watershed/neighbour_rings.h"
#include "imaging/ops/watershed/spot_graph.h"
#include "services/kernel/exception.h"

using detail::SpotCheck;

namespace {

struct CBrightRegion;
struct CBrightNode;

// One entry of a neighbour group (neighbour_rings.h). Sums are 64-bit: a 32-bit one wraps on
// a large region.
struct CBrightNeighbour {
    CBrightRegion* m_pRegion = nullptr;
    CBrightNeighbour* m_pRingPrevious = nullptr;
    CBrightNeighbour* m_pRingNext = nullptr;
    std::int64_t m_Count = 0;
    std::int64_t m_Sum = 0;  // gradient over the pixels
    CBrightNeighbour* m_pNext = nullptr;
    CBrightNeighbour* m_pPrevious = nullptr;
};

struct CBrightRegion {
    QelLong m_Label = 0;
    std::int64_t m_Area = 0;
    std::int64_t m_Sum = 0;  // grey values over the pixels
    double m_Mean = 0;       // m_Sum / m_Area, an integer quotient
    std::int64_t m_FrontierArea = 0;
    std::int64_t m_FrontierSum = 0;  // gradient over the boundary pixels
    detail::NeighbourList<CBrightNeighbour> m_Neighbours;
    bool m_IsMaximum = true;
    // None, the call's mark for a region waiting in the heap, or the top node of its tree.
    CBrightNode* m_pTreeRegion = nullptr;
    std::uint64_t m_Met = 0;  // the attachment that last listed the region
};

struct CBrightNode {
    std::vector<CBrightRegion*> m_RegionList;  // the regions added to this node itself
    CBrightNode* m_pFather = nullptr;
    CBrightNode* m_pChildren = nullptr;  // first child: the tree joined last
    CBrightNode* m_pNextSibling = nullptr;
    CBrightNode* m_pTop = nullptr;  // once a child: a node nearer the top of its tree
    std::int64_t m_Area = 0;        // over the subtree
    std::int64_t m_Sum = 0;
    std::int64_t m_FrontierArea = 0;  // the subtree's outer boundary
    std::int64_t m_FrontierSum = 0;
    double m_MeanFrontierGrad = 0;
    bool m_Selected = false;
    bool m_Listed = false;   // already among the trees a growing region touches
    std::size_t m_Slot = 0;  // in the call's node table
};

void Title(const char* text, int hyphens) {
    std::cout << text << ' ' << std::string(static_cast<std::size_t>(hyphens), '-') << std::endl;
}

// The nodes of a subtree (the node, its children, theirs...) in pre-order, children in list
// order; walks without recursion, since trees are as deep as the regions are many. The stack is
// the caller's, reused between walks.
template <class F>
void ForSubtree(CBrightNode* node, std::vector<CBrightNode*>& stack, F f) {
    stack.clear();
    stack.push_back(node);
    while (!stack.empty()) {
        CBrightNode* n = stack.back();
        stack.pop_back();
        // The sibling waits below the children, so the whole subtree comes first.
        if (n != node && n->m_pNextSibling != nullptr) stack.push_back(n->m_pNextSibling);
        if (n->m_pChildren != nullptr) stack.push_back(n->m_pChildren);
        f(n);
    }
}

// Every work structure of one call; whatever is left is freed when the call ends, by return
// or by exception.
class BrightCall {
public:
    BrightCall(QelLong max, bool walkSubtree)
        : labelReg(max), maxStack(10000), m_WalkSubtree(walkSubtree) {
        heap.entries = nullptr;
        heap.capacity = heap.count = 0;
    }
    ~BrightCall() {
        QelFreeWorkStack(&heap);
        QelFreeWorkStack(&maxStack);
        for (CBrightNode* n : nodes) delete n;
        for (std::int64_t i = 1; i < labelReg.GetLength(); ++i) delete labelReg[i];
    }
    BrightCall(const BrightCall&) = delete;
    BrightCall& operator=(const BrightCall&) = delete;

    // The heap of regions by brightness, larger first, under the sentinel of the largest value.
    void MakeHeap() { heap.Init(1000, QelPixelEntry<double>{&s_Top, nullptr}); }

    CBrightNode* NewNode() {
        // Room first, so that a node once made is always in the table.
        if (nodes.size() == nodes.capacity()) nodes.reserve(2 * nodes.size() + 16);
        auto* n = new CBrightNode;
        n->m_Slot = nodes.size();
        nodes.push_back(n);
        return n;
    }
    void FreeNode(CBrightNode* n) {
        nodes[n->m_Slot] = nullptr;
        delete n;
    }

    void Push(CBrightRegion* r) {
        r->m_pTreeRegion = InHeap();
        heap.PushMax({&r->m_Mean, r});
    }
    CBrightRegion* Pop() {
        auto* r = static_cast<CBrightRegion*>(heap.Top().data);
        heap.PopMax();
        return r;
    }
    CBrightNode* InHeap() { return &inHeap; }
    bool WalkSubtreeP() const { return m_WalkSubtree; }

    // The top node of the region's tree (or none, or the heap's mark). A joined tree's regions
    // keep naming the node they were added to; its way up is shortened as it is followed.
    CBrightNode* TopOf(CBrightRegion* r) {
        CBrightNode* n = r->m_pTreeRegion;
        if (n == nullptr || n == InHeap()) return n;
        CBrightNode* top = n;
        while (top->m_pTop != nullptr) top = top->m_pTop;
        while (n->m_pTop != nullptr) {
            CBrightNode* up = n->m_pTop;
            n->m_pTop = top;
            n = up;
        }
        r->m_pTreeRegion = top;
        return top;
    }

    void AddRegion(CBrightNode* node, CBrightRegion* region);
    void AttachRegion(CBrightNode* node, CBrightRegion* x, CBrightNode* root);
    void AttachSubtree(CBrightNode* root, CBrightNode* node);
    void JoinTree(CBrightNode* root, CBrightRegion* region, CBrightNode* tree);

    detail::SpotTable<CBrightRegion> labelReg;
    QelWorkStack<CBrightRegion*> maxStack;
    QelPixelHeap<double> heap;
    std::vector<CBrightNode*> nodes;  // every node made; null once freed
    std::vector<CBrightNode*> walk, outerWalk;
    std::vector<CBrightRegion*> around, met;

private:
    // Removes the entry from the owner's list: alone in its ring, its pixels leave the root's
    // boundary; else its count and sum go to its ring predecessor.
    void DropEntry(CBrightRegion* owner, CBrightNeighbour* e, CBrightNode* root) {
        if (e->m_pRingNext == e) {
            root->m_FrontierArea -= e->m_Count;
            root->m_FrontierSum -= e->m_Sum;
        } else {
            e->m_pRingPrevious->m_Count += e->m_Count;
            e->m_pRingPrevious->m_Sum += e->m_Sum;
            detail::LeaveRing(e);
        }
        owner->m_Neighbours.Delete(e);
    }
    // Drops the owner's entries of region x; true when there was one.
    bool DropEntriesOf(CBrightRegion* owner, const CBrightRegion* x, CBrightNode* root) {
        bool any = false;
        for (CBrightNeighbour* e = owner->m_Neighbours.m_pFirst; e != nullptr;) {
            CBrightNeighbour* next = e->m_pNext;
            if (e->m_pRegion == x) {
                DropEntry(owner, e, root);
                any = true;
            }
            e = next;
        }
        return any;
    }

    static inline const double s_Top = DBL_MAX;
    CBrightNode inHeap;
    bool m_WalkSubtree;
    std::uint64_t m_Attachments = 0;
};

// The region joins the node itself.
void BrightCall::AddRegion(CBrightNode* node, CBrightRegion* region) {
    node->m_Area += region->m_Area;
    node->m_Sum += region->m_Sum;
    node->m_FrontierArea += region->m_FrontierArea;
    node->m_FrontierSum += region->m_FrontierSum;
    AttachRegion(node, region, node);
    node->m_RegionList.push_back(region);
}

// X now belongs to root's tree: the boundary between X and every region of the node's subtree
// goes (a pixel stays on the boundary until every region around it has joined). The node is
// always the root. Regions of one tree keep no entries of each other, so the subtree's regions
// that X touches are the regions of X's list whose tree is the root's: no walk of the subtree
// is needed. The order in which the entries go does not matter: a ring's total passes along it
// until its last entry takes it off the root's boundary. The walk of the whole subtree is kept
// for the tests that hold one against the other.
void BrightCall::AttachRegion(CBrightNode* node, CBrightRegion* x, CBrightNode* root) {
    x->m_pTreeRegion = root;
    if (m_WalkSubtree) {
        ForSubtree(node, walk, [&](CBrightNode* n) {
            for (CBrightRegion* r : n->m_RegionList) {
                if (!SpotCheck(r != x, "pRegion!=pRegionAdd")) continue;
                if (DropEntriesOf(r, x, root)) DropEntriesOf(x, r, root);
            }
        });
        return;
    }
    const std::uint64_t mark = ++m_Attachments;
    met.clear();
    for (const CBrightNeighbour* e = x->m_Neighbours.m_pFirst; e != nullptr; e = e->m_pNext) {
        CBrightRegion* r = e->m_pRegion;
        if (r->m_Met == mark || TopOf(r) != root) continue;
        r->m_Met = mark;
        met.push_back(r);
    }
    for (CBrightRegion* r : met) {
        if (!SpotCheck(r != x, "pRegion!=pRegionAdd")) continue;
        if (DropEntriesOf(r, x, root)) DropEntriesOf(x, r, root);
    }
}

// The growing region joins a tree it touches under the root (the new node holding the region):
// the boundary between the region and the tree's regions goes. Distinct trees never touch (a
// region joins every tree around it), so no other boundary of the tree is concerned, and the
// region's list finds the tree's regions that it touches. The tree's regions then belong to the
// root through the tree's top.
void BrightCall::JoinTree(CBrightNode* root, CBrightRegion* region, CBrightNode* tree) {
    const std::uint64_t mark = ++m_Attachments;
    met.clear();
    for (const CBrightNeighbour* e = region->m_Neighbours.m_pFirst; e != nullptr; e = e->m_pNext) {
        CBrightRegion* r = e->m_pRegion;
        if (r->m_Met == mark || TopOf(r) != tree) continue;
        r->m_Met = mark;
        met.push_back(r);
    }
    for (CBrightRegion* r : met)
        if (DropEntriesOf(region, r, root)) DropEntriesOf(r, region, root);
    tree->m_pTop = root;
}

void BrightCall::AttachSubtree(CBrightNode* root, CBrightNode* node) {
    ForSubtree(node, outerWalk, [&](CBrightNode* n) {
        for (CBrightRegion* r : n->m_RegionList) AttachRegion(root, r, root);
    });
}

// Sets each node's mean boundary gradient and father.
void CompleteTree(CBrightNode* root, std::vector<CBrightNode*>& stack) {
    root->m_pFather = nullptr;
    ForSubtree(root, stack, [](CBrightNode* n) {
        n->m_MeanFrontierGrad = n->m_FrontierArea < 1 ? 0.0
                                                      : static_cast<double>(n->m_FrontierSum) /
                                                            static_cast<double>(n->m_FrontierArea);
        for (CBrightNode* c = n->m_pChildren; c != nullptr; c = c->m_pNextSibling) c->m_pFather = n;
    });
}

void ClearSelection(CBrightNode* node, std::vector<CBrightNode*>& stack) {
    ForSubtree(node, stack, [](CBrightNode* n) { n->m_Selected = false; });
}

// A node wins when its mean boundary gradient is not below the best value of its subtree (0
// at least); a winner is selected when it reaches the threshold, and clears everything below
// it. Returns the best value of the root's tree. The values come bottom-up; the clearing is done
// top-down afterwards, each winner clearing the subtree below it once.
double SelectSpots(CBrightNode* root, double threshold, std::vector<CBrightNode*>& stack) {
    struct Frame {
        CBrightNode* n;
        double best;
        CBrightNode* next;  // the child to visit next
    };
    std::vector<Frame> frames{{root, 0.0, root->m_pChildren}};
    std::vector<CBrightNode*> winners;
    double result = 0;
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (f.next != nullptr) {
            CBrightNode* c = f.next;
            f.next = c->m_pNextSibling;
            frames.push_back({c, 0.0, c->m_pChildren});
            continue;
        }
        CBrightNode* n = f.n;
        const double best = f.best;
        const double m = n->m_MeanFrontierGrad;
        double value = best;
        n->m_Selected = false;
        if (!(best > m)) {
            winners.push_back(n);
            n->m_Selected = m >= threshold;
            value = m;
        }
        frames.pop_back();
        if (frames.empty())
            result = value;
        else if (value > frames.back().best)
            frames.back().best = value;
    }
    // From the root down to the first winner on each path, which clears everything below it.
    for (CBrightNode* n : winners) n->m_Listed = true;
    std::vector<CBrightNode*> down{root};
    while (!down.empty()) {
        CBrightNode* n = down.back();
        down.pop_back();
        if (n != root && n->m_pNextSibling != nullptr) down.push_back(n->m_pNextSibling);
        if (!n->m_Listed) {
            if (n->m_pChildren != nullptr) down.push_back(n->m_pChildren);
            continue;
        }
        for (CBrightNode* c = n->m_pChildren; c != nullptr; c = c->m_pNextSibling)
            ClearSelection(c, stack);
    }
    for (CBrightNode* n : winners) n->m_Listed = false;
    return result;
}

// Writes the spot number of every region of a selected node's subtree into the table, counting
// selected nodes in pre-order.
void FillSpotLut(CBrightNode* root, QelLong* table, QelLong& counter) {
    std::vector<std::pair<CBrightNode*, bool>> stack{{root, false}};
    while (!stack.empty()) {
        auto [n, inside] = stack.back();
        stack.pop_back();
        if (n != root && n->m_pNextSibling != nullptr) stack.push_back({n->m_pNextSibling, inside});
        if (n->m_Selected) {
            ++counter;
            inside = true;
        }
        if (inside) {
            for (const CBrightRegion* r : n->m_RegionList) {
                SpotCheck(counter > 0, "label>0");
                if (SpotCheck(r->m_Label > 0, "pNReg->GetElement()->m_Label>0"))
                    table[r->m_Label] = counter;
            }
        }
        if (n->m_pChildren != nullptr) stack.push_back({n->m_pChildren, inside});
    }
}

// The labels relabelled through a table of x = 0..max of spot numbers.
QelImage<QelLong> SpotImage(CBrightNode* root, const QelImage<QelLong>& labels, QelLong max) {
    const QelImage<QelLong> table(QelRect{0, 0, 0, 0, max, 0, 0, 0}, 1, QelLong{0});
    QelLong counter = 0;
    if (root != nullptr) FillSpotLut(root, static_cast<QelLong*>(table.GetData()), counter);
    return QelLut<QelLong, QelLong>(labels, table, 0);
}

void DeleteBrightTree(CBrightNode* root, BrightCall& call) {
    std::vector<CBrightNode*> all;
    ForSubtree(root, call.walk, [&](CBrightNode* n) { all.push_back(n); });
    for (CBrightNode* n : all) call.FreeNode(n);
}

void ClearNeighbours(CBrightRegion* region) {
    region->m_Neighbours.Clear();
}

// Counts areas, sums and the neighbour groups of every region over the working labels.
void CountPixels(BrightCall& call, const QelImage<QelLong>& work, const QelImage<QelByte>& image,
                 const QelImage<QelLong>& gradient) {
    std::int64_t around[8];
    detail::NeighbourOffsets(work.GetRaster(), around);
    for (QelGenericSweep3 s(work.GetRoD(), work.GetRaster(), image.GetRaster(),
                            gradient.GetRaster());
         s.GetStart1(); s.Next()) {
        const auto* l = static_cast<const QelLong*>(s.GetStart1());
        const auto* b = static_cast<const QelByte*>(s.GetStart2());
        const auto* g = static_cast<const QelLong*>(s.GetStart3());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(l, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            CBrightRegion* r = detail::PixelRegion(l[i], call.labelReg);
            if (r == nullptr) continue;
            r->m_Area += 1;
            r->m_Sum += b[i];
            CBrightRegion* set[8];
            const int k = detail::RegionsAround(l + i, around, call.labelReg, set);
            if (k == 0) continue;
            r->m_FrontierArea += 1;
            r->m_FrontierSum += g[i];
            CBrightNeighbour* e = r->m_Neighbours.m_pFirst;
            while (e != nullptr && !detail::RingHolds(e, set, k)) e = e->m_pNext;
            if (e == nullptr) e = detail::AppendGroup(r->m_Neighbours, set, k);
            e->m_Count += 1;
            e->m_Sum += g[i];
        }
    }
}

// Clears the flag of every region with a strictly brighter neighbour, and of the regions no
// brighter than a cleared one that the clearing floods into.
void FindMaxima(BrightCall& call) {
    QelWorkStack<CBrightRegion*>& stack = call.maxStack;
    for (std::int64_t i = 1; i < call.labelReg.GetLength(); ++i) {
        CBrightRegion* r = call.labelReg[i];
        if (r == nullptr || !r->m_IsMaximum) continue;
        for (const CBrightNeighbour* e = r->m_Neighbours.m_pFirst; e != nullptr; e = e->m_pNext) {
            if (!(e->m_pRegion->m_Mean > r->m_Mean)) continue;
            r->m_IsMaximum = false;
            stack.Push(r);
            while (!stack.EmptyP()) {
                CBrightRegion* x = stack.Pop();
                for (const CBrightNeighbour* k = x->m_Neighbours.m_pFirst; k != nullptr;
                     k = k->m_pNext) {
                    CBrightRegion* o = k->m_pRegion;
                    if (o->m_Mean <= x->m_Mean && o->m_IsMaximum) {
                        o->m_IsMaximum = false;
                        stack.Push(o);
                    }
                }
            }
            break;
        }
    }
}

// A leaf for every plateau of maxima; their other neighbours wait in the heap.
void MakeLeaves(BrightCall& call) {
    call.MakeHeap();
    for (std::int64_t i = 1; i < call.labelReg.GetLength(); ++i) {
        CBrightRegion* region = call.labelReg[i];
        if (!SpotCheck(region != nullptr, "pRegion")) continue;
        if (!region->m_IsMaximum || region->m_pTreeRegion != nullptr) continue;
        SpotCheck(call.maxStack.EmptyP(), "maxStack.EmptyP()");
        CBrightNode* leaf = call.NewNode();
        call.AddRegion(leaf, region);
        call.maxStack.Push(region);
        while (!call.maxStack.EmptyP()) {
            CBrightRegion* x = call.maxStack.Pop();
            if (!SpotCheck(x != nullptr, "pRegion!=NULL")) continue;
            // Joining the leaf takes entries out of x's list: walk a copy of its regions.
            call.around.clear();
            for (const CBrightNeighbour* e = x->m_Neighbours.m_pFirst; e != nullptr; e = e->m_pNext)
                call.around.push_back(e->m_pRegion);
            for (CBrightRegion* n : call.around) {
                if (!SpotCheck(n != nullptr, "pNeig!=NULL") || n->m_pTreeRegion != nullptr)
                    continue;
                if (!n->m_IsMaximum) {
                    call.Push(n);
                } else {
                    call.AddRegion(leaf, n);
                    call.maxStack.Push(n);
                }
            }
        }
    }
}

// Takes the regions from the heap, brightest first: each joins the trees it touches under a
// new node, the tree met first becoming the last child. Returns the node made last.
CBrightNode* Grow(BrightCall& call, CBrightNode* last) {
    std::vector<CBrightNode*> trees;
    while (!call.heap.EmptyP()) {
        CBrightRegion* region = call.Pop();
        SpotCheck(region->m_pTreeRegion == call.InHeap(), "pRegion->m_pTreeRegion==InHeap");
        trees.clear();
        for (const CBrightNeighbour* e = region->m_Neighbours.m_pFirst; e != nullptr;
             e = e->m_pNext) {
            CBrightRegion* n = e->m_pRegion;
            CBrightNode* t = call.TopOf(n);
            if (t == nullptr) {
                call.Push(n);
            } else if (t != call.InHeap() && !t->m_Listed) {
                t->m_Listed = true;
                trees.push_back(t);
            }
        }
        for (CBrightNode* t : trees) t->m_Listed = false;

        CBrightNode* p = call.NewNode();
        call.AddRegion(p, region);
        for (CBrightNode* t : trees) {
            p->m_Area += t->m_Area;
            p->m_Sum += t->m_Sum;
            p->m_FrontierArea += t->m_FrontierArea;
            p->m_FrontierSum += t->m_FrontierSum;
            if (call.WalkSubtreeP()) {
                for (CBrightRegion* r : t->m_RegionList) call.AttachRegion(p, r, p);
                for (CBrightNode* c = t->m_pChildren; c != nullptr; c = c->m_pNextSibling)
                    call.AttachSubtree(p, c);
            } else {
                call.JoinTree(p, region, t);
            }
            t->m_pNextSibling = p->m_pChildren;
            p->m_pChildren = t;
        }
        SpotCheck(p->m_pChildren != nullptr, "pRoot->m_pChildren");
        last = p;
    }
    return last;
}

}  // namespace

QelImage<QelLong> QelWSHBrightSpots(const QelImage<QelLong>& labels, const QelImage<QelByte>& image,
                                    const QelImage<QelLong>& gradient, double threshold) {
    return detail::BrightSpots(labels, image, gradient, threshold, false);
}

QelImage<QelLong> detail::BrightSpots(const QelImage<QelLong>& labels,
                                      const QelImage<QelByte>& image,
                                      const QelImage<QelLong>& gradient, double threshold,
                                      bool walkSubtree) {
    const QelRoDRef& region = labels.GetRoD();
    if (!detail::Covers(image, region) || !detail::Covers(gradient, region))
        throw KvException("QelWSHBrightSpots: The images do not cover the labels' region");
    const QelLong max = QelMax(labels);

    std::cout << "Crear las regiones de la imagen e inicializarlas: " << std::int64_t{max} + 1
              << " ----------------------------------------" << std::endl;
    BrightCall call(max, walkSubtree);
    for (std::int64_t i = 1; i < call.labelReg.GetLength(); ++i) {
        auto* r = new CBrightRegion;
        r->m_Label = static_cast<QelLong>(i);
        call.labelReg[i] = r;
    }

    Title("Contar los píxeles de las regiones y crear los Edges", 43);
    {
        const QelImage<QelLong> work = detail::FramedLabels(region, labels, 0);
        CountPixels(call, work, image, gradient);
    }

    Title("Actualizar los brillos de las regiones", 68);
    for (std::int64_t i = 1; i < call.labelReg.GetLength(); ++i) {
        CBrightRegion* r = call.labelReg[i];
        SpotCheck(r->m_pTreeRegion == nullptr, "pRegion->m_pTreeRegion==NULL");
        // A label without pixels takes no part: no brightness, no maximum, no leaf.
        if (!SpotCheck(r->m_Area != 0, "pRegion->m_Area!=0")) {
            r->m_IsMaximum = false;
            continue;
        }
        r->m_Mean = static_cast<double>(r->m_Sum / r->m_Area);
    }

    Title("Buscar los máximos locales del grafo", 69);
    FindMaxima(call);

    Title("Crear las hojas del arbol e inicializar heap", 62);
    MakeLeaves(call);
    CBrightNode* root = call.nodes.empty() ? nullptr : call.nodes.back();

    Title("Crecimiento de los máximos", 47);
    root = Grow(call, root);

    std::cout << "\n";
    Title("Completar los datos del árbol", 45);
    if (root != nullptr) CompleteTree(root, call.walk);

    Title("Seleccionar las regiones", 50);
    if (root != nullptr) SelectSpots(root, threshold, call.walk);

    Title("Generar la imagen de salida", 47);
    QelImage<QelLong> result = SpotImage(root, labels, max);

    Title("Liberar estructuras", 54);
    if (root != nullptr) DeleteBrightTree(root, call);
    for (std::int64_t i = 1; i < call.labelReg.GetLength(); ++i) {
        ClearNeighbours(call.labelReg[i]);
        delete call.labelReg[i];
        call.labelReg[i] = nullptr;
    }

    std::cout << "Salir" << std::endl;
    return result;
}
