// The bilateral filter, compiled by the bilateral_inst_*.cpp files only.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "imaging/core/convert.h"
#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/convolution/bilateral.h"
#include "imaging/ops/gaussian/kernels.h"
#include "services/kernel/exception.h"
#include "services/platform/cpu.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace detail {

// The input's region with begin + kernel end and end + kernel begin on every axis.
template <class R>
QelRoDRef BilateralRegion(const QelRoDRef& input, const QelImage<R>& space) {
    const QelRect k = space.GetRoD().Rect();
    return QelRoDDisplaceSides(input, k.EndX, k.EndY, k.EndZ, k.EndT, k.BeginX, k.BeginY, k.BeginZ,
                               k.BeginT);
}

// One pixel's weighted mean. table[Δ - vb] is value(Δ) for vb <= Δ <= ve.
template <class R, class S>
R BilateralAt(const S* p, const QelDisplacementValue<R>* entries, std::ptrdiff_t count,
              const R* table, int vb, int ve) {
    const auto v = static_cast<std::int32_t>(*p);
    if constexpr (std::is_same_v<R, QelLong>) {
        std::uint32_t s = 0, w = 0;
        for (std::ptrdiff_t j = 0; j < count; ++j) {
            const auto u = static_cast<std::int32_t>(p[entries[j].offset]);
            const auto d = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) -
                                                     static_cast<std::uint32_t>(u));
            if (d < vb || d > ve) continue;
            const std::uint32_t wj = static_cast<std::uint32_t>(table[d - vb]) *
                                     static_cast<std::uint32_t>(entries[j].value);
            s += static_cast<std::uint32_t>(u) * wj;
            w += wj;
        }
        const auto num = static_cast<std::int32_t>(s), den = static_cast<std::int32_t>(w);
        if (den == 0) return 0;
        if (den == -1) return num == std::numeric_limits<std::int32_t>::min() ? num : -num;
        return num / den;
    } else {
        double s = 0, w = 0;
        for (std::ptrdiff_t j = 0; j < count; ++j) {
            const auto u = static_cast<std::int32_t>(p[entries[j].offset]);
            const auto d = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) -
                                                     static_cast<std::uint32_t>(u));
            if (d < vb || d > ve) continue;
            const double wj = table[static_cast<std::ptrdiff_t>(d) - vb] * entries[j].value;
            s += static_cast<double>(u) * wj;
            w += wj;
        }
        return s / w;
    }
}

// The double weighted means of the n pixels of a run, the same terms in the same order as
// BilateralAt: a block of pixels at a time, the list outside and the pixels inside over rows of
// accumulators, so the loop over the pixels vectorises. weight(v, u, k) is the term's w, or a
// zero where the difference lies outside the value kernel: u × w is then ±0, and adding ±0
// leaves the sums as they are (they start at +0.0 and so are never -0.0).
template <class S, class Weight>
KV_VECTOR_BODY inline void BilateralBlocks(double* out, const S* in, std::ptrdiff_t n,
                                           const QelDisplacementValue<QelReal>* entries,
                                           std::ptrdiff_t count, const Weight& weightOf) {
    constexpr std::ptrdiff_t Block = 256;
    double sum[Block], weight[Block];
    for (std::ptrdiff_t i0 = 0; i0 < n; i0 += Block) {
        const std::ptrdiff_t m = n - i0 < Block ? n - i0 : Block;
        const S* p = in + i0;
        for (std::ptrdiff_t i = 0; i < m; ++i) sum[i] = 0, weight[i] = 0;
        for (std::ptrdiff_t j = 0; j < count; ++j) {
            const S* q = p + entries[j].offset;
            const double k = entries[j].value;
            for (std::ptrdiff_t i = 0; i < m; ++i) {
                const auto v = static_cast<std::int32_t>(p[i]), u = static_cast<std::int32_t>(q[i]);
                const double w = weightOf(v, u, k);
                sum[i] += static_cast<double>(u) * w;
                weight[i] += w;
            }
        }
        for (std::ptrdiff_t i = 0; i < m; ++i) out[i0 + i] = sum[i] / weight[i];
    }
}

