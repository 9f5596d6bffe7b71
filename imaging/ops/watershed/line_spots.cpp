/*
 * Two spot detectors over a watershed label image. Each one copies the labels into a framed
 * working image, builds a region graph from it, and merges regions pair by pair until no
 * two-region edge is left. It then takes the merge tree, picks nodes to label, relabels the
 * working image through a lookup and fills the lines. The gradient version first merges the edge
 * of lowest mean gradient and labels, for each marker leaf, its ancestor of largest separation.
 * The bright version first finds regions that are local maxima of mean brightness. It then merges
 * the edge whose darker side is brightest and labels maxima and contrasted unions. Both show
 * diagnostic images, and guards release the graph and the tree.
 */
#include "imaging/ops/watershed/line_spots.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <utility>
#include <vector>

#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/arith/compare.h"
#include "imaging/ops/drawing/compose.h"
#include "imaging/ops/drawing/display.h"
#include "imaging/ops/geometry/channels.h"
#include "imaging/ops/pointwise/maxcon.h"
#include "imaging/ops/regions/region_label.h"
#include "imaging/ops/regions/work_stack.h"
#include "imaging/ops/stats/extrema.h"
#include "imaging/ops/stats/sums.h"
#include "imaging/ops/watershed/spot_graph.h"
#include "services/kernel/exception.h"
#include "services/kernel/memory.h"

using detail::Covers;
using detail::LabelLut;
using detail::SpotCheck;

