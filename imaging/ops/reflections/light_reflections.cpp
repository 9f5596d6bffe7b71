/*
 * Estimates a light colour from the brightest pixels, picks seeds close to it, and grows one
 * labelled region per seed, either on the input's bytes or on its linear RGB. Both public entries
 * build a Light through detail::light_estimate, optionally show it, and hand it to GrowFromLight.
 * GrowFromLight collects the seeds, sorts them nearest first, and grows each with HeapGrowth.
 * g.Cut gives each growth's kept size, and CommitKept writes the kept pixels and their record. The
 * label image is the shared state: a seed whose cell an earlier growth already labelled starts
 * nothing, so closer seeds claim pixels first.
 */
#include "imaging/ops/reflections/light_reflections.h"

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <type_traits>
#include <vector>

#include "imaging/core/convert.h"
#include "imaging/ops/arith/arith.h"
#include "imaging/ops/arith/compare.h"
#include "imaging/ops/drawing/compose.h"
#include "imaging/ops/drawing/display.h"
#include "imaging/ops/pointwise/bitwise.h"
#include "imaging/ops/pointwise/color_space.h"
#include "imaging/ops/pointwise/colorimetric.h"
#include "imaging/ops/pointwise/maxcon.h"
#include "imaging/ops/pointwise/sqr.h"
#include "imaging/ops/reflections/colour_growth_steps.h"
#include "imaging/ops/reflections/light_estimate.h"
#include "imaging/ops/reflections/seed_heap_growth.h"
#include "imaging/ops/reflections/seed_region_record.h"
#include "imaging/ops/reflections/seeded_growth.h"
#include "imaging/ops/stats/extrema.h"
#include "imaging/ops/stats/local_extrema.h"
#include "imaging/ops/stats/sums.h"
#include "services/kernel/exception.h"

using namespace detail::seed_heap;
using namespace detail::seed_region;
using detail::light_estimate::Light;
using detail::seeded_growth::WatchRule;

// Compares keys only, so two seeds at the same distance to the light compare equal whatever their
// positions.
template <class C>
int QelSeedCompareAscending(const QelSeedListEntry<C>* a, const QelSeedListEntry<C>* b) {
    if (a->key < b->key) return -1;
    if (a->key == b->key) return 0;
    return 1;
}

// The two colour types GrowFromLight runs on: bytes for variant 15, doubles for variant 16.
template int QelSeedCompareAscending<QelByte>(const QelSeedListEntry<QelByte>*,
                                              const QelSeedListEntry<QelByte>*);
template int QelSeedCompareAscending<QelReal>(const QelSeedListEntry<QelReal>*,
                                              const QelSeedListEntry<QelReal>*);

