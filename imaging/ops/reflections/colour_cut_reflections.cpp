#include "imaging/ops/reflections/colour_cut_reflections.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>

#include "imaging/core/array.h"
#include "imaging/core/convert.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/arith/compare.h"
#include "imaging/ops/drawing/display.h"
#include "imaging/ops/pointwise/bitwise.h"
#include "imaging/ops/pointwise/color_space.h"
#include "imaging/ops/reflections/seed_flood.h"
#include "imaging/ops/reflections/seed_heap_growth.h"
#include "imaging/ops/reflections/seeded_frame.h"
#include "imaging/ops/spots/pixel_heap.h"
#include "imaging/ops/stats/local_extrema.h"
#include "services/kernel/exception.h"

using namespace detail::seeded_growth;
using detail::TruncateToLong;

int QelSeedCompareDescending(const QelSeedKeyEntry* a, const QelSeedKeyEntry* b) {
    return b->key - a->key;
}

namespace {

constexpr const char* Page = "Grafica del criterio de parada";

// The colour of a pixel: channel 0 and the two following channel planes.
struct Colour {
    int c[3];
    static Colour At(const QelByte* p, std::int64_t plane) {
        return {{p[0], p[plane], p[2 * plane]}};
    }
};

// What both variants share of one call: the label image, the neighbour offsets of the label and
// colour rasters, the sorted seed list, the member list and the heap (made once, its slots kept
// from seed to seed), and the seed colour of the growth in progress.
template <class E, class T, auto KeyField>
struct ColourGrowth {
    using Heap = QelPixelHeap<T, E, QelKeyIn<KeyField>>;

    QelImage<QelLong> lab;
    std::int64_t plane;
    std::int64_t labOff[8]{}, colOff[8]{};
    QelArray<QelSeedKeyEntry> seeds;
    QelArray<E> members;
    Heap heap{};
    int s[3]{};
    E stop{};  // the entry taken off the heap beyond the limit (still queued)
    bool stopped = false;

    ColourGrowth(const QelImage<QelByte>& img, QelLong frame, int room)
        : lab(LabelImage(img.GetRoD(), frame)), plane(img.GetRaster().GetChannelSz()) {
        Con8Offsets(lab.GetRaster(), labOff);
        Con8Offsets(img.GetRaster(), colOff);
        heap.Init(std::uint64_t(room) + 1, E{});
        members.Reserve(unsigned(room));
    }
    ~ColourGrowth() { QelFreeWorkStack(&heap); }
    ColourGrowth(const ColourGrowth&) = delete;
    ColourGrowth& operator=(const ColourGrowth&) = delete;

    // The colour distance of the pixel at p to the seed colour.
    double Distance(const QelByte* p) const { return std::sqrt(double(SquaredDistance(p))); }
    int SquaredDistance(const QelByte* p) const {
        const Colour c = Colour::At(p, plane);
        const int d0 = c.c[0] - s[0], d1 = c.c[1] - s[1], d2 = c.c[2] - s[2];
        return d0 * d0 + d1 * d1 + d2 * d2;
    }
    // The largest rise of distance from a member neighbour of the reached pixel q (at distance d,
    // colour p) into it, not below floor.
    double Jump(const QelLong* q, const QelByte* p, double d, double floor) const {
        double g = floor;
        for (int j = 0; j < 8; ++j) {
            if (q[labOff[j]] > Member) continue;
            const double rise = d - Distance(p + colOff[j]);
            if (rise > g) g = rise;
        }
        return g;
    }