// Any pixel type: the difference tested against the value kernel (a weight 0.0 outside).
template <class S>
KV_VECTOR_BODY inline void BilateralDoubleRun(double* out, const S* in, std::ptrdiff_t n,
                                              const QelDisplacementValue<QelReal>* entries,
                                              std::ptrdiff_t count, const double* table, int vb,
                                              int ve) {
    BilateralBlocks(out, in, n, entries, table != nullptr ? count : 0,
                    [&](auto v, auto u, double k) KV_VECTOR_BODY {
                        const auto d = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) -
                                                                 static_cast<std::uint32_t>(u));
                        const bool inside = d >= vb && d <= ve;
                        const double w =
                            table[inside ? static_cast<std::ptrdiff_t>(d) - vb : 0] * k;
                        return inside ? w : 0.0;
                    });
}

// One-byte pixels: every difference (-255 .. 255) read from widened, which holds value(Δ)
// inside the value kernel and 0 outside it, so w = 0 × k is ±0 there (every k is finite):
// the terms of BilateralAt without a test per term.
template <class S>
KV_VECTOR_BODY inline void BilateralByteRun(double* out, const S* in, std::ptrdiff_t n,
                                            const QelDisplacementValue<QelReal>* entries,
                                            std::ptrdiff_t count, const double* widened) {
    BilateralBlocks(out, in, n, entries, count,
                    [&](auto v, auto u, double k) KV_VECTOR_BODY { return widened[v - u] * k; });
}

#if defined(__x86_64__)
// BilateralByteRun on processors with AVX2, for runs of at least BilateralTile pixels: tiles of
// 16 adjacent pixels whose sums stay in registers over the whole list. Per entry the sixteen
// differences are taken at once and their value weights read by plain loads (an AVX2 gather
// measured slower). The same terms in the same order, so the same bits; the last tile moves
// back to end at the run's end (a few pixels computed twice, the same values).
constexpr std::ptrdiff_t BilateralTile = 16;

// Four adjacent bytes as 32-bit integers.
[[gnu::target("arch=x86-64-v3,no-fma")]] inline __m128i BilateralBytes4(const std::uint8_t* p) {
    std::int32_t four;
    std::memcpy(&four, p, 4);
    return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(four));
}

// table[i] for the four indices i at index.
[[gnu::target("arch=x86-64-v3,no-fma")]] inline __m256d BilateralLookUp4(
    const double* table, const std::uint16_t* index) {
    return _mm256_set_pd(table[index[3]], table[index[2]], table[index[1]], table[index[0]]);
}

[[gnu::target("arch=x86-64-v3,no-fma")]] inline void BilateralByteTiles(
    double* out, const std::uint8_t* in, std::ptrdiff_t n,
    const QelDisplacementValue<QelReal>* entries, std::ptrdiff_t count, const double* widened) {
    constexpr int Vectors = BilateralTile / 4;
    // widened[v - u] as low[v + 255 - u]: the indices stay 0 .. 510, 16 bits each.
    const double* low = widened - 255;
    for (std::ptrdiff_t start = 0; start < n; start += BilateralTile) {
        const std::uint8_t* p = in + std::min(start, n - BilateralTile);
        const __m256i v = _mm256_add_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
            _mm256_set1_epi16(255));
        __m256d sum[Vectors], weight[Vectors];
        for (int t = 0; t < Vectors; ++t) sum[t] = _mm256_setzero_pd(), weight[t] = sum[t];
        for (std::ptrdiff_t j = 0; j < count; ++j) {
            const std::uint8_t* q = p + entries[j].offset;
            const __m256d k = _mm256_set1_pd(entries[j].value);
            const __m256i d = _mm256_sub_epi16(
                v, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q))));
            alignas(32) std::uint16_t index[BilateralTile];
            _mm256_store_si256(reinterpret_cast<__m256i*>(index), d);
            for (int t = 0; t < Vectors; ++t) {
                const __m256d w = _mm256_mul_pd(BilateralLookUp4(low, index + 4 * t), k);
                const __m256d u = _mm256_cvtepi32_pd(BilateralBytes4(q + 4 * t));
                sum[t] = _mm256_add_pd(sum[t], _mm256_mul_pd(u, w));
                weight[t] = _mm256_add_pd(weight[t], w);
            }
        }
        double* o = out + (p - in);
        for (int t = 0; t < Vectors; ++t)
            _mm256_storeu_pd(o + 4 * t, _mm256_div_pd(sum[t], weight[t]));
    }
}
#endif

