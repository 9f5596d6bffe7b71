// What the colour-distance seeded reflections (14, 15, 16) do alike after a growth: commit a kept
// growth into its record and the label image, and show a watched growth's working: its "VER
// Label " line and its stopping-criterion curves (one book page "Grafica del criterio de
// parada" with a marker per step and series, then the cut, shown as "Grafica1").
#pragma once

#include <iostream>
#include <vector>

#include "imaging/ops/reflections/seed_heap_growth.h"
#include "imaging/ops/reflections/seed_region_record.h"
#include "imaging/ops/reflections/seeded_growth.h"

namespace detail::seed_heap {

// The record of a kept growth cut at maxSz: made at the cut, its pixels labelled and measured,
// a neighbour set beside it, and the growth's other cells back to 0. Returns the label image as
// it stood before the commit when watched (-2 accepted, -1 reached), else an empty image.
template <class S, class C>
QelImage<QelLong> CommitKept(QelSeedRegionRecord<S>& r,
                             std::vector<seed_region::NeighbourSet>& sets, HeapGrowth<C>& g,
                             const QelImage<QelLong>& labels, QelLong label, int maxSz,
                             const S (&seed)[3], bool watched) {
    QelImage<QelLong> snapshot;
    if (watched) snapshot = QelCopy<QelLong>(labels);
    seed_region::MakeRecord(r, label, maxSz, seed, g.At(maxSz));
    seed_region::CommitRegion(r, g, maxSz, label);
    sets.emplace_back();
    g.ResetTouched(maxSz);
    return snapshot;
}

// "VER Label " label " Max= (" seed ") nonAcceptable=" ... " meanGradient=" and an end of line;
// the seed and the limit print in their own types.
template <class S, class N>
void PrintWatched(QelLong label, const S (&seed)[3], N nonAcceptable, int maxSz, int tArea,
                  double meanGrad) {
    std::cout << "VER Label " << label << " Max= (" << seed[0] << "," << seed[1] << "," << seed[2]
              << ") nonAcceptable=" << nonAcceptable << " maxSz=" << maxSz << " tArea=" << tArea
              << " meanGradient=" << meanGrad << std::endl;
}

// Seven series per step (mean and deviation of the gradients, mean and least frontier distance,
// largest and least gradient, the criterion), then the cut at its criterion value.
template <class C, class Criterion>
void ShowSevenCurves(const HeapGrowth<C>& g, int cut, Criterion criterion) {
    seeded_growth::DebugBook book;
    book.Open("Grafica del criterio de parada");
    for (int k = 1; k <= g.K; ++k) {
        const Step& s = g.At(k);
        const double x = k;
        book.Marker(x, s.meanGrad, 7, -1, 0x8000);
        book.Marker(x, s.sdGrad, 7, -1, 0xFF00FF);
        book.Marker(x, s.meanFrontierDistance, 7, -1, 0xFF0000);
        book.Marker(x, s.minFrontierDistance, 7, -1, 0x808000);
        book.Marker(x, s.maxGrad, 7, -1, 0xFF0000);
        book.Marker(x, s.minGrad, 7, -1, 0x808000);
        book.Marker(x, criterion(s), 7, -1, 0xFF);
    }
    const double top = cut > 0 ? criterion(g.At(cut)) : 0.0;
    book.Marker(double(cut), top, 4, -10, KvGLineStyle(0xFF, 2, 0));
    book.Show("Grafica1");
}

// Five series per step scaled by 100 for colours of 0 .. 1 (mean and least gradient, mean and
// least frontier distance, the criterion: the least gradient), then the cut.
template <class C>
void ShowFiveCurves(const HeapGrowth<C>& g, int cut) {
    seeded_growth::DebugBook book;
    book.Open("Grafica del criterio de parada");
    for (int k = 1; k <= g.K; ++k) {
        const Step& s = g.At(k);
        const double x = k;
        book.Marker(x, s.meanGrad * 100.0, 7, -1, 0x8000);
        book.Marker(x, s.minGrad * 100.0, 7, -1, 0x404000);
        book.Marker(x, s.meanFrontierDistance * 100.0, 7, -1, 0xFF00);
        book.Marker(x, s.minFrontierDistance * 100.0, 7, -1, 0x808000);
        book.Marker(x, s.minGrad * 100.0, 7, -1, 0xFF);
    }
    const double top = cut > 0 ? g.At(cut).minGrad * 100.0 : 0.0;
    book.Marker(double(cut), top, 4, -10, KvGLineStyle(0xFF, 2, 0));
    book.Show("Grafica1");
}

}  // namespace detail::seed_heap
