// The extended convolution, compiled by conv_ex_inst_*.cpp only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "imaging/core/convert.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/convolution/conv_ex.h"
#include "imaging/ops/geometry/translate.h"
#include "services/kernel/exception.h"
#include "services/kernel/task.h"
#include "services/platform/cpu.h"

namespace detail {

// The result's rows cut into bands of about BandBytes each (every plane and channel of those
// rows), one lock per band: a task adds into one band at a time. The first task to hold a band
// writes all of it, so the result is never filled with zeros beforehand: that task writes
// 0 + weight × input (the same bits as adding into a zero) and zeros where its moved input does
// not reach; the operation zeroes the bands no task reached.
class ResultBands {
public:
    static constexpr std::int64_t BandBytes = std::int64_t{256} << 10;

    ResultBands(const QelRoDRef& region, int channels, std::size_t pixelBytes)
        : m_Box(region.Rect()) {
        if (region.EmptyP()) return;
        const std::int64_t rowBytes = std::int64_t{m_Box.EndX - m_Box.BeginX + 1} *
                                      (m_Box.EndZ - m_Box.BeginZ + 1) *
                                      (m_Box.EndT - m_Box.BeginT + 1) * std::max(channels, 1) *
                                      static_cast<std::int64_t>(pixelBytes);
        const std::int64_t rows = std::int64_t{m_Box.EndY} - m_Box.BeginY + 1;
        m_BandRows = std::clamp<std::int64_t>(BandBytes / rowBytes, 1, rows);
        m_N = static_cast<int>((rows + m_BandRows - 1) / m_BandRows);
        m_Locks.reset(new std::mutex[static_cast<std::size_t>(m_N)]);
        m_Written.reset(new bool[static_cast<std::size_t>(m_N)]());
    }

    int GetN() const { return m_N; }
    std::mutex& Lock(int band) const { return m_Locks[static_cast<std::size_t>(band)]; }
    // The rows of band i.
    int First(int i) const { return static_cast<int>(m_Box.BeginY + m_BandRows * i); }
    int Last(int i) const {
        return static_cast<int>(std::min<std::int64_t>(First(i) + m_BandRows - 1, m_Box.EndY));
    }
    // The whole box of band i.
    QelRect Box(int i) const {
        QelRect band = m_Box;
        band.BeginY = First(i), band.EndY = Last(i);
        return band;
    }
    // Under the band's lock: true for the first caller only, which then writes the whole band.
    bool TakeFirst(int i) const {
        return !std::exchange(m_Written[static_cast<std::size_t>(i)], true);
    }
    bool WrittenP(int i) const { return m_Written[static_cast<std::size_t>(i)]; }

private:
    QelRect m_Box;
    std::int64_t m_BandRows = 1;
    int m_N = 0;
    std::unique_ptr<std::mutex[]> m_Locks;
    std::unique_ptr<bool[]> m_Written;
};

// Sets every pixel of the image in the box (inside its region) to value.
template <class O>
void FillBox(const QelImage<O>& image, const QelRect& box, O value) {
    for (QelGenericSweep1 s(QelRoDRef(box), image.GetRaster()); s.GetStart1(); s.Next())
        std::fill(static_cast<O*>(s.GetStart1()), static_cast<O*>(s.GetEnd1()) + 1, value);
}

// Sets to value every pixel of the image's box outer (inside its region) that lies outside the
// box inner (within outer, or empty): the slabs before and after inner along t, then z, y and x,
// each axis cutting what lies between the slabs of the one before.
template <class O>
void FillOutside(const QelImage<O>& image, const QelRect& outer, const QelRect& inner, O value) {
    const auto fill = [&](const QelRect& box) {
        if (box.BeginX <= box.EndX && box.BeginY <= box.EndY && box.BeginZ <= box.EndZ &&
            box.BeginT <= box.EndT)
            FillBox(image, box, value);
    };
    if (inner.BeginX > inner.EndX) return fill(outer);
    QelRect rest = outer;
    const auto cut = [&](int QelRect::*begin, int QelRect::*end) {
        QelRect below = rest, above = rest;
        below.*end = inner.*begin - 1;
        above.*begin = inner.*end + 1;
        fill(below);
        fill(above);
        rest.*begin = inner.*begin, rest.*end = inner.*end;
    };
    cut(&QelRect::BeginT, &QelRect::EndT);
    cut(&QelRect::BeginZ, &QelRect::EndZ);
    cut(&QelRect::BeginY, &QelRect::EndY);
    cut(&QelRect::BeginX, &QelRect::EndX);
}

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
        const QelImage<I> view = QelTranslate(*input, offset);
        const QelRoDRef common = QelRoDIntersection(result->GetRoD(), view.GetRoD());
        if (common.EmptyP() || bands->GetN() == 0) return;
        const QelRect box = common.Rect();
        // A band another task holds is passed over and taken after the others, so that a task
        // held up (a busy processor) does not hold up the ones behind it.
        std::vector<int> passed;
        for (int k = 0; k < bands->GetN(); ++k) {
            const int band = (firstBand + k) % bands->GetN();
            if (box.BeginY > bands->Last(band) || box.EndY < bands->First(band)) continue;
            std::unique_lock<std::mutex> hold(bands->Lock(band), std::try_to_lock);
            if (hold.owns_lock())
                AddInto(band, view, box);
            else
                passed.push_back(band);
        }
        for (const int band : passed) {
            const std::lock_guard<std::mutex> hold(bands->Lock(band));
            AddInto(band, view, box);
        }
    }

