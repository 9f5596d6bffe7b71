/*
 * Builds the level-set tree of a one-channel image, where each node keeps one record per grey
 * level its component spanned, newest first, with the area gained at that level. BuildLevelSets
 * labels the regional maxima as seeds and gives each seed label a node. It then floods the
 * remaining pixels brightest first, through the byte bucket queue or through a heap for other
 * pixel types. A pixel joins the node of its first labelled neighbour, and every other node it
 * touches is merged at its value through JoinAtLevel. The label image, the node table and the
 * queue are shared by the setup sweep and the flood, and a node's head record is moved to the
 * pixel's value before any join.
 */
#include "imaging/ops/spots/level_sets.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <limits>
#include <vector>

#include "imaging/core/sweep.h"
#include "imaging/ops/drawing/display.h"
#include "imaging/ops/regions/region_label.h"
#include "imaging/ops/regions/region_tree.h"
#include "imaging/ops/regions/work_stack.h"
#include "imaging/ops/spots/level_join.h"
#include "imaging/ops/spots/level_queue.h"
#include "imaging/ops/spots/pixel_heap.h"

namespace {

using namespace detail::spot_tree;
using detail::region_tree::PaintEntry;

template <class T>
using Node = CRegionLS<T>;
template <class T>
using Record = CLevelLS<T>;

// The byte form's queue: one FIFO per level, the current level c rising with every push above
// it and falling past empty levels.
struct ByteLevels {
    using Entry = PaintEntry<QelByte>;
    QelLevelQueue<Entry> queue;
    int c = 0;
    ByteLevels() { queue.Init(); }
    ByteLevels(const ByteLevels&) = delete;
    ByteLevels& operator=(const ByteLevels&) = delete;
    // QelLevelQueue has no destructor, so this constructor and destructor pair Init with Release,
    // also when the flood unwinds.
    ~ByteLevels() { queue.Release(); }
    void Push(const Entry& e) {
        const int v = *e.in;
        queue.Push(v, e);
        if (v > c) c = v;
    }
    // Stops at level 0, so c never goes negative; if level 0 is empty too, the whole queue is
    // empty.
    bool Next(Entry& e) {
        while (c > 0 && queue.EmptyP(c)) --c;
        if (queue.EmptyP(c)) return false;
        e = queue.Front(c);
        queue.Pop(c);
        return true;
    }
};

// The heap form's queue: larger first, the largest value of T as sentinel.
template <class T>
struct HeapLevels {
    using Entry = PaintEntry<T>;
    QelPixelHeap<T, Entry, QelKeyThrough<&Entry::in>> heap;
    static constexpr T Sentinel = std::numeric_limits<T>::max();
    HeapLevels() { heap.Init(Entry{&Sentinel, nullptr}); }
    HeapLevels(const HeapLevels&) = delete;
    HeapLevels& operator=(const HeapLevels&) = delete;
    ~HeapLevels() { QelFreeWorkStack(&heap); }
    void Push(const Entry& e) { heap.PushMax(e); }
    bool Next(Entry& e) {
        if (heap.EmptyP()) return false;
        e = heap.Top();
        heap.PopMax();
        return true;
    }
};

template <class T>
Record<T>* NewRecord(T value, QelLong area, Record<T>* next) {
    return new Record<T>{value, area, next};
}

// C, the node the pixel joined, meets N at v, both heads holding v; returns the node C means
// from now on.
template <class T>
Node<T>* Join(Node<T>* C, Node<T>* N) {
    // Both heads hold v here, so only their areas need adding.
    return JoinAtLevel(C, N,
                       [](Record<T>& to, const Record<T>& from) { to.m_Area += from.m_Area; });
}

template <class T, class Levels>
Node<T>* BuildLevelSets(const char* name, const QelImage<T>& image, QelImage<QelLong>& labels,
                        const QelImage<QelBool>& connectivity) {
    std::cout << ">>" << name << std::endl;
    CheckConnectivity(
        connectivity,
        "QelBrightSpotsLevelSets: Dimensions of the connectivity image are not allowed");
    // Seed labels reach channel 0 only: other channels would be flooded from nothing.
    if (image.GetCSz() != 1)
        throw KvException("%s: It only accepts images with one channel (%d)", name, image.GetCSz());

    // The flood covers the image's whole region; no intersection is taken here.
    const QelRoDRef& region = image.GetRoD();
    const QelImage<QelLong> seeds = SeedLabels<true>(image, connectivity);
    // n is the largest seed label, and the table gets one node for each label from 1 to n.
    const QelLong n = QelMax<QelLong>(seeds);
    QelImage<QelLong> lab = FramedLabels(region, image.GetCSz(), connectivity.GetRoD(), seeds);
    labels = lab;
    // The same neighbours in each raster's layout: the k-th offsets name one neighbour, so p.in +
    // dIn[k] and p.lab + dLab[k] refer to the same pixel.
    const NeighbourOffsets dIn(image.GetRaster(), connectivity);
    const NeighbourOffsets dLab(lab.GetRaster(), connectivity);
    const std::ptrdiff_t nb = dLab.size();

    SeedLabelTable<Node<T>> table(n);
    TopRelease<Node<T>> release(table);
    for (QelLong i = 1; i <= n; ++i) {
        Node<T>* node = new Node<T>();
        table.Give(i, node);
        node->m_pLevel = NewRecord<T>(T{}, 0, nullptr);
    }

    Levels queue;
    using Entry = PaintEntry<T>;
    // One sweep does both setup jobs. An unlabelled pixel touching a seed is marked Queued and
    // pushed once, and a seed pixel is counted in its node.
    for (QelGenericSweep2 s(region, lab.GetRaster(), image.GetRaster()); s.GetStart1(); s.Next()) {
        QelLong* l = static_cast<QelLong*>(s.GetStart1());
        const T* v = static_cast<const T*>(s.GetStart2());
        const std::ptrdiff_t run = QelRunPixels<QelLong>(l, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < run; ++i) {
            if (l[i] == 0) {
                for (std::ptrdiff_t k = 0; k < nb; ++k)
                    if (l[i + dLab.get()[k]] > 0) {
                        l[i] = Queued;
                        queue.Push(Entry{v + i, l + i});
                        break;
                    }
            } else if (l[i] > 0) {
                Node<T>* node = table[l[i]];
                node->m_pIn = v + i;
                node->m_pLab = l + i;
                ++node->m_pLevel->m_Area;
                // m_pIn and m_pLab end on the seed's last swept pixel, and the head record counts
                // every seed pixel and takes its value.
                node->m_pLevel->m_Value = v[i];
            }
        }
    }

    Entry p;
    while (queue.Next(p)) {
        const T v = *p.in;
        for (std::ptrdiff_t k = 0; k < nb; ++k) {
            QelLong* q = p.lab + dLab.get()[k];
            const QelLong L = *q;
            if (L == 0) {
                *q = Queued;
                queue.Push(Entry{p.in + dIn.get()[k], q});
            } else if (L > 0) {
                Node<T>* N = table[L];
                // If N's head holds 200 and the pixel's value is 180, a new head at 180 with area
                // 0 goes in front, so a later Join finds both heads at v. A head already at 180 is
                // kept, so each level gets one record.
                if (N->m_pLevel->m_Value != v) N->m_pLevel = NewRecord<T>(v, 0, N->m_pLevel);
            }
        }
        Node<T>* C = nullptr;
        for (std::ptrdiff_t k = 0; k < nb; ++k) {
            const QelLong L = p.lab[dLab.get()[k]];
            // Only labels above 0 name a node in the table.
            if (L <= 0) continue;
            Node<T>* N = table[L];
            if (C == nullptr) {
                *p.lab = L;
                ++N->m_pLevel->m_Area;
                C = N;
            } else if (N != C) {
                // N != C skips labels whose node has already been merged into C. Join returns the
                // node that now stands for C, which may be a new one.
                C = Join(C, N);
            }
        }
    }

    Node<T>* root = table[1];
    root->m_pParent = nullptr;
    RegionLSResetSelection<T>(root);

    const QelImage<QelByte> colour = QelLabelColor(lab);
    // The image is shown beside the coloured labels only for bytes flooded with the bucket queue;
    // the other forms show the labels alone.
    if constexpr (std::is_same_v<T, QelByte> && std::is_same_v<Levels, ByteLevels>) {
        const QelGenericImage* shown[] = {&colour, &image, nullptr};
        QelDisplay("Labels", shown);
    } else {
        const QelGenericImage* shown[] = {&colour, nullptr};
        QelDisplay("Labels", shown);
    }
    std::cout << "<<" << name << std::endl;
    // Marks the returned tree for the release guard to keep, set last, after the display and the
    // exit trace.
    release.keep = root;
    return root;
}

}  // namespace

