// The growth engine of the seeded reflections (`QelSeedReflections1` ...): every regional
// maximum of a byte image is a seed; seeds are visited from the brightest down, and each one
// that no earlier region took floods downhill through the level queue (brightest queued pixel
// first) while the variant follows its measure; the variant then says how many of the pixels
// taken, in the order taken, keep the next label. Every grown seed uses a label number, also
// when it keeps nothing.
//
// The loop, once for every variant (`GrowSeeded`):
//   seeds      QelLocalMax(grey, QelCon8), listed in raster order (room for QelSum of them)
//              and sorted by decreasing grey value (qsort: equal values in no set order)
//   labels     the framed label image of seed_flood.h with the variant's frame value
//   per seed   skipped when its label cell is not 0; else Start, then steps until Full or the
//              queue is empty or Step says stop: the front entry leaves the queue (Take), its
//              neighbours are seen to (Neighbours: by default the free ones are marked -1 and
//              queued at their grey value), then Step; then Cut, EndGrowth, the commit,
//              AfterCommit, and the watch rule's box
//   commit     the first `cut` members get the label, the rest of the member list 0; then
//              either the queue is drained (`Commit::Drain`) or its pixels are set to 0 and it
//              is emptied with `QelLevelQueue::Clear` (`Commit::Reset`, for the variants that
//              clear every negative cell: only the member list and the queue hold one, unless
//              the variant's `ResetRest` knows of more)
//   end        Finish makes the result from the label image
//
// A variant is a small policy struct deriving from `GrowthPolicy<Entry>` (defaults for every
// hook) and hiding the hooks it changes; it is called directly, never through a virtual call,
// and allocates nothing per pixel. Its members hold the running sums.
//
// Debug output: a `WatchRule` says which labels are watched; a watched seed gets a one-page
// `DebugBook` (y up) whose markers and lines the variant adds, shown "Grafica" by the variant;
// unwatched seeds build none. `RegionView` and `StateView` make the "VERLABEL" pictures.
#pragma once

#include <cstdint>
#include <iostream>
#include <memory>

#include "imaging/core/image.h"
#include "imaging/ops/reflections/seed_flood.h"
#include "imaging/ops/stats/local_extrema.h"
#include "imaging/ops/stats/sums.h"
#include "services/book/kvgraphbookstyles.h"
#include "services/kernel/exception.h"

class KvGraphBook;
class KvGraphPage;

// The contrast of two pixel populations given by count, sum and sum of squares: the mean squared
// difference between a pixel of A and one of B, less the smaller doubled variance, weighted by
// nA·nB/(nA + nB)². 0.0 when either side is empty.
double QelPopulationContrast(double nA, double sA, double qA, double nB, double sB, double qB);

namespace detail::seeded_growth {

using namespace detail::seed_flood;

// Which labels show their working: first..last, each followed by an "Etiqueta %d" box when box.
struct WatchRule {
    QelLong first = 1;
    QelLong last = 0;
    bool box = false;

    bool Watches(QelLong label) const { return label >= first && label <= last; }

    static WatchRule None() { return {}; }
    static WatchRule One(QelLong label) { return {label, label, false}; }
    static WatchRule FirstEight() { return {1, 8, true}; }
    // 0: none; L > 0: label L; -M: labels 1..M, each with its box.
    static WatchRule FromDebugLabel(QelLong debugLabel) {
        if (debugLabel > 0) return One(debugLabel);
        if (debugLabel < 0) return {1, QelLong(-std::int64_t(debugLabel)), true};
        return None();
    }
};

// The curves of one watched seed: a book with the y axis up and one page, shown once.
class DebugBook {
public:
    DebugBook();
    ~DebugBook();
    DebugBook(const DebugBook&) = delete;
    DebugBook& operator=(const DebugBook&) = delete;

    // Builds the book with its one page (nothing else does anything before this).
    void Open(const char* page);
    bool IsOpen() const { return m_Page != nullptr; }

