// Regional extrema, compiled once per pixel type by local_extrema_inst.cpp. Nothing else
// includes this file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/regions/work_stack.h"
#include "imaging/ops/stats/local_extrema.h"
#include "services/kernel/exception.h"

template <class T>
LocalPosition<T>& LocalPosition<T>::operator=(const LocalPosition& other) {
    pixel = other.pixel;
    mark = other.mark;
    return *this;
}

template <class T>
LocalPosition<T>& LocalPosition<T>::operator=(LocalPosition&& other) {
    pixel = other.pixel;
    mark = other.mark;
    return *this;
}

namespace detail {

// The direction of the search: Beyond(a, b) when a is strictly higher (maxima) or strictly
// lower (minima) than b; NotBeyond(a, b) for a <= b (maxima) or a >= b (minima). Not each
// other's negation for NaN.
struct Higher {
    template <class T>
    static bool Beyond(T a, T b) {
        return a > b;
    }
    template <class T>
    static bool NotBeyond(T a, T b) {
        return a <= b;
    }
};
struct Lower {
    template <class T>
    static bool Beyond(T a, T b) {
        return a < b;
    }
    template <class T>
    static bool NotBeyond(T a, T b) {
        return a >= b;
    }
};

// The neighbour offsets, in the input's and in the result's strides; K of them when K > 0 (kept
// in registers by the unrolled loops), else k.
template <int K>
struct Neighbours {
    std::int64_t in[K], out[K];
    static constexpr int Count() { return K; }
};
template <>
struct Neighbours<0> {
    const std::int64_t* in;
    const std::int64_t* out;
    int k;
    int Count() const { return k; }
};

// The scan and the floods. The flood's tests are written without branches, which random
// images would mispredict: it writes each neighbour's entry above the stack's top and moves the
// top over it only when the neighbour is marked and not beyond, clearing its mark in the same
// step (one byte, 0 or 1). A neighbour's value is read only when it is marked, so inside the
// input's region (the input has no frame); an unmarked one reads the pixel's own value instead.
template <class Order, class T, int K>
void ScanAndFlood(const QelRoDRef& region, const QelRaster& values, const QelRaster& marks,
                  const Neighbours<K>& nb) {
    QelWorkStack<LocalPosition<T>> stack(10000);
    QelWorkGuard guard(stack);
    const int k = nb.Count();
    const auto flood = [&] {
        while (!stack.EmptyP()) {
            const LocalPosition<T> u = stack.Pop();
            const T v = *u.pixel;
            stack.Reserve(static_cast<std::size_t>(k));
            LocalPosition<T>* top = stack.top;
            for (int j = 0; j < k; ++j) {
                QelBool* m = u.mark + nb.out[j];
                const T* q = u.pixel + nb.in[j];
                const unsigned char marked = *reinterpret_cast<unsigned char*>(m);
                const unsigned char taken = marked & static_cast<unsigned char>(Order::NotBeyond(
                                                         *(marked ? q : u.pixel), v));
                top[1] = LocalPosition<T>(q, m);
                top += taken;
                *reinterpret_cast<unsigned char*>(m) ^= taken;
            }
            stack.top = top;
        }
    };
    for (QelGenericSweep2 s(region, values, marks); s.GetStart1(); s.Next()) {
        const T* p = static_cast<const T*>(s.GetStart1());
        auto* m = static_cast<unsigned char*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<T>(p, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            if (!m[i]) continue;
            const T v = p[i];
            bool beyond = false;
            for (int j = 0; j < k; ++j)
                if (m[i + nb.out[j]] && Order::Beyond(p[i + nb.in[j]], v)) {
                    beyond = true;
                    break;
                }
            if (beyond) {
                m[i] = 0;
                stack.Push(LocalPosition<T>(p + i, reinterpret_cast<QelBool*>(m + i)));
                flood();
            }
        }
    }
}

template <class Order, class T>
QelImage<QelBool> LocalExtrema(const QelImage<T>& image, const QelImage<QelBool>& connectivity,
                               const char* message) {
    const QelRoDRef& con = connectivity.GetRoD();
    if (!con.InP(0, 0, 0, 0) || connectivity.GetCSz() != 1) throw KvException("%s", message);
    const QelRect margins{-con.BeginX(), -con.BeginY(), -con.BeginZ(), -con.BeginT(),
                          con.EndX(),    con.EndY(),    con.EndZ(),    con.EndT()};

    // Region pixels marked, frame false: the frame stops every walk without a bounds test.
    QelImage<QelBool> result(image.GetRoD(), margins, image.GetCSz(),
                             QelUndefinedPixels<QelBool>());
    image.GetRoD().RoD().DrawOutFrame(result, margins, QelBool{false});
    result.SetPixels(true);

    // Entry j of both lists is the same neighbour.
    QelDisplacementArray valueOffsets, markOffsets;
    valueOffsets.FromNonZeroPixels(image.GetRaster(), connectivity);
    markOffsets.FromNonZeroPixels(result.GetRaster(), connectivity);
    const std::int64_t* in = valueOffsets.GetStart();
    const std::int64_t* out = markOffsets.GetStart();
    const int k = static_cast<int>(valueOffsets.GetLength());
    const auto run = [&](const auto& nb) {
        ScanAndFlood<Order, T>(result.GetRoD(), image.GetRaster(), result.GetRaster(), nb);
    };
    const auto fixed = [&](auto nb) {
        for (int j = 0; j < nb.Count(); ++j) nb.in[j] = in[j], nb.out[j] = out[j];
        run(nb);
    };
    if (k == 8)
        fixed(Neighbours<8>{});
    else if (k == 4)
        fixed(Neighbours<4>{});
    else
        run(Neighbours<0>{in, out, k});
    return result;
}

}  // namespace detail

template <QelPixelOf<QelLocalExtremaPixels> T>
QelImage<QelBool> QelLocalMax(const QelImage<T>& image, const QelImage<QelBool>& connectivity) {
    return detail::LocalExtrema<detail::Higher>(
        image, connectivity, "LocalMax: Dimensions of the connectivity image are not allowed");
}

template <QelPixelOf<QelLocalExtremaPixels> T>
QelImage<QelBool> QelLocalMin(const QelImage<T>& image, const QelImage<QelBool>& connectivity) {
    return detail::LocalExtrema<detail::Lower>(
        image, connectivity, "LocalMin: Dimensions of the connectivity image are not allowed");
}
