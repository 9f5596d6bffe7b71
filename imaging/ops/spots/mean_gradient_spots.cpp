/*
 * Floods an image from its extrema with a pixel heap, builds a tree of the components it meets,
 * and tracks for each node the mean gradient over its boundary level by level. It then selects
 * nodes by those means and paints them into a label image. MeanGradientSpots does the work for all
 * three forms. The Form type picks the heap direction (through HeapDown or HeapUp), the kind of
 * seed extremum, the tie rule for the best mean and the selection. Each entry point checks its
 * arguments and then calls MeanGradientSpots. That function sweeps the region once, drains the
 * heap, marks nodes and paints them, and marking must come before painting.
 */
#include "imaging/ops/spots/mean_gradient_spots.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/regions/region_tree.h"
#include "imaging/ops/regions/work_stack.h"
#include "imaging/ops/spots/pixel_heap.h"
#include "imaging/ops/stats/sums.h"

namespace {

using namespace detail::spot_tree;
using detail::region_tree::PaintEntry;

template <class T>
using Node = CRegionMMG<T>;

// A queued pixel: the flooded value (the key), its label and count cells, its gradient value.
template <class T, class G>
struct FloodEntry {
    const T* pixel;
    QelLong* lab;
    // Cell in the count image: how many of the pixel's neighbours are still outside every node.
    QelLong* count;
    const G* grad;
};

// How the three forms differ.
template <class T>
struct Bright : detail::HeapDown {
    // Seeds come from regional maxima and painting keeps values at or above the best level.
    static constexpr bool Max = true;
    // In close a new mean must beat the best strictly, so on a tie the first level keeps it.
    static constexpr bool TieToLater = false;
};
template <class T>
struct Dark : detail::HeapUp {
    // Seeds come from regional minima and painting keeps values at or below the best level.
    static constexpr bool Max = false;
    static constexpr bool TieToLater = false;
};
template <class T>
struct Basins : Dark<T> {
    // An equal mean replaces the best in close, so a tie goes to the later level; this form is
    // also the one selected through MarkRegionsSpots.
    static constexpr bool TieToLater = true;
};

// The flood and the tree: region R, flooded image `in` (viewed over R), gradient `grad` (the
// flooded image itself for QelSpots), seeds from the flooded image's extrema.
template <class Form, class T, class G>
QelImage<QelLong> MeanGradientSpots(const QelImage<T>& in, const QelImage<G>& grad,
                                    double threshold, const QelImage<QelBool>& connectivity) {
    const QelRoDRef& region = in.GetRoD();
    // Seed labels run from 1 to n, one per extremum component; n also sizes the node table.
    const QelImage<QelLong> seeds = SeedLabels<Form::Max>(in, connectivity);
    const QelLong n = QelMax<QelLong>(seeds);
    // c is the number of neighbours a pixel has, so a count equal to c means the pixel touches no
    // node.
    const QelLong c = QelSum<QelLong>(connectivity);

    // The frame lets the neighbour offsets be applied at the region's edge without bounds checks.
    QelImage<QelLong> lab = FramedLabels(region, in.GetCSz(), connectivity.GetRoD(), seeds);
    // Neighbours outside every node, one cell per pixel; wide cells, so that connectivities of
    // 256 pixels and more count right. The frame absorbs decrements and is never read.
    const QelRect margins = detail::region_tree::ReachMargins(connectivity.GetRoD());
    QelImage<QelLong> count(region, margins, in.GetCSz(), QelLong{0});
    region.RoD().DrawOutFrame(count, margins, c);

    // Each raster gets its own offset table, since the four may lay out pixels differently; index
    // k names the same neighbour in all of them.
    const NeighbourOffsets dIn(in.GetRaster(), connectivity);
    const NeighbourOffsets dLab(lab.GetRaster(), connectivity);
    const NeighbourOffsets dCount(count.GetRaster(), connectivity);
    const NeighbourOffsets dGrad(grad.GetRaster(), connectivity);
    const std::ptrdiff_t nb = dLab.size();

    // table[L] yields the node that seed label L now belongs to as merges happen; node i starts as
    // seed i's leaf.
    SeedLabelTable<Node<T>> table(n);
    TopRelease<Node<T>> release(table);
    for (QelLong i = 1; i <= n; ++i) {
        Node<T>* node = new Node<T>();
        // With lowest() as the starting best, the first finite mean that close takes always
        // becomes the best.
        node->m_BestMean = std::numeric_limits<double>::lowest();
        table.Give(i, node);
    }

    using Entry = FloodEntry<T, G>;
    // Being static, the sentinel has one address per instantiation, and that address stays valid
    // for as long as the heap holds it.
    static const T sentinel = Form::template Sentinel<T>();
    QelPixelHeap<T, Entry> heap;
    heap.Init(Entry{&sentinel, nullptr, nullptr, nullptr});
    QelWorkGuard heapGuard(heap);

    // One sweep sets every count cell, records each seed's boundary pixels and queues the pixels
    // the flood starts from.
    for (QelGenericSweep4 s(region, lab.GetRaster(), count.GetRaster(), in.GetRaster(),
                            grad.GetRaster());
         s.GetStart1(); s.Next()) {
        QelLong* l = static_cast<QelLong*>(s.GetStart1());
        QelLong* cnt = static_cast<QelLong*>(s.GetStart2());
        const T* v = static_cast<const T*>(s.GetStart3());
        const G* g = static_cast<const G*>(s.GetStart4());
        const std::ptrdiff_t run = QelRunPixels<QelLong>(l, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < run; ++i) {
            QelLong k = 0;
            // Counts neighbours with a label at or below 0: frame cells (-2), unlabelled pixels
            // and queued marks.
            for (std::ptrdiff_t j = 0; j < nb; ++j) k += l[i + dLab.get()[j]] <= 0;
            cnt[i] = k;
            if (l[i] > 0) {
                Node<T>* node = table[l[i]];
                // A seed without a boundary pixel (only odd connectivities make one) still
                // needs a pixel to be measured and painted from.
                if (k != 0 || node->m_pIn == nullptr) {
                    node->m_pIn = v + i;
                    node->m_pLab = l + i;
                }
                // A seed pixel with an outside neighbour is a boundary pixel, so its gradient
                // enters the node's mean.
                if (k != 0) {
                    node->m_BoundarySum += static_cast<double>(g[i]);
                    ++node->m_BoundaryCount;
                }
            } else if (l[i] == 0 && k < c) {
                l[i] = Queued;
                Form::Push(heap, Entry{v + i, l + i, cnt + i, g + i});
            }
        }
    }
    // Levels start at the representative pixel's value, so the first close at another value
    // records the seed's own level.
    for (QelLong i = 1; i <= n; ++i) {
        Node<T>* node = table[i];
        node->m_Level = node->m_CurLevel = node->m_BestLevel = *node->m_pIn;
    }

    // The mean is taken once per level the node spans, on its state when the level ends. A node
    // without boundary pixels has no mean (its sum may hold rounding residue, which must not
    // turn into an infinite mean).
    auto close = [](Node<T>* x, T v) {
        // The flood is still on the same level, and a mean is taken only once the flood moves past
        // a level.
        if (x->m_CurLevel == v) return;
        if (x->m_BoundaryCount != 0) {
            // Example: a sum of 12 over 4 boundary pixels gives 3; if the best was 2.5, the best
            // becomes 3 at m_CurLevel, the level just ended, and m_CurLevel then moves to v.
            const double m = x->m_BoundarySum / static_cast<double>(x->m_BoundaryCount);
            if (Form::TieToLater ? m >= x->m_BestMean : m > x->m_BestMean) {
                x->m_BestMean = m;
                x->m_BestLevel = x->m_CurLevel;
            }
        }
        x->m_CurLevel = v;
    };
    // C, the node the pixel joined, meets N at v; returns the node that results.
    auto join = [](Node<T>* C, Node<T>* N, T v) {
        Node<T>* target;
        Node<T>* absorbed;
        // A node already made at v is the meeting's result, so components meeting at one level
        // share one node.
        if (C->m_Level == v) {
            target = C;
            absorbed = N;
        } else if (N->m_Level == v) {
            target = N;
            absorbed = C;
        } else {
            // Neither node was made at v. A new node d at v takes C as its child and starts from
            // C's boundary, so C keeps its own history below d.
            Node<T>* d = new Node<T>();
            d->m_pIn = C->m_pIn;
            d->m_pLab = C->m_pLab;
            d->m_Level = d->m_CurLevel = d->m_BestLevel = v;
            d->m_BestMean = std::numeric_limits<double>::lowest();
            d->m_BoundarySum = C->m_BoundarySum;
            d->m_BoundaryCount = C->m_BoundaryCount;
            d->m_pFirstLabel = nullptr;
            d->m_ppLabelTail = &d->m_pFirstLabel;
            // JoinLabels moves C's seed labels onto d's list and returns the node to go on with.
            d = JoinLabels(d, C);
            d->m_pChild = C;
            // C is d's only child so far; N differs from v in level and is linked beside C below.
            C->m_pSibling = nullptr;
            target = d;
            absorbed = N;
        }
        target->m_BoundarySum += absorbed->m_BoundarySum;
        target->m_BoundaryCount += absorbed->m_BoundaryCount;
        target = JoinLabels(target, absorbed);
        // At the same level the two nodes are one component, so absorbed's children move up; at
        // different levels absorbed keeps its history as a child.
        if (target->m_Level == absorbed->m_Level) {
            while (Node<T>* ch = absorbed->m_pChild) {
                absorbed->m_pChild = ch->m_pSibling;
                ch->m_pSibling = target->m_pChild;
                target->m_pChild = ch;
            }
            // absorbed->m_pChild is null by now, so this frees absorbed alone.
            delete absorbed;
        } else {
            absorbed->m_pSibling = target->m_pChild;
            target->m_pChild = absorbed;
        }
        return target;
    };

    while (!heap.EmptyP()) {
        const Entry p = heap.Top();
        Form::Pop(heap);
        const T v = *p.pixel;
        Node<T>* C = nullptr;
        for (std::ptrdiff_t k = 0; k < nb; ++k) {
            QelLong* qCount = p.count + dCount.get()[k];
            // The popped pixel is about to join a node, so each neighbour loses one outside
            // neighbour.
            const QelLong qc = --*qCount;
            QelLong* q = p.lab + dLab.get()[k];
            const QelLong L = *q;
            if (L == 0) {
                *q = Queued;
                Form::Push(heap, Entry{p.pixel + dIn.get()[k], q, qCount, p.grad + dGrad.get()[k]});
            } else if (L > 0) {
                Node<T>* N = table[L];
                // The labelled neighbour has just lost its last outside neighbour, so it stops
                // being a boundary pixel of N.
                if (qc == 0) {
                    --N->m_BoundaryCount;
                    N->m_BoundarySum -= static_cast<double>(p.grad[dGrad.get()[k]]);
                }
                // The first labelled neighbour gives the pixel its label. N's mean is closed
                // first, so the pixel counts only toward level v.
                if (C == nullptr) {
                    close(N, v);
                    *p.lab = L;
                    C = N;
                    // The pixel itself is a boundary pixel while any of its neighbours is still
                    // outside every node.
                    if (*p.count != 0) {
                        ++C->m_BoundaryCount;
                        C->m_BoundarySum += static_cast<double>(*p.grad);
                    }
                } else if (N != C) {
                    close(N, v);
                    C = join(C, N, v);
                }
            }
        }
    }

    // table[1] is the top of the tree that holds seed label 1.
    Node<T>* root = table[1];
    // The root's tracked mean is dropped and the selections see 0 for it.
    root->m_BestMean = 0;
    root->m_pParent = nullptr;
    // The flood's labels are cleared so that only painted nodes show in the result.
    lab.SetPixels(QelLong{0});
    int counter = 1;
    if constexpr (Form::TieToLater) {
        MarkRegionsSpots<T>(root, threshold);
        DrawMarkedDarkRegionsMMG<T>(dLab.array, dIn.array, root, counter);
    } else {
        MarkRegionsMMG<T>(root, threshold);
        if constexpr (Form::Max)
            DrawMarkedBrightRegionsMMG<T>(dLab.array, dIn.array, root, counter);
        else
            DrawMarkedDarkRegionsMMG<T>(dLab.array, dIn.array, root, counter);
    }
    return lab;
}

// The checks of the bright and dark forms, then the flood over the two images' common region.
template <class Form, class T>
QelImage<QelLong> ImageSpots(const char* name, const char* connectivityText,
                             const char* channelsText, const QelImage<T>& image,
                             const QelImage<QelReal>& gradient, double threshold,
                             const QelImage<QelBool>& connectivity) {
    CheckConnectivity(connectivity, connectivityText);
    if (image.GetCSz() != gradient.GetCSz()) throw KvException("%s", channelsText);
    // Seed labels reach channel 0 only: other channels would be flooded from nothing.
    if (image.GetCSz() != 1)
        throw KvException("%s: It only accepts images with one channel (%d)", name, image.GetCSz());
    // Both images are cut to R, so the flood reads image and gradient at the same pixels.
    const QelRoDRef region = QelRoDIntersection(image.GetRoD(), gradient.GetRoD());
    return MeanGradientSpots<Form>(image.Cut(region), gradient.Cut(region), threshold,
                                   connectivity);
}

template <class T, class Take>
void DrawMarked(const QelDisplacementArray& labOffsets, const QelDisplacementArray& imageOffsets,
                Node<T>* root, int& counter, Take take) {
    // A node is painted when it is selected, and a pixel is taken by the form's comparison with
    // the node's best level. A pixel may be relabelled unless it already holds this label or is
    // negative, so the -2 frame is never painted.
    PaintChosen<T>(
        labOffsets, imageOffsets, root, counter, true, PaintChecks{},
        [](Node<T>* x) { return x->m_Selected; },
        [&take](T v, Node<T>* x) { return take(v, x->m_BestLevel); },
        [](QelLong l, QelLong label) { return l != label && l >= 0; });
}

}  // namespace