namespace {

// Written into the one-pixel frame of the label raster; being negative, it can never be read as
// background 0 or as a label of 1 or more.
constexpr QelLong Frame = -1;

// Pixels with any channel at 255.
QelImage<QelBool> Saturated(const QelImage<QelByte>& img) {
    // One channel after the other, so a missing channel is named in order.
    const QelImage<QelBool> r = QelPointEqual(img.Channel(0), QelByte(255));
    const QelImage<QelBool> g = QelPointEqual(img.Channel(1), QelByte(255));
    const QelImage<QelBool> b = QelPointEqual(img.Channel(2), QelByte(255));
    // A pixel counts as saturated when any one channel is 255, so (255, 10, 10) is.
    return r | g | b;
}

// The colour's channels as doubles.
using Channels = std::array<QelImage<QelReal>, 3>;
Channels ByteChannels(const QelImage<QelByte>& img) {
    return {QelImage<QelReal>(img.Channel(0)), QelImage<QelReal>(img.Channel(1)),
            QelImage<QelReal>(img.Channel(2))};
}
Channels LinearChannels(const QelImage<QelReal>& linear) {
    return {linear.Channel(0), linear.Channel(1), linear.Channel(2)};
}

// The sum of a channel over the mask's n pixels: in 32-bit integers for bytes, which hold it
// as long as n x 255 fits; a larger mask is summed in double, exact at any size.
double MaskedSum(const QelImage<QelBool>& mask, const QelImage<QelByte>& channel, QelLong n) {
    const QelImage<QelByte> kept = QelImIf(mask, channel, QelByte(0));
    // INT32_MAX / 255 is 8421504; a mask of that many pixels all at 255 sums to 2147483520, which
    // still fits.
    if (n <= INT32_MAX / 255) return QelSum<QelLong>(kept);
    return QelSum<QelReal>(QelImage<QelReal>(kept));
}
// Doubles are summed directly, so the count is not needed.
double MaskedSum(const QelImage<QelBool>& mask, const QelImage<QelReal>& channel, QelLong) {
    return QelSum<QelReal>(QelImIf(mask, channel, 0.0));
}

// The light colour from light.mask (the mean colour of its pixels), scaled up for each channel
// in turn whose maximum over the image exceeds it, and every pixel's distance to it; ch are the
// colour's channels as doubles.
template <class C>
void EstimateLight(Light& light, const QelImage<C>& colour, const Channels& ch) {
    // n is at least 1 on a non-empty image: the pixel whose grey gave top always passes the 95 %
    // test, and with every pixel saturated top is 0 and every pixel passes.
    const QelLong n = QelSum<QelLong>(light.mask);
    double* L = light.colour;
    for (int c = 0; c < 3; ++c) L[c] = MaskedSum(light.mask, colour.Channel(c), n) / double(n);
    // Scaling is sequential, and a later factor only raises the earlier channels, so afterwards
    // each L[c] is at least that channel's image maximum. Example: L (100, 80, 60) with R max 200
    // gives f 2 and (200, 160, 120); G max 180 gives f 1.125 and (225, 180, 135); B max 130 is
    // below 135, so nothing changes.
    for (int c = 0; c < 3; ++c) {
        const double m = double(QelMax(colour.Channel(c)));
        if (m > L[c]) {
            const double f = m / L[c];
            for (int k = 0; k < 3; ++k) L[k] *= f;
        }
    }
    // Euclidean colour distance of every pixel to the final light colour; it is used for the seed
    // mask and for the seed keys.
    light.distance = QelSqrt(QelSqr<QelReal>(L[0] - ch[0]) + QelSqr<QelReal>(L[1] - ch[1]) +
                             QelSqr<QelReal>(L[2] - ch[2]));
}

// How far each pixel's colour lies off the light's direction, relative to its length. The
// projection's norm uses channel 0 of the light for all three. Only shown, so it is made only
// for the display.
QelImage<QelReal> LightSaturation(const Light& light, const Channels& ch) {
    const double* L = light.colour;
    const double norm = std::sqrt(3 * L[0] * L[0]);
    const QelImage<QelReal> p = (ch[0] * L[0] + ch[1] * L[1] + ch[2] * L[2]) / norm;
    return QelSqrt(QelSqr<QelReal>(ch[0] - p * L[0] / norm) +
                   QelSqr<QelReal>(ch[1] - p * L[1] / norm) +
                   QelSqr<QelReal>(ch[2] - p * L[2] / norm)) /
           QelSqrt(QelSqr<QelReal>(ch[0]) + QelSqr<QelReal>(ch[1]) + QelSqr<QelReal>(ch[2]));
}

// The "LUZ" window and the light line.
void ShowLight(const Light& light, const QelImage<QelByte>& overlay, const QelGenericImage& colour,
               const Channels& ch) {
    // Panels: the overlay with the light's pixels green, the colour image, the distance to the
    // light, and the light saturation.
    QelDisplay("LUZ", overlay, colour, light.distance, LightSaturation(light, ch));
    std::cout << "light=(" << light.colour[0] << ", " << light.colour[1] << ", " << light.colour[2]
              << ")" << std::endl;
}

// Seeds, growths, records and table on the colour image (the input's bytes, or linear doubles).
template <class C>
QelImage<QelLong> GrowFromLight(const QelImage<C>& colour, const Light& light,
                                QelImage<QelReal>& out, int maxSize, double seedRatio,
                                double limitRatio, QelLong debugLabel) {
    // S holds the seed colour and the limit: doubles in linear RGB, 32-bit integers for bytes, so
    // the byte limit is truncated.
    constexpr bool linear = std::is_same_v<C, QelReal>;
    using S = std::conditional_t<linear, double, std::int32_t>;
    const auto criterion = [](const Step& s) {
        if constexpr (linear)
            return s.minGrad;
        else
            return MeanGradOrNearest(s);
    };

    // Used as the frontier bound only in the linear variant; the byte variant bounds by its own
    // limit.
    const double seedBound = light.Length() * seedRatio;
    const QelImage<QelBool> seedMask = detail::light_estimate::SeedMask(light, seedRatio);

    // A cell of 0 is free: the seed loop tests exactly that, and the frame holds Frame.
    QelImage<QelLong> labels = detail::seed_flood::LabelImage(colour.GetRoD(), Frame);
    const QelRaster& labRaster = labels.GetRaster();
    HeapGrowth<C> g(labels, colour, maxSize);
    // The step between channels of the colour raster, used to read a seed's G and B from its
    // channel-0 pointer.
    const std::int64_t stride = g.stride;

    // Seeds in sweep order, then closest to the light first.
    QelArray<QelSeedListEntry<C>> seeds;
    // Exactly the number of seeds the sweep will put, since every mask pixel of the region is put
    // once.
    seeds.Reserve(unsigned(QelSum<QelLong>(seedMask)));
    for (QelGenericSweepCoords1 s(labels.GetRoD(), labRaster); s.GetStart1(); s.Next()) {
        // Pixels in this run; x + k addresses each of them in labels, seedMask, distance and
        // colour alike.
        const std::ptrdiff_t n =
            QelRunPixels<QelLong>(static_cast<const QelLong*>(s.GetStart1()), s.GetEnd1());
        const int x = s.GetX(), y = s.GetY(), z = s.GetZ(), t = s.GetT();
        const QelBool* m = &seedMask(x, y, z, t, 0);
        const QelReal* d = &light.distance(x, y, z, t, 0);
        for (std::ptrdiff_t k = 0; k < n; ++k)
            if (m[k])
                seeds.Put(QelSeedListEntry<C>{&labels(x + int(k), y, z, t, 0),
                                              &colour(x + int(k), y, z, t, 0), d[k]});
    }
    seeds.Sort(&QelSeedCompareAscending<C>);

    // Record L is entry L; entry 0 stands for background.
    QelArray<QelSeedRegionRecord<S>> records;
    std::vector<NeighbourSet> sets;
    // Entry 0 holds background, so that record L and set L belong to label L.
    records.Put(QelSeedRegionRecord<S>{});
    sets.emplace_back();

    const WatchRule watch = WatchRule::FromDebugLabel(debugLabel);
    QelLong label = 1;
    for (const QelSeedListEntry<C>* s = seeds.GetStart(); s != seeds.GetEnd(); ++s) {
        // A seed that lies inside an earlier, closer seed's region grows nothing and takes no
        // label number.
        if (*s->labelPixel != 0) continue;
        const C* c = s->colourPixel;
        // Example, bytes (200, 180, 150): length is sqrt(94900), about 308.06; with limitRatio 0.5
        // the limit is 154.03, truncated to 154.
        const S seed[3] = {S(c[0]), S(c[stride]), S(c[2 * stride])};
        const double length = std::sqrt(double(seed[0]) * seed[0] + double(seed[1]) * seed[1] +
                                        double(seed[2]) * seed[2]);
        S nonAcceptable;
        double bound;
        if constexpr (linear) {
            nonAcceptable = length * limitRatio;
            bound = seedBound;
        } else {
            nonAcceptable = detail::TruncateToLong(length * limitRatio);
            bound = nonAcceptable;
        }
        // The area taken, tArea, is only printed for a watched label; maxSz from Cut is what gets
        // kept.
        const int tArea = g.Grow(s->labelPixel, c, double(nonAcceptable), bound);
        const int maxSz = g.Cut(criterion);

        const bool watched = watch.Watches(label);
        // records.Put() adds entry L; the snapshot is read only by the watched display below.
        const QelImage<QelLong> snapshot =
            CommitKept(*records.Put(), sets, g, labels, label, maxSz, seed, watched);
        if (watched) {
            PrintWatched(label, seed, nonAcceptable, maxSz, tArea, g.At(maxSz).meanGrad);
            if constexpr (linear)
                ShowFiveCurves(g, maxSz);
            else
                ShowSevenCurves(g, maxSz, criterion);
            QelImage<QelByte> ov1 =
                QelOverlay(colour, QelPointEqual<QelLong>(labels, label), 0, 255, 0);
            // Marks the seed pixel itself red on the green region.
            const QelBasePoint<int> at = labRaster.AddressCoord(s->labelPixel);
            for (int ch = 0; ch < 3; ++ch) ov1(at.x, at.y, at.z, at.t, ch) = ch == 0 ? 255 : 0;
            const QelImage<QelByte> ov2 =
                QelOverlay(colour, QelPointEqual<QelLong>(snapshot, Accepted), 255, 255, 0);
            QelDisplay("VERLABEL", ov1, ov2, colour, snapshot);
            // Whether a box follows depends on the watch rule built from debugLabel.
            if (watch.box) KvMessageFBox("Etiqueta %d", int(label));
        }
        // The label advances for every seed that grew, even one that kept no pixel, so labels stay
        // consecutive and match records.
        ++label;
    }

    // Runs only after every growth, since it needs the final label image; seeds are compared
    // against the light colour.
    NeighbourPass(records, sets, labels, light.colour, Background::ZeroRecord);
    out = Table(records, debugLabel);
    return labels;
}

}  // namespace

