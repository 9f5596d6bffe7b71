/*
 * Floods a one-channel image downward from its seed labels through a larger-first pixel heap and
 * builds one CRegionOtsu tree whose nodes keep cumulative CLevelOtsu records. It then scores,
 * marks and paints that tree. OtsuSpots sets up the framed label raster and one node per seed
 * label, then queues each unlabelled pixel that touches a seed. Pixels are popped brightest first:
 * each one joins its first labelled neighbour, and any other labelled neighbour's node is joined
 * into that one at the pixel's value. The stages must run in order: RegionsMaxOtsu fills the
 * scores MarkRegionsOtsu reads, and DrawMarkedBrightRegionsOtsu paints only label cells cleared to
 * 0.
 */
#include "imaging/ops/spots/otsu_spots.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <limits>
#include <vector>

#include "imaging/core/sweep.h"
#include "imaging/ops/regions/region_tree.h"
#include "imaging/ops/regions/work_stack.h"
#include "imaging/ops/spots/level_join.h"
#include "imaging/ops/spots/pixel_heap.h"

namespace {

using namespace detail::spot_tree;
using detail::region_tree::PaintEntry;

template <class T>
using Node = CRegionOtsu<T>;
template <class T>
using Record = CLevelOtsu<T>;

// The file name given to every KvVerifyFun check box below.
constexpr const char* Source = "highlights";

// The merge rule passed to JoinAtLevel: it adds from's pixel count and value sum into to.
template <class T>
void AddHead(Record<T>& to, const Record<T>& from) {
    to.m_Area += from.m_Area;
    to.m_Sum += from.m_Sum;
}

// The node N takes a pixel of value v: its head grows, or a new head starts at v.
template <class T>
void TakePixel(Node<T>* N, T v) {
    Record<T>* head = N->m_pLevel;
    if (head->m_Value == v) {
        ++head->m_Area;
        head->m_Sum += static_cast<double>(v);
    } else {
        // Records are cumulative: a new head counts every pixel at or above v. For example, head
        // {9, area 3, sum 27} taking a pixel of 7 gives {7, 4, 34} linked to it.
        N->m_pLevel =
            new Record<T>{v, head->m_Area + 1, head->m_Sum + static_cast<double>(v), head};
    }
}

template <class T>
QelImage<QelLong> OtsuSpots(const QelImage<T>& image, double threshold,
                            const QelImage<QelBool>& connectivity) {
    std::cout << ">>QelOtsuBrightSpots" << std::endl;
    CheckConnectivityShape(
        connectivity,
        "QelMaxMeanGradientHighlights: Dimensions of the connectivity image are not allowed");
    // Seed labels reach channel 0 only: other channels would be flooded from nothing.
    if (image.GetCSz() != 1)
        throw KvException("QelOtsuBrightSpots: It only accepts images with one channel (%d)",
                          image.GetCSz());

    const QelRoDRef& region = image.GetRoD();
    const QelImage<QelLong> seeds = SeedLabels<true>(image, connectivity);
    const QelLong n = QelMax<QelLong>(seeds);
    QelImage<QelLong> lab = FramedLabels(region, image.GetCSz(), connectivity.GetRoD(), seeds);
    const NeighbourOffsets dIn(image.GetRaster(), connectivity);
    const NeighbourOffsets dLab(lab.GetRaster(), connectivity);
    const std::ptrdiff_t nb = dLab.size();

    SeedLabelTable<Node<T>> table(n);
    TopRelease<Node<T>> release(table);
    for (QelLong i = 1; i <= n; ++i) {
        Node<T>* node = new Node<T>();
        // An empty record; the seed sweep below gives it the seed's pixels and value.
        node->m_pLevel = new Record<T>{T{}, 0, 0.0, nullptr};
        table.Give(i, node);
    }

    using Entry = PaintEntry<T>;
    // Static so that slot 0's pointer stays valid; QelKeyThrough reads the key through it at every
    // comparison.
    static const T sentinel = std::numeric_limits<T>::max();
    QelPixelHeap<T, Entry, QelKeyThrough<&Entry::in>> heap;
    heap.Init(Entry{&sentinel, nullptr});
    QelWorkGuard heapGuard(heap);

    for (QelGenericSweep2 s(region, lab.GetRaster(), image.GetRaster()); s.GetStart1(); s.Next()) {
        QelLong* l = static_cast<QelLong*>(s.GetStart1());
        const T* v = static_cast<const T*>(s.GetStart2());
        const std::ptrdiff_t run = QelRunPixels<QelLong>(l, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < run; ++i) {
            // Seed pixels fill their node's first record; the node's seed pointers end on the last
            // seed pixel swept.
            if (l[i] > 0) {
                Node<T>* node = table[l[i]];
                node->m_pIn = v + i;
                node->m_pLab = l + i;
                Record<T>* r = node->m_pLevel;
                ++r->m_Area;
                r->m_Sum += static_cast<double>(v[i]);
                r->m_Value = v[i];
            } else if (l[i] == 0) {
                for (std::ptrdiff_t k = 0; k < nb; ++k)
                    if (l[i + dLab.get()[k]] > 0) {
                        // Only cells still at 0 are pushed, so marking them Queued keeps each
                        // pixel from entering the heap twice.
                        l[i] = Queued;
                        heap.PushMax(Entry{v + i, l + i});
                        break;
                    }
            }
        }
    }

    // Frame cells and Queued cells are neither 0 nor positive, so the neighbour loop skips them.
    while (!heap.EmptyP()) {
        const Entry p = heap.Top();
        heap.PopMax();
        const T v = *p.in;
        Node<T>* C = nullptr;
        for (std::ptrdiff_t k = 0; k < nb; ++k) {
            QelLong* q = p.lab + dLab.get()[k];
            const QelLong L = *q;
            if (L == 0) {
                *q = Queued;
                heap.PushMax(Entry{p.in + dIn.get()[k], q});
            } else if (L > 0) {
                Node<T>* N = table[L];
                if (C == nullptr) {
                    *p.lab = L;
                    TakePixel(N, v);
                    C = N;
                } else if (N != C) {
                    Record<T>* head = N->m_pLevel;
                    // N's head must describe its component at v before the join. A copy of its
                    // counts without this pixel is added, because the pixel went to C. For
                    // example, N's head {8, 5, 40} gains {v, 5, 40} when v is 6.
                    if (head->m_Value != v)
                        N->m_pLevel = new Record<T>{v, head->m_Area, head->m_Sum, head};
                    // Later neighbours are merged into the joined node, so one pixel can connect
                    // several components.
                    C = JoinAtLevel(C, N, AddHead<T>);
                }
            }
        }
    }

    // One box for a region that fell apart, however many trees it left.
    bool apart = false;
    // Labels map to one shared node once their components meet, so two consecutive labels on
    // different nodes mean the region fell apart.
    for (QelLong i = 2; i <= n && !apart; ++i) apart = table[i - 1] != table[i];
    if (apart) KvVerifyFun("labels[i-1].m_pRegion==labels[i].m_pRegion", Source, __LINE__, nullptr);
    Node<T>* root = table[1];
    const Record<T>* head = root->m_pLevel;
    if (head == nullptr)
        KvVerifyFun("labels[1].m_pRegion->m_pLevel", Source, __LINE__, nullptr);
    else if (!(head->m_Area > 0))
        KvVerifyFun("labels[1].m_pRegion->m_pLevel->m_Area>0", Source, __LINE__, nullptr);

    std::cout << "RegionsMaxOtsu" << std::endl;
    // The root's newest record holds the count and sum of every pixel it took, which is the root's
    // population; with no head, the 0 trips RegionsMaxOtsu's TArea check.
    RegionsMaxOtsu<T>(root, head ? head->m_Area : 0, head ? head->m_Sum : 0.0);
    std::cout << "MarkRegionsOtsu" << std::endl;
    MarkRegionsOtsu<T>(root, threshold);
    // Cleared because the paint step writes only cells that hold 0.
    lab.SetPixels(QelLong{0});
    int counter = 1;
    std::cout << "DrawMarkedBrightRegionsOtsu" << std::endl;
    DrawMarkedBrightRegionsOtsu<T>(dLab.array, dIn.array, root, counter);
    std::cout << "<<QelOtsuBrightSpots" << std::endl;
    return lab;  // the trees go with `release`
}

}  // namespace

