// QelSeedReflections15 and 16 on the 1024 x 1024 colour picture of bright blobs of the
// variant-14 benchmark (maxSize 2000, seed ratio 0.3, limit ratio 0.7, no debug output) at 1 and
// 8 threads, beside a plain loop (Ref, one thread): the light estimate in plain loops over the
// planes (16 on the library's linear colour), the seeds from QelLocalMin as the library takes
// them, sorted with qsort, then the shared plain growth with the variant's limit, bound and
// cut; checked once to give the same labels. QelLightEstimate15 and 16 time the library's
// preparation alone (light estimate and seed mask, image operations on the pool).
//
//   KvBench --benchmark_filter='SeedReflections1[56]|LightEstimate'
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <type_traits>
#include <vector>

#include "bench/colour_growth_ref.h"
#include "bench/peer_pair.h"
#include "imaging/core/globals.h"
#include "imaging/ops/pointwise/colorimetric.h"
#include "imaging/ops/reflections/light_estimate.h"
#include "imaging/ops/reflections/light_reflections.h"
#include "imaging/ops/stats/local_extrema.h"

namespace {

using kvbench::colour_growth::BlobMax;
using kvbench::colour_growth::Blobs;
using kvbench::colour_growth::BlobSide;

// Seeds are kept only where the distance to the light is at most this fraction of the light's
// length. The library gets the same value, as does PlainGrowth for variant 16.
constexpr double SeedRatio = 0.3;
constexpr double LimitRatio = 0.7;

// Reports a mismatch found by Check and stops the whole run, so no timings are printed for results
// that differ.
void Fail(const char* what) {
    std::cerr << "light reflections bench: " << what << "\n";
    std::abort();
}

// The light of the plain loop: the mean colour of the pixels whose grey reaches the threshold,
// scaled channel by channel, and every pixel's distance to it; then the seeds closest first.
template <class C, class G>
std::vector<kvbench::colour_growth::Seed> PlainSeeds(const C* c0, std::ptrdiff_t cs,
                                                     const QelByte* bytes, std::ptrdiff_t bs,
                                                     bool truncate, double& length) {
    // w is the width of the growth's framed plane, with one extra pixel on each side. Seed
    // positions are given in that frame as well as in the plain n x n index.
    const int n = BlobSide, w = n + 2;
    const std::size_t size = std::size_t(n) * n;
    std::vector<G> grey(size);
    G top = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // Byte grey is the integer mean of the three channels, for example (10, 11, 13) gives 11.
        // Real grey is the plain sum, which moves top and the threshold by the same factor.
        if constexpr (std::is_same_v<G, QelByte>)
            grey[i] = QelByte((int(c0[i]) + c0[i + cs] + c0[i + 2 * cs]) / 3);
        else
            grey[i] = c0[i] + c0[i + cs] + c0[i + 2 * cs];
        // A pixel with any byte channel at 255 never sets top. Saturation is read from the byte
        // image even when c0 holds linear values.
        const bool saturated = bytes[i] == 255 || bytes[i + bs] == 255 || bytes[i + 2 * bs] == 255;
        if (!saturated && grey[i] > top) top = grey[i];
    }
    // With truncation the byte threshold drops its fraction: top 201 gives 0.95 * 201 = 190.95, so
    // the threshold is 190. count is at least one, since the pixel that set top passes, and if
    // every pixel is saturated top stays 0 and every pixel passes.
    const double threshold = truncate ? double(int(top * 0.95)) : 0.95 * top;
    std::int64_t count = 0;
    double sum[3] = {0.0, 0.0, 0.0};
    // Byte channels are summed in integers so the mean is exact, and real channels in doubles.
    std::int64_t isum[3] = {0, 0, 0};
    for (std::size_t i = 0; i < size; ++i)
        if (grey[i] >= threshold) {
            ++count;
            for (int c = 0; c < 3; ++c) {
                if constexpr (std::is_same_v<C, QelByte>)
                    isum[c] += c0[i + c * cs];
                else
                    sum[c] += c0[i + c * cs];
            }
        }
    double L[3];
    for (int c = 0; c < 3; ++c)
        L[c] = (std::is_same_v<C, QelByte> ? double(isum[c]) : sum[c]) / double(count);
    for (int c = 0; c < 3; ++c) {
        // Each channel's maximum over all pixels, saturated ones included. If it exceeds the
        // light's channel, all three channels are scaled so that channel reaches it. The channels
        // are handled in order on the already scaled light. For example, L (100, 50, 50) with
        // maxima (200, 120, 80): channel 0 doubles L to (200, 100, 100), channel 1 scales it by
        // 1.2 to (240, 120, 120), and channel 2 leaves it.
        double m = c0[c * cs];
        for (std::size_t i = 0; i < size; ++i) m = std::max(m, double(c0[i + c * cs]));
        if (m > L[c]) {
            const double f = m / L[c];
            for (int k = 0; k < 3; ++k) L[k] *= f;
        }
    }
    length = std::sqrt(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]);
    QelImage<QelReal> distance(QelRect{0, 0, 0, 0, n - 1, n - 1, 0, 0}, 1, 0.0);
    // The distance plane is filled as one flat run of n * n values, the same order as grey and c0.
    QelReal* d = &distance(0, 0, 0, 0, 0);
    for (std::size_t i = 0; i < size; ++i) {
        const double a = L[0] - c0[i], b = L[1] - c0[i + cs], c = L[2] - c0[i + 2 * cs];
        d[i] = std::sqrt(a * a + b * b + c * c);
    }
    // Seeds are 8-connected local minima of the distance, limited to those within SeedRatio of the
    // light's length.
    const QelImage<QelBool> minima = QelLocalMin<QelReal>(distance, QelCon8);
    struct S {
        kvbench::colour_growth::Seed at;
        double key;
    };
    std::vector<S> keyed;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int ci = y * n + x;
            if (minima(x, y, 0, 0, 0) && d[ci] <= length * SeedRatio)
                keyed.push_back({{(y + 1) * w + x + 1, ci}, d[ci]});
        }
    // The seeds are sorted closest first. qsort is not stable, so seeds at equal distances keep
    // whatever order this qsort leaves.
    std::qsort(keyed.data(), keyed.size(), sizeof(S), [](const void* a, const void* b) {
        const double ka = static_cast<const S*>(a)->key, kb = static_cast<const S*>(b)->key;
        // The comparison returns -1, 0 or 1 outright; returning the difference of two doubles as
        // an int would drop fractions and call close keys equal.
        return ka < kb ? -1 : ka == kb ? 0 : 1;
    });
    std::vector<kvbench::colour_growth::Seed> seeds;
    for (const S& s : keyed) seeds.push_back(s.at);
    return seeds;
}