// value(Δ) for Δ = -255 .. 255 (0 outside the value kernel), centred: [255] is Δ = 0. Empty
// when a space weight is not finite (0 × k would not be ±0).
template <class R>
std::vector<double> WidenedByteTable(const QelDisplacementValueArray<R>& weights, const R* table,
                                     int vb, int ve) {
    for (std::ptrdiff_t j = 0; j < weights.GetLength(); ++j)
        if (!std::isfinite(weights.GetStart()[j].value)) return {};
    std::vector<double> widened(511, 0.0);
    if (table != nullptr)
        for (int d = std::max(vb, -255); d <= std::min(ve, 255); ++d)
            widened[d + 255] = table[static_cast<std::ptrdiff_t>(d) - vb];
    return widened;
}

}  // namespace detail

template <class R, class T>
class CTaskBilateralConv : public QelTask {
public:
    const QelImage<T>* input = nullptr;
    QelImage<R>* result = nullptr;
    const QelDisplacementValueArray<R>* weights = nullptr;
    const R* valueTable = nullptr;
    int valueBegin = 0;
    int valueEnd = -1;
    // One-byte pixels with finite space weights: the value table over every difference.
    const double* widened = nullptr;
    // The tasks take chunks of the region in turn until none is left, so that a task held up on
    // a busy processor holds back no band of rows: the region cut into `chunks` parts, the index
    // of the next one to take in *next. Every pixel is computed alike whichever task takes it.
    const QelRoDRef* region = nullptr;
    std::atomic<int>* next = nullptr;
    int chunks = 0;
    void Execute() override {
        for (int c; (c = next->fetch_add(1, std::memory_order_relaxed)) < chunks;)
            Run(QelRoDRef(region->RoDPart(c, chunks)));
    }

private:
    void Run(const QelRoDRef& part) {
        using S = QelStoredPixel<T>;
        const QelDisplacementValue<R>* entries = weights->GetStart();
        const std::ptrdiff_t count = weights->GetLength();
        if constexpr (std::is_same_v<R, QelReal> && sizeof(S) == 1) {
            if (widened != nullptr) {
                detail::RunVectorLoop([&]() KV_VECTOR_BODY {
                    for (QelGenericSweep2 s(part, result->GetRaster(), input->GetRaster());
                         s.GetStart1(); s.Next()) {
                        R* o = static_cast<R*>(s.GetStart1());
                        const S* in = static_cast<const S*>(s.GetStart2());
                        const std::ptrdiff_t n = QelRunPixels<R>(o, s.GetEnd1());
#if defined(__x86_64__)
                        if (n >= detail::BilateralTile && detail::VectorBuildP(detail::VectorBuild::Wide)) {
                            detail::BilateralByteTiles(o, reinterpret_cast<const std::uint8_t*>(in),
                                                       n, entries, count, widened);
                            continue;
                        }
#endif
                        detail::BilateralByteRun(o, in, n, entries, count, widened);
                    }
                });
                return;
            }
        }
        if constexpr (std::is_same_v<R, QelReal>) {
            detail::RunVectorLoop([&]() KV_VECTOR_BODY {
                for (QelGenericSweep2 s(part, result->GetRaster(), input->GetRaster());
                     s.GetStart1(); s.Next()) {
                    R* o = static_cast<R*>(s.GetStart1());
                    detail::BilateralDoubleRun(o, static_cast<const S*>(s.GetStart2()),
                                               QelRunPixels<R>(o, s.GetEnd1()), entries, count,
                                               valueTable, valueBegin, valueEnd);
                }
            });
            return;
        }
        for (QelGenericSweep2 s(part, result->GetRaster(), input->GetRaster()); s.GetStart1();
             s.Next()) {
            R* o = static_cast<R*>(s.GetStart1());
            const S* in = static_cast<const S*>(s.GetStart2());
            const std::ptrdiff_t n = QelRunPixels<R>(o, s.GetEnd1());
            for (std::ptrdiff_t i = 0; i < n; ++i)
                o[i] = detail::BilateralAt<R>(in + i, entries, count, valueTable, valueBegin,
                                              valueEnd);
        }
    }
};

