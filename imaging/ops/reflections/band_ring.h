// The band around a growing seeded region: every cell within chessboard distance 5 of the
// region, marked with its distance d as -(d + 1) (ring 1 = -2 ... ring 5 = -6; members hold -1).
//
// When a pixel joins the region its free neighbours, and those farther out than ring 1, become
// ring 1 and go into a first-in first-out walk that spreads the rings outward: from each ring
// pixel r, a neighbour that is free or farther than ring(r) + 1 takes ring(r) + 1, and is walked
// on unless it reached ring 5. A pixel that a shorter path reaches again takes the smaller
// distance. Cells holding a final label or the frame value are never entered.
//
// Two hooks make the variants: enters(n) is told of every free cell the band takes (before its
// mark is written), queues(n) of every cell made ring 1 (the region grows into those).
//
// Every cell the band takes from free, and every cell the owner reports with Touch, is listed,
// so that the growth is given back in time proportional to what it touched.
#pragma once

#include <algorithm>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/ops/reflections/seed_flood.h"
#include "imaging/ops/regions/work_queue.h"
#include "imaging/ops/regions/work_stack.h"

namespace detail::band_ring {

constexpr QelLong Member = -1;
constexpr QelLong Ring1 = -2;
constexpr QelLong Ring5 = -6;

template <class E>
class BandRing {
public:
    BandRing() : m_Fifo(1000) {}
    ~BandRing() { QelFreeWorkQueue(&m_Fifo); }
    BandRing(const BandRing&) = delete;
    BandRing& operator=(const BandRing&) = delete;

    // e has just joined the region; neighbour(e, k) is e's neighbour k (k = 0 .. 7).
    template <class Neighbour, class Enters, class Queues>
    void Extend(const E& e, Neighbour&& neighbour, Enters&& enters, Queues&& queues) {
        for (int k = 0; k < 8; ++k) {
            const E n = neighbour(e, k);
            const QelLong v = *n.lab;
            if (v == seed_flood::Free) Enter(n, enters);
            if (v == seed_flood::Free || v < Ring1) {
                *n.lab = Ring1;
                m_Fifo.Append(n);
                queues(n);
            }
        }
        while (!m_Fifo.EmptyP()) {
            const E r = m_Fifo.Remove();
            const QelLong next = *r.lab - 1;
            for (int k = 0; k < 8; ++k) {
                const E n = neighbour(r, k);
                const QelLong v = *n.lab;
                if (v != seed_flood::Free && v >= next) continue;
                if (v == seed_flood::Free) Enter(n, enters);
                *n.lab = next;
                if (next > Ring5) m_Fifo.Append(n);
            }
        }
    }

    // A cell the owner took from free itself (the seed).
    void Touch(QelLong* cell) { m_Touched.push_back(cell); }

    // Every touched cell back to 0 (onlyNegative: those still holding a transient mark).
    void GiveBack(bool onlyNegative) {
        for (QelLong* cell : m_Touched)
            if (!onlyNegative || *cell < 0) *cell = seed_flood::Free;
        m_Touched.clear();
    }

private:
    template <class Enters>
    void Enter(const E& n, Enters& enters) {
        enters(n);
        m_Touched.push_back(n.lab);
    }

    QelWorkQueue<E> m_Fifo;
    std::vector<QelLong*> m_Touched;
};

// The levels of band pixels (entries with a level cell besides lab and grey): each pixel taken
// from the stack, newest first, gets the highest level among its neighbours in the region or
// at the same or a smaller distance (0 when none), never above its own grey value. A pixel whose
// level rises sends its neighbours at the same or a greater distance that are still below the new
// level back onto the stack, if they joined the band in this step (listed in fresh).
template <class E, class Neighbour>
void RebuildLevels(QelWorkStack<E>& stack, const QelWorkStack<QelByte*>& fresh,
                   Neighbour&& neighbour) {
    // Frame cells hold a positive value, so a level is read only inside the region.
    auto isFresh = [&fresh](const QelByte* level) {
        for (QelByte* const* q = fresh.base; q <= fresh.top; ++q)
            if (*q == level) return true;
        return false;
    };
    while (!stack.EmptyP()) {
        const E p = stack.Pop();
        const QelLong w = *p.lab;
        int v = 0;
        for (int k = 0; k < 8; ++k) {
            const E n = neighbour(p, k);
            if (*n.lab < 0 && *n.lab >= w) v = std::max<int>(v, *n.level);
        }
        const int val = std::min<int>(v, *p.grey);
        if (val > *p.level)
            for (int k = 0; k < 8; ++k) {
                const E n = neighbour(p, k);
                if (*n.lab <= w && *n.level < val && isFresh(n.level)) stack.Push(n);
            }
        *p.level = QelByte(val);
    }
}

}  // namespace detail::band_ring
