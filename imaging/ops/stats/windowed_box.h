// Windowed statistics of integer images over box windows in one pass: an all-true mask, long
// weights all 1 or double weights all 1.0 whose region is a planar box. Sums of integers and of
// their squares do not depend on the order of their terms, so running sums along y (a column
// sum per x) and then along x give the same S1 and S2 as the window sums and convolutions:
//  - masks and long weights: sums modulo 2^32, as the 32-bit long sums wrap;
//  - double weights: every term v·1.0 or v²·1.0 is an integer and every partial sum stays below
//    2^53, so the double sums are exact; taken only when that bound holds.
// The sums are combined into the result row by row, by the same steps as the general path.
// Included by windowed_impl.h only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "imaging/core/convert.h"
#include "imaging/core/image.h"
#include "imaging/core/task_pattern.h"
#include "services/platform/cpu.h"

namespace detail {

// The planar box of displacements d (read at p + d) of a window whose every pixel is one, or
// nothing. Weights are laid reflected, so their box is negated.
template <class P>
std::optional<QelRect> OnesBox(const QelImage<P>& window, bool reflected) {
    if (typeid(window.GetRoD().RoD()) != typeid(QelRoDRect) || window.GetRoD().EmptyP())
        return std::nullopt;
    const QelRect r = window.GetRoD().Rect();
    if (r.BeginZ != 0 || r.EndZ != 0 || r.BeginT != 0 || r.EndT != 0) return std::nullopt;
    using S = QelStoredPixel<P>;
    for (int y = r.BeginY; y <= r.EndY; ++y) {
        const S* p = static_cast<const S*>(window.GetRaster().PixelAddress(r.BeginX, y, 0, 0, 0));
        for (std::int64_t i = 0; i <= std::int64_t{r.EndX} - r.BeginX; ++i) {
            if constexpr (std::is_same_v<P, QelBool>) {
                if (p[i] == 0) return std::nullopt;
            } else if (p[i] != P{1}) {
                return std::nullopt;
            }
        }
    }
    if (!reflected) return r;
    // The reflected box of a window that fits the coordinates (a box reaching INT_MIN does not).
    if (r.BeginX == INT32_MIN || r.BeginY == INT32_MIN) return std::nullopt;
    return QelRect{-r.EndX, -r.EndY, 0, 0, -r.BeginX, -r.BeginY, 0, 0};
}

// A term and its square as the accumulator holds them: the stored value widened by its own
// signedness, modulo the accumulator's width.
template <class A, class S>
inline A BoxTerm(S v) {
    return static_cast<A>(static_cast<std::int64_t>(v));
}

using BoxSums8 = std::uint32_t __attribute__((vector_size(32)));
using BoxSums4 = std::uint64_t __attribute__((vector_size(32)));

// The sums of kw consecutive c along a row of w: h[i] = h[i - 1] + c[i + kw - 1] - c[i - 1],
// exact modulo the accumulator's width in any order, so a vector of such differences is added
// up lane by lane (shifted adds) onto the last sum before it, without a chain through each pixel.
template <class A>
KV_VECTOR_BODY inline void RunningSumsAlong(A* __restrict h, const A* __restrict c,
                                            std::ptrdiff_t w, std::ptrdiff_t kw) {
    static_assert(std::is_same_v<A, std::uint32_t> || std::is_same_v<A, std::uint64_t>);
    constexpr int L = 32 / sizeof(A);
    using V = std::conditional_t<L == 8, BoxSums8, BoxSums4>;
    A s = 0;
    for (std::ptrdiff_t k = 0; k < kw; ++k) s += c[k];
    h[0] = s;
    std::ptrdiff_t i = 1;
    V last = V{} + s;
    for (; i + L <= w; i += L) {
        V e, l;
        __builtin_memcpy(&e, c + i + kw - 1, sizeof e);
        __builtin_memcpy(&l, c + i - 1, sizeof l);
        V d = e - l;
        if constexpr (L == 8) {
            d += __builtin_shufflevector(V{}, d, 0, 8, 9, 10, 11, 12, 13, 14);
            d += __builtin_shufflevector(V{}, d, 0, 1, 8, 9, 10, 11, 12, 13);
            d += __builtin_shufflevector(V{}, d, 0, 1, 2, 3, 8, 9, 10, 11);
        } else {
            static_assert(L == 4);
            d += __builtin_shufflevector(V{}, d, 0, 4, 5, 6);
            d += __builtin_shufflevector(V{}, d, 0, 1, 4, 5);
        }
        d += last;
        __builtin_memcpy(h + i, &d, sizeof d);
        if constexpr (L == 8)
            last = __builtin_shufflevector(d, d, 7, 7, 7, 7, 7, 7, 7, 7);
        else
            last = __builtin_shufflevector(d, d, 3, 3, 3, 3);
    }
    for (s = h[i - 1]; i < w; ++i) {
        s += c[i + kw - 1] - c[i - 1];
        h[i] = s;
    }
}

// One part of the result: for each plane and row, column sums of the window's rows (direct at
// the part's first row, then moved one row at a time), then window sums along x, combined by
// combine(s1, s2) into the result row, which finish(row, width) then completes. A
// (std::uint32_t or std::uint64_t) holds the sums.
template <class A, bool Second, class T, class Combine, class Finish>
KV_VECTOR_BODY inline void BoxStatisticRows(const QelRoDRef& part, const QelImage<QelReal>& result,
                                            const QelImage<T>& image, const QelRect& box,
                                            const Combine& combine, const Finish& finish) {
    using S = QelStoredPixel<T>;
    const QelRect r = part.Rect();
    const std::ptrdiff_t w = std::ptrdiff_t{r.EndX} - r.BeginX + 1;
    const std::ptrdiff_t kw = std::ptrdiff_t{box.EndX} - box.BeginX + 1;
    const std::ptrdiff_t cols = w + kw - 1;
    std::vector<A> c1(static_cast<std::size_t>(cols)), c2(Second ? c1.size() : 0);
    std::vector<A> h1(static_cast<std::size_t>(kw > 4 ? w : 0)), h2(Second ? h1.size() : 0);
    const QelRaster& in = image.GetRaster();
    const QelRaster& out = result.GetRaster();
    // Windows up to 4 wide: each pixel's sums along x formed directly and combined in the same
    // pass, the width fixed so that the loop runs in vectors.
    const auto direct = [&]<int K>(double* __restrict o, const A* __restrict s1,
                                   const A* __restrict s2) KV_VECTOR_BODY {
        for (std::ptrdiff_t i = 0; i < w; ++i) {
            A a = s1[i], b{};
            for (int k = 1; k < K; ++k) a += s1[i + k];
            if constexpr (Second) {
                b = s2[i];
                for (int k = 1; k < K; ++k) b += s2[i + k];
            }
            o[i] = combine(a, b);
        }
    };
    for (int c = 0; c < result.GetCSz(); ++c)
        for (int t = r.BeginT; t <= r.EndT; ++t)
            for (int z = r.BeginZ; z <= r.EndZ; ++z)
                for (int y = r.BeginY; y <= r.EndY; ++y) {
                    const auto row = [&](int dy) KV_VECTOR_BODY {
                        return static_cast<const S*>(
                            in.PixelAddress(r.BeginX + box.BeginX, y + dy, z, t, c));
                    };
                    A* __restrict s1 = c1.data();
                    A* __restrict s2 = c2.data();
                    if (y == r.BeginY) {
                        std::fill(c1.begin(), c1.end(), A{});
                        std::fill(c2.begin(), c2.end(), A{});
                        for (int dy = box.BeginY; dy <= box.EndY; ++dy) {
                            const S* __restrict p = row(dy);
                            for (std::ptrdiff_t i = 0; i < cols; ++i) {
                                const A v = BoxTerm<A>(p[i]);
                                s1[i] += v;
                                if constexpr (Second) s2[i] += v * v;
                            }
                        }
                    } else {
                        const S* __restrict enter = row(box.EndY);
                        const S* __restrict leave = row(box.BeginY - 1);
                        for (std::ptrdiff_t i = 0; i < cols; ++i) {
                            const A e = BoxTerm<A>(enter[i]), l = BoxTerm<A>(leave[i]);
                            s1[i] += e - l;
                            if constexpr (Second) s2[i] += e * e - l * l;
                        }
                    }
                    double* o = static_cast<double*>(out.PixelAddress(r.BeginX, y, z, t, c));
                    switch (kw) {
                        case 1:
                            direct.template operator()<1>(o, s1, s2);
                            break;
                        case 2:
                            direct.template operator()<2>(o, s1, s2);
                            break;
                        case 3:
                            direct.template operator()<3>(o, s1, s2);
                            break;
                        case 4:
                            direct.template operator()<4>(o, s1, s2);
                            break;
                        default:
                            RunningSumsAlong(h1.data(), s1, w, kw);
                            if constexpr (Second) RunningSumsAlong(h2.data(), s2, w, kw);
                            for (std::ptrdiff_t i = 0; i < w; ++i)
                                o[i] = combine(h1[i], Second ? h2[i] : A{});
                    }
                    finish(o, w);
                }
}

// The result over region, the image read at p + d for d in box (planar); combine turns the
// accumulated S1 and S2 into the pixel, finish completes each row.
template <class A, bool Second, class T, class Combine, class Finish>
QelImage<QelReal> BoxStatistic(const QelImage<T>& image, const QelRect& box, const Combine& combine,
                               const Finish& finish) {
    const auto neg = [](int v) { return static_cast<int>(0u - static_cast<std::uint32_t>(v)); };
    const QelRoDRef region = QelRoDDisplaceSides(image.GetRoD(), neg(box.BeginX), neg(box.BeginY),
                                                 0, 0, neg(box.EndX), neg(box.EndY), 0, 0);
    QelImage<QelReal> result(region, image.GetCSz(), QelUndefinedPixels<QelReal>());
    if (region.EmptyP()) return result;
    QelRunParts(region, [&](const QelRoDRef& part) {
        if (part.EmptyP()) return;
        // Integer sums are the same in vectors of any width.
        RunVectorLoop([&]() KV_VECTOR_BODY {
            BoxStatisticRows<A, Second>(part, result, image, box, combine, finish);
        });
    });
    return result;
}

}  // namespace detail