    // A marker `KvGMarkerStyle`(shape, size, style) at (x, y), at the back of the page.
    void Marker(double x, double y, int shape, int size, const KvGLineStyle& style);
    void Marker(double x, double y, int shape, int size, COLORREF colour) {
        Marker(x, y, shape, size, KvGLineStyle(colour, 1, 0));
    }
    // The same marker at the front of the page.
    void MarkerFirst(double x, double y, int shape, int size, COLORREF colour);
    // A line from (x0, y0) to (x1, y1), at the front of the page.
    void LineFirst(double x0, double y0, double x1, double y1, COLORREF colour);
    // The same at the back of the page.
    void Line(double x0, double y0, double x1, double y1, COLORREF colour);
    // Hands the book to a new window titled title and detaches from it (deleted when no
    // display side took it); the book is gone afterwards.
    void Show(const char* title);

private:
    std::unique_ptr<KvGraphBook> m_Book;
    KvGraphPage* m_Page = nullptr;
};

// img (one channel) with the region labelled label painted green and the seed pixel red.
QelImage<QelByte> RegionView(const QelImage<QelByte>& img, const QelImage<QelLong>& labels,
                             QelLong label, const QelBasePoint<int>& seed);
// img with the cells of the snapshot holding green painted green, then those holding yellow
// painted yellow.
QelImage<QelByte> StateView(const QelImage<QelByte>& img, const QelImage<QelLong>& snapshot,
                            QelLong green, QelLong yellow);
// Prints "Extender max (x, y, z, t): grey" and an end of line (flushed).
void PrintSeedStart(const QelBasePoint<int>& at, int grey);

// How a seed's growth is given back.
enum class Commit { Drain, Reset };

// The seed being grown: its entry, label number, pixel position, and the watch.
template <class E>
struct Seed {
    E entry;
    QelLong label;
    QelBasePoint<int> at;
    bool watched;
    DebugBook book;
};

// The defaults of every hook. F is the flood (`SeedFlood<E>`).
template <class E>
struct GrowthPolicy {
    using Entry = E;
    using Flood = SeedFlood<E>;

    WatchRule watch;

    // Once per call, after the seed list is made.
    void Begin(Flood&, const QelImage<QelByte>& /*grey*/) {}
    // The seed loop ends at s (before its skip test).
    bool EndsLoop(const E&) const { return false; }
    // s is skipped although its label cell is free (the variant keeps its labels elsewhere).
    bool Skips(const E&) const { return false; }
    // A new growth from seed.entry (already queued).
    void Start(Flood&, Seed<E>&) {}
    // Whether the growth is complete before the next step.
    bool Full() const { return false; }
    // e has left the queue.
    void Take(Flood&, E&, Seed<E>&) {}
    // e's neighbours: every free one is marked queued and pushed.
    void Neighbours(Flood& f, const E& e) { f.QueueFreeNeighbours(e); }
    // After e's neighbours; false ends the growth.
    bool Step(Flood&, const E&, Seed<E>&) { return true; }
    // How many members keep the label.
    std::uint32_t Cut(Flood&, Seed<E>&) { return 0; }
    // Once the growth is over, before the commit.
    void EndGrowth(Flood&, Seed<E>&) {}
    // Negative cells the member list and the queue do not hold (Commit::Reset).
    void ResetRest(Flood&) {}
    // After the commit; the first cut members (still listed) hold the label.
    void AfterCommit(Flood&, Seed<E>&, std::uint32_t /*cut*/) {}
    // The result from the label image.
    QelImage<QelLong> Finish(Flood& f, const QelImage<QelByte>& /*grey*/) { return f.lab; }
};

// The seeded loop over img's channel 0 with variant v; memberRoom is the member list's first
// room (maxSize; none when <= 0).
template <class V>
QelImage<QelLong> GrowSeeded(const QelImage<QelByte>& img, int memberRoom, V& v) {
    using E = typename V::Entry;
    const QelImage<QelByte> grey = GreyChannel0(img);
    const QelImage<QelBool> seeds = QelLocalMax<QelByte>(grey, QelCon8);
    SeedFlood<E> f(grey.GetRoD(), V::Frame, grey, nullptr, memberRoom);
    f.CollectSeeds(seeds, std::uint32_t(QelSum<QelLong, QelBool>(seeds)));
    v.Begin(f, grey);

    const QelRaster& raster = f.lab.GetRaster();
    QelLong label = 1;
    const std::uint32_t seedCount = f.seedList.GetLength();
    for (std::uint32_t i = 0; i < seedCount; ++i) {
        const E s = f.seedList[i];
        if (v.EndsLoop(s)) break;
        if (*LabOf(s) != Free || v.Skips(s)) continue;
        Seed<E> seed{s, label, raster.AddressCoord(LabOf(s)), v.watch.Watches(label), {}};
        f.Push(s);
        v.Start(f, seed);
        while (!v.Full() && !f.queue.EmptyP()) {
            E e = f.queue.Front();
            f.queue.Pop();
            v.Take(f, e, seed);
            v.Neighbours(f, e);
            if (!v.Step(f, e, seed)) break;
        }
        const std::uint32_t cut = v.Cut(f, seed);
        v.EndGrowth(f, seed);
        f.LabelMembers(cut, label);
        if constexpr (V::commit == Commit::Drain) {
            f.Drain();
        } else {
            f.ResetQueued();
            v.ResetRest(f);
        }
        v.AfterCommit(f, seed, cut);
        f.members.Clear();
        if (seed.watched && v.watch.box) KvMessageFBox("Etiqueta %d", int(label));
        ++label;
    }
    return v.Finish(f, grey);
}

}  // namespace detail::seeded_growth