namespace {

// The node of largest separation from each marker leaf to the root (the nearer on ties) gets the
// next label unless it has one. Leaves in order, left subtrees first.
void SelectSeparationSpots(CNodeSpot* node, QelLong& counter) {
    // Pushing the right child before the left pops the left first, which gives the leaf order;
    // each internal node's label is cleared when it is visited.
    std::vector<CNodeSpot*> stack{node};
    while (!stack.empty()) {
        CNodeSpot* n = stack.back();
        stack.pop_back();
        if (n->m_pLeft != nullptr) {
            n->m_OutLabel = 0;
            stack.push_back(n->m_pRight);
            stack.push_back(n->m_pLeft);
            continue;
        }
        if (!n->m_Marker) continue;
        CNodeSpot* best = n;
        // A strictly greater test keeps the nearer node on ties.
        for (CNodeSpot* a = n->m_pFather; a != nullptr; a = a->m_pFather)
            if (a->m_Separation > best->m_Separation) best = a;
        // Markers sharing the same best ancestor get one label, not one each.
        if (best->m_OutLabel == 0) best->m_OutLabel = counter++;
    }
}

// Each leaf takes the label of the lowest labelled node above it (itself included).
void FillOwnLabelLut(CNodeSpot* node, LabelLut& lut, QelLong inherited) {
    std::vector<std::pair<CNodeSpot*, QelLong>> stack{{node, inherited}};
    while (!stack.empty()) {
        auto [n, from] = stack.back();
        stack.pop_back();
        if (n == nullptr) continue;
        // A node's own label overrides the inherited one, so the nearest labelled ancestor wins.
        const QelLong lab = n->m_OutLabel != 0 ? n->m_OutLabel : from;
        // Only positive region labels inside the lookup's range are written.
        if (lab != 0 && n->m_Label > 0 && lut.InP(n->m_Label)) lut[n->m_Label] = lab;
        stack.push_back({n->m_pRight, lab});
        stack.push_back({n->m_pLeft, lab});
    }
}

// Local maxima and spots, in pre-order: a local-maximum leaf is a spot, and so is a union
// holding a maximum whose merged edge is weaker than both parts' boundaries. From each spot leaf
// upwards, a labelled node below an unlabelled one keeps its label only while the boundary
// gradient does not drop.
void SelectBrightSpots(CNodeSpot* node, QelLong& counter) {
    std::vector<CNodeSpot*> stack{node};
    while (!stack.empty()) {
        CNodeSpot* n = stack.back();
        stack.pop_back();
        n->m_OutLabel = 0;
        if (n->m_pLeft != nullptr) {
            // A merge with no edge area counts as gradient 0.
            const double g = n->m_MergeArea > 0 ? n->m_MergeGrad : 0.0;
            const double c =
                std::min(n->m_pLeft->m_MeanFrontierGrad, n->m_pRight->m_MeanFrontierGrad);
            // The union is a spot when the merged edge is weaker than both children's frontiers,
            // the node carries a region label, and it holds a maximum.
            if (g < c && n->m_Label != 0 && n->m_HasMaximum) n->m_OutLabel = counter++;
            stack.push_back(n->m_pRight);
            stack.push_back(n->m_pLeft);
            continue;
        }
        if (!n->m_HasMaximum) continue;
        n->m_OutLabel = counter++;
        double v = n->m_MeanFrontierGrad;
        for (CNodeSpot* a = n->m_pFather; a != nullptr; a = a->m_pFather) {
            // Only labelled ancestors whose father exists and is unlabelled are tested; others are
            // passed over without touching v.
            if (a->m_OutLabel <= 0 || a->m_pFather == nullptr || a->m_pFather->m_OutLabel != 0)
                continue;
            // v holds the highest frontier gradient kept so far, so a tested ancestor with a lower
            // gradient loses its label.
            if (a->m_MeanFrontierGrad >= v)
                v = a->m_MeanFrontierGrad;
            else
                a->m_OutLabel = 0;
        }
    }
}

// Each leaf takes the label of the outermost labelled node above it (itself included), and
// keeps it negated in m_OutLabel.
void FillOuterLabelLut(CNodeSpot* node, LabelLut& lut, QelLong inherited) {
    std::vector<std::pair<CNodeSpot*, QelLong>> stack{{node, inherited}};
    while (!stack.empty()) {
        auto [n, from] = stack.back();
        stack.pop_back();
        if (n == nullptr) continue;
        // The inherited label wins over the node's own, so the outermost labelled ancestor
        // decides.
        const QelLong lab = from != 0 ? from : n->m_OutLabel;
        if (lab != 0 && n->m_Label > 0 && lut.InP(n->m_Label)) {
            lut[n->m_Label] = lab;
            // The negated label marks the leaf as written.
            n->m_OutLabel = -lab;
        }
        stack.push_back({n->m_pRight, lab});
        stack.push_back({n->m_pLeft, lab});
    }
}

// The local maxima of the labels in their colours (lines and frame values kept), as a long
// image on the working image's region.
QelImage<QelLong> MaximaImage(const CGraphSpot& graph, const QelImage<QelLong>& work, QelLong max) {
    // Frame -2 and line -1 keep their values, and each maximum region keeps its own label.
    LabelLut lut(-2, max);
    lut[-2] = -2;
    lut[-1] = -1;
    for (const CRegionSpot* r = graph.m_pStartRegion; r != nullptr; r = r->m_pNext)
        if (r->m_HasMaximum && lut.InP(r->m_Label)) lut[r->m_Label] = r->m_Label;
    // Relabels a copy, so the working image keeps the region labels for the later steps.
    const QelImage<QelLong> maxima = QelCopy(work);
    lut.Relabel(maxima);
    return static_cast<QelImage<QelLong>>(QelLabelColor(maxima));
}

// The other region of an edge, looking at its first two only.
CRegionSpot* Other(const CEdgeSpot* e, const CRegionSpot* r) {
    return e->m_Regions[0] != r ? e->m_Regions[0] : e->m_Regions[1];
}

// Clears the flag of every region with a strictly brighter neighbour, and of the regions no
// brighter than it that the clearing floods into.
void FindMaxima(CGraphSpot& graph) {
    // One work stack is reused for every flood; the guard releases it on exit.
    QelWorkStack<CRegionSpot*> stack(10000);
    QelWorkGuard guard(stack);
    for (CRegionSpot* r = graph.m_pStartRegion; r != nullptr; r = r->m_pNext) {
        if (!r->m_HasMaximum) continue;
        for (auto* c = r->m_Edges.First(); c != nullptr; c = c->next) {
            if (c->ref->m_NRegions < 2) continue;
            // A negated test, so a not-a-number mean never clears the flag.
            if (!(Other(c->ref, r)->m_Mean > r->m_Mean)) continue;
            r->m_HasMaximum = false;
            stack.Push(r);
            while (!stack.EmptyP()) {
                CRegionSpot* x = stack.Pop();
                for (auto* k = x->m_Edges.First(); k != nullptr; k = k->next) {
                    if (k->ref->m_NRegions < 2) continue;
                    CRegionSpot* o = Other(k->ref, x);
                    // The flood spreads only to flagged regions no brighter than the region being
                    // cleared.
                    if (o->m_HasMaximum && o->m_Mean <= x->m_Mean) {
                        o->m_HasMaximum = false;
                        stack.Push(o);
                    }
                }
            }
            // One brighter neighbour is enough; the rest of r's edges are not checked.
            break;
        }
    }
}

}  // namespace