std::vector<std::int32_t> RefReflections15(const QelImage<QelByte>& img) {
    const QelByte* c0 = &img(0, 0, 0, 0, 0);
    // The channel stride is the pointer distance between planes 0 and 1 at pixel (0, 0). The same
    // byte image serves as both colour and saturation source.
    const std::ptrdiff_t cs = &img(0, 0, 0, 0, 1) - c0;
    double length = 0.0;
    // A fourth argument of -1.0 for variant 15, where variant 16 passes the seed bound length *
    // SeedRatio.
    const auto seeds = PlainSeeds<QelByte, QelByte>(c0, cs, c0, cs, true, length);
    return kvbench::colour_growth::PlainGrowth(c0, cs, seeds, BlobMax,
                                               {LimitRatio, true, -1.0, false, false});
}

std::vector<std::int32_t> RefReflections16(const QelImage<QelByte>& img) {
    // Variant 16 grows on linear reals without truncating the threshold, but still reads
    // saturation from the original bytes.
    const QelImage<QelReal> linear = QelsRGBToLinearRGB(img);
    const QelReal* c0 = &linear(0, 0, 0, 0, 0);
    const std::ptrdiff_t cs = &linear(0, 0, 0, 0, 1) - c0;
    const QelByte* b0 = &img(0, 0, 0, 0, 0);
    double length = 0.0;
    const auto seeds =
        PlainSeeds<QelReal, QelReal>(c0, cs, b0, &img(0, 0, 0, 0, 1) - b0, false, length);
    return kvbench::colour_growth::PlainGrowth(
        c0, cs, seeds, BlobMax, {LimitRatio, false, length * SeedRatio, true, false});
}