template <QelPixelOf<QelSpotPixels> T>
double MarkRegionsMMG(CRegionMMG<T>* node, double threshold) {
    // MarkWinners scores each node by its best mean and flags winners through m_Selected.
    return MarkWinners(
        node, threshold, [](Node<T>* x) { return x->m_BestMean; },
        [](Node<T>* x, bool on) { x->m_Selected = on; });
}

template <QelPixelOf<QelSpotPixels> T>
void MarkRegionsSpots(CRegionMMG<T>* node, double threshold) {
    // Pre-order, each node carrying the node of largest best mean on its path from the top (the
    // one nearest the top on a tie), which is what a leaf's walk up would find.
    struct Step {
        Node<T>* node;
        Node<T>* best;
    };
    std::vector<Step> pending{{node, node}};
    while (!pending.empty()) {
        const Step s = pending.back();
        pending.pop_back();
        Node<T>* x = s.node;
        // The reset happens here and cannot undo a selection: a node always leaves the stack
        // before any of its descendants.
        x->m_Selected = false;
        if (x->m_pChild == nullptr) {
            // Example: means of root 0, A 5 and B 3 on the way to a leaf make A the best; with a
            // threshold of 4, A is selected, however many leaves reach it.
            if (s.best->m_BestMean >= threshold) s.best->m_Selected = true;
            continue;
        }
        // Children pushed last first, so they come off in list order.
        const std::size_t mark = pending.size();
        for (Node<T>* c = x->m_pChild; c != nullptr; c = c->m_pSibling) {
            c->m_pParent = x;
            // The comparison is strictly greater, so on equal means the node nearer the top stays
            // best.
            pending.push_back({c, c->m_BestMean > s.best->m_BestMean ? c : s.best});
        }
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(mark), pending.end());
    }
}

