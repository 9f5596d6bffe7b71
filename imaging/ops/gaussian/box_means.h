// Means of integer images over a full box window by running sums, shared by the plain and the
// region-keeping averages. Only smooth_impl.h and smooth_ex_impl.h include this file.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "imaging/core/convert.h"
#include "imaging/core/image.h"
#include "imaging/core/task_pattern.h"
#include "services/platform/cpu.h"

namespace detail {

// The window of one result pixel (x, y, z, t): the image at (x + dx, y + dy, z + dz, t + dt)
// for x0 <= dx <= x1 and y0 <= dy <= y1, where that lies in the image's box.
struct BoxWindow {
    std::int64_t x0, x1, y0, y1, dz = 0, dt = 0;
};

// The largest pixel magnitude of an integer pixel type.
template <class T>
constexpr std::int64_t BoxLargest() {
    using S = QelStoredPixel<T>;
    return std::is_signed_v<S> ? -std::int64_t(std::numeric_limits<S>::min())
                               : std::int64_t(std::numeric_limits<S>::max());
}

// True when any sum of n pixels of T, and every partial sum on the way, is an integer that a
// double holds exactly: then every order of addition gives the same double sum.
template <class T>
bool BoxSumsExactP(std::int64_t n) {
    return n > 0 && n <= (std::int64_t(1) << 53) / BoxLargest<T>();
}

namespace avx2 {
// q[0] = 0 and q[k + 1] = v[0] + ... + v[k] for k < n, wrapping in 32 bits
// (box_means_avx2.cpp).
void WrappingTotals(const std::int32_t* v, std::uint32_t* q, std::ptrdiff_t n);
}  // namespace avx2

// One part (whole rows) of BoxMeans. Per plane: column sums of the window's rows over the source
// columns the part reads (a row enters and one leaves per result row), then the window's sums
// along x (direct for narrow windows, else running in four independent stretches), then the
// means. Acc holds every sum exactly.
//
// Wide (the x86-64-v3 build with fused multiply-add, box_means_avx2.cpp): 32-bit sums along x as
// differences of running totals (eight at a time); where the whole window lies inside, the quotient
// a / d of the exact sum a by the count d (integers, |a| <= 2^53, d < 2^45) is q = a · (1 / d),
// corrected once: fma(fma(-d, q, a), 1 / d, q). The remainder a - d · q is exact (a multiple of
// q's ulp u, at most a few times d · u); the corrected value lies within about 2^-50 u of a / d,
// while a / d, a fraction of at most 53 significant bits over d, lies at least u / (2d) from
// any midpoint between two doubles: it rounds as the division does.
template <class Acc, bool Wide, class T>
void BoxMeanPart(const QelImage<T>& image, QelImage<QelReal>& result, BoxWindow win,
                 const QelRect& p, double scale) {
    using S = QelStoredPixel<T>;
    const QelRect box = image.GetRoD().Rect();
    const QelRaster& in = image.GetRaster();
    const QelRaster& out = result.GetRaster();
    const std::ptrdiff_t w = static_cast<std::ptrdiff_t>(p.EndX) - p.BeginX + 1;
    // Offsets that reach the box from no pixel of the part change no sum and no count.
    win.x0 = std::max(win.x0, std::int64_t(box.BeginX) - p.EndX);
    win.x1 = std::min(win.x1, std::int64_t(box.EndX) - p.BeginX);
    win.y0 = std::max(win.y0, std::int64_t(box.BeginY) - p.EndY);
    win.y1 = std::min(win.y1, std::int64_t(box.EndY) - p.BeginY);
    const bool none = win.x0 > win.x1 || win.y0 > win.y1;
    const std::ptrdiff_t mw = none ? 1 : static_cast<std::ptrdiff_t>(win.x1 - win.x0 + 1);
    // Column k holds source x = s0 + k; those outside [ka, kb] lie outside the box and stay 0.
    const std::int64_t s0 = std::int64_t(p.BeginX) + win.x0;
    const std::ptrdiff_t ka =
        static_cast<std::ptrdiff_t>(std::max<std::int64_t>(0, box.BeginX - s0));
    const std::ptrdiff_t kb =
        static_cast<std::ptrdiff_t>(std::min<std::int64_t>(w + mw - 2, box.EndX - s0));
    constexpr std::ptrdiff_t Chains = 4, Narrow = 4;
    const std::ptrdiff_t seg = (w + Chains - 1) / Chains, padded = Chains * seg;
    std::vector<Acc> column(static_cast<std::size_t>(padded + mw)), sums(padded);
    std::vector<std::uint32_t> totals(Wide ? static_cast<std::size_t>(w + mw) : 0);
    std::vector<double> cx(static_cast<std::size_t>(w));
    for (std::ptrdiff_t i = 0; i < w; ++i)
        cx[i] = static_cast<double>(
            std::max<std::ptrdiff_t>(0, std::min(i + mw - 1, kb) - std::max(i, ka) + 1));
    const std::ptrdiff_t first = std::max<std::ptrdiff_t>(0, ka - mw + 1);
    const std::ptrdiff_t last = std::min(w - 1, kb);
    Acc* const col = column.data() + ka;
    const std::ptrdiff_t n = kb - ka + 1;

    for (int c = 0; c < result.GetCSz(); ++c)
        for (int t = p.BeginT; t <= p.EndT; ++t)
            for (int z = p.BeginZ; z <= p.EndZ; ++z) {
                const std::int64_t sz = z + win.dz, st = t + win.dt;
                const bool plane = !none && sz >= box.BeginZ && sz <= box.EndZ &&
                                   st >= box.BeginT && st <= box.EndT;
                const auto source = [&](std::int64_t r) {
                    return static_cast<const S*>(
                        in.PixelAddress(static_cast<int>(s0 + ka), static_cast<int>(r),
                                        static_cast<int>(sz), static_cast<int>(st), c));
                };
                const auto inside = [&](std::int64_t r) {
                    return plane && r >= box.BeginY && r <= box.EndY;
                };
                std::fill(column.begin(), column.end(), Acc{});
                if (plane)
                    for (std::int64_t r = std::max<std::int64_t>(box.BeginY, p.BeginY + win.y0);
                         r <= std::min<std::int64_t>(box.EndY, p.BeginY + win.y1); ++r) {
                        const S* a = source(r);
                        for (std::ptrdiff_t k = 0; k < n; ++k) col[k] += static_cast<Acc>(a[k]);
                    }
                for (int y = p.BeginY; y <= p.EndY; ++y) {
                    if (y > p.BeginY) {
                        const std::int64_t enter = y + win.y1, leave = y - 1 + win.y0;
                        const bool e = inside(enter), l = inside(leave);
                        if (e && l) {
                            const S* a = source(enter);
                            const S* b = source(leave);
                            for (std::ptrdiff_t k = 0; k < n; ++k)
                                col[k] += static_cast<Acc>(a[k]) - static_cast<Acc>(b[k]);
                        } else if (e) {
                            const S* a = source(enter);
                            for (std::ptrdiff_t k = 0; k < n; ++k) col[k] += static_cast<Acc>(a[k]);
                        } else if (l) {
                            const S* b = source(leave);
                            for (std::ptrdiff_t k = 0; k < n; ++k) col[k] -= static_cast<Acc>(b[k]);
                        }
                    }
                    // The window's sum at pixel i: columns i .. i + mw - 1.
                    const Acc* v = column.data();
                    Acc* s = sums.data();
                    if (mw <= Narrow) {
                        for (std::ptrdiff_t i = 0; i < w; ++i) s[i] = v[i];
                        for (std::ptrdiff_t j = 1; j < mw; ++j)
                            for (std::ptrdiff_t i = 0; i < w; ++i) s[i] += v[i + j];
                    } else {
#if defined(__x86_64__)
                        if constexpr (Wide && std::is_same_v<Acc, std::int32_t>) {
                            // Differences of running totals, which may wrap: the sums fit.
                            avx2::WrappingTotals(v, totals.data(), w + mw - 1);
                            const std::uint32_t* q = totals.data();
                            for (std::ptrdiff_t i = 0; i < w; ++i)
                                s[i] = static_cast<Acc>(q[i + mw] - q[i]);
                        } else
#endif
                        {
                            for (std::ptrdiff_t i = 1; i < padded; ++i)
                                s[i] = v[i + mw - 1] - v[i - 1];
                            Acc run[Chains];
                            for (std::ptrdiff_t h = 0; h < Chains; ++h) {
                                run[h] = Acc{};
                                for (std::ptrdiff_t j = 0; j < mw; ++j) run[h] += v[h * seg + j];
                                s[h * seg] = run[h];
                            }
                            for (std::ptrdiff_t i = 1; i < seg; ++i)
                                for (std::ptrdiff_t h = 0; h < Chains; ++h)
                                    s[h * seg + i] = run[h] += s[h * seg + i];
                        }
                    }
                    QelReal* o = static_cast<QelReal*>(out.PixelAddress(p.BeginX, y, z, t, c));
                    if (scale != 0) {
                        for (std::ptrdiff_t i = 0; i < w; ++i)
                            o[i] = static_cast<double>(s[i]) * scale;
                    } else {
                        const std::int64_t rows = std::min<std::int64_t>(box.EndY, y + win.y1) -
                                                  std::max<std::int64_t>(box.BeginY, y + win.y0) +
                                                  1;
                        // Columns lo .. hi have pixels inside; the others get 0.0.
                        const bool any = plane && rows > 0;
                        const std::ptrdiff_t lo = any ? first : w, hi = any ? last : w - 1;
                        const double cy = static_cast<double>(rows);
                        const auto divide = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
                            for (std::ptrdiff_t i = from; i <= to; ++i)
                                o[i] = static_cast<double>(s[i]) / (cx[i] * cy);
                        };
                        std::fill(o, o + lo, 0.0);
                        // Columns ma .. mb have the whole window's width inside.
                        const std::ptrdiff_t ma = std::max(lo, ka), mb = std::min(hi, kb - mw + 1);
                        if constexpr (Wide) {
                            if (ma <= mb) {
                                divide(lo, ma - 1);
                                const double d = static_cast<double>(mw) * cy, r = 1.0 / d;
                                for (std::ptrdiff_t i = ma; i <= mb; ++i) {
                                    const double a = static_cast<double>(s[i]), q = a * r;
                                    o[i] = std::fma(std::fma(-d, q, a), r, q);
                                }
                                divide(mb + 1, hi);
                            } else {
                                divide(lo, hi);
                            }
                        } else {
                            divide(lo, hi);
                        }
                        std::fill(o + hi + 1, o + w, 0.0);
                    }
                }
            }
}

