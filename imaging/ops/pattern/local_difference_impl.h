// The minimum local differences, compiled by the local_difference_inst_*.cpp files.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "imaging/core/displacement.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/pattern/local_difference.h"
#include "imaging/ops/pattern/local_difference_frame.h"
#include "services/kernel/exception.h"
#include "services/platform/cpu.h"

namespace detail {

inline constexpr const char* MinLocalChannels =
    "QelMinLocalDifferece: it is only implemented for 1,2 and 3 channels";

// Pixels whose minima are formed together, a neighbour at a time: their lanes stay in the
// first-level cache, and the loop over them reads adjacent pixels and vectorises. Each pixel
// still takes its neighbours in list order, so each minimum is the one a walk of the list
// from that pixel forms.
inline constexpr std::ptrdiff_t LocalBlock = 512;

// What a lane holds a distance in: byte distances (at most 3 x 255) in 16 bits, else R.
template <class R, class T>
using MinLane = std::conditional_t<std::is_same_v<T, QelByte>, std::int16_t, R>;

// The distance of pixel k of the block from a to its neighbour at b (both already moved to the
// block and the neighbour), in the lane type.
template <class L, int C, class T>
KV_VECTOR_BODY inline L LaneDistance(const T* __restrict a, const T* __restrict b,
                                     std::int64_t aPlane, std::int64_t bPlane, std::ptrdiff_t k) {
    if constexpr (std::is_same_v<T, QelByte>) {
        const auto term = [](QelByte x, QelByte y) KV_VECTOR_BODY {
            return static_cast<L>(static_cast<QelByte>(std::max(x, y) - std::min(x, y)));
        };
        L d = term(a[k], b[k]);
        for (int c = 1; c < C; ++c)
            d = static_cast<L>(d + term(a[k + c * aPlane], b[k + c * bPlane]));
        return d;
    } else {
        L d = AbsDifference<L>(a[k], b[k]);
        for (int c = 1; c < C; ++c)
            d = WrappingSum(d, AbsDifference<L>(a[k + c * aPlane], b[k + c * bPlane]));
        return d;
    }
}

// The minima of the n pixels of the run from x0 over the offsets [first, end), not empty: the
// first distance, replaced by a strictly smaller one (so never by a NaN, and a NaN first one
// stays). With `where`, the index of the offset that gave each minimum, the first of equal ones.
template <class L, int C, class T>
KV_VECTOR_BODY inline void BlockMinima(L* __restrict m, std::int32_t* __restrict where,
                                       const NeighbourRun<T>& r, std::ptrdiff_t x0,
                                       std::ptrdiff_t n, const std::int64_t* first,
                                       const std::int64_t* end) {
    const T* a = r.a + x0;
    {
        const T* b = r.b + x0 + *first;
        for (std::ptrdiff_t k = 0; k < n; ++k)
            m[k] = LaneDistance<L, C>(a, b, r.aPlane, r.bPlane, k);
        if (where)
            for (std::ptrdiff_t k = 0; k < n; ++k) where[k] = 0;
    }
    for (const std::int64_t* o = first + 1; o != end; ++o) {
        const T* b = r.b + x0 + *o;
        if (where) {
            const std::int32_t j = static_cast<std::int32_t>(o - first);
            for (std::ptrdiff_t k = 0; k < n; ++k) {
                const L d = LaneDistance<L, C>(a, b, r.aPlane, r.bPlane, k);
                const bool smaller = d < m[k];
                m[k] = smaller ? d : m[k];
                where[k] = smaller ? j : where[k];
            }
        } else {
            for (std::ptrdiff_t k = 0; k < n; ++k) {
                const L d = LaneDistance<L, C>(a, b, r.aPlane, r.bPlane, k);
                m[k] = d < m[k] ? d : m[k];
            }
        }
    }
}

// The map of minima over a run.
template <class R, class T, int C>
KV_VECTOR_BODY inline void MinimaRun(R* __restrict out, const NeighbourRun<T>& r,
                                     const std::int64_t* first, const std::int64_t* end) {
    using L = MinLane<R, T>;
    L m[LocalBlock];
    for (std::ptrdiff_t x0 = 0; x0 < r.n; x0 += LocalBlock) {
        const std::ptrdiff_t n = std::min(LocalBlock, r.n - x0);
        BlockMinima<L, C>(m, nullptr, r, x0, n, first, end);
        for (std::ptrdiff_t k = 0; k < n; ++k) out[x0 + k] = static_cast<R>(m[k]);
    }
}

// The same where the mask is true, 0 elsewhere; a block without a true mask pixel is not
// costed.
template <class R, class T, int C>
KV_VECTOR_BODY inline void MaskedMinimaRun(R* __restrict out, const NeighbourRun<T>& r,
                                           const QelBool* __restrict mask,
                                           const std::int64_t* first, const std::int64_t* end) {
    using L = MinLane<R, T>;
    L m[LocalBlock];
    const auto* bytes = reinterpret_cast<const unsigned char*>(mask);
    for (std::ptrdiff_t x0 = 0; x0 < r.n; x0 += LocalBlock) {
        const std::ptrdiff_t n = std::min(LocalBlock, r.n - x0);
        unsigned char any = 0;
        for (std::ptrdiff_t k = 0; k < n; ++k) any |= bytes[x0 + k];
        if (!any) {
            for (std::ptrdiff_t k = 0; k < n; ++k) out[x0 + k] = R(0);
            continue;
        }
        BlockMinima<L, C>(m, nullptr, r, x0, n, first, end);
        for (std::ptrdiff_t k = 0; k < n; ++k)
            out[x0 + k] = bytes[x0 + k] ? static_cast<R>(m[k]) : R(0);
    }
}

// The minima with the x and y of the neighbour that gave each: dx at dxy, dy one channel plane
// further.
template <class R, class T, int C>
KV_VECTOR_BODY inline void MinimaWhereRun(R* __restrict out, QelLong* __restrict dxy,
                                          std::int64_t plane, const NeighbourRun<T>& r,
                                          const std::int64_t* first, const std::int64_t* end,
                                          const QelDisplacementVector* vectors) {
    using L = MinLane<R, T>;
    L m[LocalBlock];
    std::int32_t where[LocalBlock];
    for (std::ptrdiff_t x0 = 0; x0 < r.n; x0 += LocalBlock) {
        const std::ptrdiff_t n = std::min(LocalBlock, r.n - x0);
        BlockMinima<L, C>(m, where, r, x0, n, first, end);
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            out[x0 + k] = static_cast<R>(m[k]);
            dxy[x0 + k] = vectors[where[k]].x;
            dxy[x0 + k + plane] = vectors[where[k]].y;
        }
    }
}

}  // namespace detail

