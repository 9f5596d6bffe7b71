// The scheme that the spot trees share (mean_gradient_spots.cpp, level_sets.cpp and the trees
// built on them): seeds, the framed label image, the seed-label table and the release of trees.
//
// Seeds are the regional extrema of the flooded image under the connectivity, numbered 1..n by
// 8-connected components whatever the connectivity (two extrema touching only diagonally are one
// seed under 4-connectivity). The label image has the image's region on a raster framed by the
// connectivity's reach: -2 in the frame, 0 for a pixel not met, -1 while it waits in the queue,
// the seed label once it belongs to a node. Pixels keep their seed label for good.
//
// The seed-label table `CSeedLabel<N>` maps each seed label to the node holding it now (entry 0
// to none); every top node (one not yet made a child) lists its labels through `m_pFirstLabel`
// and `m_ppLabelTail` and counts them in `m_LabelCount`. A join re-points the labels of one node,
// never pixels. Re-pointing the longer list would make a chain of joins quadratic (a row of
// alternating peaks and valleys joins one new seed at a time to everything met before), so
// `JoinLabels` always re-points the shorter list and moves node contents instead when that
// leaves the labels with the wrong object: callers name which object the labels must end on,
// and get back the object that holds that node now.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "imaging/core/displacement.h"
#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/drawing/paste.h"
#include "imaging/ops/regions/region_label.h"
#include "imaging/ops/regions/region_tree.h"
#include "imaging/ops/regions/work_stack.h"
#include "imaging/ops/stats/extrema.h"
#include "imaging/ops/stats/local_extrema.h"
#include "services/kernel/exception.h"
#include "services/kernel/memory.h"

template <class N>
struct CSeedLabel {
    N* m_pRegion;            // the node holding this seed label now
    CSeedLabel<N>* m_pNext;  // the next label of that node, null at the end
};

namespace detail::spot_tree {

using region_tree::Frame;
using region_tree::Queued;

// The connectivity must hold its origin and have one channel.
inline void CheckConnectivityShape(const QelImage<QelBool>& con, const char* message) {
    if (!con.GetRoD().InP(0, 0, 0, 0) || con.GetCSz() != 1) throw KvException("%s", message);
}

// The same, and a connectivity whose only true pixel is the origin, which gives no neighbour to
// flood through, is refused the same way.
inline void CheckConnectivity(const QelImage<QelBool>& con, const char* message) {
    CheckConnectivityShape(con, message);
    const QelRoDRef& r = con.GetRoD();
    bool other = false, any = false;
    for (int t = r.BeginT(); t <= r.EndT(); ++t)
        for (int z = r.BeginZ(); z <= r.EndZ(); ++z)
            for (int y = r.BeginY(); y <= r.EndY(); ++y)
                for (int x = r.BeginX(); x <= r.EndX(); ++x)
                    if (r.InP(x, y, z, t) && con(x, y, z, t, 0)) {
                        any = true;
                        other |= x != 0 || y != 0 || z != 0 || t != 0;
                    }
    if (any && !other) throw KvException("%s", message);
}

// Seed labels of the regional maxima (Max) or minima of image.
template <bool Max, class T>
QelImage<QelLong> SeedLabels(const QelImage<T>& image, const QelImage<QelBool>& con) {
    if constexpr (Max)
        return QelRegionLabel(QelLocalMax<T>(image, con), QelCon8);
    else
        return QelRegionLabel(QelLocalMin<T>(image, con), QelCon8);
}

// The label image over region with csz channels, framed by the connectivity's reach, the frame
// -2 and the seeds copied into channel 0 (other pixels 0).
inline QelImage<QelLong> FramedLabels(const QelRoDRef& region, int csz, const QelRoDRef& con,
                                      const QelImage<QelLong>& seeds) {
    const QelRect margins = region_tree::ReachMargins(con);
    QelImage<QelLong> lab(region, margins, csz, QelLong{0});
    region.RoD().DrawOutFrame(lab, margins, Frame);
    QelDrawImage(lab, seeds, 0);
    return lab;
}

// Neighbour offsets of the connectivity in one raster, in the neighbour order.
struct NeighbourOffsets {
    QelDisplacementArray array;
    NeighbourOffsets(const QelRaster& raster, const QelImage<QelBool>& con) {
        array.FromNonZeroPixels(raster, con);
    }
    const std::int64_t* get() const { return array.GetStart(); }
    std::ptrdiff_t size() const { return array.GetEnd() - array.GetStart(); }
};

// The seed-label table of n seeds: n + 1 entries from the counted allocator.
template <class N>
class SeedLabelTable {
public:
    explicit SeedLabelTable(QelLong n) : m_N(n) {
        const std::size_t entries = static_cast<std::size_t>(n) + 1;
        if (entries > SIZE_MAX / sizeof(CSeedLabel<N>))
            throw KvExcepOutOfMemory("OutOfMemory (%zu)", SIZE_MAX);
        m_Entries = static_cast<CSeedLabel<N>*>(KvMAlloc(entries * sizeof(CSeedLabel<N>)));
        for (std::size_t i = 0; i < entries; ++i) m_Entries[i] = CSeedLabel<N>{nullptr, nullptr};
    }
    SeedLabelTable(const SeedLabelTable&) = delete;
    SeedLabelTable& operator=(const SeedLabelTable&) = delete;
    ~SeedLabelTable() { KvFree(m_Entries); }

