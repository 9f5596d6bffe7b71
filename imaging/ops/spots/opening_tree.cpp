/*
 * Builds a tree of bright components flooded from an image's local maxima, with a gradient image
 * read alongside. Each node gets the mean gradient over its border when its area lies within a
 * range. Nodes whose mean matches what their children offer and reaches a threshold are selected,
 * and the topmost selected ones are painted. QelMaxGradOpeningArea calls the steps in the order
 * they depend on each other. QelBrightSpotsMGOA builds the tree and the label raster,
 * RegionMGOAMeanGradient fills the m_MeanGrad that RegionMGOASelect reads, and RegionMGOAPaint
 * reads m_Selected.
 */
#include "imaging/ops/spots/opening_tree.h"

#include <limits>
#include <memory>
#include <vector>

#include "imaging/core/task_pattern.h"
#include "imaging/ops/regions/region_label.h"
#include "imaging/ops/regions/region_tree.h"
#include "imaging/ops/spots/component_flood.h"
#include "imaging/ops/stats/local_extrema.h"
#include "services/kernel/exception.h"

namespace {

using namespace detail::spot_tree;
using detail::region_tree::PaintEntry;

template <class T, class R>
using Node = CRegionMGOA<T, R>;

}  // namespace

template <QelPixelOf<QelOpeningTreePixels> T, QelPixelOf<QelOpeningTreeGradients> R>
CRegionMGOA<T, R>* QelBrightSpotsMGOA(const QelImage<T>& image, const QelImage<R>& gradient,
                                      QelImage<QelLong>& labels,
                                      const QelImage<QelBool>& connectivity) {
    // The flood reads the gradient at every pixel of the image, in every channel.
    const QelRoDRef& region = image.GetRoD();
    // Refused when the gradient has fewer channels than the image or misses any pixel of its
    // region; the intersection is smaller than the region exactly then.
    if (gradient.GetCSz() < image.GetCSz() ||
        QelRoDIntersection(region, gradient.GetRoD()).NPixels() != region.NPixels())
        throw KvException("QelBrightSpotsMGOA: the gradient image does not cover the image");
    // Seeds are the connected components of the local maxima under the same connectivity.
    const QelImage<QelLong> seeds =
        QelRegionLabel(QelLocalMax<T>(image, connectivity), connectivity);
    // labels receives the flood's label image, whose raster the painting offsets are later built
    // on.
    Node<T, R>* root = FloodComponents<Node<T, R>>(image, gradient, labels, connectivity, seeds,
                                                   [](const auto&) {});
    root->m_pParent = nullptr;
    // Clears the selections and sets the parent links below the root, which only the root got
    // above.
    RegionMGOAResetSelection(root);
    return root;
}

template <QelPixelOf<QelOpeningTreePixels> T, QelPixelOf<QelOpeningTreeGradients> R>
void RegionMGOAResetSelection(CRegionMGOA<T, R>* node) {
    detail::region_tree::WalkLinked(node, [](Node<T, R>* x) {
        x->m_Selected = false;
        // Each child is pointed at x when x is visited.
        for (Node<T, R>* c = x->m_pChild; c != nullptr; c = c->m_pSibling) c->m_pParent = x;
        return true;
    });
}

template <QelPixelOf<QelOpeningTreePixels> T, QelPixelOf<QelOpeningTreeGradients> R>
void RegionMGOAMeanGradient(CRegionMGOA<T, R>* node, int minArea, int maxArea) {
    detail::region_tree::WalkLinked(node, [=](Node<T, R>* x) {
        // Example: a border gradient of 30 over 6 border pixels with an area of 50, inside [10,
        // 100], gives 5. Outside the range the mean is lowest(), so a finite threshold never
        // selects the node.
        x->m_MeanGrad = minArea <= x->m_NPixels && x->m_NPixels <= maxArea
                            ? x->m_BorderGrad / static_cast<double>(x->m_NBorder)
                            : std::numeric_limits<double>::lowest();
        return true;
    });
}

template <QelPixelOf<QelOpeningTreePixels> T, QelPixelOf<QelOpeningTreeGradients> R>
double RegionMGOASelect(CRegionMGOA<T, R>* node, double t) {
    // Post-order with an explicit stack: a frame counts its children and sums what they return.
    struct Frame {
        Node<T, R>* node;
        Node<T, R>* next;
        int k;
        double s;
    };
    std::vector<Frame> pending{{node, node->m_pChild, 0, 0.0}};
    double result = 0;
    while (!pending.empty()) {
        Frame& f = pending.back();
        // Children are pushed one at a time, and a frame finishes only once its child list is used
        // up.
        if (Node<T, R>* child = f.next) {
            f.next = child->m_pSibling;
            pending.push_back({child, child->m_pChild, 0, 0.0});
            continue;
        }
        Node<T, R>* x = f.node;
        const double m = x->m_MeanGrad;
        double r;
        // A leaf is selected when its mean reaches t, and it passes its mean up.
        if (f.k == 0) {
            x->m_Selected = m >= t;
            r = m;
        } else {
            // Example: children returning 4 and 6 give a = 5. A mean of 5 wins (a tie goes to the
            // node) and returns 5, while a mean of 3 loses and also returns 5.
            const double a = f.s / f.k;
            x->m_Selected = !(a > m) && m >= t;
            r = m > a ? m : a;
        }
        pending.pop_back();
        // The last frame popped is node's own, and its value is returned.
        if (pending.empty()) {
            result = r;
        } else {
            ++pending.back().k;
            pending.back().s += r;
        }
    }
    return result;
}

