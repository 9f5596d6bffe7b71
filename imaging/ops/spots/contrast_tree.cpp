/*
 * Builds the component tree of an image's bright structures with each node's border contrast, then
 * chooses and labels bright spots over it. QelBrightSpotsGen floods the image into linked
 * CRegionGen nodes and returns the root. QelBrightSpotsContrast runs the whole chain: contrast
 * image, tree, mean border contrast, selection against the threshold, painting, then display. The
 * walks share m_MeanContrast, m_Selected and m_Label, so selection needs the mean contrast set
 * first, and the contrast table reads only labels that painting wrote.
 */
#include "imaging/ops/spots/contrast_tree.h"

#include <cmath>
#include <iostream>
#include <memory>
#include <vector>

#include "imaging/core/task_pattern.h"
#include "imaging/ops/arith/additive.h"
#include "imaging/ops/drawing/display.h"
#include "imaging/ops/morphology/box.h"
#include "imaging/ops/pointwise/lut.h"
#include "imaging/ops/regions/region_label.h"
#include "imaging/ops/regions/region_tree.h"
#include "imaging/ops/spots/component_flood.h"
#include "services/kernel/exception.h"

namespace {

using namespace detail::spot_tree;
using detail::region_tree::PaintEntry;

template <class T>
using Node = CRegionGen<T>;

// Source name handed to the verification check in QelBrightSpotsGen.
constexpr const char* Source = "highlights";

}  // namespace

template <class T, class R>
CRegionGen<T>* QelBrightSpotsGen(const QelImage<T>& image, const QelImage<R>& contrast,
                                 QelImage<QelLong>& labels, const QelImage<QelBool>& connectivity) {
    std::cout << ">>QelBrightSpotsGen" << std::endl;
    CheckConnectivityShape(
        connectivity, "QelBrightSpotsGen: Dimensions of the connectivity image are not allowed");
    if (image.GetCSz() != contrast.GetCSz())
        throw KvException("QelBrightSpotsGen: Different number of channels");
    // Seed labels reach channel 0 only: other channels would be flooded from nothing.
    if (image.GetCSz() != 1)
        throw KvException("QelBrightSpotsGen: It only accepts images with one channel (%d)",
                          image.GetCSz());
    // Seeds, flood and labels cover only R, the part that image and contrast share; both are cut
    // to the same R so that they are indexed alike.
    const QelRoDRef region = QelRoDIntersection(image.GetRoD(), contrast.GetRoD());
    const QelImage<T> in = image.Cut(region);
    const QelImage<QelLong> seeds = SeedLabels<true>(in, connectivity);
    // The callback gets the table from seed label to node after the flood. When entries 1 to Size
    // all name one node, every seed ended in one tree and no check fires.
    Node<T>* root = FloodComponents<Node<T>>(
        in, contrast.Cut(region), labels, connectivity, seeds, [](const auto& table) {
            // One box for a region that fell apart, however many trees it left.
            for (QelLong i = 2; i <= table.Size(); ++i)
                if (table[i - 1] != table[i]) {
                    KvVerifyFun("labels[i-1].m_pRegion==labels[i].m_pRegion", Source, 2316,
                                nullptr);
                    break;
                }
        });
    // The reset walk sets each child's parent but never the root's own, so the root's is cleared
    // here first.
    root->m_pParent = nullptr;
    RegionGenResetSelection(root);
    std::cout << "<<QelBrightSpotsGen" << std::endl;
    return root;
}

template <class T>
void RegionGenResetSelection(CRegionGen<T>* node) {
    detail::region_tree::WalkLinked(node, [](Node<T>* x) {
        x->m_Selected = false;
        for (Node<T>* c = x->m_pChild; c != nullptr; c = c->m_pSibling) c->m_pParent = x;
        return true;
    });
}

template <class T>
void RegionGenMeanContrast(CRegionGen<T>* node) {
    detail::region_tree::WalkLinked(node, [](Node<T>* x) {
        // For example, a border contrast sum of 12 over 4 border pixels gives 3. A node with no
        // border pixels divides by zero, and RegionGenSelect then scores the non-finite value this
        // leaves.
        x->m_MeanContrast = x->m_BorderContrast / static_cast<double>(x->m_NBorder);
        return true;
    });
}

template <class T>
double RegionGenSelect(CRegionGen<T>* node, double t) {
    // Post-order with an explicit stack: a frame holds the threshold its children get and the
    // total they return.
    struct Frame {
        Node<T>* node;
        Node<T>* next;
        // s is the node's score, t the threshold it received, and total the sum of what its
        // children returned.
        double s, t, total;
    };
    auto enter = [](Node<T>* x, double tIn) {
        return Frame{x, x->m_pChild, static_cast<double>(x->m_NPixels) * x->m_MeanContrast, tIn,
                     0.0};
    };
    std::vector<Frame> pending{enter(node, t)};
    double result = 0;
    while (!pending.empty()) {
        Frame& f = pending.back();
        if (Node<T>* child = f.next) {
            f.next = child->m_pSibling;
            // The larger of the node's score and its threshold; a score that is not a number
            // passes the threshold on.
            pending.push_back(enter(child, std::isnan(f.s) || f.s <= f.t ? f.t : f.s));
            continue;
        }
        Node<T>* x = f.node;
        double r;
        // Example with t = 10: a node scoring 30 passes 30 to its children, and leaves scoring 12
        // and 25 fail it and return 0, so the node is selected and returns 30. A node scoring 5
        // passes 10 instead, its leaf scoring 20 is selected and returns 20, and the parent, below
        // 10, returns 20. A not-a-number score fails both tests.
        if (f.s >= f.t && f.total <= f.s) {
            x->m_Selected = true;
            r = f.s;
        } else {
            r = f.total;
        }
        pending.pop_back();
        if (pending.empty())
            result = r;
        else
            pending.back().total += r;
    }
    return result;
}

