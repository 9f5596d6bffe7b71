// The extended convolution, compiled by conv_ex_inst_*.cpp only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <typeinfo>

#include "imaging/core/convert.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/convolution/conv_ex.h"
#include "imaging/ops/geometry/translate.h"
#include "services/kernel/exception.h"
#include "services/kernel/task.h"
#include "services/platform/cpu.h"

namespace detail {

// One lock per band of rows of the result: a task adds into one band at a time.
class ResultBands {
public:
    explicit ResultBands(const QelRoDRef& region)
        : m_BeginY(region.BeginY()),
          m_Rows(region.EmptyP() ? 0 : region.RoD().RoDYSz()),
          m_N(static_cast<int>(std::min<std::int64_t>(m_Rows, 64))),
          m_Locks(new std::mutex[static_cast<std::size_t>(std::max(m_N, 1))]) {}

    int GetN() const { return m_N; }
    std::mutex& Lock(int band) const { return m_Locks[static_cast<std::size_t>(band)]; }
    // The rows of band i.
    int First(int i) const { return static_cast<int>(m_BeginY + m_Rows * i / m_N); }
    int Last(int i) const { return static_cast<int>(m_BeginY + m_Rows * (i + 1) / m_N - 1); }

private:
    std::int64_t m_BeginY, m_Rows;
    int m_N;
    std::unique_ptr<std::mutex[]> m_Locks;
};

// result + weight × input, in the arithmetic of the pair; a long result truncated at once.
template <class O, class S>
KV_VECTOR_BODY inline O ConvExAdd(O r, O w, S v) {
    if constexpr (std::is_same_v<O, QelLong>) {
        if constexpr (std::is_same_v<S, QelSReal>)
            return TruncateToLong(static_cast<QelSReal>(r) + static_cast<QelSReal>(w) * v);
        else if constexpr (std::is_same_v<S, QelReal>)
            return TruncateToLong(static_cast<QelReal>(r) + static_cast<QelReal>(w) * v);
        else
            return static_cast<QelLong>(
                static_cast<std::uint32_t>(r) +
                static_cast<std::uint32_t>(w) *
                    static_cast<std::uint32_t>(static_cast<std::int32_t>(v)));
    } else if constexpr (std::is_same_v<O, QelSReal> && std::is_same_v<S, QelReal>) {
        return static_cast<QelSReal>(static_cast<QelReal>(r) + static_cast<QelReal>(w) * v);
    } else {
        return r + w * static_cast<O>(v);
    }
}

}  // namespace detail

// Adds one kernel pixel's contribution: the input moved by the offset, times the weight.
template <class O, class I>
class CTaskConvEx2 : public KvTask {
public:
    QelImage<O>* result = nullptr;
    const QelImage<I>* input = nullptr;
    O weight{};
    QelBasePoint<int> offset{};
    // The bands' locks, and the band this task starts with (tasks start apart).
    const detail::ResultBands* bands = nullptr;
    int firstBand = 0;

    void Execute() override {
        using S = QelStoredPixel<I>;
        const QelImage<I> view = QelTranslate(*input, offset);
        const QelRoDRef common = QelRoDIntersection(result->GetRoD(), view.GetRoD());
        if (common.EmptyP() || bands->GetN() == 0) return;
        const QelRect box = common.Rect();
        for (int k = 0; k < bands->GetN(); ++k) {
            const int band = (firstBand + k) % bands->GetN();
            QelRect rows = box;
            rows.BeginY = std::max(box.BeginY, bands->First(band));
            rows.EndY = std::min(box.EndY, bands->Last(band));
            if (rows.BeginY > rows.EndY) continue;
            const QelRoDRef part(rows);
            const std::lock_guard<std::mutex> hold(bands->Lock(band));
            const O w = weight;
            detail::RunVectorLoop([&]() KV_VECTOR_BODY {
                for (QelGenericSweep2 s(part, result->GetRaster(), view.GetRaster()); s.GetStart1();
                     s.Next()) {
                    O* o = static_cast<O*>(s.GetStart1());
                    const S* in = static_cast<const S*>(s.GetStart2());
                    const std::ptrdiff_t n = QelRunPixels<O>(o, s.GetEnd1());
                    for (std::ptrdiff_t i = 0; i < n; ++i)
                        o[i] = detail::ConvExAdd<O, S>(o[i], w, in[i]);
                }
            });
        }
    }
};

template <class O, class I>
requires QelConvPair<O, I> QelImage<O> QelConvEx(const QelImage<I>& image,
                                                 const QelImage<O>& kernel) {
    if (kernel.GetCSz() > 1) throw KvException("QelConvEx: Multichannel kernels are not allowed");
    QelImage<O> result(image.GetRoD(), image.GetCSz(), O{});
    const detail::ResultBands bands(result.GetRoD());

    constexpr int Ring = QelMaxTasks;
    CTaskConvEx2<O, I> ring[Ring];
    int next = 0, oldest = 0, inFlight = 0;
    std::optional<KvException> failure;
    // Waits for the oldest task in flight; its failure is reported and a copy kept, since the
    // slot may be sent again.
    const auto waitOldest = [&] {
        CTaskConvEx2<O, I>& task = ring[oldest];
        if (const KvException* e = task.Wait()) {
            detail::ReportTaskFailure(oldest, typeid(task));
            failure.emplace(*e);
        }
        oldest = (oldest + 1) % Ring;
        --inFlight;
    };
    try {
        if (kernel.GetCSz() == 1 && !kernel.GetRoD().EmptyP()) {
            for (QelGenericSweepCoords1 s(kernel.GetRoD(), kernel.GetRaster()); s.GetStart1();
                 s.Next()) {
                const O* p = static_cast<const O*>(s.GetStart1());
                const std::ptrdiff_t n = QelRunPixels<O>(p, s.GetEnd1());
                for (std::ptrdiff_t k = 0; k < n; ++k) {
                    const O v = p[k];
                    if (!(v < 0 || v > 0)) continue;
                    CTaskConvEx2<O, I>& task = ring[next];
                    task.result = &result, task.input = &image, task.weight = v;
                    task.offset = {s.GetX() + static_cast<int>(k), s.GetY(), 0, 0};
                    task.bands = &bands;
                    task.firstBand = bands.GetN() * next / Ring;
                    task.Send();
                    ++inFlight;
                    next = (next + 1) % Ring;
                    if (inFlight == Ring) waitOldest();
                }
            }
        }
    } catch (...) {
        // The tasks in flight still use the ring and the result.
        while (inFlight > 0) waitOldest();
        throw;
    }
    while (inFlight > 0) waitOldest();
    if (failure) throw KvException(*failure);
    return result;
}

#define QEL_INSTANTIATE_CONV_EX(O, I) \
    template QelImage<O> QelConvEx<O, I>(const QelImage<I>&, const QelImage<O>&)
