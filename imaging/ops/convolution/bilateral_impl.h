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

// BilateralByteRun in the x86-64-v3 build (bilateral_avx2.cpp), for runs of at least
// BilateralTile pixels: tiles of 16 adjacent pixels whose sums stay in registers over the whole
// list. The same terms in the same order, so the same bits.
constexpr std::ptrdiff_t BilateralTile = 16;
namespace avx2 {
void BilateralByteTiles(double* out, const std::uint8_t* in, std::ptrdiff_t n,
                        const QelDisplacementValue<QelReal>* entries, std::ptrdiff_t count,
                        const double* widened);
}  // namespace avx2

// The double form in the wide builds (bilateral_avx2.cpp, bilateral_avx512.cpp): the weighted
// means of the pixels of a run in blocks of BilateralDoubleBlock, scaled[j] = c × entry j's
// weight, with the terms of the plain loop in its order; returns how many pixels it wrote,
// stopping before a block with a NaN mean (whose NaN the plain loop decides). ExpAgrees: the
// kernel's lanes give std::exp's bits for the n arguments at x (n a multiple of 8).
constexpr std::ptrdiff_t BilateralDoubleBlock = 16;
#define KV_DECLARE_BILATERAL_DOUBLE                                                             \
    std::ptrdiff_t BilateralDoubleBlocks(double* out, const double* in, std::ptrdiff_t n,       \
                                         const QelDisplacementValue<QelReal>* entries,          \
                                         const double* scaled, std::ptrdiff_t count, double a); \
    bool ExpAgrees(const double* x, std::ptrdiff_t n);
namespace avx2 {
KV_DECLARE_BILATERAL_DOUBLE
}
namespace avx512 {
KV_DECLARE_BILATERAL_DOUBLE
}
#undef KV_DECLARE_BILATERAL_DOUBLE

// The wide build that takes the double form: the chosen one where its exponentials were
// checked once against the C library's (which another library build might compute otherwise,
// on arguments over every scale of its table, from -745 to 0), else the baseline.
inline VectorBuild BilateralDoubleBuild() {
    static const auto agree = [](bool (*check)(const double*, std::ptrdiff_t)) {
        std::vector<double> x;
        for (int i = 0; i < 4096; ++i) x.push_back(-(i * 0.0127 + i % 7 * 1e-9));
        for (double v : {-0.0, -1e-300, -1e-17, -5e-16, -511.9, -600.5, -708.4, -745.2, -1e6})
            x.push_back(v);
        while (x.size() % 8 != 0) x.push_back(-1.0);
        return check(x.data(), static_cast<std::ptrdiff_t>(x.size()));
    };
    static const bool widest =
        ProcessorVectorBuild() == VectorBuild::Widest && agree(avx512::ExpAgrees);
    static const bool wide =
        ProcessorVectorBuild() != VectorBuild::Baseline && agree(avx2::ExpAgrees);
    if (VectorBuildP(VectorBuild::Widest) && widest) return VectorBuild::Widest;
    if (VectorBuildP(VectorBuild::Wide) && wide) return VectorBuild::Wide;
    return VectorBuild::Baseline;
}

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

// Each pixel's weighted mean has the same terms in the same order whatever part or chunk holds
// it, so the cut changes no bit.
template <class R, class T>
class CTaskBilateralConv : public QelTask {
public:
    static constexpr bool CutIndependent = true;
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
        // A batch run as one part (on the calling thread) has no other task to share chunks with.
        if (GetPart().Get() == region->Get()) return Run(GetPart());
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
                        if (n >= detail::BilateralTile &&
                            detail::VectorBuildP(detail::VectorBuild::Wide)) {
                            detail::avx2::BilateralByteTiles(
                                o, reinterpret_cast<const std::uint8_t*>(in), n, entries, count,
                                widened);
                            continue;
                        }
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
        // The wide builds take sixteen pixels at a time, each lane's exponential std::exp's own.
        const detail::VectorBuild build = detail::BilateralDoubleBuild();
        const bool wide = build != detail::VectorBuild::Baseline;
        std::vector<double> scaled(static_cast<std::size_t>(count));
        for (std::ptrdiff_t j = 0; j < count; ++j) scaled[j] = c * entries[j].value;
        for (QelGenericSweep2 sw(region, result.GetRaster(), image.GetRaster()); sw.GetStart1();
             sw.Next()) {
            double* o = static_cast<double*>(sw.GetStart1());
            const double* in = static_cast<const double*>(sw.GetStart2());
            const std::ptrdiff_t n = QelRunPixels<double>(o, sw.GetEnd1());
            // The wide blocks up to one that they leave (a NaN among its means), that block
            // (or the run's rest) by the plain loop, and so on.
            for (std::ptrdiff_t i = 0; i < n;) {
                if (build == detail::VectorBuild::Widest)
                    i += detail::avx512::BilateralDoubleBlocks(o + i, in + i, n - i, entries,
                                                               scaled.data(), count, a);
                else if (wide)
                    i += detail::avx2::BilateralDoubleBlocks(o + i, in + i, n - i, entries,
                                                             scaled.data(), count, a);
                constexpr std::ptrdiff_t Block = detail::BilateralDoubleBlock;
                const std::ptrdiff_t stop = wide && n - i >= Block ? i + Block : n;
                for (; i < stop; ++i) {
                    const double v = in[i];
                    double sum = 0, weight = 0;
                    for (std::ptrdiff_t j = 0; j < count; ++j) {
                        const double u = in[i + entries[j].offset];
                        const double d = v - u;
                        const double w = std::exp(-(d * d * a)) * scaled[j];
                        sum += u * w;
                        weight += w;
                    }
                    o[i] = sum / weight;
                }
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
