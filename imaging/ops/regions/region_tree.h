// Pieces shared by the region trees that flood an image from its seeds over a label image framed
// by the connectivity's reach (the contrast-driven openings, the mean-gradient hierarchy, the spot
// trees): the frame margins, the neighbour offsets in two layouts, the last-in first-out painting
// of a chosen node and the depth-first walks of a tree without recursion (a chain of join nodes
// can be as deep as there are seeds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/regions/work_stack.h"

namespace detail::region_tree {

// Label cells outside the region and of pixels waiting in a flood's queue.
constexpr QelLong Frame = -2;
constexpr QelLong Queued = -1;

// Margins reaching as far as the connectivity does on each side.
inline QelRect ReachMargins(const QelRoDRef& con) {
    return QelRect{-con.BeginX(), -con.BeginY(), -con.BeginZ(), -con.BeginT(),
                   con.EndX(),    con.EndY(),    con.EndZ(),    con.EndT()};
}

// A pixel on a painting stack or in a flood's queue: its image value and its label cell.
template <class T>
struct PaintEntry {
    const T* in;
    QelLong* lab;
};

// Neighbour offsets in the label image's layout and in the image's, in one order.
struct Offsets {
    const std::int64_t* lab;
    const std::int64_t* in;
    std::ptrdiff_t count;
};

// Paints label over the seed and the pixels joined to it, in neighbour order from a last-in
// first-out stack, through label cells that `open` lets in and values that `take` accepts;
// returns how many it painted.
template <class T, class Open, class Take>
long long PaintRegion(const Offsets& offsets, QelWorkStack<PaintEntry<T>>& stack, const T* seedIn,
                      QelLong* seedLab, QelLong label, Open open, Take take) {
    *seedLab = label;
    long long count = 1;
    stack.Clear();
    *stack.PushSlot() = PaintEntry<T>{seedIn, seedLab};
    while (!stack.EmptyP()) {
        const PaintEntry<T> p = stack.Pop();
        for (std::ptrdiff_t k = 0; k < offsets.count; ++k) {
            QelLong* lab = p.lab + offsets.lab[k];
            if (!open(*lab)) continue;
            const T* in = p.in + offsets.in[k];
            if (!take(*in)) continue;
            *lab = label;
            ++count;
            stack.Push({in, lab});
        }
    }
    return count;
}

// Visits root, then below each node the children of its `m_Children` list in order, depth
// first. `visit` says whether to go below the node it was given.
template <class Node, class Visit>
void WalkDown(Node* root, Visit visit) {
    using Iterator = typename decltype(root->m_Children)::Iterator;
    std::vector<Iterator> pending;
    if (visit(root)) pending.push_back(root->m_Children.begin());
    while (!pending.empty()) {
        Iterator& it = pending.back();
        if (it == Iterator()) {
            pending.pop_back();
            continue;
        }
        Node* child = *it;
        ++it;
        if (visit(child)) pending.push_back(child->m_Children.begin());
    }
}

// The same over nodes that link their children through `m_pChild` and `m_pSibling`: pre-order,
// children in list order. `visit` says whether to go below the node.
template <class Node, class Visit>
void WalkLinked(Node* root, Visit visit) {
    std::vector<Node*> pending;
    if (visit(root) && root->m_pChild) pending.push_back(root->m_pChild);
    while (!pending.empty()) {
        Node* node = pending.back();
        if (node->m_pSibling)
            pending.back() = node->m_pSibling;
        else
            pending.pop_back();
        if (visit(node) && node->m_pChild) pending.push_back(node->m_pChild);
    }
}

// Visits every node below root (children in list order) after all of its descendants, and root
// last: each node's subtree is finished when it is visited.
template <class Node, class Visit>
void WalkLinkedUp(Node* root, Visit visit) {
    struct Step {
        Node* node;
        Node* next;  // the next child to enter
    };
    std::vector<Step> pending{{root, root->m_pChild}};
    while (!pending.empty()) {
        Step& s = pending.back();
        if (Node* child = s.next) {
            s.next = child->m_pSibling;
            pending.push_back({child, child->m_pChild});
            continue;
        }
        Node* done = s.node;
        pending.pop_back();
        visit(done);
    }
}

}  // namespace detail::region_tree
