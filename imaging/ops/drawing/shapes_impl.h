// The shapes of shapes.h; only shapes_inst.cpp includes this file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "imaging/core/convert.h"
#include "imaging/ops/drawing/lines.h"
#include "imaging/ops/drawing/shapes.h"
#include "services/kernel/exception.h"

namespace detail {

// Writes one value into channel c of the plane (z, t), span by span, only where the region
// holds the pixel. On a box region a span is cut to the box and filled straight in the raster;
// on any other region it is cut to the region's bounds and each pixel is tested. Coordinates
// are taken in 64 bits, so shapes reaching past the int range are cut, not wrapped.
template <class T>
class PlaneWriter {
public:
    using P = QelStoredPixel<T>;

    PlaneWriter(QelImage<T>& image, int z, int t, int c, T value)
        : m_Image(image),
          m_RoD(image.GetRoD()),
          m_Box(QelIsRoDRect(m_RoD.RoD())),
          m_Z(z),
          m_T(t),
          m_C(c),
          m_Value(static_cast<P>(value)) {
        m_Active = !m_RoD.EmptyP() && m_RoD.BeginZ() <= z && z <= m_RoD.EndZ() &&
                   m_RoD.BeginT() <= t && t <= m_RoD.EndT();
    }

    bool Active() const { return m_Active; }

    // Pixels xa .. xb of row y.
    void Span(std::int64_t xa, std::int64_t xb, std::int64_t y) const {
        if (!m_Active || y < m_RoD.BeginY() || y > m_RoD.EndY()) return;
        xa = std::max<std::int64_t>(xa, m_RoD.BeginX());
        xb = std::min<std::int64_t>(xb, m_RoD.EndX());
        if (xa > xb) return;
        const int x0 = static_cast<int>(xa), x1 = static_cast<int>(xb), row = static_cast<int>(y);
        if (m_Box) {
            P* p = static_cast<P*>(m_Image.GetRaster().PixelAddress(x0, row, m_Z, m_T, m_C));
            std::fill(p, p + (x1 - x0 + 1), m_Value);
            return;
        }
        for (int x = x0;; ++x) {
            if (m_RoD.InP(x, row, m_Z, m_T))
                reinterpret_cast<P&>(m_Image(x, row, m_Z, m_T, m_C)) = m_Value;
            if (x == x1) break;
        }
    }
    void Point(std::int64_t x, std::int64_t y) const { Span(x, x, y); }

private:
    QelImage<T>& m_Image;
    const QelRoDRef& m_RoD;
    bool m_Box;
    int m_Z, m_T, m_C;
    P m_Value;
    bool m_Active = false;
};

inline void CheckShapeChannel(int channel, int channels, const char* name) {
    if (channel < 0 || channel >= channels) throw KvException("%s: Out of channel range", name);
}

inline void CheckCircle(int channel, int channels, int radius) {
    CheckShapeChannel(channel, channels, "QelDrawLine");
    if (radius < 0) throw KvException("QelDrawCircle: Radius less than zero");
}

// The midpoint walk of radius r > 0: step(x, y) after each update, x from 1 while x < y held
// before the step.
template <class Step>
void MidpointWalk(int r, Step&& step) {
    std::int64_t x = 0, y = r, d = 5 - 4 * std::int64_t(r);
    while (x < y) {
        ++x;
        if (d < 0) {
            d += 8 * x + 4;
        } else {
            --y;
            d += 8 * (x - y) + 4;
        }
        step(x, y);
    }
}

}  // namespace detail

template <QelPixelOf<QelShapePixels> T>
void QelDrawCircle(QelImage<T>& image, const QelBasePoint<int>& centre, int radius,
                   std::type_identity_t<T> value, int channel) {
    detail::CheckCircle(channel, image.GetCSz(), radius);
    const detail::PlaneWriter<T> w(image, centre.z, centre.t, channel, value);
    if (!w.Active()) return;
    const std::int64_t cx = centre.x, cy = centre.y, r = radius;
    w.Point(cx, cy + r), w.Point(cx, cy - r), w.Point(cx + r, cy), w.Point(cx - r, cy);
    if (radius == 0) return;
    detail::MidpointWalk(radius, [&](std::int64_t x, std::int64_t y) {
        w.Point(cx + x, cy + y), w.Point(cx - x, cy + y);
        w.Point(cx + x, cy - y), w.Point(cx - x, cy - y);
        w.Point(cx + y, cy + x), w.Point(cx - y, cy + x);
        w.Point(cx + y, cy - x), w.Point(cx - y, cy - x);
    });
}

