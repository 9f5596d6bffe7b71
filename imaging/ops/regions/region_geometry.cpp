/*
 * Computes geometric measures of an image's true or weighted pixels by sweeping its region run by
 * run: centres of gravity, the width and height of the true pixels' x and y spans, their bounding
 * box, their count, and Feret diameters. Integer sums are kept in 32-bit unsigned arithmetic and
 * turned back into signed values through `Wrapped`, so they wrap instead of overflowing. Real
 * images sum in double. A centre of gravity over a total weight of 0 throws. The bounding box and
 * the Feret diameters receive the coordinates of each true pixel from `ForEachTrue`.
 */
#include "imaging/ops/regions/region_geometry.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "imaging/core/convert.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/arith/additive.h"
#include "imaging/ops/regions/region_sweep.h"
#include "services/kernel/exception.h"

namespace {

using U = std::uint32_t;

// Thrown for an image without a nonzero pixel. Also thrown when signed weights cancel, e.g. one
// pixel of 3 and one of -3.
[[noreturn]] void ThrowNoWeight() {
    throw KvException("QelGravityCenter: Centre of gravity undefined for a total weight of 0");
}

// s / w truncated toward zero, wrapping where the quotient leaves the 32-bit range (only -2^31
// divided by -1 does).
int Quotient(std::int32_t s, std::int32_t w) {
    // Dividing in 64 bits avoids the 32-bit overflow of -2^31 / -1. Truncation goes toward zero,
    // so Quotient(7, 2) = 3 and Quotient(-7, 2) = -3.
    return detail::Wrapped(U(std::int64_t(s) / w));
}

// Bool pixels weigh 1 where true (any nonzero byte), the others their value.
template <class T>
QelBasePoint<int> WeightedCentre(const QelImage<T>& image) {
    using S = QelStoredPixel<T>;
    using Sum = std::conditional_t<std::is_same_v<T, QelReal>, double, U>;
    Sum w{}, sx{}, sy{}, sz{}, st{};
    for (QelGenericSweepCoords1 s(image.GetRoD(), image.GetRaster()); s.GetStart1(); s.Next()) {
        const auto* p = static_cast<const S*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<S>(p, s.GetEnd1());
        const Sum y = Sum(s.GetY()), z = Sum(s.GetZ()), t = Sum(s.GetT());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            if (p[k] == 0) continue;
            Sum v;
            if constexpr (std::is_same_v<T, QelBool>)
                v = 1;
            else if constexpr (std::is_same_v<T, QelReal>)
                v = p[k];
            else
                v = U(std::int32_t(p[k]));
            // Within a run only x moves: a run starting at x = 5 puts its k = 2 pixel at x = 7.
            const Sum x = Sum(s.GetX() + int(k));
            w += v;
            sx += v * x;
            sy += v * y;
            sz += v * z;
            st += v * t;
        }
    }
    if (w == 0) ThrowNoWeight();
    if constexpr (std::is_same_v<T, QelReal>) {
        // For example, weights 1 at x = 2 and x = 3 give w = 2 and sx = 5, and r * sx = 2.5
        // truncates to 2.
        const double r = 1 / w;
        using detail::TruncateToLong;
        return {TruncateToLong(r * sx), TruncateToLong(r * sy), TruncateToLong(r * sz),
                TruncateToLong(r * st)};
    } else {
        using detail::Wrapped;
        // For example, true pixels at (1, 4) and (2, 4) give w = 2, sx = 3, sy = 8, so the centre
        // is x = 1, y = 4.
        const std::int32_t iw = Wrapped(w);
        return {Quotient(Wrapped(sx), iw), Quotient(Wrapped(sy), iw), Quotient(Wrapped(sz), iw),
                Quotient(Wrapped(st), iw)};
    }
}

// The smallest and largest x (axis 0) or y (axis 1) of the true pixels, and whether there is one.
struct Span {
    int lo = 0, hi = 0;
    bool any = false;
    void Take(int v) {
        // The first value sets both ends; after that each end moves only outward.
        if (!any || v < lo) lo = v;
        if (!any || v > hi) hi = v;
        any = true;
    }
    // For example, x from 3 to 7 gives 5. No true pixel gives 0.
    int Extent() const { return any ? hi - lo + 1 : 0; }
};

}  // namespace

// Each true pixel weighs 1, as in `QelRegionGravityCenter`, which gives the same result.
QelBasePoint<int> QelGravityCenter(const QelImage<QelBool>& image) {
    return WeightedCentre(image);
}

QelBasePoint<int> QelRegionGravityCenter(const QelImage<QelBool>& image) {
    return WeightedCentre(image);
}