    // A new growth from seed: the heap and the member list emptied, the seed colour read.
    void Start(const QelSeedKeyEntry& seed) {
        heap.Clear();
        members.Clear();
        stopped = false;
        const Colour c = Colour::At(seed.colourPixel, plane);
        std::copy(c.c, c.c + 3, s);
    }
    // The commit: the first cut members get label, every other negative cell of the growth
    // (members beyond the cut, queued pixels, the one that stopped it) becomes free.
    void Commit(std::uint32_t cut, QelLong label) {
        const E* m = members.GetStart();
        const std::uint32_t count = members.GetLength();
        for (std::uint32_t i = 0; i < count; ++i) *m[i].labelPixel = i < cut ? label : Free;
        for (std::uint64_t i = 1; i <= heap.count; ++i) *heap.entries[i].labelPixel = Free;
        if (stopped) *stop.labelPixel = Free;
    }
};

// Steps A to C: the grey mean, its bright local maxima, the seed list by decreasing R + G + B.
template <class G>
void CollectSeeds(G& g, const QelImage<QelByte>& img, const QelImage<QelByte>& grey,
                  QelByte seedThreshold) {
    const QelImage<QelBool> seeds = QelLocalMax<QelByte>(grey, QelCon8) & (grey >= seedThreshold);
    g.seeds.Reserve(std::uint32_t(QelSum<QelLong, QelBool>(seeds)));
    for (QelGenericSweepCoords1 w(g.lab.GetRoD(), g.lab.GetRaster()); w.GetStart1(); w.Next()) {
        const std::ptrdiff_t n =
            QelRunPixels<QelLong>(static_cast<const QelLong*>(w.GetStart1()), w.GetEnd1());
        const int x = w.GetX(), y = w.GetY(), z = w.GetZ(), t = w.GetT();
        const QelBool* m = &seeds(x, y, z, t, 0);
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            if (!m[k]) continue;
            auto* c = const_cast<QelByte*>(&img(x + int(k), y, z, t, 0));
            const Colour v = Colour::At(c, g.plane);
            g.seeds.Put(
                QelSeedKeyEntry{&g.lab(x + int(k), y, z, t, 0), c, v.c[0] + v.c[1] + v.c[2]});
        }
    }
    g.seeds.Sort(QelSeedCompareDescending);
}

// The grey mean of img after the refusals: a one-channel image would pass the grey conversion
// and the growth would then read the green and blue planes beyond its raster; other channel
// counts are the conversion's to refuse.
QelImage<QelByte> ColourGrey(const char* name, const QelImage<QelByte>& img, int maxSize) {
    if (img.GetCSz() == 1) throw KvException("%s: solo trabaja con imágenes color", name);
    QelImage<QelByte> grey = QelColorToBW(img);
    RequireGrowth(name, maxSize);
    return grey;
}

// The seed loop of both variants on growth state g and variant v: skip, growth, cut, record,
// copy before the commit, commit, debug output, box. Returns the label counter after the last
// seed.
template <class G, class V>
QelLong SeedLoop(G& g, V& v, QelLong debugLabel) {
    const WatchRule watch = WatchRule::FromDebugLabel(debugLabel);
    const QelRaster& raster = g.lab.GetRaster();
    QelLong label = 1;
    for (const QelSeedKeyEntry* s = g.seeds.GetStart(); s != g.seeds.GetEnd(); ++s) {
        if (*s->labelPixel != Free) continue;
        const bool watched = watch.Watches(label);
        DebugBook book;
        if (watched) book.Open(Page);
        g.Start(*s);
        v.Grow(*s);
        const std::uint32_t cut = v.Cut();
        v.Record(label, cut);
        QelImage<QelLong> copy;
        if (watched) copy = QelCopy<QelLong>(g.lab);
        g.Commit(cut, label);
        if (watched) {
            v.Show(label, cut, book);
            book.Show("Grafica1");
            QelDisplay("VERLABEL",
                       RegionView(v.img, g.lab, label, raster.AddressCoord(s->labelPixel)),
                       StateView(v.img, copy, -3, Member), v.img, copy);
            if (watch.box) KvMessageFBox("Etiqueta %d", int(label));
        }
        ++label;
    }
    return label;
}

// The cut marker's width-2 style.
KvGLineStyle CutStyle(COLORREF colour) {
    return KvGLineStyle(colour, 2, 0);
}

// ---------------------------------------------------------------------------------------------
// Variant 12: members -2 - k with counts and colour sums of both rims kept by the neighbour
// rules; after every step the rim jumps of the heap entries within the limit.

struct SquaredGrowth {
    using Growth = ColourGrowth<QelSeedKeyEntry, std::int32_t, &QelSeedKeyEntry::key>;
    enum { InnerCount, Inner, OuterCount = 4, Outer, MinJump = 8, MeanJump, StdJump, Count };

    Growth& g;
    const QelImage<QelByte>& img;
    int maxSize;
    double limitRatio;
    StepSeries series;

    std::int32_t limit = 0;
    std::uint32_t n = 0;
    std::int64_t innerCount = 0, outerCount = 0, inner[3]{}, outer[3]{};

    SquaredGrowth(Growth& g, const QelImage<QelByte>& img, int maxSize, double limitRatio, int room)
        : g(g), img(img), maxSize(maxSize), limitRatio(limitRatio), series(Count, room) {}

