/*
 * Builds the same kind of region tree as the contrast opening, but scores each region by the mean
 * of a gradient image over its perimeter. It then paints the regions whose score no region inside
 * them beats. The work runs on the overlap of the image and gradient regions. One sweep fills a
 * framed label image and a count, per pixel, of neighbours not yet in a region, and queues the
 * pixels that touch a seed on a max-heap. Each popped pixel lowers its neighbours' counts, takes
 * off the perimeter any labelled neighbour whose count reaches 0, joins the first neighbouring
 * region and merges the others into it. SubtreeBest gives each node the largest score in its
 * subtree, and QelSelectMaxContrast2 walks seed 1's tree, passing beaten nodes and painting those
 * that reach the threshold.
 */
#include "imaging/ops/reconstruction/contrast_open2.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "imaging/core/displacement.h"
#include "imaging/core/globals.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/drawing/paste.h"
#include "imaging/ops/reconstruction/contrast_tree_impl.h"
#include "imaging/ops/regions/region_label.h"
#include "imaging/ops/regions/work_stack.h"
#include "imaging/ops/spots/pixel_heap.h"
#include "imaging/ops/stats/extrema.h"
#include "imaging/ops/stats/local_extrema.h"
#include "imaging/ops/stats/sums.h"
#include "services/kernel/exception.h"

namespace {

using namespace detail::contrast_tree;

// A queued pixel: its image value (the key), its label cell, its count cell, its gradient.
template <class T>
struct FloodEntry {
    const T* in;
    QelLong* lab;
    QelLong* count;
    // The gradient raster has its own offsets (dGrad), which can differ from the image's.
    const double* grad;
};

template <class T>
using Node = CRegionContrast2<T>;

// The subtree maxima below root, computed once each, children before their parent. With memo,
// every node's value is kept there.
template <class T>
double SubtreeBest(const Node<T>* root, std::unordered_map<const Node<T>*, double>* memo) {
    using Iterator = typename KvRefList<Node<T>>::Iterator;
    // Explicit frames replace recursion, so a deep tree needs no deep call stack. Each frame keeps
    // the next child to visit and the best value found so far.
    struct Frame {
        const Node<T>* node;
        Iterator next;
        double best;
    };
    // A frame's best starts at its node's own BestMeanGrad, so the value it ends with covers the
    // node and everything below it.
    std::vector<Frame> stack{{root, root->m_Children.begin(), root->m_BestMeanGrad}};
    for (;;) {
        Frame& top = stack.back();
        // A default-constructed iterator is compared as the end of the child list.
        if (top.next != Iterator()) {
            const Node<T>* child = *top.next;
            // The iterator is advanced before push_back, which may move the frames and leave top
            // dangling.
            ++top.next;
            stack.push_back({child, child->m_Children.begin(), child->m_BestMeanGrad});
            continue;
        }
        // The finished frame is copied out before pop_back destroys it.
        const Frame done = top;
        stack.pop_back();
        // Example: root 0.5 with child A 0.7 (whose own child holds 0.9) and child B 0.2. The memo
        // then holds 0.9 for A's child, 0.9 for A, 0.2 for B and 0.9 for the root.
        if (memo != nullptr) (*memo)[done.node] = done.best;
        if (stack.empty()) return done.best;
        // The larger kept: a NaN already held stays, one offered is passed over.
        double& best = stack.back().best;
        if (done.best > best) best = done.best;
    }
}

// Paints, in walk order, the nodes below root whose best mean no node under them beats and
// reaches the threshold.
template <class T>
void QelSelectMaxContrast2(const Offsets& offsets, Node<T>* root, double minGradient,
                           int& nextLabel) {
    // Every node's subtree maximum is computed once, up front, so each test during the walk is a
    // lookup.
    std::unordered_map<const Node<T>*, double> subtree;
    SubtreeBest<T>(root, &subtree);
    QelWorkStack<PaintEntry<T>> stack(10000);
    QelWorkGuard stackGuard(stack);
    WalkDown(root, [&](Node<T>* node) {
        // The node's own best, then its children's subtree maxima in list order.
        const double best = node->m_BestMeanGrad;
        // subtree[node] includes the node's own best, so it exceeds best only when a node beneath
        // holds a larger mean, and then the walk goes down. In the example, the root and A are
        // passed through, and A's child and B become candidates.
        if (subtree[node] > best) return true;
        // A candidate below the threshold is neither painted nor descended into, since false is
        // returned in both cases.
        if (best >= minGradient) {
            const Node<T>* seed = PaintSeed(node);
            const T level = node->m_BestLevel;
            PaintRegion<T>(offsets, stack, seed->m_pIn, seed->m_pLab, nextLabel, Unpainted,
                           [level](T v) { return v >= level; });
            ++nextLabel;
        }
        return false;
    });
}

}  // namespace

