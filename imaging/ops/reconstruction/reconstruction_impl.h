// Reconstruction by dilation and by erosion, compiled once per pixel type by
// reconstruction_inst_*.cpp. Nothing else includes this file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "imaging/core/convert.h"
#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/reconstruction/reconstruction.h"
#include "imaging/ops/regions/work_stack.h"
#include "imaging/ops/stats/extrema.h"
#include "services/kernel/exception.h"

namespace detail {

// The direction of a reconstruction. Dilation: a pixel rises (Below: a can still rise towards b),
// takes the largest of its neighbours (Grow) and is capped by its mask (Cap). Erosion mirrors
// each. Comparisons with NaN are false, so a NaN neither grows nor caps anything.
struct ReconsDilate {
    template <class S>
    static bool Below(S a, S b) {
        return a < b;
    }
    template <class S>
    static S Grow(S a, S b) {
        return a < b ? b : a;
    }
    template <class S>
    static S Cap(S a, S b) {
        return b < a ? b : a;
    }
};
struct ReconsErode {
    template <class S>
    static bool Below(S a, S b) {
        return a > b;
    }
    template <class S>
    static S Grow(S a, S b) {
        return a > b ? b : a;
    }
    template <class S>
    static S Cap(S a, S b) {
        return b > a ? b : a;
    }
};

// A pixel waiting on the propagation stack: its place in the mask copy and in the result.
template <class S>
struct ReconsEntry {
    const S* mask;
    S* result;
};

// The neighbour offsets in the working rasters' strides: N- (earlier in raster order), N+
// (later) and N (both, in the connectivity's order; an offset 0 is in none). K of each half
// when K > 0, so that the loops unroll with the offsets in registers.
template <int K>
struct ReconsOffsets {
    std::int64_t minus[K], plus[K], all[2 * K];
    static constexpr int Minus() { return K; }
    static constexpr int Plus() { return K; }
    static constexpr int All() { return 2 * K; }
};
template <>
struct ReconsOffsets<0> {
    const std::int64_t* minus;
    const std::int64_t* plus;
    const std::int64_t* all;
    int nMinus, nPlus, nAll;
    int Minus() const { return nMinus; }
    int Plus() const { return nPlus; }
    int All() const { return nAll; }
};

// The two scans and the propagation over J (the result) and I (the mask copy), which share one
// framed layout: the frame holds the same value in both, so no neighbour read needs a bounds
// test and no frame pixel ever changes.
template <class Order, class S, class Offsets>
void ReconsScans(const QelRoDRef& region, const QelRaster& result, const QelRaster& mask,
                 const Offsets& nb) {
    // Forward: each pixel below its mask takes the best of itself and its earlier neighbours,
    // capped by the mask. Written as a select, which random images would mispredict as a branch.
    for (QelGenericSweep2 s(region, result, mask); s.GetStart1(); s.Next()) {
        S* J = static_cast<S*>(s.GetStart1());
        const S* I = static_cast<const S*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<S>(J, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            const S j = J[k], i = I[k];
            S m = j;
            for (int a = 0; a < nb.Minus(); ++a) m = Order::Grow(m, J[k + nb.minus[a]]);
            J[k] = Order::Below(j, i) ? Order::Cap(m, i) : j;
        }
    }

    QelWorkStack<ReconsEntry<S>> stack(1000);
    QelWorkGuard guard(stack);

    // Backward: the same with the later neighbours; a pixel is kept for the propagation when
    // its new value could still move a later neighbour that the scan has already passed.
    // Without branches, like the forward scan: every pixel's entry is written above the
    // stack's top, and the top moves over it only when the pixel is kept.
    for (QelGenericInvSweep2 s(region, result, mask); s.GetEnd1(); s.Previous()) {
        const std::ptrdiff_t n = QelRunPixels<S>(s.GetStart1(), s.GetEnd1());
        S* J = static_cast<S*>(s.GetStart1());
        const S* I = static_cast<const S*>(s.GetEnd2()) - (n - 1);
        stack.Reserve(static_cast<std::size_t>(n));
        ReconsEntry<S>* top = stack.top;
        for (std::ptrdiff_t k = n - 1; k >= 0; --k) {
            const S j = J[k], i = I[k];
            S m = j;
            for (int a = 0; a < nb.Plus(); ++a) m = Order::Grow(m, J[k + nb.plus[a]]);
            m = Order::Cap(m, i);
            bool push = false;
            for (int a = 0; a < nb.Plus(); ++a) {
                const S q = J[k + nb.plus[a]];
                push |= Order::Below(q, m) & Order::Below(q, I[k + nb.plus[a]]);
            }
            const bool below = Order::Below(j, i);
            top[1] = {I + k, J + k};
            top += push & below;
            J[k] = below ? m : j;
        }
        stack.top = top;
    }

    // Propagation, last in first out: a popped pixel moves every neighbour it can, each moved
    // neighbour is pushed in turn.
    while (!stack.EmptyP()) {
        const ReconsEntry<S> e = stack.Pop();
        const S j = *e.result;
        for (int a = 0; a < nb.All(); ++a) {
            S* q = e.result + nb.all[a];
            if (!Order::Below(*q, j)) continue;
            const S* iq = e.mask + nb.all[a];
            const S v = Order::Cap(j, *iq);
            if (Order::Below(*q, v)) {
                *q = v;
                stack.Push({iq, q});
            }
        }
    }
}

// The 3 x 3 neighbourhoods of the plane: 1 for the eight neighbours, 2 for the four (centre
// either way), 0 for any other connectivity.
inline int PlaneNeighbourhood(const QelImage<QelBool>& connectivity) {
    const QelRoDRef& r = connectivity.GetRoD();
    if (r.BeginX() != -1 || r.BeginY() != -1 || r.EndX() != 1 || r.EndY() != 1 || r.BeginZ() != 0 ||
        r.EndZ() != 0 || r.BeginT() != 0 || r.EndT() != 0)
        return 0;
    bool eight = true, four = true;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            if (x == 0 && y == 0) continue;
            const bool on = connectivity(x, y, 0, 0, 0);
            eight &= on;
            four &= on == (x == 0 || y == 0);
        }
    return eight ? 1 : four ? 2 : 0;
}

