// Pieces shared by the two contrast-driven openings (contrast_open.cpp, contrast_open2.cpp):
// the label cells, the frame margins, the node register, the region table, the survivor of a
// merge and the painting of a chosen node; the tree walk also serves the mean-gradient hierarchy
// (gradient_hierarchy.cpp). Nothing else includes this file; the frame, the offsets, the
// painting and the walk come from regions/region_tree.h.
//
// Both openings flood the image from its labelled regional maxima in decreasing grey order over a
// label image L framed by the connectivity's reach: -2 in the frame, -1 once queued, 0 not yet
// reached, i > 0 in the region that seed label i belongs to now. The region table answers that
// last question: entry i is the node at the top of the region holding seed label i.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/regions/region_tree.h"
#include "imaging/ops/regions/work_stack.h"
#include "services/kernel/kvlist.h"

namespace detail::contrast_tree {

using region_tree::Frame;
using region_tree::Offsets;
using region_tree::PaintEntry;
using region_tree::PaintRegion;
using region_tree::Queued;
using region_tree::ReachMargins;
using region_tree::WalkDown;

// The openings paint only over region pixels that no chosen node has taken yet.
inline bool Unpainted(QelLong label) {
    return label == 0;
}

// Every node made, value-initialised and put at the register's front; the register deletes
// them all (with their child lists) when the operation ends in any way.
template <class Node>
Node* NewNode(KvList<Node>& nodes) {
    std::unique_ptr<Node> node(new Node{});
    nodes.PushFront(node.get());
    return node.release();
}

// The region table over the seed labels 1..n: labels whose regions have met form one set, and
// the set's root holds the node all of them point to. Entry lookups and joins cost next to
// nothing, however many seeds there are.
template <class Node>
class RegionTable {
public:
    explicit RegionTable(QelLong n)
        : m_Parent(static_cast<std::size_t>(n) + 1), m_Top(static_cast<std::size_t>(n) + 1) {
        for (QelLong i = 0; i <= n; ++i) m_Parent[i] = i;
    }
    // The node seed label i belongs to now.
    Node* operator[](QelLong i) { return m_Top[Root(i)]; }
    // Seed label i's own node, before any join.
    void Set(QelLong i, Node* node) { m_Top[i] = node; }
    // Every label pointing to the node of a or to the node of b now points to survivor.
    void Join(QelLong a, QelLong b, Node* survivor) {
        const QelLong ra = Root(a);
        const QelLong rb = Root(b);
        m_Parent[rb] = ra;
        m_Top[ra] = survivor;
    }

private:
    QelLong Root(QelLong i) {
        while (m_Parent[i] != i) i = m_Parent[i] = m_Parent[m_Parent[i]];
        return i;
    }
    std::vector<QelLong> m_Parent;
    std::vector<Node*> m_Top;
};

// Where reg meets other at level, which node survives and which it takes in: the one made at
// this level (reg before other), else a new merge node that `wrap` makes over reg.
template <class Node, class T, class Wrap>
std::pair<Node*, Node*> MergeRoles(Node* reg, Node* other, T level, Wrap wrap) {
    if (reg->m_CreationLevel == level) return {reg, other};
    if (other->m_CreationLevel == level) return {other, reg};
    return {wrap(reg), other};
}

// The seed a node is painted from: its own, or the one of its front child, and so on down
// ("GetFront: List empty" for a node with neither, which the floods never make).
template <class Node>
Node* PaintSeed(Node* node) {
    while (node->m_pLab == nullptr) node = node->m_Children.GetFront();
    return node;
}

}  // namespace detail::contrast_tree