template <QelPixelOf<QelOtsuSpotPixels> T>
void RegionsMaxOtsu(CRegionOtsu<T>* node, int TArea, double TSum) {
    struct Step {
        Node<T>* node;
        QelLong P;
        double S;
    };
    // An explicit stack replaces recursion, so a deep tree cannot overflow the call stack.
    std::vector<Step> pending{{node, TArea, TSum}};
    while (!pending.empty()) {
        const Step s = pending.back();
        pending.pop_back();
        const std::int64_t P = s.P;
        const double S = s.S;
        Node<T>* x = s.node;
        if (!(P > 0)) KvVerifyFun("TArea>0", Source, __LINE__, nullptr);
        if (x == nullptr) {
            KvVerifyFun("pRegion", Source, __LINE__, nullptr);
            continue;
        }
        if (x->m_pLevel == nullptr) KvVerifyFun("pRegion->m_pLevel", Source, __LINE__, nullptr);
        x->m_BestVariance = -1;
        for (const Record<T>* r = x->m_pLevel; r != nullptr; r = r->m_pNext) {
            const std::int64_t a = r->m_Area;
            // A record covering the whole population leaves no rest class and would divide by
            // zero.
            if (a >= P) continue;
            const double s = r->m_Sum;
            const double rest = static_cast<double>(P - a);
            const double d = (S - s) / rest - s / static_cast<double>(a);
            const double f = 1.0 / static_cast<double>(P);
            // Between-class variance w_rest·w_comp·(mean difference)². With P=10 and S=50, a
            // record {a=2, s=18} gives d=32/8−9=−5 and variance 0.8·0.2·25=4.
            const double variance = (rest * f) * (static_cast<double>(a) * f) * d * d;
            // The >= lets a later (older, higher) record win a tie.
            if (variance >= x->m_BestVariance) {
                x->m_BestVariance = variance;
                x->m_BestLevel = r->m_Value;
            }
        }
        // A child's population: the node's without its siblings' components.
        std::int64_t areas = 0;
        double sums = 0;
        for (const Node<T>* c = x->m_pChild; c != nullptr; c = c->m_pSibling)
            if (c->m_pLevel != nullptr) {
                areas += c->m_pLevel->m_Area;
                sums += c->m_pLevel->m_Sum;
            }
        for (Node<T>* c = x->m_pChild; c != nullptr; c = c->m_pSibling) {
            const std::int64_t a = c->m_pLevel ? c->m_pLevel->m_Area : 0;
            const double sum = c->m_pLevel ? c->m_pLevel->m_Sum : 0.0;
            // A child's population is its parent's minus its siblings' head areas. With P=100 and
            // children of 10 and 20, the first child gets 80 and the second 90.
            pending.push_back({c, static_cast<QelLong>(P - (areas - a)), S - (sums - sum)});
        }
    }
}

