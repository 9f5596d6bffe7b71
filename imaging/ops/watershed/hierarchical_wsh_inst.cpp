/*
 * Builds a watershed of the relief from the markers, turns it into a graph of regions and line
 * pixels weighted from the grey image, and merges that graph into a tree of regions. Both
 * operations build this through Hierarchy after CheckInputs has refused bad inputs.
 * QelHierarchicalWshDiff writes, on each line pixel, the largest weight met while climbing the
 * tree from the line's neighbouring regions to the node that joins them. QelHierarchicalWshDiff2
 * marks contrasted tree nodes under a threshold, relabels the regions through a lookup, and gives
 * a line pixel the label its neighbours agree on. Both are instantiated for byte grey images and
 * each relief type in QEL_HIERARCHICAL_WSH_PIXELS.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <source_location>

#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/drawing/paste.h"
#include "imaging/ops/pointwise/lut.h"
#include "imaging/ops/stats/extrema.h"
#include "imaging/ops/watershed/flood.h"
#include "imaging/ops/watershed/hierarchical_wsh.h"
#include "imaging/ops/watershed/spot_graph.h"
#include "imaging/ops/watershed/wsh.h"
#include "imaging/ops/watershed/wsh_tree.h"
#include "services/kernel/exception.h"

using detail::wsh_tree::Graph;

namespace {

// Operation name placed in every exception message of this file.
constexpr const char* Name = "QelHierarchicalWsh";
// Watershed line label: in w, positive values are regions, -1 marks lines, and other values are
// neither.
constexpr QelLong Line = -1;

// Reports a failed consistency check; the call goes on.
void WshCheck(bool ok, const char* condition,
              std::source_location where = std::source_location::current()) {
    // The reported line is the caller's, since the default argument is evaluated at the call site.
    if (!ok) KvVerifyFun(condition, "wsh", static_cast<int>(where.line()), nullptr);
}

// The refusals, before anything is built. The graph reads the grey image wherever the
// watershed's region lies, so it must be there.
template <class T, class U>
void CheckInputs(const QelImage<T>& grey, const QelImage<U>& relief,
                 const QelImage<QelLong>& markers, const QelImage<QelBool>& connectivity) {
    // The flood checks on relief, markers and connectivity run first, so their errors come before
    // the grey channel check.
    detail::flood::CheckInputs(Name, relief, markers, connectivity);
    if (grey.GetCSz() != relief.GetCSz())
        throw KvException("%s: Images with different number of channels are not allowed", Name);
    // The grey image must cover the intersection of the markers' and relief's regions, where the
    // watershed is read.
    if (!detail::Covers(grey, QelRoDIntersection(markers.GetRoD(), relief.GetRoD())))
        throw KvException("%s: The grey image does not cover the watershed region", Name);
}

// What both operations share: the watershed, its neighbour offsets and the merged graph.
struct Hierarchy {
    // Watershed labels, read by both the graph construction and the output passes.
    QelImage<QelLong> w;
    // Offsets of connectivity's non-zero pixels in w's raster, so a line pixel's neighbours are l
    // + offsets[k].
    QelDisplacementArray d;
    // Largest label in w, used to size the graph.
    QelLong largest;
    Graph graph;
    // Tree root from BuildTree; stays null when none is returned, and both callers test for that.
    CRegionWsh* root = nullptr;

    // Members are initialised in declaration order: w is built before d and largest read it, and
    // graph is sized from largest, so reordering the fields would read w before it exists.
    template <class T, class U>
    Hierarchy(const QelImage<T>& grey, const QelImage<U>& relief, const QelImage<QelLong>& markers,
              const QelImage<QelBool>& connectivity, bool initialWeights)
        : w(QelWsh<U>(relief, markers, connectivity)),
          d(Offsets(w, connectivity)),
          largest(QelMax<QelLong>(w)),
          graph(largest) {
        std::cout << "Crear el grafo de regiones del WSH\n";
        const std::int64_t* offsets = d.GetStart();
        const int n = static_cast<int>(d.GetLength());
        // One sweep walks w, grey and relief in step, each run giving the same pixels in all three
        // rasters.
        for (QelGenericSweep3 s(w.GetRoD(), w.GetRaster(), grey.GetRaster(), relief.GetRaster());
             s.GetStart1(); s.Next()) {
            const auto* l = static_cast<const QelLong*>(s.GetStart1());
            const auto* g = static_cast<const T*>(s.GetStart2());
            const auto* r = static_cast<const U*>(s.GetStart3());
            const std::ptrdiff_t run = QelRunPixels<QelLong>(l, s.GetEnd1());
            for (std::ptrdiff_t i = 0; i < run; ++i) {
                // A region pixel adds its grey value to its region; a line pixel adds an edge
                // contribution from its relief and grey values; anything else is skipped.
                if (l[i] > 0)
                    graph.AddRegionPixel(l[i], static_cast<double>(g[i]));
                else if (l[i] == Line)
                    graph.AddLinePixel(l + i, offsets, n, static_cast<double>(r[i]),
                                       static_cast<double>(g[i]));
            }
        }
        std::cout << "Numero de edges del WSH: " << graph.EdgeCount() << '\n';
        graph.FillActiveList();
        // Initial weights are set only for the difference image; Diff2 passes false.
        if (initialWeights) graph.SetInitialWeights();
        root = graph.BuildTree();
    }

    // Static, so it can run inside the member initialiser list before the object is complete.
    static QelDisplacementArray Offsets(const QelImage<QelLong>& w,
                                        const QelImage<QelBool>& connectivity) {
        QelDisplacementArray d;
        d.FromNonZeroPixels(w.GetRaster(), connectivity);
        return d;
    }
};

// The largest weight met by the regions around a line pixel and their climbs, pair by pair, to
// just below the node that joins them. A climb takes the lower father (the second region's on
// a tie) and never steps where there is no father.
double LineWeight(CRegionWsh** neighbors, int n) {
    // The neighbors array is overwritten with the climbed nodes, and pair i starts from
    // neighbors[i], which pair i-1 may already have climbed; the caller's array holds ancestors
    // afterwards. Example: leaves A (weight 2) and B (weight 4), A's father at height 1 with
    // weight 6, B's father at height 2 with weight 9 and also father of A's father: A climbs first
    // (lower), then the fathers match, giving max(2, 4, 6) = 6.
    double value = neighbors[0]->m_Weight;
    for (int i = 1; i < n; ++i) value = std::max(value, neighbors[i]->m_Weight);
    for (int i = 0; i + 1 < n; ++i) {
        CRegionWsh* x = neighbors[i];
        CRegionWsh* y = neighbors[i + 1];
        // Stops when both share a father, including when both have none.
        while (x->m_pFather != y->m_pFather) {
            CRegionWsh* fx = x->m_pFather;
            CRegionWsh* fy = y->m_pFather;
            if (fx != nullptr && (fy == nullptr || fx->m_Height < fy->m_Height)) {
                neighbors[i] = x = fx;
                WshCheck(neighbors[i] != nullptr, "neighbors[i]");
                if (x->m_Weight > value) value = x->m_Weight;
            } else {
                neighbors[i + 1] = y = fy;
                WshCheck(neighbors[i + 1] != nullptr, "neighbors[i+1]");
                if (y->m_Weight > value) value = y->m_Weight;
            }
        }
    }
    return value;
}

// Heights are computed and the tree printed before the line pass; the result is zero on every
// pixel except line pixels with a neighbouring region.
template <class T, class U>
QelImage<QelReal> HierarchicalWshDiff(const QelImage<T>& grey, const QelImage<U>& relief,
                                      const QelImage<QelLong>& markers,
                                      const QelImage<QelBool>& connectivity) {
    CheckInputs(grey, relief, markers, connectivity);
    Hierarchy h(grey, relief, markers, connectivity, true);
    if (h.root != nullptr) {
        std::cout << "Calcular la altura de los nodos del arbol "
                  << static_cast<const void*>(h.root) << '\n';
        detail::wsh_tree::ComputeHeights(h.root);
        WshCheck(h.root->m_pFather == nullptr, "pNewRegion->m_pFather==NULL");
        std::cout << '\n';
        detail::wsh_tree::PrintTree(h.root);
        std::cout << '\n';
    }

    // Same region and channel count as the watershed, initialised to 0.
    QelImage<QelReal> result(h.w.GetRoD(), h.w.GetCSz(), 0.0);
    const std::int64_t* offsets = h.d.GetStart();
    const int n = static_cast<int>(h.d.GetLength());
    bool reported = false;  // values above 255 are reported once per call
    for (QelGenericSweep2 s(result.GetRoD(), result.GetRaster(), h.w.GetRaster()); s.GetStart1();
         s.Next()) {
        auto* out = static_cast<double*>(s.GetStart1());
        const auto* l = static_cast<const QelLong*>(s.GetStart2());
        const std::ptrdiff_t run = QelRunPixels<double>(out, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < run; ++i) {
            if (l[i] != Line) continue;
            CRegionWsh* neighbors[4];
            // Neighbours yields the regions around this line pixel through the same offsets used
            // to build the graph.
            const int count = h.graph.Neighbours(l + i, offsets, n, neighbors);
            if (count == 0) continue;  // no region, no weight: stays 0
            for (int k = 0; k < count; ++k)
                WshCheck(neighbors[k]->m_Height == 0, "pTmp->m_Height==0");
            const double value = LineWeight(neighbors, count);
            if (std::fabs(value - 100.68) < 0.01) {
                std::cout << "Encontrado " << count << ' ';
                for (int k = 0; k < count; ++k)
                    std::cout << neighbors[k]->m_Weight << ':' << neighbors[k]->m_Area << ' ';
                std::cout << '\n';
            }
            if (value > 255 && !reported) {
                reported = true;
                WshCheck(false, "weight<=255");
            }
            // The value is written even when it exceeds 255; only the check is limited to one
            // report.
            out[i] = value;
        }
    }
    return result;
}

// Regions are relabelled by marked tree node; line pixels then take the label of their neighbours
// when these agree.
template <class T, class U>
QelImage<QelLong> HierarchicalWshDiff2(const QelImage<T>& grey, const QelImage<U>& relief,
                                       const QelImage<QelLong>& markers, double threshold,
                                       const QelImage<QelBool>& connectivity) {
    CheckInputs(grey, relief, markers, connectivity);
    Hierarchy h(grey, relief, markers, connectivity, false);
    if (h.root != nullptr) {
        // The root's father and weight are reset before marking, so the marking starts from a root
        // with no father and weight 0.
        h.root->m_pFather = nullptr;
        h.root->m_Weight = 0;
        detail::wsh_tree::MarkContrastRegions(h.root, threshold);
    }

    // Labels -2..N (0 at least), one channel: every channel is relabelled through it alone.
    const QelImage<QelLong> lookup(QelRect{-2, 0, 0, 0, std::max<QelLong>(h.largest, 0), 0, 0, 0},
                                   1, QelLong{0});
    // Frame -2, line -1 and 0 map to themselves; region labels 1..largest start at 0 and take tree
    // labels from AssignTreeLabels.
    for (QelLong v : {-2, -1, 0}) lookup(v, 0, 0, 0, 0) = v;
    // New labels start at 1, so counter - 1 is the number assigned.
    QelLong counter = 1;
    if (h.root != nullptr) detail::wsh_tree::AssignTreeLabels(h.root, 0, counter, lookup);
    std::cout << "Regiones generadas: " << counter - 1 << '\n';

    // The frame, filled with -2, is wide enough for the connectivity, so neighbour offsets from
    // any pixel of the region stay inside f.
    const QelRect margins = detail::flood::Margins(connectivity);
    QelImage<QelLong> f =
        detail::flood::FramedImage<QelLong>(h.w.GetRoD(), margins, h.w.GetCSz(), QelLong{-2});
    for (int c = 0; c < h.w.GetCSz(); ++c)
        QelDrawImage(f, QelLut<QelLong, QelLong>(h.w.Channel(c), lookup, 0), c);
    // Writes go to a copy so the neighbour reads in f see only the relabelled watershed.
    QelImage<QelLong> result = QelCopy(f);

    // A line between pixels of one label (or of none but lines and frame) takes that label;
    // only f is read, so the lines changed here do not count for their neighbours.
    QelDisplacementArray d2;
    // The offsets are recomputed for f's raster, whose strides differ from w's because of the
    // frame.
    d2.FromNonZeroPixels(f.GetRaster(), connectivity);
    const std::int64_t* offsets = d2.GetStart();
    const int n = static_cast<int>(d2.GetLength());
    for (QelGenericSweep2 s(f.GetRoD(), f.GetRaster(), result.GetRaster()); s.GetStart1();
         s.Next()) {
        const auto* in = static_cast<const QelLong*>(s.GetStart1());
        auto* out = static_cast<QelLong*>(s.GetStart2());
        const std::ptrdiff_t run = QelRunPixels<QelLong>(in, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < run; ++i) {
            if (in[i] != Line) continue;
            QelLong candidate = Line;
            bool split = false;
            // The first non-negative neighbour sets the candidate and a different one marks a
            // split; label 0 counts as a label. Example: neighbours 3, -1, 3 give 3; neighbours 3,
            // 0 split and the pixel stays -1; only negative neighbours leave the candidate at -1,
            // so the pixel is unchanged.
            for (int k = 0; k < n && !split; ++k) {
                const QelLong v = in[i + offsets[k]];
                if (v < 0) continue;
                if (candidate < 0)
                    candidate = v;
                else
                    split = v != candidate;
            }
            if (!split) out[i] = candidate;
        }
    }
    return result;
}

}  // namespace

// Public entry, limited by QelHierarchicalWshPair to the supported grey and relief pairs.
template <class T, class U>
requires QelHierarchicalWshPair<T, U> QelImage<QelReal> QelHierarchicalWshDiff(
    const QelImage<T>& grey, const QelImage<U>& relief, const QelImage<QelLong>& markers,
    const QelImage<QelBool>& connectivity) {
    return HierarchicalWshDiff(grey, relief, markers, connectivity);
}

template <class T, class U>
requires QelHierarchicalWshPair<T, U> QelImage<QelLong> QelHierarchicalWshDiff2(
    const QelImage<T>& grey, const QelImage<U>& relief, const QelImage<QelLong>& markers,
    double threshold, const QelImage<QelBool>& connectivity) {
    return HierarchicalWshDiff2(grey, relief, markers, threshold, connectivity);
}

// Instantiates both operations with a byte grey image for each relief type U in the pixel list.
#define QEL_INSTANTIATE_HIERARCHICAL_WSH(U)                                             \
    template QelImage<QelReal> QelHierarchicalWshDiff<QelByte, U>(                      \
        const QelImage<QelByte>&, const QelImage<U>&, const QelImage<QelLong>&,         \
        const QelImage<QelBool>&);                                                      \
    template QelImage<QelLong> QelHierarchicalWshDiff2<QelByte, U>(                     \
        const QelImage<QelByte>&, const QelImage<U>&, const QelImage<QelLong>&, double, \
        const QelImage<QelBool>&);
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_HIERARCHICAL_WSH, QEL_HIERARCHICAL_WSH_PIXELS)
