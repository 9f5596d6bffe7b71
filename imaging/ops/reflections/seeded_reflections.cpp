#include "imaging/ops/reflections/seeded_reflections.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>

#include "imaging/ops/arith/additive.h"
#include "imaging/ops/arith/compare.h"
#include "imaging/ops/arith/imif.h"
#include "imaging/ops/drawing/display.h"
#include "imaging/ops/pointwise/maxcon.h"
#include "imaging/ops/reflections/seeded_growth.h"

using namespace detail::seeded_growth;

namespace {

constexpr const char* Page = "Grafica de diferencias";
constexpr const char* Book = "Grafica";
constexpr QelLong FrameClosed = -100;
constexpr QelLong FrameMax = 2147483647;

// ---------------------------------------------------------------------------------------------
// Variant 1: up to maxSize pixels taken (the seed a member while queued), then split where the
// contrast of prefix against rest first decreases.

struct PrefixSplit : GrowthPolicy<GreyEntry> {
    static constexpr QelLong Frame = FrameClosed;
    static constexpr Commit commit = Commit::Drain;

    int maxSize;
    std::int64_t count = 0;

    explicit PrefixSplit(int maxSize) : maxSize(maxSize) { watch = WatchRule::One(6); }

    void Start(Flood&, Seed<Entry>& seed) {
        *seed.entry.lab = Member;
        count = 0;
        if (seed.watched) seed.book.Open(Page);
    }
    bool Full() const { return count >= maxSize; }
    void Take(Flood& f, Entry& e, Seed<Entry>&) {
        *e.lab = Member;
        ++count;
        f.members.Put(e);
    }
    std::uint32_t Cut(Flood& f, Seed<Entry>& seed) {
        const Entry* m = f.members.GetStart();
        double s = 0.0, q = 0.0;
        for (std::int64_t i = 0; i < count; ++i) {
            const double g = *m[i].grey;
            s += g;
            q += g * g;
        }
        double best = -1.0, sA = 0.0, qA = 0.0;
        std::uint32_t cut = 0;
        for (std::int64_t i = 1; i < count; ++i) {
            const double g = *m[i - 1].grey;
            sA += g;
            qA += g * g;
            s -= g;
            q -= g * g;
            const double c = QelPopulationContrast(double(i), sA, qA, double(count - i), s, q);
            if (c < best || std::isnan(c)) break;
            best = c;
            cut = std::uint32_t(i);
            seed.book.Marker(double(i), c, 7, -1, KvGLineStyle::Default);
        }
        return cut;
    }
    void EndGrowth(Flood&, Seed<Entry>& seed) { seed.book.Show(Book); }
};

// ---------------------------------------------------------------------------------------------
// Variants 3 and 4: taken pixels pass through a first-in first-out window (-2) before they
// settle in the region (-3); both carry their flood level, the running minimum of the grey
// values taken since the seed. The settled region is measured against the window.
//
// One list holds every pixel taken, in the order taken: its first `area` entries are the
// settled region (the member list), the rest the window.

struct LevelEntry {
    QelLong* lab;
    QelByte* grey;
    QelByte level;  // in the list: the flood level when taken; in the queue not read
};

template <bool Fixed>
struct WindowGrowth : GrowthPolicy<LevelEntry> {
    static constexpr QelLong Frame = FrameMax;
    static constexpr Commit commit = Commit::Reset;
    static constexpr QelLong InWindow = -2;
    static constexpr QelLong Settled = -3;

    const QelImage<QelByte>& img;
    int maxSize;
    std::int64_t window;  // variant 3: widens with the region and is kept from seed to seed

    int level = 0;
    double best = -1.0, drop = 0.0;
    bool stopped = false;
    std::int64_t bestArea = 0, area = 0, windowCount = 0;
    double sR = 0.0, qR = 0.0, sW = 0.0, qW = 0.0;
    QelImage<QelLong> snapshot;  // the watched growth's labels at its best step

    // Each region's best contrast; its raster is framed like the label image's, so a label
    // cell's offset addresses its pixel.
    QelImage<QelReal> difference;
    QelReal* diffOrigin = nullptr;
    const QelLong* labOrigin = nullptr;

    WindowGrowth(const QelImage<QelByte>& img, int maxSize)
        : img(img), maxSize(maxSize), window(Fixed ? 100 : 8) {
        watch = WatchRule::One(1);
    }