namespace detail::light_estimate {

Light FromBytes(const QelImage<QelByte>& img) {
    const QelImage<QelByte> grey = QelColorToBW(img);
    const QelImage<QelBool> saturated = Saturated(img);
    // Saturated pixels are read as grey 0, so top is the brightest grey among unsaturated pixels;
    // it is 0 when every pixel is saturated.
    const QelByte top = QelMax(QelImIf(saturated, QelByte(0), grey));
    Light light;
    // top 200 gives a threshold of 190; top 201 gives 190.95, which is truncated to 190.
    light.mask = grey >= QelByte(detail::TruncateToLong(top * 0.95));
    EstimateLight(light, img, ByteChannels(img));
    return light;
}

Light FromLinear(const QelImage<QelByte>& img, QelImage<QelReal>& linear) {
    linear = QelsRGBToLinearRGB(img);
    const QelImage<QelReal> grey = QelSumChannels<QelReal>(linear);
    const QelImage<QelBool> saturated = Saturated(img);
    const double top = QelMax(QelImIf(saturated, 0.0, grey));
    Light light;
    // No truncation here: the threshold is 0.95 of the summed linear grey.
    light.mask = grey >= 0.95 * top;
    EstimateLight(light, linear, LinearChannels(linear));
    return light;
}

QelImage<QelBool> SeedMask(const Light& light, double seedRatio) {
    // A seed must be both a local minimum of the distance and within seedRatio x |light| of the
    // light.
    return QelLocalMin(light.distance, QelCon8) & (light.distance <= light.Length() * seedRatio);
}

}  // namespace detail::light_estimate