private:
    // Adds the moved input (view) over its box into one band of the result; the caller holds
    // the band's lock.
    void AddInto(int band, const QelImage<I>& view, const QelRect& box) {
        using S = QelStoredPixel<I>;
        QelRect rows = box;
        rows.BeginY = std::max(box.BeginY, bands->First(band));
        rows.EndY = std::min(box.EndY, bands->Last(band));
        const QelRoDRef part(rows);
        const O w = weight;
        // The band's first writer adds into zeros: 0 + w × input, and zeros elsewhere.
        const bool first = bands->TakeFirst(band);
        if (first) detail::FillOutside(*result, bands->Box(band), rows, O{});
        detail::RunVectorLoop([&]() KV_VECTOR_BODY {
            for (QelGenericSweep2 s(part, result->GetRaster(), view.GetRaster()); s.GetStart1();
                 s.Next()) {
                O* o = static_cast<O*>(s.GetStart1());
                const S* in = static_cast<const S*>(s.GetStart2());
                const std::ptrdiff_t n = QelRunPixels<O>(o, s.GetEnd1());
                if (first)
                    for (std::ptrdiff_t i = 0; i < n; ++i)
                        o[i] = detail::ConvExAdd<O, S>(O{}, w, in[i]);
                else
                    for (std::ptrdiff_t i = 0; i < n; ++i)
                        o[i] = detail::ConvExAdd<O, S>(o[i], w, in[i]);
            }
        });
    }
};

template <class O, class I>
requires QelConvPair<O, I> QelImage<O> QelConvEx(const QelImage<I>& image,
                                                 const QelImage<O>& kernel) {
    if (kernel.GetCSz() > 1) throw KvException("QelConvEx: Multichannel kernels are not allowed");
    QelImage<O> result(image.GetRoD(), image.GetCSz(), QelUndefinedPixels<O>());
    const detail::ResultBands bands(result.GetRoD(), result.GetCSz(), sizeof(O));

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
                    // The tasks in flight start two bands apart and move the same way, so
                    // the ones behind find their rows in the cache the one ahead filled.
                    task.firstBand = bands.GetN() > 0 ? 2 * next % bands.GetN() : 0;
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
    for (int band = 0; band < bands.GetN(); ++band)
        if (!bands.WrittenP(band)) detail::FillBox(result, bands.Box(band), O{});
    return result;
}

#define QEL_INSTANTIATE_CONV_EX(O, I) \
    template QelImage<O> QelConvEx<O, I>(const QelImage<I>&, const QelImage<O>&)
