/*
 * Builds every graph-growing member from one parameterised pipeline. A Member value names the
 * gradient, the seed rule, the output flags and the channel check. GrowGrey and GrowColour run, in
 * order, the channel check, the watershed of the gradient around labelled seeds, the region graph,
 * the member's merge loop and the relabelling. Displays placed after the loop read the merged
 * graph. Loops come in as function pointers: BestEdges<N> looks up its rule by member number,
 * RegionLoop adapts loops that keep no scores, and the two colour loops fix their score kind and
 * limit.
 */
#include "imaging/ops/reflections/graph_growing.h"

#include <iostream>
#include <memory>

#include "imaging/core/globals.h"
#include "imaging/ops/arith/additive.h"
#include "imaging/ops/arith/minmax.h"
#include "imaging/ops/drawing/display.h"
#include "imaging/ops/gaussian/gradient.h"
#include "imaging/ops/morphology/box.h"
#include "imaging/ops/pointwise/bitwise.h"
#include "imaging/ops/pointwise/byte_norm.h"
#include "imaging/ops/pointwise/color_space.h"
#include "imaging/ops/pointwise/lut.h"
#include "imaging/ops/pointwise/maxcon.h"
#include "imaging/ops/pointwise/sqr.h"
#include "imaging/ops/reflections/graph_growing_loops.h"
#include "imaging/ops/reflections/region_graph.h"
#include "imaging/ops/regions/region_label.h"
#include "imaging/ops/stats/extrema.h"
#include "imaging/ops/stats/local_extrema.h"
#include "imaging/ops/watershed/wsh.h"
#include "services/book/kvdisplay.h"
#include "services/book/kvgraphbook.h"
#include "services/book/kvgraphbookprimitives.h"
#include "services/kernel/exception.h"

