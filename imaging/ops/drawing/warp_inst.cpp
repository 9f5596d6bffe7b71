// The affine drawing of warp.h, per pixel type.
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "imaging/core/convert.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/drawing/paste.h"
#include "imaging/ops/drawing/warp.h"
#include "services/kernel/exception.h"

namespace {

// A coordinate that an int holds (NaN and values beyond the range do not).
bool IntCoordinate(double v) {
    // Both bounds are the int range written as doubles; NaN fails every comparison, so it is
    // rejected along with 2147483648.0 and beyond.
    return v >= -2147483648.0 && v <= 2147483647.0;
}

// Where the source is defined, in the plane (z, t): bounds compared straight for a box.
class SourceTest {
public:
    // m_Box holds only for a non-empty rectangular region; there the z and t bounds decide, and
    // any other region shape asks InP.
    explicit SourceTest(const QelRoDRef& r)
        : m_RoD(r), m_Box(QelIsRoDRect(r.RoD()) && !r.EmptyP()), m_Empty(r.EmptyP()) {}
    // x and y arrive as 64-bit values, so a linear neighbour one step past the int range is
    // compared with the x-y bounds before any narrowing; the int cast below runs only once those
    // bounds have passed.
    bool operator()(std::int64_t x, std::int64_t y, int z, int t) const {
        if (m_Empty) return false;
        if (x < m_RoD.BeginX() || x > m_RoD.EndX() || y < m_RoD.BeginY() || y > m_RoD.EndY())
            return false;
        if (m_Box)
            return m_RoD.BeginZ() <= z && z <= m_RoD.EndZ() && m_RoD.BeginT() <= t &&
                   t <= m_RoD.EndT();
        return m_RoD.InP(static_cast<int>(x), static_cast<int>(y), z, t);
    }

private:
    // A reference to the source's region, so the source must outlive the test; both workers build
    // it from src inside the call.
    const QelRoDRef& m_RoD;
    bool m_Box, m_Empty;
};

// Visits every pixel of destination channels c .. c + C - 1 with its source channel k, its
// coordinates and the mapped position: pixel(P& out, int k, int z, int t, double u, double v).
template <class T, class Pixel>
void WarpFrame(QelImage<T>& dst, const QelImage<T>& src, const double m[2][3], int channel,
               Pixel&& pixel) {
    using P = QelStoredPixel<T>;
    // Destination channel channel + k takes source channel k; the caller's channel check keeps
    // channel + k inside dst.
    for (int k = 0; k < src.GetCSz(); ++k) {
        const QelImage<T> view = dst.Channel(channel + k);
        for (QelGenericSweepCoords1 s(view.GetRoD(), view.GetRaster()); s.GetStart1(); s.Next()) {
            P* o = static_cast<P*>(s.GetStart1());
            const P* end = static_cast<const P*>(s.GetEnd1());
            const int y = s.GetY(), z = s.GetZ(), t = s.GetT();
            // GetEnd1 is the run's last pixel, so the bound is inclusive.
            for (int x = s.GetX(); o <= end; ++o, ++x) {
                const double u = m[0][0] * x + m[0][1] * y + m[0][2];
                const double v = m[1][0] * x + m[1][1] * y + m[1][2];
                pixel(*o, k, z, t, u, v);
            }
        }
    }
}

// A source value as the linear sampling reads it.
template <class T>
auto Sample(const QelImage<T>& src, std::int64_t x, std::int64_t y, int z, int t, int k) {
    // Integer and bool pixels come back as int64_t and double pixels as double, so the linear
    // differences of integers stay exact; a bool reads as its byte being non-zero.
    const auto p = src(static_cast<int>(x), static_cast<int>(y), z, t, k);
    if constexpr (std::is_same_v<T, QelBool>)
        return std::int64_t(reinterpret_cast<const unsigned char&>(p) != 0);
    else if constexpr (std::is_same_v<T, QelReal>)
        return p;
    else
        return std::int64_t(p);
}

}  // namespace

