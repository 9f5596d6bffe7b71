// The local difference thresholds and the angle score, compiled by the
// local_thresholds_inst_*.cpp files.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "imaging/core/displacement.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/pattern/local_difference_frame.h"
#include "imaging/ops/pattern/local_difference_impl.h"
#include "imaging/ops/pattern/local_thresholds.h"
#include "services/kernel/exception.h"
#include "services/platform/cpu.h"

namespace detail {

// What a lane holds S in: byte sums (at most 3 x 255^2) and the wrapping 32-bit sums of the
// wider integers in 32 bits, double for double.
template <class T>
using SquareLane = std::conditional_t<std::is_floating_point_v<T>, double, QelLong>;

// S of pixel k of the block against its neighbour (a and b moved to the block and the
// neighbour), the squares and their sum wrapping in 32 bits for the integers.
template <int C, class T>
KV_VECTOR_BODY inline SquareLane<T> LaneSquares(const T* __restrict a, const T* __restrict b,
                                                std::int64_t aPlane, std::int64_t bPlane,
                                                std::ptrdiff_t k) {
    if constexpr (std::is_floating_point_v<T>) {
        double s = 0;
        for (int c = 0; c < C; ++c) {
            const double d = double(a[k + c * aPlane]) - double(b[k + c * bPlane]);
            s = c ? s + d * d : d * d;
        }
        return s;
    } else {
        std::uint32_t s = 0;
        for (int c = 0; c < C; ++c) {
            const std::uint32_t d = std::uint32_t(std::int32_t(a[k + c * aPlane])) -
                                    std::uint32_t(std::int32_t(b[k + c * bPlane]));
            s += d * d;
        }
        return static_cast<QelLong>(s);
    }
}

// D of pixel k of the block against its neighbour: one channel of bytes in byte lanes, more in
// 32-bit lanes (the widths the vector loops handle best), the other integers wrapping in 32 bits,
// double in double.
template <int C, class T>
KV_VECTOR_BODY inline auto LaneL1(const T* __restrict a, const T* __restrict b, std::int64_t aPlane,
                                  std::int64_t bPlane, std::ptrdiff_t k) {
    if constexpr (std::is_same_v<T, QelByte> && C == 1) {
        const QelByte x = a[k], y = b[k];
        return static_cast<QelByte>(x > y ? x - y : y - x);
    } else if constexpr (std::is_same_v<T, QelByte>) {
        std::int32_t s = 0;
        for (int c = 0; c < C; ++c) {
            const std::int32_t d =
                std::int32_t(a[k + c * aPlane]) - std::int32_t(b[k + c * bPlane]);
            s += d < 0 ? -d : d;
        }
        return s;
    } else {
        return LaneDistance<QelLocalDifferenceCost<T>, C>(a, b, aPlane, bPlane, k);
    }
}

// The distance a threshold form compares: D (L1) or S (L2).
template <bool L2, int C, class T>
KV_VECTOR_BODY inline auto LaneMeasure(const T* __restrict a, const T* __restrict b,
                                       std::int64_t aPlane, std::int64_t bPlane, std::ptrdiff_t k) {
    if constexpr (L2)
        return LaneSquares<C>(a, b, aPlane, bPlane, k);
    else
        return LaneL1<C>(a, b, aPlane, bPlane, k);
}

// The smallest measure of each of the n pixels of the block from x0 over the offsets (for the
// integers, where the smallest decides every comparison).
template <bool L2, int C, class T, class L>
KV_VECTOR_BODY inline void BlockMeasureMinima(L* __restrict m, const NeighbourRun<T>& r,
                                              std::ptrdiff_t x0, std::ptrdiff_t n,
                                              const std::int64_t* first, const std::int64_t* end) {
    const T* __restrict a = r.a + x0;
    const std::int64_t aPlane = r.aPlane, bPlane = r.bPlane;
    {
        const T* __restrict b = r.b + x0 + *first;
        for (std::ptrdiff_t k = 0; k < n; ++k) m[k] = LaneMeasure<L2, C>(a, b, aPlane, bPlane, k);
    }
    for (const std::int64_t* o = first + 1; o != end; ++o) {
        const T* __restrict b = r.b + x0 + *o;
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            const L d = LaneMeasure<L2, C>(a, b, aPlane, bPlane, k);
            m[k] = d < m[k] ? d : m[k];
        }
    }
}

