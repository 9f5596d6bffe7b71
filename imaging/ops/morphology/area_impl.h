// The area floods, compiled by area_inst.cpp. Nothing else includes this file.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/drawing/paste.h"
#include "imaging/ops/morphology/area.h"
#include "imaging/ops/regions/work_queue.h"
#include "imaging/ops/regions/work_stack.h"
#include "imaging/ops/spots/pixel_heap.h"
#include "services/kernel/exception.h"

namespace detail::area {

// The order of keys. Integers and bool compare as themselves. Doubles compare through a signed
// 64-bit image of their bits that keeps the order of numbers, makes -0 equal to +0 and puts
// every NaN below -infinity: a total order the heap can rely on.
template <class T>
struct Order {
    using Key = T;
    static Key Of(T v) { return v; }
};

inline std::int64_t RealKey(double v) {
    if (v != v) return std::numeric_limits<std::int64_t>::min();
    if (v == 0) return 0;
    const auto bits = std::bit_cast<std::int64_t>(v);
    return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

template <>
struct Order<QelReal> {
    using Key = std::int64_t;
    static Key Of(QelReal v) { return RealKey(v); }
};

// A heap entry: the pixel's key, the pixel in the input and its cell in the visit map. The key
// travels with the entry, so the heap's compares read no pixel.
template <class T>
struct Entry {
    typename Order<T>::Key key;
    const T* pixel;
    QelBool* cell;
};

template <class T>
using Heap = QelPixelHeap<typename Order<T>::Key, Entry<T>, QelKeyIn<&Entry<T>::key>>;

// Highest first: the dilation and the sum over its flood.
struct Highest {
    template <class K>
    static bool Before(K a, K b) {
        return a > b;
    }
    template <class H, class E>
    static void Push(H& heap, const E& e) {
        heap.PushMax(e);
    }
    template <class H>
    static void Pop(H& heap) {
        heap.PopMax();
    }
    // The sentinel's key: the far end of the order.
    template <class T>
    static constexpr T Far() {
        return std::numeric_limits<T>::max();
    }
    // The accumulator's start: the near end (finite for doubles).
    template <class T>
    static constexpr T Near() {
        return std::numeric_limits<T>::lowest();
    }
};

struct Lowest {
    template <class K>
    static bool Before(K a, K b) {
        return a < b;
    }
    template <class H, class E>
    static void Push(H& heap, const E& e) {
        heap.PushMin(e);
    }
    template <class H>
    static void Pop(H& heap) {
        heap.PopMin();
    }
    template <class T>
    static constexpr T Far() {
        return std::numeric_limits<T>::lowest();
    }
    template <class T>
    static constexpr T Near() {
        return std::numeric_limits<T>::max();
    }
};

// Keeps the value that comes first in the flood's direction.
template <class Dir, class T>
struct Extreme {
    using Result = T;
    T value = Dir::template Near<T>();
    typename Order<T>::Key key = Order<T>::Of(value);
    void Fold(T v) {
        const auto k = Order<T>::Of(v);
        if (Dir::Before(k, key)) key = k, value = v;
    }
    T Get() const { return value; }
};

// The 32-bit sum of bytes, wrapping.
struct Sum {
    using Result = QelLong;
    std::uint32_t sum = 0;
    void Fold(QelByte v) { sum += v; }
    QelLong Get() const { return static_cast<QelLong>(sum); }
};

inline void CheckConnectivity(const QelImage<QelBool>& connectivity) {
    const QelRoDRef& con = connectivity.GetRoD();
    if (!con.InP(0, 0, 0, 0) || connectivity.GetCSz() != 1)
        throw KvException("QelDilateArea: Dimensions of the connectivity image are not allowed");
}

// The frame of a visit map: the reach of the connectivity around the origin.
inline QelRect Margins(const QelImage<QelBool>& connectivity) {
    const QelRoDRef& con = connectivity.GetRoD();
    return QelRect{-con.BeginX(), -con.BeginY(), -con.BeginZ(), -con.BeginT(),
                   con.EndX(),    con.EndY(),    con.EndZ(),    con.EndT()};
}

template <class Dir, class Acc, class T>
QelImage<typename Acc::Result> Flood(const QelImage<T>& image, int area,
                                     const QelImage<QelBool>& connectivity) {
    using R = typename Acc::Result;
    CheckConnectivity(connectivity);
    const QelRect margins = Margins(connectivity);

    // Region cells free (true), frame cells taken (false): no flood steps out of the region.
    QelImage<QelBool> visit(image.GetRoD(), margins, image.GetCSz(), QelUndefinedPixels<QelBool>());
    image.GetRoD().RoD().DrawOutFrame(visit, margins, QelBool{false});
    visit.SetPixels(true);
    QelImage<R> result(image.GetRoD(), image.GetCSz(), QelUndefinedPixels<R>());

    // Entry k of both lists is the same neighbour.
    QelDisplacementArray valueOffsets, cellOffsets;
    valueOffsets.FromNonZeroPixels(image.GetRaster(), connectivity);
    cellOffsets.FromNonZeroPixels(visit.GetRaster(), connectivity);
    const std::int64_t* in = valueOffsets.GetStart();
    const std::int64_t* out = cellOffsets.GetStart();
    const int k = static_cast<int>(valueOffsets.GetLength());
    std::vector<int> fresh(k);

    static const T far = Dir::template Far<T>();
    Heap<T> heap;
    heap.Init(Entry<T>{Order<T>::Of(far), &far, nullptr});
    QelWorkGuard heapGuard(heap);
    QelWorkStack<QelBool*> marked(10000);
    QelWorkGuard markedGuard(marked);

    for (QelGenericSweep3 s(result.GetRoD(), result.GetRaster(), image.GetRaster(),
                            visit.GetRaster());
         s.GetStart1(); s.Next()) {
        R* r = static_cast<R*>(s.GetStart1());
        const T* p = static_cast<const T*>(s.GetStart2());
        QelBool* m = static_cast<QelBool*>(s.GetStart3());
        const std::ptrdiff_t n = QelRunPixels<R>(r, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            heap.Clear();
            Dir::Push(heap, Entry<T>{Order<T>::Of(p[i]), p + i, m + i});
            m[i] = false;
            marked.Push(m + i);
            Acc acc;
            for (int taken = 0; taken < area && !heap.EmptyP(); ++taken) {
                const Entry<T> q = heap.Top();
                Dir::Pop(heap);
                acc.Fold(*q.pixel);
                // What the last pop would queue is never taken.
                if (taken + 1 == area) break;
                // The free neighbours first, without a branch per neighbour (the cells are
                // distinct, so queueing one does not change what the others read), then their
                // pushes in the list's order.
                int found = 0;
                for (int j = 0; j < k; ++j) {
                    fresh[found] = j;
                    found += q.cell[out[j]] ? 1 : 0;
                }
                for (int f = 0; f < found; ++f) {
                    const int j = fresh[f];
                    QelBool* cell = q.cell + out[j];
                    const T* pixel = q.pixel + in[j];
                    Dir::Push(heap, Entry<T>{Order<T>::Of(*pixel), pixel, cell});
                    *cell = false;
                    marked.Push(cell);
                }
            }
            r[i] = acc.Get();
            while (!marked.EmptyP()) *marked.Pop() = true;
        }
    }
    return result;
}

// A value flood's entry: the pixel in the result, its visit cell and its displacement from the
// flood's start pixel.
template <class T>
struct Reached {
    T* pixel;
    QelBool* cell;
    std::int32_t dx, dy, dz, dt;
};

template <class T>
QelImage<T> DilateValue(const QelImage<T>& image, const QelImage<QelBool>& mask,
                        const QelImage<QelBool>& connectivity) {
    CheckConnectivity(connectivity);
    if (mask.GetCSz() < image.GetCSz() || !(mask.GetRoD().RoD() == image.GetRoD().RoD()))
        throw KvException(
            "QelDilateValue: The mask must have the region and at least the channels of the "
            "image");
    const QelRect margins = Margins(connectivity);

    // The frame band false, the region the mask's values.
    QelImage<QelBool> visit(mask.GetRoD(), margins, image.GetCSz(), QelUndefinedPixels<QelBool>());
    mask.GetRoD().RoD().DrawOutFrame(visit, margins, QelBool{false});
    QelDrawImage(visit, mask, 0);
    QelImage<T> result = QelCopy(image);

    // Entry k of the offset lists and of the steps is the same neighbour, in the displacement
    // array's order (x fastest, then y, z, t).
    QelDisplacementArray cellOffsets, resultOffsets;
    cellOffsets.FromNonZeroPixels(visit.GetRaster(), connectivity);
    resultOffsets.FromNonZeroPixels(result.GetRaster(), connectivity);
    struct Step {
        std::int64_t cell, pixel;
        std::int32_t x, y, z, t;
    };
    std::vector<Step> steps;
    const QelRoDRef& con = connectivity.GetRoD();
    for (int t = con.BeginT(); t <= con.EndT(); ++t)
        for (int z = con.BeginZ(); z <= con.EndZ(); ++z)
            for (int y = con.BeginY(); y <= con.EndY(); ++y)
                for (int x = con.BeginX(); x <= con.EndX(); ++x)
                    if (con.InP(x, y, z, t) && connectivity(x, y, z, t, 0)) {
                        const std::size_t k = steps.size();
                        steps.push_back(Step{cellOffsets.GetStart()[k], resultOffsets.GetStart()[k],
                                             x, y, z, t});
                    }

    QelWorkQueue<Reached<T>> queue(1000);
    QelWorkGuard queueGuard(queue);
    QelWorkStack<QelBool*> marked(10000);
    QelWorkGuard markedGuard(marked);

    for (QelGenericSweep3 s(result.GetRoD(), result.GetRaster(), image.GetRaster(),
                            visit.GetRaster());
         s.GetStart1(); s.Next()) {
        T* r = static_cast<T*>(s.GetStart1());
        const T* p = static_cast<const T*>(s.GetStart2());
        QelBool* m = static_cast<QelBool*>(s.GetStart3());
        const std::ptrdiff_t n = QelRunPixels<T>(r, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            if (!m[i]) continue;
            const T v = p[i];
            // A radius below 0 (or NaN) reaches nothing but the start pixel.
            const double radius = static_cast<double>(v) - 1.0;
            if (!(radius >= 1.0)) continue;
            queue.Append(Reached<T>{r + i, m + i, 0, 0, 0, 0});
            m[i] = false;
            marked.Push(m + i);
            while (!queue.EmptyP()) {
                const Reached<T> e = queue.Remove();
                for (const Step& k : steps) {
                    QelBool* cell = e.cell + k.cell;
                    if (!*cell) continue;
                    const std::int64_t dx = std::int64_t{e.dx} + k.x, dy = std::int64_t{e.dy} + k.y,
                                       dz = std::int64_t{e.dz} + k.z, dt = std::int64_t{e.dt} + k.t;
                    const std::int64_t squares = dx * dx + dy * dy + dz * dz + dt * dt;
                    if (std::sqrt(static_cast<double>(squares)) > radius) continue;
                    T* q = e.pixel + k.pixel;
                    queue.Append(Reached<T>{
                        q, cell, static_cast<std::int32_t>(dx), static_cast<std::int32_t>(dy),
                        static_cast<std::int32_t>(dz), static_cast<std::int32_t>(dt)});
                    *cell = false;
                    marked.Push(cell);
                    if (*q < v) *q = v;
                }
            }
            queue.Reset();
            while (!marked.EmptyP()) *marked.Pop() = true;
        }
    }
    return result;
}

}  // namespace detail::area

template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelDilateArea(const QelImage<T>& image, int area,
                          const QelImage<QelBool>& connectivity) {
    using namespace detail::area;
    return Flood<Highest, Extreme<Highest, T>>(image, area, connectivity);
}

template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelErodeArea(const QelImage<T>& image, int area,
                         const QelImage<QelBool>& connectivity) {
    using namespace detail::area;
    return Flood<Lowest, Extreme<Lowest, T>>(image, area, connectivity);
}

template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelDilateValue(const QelImage<T>& image, const QelImage<QelBool>& mask,
                           const QelImage<QelBool>& connectivity) {
    return detail::area::DilateValue(image, mask, connectivity);
}
