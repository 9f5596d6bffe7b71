/*
 * Grows labelled seeds over a cost image, cheapest accumulated cost first, and draws a path
 * wherever the fronts of two labels meet; it also marks the end points of thin edges. ClosureWork
 * builds three things with one geometry, so one offset reaches the same pixel in each: a copy of
 * the labels with -1 in the margins, one predecessor cell per pixel, and the result. The closure
 * fills a min-heap with the free neighbours of every seed. It then pops pixels in key order,
 * labels each one and queues its free neighbours. A meeting draws both predecessor chains, cancels
 * both labels' queued entries and retires their pixels.
 */
#include "imaging/ops/regions/contour_closure.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <limits>

#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/geometry/frame.h"
#include "imaging/ops/regions/region_sweep.h"
#include "imaging/ops/regions/work_stack.h"
#include "imaging/ops/spots/pixel_heap.h"
#include "services/kernel/exception.h"

namespace {

// Work labels beside the seeds' and grown labels (> 0) and the free pixels (0).
constexpr QelLong Frame = -1, Taken = -2;

// A queued pixel: its work label, its cost and its predecessor cell, the accumulated cost and
// the growing label (0 once cancelled).
struct ClosureEntry {
    // The pixel in the work label image. It is Taken while queued and receives the growing label
    // when popped.
    QelLong* label;
    const double* cost;
    // The pixel's own cell in the predecessor array. Pixels queued from this one store this
    // address in their cells.
    void** predecessor;
    // A seed's neighbour starts at its own cost, and each later step adds the cost of the pixel
    // entered.
    double key;
    int growing;
};
using ClosureHeap = QelPixelHeap<double, ClosureEntry, QelKeyIn<&ClosureEntry::key>>;

// The work label image, the predecessor cells and the result share one geometry (the closure
// region's box widened by the connectivity's reach): one offset reaches the same pixel in all.
struct ClosureWork {
    // Labels copied over the region, with the margins filled with Frame. An offset from any region
    // pixel then stays inside the image, and the frame is never free.
    QelImage<QelLong> labels;
    // One cell per label pixel, null at first. A queued pixel's cell holds the address of the cell
    // of the pixel it was queued from. This forms chains that end at the ring of pixels around
    // each seed.
    detail::CountedArray<void*> predecessors;
    QelImage<QelBool> result;
    // Both arrays come from the same connectivity pixels in the same order, so index j names the
    // same neighbour in the label raster and in the cost raster.
    QelDisplacementArray labelOffsets, costOffsets;

    ClosureWork(const QelRoDRef& region, const QelRect& margins, const QelImage<QelLong>& input,
                const QelImage<QelReal>& cost, const QelImage<QelBool>& connectivity)
        : labels(region, margins, 1, QelUndefinedPixels<QelLong>()),
          predecessors(std::size_t(labels.GetRaster().GetRasterSz()), nullptr),
          result(region, margins, 1, false) {
        region.RoD().DrawOutFrame(labels, margins, Frame);
        for (QelGenericSweep2 s(region, labels.GetRaster(), input.GetRaster()); s.GetStart1();
             s.Next()) {
            auto* l = static_cast<QelLong*>(s.GetStart1());
            const auto* in = static_cast<const QelLong*>(s.GetStart2());
            const std::ptrdiff_t n = QelRunPixels<QelLong>(l, s.GetEnd1());
            for (std::ptrdiff_t k = 0; k < n; ++k) l[k] = in[k];
        }
        labelOffsets.FromNonZeroPixels(labels.GetRaster(), connectivity);
        costOffsets.FromNonZeroPixels(cost.GetRaster(), connectivity);
    }

    std::ptrdiff_t Index(const QelLong* label) const {
        return label - static_cast<const QelLong*>(labels.GetRaster().GetData());
    }
    // The predecessor array has one cell per element of the label raster, so the label pixel's
    // offset indexes it directly.
    void** Cell(const QelLong* label) const { return &predecessors[std::size_t(Index(label))]; }
    // Marks the pixels of the predecessor chain from the cell on.
    void DrawChain(void** cell) const {
        auto* first = static_cast<unsigned char*>(result.GetRaster().GetData());
        while (cell) {
            // The cell's offset is also the pixel's offset in the result, which shares the
            // geometry.
            first[cell - predecessors.get()] = 1;
            cell = static_cast<void**>(*cell);
        }
    }
    // Retires the connected pixels of label l from p on.
    void Retire(QelLong* p, QelLong l, QelWorkStack<QelLong*>& stack) const {
        *p = Taken;
        // Depth-first flood. Each pixel is set to Taken before it is pushed, so none is pushed
        // twice, and the loop ends when the stack empties.
        for (;;) {
            for (const std::int64_t* d = labelOffsets.GetStart(); d != labelOffsets.GetEnd(); ++d)
                if (p[*d] == l) {
                    p[*d] = Taken;
                    stack.Push(p + *d);
                }
            if (stack.EmptyP()) return;
            p = stack.Pop();
        }
    }
};

// Writes one progress line and flushes it with endl.
void Line(const char* text) {
    std::cout << text << std::endl;
}

}  // namespace