template <class R, QelPixelOf<QelBilateralConvPixels> T>
requires(std::is_same_v<R, QelLong> || std::is_same_v<R, QelReal>) QelImage<R> QelBilateralConv(
    const QelImage<T>& image, const QelImage<R>& space, const QelImage<R>& value) {
    if (value.GetCSz() > 1 || space.GetCSz() > 1)
        throw KvException("QelBilateralConv: it not allows  multichanel kernels");
    const QelRect v = value.GetRoD().Rect();
    if (v.BeginY != 0 || v.EndY != 0 || v.BeginZ != 0 || v.EndZ != 0 || v.BeginT != 0 ||
        v.EndT != 0 || dynamic_cast<const QelRoDRect*>(&value.GetRoD().RoD()) == nullptr)
        throw KvException("QelBilateralConv: Dimensions of value kernel not allowed");
    QelDisplacementValueArray<R> weights;
    weights.SymmetricFromNonZeroPixels(image.GetRaster(), space);
    const QelRoDRef region = detail::BilateralRegion(image.GetRoD(), space);
    QelImage<R> result(region, image.GetCSz(), QelUndefinedPixels<R>());
    if (region.EmptyP()) return result;
    // An empty value kernel weighs no difference and is never read.
    const R* table = v.BeginX <= v.EndX ? &value(v.BeginX, 0, 0, 0, 0) : nullptr;
    std::vector<double> widened;
    if constexpr (std::is_same_v<R, QelReal> && sizeof(QelStoredPixel<T>) == 1)
        widened = detail::WidenedByteTable(weights, table, v.BeginX, v.EndX);
    // Eight chunks a task: 64 bands of 32 rows for 2048 rows on eight processors.
    std::atomic<int> next{0};
    const int chunks = 8 * KvTask::GetNParts();
    QelRunTasks<CTaskBilateralConv<R, T>>(region, [&](CTaskBilateralConv<R, T>& task) {
        task.input = &image, task.result = &result, task.weights = &weights;
        task.region = &region, task.next = &next, task.chunks = chunks;
        task.valueTable = table, task.valueBegin = v.BeginX, task.valueEnd = v.EndX;
        task.widened = widened.empty() ? nullptr : widened.data() + 255;
    });
    return result;
}

template <QelPixelOf<QelBilateralPixels> T>
QelImage<QelReal> QelBilateral(const QelImage<T>& image, double spaceSigma, double valueSigma,
                               int radius) {
    const QelImage<QelReal> space = QelGaussian2D(spaceSigma, radius);
    if constexpr (!std::is_same_v<T, QelReal>) {
        const QelImage<QelReal> value =
            QelGaussianX(valueSigma, std::is_same_v<T, QelByte> ? 255 : 0);
        return QelBilateralConv<QelReal, T>(image, space, value);
    } else {
        QelDisplacementValueArray<QelReal> weights;
        weights.SymmetricFromNonZeroPixels(image.GetRaster(), space);
        const QelRoDRef region = detail::BilateralRegion(image.GetRoD(), space);
        QelImage<QelReal> result(region, image.GetCSz(), QelUndefinedPixels<QelReal>());
        if (region.EmptyP()) return result;
        const double s = valueSigma;
        const double c = 0.3989422804014327 / s;
        const double a = 1 / ((s + s) * s);
        const QelDisplacementValue<QelReal>* entries = weights.GetStart();
        const std::ptrdiff_t count = weights.GetLength();
        for (QelGenericSweep2 sw(region, result.GetRaster(), image.GetRaster()); sw.GetStart1();
             sw.Next()) {
            double* o = static_cast<double*>(sw.GetStart1());
            const double* in = static_cast<const double*>(sw.GetStart2());
            const std::ptrdiff_t n = QelRunPixels<double>(o, sw.GetEnd1());
            for (std::ptrdiff_t i = 0; i < n; ++i) {
                const double v = in[i];
                double sum = 0, weight = 0;
                for (std::ptrdiff_t j = 0; j < count; ++j) {
                    const double u = in[i + entries[j].offset];
                    const double d = v - u;
                    const double w = std::exp(-(d * d * a)) * (c * entries[j].value);
                    sum += u * w;
                    weight += w;
                }
                o[i] = sum / weight;
            }
        }
        return result;
    }
}

#define QEL_INSTANTIATE_BILATERAL_CONV(T)                                        \
    template QelImage<QelLong> QelBilateralConv<QelLong, T>(                     \
        const QelImage<T>&, const QelImage<QelLong>&, const QelImage<QelLong>&); \
    template QelImage<QelReal> QelBilateralConv<QelReal, T>(                     \
        const QelImage<T>&, const QelImage<QelReal>&, const QelImage<QelReal>&)
#define QEL_INSTANTIATE_BILATERAL(T) \
    template QelImage<QelReal> QelBilateral<T>(const QelImage<T>&, double, double, int)