// Whether some measure of each pixel of the block is not at least bound (for double, where a
// NaN measure counts as below).
template <bool L2, int C, class T, class L>
KV_VECTOR_BODY inline void BlockBelow(unsigned char* __restrict below, const NeighbourRun<T>& r,
                                      std::ptrdiff_t x0, std::ptrdiff_t n,
                                      const std::int64_t* first, const std::int64_t* end, L bound) {
    const T* a = r.a + x0;
    for (std::ptrdiff_t k = 0; k < n; ++k) below[k] = 0;
    for (const std::int64_t* o = first; o != end; ++o) {
        const T* b = r.b + x0 + *o;
        for (std::ptrdiff_t k = 0; k < n; ++k)
            below[k] |= !(LaneMeasure<L2, C>(a, b, r.aPlane, r.bPlane, k) >= bound);
    }
}

// One channel of bytes, 32 pixels at a time in vector registers: each chunk's minimum over the
// neighbours stays in a register, compared with the bound (1 to 255) once.
KV_VECTOR_BODY inline void ByteThresholdRun(unsigned char* __restrict out, const QelByte* a,
                                            const QelByte* b, std::ptrdiff_t n,
                                            const std::int64_t* first, const std::int64_t* end,
                                            QelByte bound) {
    using V = unsigned char __attribute__((vector_size(32)));
    constexpr std::ptrdiff_t W = sizeof(V);
    const auto load = [](const QelByte* p) KV_VECTOR_BODY {
        V v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    const auto distance = [](V x, V y) KV_VECTOR_BODY {
        const V hi = x > y ? x : y, lo = x > y ? y : x;
        return V(hi - lo);
    };
    const V bv = V{} + bound, one = V{} + 1;
    std::ptrdiff_t k = 0;
    for (; k + W <= n; k += W) {
        const V x = load(a + k);
        V m = distance(x, load(b + k + *first));
        for (const std::int64_t* o = first + 1; o != end; ++o) {
            const V d = distance(x, load(b + k + *o));
            m = d < m ? d : m;
        }
        const V decided = V(m >= bv) & one;
        std::memcpy(out + k, &decided, sizeof decided);
    }
    for (; k < n; ++k) {
        QelByte m = 255;
        for (const std::int64_t* o = first; o != end; ++o) {
            const QelByte x = a[k], y = b[k + *o];
            const QelByte d = static_cast<QelByte>(x > y ? x - y : y - x);
            m = d < m ? d : m;
        }
        out[k] = m >= bound;
    }
}

// The threshold decision over a run: true where every neighbour's measure is at least bound,
// decided a block of pixels at a time, a neighbour at a time, so that the loops vectorise; the
// outcome is the one the first neighbour below the bound gives.
template <bool L2, int C, class T, class B>
KV_VECTOR_BODY inline void ThresholdRun(QelBool* __restrict out, const NeighbourRun<T>& r,
                                        const std::int64_t* first, const std::int64_t* end,
                                        B bound) {
    using L = decltype(LaneMeasure<L2, C>(r.a, r.b, 0, 0, 0));
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    if constexpr (std::is_integral_v<L> && sizeof(L) < sizeof(B)) {
        // A bound beyond the lane's range decides every pixel alike.
        if (bound > B(std::numeric_limits<L>::max()) || bound <= B(std::numeric_limits<L>::min())) {
            for (std::ptrdiff_t k = 0; k < r.n; ++k)
                bytes[k] = bound <= B(std::numeric_limits<L>::min());
            return;
        }
    }
    const L b = static_cast<L>(bound);
    if constexpr (!L2 && C == 1 && std::is_same_v<T, QelByte>) {
        return ByteThresholdRun(bytes, r.a, r.b, r.n, first, end, b);
    }
    for (std::ptrdiff_t x0 = 0; x0 < r.n; x0 += LocalBlock) {
        const std::ptrdiff_t n = std::min(LocalBlock, r.n - x0);
        if constexpr (std::is_integral_v<L>) {
            L m[LocalBlock];
            BlockMeasureMinima<L2, C>(m, r, x0, n, first, end);
            for (std::ptrdiff_t k = 0; k < n; ++k) bytes[x0 + k] = m[k] >= b;
        } else {
            unsigned char below[LocalBlock];
            BlockBelow<L2, C>(below, r, x0, n, first, end, b);
            for (std::ptrdiff_t k = 0; k < n; ++k) bytes[x0 + k] = !below[k];
        }
    }
}

// The ramp's value between the squared thresholds, t0 <= m < t1: in 32-bit integers that wrap,
// the division truncating (t1 - t0 is never 0 there; -1, from a wrapped difference, negates), or
// in double.
template <class R, class A>
inline R RampValue(A m, A t0, A t1, R low, R high) {
    if constexpr (std::is_floating_point_v<A>) {
        return static_cast<R>(low + (high - low) * (m - t0) / (t1 - t0));
    } else {
        using U = std::uint32_t;
        const std::int32_t product = static_cast<std::int32_t>(
            (U(std::int32_t(high)) - U(std::int32_t(low))) * (U(m) - U(t0)));
        const std::int32_t divisor = static_cast<std::int32_t>(U(t1) - U(t0));
        const std::int32_t quotient =
            divisor == -1 ? static_cast<std::int32_t>(0u - U(product)) : product / divisor;
        return static_cast<R>(static_cast<std::int32_t>(U(std::int32_t(low)) + U(quotient)));
    }
}

// The smallest S of n pixels of one channel of bytes, 16 at a time in vector registers (a square
// of a byte difference fits 16 bits).
KV_VECTOR_BODY inline void ByteSquareMinima(QelLong* __restrict m, const QelByte* a,
                                            const QelByte* b, std::ptrdiff_t n,
                                            const std::int64_t* first, const std::int64_t* end) {
    using V8 = unsigned char __attribute__((vector_size(16)));
    using V = unsigned short __attribute__((vector_size(32)));
    constexpr std::ptrdiff_t W = 16;
    const auto square = [](const QelByte* x, const QelByte* y) KV_VECTOR_BODY {
        V8 u, v;
        std::memcpy(&u, x, sizeof u);
        std::memcpy(&v, y, sizeof v);
        const V8 hi = u > v ? u : v, lo = u > v ? v : u;
        const V d = __builtin_convertvector(V8(hi - lo), V);
        return V(d * d);
    };
    std::ptrdiff_t k = 0;
    for (; k + W <= n; k += W) {
        V mv = square(a + k, b + k + *first);
        for (const std::int64_t* o = first + 1; o != end; ++o) {
            const V d = square(a + k, b + k + *o);
            mv = d < mv ? d : mv;
        }
        for (std::ptrdiff_t i = 0; i < W; ++i) m[k + i] = mv[i];
    }
    for (; k < n; ++k) {
        QelLong best = 65536;
        for (const std::int64_t* o = first; o != end; ++o) {
            const QelLong d = QelLong(a[k]) - QelLong(b[k + *o]);
            best = d * d < best ? d * d : best;
        }
        m[k] = best;
    }
}

// The weighted map over a run: the smallest S of each pixel (for double also whether some S fell
// below t0, NaN included), a block at a time, then the ramp.
template <int C, class R, class A, class T>
KV_VECTOR_BODY inline void WeightedRun(R* __restrict out, const NeighbourRun<T>& r,
                                       const std::int64_t* first, const std::int64_t* end, A t0,
                                       A t1, R low, R high) {
    using L = SquareLane<T>;
    L m[LocalBlock];
    unsigned char below[LocalBlock];
    for (std::ptrdiff_t x0 = 0; x0 < r.n; x0 += LocalBlock) {
        const std::ptrdiff_t n = std::min(LocalBlock, r.n - x0);
        if constexpr (C == 1 && std::is_same_v<T, QelByte>)
            ByteSquareMinima(m, r.a + x0, r.b + x0, n, first, end);
        else
            BlockMeasureMinima<true, C>(m, r, x0, n, first, end);
        if constexpr (std::is_floating_point_v<L>)
            BlockBelow<true, C>(below, r, x0, n, first, end, L(t0));
        else
            for (std::ptrdiff_t k = 0; k < n; ++k) below[k] = m[k] < t0;
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            // Every S is at least t0 past the first test, so m is a number there.
            out[x0 + k] = below[k]    ? low
                          : m[k] < t1 ? RampValue<R, A>(A(m[k]), t0, t1, low, high)
                                      : high;
        }
    }
}