template <int Variant>
void Check() {
    // Runs once per variant, and only on the first benchmark call, before any timing.
    static bool checked = false;
    if (checked) return;
    checked = true;
    const QelImage<QelByte>& img = Blobs();
    // The plain loops read each plane as BlobSide * BlobSide contiguous values, so padded rows
    // would misplace every pixel.
    if (&img(0, 1, 0, 0, 0) - &img(0, 0, 0, 0, 0) != BlobSide) Fail("padded rows");
    QelImage<QelReal> out;
    const QelImage<QelLong> ours =
        Variant == 15 ? QelSeedReflections15(img, out, BlobMax, SeedRatio, LimitRatio, 0)
                      : QelSeedReflections16(img, out, BlobMax, SeedRatio, LimitRatio, 0);
    const std::vector<std::int32_t> ref =
        Variant == 15 ? RefReflections15(img) : RefReflections16(img);
    int labelled = 0;
    for (int y = 0; y < BlobSide; ++y)
        for (int x = 0; x < BlobSide; ++x) {
            // The reference labels live in the framed plane, so pixel (x, y) is read at (y + 1) *
            // (BlobSide + 2) + x + 1.
            if (ours(x, y, 0, 0, 0) != ref[std::size_t(y + 1) * (BlobSide + 2) + x + 1])
                Fail(Variant == 15 ? "SeedReflections15 labels" : "SeedReflections16 labels");
            labelled += ours(x, y, 0, 0, 0) > 0;
        }
    // The printed region count is the width of out's region, EndX - BeginX.
    const QelRoDRef& box = out.GetRoD();
    std::cerr << "SeedReflections" << Variant << ": " << box.EndX() - box.BeginX() << " regions, "
              << labelled << " pixels labelled\n";
}

template <int Variant>
void BM_Qel(benchmark::State& state) {
    Check<Variant>();
    // threads is made from state before the loop and lives through it.
    kvbench::Threads threads(state);
    for (auto _ : state) {
        QelImage<QelReal> out;
        benchmark::DoNotOptimize(
            Variant == 15 ? QelSeedReflections15(Blobs(), out, BlobMax, SeedRatio, LimitRatio, 0)
                          : QelSeedReflections16(Blobs(), out, BlobMax, SeedRatio, LimitRatio, 0));
    }
}
// Times the plain loop on one thread, after the same one-time check.
template <int Variant>
void BM_Ref(benchmark::State& state) {
    Check<Variant>();
    for (auto _ : state)
        benchmark::DoNotOptimize(Variant == 15 ? RefReflections15(Blobs())
                                               : RefReflections16(Blobs()));
}
template <int Variant>
void BM_QelLightEstimate(benchmark::State& state) {
    kvbench::Threads threads(state);
    for (auto _ : state) {
        QelImage<QelReal> linear;
        const detail::light_estimate::Light light =
            Variant == 15 ? detail::light_estimate::FromBytes(Blobs())
                          : detail::light_estimate::FromLinear(Blobs(), linear);
        benchmark::DoNotOptimize(detail::light_estimate::SeedMask(light, SeedRatio));
    }
}

// Runs when the program starts, so the cases exist before the benchmark main reads its filter.
const bool registered = [] {
    kvbench::Beside("SeedReflections15", BM_Qel<15>, BM_Ref<15>, 0);
    kvbench::Beside("SeedReflections16", BM_Qel<16>, BM_Ref<16>, 0);
    kvbench::Register("QelLightEstimate15", BM_QelLightEstimate<15>, {0});
    kvbench::Register("QelLightEstimate16", BM_QelLightEstimate<16>, {0});
    return true;
}();

}  // namespace
