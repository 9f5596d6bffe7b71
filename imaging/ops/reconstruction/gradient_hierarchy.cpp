#include "imaging/ops/reconstruction/gradient_hierarchy.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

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
#include "imaging/ops/stats/sums.h"
#include "services/kernel/exception.h"

namespace detail {

// Label cells beside the basin labels 1..n.
constexpr QelLong GradientFrame = -2;
constexpr QelLong GradientQueued = -1;

// A queued pixel: its label cell, its counter cell and its image value, the key.
template <class T>
struct GradientEntry {
    QelLong* lab;
    QelLong* count;
    const T* in;
};
template <class T>
using GradientHeap = QelPixelHeap<T, GradientEntry<T>, QelKeyThrough<&GradientEntry<T>::in>>;

using region_tree::PaintEntry;

// Levels enter the trace as 32-bit integers, a double truncated as the image conversions do.
template <class T>
QelLong TraceLevel(T v) {
    return QelConvertPixel<QelLong>(v);
}

// What the painting walk needs besides the tree.
template <class T>
struct PaintContext {
    const std::int64_t* labOffsets;
    const std::int64_t* inOffsets;
    std::ptrdiff_t neighbours;
    QelWorkStack<PaintEntry<T>>* stack;
    QelLong counter;
};

// Children in list order below each node, depth first. Visit is called on every node before its
// children.
template <class T, class Visit>
void WalkTree(CRegionMeanGradient<T>* root, Visit visit) {
    contrast_tree::WalkDown(root, [&visit](CRegionMeanGradient<T>* node) {
        visit(node);
        return true;
    });
}

}  // namespace detail

// Marks the leaves below the node (the basins that never received children) and prints their
// best mean frontier values. The threshold decides nothing; the answer is always false.
template <class T>
bool QelSelectMaxMediaGradient(CRegionMeanGradient<T>* root, double threshold) {
    detail::WalkTree(root, [](CRegionMeanGradient<T>* node) {
        node->m_Marked = node->m_Children.EmptyP();
        if (node->m_Marked) std::cout << node->m_BestMeanGrad << " ";
    });
    return false;
}

// Paints every marked node below the root, in walk order, with the next label: a flood from the
// seed (the first-child chain's first seed) over the not yet painted region pixels whose values
// are at most the node's best level.
template <class T>
void QelMarkMaxMediaGradient(CRegionMeanGradient<T>* root, detail::PaintContext<T>& paint) {
    using detail::PaintEntry;
    detail::WalkTree(root, [&paint](CRegionMeanGradient<T>* node) {
        if (!node->m_Marked) return;
        CRegionMeanGradient<T>* seed = node;
        while (seed->m_pIn == nullptr) seed = seed->m_Children.GetFront();
        const QelLong label = paint.counter;
        const T best = node->m_BestLevel;
        const detail::region_tree::Offsets offsets{paint.labOffsets, paint.inOffsets,
                                                   paint.neighbours};
        // Over every region pixel (label cell not negative) that is not this label's yet: a
        // later node takes pixels over from an earlier one.
        const long long painted = detail::region_tree::PaintRegion<T>(
            offsets, *paint.stack, seed->m_pIn, seed->m_pLab, label,
            [label](QelLong l) { return l != label && l >= 0; }, [best](T v) { return v <= best; });
        if (painted > node->m_Area) KvVerifyFun("pRegion->m_Area>=cnt", "mathmorph", 2879, nullptr);
        ++paint.counter;
        std::cout << ".";
    });
}