    QelLong Size() const { return m_N; }
    N* operator[](QelLong label) const { return m_Entries[label].m_pRegion; }

    // Seed label i becomes node's only label.
    void Give(QelLong i, N* node) {
        CSeedLabel<N>& e = m_Entries[i];
        e.m_pRegion = node;
        e.m_pNext = nullptr;
        node->m_pFirstLabel = &e;
        node->m_ppLabelTail = &e.m_pNext;
        node->m_LabelCount = 1;
    }

    // Every top node once (the node of the first label of each list), in label order.
    template <class Visit>
    void ForEachTop(Visit visit) const {
        for (QelLong i = 1; i <= m_N; ++i) {
            N* node = m_Entries[i].m_pRegion;
            if (node != nullptr && node->m_pFirstLabel == &m_Entries[i]) visit(node);
        }
    }

private:
    CSeedLabel<N>* m_Entries;
    QelLong m_N;
};

// Every tree left on top, but `keep`, deleted when the owner's scope ends in any way (a region
// that falls apart under the connectivity leaves several).
template <class N>
class TopRelease {
public:
    explicit TopRelease(const SeedLabelTable<N>& table) : m_Table(table) {}
    TopRelease(const TopRelease&) = delete;
    TopRelease& operator=(const TopRelease&) = delete;
    ~TopRelease() {
        std::vector<N*> tops;
        m_Table.ForEachTop([&](N* node) {
            if (node != keep) tops.push_back(node);
        });
        for (N* node : tops) delete node;
    }
    N* keep = nullptr;

private:
    const SeedLabelTable<N>& m_Table;
};

// from's labels appended to to's list and re-pointed to it; from has none left.
template <class N>
void MoveLabels(N* to, N* from) {
    if (from->m_pFirstLabel == nullptr) return;
    for (CSeedLabel<N>* e = from->m_pFirstLabel; e != nullptr; e = e->m_pNext) e->m_pRegion = to;
    *to->m_ppLabelTail = from->m_pFirstLabel;
    to->m_ppLabelTail = from->m_ppLabelTail;
    to->m_LabelCount += from->m_LabelCount;
    from->m_pFirstLabel = nullptr;
    from->m_ppLabelTail = &from->m_pFirstLabel;
    from->m_LabelCount = 0;
}

// The node types give `SwapContents(a, b)`, which exchanges every field but the three of the
// label list; it is only used on nodes nothing links to yet (top nodes, new nodes).

// The labels of `keep` and `other`, two top or new nodes, end on the object that holds keep's
// contents, which is returned: keep itself when its list is the longer, else other's object
// (their contents exchanged first, at the cost of the shorter list). Afterwards `other` names
// the object holding other's old contents, without labels.
template <class N>
N* JoinLabels(N* keep, N*& other) {
    if (keep->m_LabelCount >= other->m_LabelCount) {
        MoveLabels(keep, other);
        return keep;
    }
    SwapContents(*keep, *other);
    MoveLabels(other, keep);
    std::swap(keep, other);
    return keep;
}

// Deletes node's children and their subtrees without recursion, leaving node childless: each
// child is taken off its list with its own children first spliced ahead of its siblings.
template <class N>
void DeleteChildren(N* node) {
    N* pending = node->m_pChild;
    node->m_pChild = nullptr;
    while (pending != nullptr) {
        N* n = pending;
        pending = n->m_pSibling;
        if (N* c = n->m_pChild) {
            N* last = c;
            while (last->m_pSibling != nullptr) last = last->m_pSibling;
            last->m_pSibling = pending;
            pending = c;
            n->m_pChild = nullptr;
        }
        delete n;
    }
}

// The marking of the trees whose nodes each keep a best score: post-order, a node wins over its
// subtree when its own score is at least the largest its children's subtrees return (a tie
// goes to the node); a winner loses its subtree, is marked when its score reaches threshold
// and returns its score, a loser returns that largest (at least 0). score(x) reads a node's
// best score, mark(x, bool) sets its mark.
template <class N, class Score, class Mark>
double MarkWinners(N* root, double threshold, Score score, Mark mark) {
    struct Frame {
        N* node;
        N* next;
        double best;
    };
    std::vector<Frame> pending{{root, root->m_pChild, 0.0}};
    double result = 0;
    while (!pending.empty()) {
        Frame& f = pending.back();
        if (N* child = f.next) {
            f.next = child->m_pSibling;
            pending.push_back({child, child->m_pChild, 0.0});
            continue;
        }
        N* x = f.node;
        const double own = score(x);
        double r;
        if (f.best > own) {
            mark(x, false);
            r = f.best;
        } else {
            DeleteChildren(x);
            mark(x, own >= threshold);
            r = own;
        }
        pending.pop_back();
        if (pending.empty())
            result = r;
        else if (r > pending.back().best)
            pending.back().best = r;
    }
    return result;
}

// Paints, in pre-order below root, every node that chosen(x) picks with counter, counter + 1,
// ...: from its seed pixel, the pixels that take(value, x) accepts, reached through label cells
// that open(cell, label) lets in. Below a painted node the walk goes on only when `below`. With
// check lines given, a node without its seed pixel shows the check box (file "highlights") and
// is passed over.
struct PaintChecks {
    int in = -1, lab = -1;  // the lines of "pRegion->m_pIn" and "pRegion->m_pLab"
};
template <class T, class N, class Chosen, class Take, class Open>
void PaintChosen(const QelDisplacementArray& labOffsets, const QelDisplacementArray& inOffsets,
                 N* root, int& counter, bool below, PaintChecks checks, Chosen chosen, Take take,
                 Open open) {
    using region_tree::PaintEntry;
    const region_tree::Offsets offsets{labOffsets.GetStart(), inOffsets.GetStart(),
                                       labOffsets.GetEnd() - labOffsets.GetStart()};
    QelWorkStack<PaintEntry<T>> stack(10000);
    QelWorkGuard guard(stack);
    region_tree::WalkLinked(root, [&](N* x) {
        if (!chosen(x)) return true;
        if (checks.in >= 0) {
            const bool in = x->m_pIn != nullptr ||
                            KvVerifyFun("pRegion->m_pIn", "highlights", checks.in, nullptr);
            const bool lab = x->m_pLab != nullptr ||
                             KvVerifyFun("pRegion->m_pLab", "highlights", checks.lab, nullptr);
            // Going on past a failed check would write through a null pointer.
            if (!in || !lab) return below;
        }
        if (x->m_pIn == nullptr || x->m_pLab == nullptr) return below;
        const QelLong label = counter;
        region_tree::PaintRegion<T>(
            offsets, stack, x->m_pIn, x->m_pLab, label,
            [&open, label](QelLong l) { return open(l, label); },
            [&take, x](T v) { return take(v, x); });
        ++counter;
        return below;
    });
}

}  // namespace detail::spot_tree
