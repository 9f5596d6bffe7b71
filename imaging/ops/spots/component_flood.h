// The downward flood of the component trees that keep border sums (contrast_tree.h,
// opening_tree.h): from the seeds, brightest pixel first through the pixel heap, every component
// met is a node; a node reached at a level other than its own is frozen as the only child of a
// new node at that level, and components meeting at one level merge into the one met first.
//
// A pixel is on its component's border while one of its neighbours belongs to no component;
// each pixel counts such neighbours in a counter image (framed like the label image, the frame
// holding the connectivity's pixel count), so a pixel leaves the border sums exactly when its
// count drops to 0. The counters are 32-bit cells: a connectivity of 256 pixels or more counts
// right.
//
// The node type N gives, besides the tree and label-list fields of seed_labels.h and `m_Level`:
//   Seed(v)                  the first pass's level of a seed pixel of value v
//   AddPixel(v, aux, border) the component takes a pixel (aux: the second image's value there)
//   LeaveBorder(v, aux)      a pixel of the component stops being a border pixel
//   CopyCounts(other)        a new parent's counts and sums, from the node it freezes
//   AddCounts(other)         another component at the same level merged into this one
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "imaging/core/sweep.h"
#include "imaging/ops/regions/region_tree.h"
#include "imaging/ops/regions/work_stack.h"
#include "imaging/ops/spots/pixel_heap.h"
#include "imaging/ops/spots/seed_labels.h"
#include "imaging/ops/stats/sums.h"

namespace detail::spot_tree {

// A queued pixel: its value (the key), label cell, counter cell and second image's value.
template <class T, class R>
struct ComponentEntry {
    const T* pixel;
    QelLong* lab;
    QelLong* count;
    const R* aux;
};

// A new node at level v over N, with N's counts, seed pixel and labels; N is frozen as its only
// child. Returns the object holding the new node (N then names the frozen one).
template <class N, class T>
N* NewParent(N*& node, T v) {
    N* d = new N();
    d->m_pFirstLabel = nullptr;
    d->m_ppLabelTail = &d->m_pFirstLabel;
    d->m_LabelCount = 0;
    d->CopyCounts(*node);
    d->m_pIn = node->m_pIn;
    d->m_pLab = node->m_pLab;
    d->m_Level = v;
    d = JoinLabels(d, node);
    d->m_pChild = node;
    node->m_pSibling = nullptr;
    return d;
}

// C absorbs M, both at the same level: counts, children (one by one to the front), labels.
template <class N>
N* Absorb(N* C, N* M) {
    C->AddCounts(*M);
    C = JoinLabels(C, M);
    while (N* ch = M->m_pChild) {
        M->m_pChild = ch->m_pSibling;
        ch->m_pSibling = C->m_pChild;
        C->m_pChild = ch;
    }
    delete M;
    return C;
}

// Floods image (over its own region) with the second image aux (covering it) from the seed
// labels, replacing labels with the framed label image; `apart` is called with the table once
// the heap is empty. Returns the node of seed label 1; every other tree is released, also when
// an exception leaves.
template <class N, class T, class R, class Apart>
N* FloodComponents(const QelImage<T>& image, const QelImage<R>& aux, QelImage<QelLong>& labels,
                   const QelImage<QelBool>& con, const QelImage<QelLong>& seeds, Apart apart) {
    const QelRoDRef& region = image.GetRoD();
    const QelLong n = QelMax<QelLong>(seeds);
    const QelLong nConn = QelSum<QelLong>(con);
    QelImage<QelLong> lab = FramedLabels(region, image.GetCSz(), con.GetRoD(), seeds);
    labels = lab;
    const QelRect margins = region_tree::ReachMargins(con.GetRoD());
    QelImage<QelLong> count(region, margins, image.GetCSz(), QelLong{0});
    region.RoD().DrawOutFrame(count, margins, nConn);

    const NeighbourOffsets dIn(image.GetRaster(), con);
    const NeighbourOffsets dAux(aux.GetRaster(), con);
    const NeighbourOffsets dLab(lab.GetRaster(), con);
    const NeighbourOffsets dCount(count.GetRaster(), con);
    const std::ptrdiff_t nb = dLab.size();

    SeedLabelTable<N> table(n);
    TopRelease<N> release(table);
    for (QelLong i = 1; i <= n; ++i) table.Give(i, new N());

    using Entry = ComponentEntry<T, R>;
    static const T sentinel = std::numeric_limits<T>::max();
    QelPixelHeap<T, Entry> heap;
    heap.Init(Entry{&sentinel, nullptr, nullptr, nullptr});
    QelWorkGuard heapGuard(heap);

    for (QelGenericSweep4 s(region, lab.GetRaster(), count.GetRaster(), image.GetRaster(),
                            aux.GetRaster());
         s.GetStart1(); s.Next()) {
        QelLong* l = static_cast<QelLong*>(s.GetStart1());
        QelLong* cnt = static_cast<QelLong*>(s.GetStart2());
        const T* v = static_cast<const T*>(s.GetStart3());
        const R* a = static_cast<const R*>(s.GetStart4());
        const std::ptrdiff_t run = QelRunPixels<QelLong>(l, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < run; ++i) {
            QelLong c = 0;
            for (std::ptrdiff_t k = 0; k < nb; ++k) c += l[i + dLab.get()[k]] <= 0;
            cnt[i] = c;
            if (l[i] > 0) {
                N* node = table[l[i]];
                node->m_pIn = v + i;
                node->m_pLab = l + i;
                node->AddPixel(v[i], static_cast<double>(a[i]), c > 0);
                node->Seed(v[i]);
            } else if (c < nConn) {
                l[i] = Queued;
                heap.PushMax(Entry{v + i, l + i, cnt + i, a + i});
            }
        }
    }

    while (!heap.EmptyP()) {
        const Entry p = heap.Top();
        heap.PopMax();
        const T v = *p.pixel;
        for (std::ptrdiff_t k = 0; k < nb; ++k) {
            QelLong* qCount = p.count + dCount.get()[k];
            const QelLong qc = --*qCount;
            QelLong* q = p.lab + dLab.get()[k];
            const QelLong L = *q;
            if (L == 0) {
                *q = Queued;
                heap.PushMax(Entry{p.pixel + dIn.get()[k], q, qCount, p.aux + dAux.get()[k]});
            } else if (L > 0) {
                N* node = table[L];
                if (node->m_Level != v) node = NewParent(node, v);
                if (qc == 0)
                    table[L]->LeaveBorder(p.pixel[dIn.get()[k]],
                                          static_cast<double>(p.aux[dAux.get()[k]]));
            }
        }
        N* C = nullptr;
        for (std::ptrdiff_t k = 0; k < nb; ++k) {
            const QelLong L = p.lab[dLab.get()[k]];
            if (L <= 0) continue;
            N* node = table[L];
            if (C == nullptr) {
                *p.lab = L;
                node->AddPixel(v, static_cast<double>(*p.aux), *p.count != 0);
                C = node;
            } else if (node != C) {
                C = Absorb(C, node);
            }
        }
    }

    apart(table);
    N* root = table[1];
    release.keep = root;
    return root;
}

}  // namespace detail::spot_tree