// Bool images under the 3 x 3 neighbourhoods, by flood fill: the result takes the value a (1
// for the dilation, 0 for the erosion) on every pixel whose mask holds a and that is joined to a
// pixel already holding a through such pixels. For these symmetric neighbourhoods that is
// exactly what the scans and the propagation give. The fill runs along rows: a popped pixel is
// widened to the whole stretch of fillable pixels of its row, which is written at once, and the
// stretches of the rows above and below that touch it are pushed by their first pixels.
// Fillable: the mask holds a; a filled pixel's mask copy is turned to !a, so it is never taken
// again (the copy is released afterwards). The frame holds !a, so no stretch leaves the region.
template <bool Dilate>
void ReconsFill(const QelRoDRef& region, const QelRaster& result, const QelRaster& mask,
                bool eight) {
    using S = unsigned char;
    constexpr S a = Dilate ? 1 : 0;
    const std::ptrdiff_t line = static_cast<std::ptrdiff_t>(result.GetLineSz());
    const std::ptrdiff_t reach = eight ? 1 : 0;
    QelWorkStack<ReconsEntry<S>> stack(1000);
    QelWorkGuard guard(stack);
    const auto fill = [&](S* j, S* i) {
        stack.Push({i, j});
        while (!stack.EmptyP()) {
            const ReconsEntry<S> e = stack.Pop();
            S* im = const_cast<S*>(e.mask);
            if (*im != a) continue;
            std::ptrdiff_t l = 0, r = 0;
            while (im[l - 1] == a) --l;
            while (im[r + 1] == a) ++r;
            std::fill(im + l, im + r + 1, S(!a));
            std::fill(e.result + l, e.result + r + 1, a);
            for (const std::ptrdiff_t side : {-line, line}) {
                S* row = im + side;
                for (std::ptrdiff_t x = l - reach; x <= r + reach; ++x) {
                    if (row[x] != a) continue;
                    stack.Push({row + x, e.result + side + x});
                    while (x <= r + reach && row[x] == a) ++x;
                }
            }
        }
    };
    for (QelGenericSweep2 s(region, result, mask); s.GetStart1(); s.Next()) {
        S* J = static_cast<S*>(s.GetStart1());
        S* I = static_cast<S*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<S>(J, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k)
            if (J[k] == a && I[k] == a) fill(J + k, I + k);
    }
}

// The frame value of the reconstruction by dilation: below every pixel, so it never raises one.
template <class T>
constexpr T DilationFrame() {
    if constexpr (std::is_floating_point_v<T>)
        return -std::numeric_limits<T>::infinity();
    else
        return std::numeric_limits<T>::lowest();
}

