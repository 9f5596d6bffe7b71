// The two band variants of the seeded reflections as policies of the growth engine
// (seeded_growth.h), both on the band-ring walk of band_ring.h: `GreyBand` (variant 2) and
// `LevelBand` (variant 5). Their watch rule may be set before a growth.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <vector>

#include "imaging/ops/arith/compare.h"
#include "imaging/ops/arith/imif.h"
#include "imaging/ops/drawing/display.h"
#include "imaging/ops/reflections/band_ring.h"
#include "imaging/ops/reflections/seeded_growth.h"
#include "imaging/ops/regions/work_stack.h"

namespace detail::band_growth {

using namespace detail::seeded_growth;
using detail::band_ring::BandRing;

inline constexpr const char* Page = "Grafica de diferencias";
inline constexpr const char* Book = "Grafica";
constexpr QelLong FrameMax = 2147483647;
constexpr QelLong InRegion = detail::band_ring::Member;
constexpr QelLong Ring1 = detail::band_ring::Ring1;

// ---------------------------------------------------------------------------------------------
// Variant 2: grey values of the region against those of its band; the best step is kept until
// the contrast has fallen by 80 in total since the last rise.

struct GreyBand : GrowthPolicy<GreyEntry> {
    static constexpr QelLong Frame = FrameMax;
    static constexpr Commit commit = Commit::Reset;
    static constexpr double StopDrop = 80.0;

    const QelImage<QelByte>& img;
    int maxSize;
    BandRing<Entry> band;

    double sR = 0.0, qR = 0.0, sB = 0.0, qB = 0.0;
    std::int64_t area = 0, bandArea = 0, bestArea = 0;
    double best = -1.0, drop = 0.0, previous = 0.0;
    bool stopped = false;
    int lowest = 0, greyAtBest = 0, lowestSinceBest = 0;
    QelImage<QelLong> snapshot;  // the watched growth's labels at its best step

    GreyBand(const QelImage<QelByte>& img, int maxSize) : img(img), maxSize(maxSize) {
        watch = WatchRule::One(7);
    }

    void Start(Flood&, Seed<Entry>& seed) {
        sR = qR = sB = qB = 0.0;
        area = bandArea = bestArea = 0;
        best = -1.0;
        drop = previous = 0.0;
        stopped = false;
        lowest = lowestSinceBest = greyAtBest = *seed.entry.grey;
        snapshot = QelImage<QelLong>();
        if (seed.watched) {
            seed.book.Open(Page);
            PrintSeedStart(seed.at, *seed.entry.grey);
        }
    }
    bool Full() const { return area >= maxSize; }
    void Take(Flood& f, Entry& e, Seed<Entry>&) {
        const double g = *e.grey;
        if (*e.lab <= Ring1) {
            sB -= g;
            qB -= g * g;
            if (--bandArea < 0) KvVerifyFun("exArea>=0", "reflectionsseed", 2627, nullptr);
        } else {
            band.Touch(e.lab);  // the seed, still free
        }
        sR += g;
        qR += g * g;
        ++area;
        *e.lab = InRegion;
        f.members.Put(e);
        lowest = std::min<int>(lowest, *e.grey);
        lowestSinceBest = std::min<int>(lowestSinceBest, *e.grey);
    }
    void Neighbours(Flood& f, const Entry& e) {
        band.Extend(
            e, [&f](const Entry& p, int k) { return f.Neighbour(p, k); },
            [this](const Entry& n) {
                const double g = *n.grey;
                sB += g;
                qB += g * g;
                ++bandArea;
            },
            [&f](const Entry& n) { f.Push(n); });
    }
    bool Step(Flood& f, const Entry& e, Seed<Entry>& seed) {
        const double c = QelPopulationContrast(double(area), sR, qR, double(bandArea), sB, qB);
        if (seed.watched) {
            seed.book.Marker(double(area), c, 7, -2, 0x008000);
            seed.book.Marker(double(area), double(*e.grey), 7, -2, 0xFF0000);
            seed.book.Marker(double(area), double(lowest), 7, -3, 0x008080);
            if (area > 1)
                seed.book.LineFirst(double(area - 1), previous, double(area), c, 0x00C800);
        }
        previous = c;
        if (c < best) {
            drop += best - c;
            if (drop >= StopDrop) stopped = true;
            return true;
        }
        if (seed.watched && drop > 0.0) {
            seed.book.Marker(double(bestArea), best, 7, -3, 0xFF0080);
            std::cout << "(" << bestArea << "," << area - bestArea << "," << drop << ","
                      << greyAtBest - lowestSinceBest << ")";
        }
        drop = 0.0;
        if (!stopped) {
            best = c;
            bestArea = area;
            greyAtBest = lowestSinceBest = *e.grey;
            // Only the watched growth's snapshot is ever shown.
            if (seed.watched) snapshot = QelCopy<QelLong>(f.lab);
        }
        return true;
    }
    std::uint32_t Cut(Flood&, Seed<Entry>&) { return std::uint32_t(bestArea); }
    void EndGrowth(Flood&, Seed<Entry>& seed) {
        if (!seed.watched) return;
        std::cout << drop << " ";
        seed.book.Marker(double(bestArea), best, 7, -5, 0x0000FF);
        seed.book.Show(Book);
        // The region 100, the band and the queue 200; a growth that took nothing has no
        // snapshot to show.
        if (snapshot.GetRoD().NPixels() > 0)
            QelDisplay("VERLABEL",
                       QelImIf<QelLong>(QelPointEqual<QelLong>(snapshot, InRegion), 100,
                                        QelImIf<QelLong>(snapshot < 0, 200, snapshot)),
                       img);
        else
            QelDisplay("VERLABEL", img);
    }
    void ResetRest(Flood&) { band.GiveBack(true); }
};

// ---------------------------------------------------------------------------------------------
// Variant 5: flood levels of the region against levels rebuilt over its band. The labels go
// into a result image apart from the working image W (region and band marks, cleared after
// every seed), so a later band may reach into an earlier region, whose pixels are neither
// queued nor relabelled.

struct LevelBandEntry {
    QelLong* lab;     // W
    QelByte* grey;    // img
    QelByte* level;   // B: a member's flood level, a band pixel's rebuilt level
    QelLong* result;  // the label kept
    QelByte seedGrey;
};

// A run of rising contrast: where it ended and the region's sums there.
struct Checkpoint {
    double area, sum, sq, level;
};

struct LevelBand : GrowthPolicy<LevelBandEntry> {
    static constexpr QelLong Frame = FrameMax;
    static constexpr Commit commit = Commit::Reset;
    static constexpr double EndRatio = 0.6;