namespace {

using Scores = KvSimpleList<double>;

// The 3 x 3 box: offsets -1..1 in x and y and none in the other two axes, so it contains the
// origin.
constexpr QelRect Box3{-1, -1, 0, 0, 1, 1, 0, 0};

enum class Gradient { Box, Outer, Sobel };
enum class Seeds { MinimaOfGradient, MaximaOfImage, MinimaOrMaxima };
enum class Channels { Grey, Colour15, Colour26 };

// What a member writes and shows besides its result, in pipeline order.
enum Output : unsigned {
    ShowGradient = 1u << 0,     // "Grad" {G, image} before the seeds
    Progress = 1u << 1,         // "Crear el grafo" / "Juntar regiones" around Create
    InitialDisplays = 1u << 2,  // "Regions Init min Diff" and "Regions Init Diff"
    EndLine = 1u << 3,          // end of line after the loop
    EdgesDisplay = 1u << 4,     // "Edges" after relabelling
    DiffDisplay = 1u << 5,      // "Regions Diff"
    GradDisplay = 1u << 6,      // "Regions GRad"
    Neighbours = 1u << 7,       // "Diferencias vecinos: " and the neighbours at (202, 217)
    Plot = 1u << 8,             // the "Grafica" book of the merge scores
};

using GreyLoop = void (*)(QelMRegionGraph&, Scores*);
using ColourLoop = void (*)(QelCRegionGraph&, Scores*);

// Only gradient and seeds must be given. Output defaults to no extras and channels to the grey
// check, which is what most members use.
struct Member {
    Gradient gradient;
    Seeds seeds;
    unsigned output = 0;
    Channels channels = Channels::Grey;
};

// The two colour checks test the same three channels and differ only in their message.
void CheckChannels(const QelImage<QelByte>& image, Channels channels) {
    switch (channels) {
        case Channels::Grey:
            if (image.GetCSz() != 1)
                throw KvException("QelReflectionsRegionGrowing don't accept multichannel images");
            return;
        case Channels::Colour15:
            if (image.GetCSz() != 3)
                throw KvException("QelReflectionsRegionGrowingColor only allows color images");
            return;
        case Channels::Colour26:
            if (image.GetCSz() != 3)
                throw KvException(
                    "QelReflectionsRegionGrowingColor don't accept monochrome images");
            return;
    }
}

QelImage<QelByte> GradientOf(const QelImage<QelByte>& image, Gradient gradient) {
    switch (gradient) {
        case Gradient::Box:
            return QelMorphGradientRect(image, Box3);
        case Gradient::Outer:
            // Box3 contains the origin, so the dilation is never below the pixel and the byte
            // difference cannot go negative.
            return QelDilate<QelByte>(image, Box3) - image;
        case Gradient::Sobel:
            // The Sobel magnitude is taken as a long image and then passed through QelMaxcon over
            // reals.
            return QelMaxcon<QelReal>(QelNorm<QelLong>(QelSobel<QelLong, QelByte>(image)));
    }
    // Reached only with an enum value outside the cases, and then gives an empty image.
    return {};
}

QelImage<QelBool> SeedsOf(const QelImage<QelByte>& image, const QelImage<QelByte>& gradient,
                          Seeds seeds) {
    // The gradient-minima rule reads only the gradient; the other two rules read only the image.
    switch (seeds) {
        case Seeds::MinimaOfGradient:
            return QelLocalMin<QelByte>(gradient, QelCon8);
        case Seeds::MaximaOfImage:
            return QelLocalMax<QelByte>(image, QelCon8);
        case Seeds::MinimaOrMaxima:
            // Both extremes of the image become seeds, so bright and dark plateaus can each start
            // a watershed region.
            return QelLocalMin<QelByte>(image, QelCon8) | QelLocalMax<QelByte>(image, QelCon8);
    }
    return {};
}

// The watershed regions of the member's gradient around its seeds.
QelImage<QelLong> WatershedOf(const QelImage<QelByte>& grey, const QelImage<QelByte>& shown,
                              const Member& m) {
    const QelImage<QelByte> g = GradientOf(grey, m.gradient);
    // shown is only displayed; the gradient always comes from grey.
    if (m.output & ShowGradient) QelDisplay("Grad", g, shown);
    // Touching seed pixels join into one marker under 8-connectivity.
    const QelImage<QelLong> markers = QelRegionLabel(SeedsOf(grey, g, m.seeds), QelCon8);
    return QelWshRegions<QelByte>(g, markers, QelCon8);
}

// A table on 0..max(W): 0 first, then for the k-th region (from `first` on) every member label
// gets value(region, k).
template <class Graph, class Value>
QelImage<QelLong> LabelTable(const Graph& graph, const QelImage<QelLong>& w, Value value) {
    const QelLong m = QelMax<QelLong>(w);
    // A 1-D table from 0 to the largest label. A negative largest label still gives the single
    // entry 0.
    const QelImage<QelLong> table(QelRect{0, 0, 0, 0, m < 0 ? 0 : m, 0, 0, 0}, 1, QelLong(0));
    // For regions [{3, 5}, {1}], max 5 and the identity value, the table is [0, 2, 0, 1, 0, 1]: k
    // counts regions in list order from 1, and labels of no region stay 0.
    QelLong k = 0;
    for (const auto& r : graph.m_Regions) {
        ++k;
        for (const int label : r.m_Labels)
            if (label >= 0 && label <= m) table(label, 0, 0, 0, 0) = value(r, k);
    }
    return table;
}

template <class Graph>
QelImage<QelLong> Relabel(const Graph& graph, const QelImage<QelLong>& w) {
    // Each pixel of W gets the position of its region in the graph's list, so the merged regions
    // read 1 up to their count.
    return QelLut<QelLong, QelLong>(
        w, LabelTable(graph, w, [](const auto&, QelLong k) { return k; }), 0);
}

// The boundaries of the merged regions: W with every label replaced by its region's first
// label, so that neighbours inside one merged region are no boundary.
void ShowEdges(const QelMRegionGraph& graph, const QelImage<QelLong>& w) {
    const QelImage<QelLong> merged = QelLut<QelLong, QelLong>(
        w,
        LabelTable(graph, w,
                   [](const QelMRegion& r, QelLong) { return QelLong(r.m_Labels.Front()); }),
        0);
    // Costs are clipped at 5000 for the display only.
    const QelImage<QelReal> cost = graph.EdgesCostImage(merged);
    QelDisplay("Edges", graph.EdgesImage(merged), QelMin<QelReal>(cost, 5000.0));
}

void PlotScores(const Scores& scores) {
    // The book is handed to ShowBookDetached by move.
    auto book = std::make_unique<KvGraphBook>(true);
    KvGraphPage* page = book->NewPage("Grafica de minimas diferencias", nullptr, false, true);
    const KvGMarkerStyle marker(7, -1, KvGLineStyle::Default);
    int i = 0;
    // x is the merge's position in order, y its score.
    for (const double s : scores) page->PushBack(KvGEMarker(i++, s, marker));
    detail::ShowBookDetached(std::move(book), "Grafica", "Grafica", -1, -1, -1, -1, false, false);
}

// W and the initial displays describe the watershed before any merge; the displays after the loop
// see the merged graph.
QelImage<QelLong> GrowGrey(const QelImage<QelByte>& image, const Member& m, GreyLoop loop) {
    CheckChannels(image, m.channels);
    // The grey image is both the gradient source and the picture shown beside Grad.
    const QelImage<QelLong> w = WatershedOf(image, image, m);
    QelMRegionGraph graph;
    if (m.output & Progress) std::cout << "Crear el grafo" << std::endl;
    graph.Create(image, w);
    if (m.output & Progress) std::cout << "Juntar regiones" << std::endl;
    if (m.output & InitialDisplays) {
        const QelImage<QelByte> colours = QelLabelColor(w);
        QelDisplay("Regions Init min Diff", QelSqrt<QelReal>(graph.RegionsMinDiffImage(w)), colours,
                   image);
        QelDisplay("Regions Init Diff", QelSqrt<QelReal>(graph.RegionsDiffImage(w)), colours,
                   image);
    }
    Scores scores;
    // Scores are collected for every member, but only Plot shows them.
    loop(graph, &scores);
    if (m.output & EndLine) std::cout << std::endl;
    // Relabel runs before the displays so that Regions GRad can colour the result.
    const QelImage<QelLong> result = Relabel(graph, w);
    if (m.output & EdgesDisplay) ShowEdges(graph, w);
    if (m.output & DiffDisplay) QelDisplay("Regions Diff", graph.RegionsDiffImage(w));
    if (m.output & GradDisplay)
        QelDisplay("Regions GRad", graph.RegionsMinGradImage(w), QelLabelColor(result), image);
    if (m.output & Neighbours) {
        std::cout << "Diferencias vecinos: " << std::endl;
        // Only an image that holds the pixel has a region there to describe.
        if (w.GetRoD().InP(202, 217, 0, 0))
            graph.GetRegion(w(202, 217, 0, 0, 0))->PrintNeighbours();
    }
    if (m.output & Plot) PlotScores(scores);
    return result;
}

QelImage<QelLong> GrowColour(const QelImage<QelByte>& image, const Member& m, ColourLoop loop) {
    CheckChannels(image, m.channels);
    // Gradient and seeds come from the grey version, while the graph below uses all three channels
    // as doubles.
    const QelImage<QelLong> w = WatershedOf(QelColorToBW(image), image, m);
    QelCRegionGraph graph;
    graph.Create(QelImage<QelReal>(image), w);
    Scores scores;
    loop(graph, &scores);
    const QelImage<QelLong> result = Relabel(graph, w);
    if (m.output & Plot) PlotScores(scores);
    return result;
}

// A best-edge member's loop from its rule.
template <int N>
void BestEdges(QelMRegionGraph& graph, Scores* scores) {
    // N is the member number. An unknown N throws KvException when the loop runs, not at compile
    // time.
    detail::MergeBestEdges(graph, detail::BestEdgeMember(N), scores);
}
// Adapts a loop that takes no score list, so the list stays empty.
template <void (*Loop)(QelMRegionGraph&)>
void RegionLoop(QelMRegionGraph& graph, Scores*) {
    Loop(graph);
}

void ColourSteps(QelCRegionGraph& graph, Scores*) {
    // Merges while the Euclidean distance between the mean colours stays below 50, and records no
    // scores.
    detail::MergeBestColourEdges(graph, detail::ColourScore::Step, 50);
}
void ColourCosts(QelCRegionGraph& graph, Scores* scores) {
    // Merges while the edge cost stays below 600, recording each merged score for member 26's
    // plot.
    detail::MergeBestColourEdges(graph, detail::ColourScore::Cost, 600, scores);
}

}  // namespace