namespace avx2 {
// BoxMeanPart in the x86-64-v3 build (box_means_avx2.cpp), for the integer pixels.
template <class Acc, class T>
void BoxMeanPart(const QelImage<T>& image, QelImage<QelReal>& result, const BoxWindow& win,
                 const QelRect& p, double scale);
}  // namespace avx2

// At every pixel of result's region, the mean of the integer image over the pixel's window: the
// exact sum of the pixels inside divided by their count (0.0 where there is none), or with a
// scale other than 0 the sum times the scale. BoxSumsExactP(window's pixels) must hold.
// The sums are exact, so a pixel's mean is the same whatever band holds it; a band starts by
// summing the window's rows above its first row, so parts on the pool are at least twice the
// window's height (four times its half height) and the calling thread runs one.
template <class T>
void BoxMeans(const QelImage<T>& image, QelImage<QelReal>& result, const BoxWindow& win,
              double scale) {
    const std::int64_t n = (win.x1 - win.x0 + 1) * (win.y1 - win.y0 + 1);
    const bool narrow = n <= std::numeric_limits<std::int32_t>::max() / BoxLargest<T>();
    const int least = static_cast<int>(std::min<std::int64_t>(2 * (win.y1 - win.y0), 1 << 20));
    QelRunRowBandParts(
        result.GetRoD(),
        [&](const QelRoDRef& part) {
            if (part.EmptyP()) return;
            const QelRect p = part.Rect();
#if defined(__x86_64__)
            if (VectorBuildP(VectorBuild::Wide))
                return narrow ? avx2::BoxMeanPart<std::int32_t>(image, result, win, p, scale)
                              : avx2::BoxMeanPart<std::int64_t>(image, result, win, p, scale);
#endif
            narrow ? BoxMeanPart<std::int32_t, false>(image, result, win, p, scale)
                   : BoxMeanPart<std::int64_t, false>(image, result, win, p, scale);
        },
        QelPartCut::Horizontal, least);
}

}  // namespace detail