    const QelImage<QelByte>& img;
    int maxSize;
    BandRing<Entry> band;
    QelImage<QelByte> levels;  // B
    QelImage<QelLong> result;
    std::int64_t levelOff[8]{}, resultOff[8]{};

    // Per step, kept for the call: the pixels to rebuild and the band pixels new in this step.
    QelWorkStack<Entry> rebuild{10000};
    QelWorkStack<QelByte*> newBand{10000};
    std::vector<Checkpoint> checkpoints;
    std::size_t current = 0;

    int m = 0;
    std::int64_t area = 0, bandArea = 0, lastBestArea = 0;
    double sR = 0.0, qR = 0.0, sB = 0.0, qB = 0.0;
    double best = -1.0, previous = 0.0;
    QelImage<QelLong> snapshotW;
    QelImage<QelByte> snapshotB;

    LevelBand(const QelImage<QelByte>& img, int maxSize) : img(img), maxSize(maxSize) {
        watch = WatchRule::One(5);
        checkpoints.reserve(1000);
    }
    ~LevelBand() {
        QelFreeWorkStack(&rebuild);
        QelFreeWorkStack(&newBand);
    }
    LevelBand(const LevelBand&) = delete;
    LevelBand& operator=(const LevelBand&) = delete;

    void Begin(Flood& f, const QelImage<QelByte>& grey) {
        const QelRoDRef& rod = grey.GetRoD();
        // Every level starts at 0, so that no picture shows what memory held before.
        levels = QelImage<QelByte>(rod, 1, QelByte(0));
        result = QelImage<QelLong>(rod, 1, QelLong(0));
        Con8Offsets(levels.GetRaster(), levelOff);
        Con8Offsets(result.GetRaster(), resultOff);
        const QelRaster& raster = f.lab.GetRaster();
        const std::uint32_t n = f.seedList.GetLength();
        for (std::uint32_t i = 0; i < n; ++i) {
            Entry& s = f.seedList[i];
            const QelBasePoint<int> p = raster.AddressCoord(s.lab);
            s.level = &levels(p.x, p.y, p.z, p.t, 0);
            s.result = &result(p.x, p.y, p.z, p.t, 0);
            s.seedGrey = *s.grey;
        }
    }
    bool Skips(const Entry& s) const { return *s.result != 0; }

    Entry Neighbour(Flood& f, const Entry& e, int k) const {
        Entry n = f.Neighbour(e, k);
        n.level = e.level + levelOff[k];
        n.result = e.result + resultOff[k];
        return n;
    }