QelImage<QelLong> QelReflectionsGraphGrowing1(const QelImage<QelByte>& image) {
    // Members 1 to 3 share the box gradient and gradient-minima seeds and differ only in their
    // rule.
    return GrowGrey(image, {Gradient::Box, Seeds::MinimaOfGradient}, BestEdges<1>);
}
QelImage<QelLong> QelReflectionsGraphGrowing2(const QelImage<QelByte>& image) {
    return GrowGrey(image, {Gradient::Box, Seeds::MinimaOfGradient}, BestEdges<2>);
}
QelImage<QelLong> QelReflectionsGraphGrowing3(const QelImage<QelByte>& image) {
    return GrowGrey(image, {Gradient::Box, Seeds::MinimaOfGradient}, BestEdges<3>);
}
QelImage<QelLong> QelReflectionsGraphGrowing4(const QelImage<QelByte>& image) {
    return GrowGrey(image, {Gradient::Box, Seeds::MaximaOfImage}, BestEdges<4>);
}
QelImage<QelLong> QelReflectionsGraphGrowing5(const QelImage<QelByte>& image) {
    return GrowGrey(image, {Gradient::Box, Seeds::MaximaOfImage}, BestEdges<5>);
}
QelImage<QelLong> QelReflectionsGraphGrowing6(const QelImage<QelByte>& image) {
    // Seeds come from both minima and maxima of the image; Progress prints the two stage lines.
    return GrowGrey(image, {Gradient::Outer, Seeds::MinimaOrMaxima, Progress}, BestEdges<6>);
}
QelImage<QelLong> QelReflectionsGraphGrowing7(const QelImage<QelByte>& image) {
    return GrowGrey(image, {Gradient::Outer, Seeds::MinimaOfGradient, Progress}, BestEdges<7>);
}
QelImage<QelLong> QelReflectionsGraphGrowing8(const QelImage<QelByte>& image) {
    return GrowGrey(image, {Gradient::Sobel, Seeds::MinimaOfGradient, ShowGradient}, BestEdges<8>);
}
QelImage<QelLong> QelReflectionsGraphGrowing9(const QelImage<QelByte>& image) {
    // RegionLoop members ignore the score list; their own loops print scores where they do so.
    return GrowGrey(image, {Gradient::Outer, Seeds::MinimaOfGradient},
                    RegionLoop<detail::MergeContrastSpread>);
}
QelImage<QelLong> QelReflectionsGraphGrowing10(const QelImage<QelByte>& image) {
    return GrowGrey(image, {Gradient::Outer, Seeds::MinimaOfGradient},
                    RegionLoop<detail::MergeMeanStepSpread>);
}
QelImage<QelLong> QelReflectionsGraphGrowing11(const QelImage<QelByte>& image) {
    return GrowGrey(image, {Gradient::Outer, Seeds::MaximaOfImage}, BestEdges<11>);
}
QelImage<QelLong> QelReflectionsGraphGrowing12(const QelImage<QelByte>& image) {
    return GrowGrey(image, {Gradient::Outer, Seeds::MaximaOfImage},
                    RegionLoop<detail::MergeBrightestByMean>);
}
QelImage<QelLong> QelReflectionsGraphGrowing13(const QelImage<QelByte>& image) {
    return GrowGrey(image, {Gradient::Outer, Seeds::MaximaOfImage},
                    RegionLoop<detail::MergeBrightestByPeak>);
}
QelImage<QelLong> QelReflectionsGraphGrowing14(const QelImage<QelByte>& image) {
    return GrowGrey(image, {Gradient::Outer, Seeds::MaximaOfImage}, BestEdges<14>);
}
QelImage<QelLong> QelReflectionsGraphGrowingColor15(const QelImage<QelByte>& image) {
    // Colour15 writes nothing besides its result, and its loop records no scores.
    return GrowColour(image, {Gradient::Outer, Seeds::MaximaOfImage, 0, Channels::Colour15},
                      ColourSteps);
}
QelImage<QelLong> QelReflectionsGraphGrowing16(const QelImage<QelByte>& image) {
    // Delegates, so it always matches member 13.
    return QelReflectionsGraphGrowing13(image);
}
QelImage<QelLong> QelReflectionsGraphGrowing17(const QelImage<QelByte>& image) {
    return GrowGrey(image, {Gradient::Outer, Seeds::MaximaOfImage},
                    RegionLoop<detail::MergeUnevenRegions>);
}
QelImage<QelLong> QelReflectionsGraphGrowing18(const QelImage<QelByte>& image) {
    return GrowGrey(image, {Gradient::Outer, Seeds::MaximaOfImage, EdgesDisplay}, BestEdges<18>);
}
QelImage<QelLong> QelReflectionsGraphGrowing19(const QelImage<QelByte>& image) {
    return GrowGrey(image, {Gradient::Outer, Seeds::MaximaOfImage},
                    RegionLoop<detail::MergeCrossDifferenceRatio>);
}
QelImage<QelLong> QelReflectionsGraphGrowing20(const QelImage<QelByte>& image) {
    return GrowGrey(image, {Gradient::Outer, Seeds::MaximaOfImage},
                    RegionLoop<detail::MergeContrastRatio>);
}
QelImage<QelLong> QelReflectionsGraphGrowing21(const QelImage<QelByte>& image) {
    return GrowGrey(image, {Gradient::Outer, Seeds::MaximaOfImage},
                    RegionLoop<detail::MergeWeakBoundaries>);
}
QelImage<QelLong> QelReflectionsGraphGrowing22(const QelImage<QelByte>& image) {
    return GrowGrey(image, {Gradient::Outer, Seeds::MaximaOfImage},
                    RegionLoop<detail::MergeThroughThirdRegions>);
}
QelImage<QelLong> QelReflectionsGraphGrowing23(const QelImage<QelByte>& image) {
    return GrowGrey(image, {Gradient::Outer, Seeds::MaximaOfImage, EdgesDisplay | DiffDisplay},
                    BestEdges<23>);
}
QelImage<QelLong> QelReflectionsGraphGrowing24(const QelImage<QelByte>& image) {
    // The fullest output: both initial displays, a line end after the scores, the region-gradient
    // display and the plot.
    return GrowGrey(
        image,
        {Gradient::Box, Seeds::MaximaOfImage, InitialDisplays | EndLine | GradDisplay | Plot},
        BestEdges<24>);
}
QelImage<QelLong> QelReflectionsGraphGrowing25(const QelImage<QelByte>& image) {
    return GrowGrey(image, {Gradient::Box, Seeds::MaximaOfImage, EndLine | Neighbours | Plot},
                    BestEdges<25>);
}
QelImage<QelLong> QelReflectionsGraphGrowingColor26(const QelImage<QelByte>& image) {
    return GrowColour(image, {Gradient::Sobel, Seeds::MaximaOfImage, Plot, Channels::Colour26},
                      ColourCosts);
}
QelImage<QelLong> QelReflectionsGraphGrowing27(const QelImage<QelByte>& image) {
    // BestEdgeMember(27) returns Rule25, so this differs from member 25 only in its Sobel gradient
    // and its output.
    return GrowGrey(image, {Gradient::Sobel, Seeds::MaximaOfImage, Plot}, BestEdges<27>);
}
