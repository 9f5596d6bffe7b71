// Neighbour groups of the merge-tree spot operations (merge_spots.h), on partitions without
// lines. The boundary pixels of a region R whose other neighbouring regions form one and the
// same set S make one group of R: one entry per member of S in R's neighbour list, the entries
// linked into a ring in S's order (ascending label). A group is found from the entry of its
// first member, which holds the group's count and sum when the group is made.
//
// Entries are the operations' own records with the fields m_pRegion, m_pNext, m_pPrevious (the
// owner's list), m_pRingNext and m_pRingPrevious; a region holds its list as m_Neighbours.
// Checks report through `KvVerifyFun` (source "wshbrightspots") and the work goes on.
#pragma once

#include <cstdint>

#include "imaging/ops/watershed/spot_graph.h"

namespace detail {

// A region's neighbour list: entries appended at the end, taken out anywhere. It owns them.
template <class E>
struct NeighbourList {
    E* m_pFirst = nullptr;
    E* m_pLast = nullptr;

    NeighbourList() = default;
    NeighbourList(const NeighbourList&) = delete;
    NeighbourList& operator=(const NeighbourList&) = delete;
    ~NeighbourList() { Clear(); }

    bool EmptyP() const { return m_pFirst == nullptr; }

    void Append(E* e) {
        e->m_pNext = nullptr;
        e->m_pPrevious = m_pLast;
        (m_pLast != nullptr ? m_pLast->m_pNext : m_pFirst) = e;
        m_pLast = e;
    }

    // Takes the entry out of the list (not out of its ring) and frees it.
    void Delete(E* e) {
        Unlink(m_pFirst, m_pLast, e);
        delete e;
    }

    void Clear() {
        while (m_pFirst != nullptr) {
            E* e = m_pFirst;
            m_pFirst = e->m_pNext;
            delete e;
        }
        m_pLast = nullptr;
    }
};

// A new group of the set's n members, appended to the list in set order and ringed in that
// order; returns the first member's entry, which the caller gives the group's count and sum.
template <class E, class R>
E* AppendGroup(NeighbourList<E>& list, R* const* set, int n) {
    E* first = nullptr;
    for (int i = 0; i < n; ++i) {
        E* e = new E;
        e->m_pRegion = set[i];
        if (first == nullptr) {
            first = e;
            e->m_pRingNext = e->m_pRingPrevious = e;
        } else {
            e->m_pRingNext = first;
            e->m_pRingPrevious = first->m_pRingPrevious;
            first->m_pRingPrevious->m_pRingNext = e;
            first->m_pRingPrevious = e;
        }
        list.Append(e);
    }
    return first;
}

// True when the ring of e, followed from e, meets exactly the set's members in order (e's own
// region being the first) and then closes at e.
template <class E, class R>
bool RingHolds(const E* e, R* const* set, int n) {
    if (e->m_pRegion != set[0]) return false;
    const E* k = e;
    for (int i = 1; i < n; ++i) {
        k = k->m_pRingNext;
        if (k == e || k->m_pRegion != set[i]) return false;
    }
    return k->m_pRingNext == e;
}

// Takes the entry out of its ring, leaving the rest of the ring closed.
template <class E>
void LeaveRing(E* e) {
    e->m_pRingPrevious->m_pRingNext = e->m_pRingNext;
    e->m_pRingNext->m_pRingPrevious = e->m_pRingPrevious;
    e->m_pRingNext = e->m_pRingPrevious = e;
}

// Adds the region to the set kept in ascending label, once. A ninth region is reported and
// left out.
template <class R>
void AddToSet(R** set, int& n, R* r) {
    int i = 0;
    while (i < n && set[i]->m_Label < r->m_Label) ++i;
    if (i < n && set[i] == r) return;
    if (!SpotCheck(n < 8, "neigCnt<8")) return;
    for (int j = n; j > i; --j) set[j] = set[j - 1];
    set[i] = r;
    ++n;
}

// The region of a pixel's label v of the working image; null, after the report, when v is not
// a label 1..max with a region.
template <class R>
R* PixelRegion(QelLong v, SpotTable<R>& labelReg) {
    if (!SpotCheck(v > 0 && v < labelReg.GetLength(), "*pLab>0 && *pLab<labelReg.GetLength()"))
        return nullptr;
    R* r = labelReg[v];
    SpotCheck(r != nullptr, "pReg!=NULL");
    return r;
}

// The set of other regions around the pixel lab of the framed working image (frame values and
// other labels of 0 or less do not count), ascending by label; returns its size.
template <class R>
int RegionsAround(const QelLong* lab, const std::int64_t (&around)[8], SpotTable<R>& labelReg,
                  R** set) {
    const QelLong v = *lab;
    int n = 0;
    for (std::int64_t d : around) {
        const QelLong w = lab[d];
        if (w == v || w <= 0) continue;
        if (!SpotCheck(w < labelReg.GetLength(),
                       "pLab[*pdLab]>0 && pLab[*pdLab]<labelReg.GetLength()"))
            continue;
        R* r = labelReg[w];
        if (!SpotCheck(r != nullptr, "pNeig!=NULL")) continue;
        AddToSet(set, n, r);
    }
    return n;
}

}  // namespace detail