template <class R, class T>
class CTaskMinLocalDifference : public QelTask {
public:
    QelImage<R>* result = nullptr;
    const QelImage<T>* a = nullptr;
    const QelImage<T>* b = nullptr;
    const QelDisplacementArray* offsets = nullptr;
    void Execute() override {
        detail::WithChannels(a->GetCSz(), detail::MinLocalChannels, [&](auto channels) {
            constexpr int C = decltype(channels)::value;
            const std::int64_t* first = offsets->GetStart();
            const std::int64_t* end = offsets->GetEnd();
            detail::RunVectorLoop([&]() KV_VECTOR_BODY {
                detail::SweepNeighbourRuns<R>(
                    GetPart(), result->GetRaster(), *a, *b,
                    [&](R* out, const detail::NeighbourRun<T>& r)
                        KV_VECTOR_BODY { detail::MinimaRun<R, T, C>(out, r, first, end); });
            });
        });
    }
};

template <class R, class T>
class CTaskMinLocalDifferenceMask1 : public QelTask {
public:
    QelImage<R>* result = nullptr;
    const QelImage<T>* a = nullptr;
    const QelImage<T>* b = nullptr;
    const QelImage<QelBool>* mask = nullptr;
    const QelDisplacementArray* offsets = nullptr;
    void Execute() override {
        detail::WithChannels(a->GetCSz(), detail::MinLocalChannels, [&](auto channels) {
            constexpr int C = decltype(channels)::value;
            const std::int64_t* first = offsets->GetStart();
            const std::int64_t* end = offsets->GetEnd();
            detail::RunVectorLoop([&]() KV_VECTOR_BODY {
                detail::SweepNeighbourRuns<R>(
                    GetPart(), result->GetRaster(), *a, *b, *mask,
                    [&](R* out, const detail::NeighbourRun<T>& r, const QelBool* m) KV_VECTOR_BODY {
                        detail::MaskedMinimaRun<R, T, C>(out, r, m, first, end);
                    });
            });
        });
    }
};

template <class R, QelLocalDifferencePixel<R> T>
QelImage<R> QelMinLocalDifference(const QelImage<T>& a, const QelImage<T>& b,
                                  const QelImage<QelBool>& neighbourhood) {
    if (a.GetCSz() != b.GetCSz())
        throw KvException(
            "QelMinLocalDifferece: it only allows images with the same number of channels");
    detail::CheckNeighbourhood(
        neighbourhood,
        "QelMinLocalDifference: Dimensions of the neighbourhood image are not allowed");
    QelImage<R> result(
        detail::LocalDifferenceRegion(a.GetRoD(), b.GetRoD(), neighbourhood.GetRoD()), 1,
        QelUndefinedPixels<R>());
    QelDisplacementArray offsets;
    offsets.FromNonZeroPixels(b.GetRaster(), neighbourhood);
    using Task = CTaskMinLocalDifference<R, T>;
    QelRunTasks<Task>(result.GetRoD(), [&](Task& task) {
        task.result = &result, task.a = &a, task.b = &b, task.offsets = &offsets;
    });
    return result;
}

