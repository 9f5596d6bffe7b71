/*
 * Builds a tree of regions over a one-channel image and paints its high-contrast regions into a
 * label image. The regional maxima become seed nodes whose labels are written into a framed label
 * image. Their free neighbours go on a max-heap keyed by image value. Each popped pixel joins the
 * first region next to it, merges any other neighbouring region into that one, and queues its own
 * free neighbours. `measure` scores a region when the flood first reaches it at a level, and
 * `merge` folds the sums and children into the survivor. After the flood the labels are cleared
 * and `QelSelectMaxContrast` walks seed 1's tree to paint the chosen nodes.
 */
#include "imaging/ops/reconstruction/contrast_open.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <limits>

#include "imaging/core/convert.h"
#include "imaging/core/displacement.h"
#include "imaging/core/globals.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/drawing/paste.h"
#include "imaging/ops/reconstruction/contrast_tree_impl.h"
#include "imaging/ops/regions/region_label.h"
#include "imaging/ops/regions/work_stack.h"
#include "imaging/ops/spots/pixel_heap.h"
#include "imaging/ops/stats/extrema.h"
#include "imaging/ops/stats/local_extrema.h"
#include "services/kernel/exception.h"

namespace {

using namespace detail::contrast_tree;

// Levels enter the trace as 32-bit integers, a double truncated toward zero, NaN and values
// beyond the range through the image conversions' saturation.
template <class T>
int TraceLevel(T v) {
    // Example: a double 7.9 prints as 7 and -7.9 as -7, so a printed level can differ from the
    // image value.
    return QelConvertPixel<QelLong>(v);
}

// Paints the nodes below `root` whose contrast reaches the threshold, in walk order (a node
// before its children, children newest first), not descending below a painted node.
template <class T>
void QelSelectMaxContrast(const Offsets& offsets, CRegionContrast<T>* root, double minContrast,
                          int& nextLabel) {
    using Node = CRegionContrast<T>;
    // Nodes below the threshold print their contrast and area; painted nodes print a ">>" line and
    // then the count PaintRegion returns.
    std::ostream& trace = std::cout;
    // One work stack serves every PaintRegion call of this walk.
    QelWorkStack<PaintEntry<T>> stack(10000);
    QelWorkGuard stackGuard(stack);
    WalkDown(root, [&](Node* node) {
        // Returning true lets WalkDown go on into the node's children. Returning false after
        // painting keeps it out of the painted node's subtree.
        if (node->m_Contrast < minContrast) {
            trace << node->m_Contrast << " " << node->m_Area << std::endl;
            return true;
        }
        trace << ">> Contrast: " << node->m_Contrast
              << " Level:" << TraceLevel(node->m_ContrastLevel) << " Area:" << node->m_Area
              << std::endl;
        const Node* seed = PaintSeed(node);
        const T level = node->m_ContrastLevel;
        // The strict > matches measure, which scores a level before any pixel at that level joins.
        // The paint therefore takes the pixels above the recorded level that are connected to the
        // seed.
        const long long count = PaintRegion<T>(offsets, stack, seed->m_pIn, seed->m_pLab, nextLabel,
                                               Unpainted, [level](T v) { return v > level; });
        trace << "Marcados: " << count << std::endl;
        // Each painted node takes the next label, whatever count its paint returned.
        ++nextLabel;
        return false;
    });
}

}  // namespace