QelImage<QelLong> QelWSHGradientSpots2(const QelImage<QelLong>& labels,
                                       const QelImage<QelByte>& image,
                                       const QelImage<QelReal>& gradient,
                                       const QelImage<QelBool>& markers) {
    const QelRoDRef& region = labels.GetRoD();
    // Every input must cover the labels' region.
    if (!Covers(image, region) || !Covers(gradient, region) || !Covers(markers, region))
        throw KvException("QelWSHGradientSpots2: The images do not cover the labels' region");

    const QelLong max = QelMax(labels);
    // Region table indexed by label up to the largest one.
    detail::SpotTable<CRegionSpot> labelReg(max);
    const QelImage<QelLong> work = detail::FramedLabels(region, labels);
    CGraphSpot graph;
    detail::GraphGuard release(graph);
    // Markers are passed, and both mean steps use the Strict mode.
    Build(graph, labelReg, work, image, gradient, &markers, CSpotBuild::Strict);
    SetEdgeMeans(graph);
    SetRegionMeans(graph, CSpotBuild::Strict);

    CheckGraph(graph);
    std::int64_t areaEdges = 0, areaRegions = 0, nEdges = 0, nRegions = 0;
    for (const CEdgeSpot* e = graph.m_pStartEdge; e != nullptr; e = e->m_pNext, ++nEdges)
        areaEdges += e->m_Area;
    for (const CRegionSpot* r = graph.m_pStartRegion; r != nullptr; r = r->m_pNext, ++nRegions)
        areaRegions += r->m_Area;
    // Line pixels must equal the edges' total area, region pixels the regions' total, and the two
    // together the whole region.
    SpotCheck(QelSum<QelLong>(QelPointEqual(labels, QelLong{-1})) == areaEdges,
              "QelSum<QelLong>(QelPointEqual(labIm0,-1L))==areaEdges");
    SpotCheck(QelSum<QelLong>(labels > QelLong{0}) == areaRegions,
              "QelSum<QelLong>(labIm0>0L)==areaRegions");
    SpotCheck(region.NPixels() == areaEdges + areaRegions,
              "labIm0.NPixels()==areaEdges+areaRegions");
    std::cout << "Regions grafo inicial : " << nRegions << "\n"
              << "Edges grafo inicial   : " << nEdges << std::endl;

    // Each round scans every edge for the two-region edge of least mean gradient, the first one
    // winning ties, and merges it; the loop ends when none is left.
    for (;;) {
        CEdgeSpot* weakest = nullptr;
        for (CEdgeSpot* e = graph.m_pStartEdge; e != nullptr; e = e->m_pNext)
            if (e->m_NRegions == 2 && (weakest == nullptr || e->m_MeanGrad < weakest->m_MeanGrad))
                weakest = e;
        if (weakest == nullptr) break;
        Merge(graph, weakest);
    }
    CRegionSpot* const last = graph.m_pStartRegion;
    // After merging, a single region and no edges are expected.
    SpotCheck(last != nullptr, "graph.m_pStartRegion!=NULL");
    if (last != nullptr) SpotCheck(last->m_pNext == nullptr, "graph.m_pStartRegion->m_pNext==NULL");
    SpotCheck(graph.m_pStartEdge == nullptr, "graph.m_pStartEdge==NULL");

    CNodeSpot* root = nullptr;
    detail::TreeGuard deleteTree(root);
    if (last != nullptr) {
        root = MakeNode(last);
        // Fathers are set below the root once the tree is built.
        SetFathers(root->m_pLeft, root);
        SetFathers(root->m_pRight, root);
        SpotCheck(region.NPixels() == last->m_Area,
                  "labIm0.NPixels()==graph.m_pStartRegion->m_Area");
        SpotCheck(last->m_Edges.Length() == 0, "graph.m_pStartRegion->m_Edges.Length()==0");
    }
    std::cout << "Regiones Arbol: " << CountNodes(root) << "\n"
              << "Altura Arbol: " << TreeHeight(root) << std::endl;

    {
        // The grey image repeated in three channels gives a colour picture for the display.
        const QelImage<QelByte>* grey[3] = {&image, &image, &image};
        const QelImage<QelByte> picture = QelAppendChannels(3, grey);
        const QelImage<QelReal> separation = LineSeparationImage(root, work);
        const QelImage<QelReal> contrast = LineContrastImage(root, work);
        const QelImage<QelLong> level = LineLevelImage(root, work);
        const QelGenericImage* shown[] = {&level,      &gradient, &contrast,
                                          &separation, &picture,  nullptr};
        QelDisplay("Edges", shown);
    }

    QelLong counter = 1;
    if (root != nullptr) SelectSeparationSpots(root, counter);
    std::cout << "Regiones de salida: " << counter - 1 << std::endl;

    LabelLut lut(-1, max);
    lut[-1] = -1;
    lut[0] = 0;
    if (root != nullptr) {
        // The root is labelled here because the lookup fill starts at its children, which inherit
        // the root's label.
        if (root->m_OutLabel != 0 && root->m_Label > 0) lut[root->m_Label] = root->m_OutLabel;
        FillOwnLabelLut(root->m_pLeft, lut, root->m_OutLabel);
        FillOwnLabelLut(root->m_pRight, lut, root->m_OutLabel);
    }
    lut.Relabel(work);
    DeleteTree(root);
    // Cleared so nothing later reaches the freed nodes through root.
    root = nullptr;
    // Lines are filled after relabelling, on the working image that is returned.
    FillLines(work);
    return work;
}

