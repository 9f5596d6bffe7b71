/*
 * Grows one region per bright seed of a colour image. Seeds are the 8-connected local maxima of
 * the grey image that reach seedThreshold, sorted by falling R + G + B. Each seed whose label
 * pixel is still 0 grows through one shared HeapGrowth. The growth is cut by MeanGradOrNearest and
 * then either marked Rejected or committed under the next label. Records and neighbour sets fill
 * up growth by growth, and NeighbourPass and Table turn them into out at the end.
 */
#include "imaging/ops/reflections/colour_reflections.h"

#include <cmath>
#include <cstdint>
#include <iostream>
#include <vector>

#include "imaging/core/convert.h"
#include "imaging/ops/arith/compare.h"
#include "imaging/ops/drawing/compose.h"
#include "imaging/ops/drawing/display.h"
#include "imaging/ops/pointwise/color_space.h"
#include "imaging/ops/reflections/colour_growth_steps.h"
#include "imaging/ops/reflections/seed_heap_growth.h"
#include "imaging/ops/reflections/seed_region_record.h"
#include "imaging/ops/reflections/seeded_growth.h"
#include "imaging/ops/stats/local_extrema.h"

using namespace detail::seed_heap;
using namespace detail::seed_region;
using detail::seeded_growth::WatchRule;

namespace {

constexpr QelLong Frame = -1;
// Any nonzero value keeps these pixels out of later growths, since a seed grows only while its
// label pixel is 0.
constexpr QelLong Rejected = 1000000;

// Points at one seed in the label image and in img's first channel.
struct SeedEntry {
    QelLong* labelPixel;
    const QelByte* colourPixel;
    std::uint32_t key;  // R + G + B
};

}  // namespace

QelImage<QelLong> QelSeedReflections14(const QelImage<QelByte>& img, QelImage<QelReal>& out,
                                       int maxSize, QelByte seedThreshold, double limitRatio,
                                       QelLong debugLabel) {
    // A one-channel image would pass the grey conversion, and the growth would then read the
    // green and blue channels beyond its raster.
    if (img.GetCSz() == 1)
        throw KvException("QelSeedReflections14: solo trabaja con imágenes color");
    const QelImage<QelByte> grey = QelColorToBW(img);
    const QelImage<QelBool> maxima = QelLocalMax<QelByte>(grey, QelCon8);

    QelImage<QelLong> labels = detail::seed_flood::LabelImage(img.GetRoD(), Frame);
    const QelRaster& labRaster = labels.GetRaster();
    HeapGrowth<QelByte> g(labels, img, maxSize);
    // The step from one channel plane of img to the next: c[stride] is the green and c[2 * stride]
    // the blue of the pixel at c.
    const std::int64_t stride = g.stride;

    // Seeds in sweep order, then brightest colour sum first.
    QelArray<SeedEntry> seeds;
    // Pass 0 only counts the qualifying seeds, so that Reserve sizes the array; pass 1 fills that
    // room with UnsafePut.
    for (int pass = 0; pass < 2; ++pass) {
        std::uint32_t count = 0;
        for (QelGenericSweepCoords1 s(labels.GetRoD(), labRaster); s.GetStart1(); s.Next()) {
            // A run has n pixels. m, gr and the img pointer all start at the run's coordinates, so
            // index k walks each of them along x.
            const std::ptrdiff_t n =
                QelRunPixels<QelLong>(static_cast<const QelLong*>(s.GetStart1()), s.GetEnd1());
            const int x = s.GetX(), y = s.GetY(), z = s.GetZ(), t = s.GetT();
            const QelBool* m = &maxima(x, y, z, t, 0);
            const QelByte* gr = &grey(x, y, z, t, 0);
            for (std::ptrdiff_t k = 0; k < n; ++k) {
                if (!m[k] || gr[k] < seedThreshold) continue;
                if (pass == 0) {
                    ++count;
                    continue;
                }
                const QelByte* c = &img(x + int(k), y, z, t, 0);
                seeds.UnsafePut(SeedEntry{&labels(x + int(k), y, z, t, 0), c,
                                          std::uint32_t(c[0]) + c[stride] + c[2 * stride]});
            }
        }
        if (pass == 0) seeds.Reserve(count);
    }
    // Keys lie in 0..765, so the int difference cannot overflow, and larger sums sort first.
    seeds.Sort([](const SeedEntry* a, const SeedEntry* b) { return int(b->key) - int(a->key); });

    const WatchRule watch = WatchRule::FromDebugLabel(debugLabel);
    QelArray<QelSeedRegionRecord<>> records;
    std::vector<NeighbourSet> sets;
    QelLong label = 1;
    for (const SeedEntry* s = seeds.GetStart(); s != seeds.GetEnd(); ++s) {
        // Pixels already taken by an earlier, brighter seed's growth, kept or rejected, are not
        // grown again.
        if (*s->labelPixel != 0) continue;
        const QelByte* c = s->colourPixel;
        const int seed[3] = {c[0], c[stride], c[2 * stride]};
        const double length = std::sqrt(double(seed[0]) * seed[0] + double(seed[1]) * seed[1] +
                                        double(seed[2]) * seed[2]);
        // For seed (200, 100, 50) the length is sqrt(52500) ≈ 229.1. With limitRatio 0.2 that
        // gives 45.8, truncated to 45, which is used as both the limit and the frontier bound.
        const int nonAcceptable = detail::TruncateToLong(length * limitRatio);
        const int tArea = g.Grow(s->labelPixel, c, nonAcceptable, nonAcceptable);
        const int maxSz = g.Cut(MeanGradOrNearest);
        // The test is a negated comparison, so a NaN mean gradient is rejected just like a zero or
        // negative one.
        if (!(g.At(maxSz).meanGrad > 0.0)) {
            g.Label(maxSz, Rejected);
            g.ResetTouched(maxSz);
            continue;
        }
        const bool watched = watch.Watches(label);
        const QelImage<QelLong> snapshot =
            CommitKept(*records.Put(), sets, g, labels, label, maxSz, seed, watched);
        if (watched) {
            PrintWatched(label, seed, nonAcceptable, maxSz, tArea, g.At(maxSz).meanGrad);
            ShowSevenCurves(g, maxSz, MeanGradOrNearest);
            const QelImage<QelByte> ov1 = detail::seeded_growth::RegionView(
                img, labels, label, labRaster.AddressCoord(s->labelPixel));
            const QelImage<QelByte> ov2 =
                QelOverlay<QelByte>(img, QelPointEqual<QelLong>(snapshot, Accepted), 255, 255, 0);
            QelDisplay("VERLABEL", ov1, ov2, img, snapshot);
            if (watch.box) KvMessageFBox("Etiqueta %d", int(label));
        }
        // Labels advance only for kept growths, so rejected seeds leave no gaps in the numbering.
        ++label;
    }

    const double black[3] = {0.0, 0.0, 0.0};
    NeighbourPass(records, sets, labels, black);
    out = Table(records);
    return labels;
}