template <QelPixelOf<QelOpeningTreePixels> T, QelPixelOf<QelOpeningTreeGradients> R>
void RegionMGOAPaint(const QelDisplacementArray& labelOffsets,
                     const QelDisplacementArray& imageOffsets, CRegionMGOA<T, R>* node,
                     int& counter) {
    // Only the topmost selected nodes: the walk stops below a painted one.
    PaintChosen<T>(
        labelOffsets, imageOffsets, node, counter, false, PaintChecks{},
        [&counter](Node<T, R>* x) {
            // The node records the counter value current when it is chosen.
            if (x->m_Selected) x->m_Label = counter;
            return x->m_Selected;
        },
        [](T v, Node<T, R>* x) { return v >= x->m_Level; },
        [](QelLong l, QelLong label) { return l != label && l >= 0; });
}

template <QelPixelOf<QelOpeningTreePixels> T, QelPixelOf<QelOpeningTreeGradients> R>
QelImage<QelLong> QelMaxGradOpeningArea(const QelImage<T>& image, const QelImage<R>& gradient,
                                        int minArea, int maxArea, double threshold,
                                        const QelImage<QelBool>& connectivity) {
    CheckConnectivityShape(
        connectivity,
        "QelMaxGradOpeningArea: Dimensions of the connectivity image are not allowed");
    // Only single-channel images are accepted, checked after the connectivity's shape.
    if (image.GetCSz() != 1 || gradient.GetCSz() != 1)
        throw KvException("QelMaxGradOpeningArea: mutichannel images are not allowed");
    const QelRoDRef region = QelRoDIntersection(image.GetRoD(), gradient.GetRoD());
    // Both images are cut to the common region, so QelBrightSpotsMGOA's coverage check holds.
    const QelImage<T> in = image.Cut(region);
    QelImage<QelLong> result;
    // The tree is released through the root's destructor on return or on a throw.
    std::unique_ptr<Node<T, R>> root(
        QelBrightSpotsMGOA<T, R>(in, gradient.Cut(region), result, connectivity));
    RegionMGOAMeanGradient(root.get(), minArea, maxArea);
    RegionMGOASelect(root.get(), threshold);
    QelDisplacementArray resultOffsets, imageOffsets;
    // Offsets are built per raster, since the flood's framed result may lay out pixels differently
    // from the image.
    imageOffsets.FromNonZeroPixels(in.GetRaster(), connectivity);
    resultOffsets.FromNonZeroPixels(result.GetRaster(), connectivity);
    // The result is cleared after its raster is used for offsets, so only painted nodes carry
    // labels.
    result.SetPixels(QelLong{0});
    int counter = 1;
    RegionMGOAPaint(resultOffsets, imageOffsets, root.get(), counter);
    return result;
}

#define QEL_INSTANTIATE_OPENING_TREE(T, R)                                                        \
    template CRegionMGOA<T, R>* QelBrightSpotsMGOA<T, R>(                                         \
        const QelImage<T>&, const QelImage<R>&, QelImage<QelLong>&, const QelImage<QelBool>&);    \
    template QelImage<QelLong> QelMaxGradOpeningArea<T, R>(                                       \
        const QelImage<T>&, const QelImage<R>&, int, int, double, const QelImage<QelBool>&);      \
    template void RegionMGOAMeanGradient<T, R>(CRegionMGOA<T, R>*, int, int);                     \
    template double RegionMGOASelect<T, R>(CRegionMGOA<T, R>*, double);                           \
    template void RegionMGOAPaint<T, R>(const QelDisplacementArray&, const QelDisplacementArray&, \
                                        CRegionMGOA<T, R>*, int&);                                \
    template void RegionMGOAResetSelection<T, R>(CRegionMGOA<T, R>*)
#define QEL_INSTANTIATE_OPENING_TREE_LONG(T) QEL_INSTANTIATE_OPENING_TREE(T, QelLong)
#define QEL_INSTANTIATE_OPENING_TREE_REAL(T) QEL_INSTANTIATE_OPENING_TREE(T, QelReal)
// Each pixel type is paired with both gradient types.
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_OPENING_TREE_LONG, QEL_OPENING_TREE_PIXELS);
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_OPENING_TREE_REAL, QEL_OPENING_TREE_PIXELS);