// The angle score of one pixel from its two channels.
template <class T>
inline double AngleScore(const NeighbourRun<T>& r, std::ptrdiff_t x, const std::int64_t* first,
                         const std::int64_t* end, double threshold) {
    const double a0 = double(r.a[x]), a1 = double(r.a[x + r.aPlane]);
    const double na = std::sqrt(a1 * a1 + a0 * a0);
    if (!(na >= threshold)) return 0.0;
    double best = 1.0;
    const double inv = 1.0 / na;
    for (const std::int64_t* o = first; o != end; ++o) {
        const double b0 = double(r.b[x + *o]), b1 = double(r.b[x + *o + r.bPlane]);
        const double nb = std::sqrt(b0 * b0 + b1 * b1);
        if (std::fabs(na - nb) * inv >= 0.25) continue;
        const double c = 1.0 - std::fabs(a0 * b0 + a1 * b1) / (nb * na);
        if (c < best) best = c;
    }
    return best;
}

// The four operations' shared preparation: the channel rule, the neighbourhood, the result and
// the offsets for b's raster.
template <class O, class T>
QelImage<O> ThresholdFrame(const QelImage<T>& a, const QelImage<T>& b,
                           const QelImage<QelBool>& neighbourhood, const char* channels,
                           const char* dimensions, QelDisplacementArray& offsets) {
    if (a.GetCSz() != b.GetCSz()) throw KvException("%s", channels);
    CheckNeighbourhood(neighbourhood, dimensions);
    QelImage<O> result(LocalDifferenceRegion(a.GetRoD(), b.GetRoD(), neighbourhood.GetRoD()), 1,
                       QelUndefinedPixels<O>());
    offsets.FromNonZeroPixels(b.GetRaster(), neighbourhood);
    return result;
}

}  // namespace detail