template <QelPixelOf<QelLevelSetPixels> T>
void RegionLSResetSelection(CRegionLS<T>* node) {
    detail::region_tree::WalkLinked(node, [](Node<T>* x) {
        x->m_Selected = false;
        for (Node<T>* c = x->m_pChild; c != nullptr; c = c->m_pSibling) c->m_pParent = x;
        return true;
    });
}

CRegionLS<QelByte>* QelBrightSpotsLevelSetsByte(const QelImage<QelByte>& image,
                                                QelImage<QelLong>& labels,
                                                const QelImage<QelBool>& connectivity) {
    return BuildLevelSets<QelByte, ByteLevels>("QelBrightSpotsLevelSetsByte", image, labels,
                                               connectivity);
}

template <QelPixelOf<QelLevelSetPixels> T>
CRegionLS<T>* QelBrightSpotsLevelSets(const QelImage<T>& image, QelImage<QelLong>& labels,
                                      const QelImage<QelBool>& connectivity) {
    return BuildLevelSets<T, HeapLevels<T>>("QelBrightSpotsLevelSets", image, labels, connectivity);
}

// Instantiates the heap form and the reset for each type in QEL_LEVEL_SET_PIXELS; the byte form is
// the plain function above.
#define QEL_INSTANTIATE_LEVEL_SETS(T)                                                         \
    template CRegionLS<T>* QelBrightSpotsLevelSets<T>(const QelImage<T>&, QelImage<QelLong>&, \
                                                      const QelImage<QelBool>&);              \
    template void RegionLSResetSelection<T>(CRegionLS<T>*)
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_LEVEL_SETS, QEL_LEVEL_SET_PIXELS);