    void Grow(const QelSeedKeyEntry& seed) {
        const int* s = g.s;
        limit = TruncateToLong((double(s[1]) * s[1] + double(s[0]) * s[0] + double(s[2]) * s[2]) *
                               limitRatio * limitRatio);
        outerCount = 1;
        innerCount = 0;
        for (int c = 0; c < 3; ++c) {
            outer[c] = s[c];
            inner[c] = 0;
        }
        g.heap.PushMin(QelSeedKeyEntry{seed.labelPixel, seed.colourPixel, 0});
        n = 0;
        while (n < std::uint32_t(maxSize) && !g.heap.EmptyP()) {
            const QelSeedKeyEntry e = g.heap.Top();
            g.heap.PopMin();
            // The seed is always taken, whatever the limit.
            if (n > 0 && e.key > limit) {
                g.stop = e;
                g.stopped = true;
                break;
            }
            Take(e);
            RimJumps();
        }
    }

    void Take(const QelSeedKeyEntry& e) {
        const Colour ce = Colour::At(e.colourPixel, g.plane);
        --outerCount;
        for (int c = 0; c < 3; ++c) outer[c] -= ce.c[c];
        ++n;
        int k = 0;
        for (int j = 0; j < 8; ++j) {
            QelLong* q = e.labelPixel + g.labOff[j];
            if (*q == Free) {
                *q = Queued;
                ++k;
                QelByte* p = e.colourPixel + g.colOff[j];
                const double d = g.Distance(p);
                const std::int32_t key = TruncateToLong(d * d);
                if (key < limit) {
                    ++outerCount;
                    const Colour cq = Colour::At(p, g.plane);
                    for (int c = 0; c < 3; ++c) outer[c] += cq.c[c];
                }
                g.heap.PushMin(QelSeedKeyEntry{q, p, key});
            } else if (*q == Queued) {
                ++k;
            } else if (*q <= Member - 1 && ++*q == Member) {
                --innerCount;
                const Colour cq = Colour::At(e.colourPixel + g.colOff[j], g.plane);
                for (int c = 0; c < 3; ++c) inner[c] -= cq.c[c];
            }
        }
        *e.labelPixel = Member - k;
        ++innerCount;
        for (int c = 0; c < 3; ++c) inner[c] += ce.c[c];
        g.members.Put(e);
        series[InnerCount][n] = double(innerCount);
        series[OuterCount][n] = double(outerCount);
        for (int c = 0; c < 3; ++c) {
            series[Inner + c][n] = double(inner[c]);
            series[Outer + c][n] = double(outer[c]);
        }
    }

    // The rim jump (floor 0) of every heap entry whose squared distance lies below the limit.
    void RimJumps() {
        std::int64_t cnt = 0;
        double sum = 0.0, sum2 = 0.0, least = 1e99;
        for (std::uint64_t i = 1; i <= g.heap.count; ++i) {
            const QelSeedKeyEntry& q = g.heap.entries[i];
            const double d = g.Distance(q.colourPixel);
            if (!(d * d < double(limit))) continue;
            const double jump = g.Jump(q.labelPixel, q.colourPixel, d, 0.0);
            ++cnt;
            sum += jump;
            sum2 += jump * jump;
            least = std::min(least, jump);
        }
        const double c = double(cnt);
        series[MinJump][n] = cnt ? least : 0.0;
        series[MeanJump][n] = cnt ? sum / c : 0.0;
        series[StdJump][n] = cnt ? std::sqrt(c * sum2 - sum * sum) / c : 0.0;
    }

    // The inner rim's mean colour at size t (channel c).
    double InnerMean(std::uint32_t t, int c) const {
        return series[Inner + c][t] / series[InnerCount][t];
    }
    // The criterion at t: the mean rim jump below n, 0.0 at n.
    double M(std::uint32_t t) const { return t < n ? series[MeanJump][t] : 0.0; }

    // The first largest mean rim jump while the inner rim's mean colour stays within 60 of the
    // seed colour.
    std::uint32_t Cut() const {
        std::uint32_t cut = 1;
        for (std::uint32_t t = 1; t < n; ++t) {
            double far = 0.0;
            for (int c = 0; c < 3; ++c) {
                const double a = InnerMean(t, c) - g.s[c];
                far += a * a;
            }
            if (far > 3600.0) break;
            if (M(cut) < M(t)) cut = t;
        }
        return cut;
    }
    void Record(QelLong, std::uint32_t) {}