template <class R, QelLocalDifferencePixel<R> T>
QelImage<R> QelMinLocalDifferenceMask1(const QelImage<T>& a, const QelImage<T>& b,
                                       const QelImage<QelBool>& neighbourhood,
                                       const QelImage<QelBool>& mask) {
    if (a.GetCSz() != b.GetCSz())
        throw KvException(
            "QelMinLocalDiffereceMask1: it only allows images with the same number of channels");
    if (mask.GetCSz() != 1)
        throw KvException("QelMinLocalDiffereceMask1: it only allows image mask with one channel");
    detail::CheckNeighbourhood(
        neighbourhood,
        "QelMinLocalDifferenceMask1: Dimensions of the neighbourhood image are not allowed");
    QelImage<R> result(detail::LocalDifferenceRegion(a.GetRoD(), b.GetRoD(), mask.GetRoD(),
                                                     neighbourhood.GetRoD()),
                       1, QelUndefinedPixels<R>());
    QelDisplacementArray offsets;
    offsets.FromNonZeroPixels(b.GetRaster(), neighbourhood);
    using Task = CTaskMinLocalDifferenceMask1<R, T>;
    QelRunTasks<Task>(result.GetRoD(), [&](Task& task) {
        task.result = &result, task.a = &a, task.b = &b, task.mask = &mask, task.offsets = &offsets;
    });
    return result;
}

template <class R, QelLocalDifferencePixel<R> T>
QelImage<R> QelMinLocalDifference(const QelImage<T>& first, const QelImage<T>& second,
                                  const QelImage<QelBool>& neighbourhood,
                                  QelImage<QelLong>& displacement) {
    // Held apart from the arguments: a long image given also as the displacement is replaced
    // below, and must still be read as it was.
    const QelImage<T> a(first), b(second);
    if (a.GetCSz() != b.GetCSz())
        throw KvException(
            "QelMinLocalDifferece: it only allows images with the same number of channels");
    detail::CheckNeighbourhood(
        neighbourhood,
        "QelMinLocalDifference: Dimensions of the neighbourhood image are not allowed");
    QelImage<R> result(
        detail::LocalDifferenceRegion(a.GetRoD(), b.GetRoD(), neighbourhood.GetRoD()), 1,
        QelUndefinedPixels<R>());
    displacement = QelImage<QelLong>(result.GetRoD(), 2, QelUndefinedPixels<QelLong>());
    QelDisplacementVectorArray vectors;
    vectors.FromNonZeroPixels(b.GetRaster(), neighbourhood);
    // The bare offsets of the same entries, for the loop shared with the maps.
    QelArray<std::int64_t> offsets;
    offsets.Reserve(vectors.GetLength());
    for (const QelDisplacementVector* v = vectors.GetStart(); v != vectors.GetEnd(); ++v)
        offsets.UnsafePut(v->offset);
    detail::WithChannels(a.GetCSz(), detail::MinLocalChannels, [&](auto channels) {
        constexpr int C = decltype(channels)::value;
        const std::int64_t plane = displacement.GetRaster().GetChannelSz();
        detail::RunVectorLoop([&]() KV_VECTOR_BODY {
            detail::SweepNeighbourRuns<R>(
                result.GetRoD(), result.GetRaster(), a, b, displacement,
                [&](R* out, const detail::NeighbourRun<T>& r, QelLong* dxy) KV_VECTOR_BODY {
                    detail::MinimaWhereRun<R, T, C>(out, dxy, plane, r, offsets.GetStart(),
                                                    offsets.GetEnd(), vectors.GetStart());
                });
        });
    });
    return result;
}

// The exported instances of one pixel type, made by the _inst_*.cpp files (split by type: each
// takes a while to compile).
#define QEL_LOCAL_DIFFERENCE_INSTANTIATE(T)                                                     \
    template QelImage<QelLocalDifferenceCost<T>>                                                \
    QelMinLocalDifference<QelLocalDifferenceCost<T>, T>(const QelImage<T>&, const QelImage<T>&, \
                                                        const QelImage<QelBool>&);              \
    template QelImage<QelLocalDifferenceCost<T>>                                                \
    QelMinLocalDifferenceMask1<QelLocalDifferenceCost<T>, T>(                                   \
        const QelImage<T>&, const QelImage<T>&, const QelImage<QelBool>&,                       \
        const QelImage<QelBool>&);                                                              \
    template QelImage<QelLocalDifferenceCost<T>>                                                \
    QelMinLocalDifference<QelLocalDifferenceCost<T>, T>(                                        \
        const QelImage<T>&, const QelImage<T>&, const QelImage<QelBool>&, QelImage<QelLong>&)