template <class R, class T>
class CTaskMinLocalDifferenceThr : public QelTask {
public:
    QelImage<QelBool>* result = nullptr;
    const QelImage<T>* a = nullptr;
    const QelImage<T>* b = nullptr;
    R threshold{};
    const QelDisplacementArray* offsets = nullptr;
    void Execute() override {
        detail::WithChannels(
            a->GetCSz(), "QelMinLocalDiffereceThr: it is only implemented for 1,2 and 3 channels",
            [&](auto channels) {
                constexpr int C = decltype(channels)::value;
                const std::int64_t *first = offsets->GetStart(), *end = offsets->GetEnd();
                const R bound = threshold;
                detail::RunVectorLoop([&]() KV_VECTOR_BODY {
                    detail::SweepNeighbourRuns<QelBool>(
                        GetPart(), result->GetRaster(), *a, *b,
                        [&](QelBool* out, const detail::NeighbourRun<T>& r) KV_VECTOR_BODY {
                            detail::ThresholdRun<false, C>(out, r, first, end, bound);
                        });
                });
            });
    }
};

template <class R, class T>
class CTaskMinLocalDifferenceL2Thr : public QelTask {
public:
    QelImage<QelBool>* result = nullptr;
    const QelImage<T>* a = nullptr;
    const QelImage<T>* b = nullptr;
    R squaredThreshold{};
    const QelDisplacementArray* offsets = nullptr;
    void Execute() override {
        detail::WithChannels(
            a->GetCSz(), "QelMinLocalDiffereceL2Thr: it is only implemented for 1,2 and 3 channels",
            [&](auto channels) {
                constexpr int C = decltype(channels)::value;
                const std::int64_t *first = offsets->GetStart(), *end = offsets->GetEnd();
                const R bound = squaredThreshold;
                detail::RunVectorLoop([&]() KV_VECTOR_BODY {
                    detail::SweepNeighbourRuns<QelBool>(
                        GetPart(), result->GetRaster(), *a, *b,
                        [&](QelBool* out, const detail::NeighbourRun<T>& r) KV_VECTOR_BODY {
                            detail::ThresholdRun<true, C>(out, r, first, end, bound);
                        });
                });
            });
    }
};