template <QelPixelOf<QelGradientHierarchyPixels> T>
QelImage<QelLong> QelMaxMediaGradientHierarchy(const QelImage<T>& image, double threshold,
                                               const QelImage<QelBool>& connectivity) {
    using Node = CRegionMeanGradient<T>;
    using Entry = detail::GradientEntry<T>;
    std::ostream& trace = std::cout;

    const QelRoDRef& con = connectivity.GetRoD();
    if (!con.InP(0, 0, 0, 0) || connectivity.GetCSz() != 1)
        throw KvException(
            "QelMaxMediaGradientHierarchy: Dimensions of the connectivity image are not allowed");
    // Counted in 32-bit cells: any number of neighbours.
    const QelLong nconn = QelSum<QelLong>(connectivity);
    const QelRoDRef& region = image.GetRoD();
    if (region.EmptyP()) QelMax(image);  // throws the empty image's message

    const QelImage<QelLong> labels = QelRegionLabel(QelLocalMin(image, connectivity), QelCon8);
    const QelLong n = QelMax(labels);

    const QelRect margins{-con.BeginX(), -con.BeginY(), -con.BeginZ(), -con.BeginT(),
                          con.EndX(),    con.EndY(),    con.EndZ(),    con.EndT()};
    const int channels = image.GetCSz();
    QelImage<QelLong> lab(region, margins, channels, QelUndefinedPixels<QelLong>());
    region.RoD().DrawOutFrame(lab, margins, detail::GradientFrame);
    QelDrawImage(lab, labels, 0);
    QelImage<QelLong> count(region, margins, channels, QelUndefinedPixels<QelLong>());
    region.RoD().DrawOutFrame(count, margins, QelLong{0});
    count.SetPixels(QelLong{0});

    // The label and counter images share one layout, so one list serves both.
    QelDisplacementArray labOffsets, inOffsets;
    labOffsets.FromNonZeroPixels(lab.GetRaster(), connectivity);
    inOffsets.FromNonZeroPixels(image.GetRaster(), connectivity);
    const std::int64_t* const dLab = labOffsets.GetStart();
    const std::int64_t* const dIn = inOffsets.GetStart();
    const std::ptrdiff_t neighbours = labOffsets.GetEnd() - dLab;

    trace << "Preparar los contadores " << n << std::endl;
    // Every node made, deleted (with its child list) when the operation ends in any way.
    KvList<Node> nodes;
    auto newNode = [&nodes]() {
        std::unique_ptr<Node> node(new Node{});
        nodes.PushBack(node.get());
        return node.release();
    };
    // The basin table as disjoint sets of labels: the labels whose basins have joined form one
    // set, and the set's root holds the top node they all belong to.
    std::vector<QelLong> parent(static_cast<std::size_t>(n) + 1);
    std::vector<Node*> top(static_cast<std::size_t>(n) + 1, nullptr);
    for (QelLong r = 1; r <= n; ++r) {
        parent[r] = r;
        top[r] = newNode();
    }
    auto find = [&parent](QelLong r) {
        while (parent[r] != r) r = parent[r] = parent[parent[r]];
        return r;
    };

    trace << "Crear el heap" << std::endl;
    static constexpr T lowest = std::numeric_limits<T>::lowest();
    detail::GradientHeap<T> heap;
    heap.Init(Entry{nullptr, nullptr, &lowest});
    QelWorkGuard heapGuard(heap);
    trace << "push initial pixels on the heap and count pixels" << std::endl;
    for (QelGenericSweep3 s(region, lab.GetRaster(), image.GetRaster(), count.GetRaster());
         s.GetStart1(); s.Next()) {
        QelLong* l = static_cast<QelLong*>(s.GetStart1());
        const T* in = static_cast<const T*>(s.GetStart2());
        QelLong* c = static_cast<QelLong*>(s.GetStart3());
        const std::ptrdiff_t run = QelRunPixels<QelLong>(l, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < run; ++i) {
            QelLong open = 0;
            for (std::ptrdiff_t k = 0; k < neighbours; ++k) open += l[i + dLab[k]] <= 0;
            c[i] = open;
            if (l[i] >= 1) {
                Node* node = top[l[i]];
                node->m_pIn = in + i;
                node->m_pLab = l + i;
                ++node->m_Area;
                if (open > 0) {
                    node->m_FrontierGradSum += static_cast<double>(in[i]);
                    ++node->m_FrontierSize;
                }
            } else if (open < nconn) {
                l[i] = detail::GradientQueued;
                heap.PushMin(Entry{l + i, c + i, in + i});
            }
        }
    }

    trace << "Inicialización de los contrastes de los contadores " << n << " " << QelMax(lab)
          << std::endl;
    for (QelLong r = 1; r <= n; ++r) {
        Node* node = top[r];
        const T v = *node->m_pIn;
        node->m_BestLevel = node->m_CreationLevel = node->m_LastLevel = v;
        node->m_BestMeanGrad = node->m_FrontierGradSum / node->m_FrontierSize;
        trace << "Perimetro reg " << r << ": " << node->m_FrontierSize << std::endl;
    }

    // A node's mean frontier value, taken once per level: a new best (ties included) keeps the
    // level of the previous measure.
    auto measure = [&trace](Node* x, T v) {
        if (x->m_LastLevel == v) return;
        const double m = x->m_FrontierGradSum / x->m_FrontierSize;
        if (m >= x->m_BestMeanGrad) {
            x->m_BestLevel = x->m_LastLevel;
            x->m_BestMeanGrad = m;
            trace << "(" << detail::TraceLevel(x->m_LastLevel) << "," << m << ")";
        }
        x->m_LastLevel = v;
    };

    trace << "Propagación" << std::endl;
    while (!heap.EmptyP()) {
        const Entry p = heap.Top();
        heap.PopMin();
        const T v = *p.in;
        trace << detail::TraceLevel(v) << " ";
        Node* reg = nullptr;  // the basin p joins
        QelLong regRoot = 0;  // its set in the table
        for (std::ptrdiff_t k = 0; k < neighbours; ++k) {
            QelLong* ql = p.lab + dLab[k];
            QelLong* qc = p.count + dLab[k];
            --*qc;
            const QelLong r = *ql;
            if (r == 0) {
                *ql = detail::GradientQueued;
                heap.PushMin(Entry{ql, qc, p.in + dIn[k]});
                continue;
            }
            if (r < 0) continue;
            const QelLong root = find(r);
            if (*qc == 0) {
                // q leaves the frontier.
                --top[root]->m_FrontierSize;
                top[root]->m_FrontierGradSum -= static_cast<double>(p.in[dIn[k]]);
            }
            Node* q = top[root];
            if (reg == nullptr) {
                reg = q;
                regRoot = root;
                measure(reg, v);
                *p.lab = r;
                ++reg->m_Area;
                if (*p.count > 0) {
                    ++reg->m_FrontierSize;
                    reg->m_FrontierGradSum += static_cast<double>(v);
                }
            } else if (root != regRoot) {
                measure(q, v);
                trace << "U" << std::flush;
                Node* survivor;
                Node* absorbed;
                if (reg->m_CreationLevel == v) {
                    survivor = reg;
                    absorbed = q;
                } else if (q->m_CreationLevel == v) {
                    survivor = q;
                    absorbed = reg;
                } else {
                    trace << "C" << std::flush;
                    Node* merge = newNode();
                    merge->m_CreationLevel = merge->m_LastLevel = merge->m_BestLevel = v;
                    merge->m_BestMeanGrad = -1e99;
                    merge->m_Area = reg->m_Area;
                    merge->m_FrontierSize = reg->m_FrontierSize;
                    merge->m_FrontierGradSum = reg->m_FrontierGradSum;
                    merge->m_Children.PushFront(reg);
                    top[regRoot] = merge;
                    survivor = merge;
                    absorbed = q;
                }
                survivor->m_Area += absorbed->m_Area;
                survivor->m_FrontierSize += absorbed->m_FrontierSize;
                survivor->m_FrontierGradSum += absorbed->m_FrontierGradSum;
                if (survivor->m_CreationLevel == absorbed->m_CreationLevel) {
                    trace << "J" << std::flush;
                    survivor->m_Children.Concat(absorbed->m_Children);
                } else {
                    trace << "H" << std::flush;
                    survivor->m_Children.PushFront(absorbed);
                }
                parent[root] = regRoot;
                top[regRoot] = survivor;
                reg = survivor;
            }
        }
        // Only a connectivity that is not symmetric leaves a queued pixel without a basin.
        if (reg == nullptr) KvVerifyFun("pRegion!=NULL", "mathmorph", 3164, nullptr);
    }

    QelLong regions = 0;
    for (QelLong k = 2; k <= n; ++k) regions += find(k) != find(k - 1);
    Node* const root = n >= 1 ? top[find(1)] : nullptr;
    trace << "Etiquetas: " << n << std::endl;
    trace << "Regiones: " << regions << std::endl;
    if (root != nullptr) {
        trace << "Perimetro raiz: " << root->m_FrontierSize << std::endl;
        trace << "Gradiente raiz: " << root->m_FrontierGradSum << std::endl;
        trace << "max Gradiente medio raiz: " << root->m_BestMeanGrad << std::endl;
    }
    trace << "Seleccionar las regiones" << std::endl;
    if (root != nullptr) QelSelectMaxMediaGradient(root, threshold);

    trace << "Marcar las regiones" << std::endl;
    lab.SetPixels(QelLong{0});
    QelWorkStack<detail::PaintEntry<T>> stack(10000);
    QelWorkGuard stackGuard(stack);
    detail::PaintContext<T> paint{dLab, dIn, neighbours, &stack, 1};
    if (root != nullptr) QelMarkMaxMediaGradient(root, paint);
    trace << "Regiones marcadas " << paint.counter - 1 << std::endl;
    return lab;
}

#define QEL_INSTANTIATE_GRADIENT_HIERARCHY(T)                                              \
    template QelImage<QelLong> QelMaxMediaGradientHierarchy<T>(const QelImage<T>&, double, \
                                                               const QelImage<QelBool>&);
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_GRADIENT_HIERARCHY, QEL_GRADIENT_HIERARCHY_PIXELS)