template <QelPixelOf<QelContrastOpenPixels> T>
QelImage<QelLong> QelOpeningAreaMaxContrast(const QelImage<T>& image, int /*area*/,
                                            double minContrast,
                                            const QelImage<QelBool>& connectivity) {
    using Node = CRegionContrast<T>;
    std::ostream& trace = std::cout;

    const QelRoDRef& con = connectivity.GetRoD();
    if (!con.InP(0, 0, 0, 0) || connectivity.GetCSz() != 1)
        throw KvException(
            "QelOpeningAreaMaxContrast: Dimensions of the connectivity image are not allowed");
    // Seed labels reach channel 0 only: other channels would be read unset.
    if (image.GetCSz() != 1)
        throw KvException("QelOpeningAreaMaxContrast: It only accepts images with one channel (%d)",
                          image.GetCSz());

    // Regional maxima under the connectivity, labelled as 8-connected components; n is the largest
    // label, and 0 means there are no seeds.
    const QelImage<QelLong> seeds = QelRegionLabel(QelLocalMax<T>(image, connectivity), QelCon8);
    const QelLong n = QelMax<QelLong>(seeds);

    const QelRoDRef& region = image.GetRoD();
    // The frame is as wide as the connectivity reaches, so every neighbour offset from a region
    // pixel lands on a cell. The flood's checks for 0 and for a positive label both pass over
    // frame cells.
    const QelRect margins = ReachMargins(con);
    QelImage<QelLong> lab(region, margins, 1, QelUndefinedPixels<QelLong>());
    region.RoD().DrawOutFrame(lab, margins, Frame);
    // Seed labels go into channel 0. Every other region cell keeps 0, which the flood reads as not
    // yet reached.
    QelDrawImage(lab, seeds, 0);

    QelDisplacementArray labOffsets, inOffsets;
    // One connectivity gives an offset list per raster, because their strides can differ; entry k
    // of each list points at the same neighbour.
    inOffsets.FromNonZeroPixels(image.GetRaster(), connectivity);
    labOffsets.FromNonZeroPixels(lab.GetRaster(), connectivity);
    const Offsets offsets{labOffsets.GetStart(), inOffsets.GetStart(),
                          labOffsets.GetEnd() - labOffsets.GetStart()};
    const std::int64_t* const dLab = offsets.lab;
    const std::int64_t* const dIn = offsets.in;

    trace << "Preparar los contadores" << std::endl;
    KvList<Node> nodes;
    RegionTable<Node> table(n);
    // Node i starts as the region of seed label i. The table maps labels to nodes, and merges
    // repoint those labels.
    for (QelLong i = 1; i <= n; ++i) table.Set(i, NewNode(nodes));

    trace << "Crear el heap" << std::endl;
    static const T largest = std::numeric_limits<T>::max();
    QelPixelHeap<T, PaintEntry<T>, QelKeyThrough<&PaintEntry<T>::in>> heap;
    heap.Init(PaintEntry<T>{&largest, nullptr});
    QelWorkGuard heapGuard(heap);

    trace << "push initial pixels on the heap and count pixels" << std::endl;
    // The sweep moves run by run over the region, with the label and image rasters in step.
    for (QelGenericSweep2 s(region, lab.GetRaster(), image.GetRaster()); s.GetStart1(); s.Next()) {
        QelLong* l = static_cast<QelLong*>(s.GetStart1());
        const T* in = static_cast<const T*>(s.GetStart2());
        const std::ptrdiff_t run = QelRunPixels<QelLong>(l, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < run; ++i) {
            if (l[i] <= 0) continue;
            Node* node = table[l[i]];
            const double v = static_cast<double>(in[i]);
            // Each seed pixel overwrites these pointers, so they end at the label's last pixel in
            // sweep order. That pixel's value becomes the node's starting level below.
            node->m_pIn = in + i;
            node->m_pLab = l + i;
            ++node->m_Area;
            node->m_Sum += v;
            node->m_SqrSum += v * v;
            for (std::ptrdiff_t k = 0; k < offsets.count; ++k) {
                QelLong* q = l + i + dLab[k];
                // Marking a free neighbour Queued before pushing it means a pixel next to several
                // seed pixels enters the heap only once.
                if (*q != 0) continue;
                *q = Queued;
                heap.PushMax(PaintEntry<T>{in + i + dIn[k], q});
            }
        }
    }

    trace << "Inicialización de los contrastes de los contadores" << std::endl;
    // Every level starts at the seed pixel's value and the best contrast starts at 0, so a
    // measured contrast must be positive to be kept.
    for (QelLong i = 1; i <= n; ++i) {
        Node* node = table[i];
        node->m_Contrast = 0;
        node->m_ContrastLevel = node->m_CreationLevel = node->m_LastLevel = *node->m_pIn;
        node->m_ContrastArea = node->m_Area;
    }

    // The contrast, once per level: the mean minus the population standard deviation.
    auto measure = [&trace](Node* x, T level) {
        // The node is scored only the first time the flood reaches it at a level, before the
        // popped pixel is added. Example: the values 10 and 20 give (30 - sqrt(2 * 500 - 900)) / 2
        // = 10, which is the mean 15 minus the deviation 5.
        if (x->m_LastLevel == level) return;
        const double c =
            (x->m_Sum - std::sqrt(x->m_Area * x->m_SqrSum - x->m_Sum * x->m_Sum)) / x->m_Area;
        if (c > x->m_Contrast) {
            x->m_Contrast = c;
            x->m_ContrastLevel = level;
            x->m_ContrastArea = x->m_Area;
            trace << "(" << TraceLevel(level) << "," << c << ")";
        }
        x->m_LastLevel = level;
    };
    // reg (found through label a) meets other (label b) at level.
    auto merge = [&](Node* reg, QelLong a, Node* other, QelLong b, T level) {
        // MergeRoles decides which node survives. When it asks, this lambda makes a merge node at
        // the current level that carries r's sums and holds r as its child.
        const auto [survivor, absorbed] = MergeRoles(reg, other, level, [&](Node* r) {
            Node* m = NewNode(nodes);
            m->m_Area = r->m_Area;
            m->m_Sum = r->m_Sum;
            m->m_SqrSum = r->m_SqrSum;
            m->m_CreationLevel = m->m_LastLevel = level;
            m->m_Children.PushFront(r);
            return m;
        });
        survivor->m_Area += absorbed->m_Area;
        survivor->m_Sum += absorbed->m_Sum;
        survivor->m_SqrSum += absorbed->m_SqrSum;
        // The survivor's best contrast is reset, so only measurements taken after the merge count
        // for the joined region.
        survivor->m_Contrast = 0;
        survivor->m_ContrastLevel = T{};
        survivor->m_Children.PushFront(absorbed);
        // Both labels now lead to the survivor, so a later lookup through either one finds the
        // merged region.
        table.Join(a, b, survivor);
        return survivor;
    };

    trace << "Propagación" << std::endl;
    // c holds the last printed level. It starts at T{}, so a first level equal to T{} prints
    // nothing.
    T c{};
    while (!heap.EmptyP()) {
        const PaintEntry<T> p = heap.Top();
        heap.PopMax();
        const T level = *p.in;
        if (level != c) {
            trace << TraceLevel(level) << " ";
            c = level;
        }
        // reg is the first region met among p's neighbours. p takes its label, and each other
        // region met afterwards is merged into it at p's level.
        Node* reg = nullptr;
        QelLong regLabel = 0;
        for (std::ptrdiff_t k = 0; k < offsets.count; ++k) {
            QelLong* q = p.lab + dLab[k];
            const QelLong l = *q;
            // A free neighbour is queued. Queued and frame cells fall through both branches.
            if (l == 0) {
                *q = Queued;
                heap.PushMax(PaintEntry<T>{p.in + dIn[k], q});
            } else if (l > 0) {
                Node* node = table[l];
                if (reg == nullptr) {
                    // Scoring comes before p's value is added, so the level is recorded against
                    // the region without p.
                    measure(node, level);
                    *p.lab = l;
                    const double v = static_cast<double>(level);
                    ++node->m_Area;
                    node->m_Sum += v;
                    node->m_SqrSum += v * v;
                    reg = node;
                    regLabel = l;
                } else if (node != reg) {
                    measure(node, level);
                    trace << "U" << std::flush;
                    // The merged node becomes reg, so the rest of p's neighbours merge into it.
                    reg = merge(reg, regLabel, node, l, level);
                }
            }
        }
        // Only a connectivity that is not symmetric leaves a queued pixel next to no region.
        if (reg == nullptr) KvVerifyFun("pRegion!=NULL", "mathmorph", 2213, nullptr);
    }
    trace << std::endl;
    trace << "Seleccionar los maximos contrastes" << std::endl;
    QelLong regions = 0;
    // Counts the label pairs i - 1 and i that end in different nodes. The result is only printed.
    for (QelLong i = 2; i <= n; ++i) regions += table[i] != table[i - 1];
    trace << "Etiquetas: " << n << std::endl;
    trace << "Regiones: " << regions << std::endl;

    // The flood's labels are wiped, so only the labels painted by the selection reach the result.
    lab.SetPixels(QelLong{0});
    int nextLabel = 1;
    // table[1] now leads to the node at the top of seed 1's tree. With no seed nothing is painted
    // and the result stays 0.
    if (n >= 1) QelSelectMaxContrast<T>(offsets, table[1], minContrast, nextLabel);
    return lab;
}

// Instantiates the operation once for each pixel type in QEL_CONTRAST_OPEN_PIXELS.
#define QEL_INSTANTIATE_CONTRAST_OPEN(T)                                                     \
    template QelImage<QelLong> QelOpeningAreaMaxContrast<T>(const QelImage<T>&, int, double, \
                                                            const QelImage<QelBool>&)
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_CONTRAST_OPEN, QEL_CONTRAST_OPEN_PIXELS);