template <class T>
void RegionGenPaint(const QelDisplacementArray& labelOffsets,
                    const QelDisplacementArray& imageOffsets, CRegionGen<T>* node, int& counter) {
    // The first callback takes only selected nodes and stamps each with the counter as it stands
    // when the node is reached. The second admits image values at or above the node's level. The
    // third admits label cells that are not negative and do not already hold that label.
    PaintChosen<T>(
        labelOffsets, imageOffsets, node, counter, true, PaintChecks{1944, 1945},
        [&counter](Node<T>* x) {
            if (x->m_Selected) x->m_Label = counter;
            return x->m_Selected;
        },
        [](T v, Node<T>* x) { return v >= x->m_Level; },
        [](QelLong l, QelLong label) { return l != label && l >= 0; });
}

template <class T>
int RegionGenMaxLabel(CRegionGen<T>* node) {
    int best = 0;
    detail::region_tree::WalkLinked(node, [&](Node<T>* x) {
        if (x->m_Selected && x->m_Label > best) best = x->m_Label;
        return true;
    });
    return best;
}

template <class T>
void RegionGenFillTable(CRegionGen<T>* node, QelImage<QelReal>& table) {
    const QelRoDRef& r = table.GetRoD();
    detail::region_tree::WalkLinked(node, [&](Node<T>* x) {
        if (x->m_Selected && r.InP(x->m_Label, 0, 0, 0))
            table(x->m_Label, 0, 0, 0, 0) = x->m_MeanContrast;
        return true;
    });
}

template <class T>
QelImage<QelLong> RegionGenContrastTable(CRegionGen<T>* root) {
    const int last = RegionGenMaxLabel(root);
    // One real entry for each x from 0 to the largest label, all 0.0, so label 0 and labels with
    // no selected node read 0.
    QelImage<QelReal> table(QelRect{0, 0, 0, 0, last, 0, 0, 0}, 1, 0.0);
    RegionGenFillTable(root, table);
    return table;
}

template <class T>
QelImage<QelLong> QelBrightSpotsContrast(const QelImage<T>& image, double threshold,
                                         const QelImage<QelBool>& connectivity) {
    // A pixel's contrast is the brightest value in its 3 x 3 neighbourhood minus its own: 0 on a
    // local maximum, and never negative, since the box contains the pixel itself.
    const QelImage<T> contrast = QelDilateEx<T>(image, QelRect{-1, -1, 0, 0, 1, 1, 0, 0}) - image;
    QelImage<QelLong> result;
    std::unique_ptr<Node<T>> root(QelBrightSpotsGen<T, T>(image, contrast, result, connectivity));
    result.SetPixels(QelLong{0});
    RegionGenMeanContrast(root.get());
    RegionGenSelect(root.get(), threshold);
    QelDisplacementArray resultOffsets, imageOffsets;
    // The same connectivity gives different offsets in the label and image rasters, so each array
    // is built from its own raster.
    resultOffsets.FromNonZeroPixels(result.GetRaster(), connectivity);
    imageOffsets.FromNonZeroPixels(image.GetRaster(), connectivity);
    int counter = 1;
    RegionGenPaint(resultOffsets, imageOffsets, root.get(), counter);

    // Each label is mapped through the table to its node's mean contrast, giving the contrast map
    // shown beside the labels.
    const QelImage<QelReal> map =
        QelLut<QelLong, QelLong>(result, RegionGenContrastTable(root.get()), 0);
    const QelImage<QelByte> colour = QelLabelColor(result);
    const QelGenericImage* shown[] = {&image, &colour, &map, nullptr};
    QelDisplay("QelBrightSpotsContrast", shown);
    return result;
}

// Only byte instantiations are defined, so other pixel types find no definition at link time.
template CRegionGen<QelByte>* QelBrightSpotsGen<QelByte, QelByte>(const QelImage<QelByte>&,
                                                                  const QelImage<QelByte>&,
                                                                  QelImage<QelLong>&,
                                                                  const QelImage<QelBool>&);
template QelImage<QelLong> QelBrightSpotsContrast<QelByte>(const QelImage<QelByte>&, double,
                                                           const QelImage<QelBool>&);
template void RegionGenMeanContrast<QelByte>(CRegionGen<QelByte>*);
template double RegionGenSelect<QelByte>(CRegionGen<QelByte>*, double);
template void RegionGenPaint<QelByte>(const QelDisplacementArray&, const QelDisplacementArray&,
                                      CRegionGen<QelByte>*, int&);
template int RegionGenMaxLabel<QelByte>(CRegionGen<QelByte>*);
template void RegionGenFillTable<QelByte>(CRegionGen<QelByte>*, QelImage<QelReal>&);
template QelImage<QelLong> RegionGenContrastTable<QelByte>(CRegionGen<QelByte>*);
template void RegionGenResetSelection<QelByte>(CRegionGen<QelByte>*);