template <QelPixelOf<QelOtsuSpotPixels> T>
double MarkRegionsOtsu(CRegionOtsu<T>* node, double threshold) {
    // The node's best variance is the score, and winners get m_Marked set.
    return MarkWinners(
        node, threshold, [](Node<T>* x) { return x->m_BestVariance; },
        [](Node<T>* x, bool on) { x->m_Marked = on; });
}

// A pixel is painted when its value reaches the node's best level and its label cell still holds
// 0.
template <QelPixelOf<QelOtsuSpotPixels> T>
void DrawMarkedBrightRegionsOtsu(const QelDisplacementArray& labOffsets,
                                 const QelDisplacementArray& imageOffsets, CRegionOtsu<T>* node,
                                 int& counter) {
    // A marked node has lost its subtree.
    PaintChosen<T>(
        labOffsets, imageOffsets, node, counter, false, PaintChecks{__LINE__, __LINE__},
        [](Node<T>* x) { return x->m_Marked; }, [](T v, Node<T>* x) { return v >= x->m_BestLevel; },
        [](QelLong l, QelLong) { return l == 0; });
}

template <QelPixelOf<QelOtsuSpotPixels> T>
QelImage<QelLong> QelOtsuBrightSpots(const QelImage<T>& image, double threshold,
                                     const QelImage<QelBool>& connectivity) {
    return OtsuSpots<T>(image, threshold, connectivity);
}

#define QEL_INSTANTIATE_OTSU_SPOTS(T)                                            \
    template QelImage<QelLong> QelOtsuBrightSpots<T>(const QelImage<T>&, double, \
                                                     const QelImage<QelBool>&);  \
    template void RegionsMaxOtsu<T>(CRegionOtsu<T>*, int, double);               \
    template double MarkRegionsOtsu<T>(CRegionOtsu<T>*, double);                 \
    template void DrawMarkedBrightRegionsOtsu<T>(                                \
        const QelDisplacementArray&, const QelDisplacementArray&, CRegionOtsu<T>*, int&)
// One set of instantiations for each type in QEL_OTSU_SPOT_PIXELS.
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_OTSU_SPOTS, QEL_OTSU_SPOT_PIXELS);