template <QelPixelOf<QelGravityCenterPixels> T>
QelBasePoint<int> QelGravityCenter(const QelImage<T>& image) {
    return WeightedCentre(image);
}

#define QEL_INSTANTIATE_GRAVITY_CENTER(T) \
    template QelBasePoint<int> QelGravityCenter<T>(const QelImage<T>&)

// One explicit instantiation for each pixel type of `QEL_GRAVITY_CENTER_PIXELS`.
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_GRAVITY_CENTER, QEL_GRAVITY_CENTER_PIXELS)

int QelRegionWidth(const QelImage<QelBool>& image) {
    Span span;
    // Per row, only the first and the last true pixel can move the extremes.
    for (QelGenericSweepCoords1 s(image.GetRoD(), image.GetRaster()); s.GetStart1(); s.Next()) {
        const auto* b = static_cast<const unsigned char*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<unsigned char>(b, s.GetEnd1());
        std::ptrdiff_t first = 0, last = n - 1;
        while (first < n && !b[first]) ++first;
        if (first == n) continue;
        while (!b[last]) --last;
        span.Take(s.GetX() + int(first));
        span.Take(s.GetX() + int(last));
    }
    return span.Extent();
}

int QelRegionHeight(const QelImage<QelBool>& image) {
    Span span;
    for (QelGenericSweepCoords1 s(image.GetRoD(), image.GetRaster()); s.GetStart1(); s.Next()) {
        const auto* b = static_cast<const unsigned char*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<unsigned char>(b, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k)
            if (b[k]) {
                // One true pixel is enough for a run to contribute its y, so the scan of that run
                // stops at it.
                span.Take(s.GetY());
                break;
            }
    }
    return span.Extent();
}

QelRect QelRegionRectHull(const QelImage<QelBool>& image) {
    const QelRoDRef& rod = image.GetRoD();
    // An empty region yields the inverted box with begin 1 and end 0.
    if (rod.EmptyP()) return QelRect{1, 1, 1, 1, 0, 0, 0, 0};
    // Untouched, the box stays inverted: begin beyond End, end at Begin.
    const auto next = [](int v) { return detail::Wrapped(U(v) + 1u); };
    // With x over 0..9, for example, BeginX starts at 10 and EndX at 0, so a box with no true
    // pixel keeps every end before its begin.
    QelRect box{next(rod.EndX()), next(rod.EndY()), next(rod.EndZ()), next(rod.EndT()),
                rod.BeginX(),     rod.BeginY(),     rod.BeginZ(),     rod.BeginT()};
    bool any = false;
    detail::ForEachTrue(image, [&](int x, int y, int z, int t) {
        // The first true pixel replaces the inverted box outright.
        if (!any) {
            box = QelRect{x, y, z, t, x, y, z, t};
            any = true;
            return;
        }
        if (x < box.BeginX) box.BeginX = x;
        if (x > box.EndX) box.EndX = x;
        if (y < box.BeginY) box.BeginY = y;
        if (y > box.EndY) box.EndY = y;
        if (z < box.BeginZ) box.BeginZ = z;
        if (z > box.EndZ) box.EndZ = z;
        if (t < box.BeginT) box.BeginT = t;
        if (t > box.EndT) box.EndT = t;
    });
    return box;
}

QelLong QelRegionArea(const QelImage<QelBool>& image) {
    U n = 0;
    for (QelGenericSweep1 s(image.GetRoD(), image.GetRaster()); s.GetStart1(); s.Next()) {
        const auto* b = static_cast<const unsigned char*>(s.GetStart1());
        const std::ptrdiff_t m = QelRunPixels<unsigned char>(b, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < m; ++k) n += b[k] != 0;
    }
    // The count is kept in 32 bits and returned through `Wrapped`.
    return detail::Wrapped(n);
}

QelImage<QelReal> QelRegionFeretDiameters(const QelImage<QelBool>& image, int n) {
    if (n <= 0) return QelImage<QelReal>();
    // One row, x = 0..n-1, with one entry per direction.
    const QelRect directions{0, 0, 0, 0, n - 1, 0, 0, 0};
    // Without any true pixel each diameter is -FeretStart - FeretStart.
    const QelImage<QelReal> minima(directions, 1, detail::FeretStart);
    const QelImage<QelReal> maxima(directions, 1, -detail::FeretStart);
    const detail::FeretDirections feret(n);
    QelReal* lo = &minima(0, 0, 0, 0, 0);
    QelReal* hi = &maxima(0, 0, 0, 0, 0);
    // Only x and y are used, so pixels of all planes, times and channels project onto one plane.
    detail::ForEachTrue(image, [&](int x, int y, int, int) { feret.Extend(lo, hi, 1, x, y); });
    // Per direction, the diameter is the largest projection minus the smallest.
    return maxima - minima;
}