QelImage<QelLong> QelWSHBrightSpots2(const QelImage<QelLong>& labels,
                                     const QelImage<QelByte>& image,
                                     const QelImage<QelReal>& gradient) {
    if (labels.GetCSz() != image.GetCSz() || labels.GetCSz() != gradient.GetCSz())
        throw KvException("QelWSHBrightSpots2: Images with different number of channels");
    // The working region is the intersection of the three inputs' regions.
    const QelRoDRef common(labels.GetRoD().RoD().Intersection(image.GetRoD().RoD()));
    const QelRoDRef region = QelRoDIntersection(common, gradient.GetRoD());
    const QelLong max = QelMax(labels);
    detail::SpotTable<CRegionSpot> labelReg(max);

    std::cout << "Contar los píxeles de las regiones y crear los Edges " << std::string(43, '-')
              << std::endl;
    const QelImage<QelLong> work = detail::FramedLabels(region, labels);
    CGraphSpot graph;
    detail::GraphGuard release(graph);
    // No markers, and the Lenient mode for both mean steps.
    Build(graph, labelReg, work, image, gradient, nullptr, CSpotBuild::Lenient);
    std::cout << "Calcular los gradientes medios de los edges" << std::endl;
    SetEdgeMeans(graph);
    std::cout << "Calcular en brillo medio de las regiones" << std::endl;
    SetRegionMeans(graph, CSpotBuild::Lenient);

    std::cout << "Buscar los máximos locales" << std::endl;
    FindMaxima(graph);
    const QelImage<QelLong> maxima = MaximaImage(graph, work, max);

    std::cout << "Trasladar maximos locales a marcadores" << std::endl;
    // The regions left as local maxima become the markers for the merge.
    for (CRegionSpot* r = graph.m_pStartRegion; r != nullptr; r = r->m_pNext)
        r->m_Marker = r->m_HasMaximum;

    std::cout << "Union de regiones" << std::endl;
    for (;;) {
        CEdgeSpot* best = nullptr;
        double bestLo = 0, bestHi = 0;
        for (CEdgeSpot* e = graph.m_pStartEdge; e != nullptr; e = e->m_pNext) {
            if (e->m_NRegions != 2) continue;
            const double m0 = e->m_Regions[0]->m_Mean, m1 = e->m_Regions[1]->m_Mean;
            // The darker side; the second region when both are equal.
            const double lo = m0 < m1 ? m0 : m1, hi = m0 < m1 ? m1 : m0;
            // The edge whose darker side is brightest wins, then the brighter other side, then the
            // first edge met. Example: edges with means (10, 50) and (20, 30) give darker sides 10
            // and 20, so the second edge is merged.
            if (best == nullptr || lo > bestLo || (lo == bestLo && hi > bestHi)) {
                best = e;
                bestLo = lo;
                bestHi = hi;
            }
        }
        if (best == nullptr) break;
        Merge(graph, best);
    }
    SpotCheck(graph.m_pStartRegion != nullptr, "graph.m_pStartRegion!=NULL");

    // Regions left apart hang under joining nodes, the newest region's tree leftmost.
    CNodeSpot* root = nullptr;
    detail::TreeGuard deleteTree(root);
    // Each region left apart gets a joining node whose left subtree is the tree built so far.
    if (graph.m_pStartRegion != nullptr) {
        root = MakeNode(graph.m_pStartRegion);
        for (CRegionSpot* r = graph.m_pStartRegion->m_pNext; r != nullptr; r = r->m_pNext) {
            auto* joining = new CNodeSpot;
            joining->m_pLeft = root;
            root = joining;
            joining->m_pRight = MakeNode(r);
        }
        SetFathers(root->m_pLeft, root);
        SetFathers(root->m_pRight, root);
    }

    std::cout << "Seleccionar las regiones" << std::endl;
    QelLong counter = 1;
    if (root != nullptr) SelectBrightSpots(root, counter);
    std::cout << "Regiones de salida: " << counter - 1 << std::endl;

    std::cout << "Crear la LUT" << std::endl;
    LabelLut lut(-2, max);
    lut[-2] = -2;
    lut[-1] = -1;
    lut[0] = 0;
    QelLong outer = 0;
    // A labelled root passes its label to every leaf, since inherited labels win in
    // FillOuterLabelLut.
    if (root != nullptr && root->m_OutLabel != 0) {
        outer = root->m_OutLabel;
        if (root->m_Label > 0) {
            lut[root->m_Label] = outer;
            root->m_OutLabel = -outer;
        }
    }
    if (root != nullptr) {
        FillOuterLabelLut(root->m_pLeft, lut, outer);
        FillOuterLabelLut(root->m_pRight, lut, outer);
    }
    lut.Relabel(work);

    std::cout << "Tapar los contornos internos de las regiones" << std::endl;
    FillLines(work);

    {
        // The lines come from the original labels, because the working image has been filled by
        // now.
        const QelImage<QelBool> lines = QelPointEqual(labels, QelLong{-1});
        const QelImage<QelByte> gradientPicture = QelMaxcon(gradient);
        const QelImage<QelByte> gradientLines = QelOverlay(gradientPicture, lines, 0, 255, 0);
        const QelImage<QelByte> imageLines = QelOverlay(image, lines, 0, 255, 0);
        const QelImage<QelByte> coloured = QelLabelColor(work);
        const QelGenericImage* shown[] = {&maxima,        &coloured, &imageLines, &image,
                                          &gradientLines, &gradient, nullptr};
        QelDisplay("Maxima", shown);
    }

    std::cout << "Borrar arbol " << std::endl;
    DeleteTree(root);
    root = nullptr;
    std::cout << "Arbol borrado" << std::endl;
    return work;
}