    void Begin(Flood& f, const QelImage<QelByte>& grey) {
        const QelRoDRef& rod = grey.GetRoD();
        difference = QelImage<QelReal>(rod, QelRect{1, 1, 0, 0, 1, 1, 0, 0}, 1, 0.0);
        const int x = rod.BeginX(), y = rod.BeginY(), z = rod.BeginZ(), t = rod.BeginT();
        diffOrigin = &difference(x, y, z, t, 0);
        labOrigin = &f.lab(x, y, z, t, 0);
    }
    void Start(Flood&, Seed<Entry>& seed) {
        level = *seed.entry.grey;
        best = -1.0;
        drop = 0.0;
        stopped = false;
        bestArea = area = windowCount = 0;
        sR = qR = sW = qW = 0.0;
        snapshot = QelImage<QelLong>();
        if (seed.watched) {
            seed.book.Open(Page);
            if (!Fixed) PrintSeedStart(seed.at, *seed.entry.grey);
        }
    }
    bool Full() const { return area >= maxSize; }
    void Take(Flood& f, Entry& e, Seed<Entry>&) {
        level = std::min<int>(level, *e.grey);
        e.level = QelByte(level);
        f.members.Put(e);
        const double m = level;
        sW += m;
        qW += m * m;
        ++windowCount;
        *e.lab = InWindow;
        if (windowCount <= window) return;
        const Entry& o = f.members[area];
        const double mo = o.level;
        sW -= mo;
        qW -= mo * mo;
        --windowCount;
        sR += mo;
        qR += mo * mo;
        ++area;
        *o.lab = Settled;
        if (!Fixed)
            window = std::max<std::int64_t>(window, std::int64_t(4.0 * std::sqrt(double(area))));
    }
    bool Step(Flood& f, const Entry&, Seed<Entry>& seed) {
        const double c = QelPopulationContrast(double(area), sR, qR, double(windowCount), sW, qW);
        if (seed.watched) seed.book.Marker(double(area), c, 7, -2, 0x008000);
        if (Fixed) {
            if (c >= best) {
                NewBest(f, seed, c);
                return true;
            }
            return !(c < 0.1 * best);
        }
        if (c >= best) {
            if (seed.watched && drop > 0.0) {
                seed.book.Marker(double(bestArea), best, 7, -3, 0xFF0080);
                std::cout << "(" << bestArea << "," << drop << ")";
            }
            drop = 0.0;
            if (!stopped) NewBest(f, seed, c);
        } else {
            drop += best - c;
            if (drop >= 1e99) stopped = true;
        }
        return true;
    }
    void NewBest(Flood& f, const Seed<Entry>& seed, double c) {
        best = c;
        bestArea = area;
        // Only the watched growth's snapshot is ever shown.
        if (seed.watched) snapshot = QelCopy<QelLong>(f.lab);
    }
    std::uint32_t Cut(Flood&, Seed<Entry>&) { return std::uint32_t(bestArea); }
    void EndGrowth(Flood& f, Seed<Entry>& seed) {
        if (seed.watched) {
            seed.book.Marker(double(bestArea), best, 7, -5, 0x0000FF);
            seed.book.Show(Book);
            // A growth that took nothing has no snapshot to show.
            if (!Fixed) {
                if (snapshot.GetRoD().NPixels() > 0)
                    QelDisplay("VERLABEL", QelMaxcon<QelLong>(f.lab), QelMaxcon<QelLong>(snapshot),
                               img);
                else
                    QelDisplay("VERLABEL", QelMaxcon<QelLong>(f.lab), img);
            }
        }
        if (!Fixed)
            std::cout << "<" << seed.label << "," << best << "," << int(*seed.entry.grey) << ">";
    }
    void AfterCommit(Flood& f, Seed<Entry>& seed, std::uint32_t cut) {
        const Entry* m = f.members.GetStart();
        for (std::uint32_t i = 0; i < cut; ++i) diffOrigin[m[i].lab - labOrigin] = best;
        if (Fixed && seed.watched) {
            const QelImage<QelByte> grey = GreyChannel0(img);
            const QelImage<QelByte> region = RegionView(grey, f.lab, seed.label, seed.at);
            if (snapshot.GetRoD().NPixels() > 0)
                QelDisplay("VERLABEL", region, StateView(grey, snapshot, Settled, InWindow), img);
            else
                QelDisplay("VERLABEL", region, img);
        }
    }
    QelImage<QelLong> Finish(Flood& f, const QelImage<QelByte>&) {
        QelDisplay("Imagen de diferencias", difference, img);
        if (!Fixed) return f.lab;
        return QelImIf<QelLong>(difference >= 0.5, f.lab, -f.lab);
    }
};

}  // namespace

QelImage<QelLong> QelSeedReflections1(const QelImage<QelByte>& img, int maxSize) {
    PrefixSplit v(maxSize);
    return GrowSeeded(img, maxSize, v);
}

QelImage<QelLong> QelSeedReflections3(const QelImage<QelByte>& img, int maxSize) {
    WindowGrowth<false> v(img, maxSize);
    return GrowSeeded(img, maxSize, v);
}

QelImage<QelLong> QelSeedReflections4(const QelImage<QelByte>& img, int maxSize) {
    WindowGrowth<true> v(img, maxSize);
    return GrowSeeded(img, maxSize, v);
}