template <class Order, class T>
QelImage<T> Reconstruct(const QelImage<T>& marker, const QelImage<T>& mask,
                        const QelImage<QelBool>& connectivity, const char* name) {
    using S = QelStoredPixel<T>;
    constexpr bool Dilate = std::is_same_v<Order, ReconsDilate>;
    if (marker.GetCSz() != mask.GetCSz())
        throw KvException("%s: the images have diferent number of channels", name);
    const QelRoDRef& con = connectivity.GetRoD();
    if (!con.InP(0, 0, 0, 0) || connectivity.GetCSz() != 1)
        throw KvException("%s: Dimensions of the connectivity image are not allowed", name);
    const QelRect margins{-con.BeginX(), -con.BeginY(), -con.BeginZ(), -con.BeginT(),
                          con.EndX(),    con.EndY(),    con.EndZ(),    con.EndT()};
    const QelRoDRef region = QelRoDIntersection(marker.GetRoD(), mask.GetRoD());
    const int csz = marker.GetCSz();
    if (region.EmptyP()) {
        // Nothing to reconstruct; the erosion still asks for its frame value, so an empty
        // marker is refused as ever.
        if constexpr (!Dilate) QelMax(marker);
        return QelImage<T>(region, csz, QelUndefinedPixels<T>());
    }

    QelImage<T> result(region, margins, csz, QelUndefinedPixels<T>());
    const QelImage<T> maskCopy(region, margins, csz, QelUndefinedPixels<T>());
    // J = min(marker, mask) (max for the erosion), I = mask; bool pixels as 0 or 1.
    for (QelGenericSweep4 s(region, result.GetRaster(), maskCopy.GetRaster(), marker.GetRaster(),
                            mask.GetRaster());
         s.GetStart1(); s.Next()) {
        S* J = static_cast<S*>(s.GetStart1());
        S* I = static_cast<S*>(s.GetStart2());
        const S* a = static_cast<const S*>(s.GetStart3());
        const S* b = static_cast<const S*>(s.GetStart4());
        const std::ptrdiff_t n = QelRunPixels<S>(J, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            S x = a[k], y = b[k];
            if constexpr (std::is_same_v<T, QelBool>) x = x != 0, y = y != 0;
            J[k] = Dilate ? ReconsDilate::Cap(x, y) : ReconsErode::Cap(x, y);
            I[k] = y;
        }
    }
    const T frame = [&] {
        if constexpr (Dilate)
            return DilationFrame<T>();
        else
            return QelMax(marker);
    }();
    region.RoD().DrawOutFrame(result, margins, frame);
    region.RoD().DrawOutFrame(maskCopy, margins, frame);

    QelDisplacementArray all, minus, plus;
    all.FromNonZeroPixels(result.GetRaster(), connectivity);
    minus = all;
    minus.LessDisplacements(0);
    plus = all;
    plus.GreaterDisplacements(0);
    const int nMinus = static_cast<int>(minus.GetLength());
    const int nPlus = static_cast<int>(plus.GetLength());
    // N without its zero offsets, which could change nothing.
    QelDisplacementArray both = all;
    both.Clear();
    for (const std::int64_t* d = all.GetStart(); d != all.GetEnd(); ++d)
        if (*d != 0) both.Put(*d);

    if constexpr (std::is_same_v<T, QelBool>) {
        // The fill needs a frame it cannot enter: the erosion's frame is the marker's largest
        // value, which is false only for an all-false marker, whose result is the mask itself.
        const int plane = PlaneNeighbourhood(connectivity);
        if (plane && (Dilate || frame)) {
            ReconsFill<Dilate>(region, result.GetRaster(), maskCopy.GetRaster(), plane == 1);
            return result;
        }
        if (plane) return result;
    }
    const auto run = [&](const auto& nb) {
        ReconsScans<Order, S>(region, result.GetRaster(), maskCopy.GetRaster(), nb);
    };
    const auto fixed = [&](auto nb) {
        for (int a = 0; a < nb.Minus(); ++a) nb.minus[a] = minus[a], nb.plus[a] = plus[a];
        for (int a = 0; a < nb.All(); ++a) nb.all[a] = both[a];
        run(nb);
    };
    if (nMinus == 4 && nPlus == 4)
        fixed(ReconsOffsets<4>{});
    else if (nMinus == 2 && nPlus == 2)
        fixed(ReconsOffsets<2>{});
    else
        run(ReconsOffsets<0>{minus.GetStart(), plus.GetStart(), both.GetStart(), nMinus, nPlus,
                             static_cast<int>(both.GetLength())});
    return result;
}

}  // namespace detail

template <QelPixelOf<QelReconsPixels> T>
QelImage<T> QelRecons(const QelImage<T>& marker, const QelImage<T>& mask,
                      const QelImage<QelBool>& connectivity) {
    return detail::Reconstruct<detail::ReconsDilate>(marker, mask, connectivity, "QelRecons");
}

template <QelPixelOf<QelReconsPixels> T>
QelImage<T> QelNegRecons(const QelImage<T>& marker, const QelImage<T>& mask,
                         const QelImage<QelBool>& connectivity) {
    return detail::Reconstruct<detail::ReconsErode>(marker, mask, connectivity, "QelNegRecons");
}

#define QEL_INSTANTIATE_RECONS(T)                                                \
    template QelImage<T> QelRecons<T>(const QelImage<T>&, const QelImage<T>&,    \
                                      const QelImage<QelBool>&);                 \
    template QelImage<T> QelNegRecons<T>(const QelImage<T>&, const QelImage<T>&, \
                                         const QelImage<QelBool>&)