    void Show(QelLong label, std::uint32_t cut, DebugBook& book) const {
        const double d0 =
            cut < n ? InnerMean(cut, 0) - series[Outer][cut] / series[OuterCount][cut] : 0.0;
        std::cout << "VER Label " << label << " Max= (" << g.s[0] << "," << g.s[1] << "," << g.s[2]
                  << ") nonAcceptable=" << std::sqrt(double(limit)) << " Grad= " << d0
                  << " maxSz=" << cut << " tArea=" << n << std::endl;
        for (std::uint32_t x = 1; x <= n; ++x) {
            book.Marker(x, M(x), 7, -1, 0x0000FF);
            book.Marker(x, series[MeanJump][x], 7, -1, 0x008000);
            book.Marker(x, series[MinJump][x], 7, -1, 0xFF0000);
            book.Marker(x, series[StdJump][x], 7, -1, 0xFF00FF);
        }
        book.Marker(cut, M(cut), 4, -10, CutStyle(0x0000FF));
    }
};

// ---------------------------------------------------------------------------------------------
// Variant 13: members -2; a reached pixel's jump (floor -1) is worked out once, when it is
// queued, and the rim's figures follow by running sums.

struct DistanceGrowth {
    using Entry = QelSeedHeapEntry<QelByte>;
    using Growth = ColourGrowth<Entry, double, &Entry::distance>;
    enum { RimCount, NextDistance, MeanDistance, StdDistance, MeanJump, StdJump, Count };

    Growth& g;
    const QelImage<QelByte>& img;
    int maxSize;
    double limitRatio;
    StepSeries series;
    QelArray<QelColourCutRecord> records;

    std::int32_t nonAcceptable = 0;
    std::uint32_t n = 0;

    DistanceGrowth(Growth& g, const QelImage<QelByte>& img, int maxSize, double limitRatio,
                   int room)
        : g(g), img(img), maxSize(maxSize), limitRatio(limitRatio), series(Count, room) {}

    void Grow(const QelSeedKeyEntry& seed) {
        const int* s = g.s;
        nonAcceptable = TruncateToLong(
            std::sqrt(double(s[0]) * s[0] + double(s[1]) * s[1] + double(s[2]) * s[2]) *
            limitRatio);
        std::int64_t rimCount = 0, sumD2 = 0;  // sumD2: exact sum of squared distances
        double sumD = 0.0, sumJ = 0.0, sumJ2 = 0.0;
        g.heap.PushMin(Entry{seed.labelPixel, seed.colourPixel, 0.0, -1.0});
        n = 0;
        while (n < std::uint32_t(maxSize) && !g.heap.EmptyP()) {
            const Entry e = g.heap.Top();
            g.heap.PopMin();
            // The seed is always taken, whatever the limit.
            if (n > 0 && e.distance > nonAcceptable) {
                g.stop = e;
                g.stopped = true;
                break;
            }
            // Only a counted pixel with a jump of at least 0 leaves the rim: one counted with a
            // jump between -1 and 0 stays in the count and the sums.
            if (e.gradient >= 0.0) {
                --rimCount;
                sumJ -= e.gradient;
                sumJ2 -= e.gradient * e.gradient;
                sumD -= e.distance;
                sumD2 -= g.SquaredDistance(e.colourPixel);
            }
            *e.labelPixel = Member;
            ++n;
            for (int j = 0; j < 8; ++j) {
                QelLong* q = e.labelPixel + g.labOff[j];
                if (*q != Free) continue;
                *q = Queued;
                const QelByte* p = e.colourPixel + g.colOff[j];
                const int squared = g.SquaredDistance(p);
                const double d = std::sqrt(double(squared));
                double jump = -1.0;
                if (d < nonAcceptable) {
                    ++rimCount;
                    jump = g.Jump(q, p, d, -1.0);
                    sumJ += jump;
                    sumJ2 += jump * jump;
                    sumD += d;
                    sumD2 += squared;
                }
                g.heap.PushMin(Entry{q, p, d, jump});
            }
            g.members.Put(e);
            const double r = double(rimCount), c = double(std::max<std::int64_t>(rimCount, 1));
            series[RimCount][n] = r;
            // Slot 1 still holds e when the heap has run empty.
            series[NextDistance][n] = g.heap.Top().distance;
            series[MeanDistance][n] = sumD / c;
            series[StdDistance][n] = std::sqrt(std::max(0.0, r * double(sumD2) - sumD * sumD)) / c;
            series[MeanJump][n] = sumJ / c;
            series[StdJump][n] = std::sqrt(std::max(0.0, r * sumJ2 - sumJ * sumJ)) / c;
        }
    }