template <class R, class A, class T>
class CTaskMinLocalDifferenceL2Weighted : public QelTask {
public:
    QelImage<R>* result = nullptr;
    const QelImage<T>* a = nullptr;
    const QelImage<T>* b = nullptr;
    A t0{}, t1{};
    R lowValue{}, highValue{};
    const QelDisplacementArray* offsets = nullptr;
    void Execute() override {
        detail::WithChannels(
            a->GetCSz(),
            "QelMinLocalDiffereceL2Weighted: it is only implemented for 1,2 and 3 channels",
            [&](auto channels) {
                constexpr int C = decltype(channels)::value;
                const std::int64_t *first = offsets->GetStart(), *end = offsets->GetEnd();
                const A low2 = t0, high2 = t1;
                const R low = lowValue, high = highValue;
                detail::RunVectorLoop([&]() KV_VECTOR_BODY {
                    detail::SweepNeighbourRuns<R>(
                        GetPart(), result->GetRaster(), *a, *b,
                        [&](R* out, const detail::NeighbourRun<T>& r) KV_VECTOR_BODY {
                            detail::WeightedRun<C>(out, r, first, end, low2, high2, low, high);
                        });
                });
            });
    }
};

template <class T>
class CTaskMinLocalDifferenceAngle : public QelTask {
public:
    QelImage<QelReal>* result = nullptr;
    const QelImage<T>* a = nullptr;
    const QelImage<T>* b = nullptr;
    double threshold = 0;
    const QelDisplacementArray* offsets = nullptr;
    void Execute() override {
        if (a->GetCSz() != 2)
            throw KvException("QelMinLocalDifferenceAngle: it is only implemented for 2 channels");
        const std::int64_t *first = offsets->GetStart(), *end = offsets->GetEnd();
        detail::SweepNeighbourRuns<QelReal>(GetPart(), result->GetRaster(), *a, *b,
                                            [&](QelReal* out, const detail::NeighbourRun<T>& r) {
                                                for (std::ptrdiff_t x = 0; x < r.n; ++x)
                                                    out[x] = detail::AngleScore(r, x, first, end,
                                                                                threshold);
                                            });
    }
};

template <class R, QelLocalDifferencePixel<R> T>
QelImage<QelBool> QelMinLocalDifferenceThr(const QelImage<T>& a, const QelImage<T>& b,
                                           const QelImage<QelBool>& neighbourhood, R threshold) {
    QelDisplacementArray offsets;
    QelImage<QelBool> result = detail::ThresholdFrame<QelBool>(
        a, b, neighbourhood,
        "QelMinLocalDifferenceThr: it only allows images with the same number of channels",
        "QelMinLocalDifferenceThr: Dimensions of the neighbourhood image are not allowed", offsets);
    using Task = CTaskMinLocalDifferenceThr<R, T>;
    QelRunTasks<Task>(result.GetRoD(), [&](Task& task) {
        task.result = &result, task.a = &a, task.b = &b, task.threshold = threshold,
        task.offsets = &offsets;
    });
    return result;
}

namespace detail {
// v * v in R, wrapping for long.
template <class R>
R Squared(R v) {
    if constexpr (std::is_floating_point_v<R>)
        return v * v;
    else
        return static_cast<R>(std::uint32_t(v) * std::uint32_t(v));
}
}  // namespace detail