template <QelPixelOf<QelContrastOpenPixels> T>
double QelSubtreeBestGradient(const CRegionContrast2<T>* node) {
    // Returns the largest BestMeanGrad in node's subtree, without keeping a memo.
    return SubtreeBest<T>(node, nullptr);
}

template <QelPixelOf<QelContrastOpenPixels> T>
QelImage<QelLong> QelOpeningAreaMaxContrast2(const QelImage<T>& image,
                                             const QelImage<QelReal>& gradient, int /*area*/,
                                             double minGradient,
                                             const QelImage<QelBool>& connectivity) {
    using Entry = FloodEntry<T>;
    using N = Node<T>;

    const QelRoDRef& con = connectivity.GetRoD();
    if (!con.InP(0, 0, 0, 0) || connectivity.GetCSz() != 1)
        throw KvException(
            "QelOpeningAreaMaxContrast2: Dimensions of the connectivity image are not allowed");
    if (image.GetCSz() != gradient.GetCSz())
        throw KvException("QelOpeningAreaMaxContrast2: Different number of channels");
    // Seed labels reach channel 0 only: other channels would be read unset.
    if (image.GetCSz() != 1)
        throw KvException(
            "QelOpeningAreaMaxContrast2: It only accepts images with one channel (%d)",
            image.GetCSz());

    // Working on the overlap means every pixel swept has both an image value and a gradient.
    const QelRoDRef work = QelRoDIntersection(image.GetRoD(), gradient.GetRoD());
    // c is the number of true pixels in the connectivity, which is the count held by a pixel with
    // no neighbour in any region.
    const QelLong c = QelSum<QelLong>(connectivity);
    // The seeds are found on the image restricted to the overlap.
    const QelImage<T> view(work, image.GetRaster());
    const QelImage<QelLong> seeds = QelRegionLabel(QelLocalMax<T>(view, connectivity), QelCon8);
    const QelLong n = QelMax<QelLong>(seeds);

    const QelRect margins = ReachMargins(con);
    QelImage<QelLong> lab(work, margins, 1, QelUndefinedPixels<QelLong>());
    work.RoD().DrawOutFrame(lab, margins, Frame);
    QelDrawImage(lab, seeds, 0);
    // Neighbours in no region yet, counted in 32-bit cells: any number of them. A count only
    // decides through "is 0" and "is not 0", as byte cells would with fewer than 256.
    QelImage<QelLong> count(work, margins, 1, QelUndefinedPixels<QelLong>());
    // Frame cells of the count image hold c, and region cells start at 0 until the sweep sets each
    // one.
    work.RoD().DrawOutFrame(count, margins, c);
    count.SetPixels(QelLong{0});

    // The label and count images share one layout, so one list serves both.
    QelDisplacementArray labOffsets, inOffsets, gradOffsets;
    // One offset list per raster layout; entry j of each list names the same neighbour.
    inOffsets.FromNonZeroPixels(image.GetRaster(), connectivity);
    labOffsets.FromNonZeroPixels(lab.GetRaster(), connectivity);
    gradOffsets.FromNonZeroPixels(gradient.GetRaster(), connectivity);
    const Offsets offsets{labOffsets.GetStart(), inOffsets.GetStart(),
                          labOffsets.GetEnd() - labOffsets.GetStart()};
    const std::int64_t* const dLab = offsets.lab;
    const std::int64_t* const dIn = offsets.in;
    const std::int64_t* const dGrad = gradOffsets.GetStart();
    const std::ptrdiff_t neighbours = offsets.count;

    KvList<N> nodes;
    RegionTable<N> table(n);
    for (QelLong i = 1; i <= n; ++i) table.Set(i, NewNode(nodes));

    static const T largest = std::numeric_limits<T>::max();
    QelPixelHeap<T, Entry, QelKeyThrough<&Entry::in>> heap;
    heap.Init(Entry{&largest, nullptr, nullptr, nullptr});
    QelWorkGuard heapGuard(heap);

    // One sweep over the overlap, with the label, image, count and gradient rasters in step.
    for (QelGenericSweep4 s(work, lab.GetRaster(), image.GetRaster(), count.GetRaster(),
                            gradient.GetRaster());
         s.GetStart1(); s.Next()) {
        QelLong* l = static_cast<QelLong*>(s.GetStart1());
        const T* in = static_cast<const T*>(s.GetStart2());
        QelLong* k = static_cast<QelLong*>(s.GetStart3());
        const double* g = static_cast<const double*>(s.GetStart4());
        const std::ptrdiff_t run = QelRunPixels<QelLong>(l, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < run; ++i) {
            QelLong open = 0;
            // open counts the neighbours whose label is <= 0: free, queued or frame cells. Marking
            // the current pixel Queued keeps it <= 0, so the counts of later pixels do not change.
            for (std::ptrdiff_t j = 0; j < neighbours; ++j) open += l[i + dLab[j]] <= 0;
            k[i] = open;
            if (l[i] > 0) {
                N* node = table[l[i]];
                const double v = static_cast<double>(in[i]);
                node->m_pIn = in + i;
                node->m_pLab = l + i;
                ++node->m_Area;
                node->m_Sum += v;
                node->m_SqrSum += v * v;
                node->m_GradSum += g[i];
                // A seed pixel with any such neighbour lies on its region's perimeter, whose
                // gradients the score averages.
                if (open > 0) {
                    node->m_FrontierGradSum += g[i];
                    ++node->m_FrontierSize;
                }
            } else if (open < c) {
                l[i] = Queued;
                heap.PushMax(Entry{in + i, l + i, k + i, g + i});
            }
        }
    }
    for (QelLong i = 1; i <= n; ++i) {
        N* node = table[i];
        node->m_Contrast = 0;
        node->m_BestLevel = node->m_CreationLevel = node->m_LastLevel = *node->m_pIn;
        node->m_BestArea = node->m_Area;
        node->m_BestSum = node->m_Sum;
        node->m_BestSqrSum = node->m_SqrSum;
        node->m_BestFrontierSize = node->m_FrontierSize;
        // The starting score is the seed's perimeter mean, which later measurements must beat.
        node->m_BestMeanGrad = node->m_FrontierGradSum / node->m_FrontierSize;
    }

    // The perimeter mean, once per level; a new best keeps the level measured before, the
    // lowest the node's pixels had.
    auto measure = [](N* x, T level) {
        // The node is scored only the first time the flood reaches it at a level, before the
        // popped pixel joins. That is after this level's perimeter removals, though.
        if (x->m_LastLevel == level) return;
        const double m = x->m_FrontierGradSum / x->m_FrontierSize;
        if (m > x->m_BestMeanGrad) {
            x->m_Contrast =
                (x->m_Sum - std::sqrt(x->m_Area * x->m_SqrSum - x->m_Sum * x->m_Sum)) / x->m_Area;
            // Example: a node last measured at 80 and reached at 75 with a better mean keeps
            // BestLevel 80. Painting then takes its pixels >= 80, not the 75s.
            x->m_BestLevel = x->m_LastLevel;
            x->m_BestArea = x->m_Area;
            x->m_BestSum = x->m_Sum;
            x->m_BestSqrSum = x->m_SqrSum;
            x->m_BestFrontierSize = x->m_FrontierSize;
            x->m_BestMeanGrad = m;
        }
        x->m_LastLevel = level;
    };
    // reg (found through label a) meets other (label b) at level.
    auto merge = [&](N* reg, QelLong a, N* other, QelLong b, T level) {
        // MergeRoles decides which node survives. When it asks, this lambda makes a merge node at
        // the current level that takes r's sums and perimeter and holds r as its child.
        const auto [survivor, absorbed] = MergeRoles(reg, other, level, [&](N* r) {
            N* m = NewNode(nodes);
            m->m_Area = r->m_Area;
            m->m_Sum = r->m_Sum;
            m->m_SqrSum = r->m_SqrSum;
            m->m_FrontierSize = r->m_FrontierSize;
            m->m_GradSum = r->m_GradSum;
            m->m_FrontierGradSum = r->m_FrontierGradSum;
            // Setting LastLevel to the level makes the measure calls at this level skip the new
            // node. At the next level its first mean beats -1e99 and records this level as
            // BestLevel.
            m->m_BestLevel = m->m_CreationLevel = m->m_LastLevel = level;
            // Below any mean: its first measurement is its best.
            m->m_BestMeanGrad = -1e99;
            m->m_Children.PushFront(r);
            return m;
        });
        survivor->m_Area += absorbed->m_Area;
        survivor->m_Sum += absorbed->m_Sum;
        survivor->m_SqrSum += absorbed->m_SqrSum;
        // Perimeter sizes and gradient sums add directly, since each labelled pixel belongs to one
        // node.
        survivor->m_FrontierSize += absorbed->m_FrontierSize;
        survivor->m_GradSum += absorbed->m_GradSum;
        survivor->m_FrontierGradSum += absorbed->m_FrontierGradSum;
        // Made at one level, they are one node: the absorbed one leaves the tree.
        if (survivor->m_CreationLevel == absorbed->m_CreationLevel)
            survivor->m_Children.Concat(absorbed->m_Children);
        else
            survivor->m_Children.PushFront(absorbed);
        // Both labels now lead to the survivor.
        table.Join(a, b, survivor);
        return survivor;
    };

    while (!heap.EmptyP()) {
        const Entry p = heap.Top();
        heap.PopMax();
        const T level = *p.in;
        N* reg = nullptr;
        QelLong regLabel = 0;
        for (std::ptrdiff_t j = 0; j < neighbours; ++j) {
            QelLong* ql = p.lab + dLab[j];
            QelLong* qk = p.count + dLab[j];
            // p is about to join a region, so each neighbour has one fewer neighbour outside every
            // region. Frame and queued cells are decremented as well.
            --*qk;
            const QelLong l = *ql;
            // A free neighbour is queued with its own label, count and gradient cells, all found
            // through the same offset j.
            if (l == 0) {
                *ql = Queued;
                heap.PushMax(Entry{p.in + dIn[j], ql, qk, p.grad + dGrad[j]});
                continue;
            }
            if (l < 0) continue;
            N* node = table[l];
            // A labelled neighbour with no free neighbour left drops off the perimeter. Its
            // gradient is read through p's gradient pointer and offset j.
            if (*qk == 0) {
                // q leaves its node's perimeter.
                --node->m_FrontierSize;
                node->m_FrontierGradSum -= p.grad[dGrad[j]];
            }
            if (reg == nullptr) {
                // Scoring comes before p's value and gradient are added, so the node is measured
                // without p.
                measure(node, level);
                *p.lab = l;
                const double v = static_cast<double>(level);
                ++node->m_Area;
                node->m_Sum += v;
                node->m_SqrSum += v * v;
                node->m_GradSum += *p.grad;
                // p joins the perimeter only if some of its neighbours have not yet joined a
                // region.
                if (*p.count != 0) {
                    ++node->m_FrontierSize;
                    node->m_FrontierGradSum += *p.grad;
                }
                reg = node;
                regLabel = l;
            } else if (node != reg) {
                measure(node, level);
                // The merged node becomes reg for the rest of p's neighbours.
                reg = merge(reg, regLabel, node, l, level);
            }
        }
        // A pixel next to no region (only a connectivity that is not symmetric makes one) keeps
        // -1 and is counted nowhere.
    }

    // The flood's labels are wiped, so only the labels painted by the selection reach the result.
    lab.SetPixels(QelLong{0});
    int nextLabel = 1;
    // table[1] leads to the node at the top of seed 1's tree. With no seed nothing is painted and
    // the result stays 0.
    if (n >= 1) QelSelectMaxContrast2<T>(offsets, table[1], minGradient, nextLabel);
    return lab;
}

// Instantiates both functions for each pixel type in QEL_CONTRAST_OPEN_PIXELS.
#define QEL_INSTANTIATE_CONTRAST_OPEN2(T)                                                     \
    template QelImage<QelLong> QelOpeningAreaMaxContrast2<T>(                                 \
        const QelImage<T>&, const QelImage<QelReal>&, int, double, const QelImage<QelBool>&); \
    template double QelSubtreeBestGradient<T>(const CRegionContrast2<T>*);
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_CONTRAST_OPEN2, QEL_CONTRAST_OPEN_PIXELS)