    void Start(Flood&, Seed<Entry>& seed) {
        checkpoints.assign(1, Checkpoint{0.0, 0.0, 0.0, 0.0});
        current = 0;
        best = -1.0;
        previous = 0.0;
        lastBestArea = area = bandArea = 0;
        m = *seed.entry.grey;
        sR = qR = sB = qB = 0.0;
        snapshotW = QelImage<QelLong>();
        snapshotB = QelImage<QelByte>();
        if (seed.watched) {
            seed.book.Open(Page);
            PrintSeedStart(seed.at, *seed.entry.grey);
        }
    }
    bool Full() const { return area >= maxSize; }
    void Take(Flood& f, Entry& e, Seed<Entry>&) {
        if (*e.lab <= Ring1) {
            const double b = *e.level;
            sB -= b;
            qB -= b * b;
            --bandArea;
        } else {
            band.Touch(e.lab);  // the seed, still free
        }
        m = std::min<int>(m, *e.grey);
        *e.level = QelByte(m);
        sR += m;
        qR += double(m) * m;
        ++area;
        *e.lab = InRegion;
        f.members.Put(e);
    }
    void Neighbours(Flood& f, const Entry& e) {
        rebuild.Clear();
        newBand.Clear();
        band.Extend(
            e, [&](const Entry& p, int k) { return Neighbour(f, p, k); },
            [this](const Entry& n) {
                rebuild.Push(n);
                *n.level = 0;
                newBand.Push(n.level);
            },
            [&f](const Entry& n) {
                if (*n.result == 0) f.Push(n);
            });
        detail::band_ring::RebuildLevels(rebuild, newBand,
                                         [&](const Entry& p, int k) { return Neighbour(f, p, k); });
        // Only this step's new band pixels enter the sums, with the level they have now.
        for (QelByte** p = newBand.top; p >= newBand.base; --p) {
            const double b = **p;
            sB += b;
            qB += b * b;
            ++bandArea;
        }
    }
    bool Step(Flood& f, const Entry&, Seed<Entry>& seed) {
        const double c = QelPopulationContrast(double(area), sR, qR, double(bandArea), sB, qB);
        if (seed.watched) {
            seed.book.Line(double(area - 1), previous, double(area), c, 0x008000);
            seed.book.Marker(double(area), c, 7, -2, 0x008000);
        }
        previous = c;
        if (c >= best) {
            if (area - lastBestArea > 1) {
                checkpoints.push_back(checkpoints[current]);
                current = checkpoints.size() - 1;
                if (seed.watched) seed.book.Marker(double(lastBestArea), best, 7, -5, 0x000080);
            }
            best = c;
            lastBestArea = area;
            if (seed.watched) {
                snapshotW = QelCopy<QelLong>(f.lab);
                snapshotB = QelCopy<QelByte>(levels);
            }
            checkpoints[current] = Checkpoint{double(area), sR, qR, double(m)};
            return true;
        }
        return c >= EndRatio * best;
    }
    // The cut: of consecutive checkpoints, the pair whose populations differ most; its first
    // one's area.
    std::uint32_t Cut(Flood&, Seed<Entry>&) {
        if (area - lastBestArea > 1)
            checkpoints.push_back(Checkpoint{double(area), sR, qR, double(m)});
        double max = 0.0;
        std::uint32_t cut = 0;
        for (std::size_t i = 0; i + 1 < checkpoints.size(); ++i) {
            const double v = PairContrast(checkpoints[i], checkpoints[i + 1]);
            if (v > max) {
                max = v;
                cut = std::uint32_t(checkpoints[i].area);
            }
        }
        return cut;
    }
    static double PairContrast(const Checkpoint& a, const Checkpoint& b) {
        return QelPopulationContrast(a.area, a.sum, a.sq, b.area, b.sum, b.sq);
    }
    void EndGrowth(Flood&, Seed<Entry>& seed) {
        if (!seed.watched) return;
        DebugBook& book = seed.book;
        book.Marker(double(lastBestArea), best, 7, -5, 0x0000FF);
        book.LineFirst(0.0, 1.5, double(area), 1.5, 0x00C8C8);
        for (std::size_t i = 0; i + 1 < checkpoints.size(); ++i) {
            const Checkpoint& a = checkpoints[i];
            const Checkpoint& b = checkpoints[i + 1];
            book.Marker(a.area, PairContrast(a, b), 7, -4, 0x0080FF);
            book.Marker(a.area, a.sum / a.area - (b.sum - a.sum) / (b.area - a.area), 7, -3,
                        0x808000);
        }
        book.Show(Book);
        // Members 64, band 128, the seed 255; a growth that took nothing has no snapshot.
        if (snapshotW.GetRoD().NPixels() == 0) {
            QelDisplay("VERLABEL", img);
            return;
        }
        QelImage<QelByte> v =
            QelImIf<QelByte>(QelPointEqual<QelLong>(snapshotW, InRegion), 64,
                             QelImIf<QelByte>(snapshotW < InRegion, QelByte(128), QelByte(0)));
        v(seed.at.x, seed.at.y, seed.at.z, seed.at.t, 0) = 255;
        QelDisplay("VERLABEL", v, snapshotB, img);
    }
    void ResetRest(Flood&) { band.GiveBack(false); }
    void AfterCommit(Flood& f, Seed<Entry>& seed, std::uint32_t cut) {
        const Entry* members = f.members.GetStart();
        for (std::uint32_t i = 0; i < cut; ++i) *members[i].result = seed.label;
    }
    QelImage<QelLong> Finish(Flood&, const QelImage<QelByte>&) { return result; }
};

}  // namespace detail::band_growth