template <QelPixelOf<QelWarpDrawPixels> T>
void QelDrawWarpAffine2DNearest(QelImage<T>& dst, const QelImage<T>& src, const double matrix[2][3],
                                int channel) {
    using P = QelStoredPixel<T>;
    const SourceTest defined(src.GetRoD());
    WarpFrame(dst, src, matrix, channel, [&](P& out, int k, int z, int t, double u, double v) {
        // Rounds half away from zero: 2.5 gives 3, -2.5 gives -3 and -0.4 gives 0.
        const double xs = u >= 0 ? std::trunc(u + 0.5) : std::trunc(u - 0.5);
        const double ys = v >= 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5);
        // Returning leaves this destination pixel at its old value.
        if (!IntCoordinate(xs) || !IntCoordinate(ys)) return;
        const std::int64_t x = static_cast<std::int64_t>(xs), y = static_cast<std::int64_t>(ys);
        if (defined(x, y, z, t))
            out =
                reinterpret_cast<const P&>(src(static_cast<int>(x), static_cast<int>(y), z, t, k));
    });
}

template <QelPixelOf<QelWarpDrawPixels> T>
void QelDrawWarpAffine2DLinear(QelImage<T>& dst, const QelImage<T>& src, const double matrix[2][3],
                               int channel) {
    using P = QelStoredPixel<T>;
    const SourceTest defined(src.GetRoD());
    WarpFrame(dst, src, matrix, channel, [&](P& out, int k, int z, int t, double u, double v) {
        const double tu = std::trunc(u), tv = std::trunc(v);
        if (!IntCoordinate(tu) || !IntCoordinate(tv)) return;
        const std::int64_t x0 = static_cast<std::int64_t>(tu), y0 = static_cast<std::int64_t>(tv);
        // The second neighbour lies on u's side of zero: u = 2.7 gives x0 = 2 and x1 = 3; u = -1.3
        // gives x0 = -1 and x1 = -2.
        const std::int64_t x1 = u >= 0 ? x0 + 1 : x0 - 1, y1 = v >= 0 ? y0 + 1 : y0 - 1;
        // All four pixels must be defined even when a weight is 0, so at u = 3.0 exactly, x1 = 4
        // is still tested.
        if (!defined(x0, y0, z, t) || !defined(x1, y0, z, t) || !defined(x0, y1, z, t) ||
            !defined(x1, y1, z, t))
            return;
        // The weight of x1 is the distance from x0: u = -1.3 gives fx = 0.3 and u = 2.7 gives fx =
        // 0.7.
        const double fx = std::fabs(u - double(x0)), fy = std::fabs(v - double(y0));
        const auto i00 = Sample(src, x0, y0, z, t, k), i10 = Sample(src, x1, y0, z, t, k);
        const auto i01 = Sample(src, x0, y1, z, t, k), i11 = Sample(src, x1, y1, z, t, k);
        // Integer differences are exact in 64 bits, then taken to double.
        const double r0 = double(i00) + double(i10 - i00) * fx;
        const double r1 = double(i01) + double(i11 - i01) * fx;
        // Interpolates along x on rows y0 and y1 first, then along y between those two results.
        const double r = r0 + (r1 - r0) * fy;
        // A bool result is set when r is non-zero; every other type goes through QelConvertPixel.
        if constexpr (std::is_same_v<T, QelBool>)
            out = detail::NonZero(r);
        else
            out = QelConvertPixel<T>(r);
    });
}

template <QelPixelOf<QelWarpDrawPixels> T>
void QelDrawWarpAffine2D(QelImage<T>& dst, const QelImage<T>& src, const double matrix[2][3],
                         QelInterpolation method, int channel) {
    // The channel check comes before the method switch, so a bad channel is reported even when the
    // method is also unknown, and nothing is drawn.
    detail::CheckPasteChannels(dst.GetCSz(), src.GetCSz(), channel);
    switch (method) {
        case QelNearest:
            return QelDrawWarpAffine2DNearest(dst, src, matrix, channel);
        case QelLinear:
            return QelDrawWarpAffine2DLinear(dst, src, matrix, channel);
        default:
            throw KvException("QelWarpAffine2D: Unknown interpolation method");
    }
}

#define QEL_INSTANTIATE_DRAW_WARP(T)                                                           \
    template void QelDrawWarpAffine2D<T>(QelImage<T>&, const QelImage<T>&, const double[2][3], \
                                         QelInterpolation, int);                               \
    template void QelDrawWarpAffine2DNearest<T>(QelImage<T>&, const QelImage<T>&,              \
                                                const double[2][3], int);                      \
    template void QelDrawWarpAffine2DLinear<T>(QelImage<T>&, const QelImage<T>&,               \
                                               const double[2][3], int)

QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_DRAW_WARP, QEL_WARP_DRAW_PIXELS)