template <QelPixelOf<QelSpotPixels> T>
void DrawMarkedBrightRegionsMMG(const QelDisplacementArray& labOffsets,
                                const QelDisplacementArray& imageOffsets, CRegionMMG<T>* node,
                                int& counter) {
    DrawMarked<T>(labOffsets, imageOffsets, node, counter, [](T v, T level) { return v >= level; });
}

template <QelPixelOf<QelSpotPixels> T>
void DrawMarkedDarkRegionsMMG(const QelDisplacementArray& labOffsets,
                              const QelDisplacementArray& imageOffsets, CRegionMMG<T>* node,
                              int& counter) {
    DrawMarked<T>(labOffsets, imageOffsets, node, counter, [](T v, T level) { return v <= level; });
}

template <QelPixelOf<QelSpotPixels> T>
QelImage<QelLong> QelBrightSpots(const QelImage<T>& image, const QelImage<QelReal>& gradient,
                                 double threshold, const QelImage<QelBool>& connectivity) {
    return ImageSpots<Bright<T>>(
        "QelBrightSpots",
        "QelMaxMeanGradientHighlights: Dimensions of the connectivity image are not allowed",
        "QelMaxMeanGradientHighlights: Different number of channels", image, gradient, threshold,
        connectivity);
}

template <QelPixelOf<QelSpotPixels> T>
QelImage<QelLong> QelBrightSpots2(const QelImage<T>& image, const QelImage<QelReal>& gradient,
                                  double threshold, const QelImage<QelBool>& connectivity) {
    // Gives the same result and the same refusal texts as QelBrightSpots.
    return QelBrightSpots<T>(image, gradient, threshold, connectivity);
}