template <class R, QelLocalDifferencePixel<R> T>
QelImage<QelBool> QelMinLocalDifferenceL2Thr(const QelImage<T>& a, const QelImage<T>& b,
                                             const QelImage<QelBool>& neighbourhood, R threshold) {
    QelDisplacementArray offsets;
    QelImage<QelBool> result = detail::ThresholdFrame<QelBool>(
        a, b, neighbourhood,
        "QelMinLocalDifferenceThr: it only allows images with the same number of channels",
        "QelMinLocalDifferenceL2Thr: Dimensions of the neighbourhood image are not allowed",
        offsets);
    const R square = detail::Squared(threshold);
    using Task = CTaskMinLocalDifferenceL2Thr<R, T>;
    QelRunTasks<Task>(result.GetRoD(), [&](Task& task) {
        task.result = &result, task.a = &a, task.b = &b, task.squaredThreshold = square,
        task.offsets = &offsets;
    });
    return result;
}

template <class R, class A, class T>
QelImage<R> QelMinLocalDifferenceL2Weighted(const QelImage<T>& a, const QelImage<T>& b,
                                            const QelImage<QelBool>& neighbourhood, A lowThreshold,
                                            A highThreshold, R lowValue, R highValue) {
    QelDisplacementArray offsets;
    QelImage<R> result = detail::ThresholdFrame<R>(
        a, b, neighbourhood,
        "QelMinLocalDifferenceWeighted: it only allows images with the same number of channels",
        "QelMinLocalDifferenceL2Weighted: Dimensions of the neighbourhood image are not allowed",
        offsets);
    const A t0 = detail::Squared(lowThreshold), t1 = detail::Squared(highThreshold);
    using Task = CTaskMinLocalDifferenceL2Weighted<R, A, T>;
    QelRunTasks<Task>(result.GetRoD(), [&](Task& task) {
        task.result = &result, task.a = &a, task.b = &b, task.t0 = t0, task.t1 = t1,
        task.lowValue = lowValue, task.highValue = highValue, task.offsets = &offsets;
    });
    return result;
}

template <class T>
QelImage<QelReal> QelMinLocalDifferenceAngle(const QelImage<T>& a, const QelImage<T>& b,
                                             const QelImage<QelBool>& neighbourhood,
                                             double threshold) {
    QelDisplacementArray offsets;
    QelImage<QelReal> result = detail::ThresholdFrame<QelReal>(
        a, b, neighbourhood,
        "QelMinLocalDifferenceAngle: it only allows images with the same number of channels",
        "QelMinLocalDifferenceAngle: Dimensions of the neighbourhood image are not allowed",
        offsets);
    using Task = CTaskMinLocalDifferenceAngle<T>;
    QelRunTasks<Task>(result.GetRoD(), [&](Task& task) {
        task.result = &result, task.a = &a, task.b = &b, task.threshold = threshold,
        task.offsets = &offsets;
    });
    return result;
}

// The exported instances of one pixel type, made by the _inst_*.cpp files (split by type: each
// takes a while to compile).
#define QEL_LOCAL_THRESHOLDS_INSTANTIATE(T)                                              \
    template QelImage<QelBool> QelMinLocalDifferenceThr<QelLocalDifferenceCost<T>, T>(   \
        const QelImage<T>&, const QelImage<T>&, const QelImage<QelBool>&,                \
        QelLocalDifferenceCost<T>);                                                      \
    template QelImage<QelBool> QelMinLocalDifferenceL2Thr<QelLocalDifferenceCost<T>, T>( \
        const QelImage<T>&, const QelImage<T>&, const QelImage<QelBool>&,                \
        QelLocalDifferenceCost<T>);                                                      \
    template QelImage<QelReal> QelMinLocalDifferenceAngle<T>(                            \
        const QelImage<T>&, const QelImage<T>&, const QelImage<QelBool>&, double)

#define QEL_LOCAL_WEIGHTED_INSTANTIATE(R, A, T)                    \
    template QelImage<R> QelMinLocalDifferenceL2Weighted<R, A, T>( \
        const QelImage<T>&, const QelImage<T>&, const QelImage<QelBool>&, A, A, R, R)