QelImage<QelLong> QelSeedReflections15(const QelImage<QelByte>& img, QelImage<QelReal>& out,
                                       int maxSize, double seedRatio, double limitRatio,
                                       QelLong debugLabel) {
    const Light light = detail::light_estimate::FromBytes(img);
    if (debugLabel != 0)
        ShowLight(light, QelOverlay(img, light.mask, 0, 255, 0), img, ByteChannels(img));
    return GrowFromLight(img, light, out, maxSize, seedRatio, limitRatio, debugLabel);
}

QelImage<QelLong> QelSeedReflections16(const QelImage<QelByte>& img, QelImage<QelReal>& out,
                                       int maxSize, double seedRatio, double limitRatio,
                                       QelLong debugLabel) {
    // Filled by FromLinear and then used both for the display and for the growth.
    QelImage<QelReal> linear;
    const Light light = detail::light_estimate::FromLinear(img, linear);
    if (debugLabel != 0)
        ShowLight(light, QelOverlay(QelMaxcon(linear), light.mask, 0, 255, 0), linear,
                  LinearChannels(linear));
    // Grows on the linear doubles, so the criterion is the least frontier gradient and the
    // frontier bound is |light| x seedRatio.
    return GrowFromLight(linear, light, out, maxSize, seedRatio, limitRatio, debugLabel);
}