template <QelPixelOf<QelSpotPixels> T>
QelImage<QelLong> QelDarkSpots(const QelImage<T>& image, const QelImage<QelReal>& gradient,
                               double threshold, const QelImage<QelBool>& connectivity) {
    return ImageSpots<Dark<T>>(
        "QelDarkSpots", "QelDarkSpots: Dimensions of the connectivity image are not allowed",
        "QelDarkSpots: Different number of channels", image, gradient, threshold, connectivity);
}

template <QelPixelOf<QelSpotPixels> T>
QelImage<QelLong> QelSpots(const QelImage<T>& gradient, double threshold,
                           const QelImage<QelBool>& connectivity) {
    // Checks the channels before the connectivity, the reverse of the order in the other forms.
    if (gradient.GetCSz() != 1)
        throw KvException("QelSpots: it don't allows multichannel gradient images");
    CheckConnectivity(connectivity,
                      "QelSpots: Dimensions of the connectivity image are not allowed");
    // The gradient is both the flooded image and the measured image, so a boundary mean is a mean
    // of flooded values.
    return MeanGradientSpots<Basins<T>>(gradient, gradient, threshold, connectivity);
}

#define QEL_INSTANTIATE_SPOTS(T)                                                                  \
    template QelImage<QelLong> QelBrightSpots<T>(const QelImage<T>&, const QelImage<QelReal>&,    \
                                                 double, const QelImage<QelBool>&);               \
    template QelImage<QelLong> QelBrightSpots2<T>(const QelImage<T>&, const QelImage<QelReal>&,   \
                                                  double, const QelImage<QelBool>&);              \
    template QelImage<QelLong> QelDarkSpots<T>(const QelImage<T>&, const QelImage<QelReal>&,      \
                                               double, const QelImage<QelBool>&);                 \
    template QelImage<QelLong> QelSpots<T>(const QelImage<T>&, double, const QelImage<QelBool>&); \
    template double MarkRegionsMMG<T>(CRegionMMG<T>*, double);                                    \
    template void MarkRegionsSpots<T>(CRegionMMG<T>*, double);                                    \
    template void DrawMarkedBrightRegionsMMG<T>(                                                  \
        const QelDisplacementArray&, const QelDisplacementArray&, CRegionMMG<T>*, int&);          \
    template void DrawMarkedDarkRegionsMMG<T>(const QelDisplacementArray&,                        \
                                              const QelDisplacementArray&, CRegionMMG<T>*, int&)
// Instantiates each public template for every type in QEL_SPOT_PIXELS.
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_SPOTS, QEL_SPOT_PIXELS);