QelImage<QelBool> QelContourClosure(const QelImage<QelLong>& labels, const QelImage<QelReal>& cost,
                                    const QelImage<QelBool>& connectivity) {
    Line("<<QelContourClosure");
    detail::CheckConnectivity(connectivity, "QelContourClosure");
    if (labels.GetCSz() != 1 || cost.GetCSz() != 1)
        throw KvException("QelContourClosure: It only allows monochannel images");

    const QelRoDRef region = QelRoDIntersection(labels.GetRoD(), cost.GetRoD());
    if (region.EmptyP()) {
        // Nothing to grow in; the work images cannot be framed around no pixel.
        Line("Inicializar");
        Line("Crecimiento");
        Line(">>QelContourClosure");
        return QelImage<QelBool>(region, 1, false);
    }
    // The connectivity's reach, so every neighbour offset from a region pixel lands inside the
    // work images.
    const QelRect margins = detail::ConnectivityMargins(connectivity);
    ClosureWork work(region, margins, labels, cost, connectivity);
    const std::int64_t* const lo = work.labelOffsets.GetStart();
    const std::int64_t* const loEnd = work.labelOffsets.GetEnd();
    const std::int64_t* const co = work.costOffsets.GetStart();

    Line("Inicializar");
    ClosureHeap heap;
    heap.Init(ClosureHeap::DefaultCapacity,
              {nullptr, nullptr, nullptr, std::numeric_limits<double>::lowest(), 0});
    QelWorkGuard heapGuard(heap);
    QelWorkStack<QelLong*> retired(10000);
    QelWorkGuard retiredGuard(retired);

    for (QelGenericSweep2 s(region, work.labels.GetRaster(), cost.GetRaster()); s.GetStart1();
         s.Next()) {
        auto* l = static_cast<QelLong*>(s.GetStart1());
        const auto* c = static_cast<const double*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(l, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            const QelLong seed = l[k];
            // Only seeds queue pixels here. Free pixels, frame, obstacles and already queued
            // pixels are skipped.
            if (seed <= 0) continue;
            for (std::size_t j = 0; lo + j != loEnd; ++j) {
                QelLong* q = l + k + lo[j];
                // Only free pixels are queued. A pixel next to two seeds is queued once, by the
                // seed met first in sweep order.
                if (*q != 0) continue;
                const double* qc = c + k + co[j];
                void** cell = work.Cell(q);
                // The key is the pixel's own cost, e.g. cost 2 gives key 2. The null cell ends
                // every chain at this ring.
                heap.PushMin({q, qc, cell, *qc, seed});
                *q = Taken;
                *cell = nullptr;
            }
        }
    }

    Line("Crecimiento");
    // Pixels come out in increasing accumulated cost, so each front advances along its cheapest
    // paths first.
    while (!heap.EmptyP()) {
        const ClosureEntry e = heap.Top();
        heap.PopMin();
        // Entries of retired labels stay in the heap with label 0 and are dropped here.
        if (e.growing == 0) continue;
        const QelLong l = e.growing;
        *e.label = l;
        for (std::size_t j = 0; lo + j != loEnd; ++j) {
            QelLong* q = e.label + lo[j];
            const QelLong v = *q;
            if (v == 0) {
                const double* qc = e.cost + co[j];
                void** cell = work.Cell(q);
                // Worked: a popped pixel with key 2 entering a neighbour of cost 3 queues that
                // neighbour with key 5, and the neighbour's cell points back to the popped pixel's
                // cell.
                heap.PushMin({q, qc, cell, e.key + *qc, l});
                *q = Taken;
                *cell = e.predecessor;
            } else if (v > 0 && v != l) {
                std::cout << "Cerrar camino con etiqueta " << l << ":" << v << std::endl;
                // Marks the popped pixel and its chain back to the ring around its seed.
                work.DrawChain(e.predecessor);
                // Marks the met pixel and its chain. A met seed has a null cell, so only the seed
                // itself is marked.
                work.DrawChain(work.Cell(q));
                // Visits entries 1 to count and cancels every queued entry of either label, so
                // neither label grows again.
                for (std::uint64_t i = 1; i <= heap.count; ++i)
                    if (heap.entries[i].growing == l || heap.entries[i].growing == v)
                        heap.entries[i].growing = 0;
                // The connected pixels of both labels become Taken, so they can never meet another
                // label or be grown into.
                work.Retire(e.label, l, retired);
                work.Retire(q, v, retired);
                // After a meeting, the popped pixel's remaining neighbours are not examined.
                break;
            }
        }
    }
    Line(">>QelContourClosure");
    return work.result;
}

QelImage<QelBool> QelEdgeEndPoints(const QelImage<QelBool>& edges,
                                   const QelImage<QelBool>& connectivity) {
    // Framed with false by the connectivity's reach, so ring offsets from any region pixel read
    // inside the copy and pixels outside the region count as no edge.
    const QelImage<QelBool> framed =
        QelAddFrame<QelBool>(edges, detail::ConnectivityMargins(connectivity), false);
    QelDisplacementArray ring;
    ring.SurroundPath(framed.GetRaster(), connectivity);
    const std::int64_t* const first = ring.GetStart();
    const std::int64_t* const last = ring.GetEnd();
    QelImage<QelBool> result(edges.GetRoD(), edges.GetCSz(), QelUndefinedPixels<QelBool>());
    for (QelGenericSweep2 s(edges.GetRoD(), result.GetRaster(), framed.GetRaster()); s.GetStart1();
         s.Next()) {
        auto* out = static_cast<unsigned char*>(s.GetStart1());
        const auto* in = static_cast<const unsigned char*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<unsigned char>(out, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            const unsigned char* p = in + k;
            // A pixel that is not an edge, or an empty ring, gives false.
            if (!*p || first == last) {
                out[k] = 0;
                continue;
            }
            // One run of edge pixels around p changes value twice along the closed ring.
            bool previous = p[last[-1]] != 0;
            int changes = 0;
            for (const std::int64_t* d = first; d != last; ++d) {
                const bool v = p[*d] != 0;
                changes += v != previous;
                previous = v;
            }
            out[k] = changes == 2;
        }
    }
    return result;
}