    // The criterion at t: the smaller of the nearest reached distance and the mean jump below
    // n, 0.0 at n.
    double Q(std::uint32_t t) const {
        return t < n ? std::min(series[NextDistance][t], series[MeanJump][t]) : 0.0;
    }
    std::uint32_t Cut() const {
        std::uint32_t cut = 1;
        for (std::uint32_t t = 1; t < n; ++t)
            if (Q(cut) < Q(t)) cut = t;
        return cut;
    }
    void Record(QelLong label, std::uint32_t cut) {
        const auto at = [&](int s) { return series[s][cut]; };
        records.Put(QelColourCutRecord{label,
                                       QelLong(cut),
                                       {g.s[0], g.s[1], g.s[2]},
                                       QelLong(at(RimCount)),
                                       at(MeanDistance),
                                       at(StdDistance),
                                       at(NextDistance),
                                       at(MeanJump),
                                       at(StdJump)});
    }
    // Column x holds the record of label x + 1; the last column stays 0.0.
    QelImage<QelReal> RecordImage() const {
        const int count = int(records.GetLength());
        QelImage<QelReal> out = detail::seeded_growth::RecordImage(count + 1, 11);
        for (int x = 0; x < count; ++x) {
            const QelColourCutRecord& r = records.GetStart()[x];
            const double fields[11] = {double(r.label),
                                       double(r.area),
                                       double(r.seedColour[0]),
                                       double(r.seedColour[1]),
                                       double(r.seedColour[2]),
                                       double(r.rimCount),
                                       r.meanDistance,
                                       r.stdDistance,
                                       r.nextDistance,
                                       r.meanJump,
                                       r.stdJump};
            for (int y = 0; y < 11; ++y) out(x, y, 0, 0, 0) = fields[y];
        }
        return out;
    }

    void Show(QelLong label, std::uint32_t cut, DebugBook& book) const {
        std::cout << "VER Label " << label << " Max= (" << g.s[0] << "," << g.s[1] << "," << g.s[2]
                  << ") nonAcceptable=" << nonAcceptable << " maxSz=" << cut << " tArea=" << n
                  << " meanGradient=" << series[MeanJump][cut] << std::endl;
        for (std::uint32_t x = 1; x <= n; ++x) {
            book.Marker(x, series[MeanJump][x], 7, -1, 0x008000);
            book.Marker(x, series[StdJump][x], 7, -1, 0xFF00FF);
            book.Marker(x, series[MeanDistance][x], 7, -1, 0xFF0000);
            book.Marker(x, series[NextDistance][x], 7, -1, 0x808000);
            book.Marker(x, Q(x), 7, -1, 0x0000FF);
        }
        book.Marker(cut, Q(cut), 4, -10, CutStyle(0x0000FF));
    }
};

}  // namespace

QelImage<QelLong> QelSeedReflections12(const QelImage<QelByte>& img, QelImage<QelReal>&,
                                       int maxSize, QelByte seedThreshold, double limitRatio,
                                       QelLong debugLabel) {
    const QelImage<QelByte> grey = ColourGrey("QelSeedReflections12", img, maxSize);
    const int room = MemberRoom(img, maxSize);
    SquaredGrowth::Growth g(img, 2147483647, room);
    CollectSeeds(g, img, grey, seedThreshold);
    SquaredGrowth v(g, img, maxSize, limitRatio, room);
    SeedLoop(g, v, debugLabel);
    return g.lab;
}

QelImage<QelLong> QelSeedReflections13(const QelImage<QelByte>& img, QelImage<QelReal>& out,
                                       int maxSize, QelByte seedThreshold, double limitRatio,
                                       QelLong debugLabel) {
    const QelImage<QelByte> grey = ColourGrey("QelSeedReflections13", img, maxSize);
    const int room = MemberRoom(img, maxSize);
    DistanceGrowth::Growth g(img, -1, room);
    CollectSeeds(g, img, grey, seedThreshold);
    DistanceGrowth v(g, img, maxSize, limitRatio, room);
    SeedLoop(g, v, debugLabel);
    out = v.RecordImage();
    return g.lab;
}
