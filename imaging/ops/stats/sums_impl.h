// The sums' task class and front ends, compiled once per member by sums_inst.cpp. Nothing else
// includes this file.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "imaging/core/convert.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/stats/sums.h"

namespace detail {

// The sum's arithmetic for result type R: long sums are carried in unsigned 32 bits, where the
// wrap-around is defined, and read back as two's complement.
template <class R>
using SumAccumulator = std::conditional_t<std::is_same_v<R, QelLong>, std::uint32_t, R>;

// One sample as a term of the sum: integers widened to 32 bits by their signedness first.
template <class R, class S>
SumAccumulator<R> SumTerm(S v) {
    if constexpr (std::is_same_v<R, QelLong>)
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    else
        return v;
}

template <class R>
R SumValue(SumAccumulator<R> a) {
    return static_cast<R>(a);
}

}  // namespace detail

template <class R, QelSumPixel<R> T>
R QelSum(const QelImage<T>& image) {
    using S = QelStoredPixel<T>;
    detail::SumAccumulator<R> sum{};
    for (QelGenericSweep1 s(image.GetRoD(), image.GetRaster()); s.GetStart1(); s.Next()) {
        const S* p = static_cast<const S*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<S>(p, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) sum += detail::SumTerm<R>(p[k]);
    }
    return detail::SumValue<R>(sum);
}

// Fills its part of the result: channel 0 first, then each further channel added in, the result
// pixel being the running sum.
template <class R, class T>
class CTaskSumChannels : public QelTask {
public:
    // Each result pixel sums its own channels in order, whatever the cut.
    static constexpr bool CutIndependent = true;
    QelImage<R>* result = nullptr;
    const QelImage<T>* image = nullptr;

    void Execute() override {
        using S = QelStoredPixel<T>;
        const QelRaster& out = result->GetRaster();
        const int channels = image->GetCSz();
        if (channels < 1) {
            // No channel: the empty sum.
            for (QelGenericSweep1 s(GetPart(), out); s.GetStart1(); s.Next()) {
                R* o = static_cast<R*>(s.GetStart1());
                const std::ptrdiff_t n = QelRunPixels<R>(o, s.GetEnd1());
                for (std::ptrdiff_t k = 0; k < n; ++k) o[k] = R{};
            }
            return;
        }
        // The result leads with its one channel, so each sweep reads one channel of the input.
        for (QelGenericSweep2 s(GetPart(), out, image->GetRaster()); s.GetStart1(); s.Next()) {
            R* o = static_cast<R*>(s.GetStart1());
            const S* p = static_cast<const S*>(s.GetStart2());
            const std::ptrdiff_t n = QelRunPixels<R>(o, s.GetEnd1());
            for (std::ptrdiff_t k = 0; k < n; ++k)
                o[k] = detail::SumValue<R>(detail::SumTerm<R>(p[k]));
        }
        for (int c = 1; c < channels; ++c) {
            const QelRaster channel(image->GetRaster(), c, 1);
            for (QelGenericSweep2 s(GetPart(), out, channel); s.GetStart1(); s.Next()) {
                R* o = static_cast<R*>(s.GetStart1());
                const S* p = static_cast<const S*>(s.GetStart2());
                const std::ptrdiff_t n = QelRunPixels<R>(o, s.GetEnd1());
                for (std::ptrdiff_t k = 0; k < n; ++k)
                    o[k] = detail::SumValue<R>(detail::SumTerm<R>(o[k]) + detail::SumTerm<R>(p[k]));
            }
        }
    }
};

template <class R, QelSumPixel<R> T>
QelImage<R> QelSumChannels(const QelImage<T>& image) {
    QelImage<R> result(image.GetRoD(), 1, QelUndefinedPixels<R>());
    QelRunTasks<CTaskSumChannels<R, T>>(result.GetRoD(), [&](CTaskSumChannels<R, T>& task) {
        task.result = &result;
        task.image = &image;
    });
    return result;
}