template <QelPixelOf<QelShapePixels> T>
void QelDrawFilledCircle(QelImage<T>& image, const QelBasePoint<int>& centre, int radius,
                         std::type_identity_t<T> value, int channel) {
    detail::CheckCircle(channel, image.GetCSz(), radius);
    const detail::PlaneWriter<T> w(image, centre.z, centre.t, channel, value);
    if (!w.Active()) return;
    const std::int64_t cx = centre.x, cy = centre.y, r = radius;
    w.Span(cx - r, cx + r, cy);
    if (radius == 0) return;
    // The walk reaches each row with growing spans; drawing them all gives the widest one.
    detail::MidpointWalk(radius, [&](std::int64_t x, std::int64_t y) {
        w.Span(cx - x, cx + x, cy + y), w.Span(cx - x, cx + x, cy - y);
        w.Span(cx - y, cx + y, cy + x), w.Span(cx - y, cx + y, cy - x);
    });
}

template <QelPixelOf<QelEllipsePixels> T>
void QelDrawFilledEllipse(QelImage<T>& image, const QelRect& rect, std::type_identity_t<T> value,
                          int channel) {
    detail::CheckShapeChannel(channel, image.GetCSz(), "QelDrawFilledEllipse");
    if (rect.BeginZ != rect.EndZ || rect.BeginT != rect.EndT)
        throw KvException("QelDrawFilledEllipse only draws ellipses on a X-Y plane");
    if (rect.BeginY > rect.EndY) return;
    const detail::PlaneWriter<T> w(image, rect.BeginZ, rect.BeginT, channel, value);
    if (!w.Active()) return;
    const std::int64_t x0 = rect.BeginX, y0 = rect.BeginY, x1 = rect.EndX, y1 = rect.EndY;
    const double cx = double(x0 + x1) * 0.5, cy = double(y0 + y1) * 0.5;
    const double width = double(x1 - x0), height = double(y1 - y0);
    const double a = width * width * 0.25, b = height * height * 0.25;
    const double ab = a * b;
    // Only the rows and columns of the region's bounds can hold a pixel: the others are not
    // visited (the test of a pixel does not depend on the pixels visited before it).
    const QelRoDRef& r = image.GetRoD();
    const std::int64_t ya = std::max<std::int64_t>(y0, r.BeginY()),
                       yb = std::min<std::int64_t>(y1, r.EndY());
    const std::int64_t xa = std::max<std::int64_t>(x0, r.BeginX()),
                       xb = std::min<std::int64_t>(x1, r.EndX());
    for (std::int64_t y = ya; y <= yb; ++y) {
        const double dy = double(y) - cy, rowTerm = dy * dy * a;
        // The pixels of a row that pass form one run around the centre: find its ends, then
        // write it as one span.
        std::int64_t first = xb + 1, last = xa - 1;
        for (std::int64_t x = xa; x <= xb; ++x) {
            const double dx = double(x) - cx;
            if (dx * dx * b + rowTerm <= ab) {
                if (first > xb) first = x;
                last = x;
            } else if (first <= xb) {
                break;
            }
        }
        if (first <= last) w.Span(first, last, y);
    }
}

template <QelPixelOf<QelShapePixels> T>
void QelDrawPolygon(QelImage<T>& image, const QelBasePoint<int>* points, int n,
                    std::type_identity_t<T> value, int channel) {
    detail::CheckShapeChannel(channel, image.GetCSz(), "QelDrawPolygon");
    if (n < 3) throw KvException("QelDrawPolygon: few points");
    for (int i = 0; i < n; ++i)
        QelDrawLine(image, points[i == 0 ? n - 1 : i - 1], points[i], value, channel);
}

template <QelPixelOf<QelShapePixels> T>
void QelDrawFilledPolygon(QelImage<T>& image, const QelBasePoint<int>* points, int n,
                          std::type_identity_t<T> value, int channel) {
    detail::CheckShapeChannel(channel, image.GetCSz(), "QelDrawFilledPolygon");
    if (n < 3) throw KvException("QelDrawFilledPolygon: few points");
    for (int i = 0; i < n; ++i)
        QelDrawLine(image, points[i == 0 ? n - 1 : i - 1], points[i], value, channel);

    using P = QelStoredPixel<T>;
    const QelRoDRef& r = image.GetRoD();
    const int z = points[0].z, t = points[0].t;
    if (z < r.BeginZ() || z > r.EndZ() || t < r.BeginT() || t > r.EndT() || r.BeginY() > r.EndY())
        return;
    // Only the rows that meet an edge are scanned: the others hold no span.
    detail::PolygonEdges edges(points, n);
    const int bx = r.BeginX(), ex = r.EndX();
    const std::int64_t first = std::max<std::int64_t>(edges.First(), r.BeginY());
    const std::int64_t last = std::min<std::int64_t>(edges.Last(), r.EndY());
    const P v = static_cast<P>(value);
    for (std::int64_t y = first; y <= last; ++y) {
        const int row = static_cast<int>(y);
        const std::vector<int>& crossings = edges.Crossings(row);
        for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
            int a = crossings[k], b = crossings[k + 1];
            if (a > ex) break;
            if (a < bx) a = bx;
            if (b > ex) b = ex;
            if (a > b) continue;
            P* p = static_cast<P*>(image.GetRaster().PixelAddress(a, row, z, t, channel));
            std::fill(p, p + (std::int64_t(b) - a + 1), v);
        }
    }
}
