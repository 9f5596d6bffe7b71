// The typed line operations of lines.h; only lines_inst.cpp includes this file.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "imaging/core/convert.h"
#include "imaging/core/pointwise.h"
#include "imaging/ops/drawing/line_walk.h"
#include "imaging/ops/drawing/lines.h"
#include "services/kernel/exception.h"

namespace detail {

// The common start of drawing and adding: checks, then the segment to walk (clipped on a box
// region); false when nothing is to be drawn.
template <class T>
bool StartLine(const QelImage<T>& image, const QelBasePoint<int>& p0, const QelBasePoint<int>& p1,
               int channel, const char* name, int (&ends)[4]) {
    // The channel and plane checks run before anything else, so a bad call throws even when the
    // line would be clipped away.
    if (channel < 0 || channel >= image.GetCSz())
        throw KvException("%s: Out of channel range", name);
    if (p0.z != p1.z || p0.t != p1.t) throw KvException("%s only draws line on a X-Y plane", name);
    const QelRoDRef& r = image.GetRoD();
    // A plane outside the region draws nothing and does not throw.
    if (p0.z < r.BeginZ() || p0.z > r.EndZ() || p0.t < r.BeginT() || p0.t > r.EndT()) return false;
    ends[0] = p0.x, ends[1] = p0.y, ends[2] = p1.x, ends[3] = p1.y;
    // On a non-box region the ends stay as given; the caller tests or skips each pixel.
    if (!QelIsRoDRect(r.RoD())) return true;
    return QelClipLine(ends[0], ends[1], ends[2], ends[3], r.BeginX(), r.BeginY(), r.EndX(),
                       r.EndY());
}

// Walks the segment straight in the raster of a box image, handing visit each pixel's address.
template <class T, class Visit>
void WalkRaster(const QelImage<T>& image, const int (&e)[4], int z, int t, int channel,
                Visit&& visit) {
    using P = QelStoredPixel<T>;
    const QelRaster& raster = image.GetRaster();
    P* first = static_cast<P*>(raster.PixelAddress(e[0], e[1], z, t, channel));
    // The walk steps one element for the next x in the same channel and GetLineSz elements for the
    // next y; the channel is fixed by the first address.
    WalkLineRaster(first, 1, raster.GetLineSz(), e[0], e[1], e[2], e[3], visit);
}

template <class T>
QelStoredPixel<T> AddPixel(QelStoredPixel<T> p, QelStoredPixel<T> v) {
    // For bool, adding sets the pixel when either the pixel or the value is set; the other types
    // use QelWrapAdd.
    if constexpr (std::is_same_v<T, QelBool>)
        return p != 0 || v != 0;
    else
        return QelWrapAdd(p, v);
}

}  // namespace detail

template <QelPixelOf<QelLinePixels> T>
void QelDrawLine(QelImage<T>& image, const QelBasePoint<int>& p0, const QelBasePoint<int>& p1,
                 std::type_identity_t<T> value, int channel) {
    using P = QelStoredPixel<T>;
    int e[4];
    if (!detail::StartLine(image, p0, p1, channel, "QelDrawLine", e)) return;
    // Toward increasing x, so that both orders draw the same pixels.
    if (e[2] < e[0]) std::swap(e[0], e[2]), std::swap(e[1], e[3]);
    const int z = p0.z, t = p0.t;
    // The same box test as StartLine decides whether the ends were clipped, so the raster walk
    // stays inside the image.
    if (QelIsRoDRect(image.GetRoD().RoD())) {
        const P v = static_cast<P>(value);
        detail::WalkRaster(image, e, z, t, channel, [v](P* p) { *p = v; });
    } else {
        // This path is not clipped; SetPixel throws at the first pixel outside the region.
        detail::WalkLine(e[0], e[1], e[2], e[3],
                         [&](int x, int y) { image.SetPixel(x, y, z, t, channel, value); });
    }
}

template <QelPixelOf<QelLinePixels> T>
void QelAddLine(QelImage<T>& image, const QelBasePoint<int>& p0, const QelBasePoint<int>& p1,
                std::type_identity_t<T> value, int channel) {
    using P = QelStoredPixel<T>;
    int e[4];
    // Unlike QelDrawLine, the ends are not swapped, so the walk starts at p0 and ties in the
    // decision can pick other pixels than the reverse order would.
    if (!detail::StartLine(image, p0, p1, channel, "QelAddLine", e)) return;
    const int z = p0.z, t = p0.t;
    const P v = static_cast<P>(value);
    const QelRoDRef& r = image.GetRoD();
    if (QelIsRoDRect(r.RoD())) {
        detail::WalkRaster(image, e, z, t, channel, [v](P* p) { *p = detail::AddPixel<T>(*p, v); });
    } else {
        detail::WalkLine(e[0], e[1], e[2], e[3], [&](int x, int y) {
            // Pixels outside a non-box region are skipped, not reported.
            if (!r.InP(x, y, z, t)) return;
            P& p = reinterpret_cast<P&>(image(x, y, z, t, channel));
            p = detail::AddPixel<T>(p, v);
        });
    }
}

namespace detail {

// Reads channels c0 .. c0 + n - 1 along the segment into channels 0 .. n - 1 of a new row.
template <class T>
QelImage<T> GetLine(const QelImage<T>& image, const QelBasePoint<int>& p0,
                    const QelBasePoint<int>& p1, int c0, int n) {
    using P = QelStoredPixel<T>;
    if (p0.z != p1.z || p0.t != p1.t)
        throw KvException("QelGetLine only reads lines on a X-Y plane");
    const QelRoDRef& r = image.GetRoD();
    // Each end is tested against the region's bounding box in all four coordinates.
    const auto inBox = [&r](const QelBasePoint<int>& p) {
        return r.BeginX() <= p.x && p.x <= r.EndX() && r.BeginY() <= p.y && p.y <= r.EndY() &&
               r.BeginZ() <= p.z && p.z <= r.EndZ() && r.BeginT() <= p.t && p.t <= r.EndT();
    };
    if (!inBox(p0))
        throw KvException("QelGetLine: Line out of image P0(%d,%d,%d,%d)", p0.x, p0.y, p0.z, p0.t);
    if (!inBox(p1))
        throw KvException("QelGetLine: Line out of image P1(%d,%d,%d,%d)", p1.x, p1.y, p1.z, p1.t);
    // The row holds steps + 1 samples, x from 0 to steps. For example, (0,0)-(3,1) takes 3 steps
    // and gives 4 samples.
    const int length = static_cast<int>(PlanLine(p0.x, p0.y, p1.x, p1.y).steps);
    QelImage<T> row(QelRect{0, 0, 0, 0, length, 0, 0, 0}, n, QelUndefinedPixels<T>());
    const bool box = QelIsRoDRect(r.RoD());
    // The line is not clipped and is walked from p0; both ends lie in the box, so on a box region
    // the raster walk stays inside it.
    const int ends[4] = {p0.x, p0.y, p1.x, p1.y};
    // The segment is walked once per channel, each pass filling one channel of the row.
    for (int c = 0; c < n; ++c) {
        // The samples of one output channel are taken as consecutive elements starting at x = 0.
        P* out = static_cast<P*>(row.GetRaster().PixelAddress(0, 0, 0, 0, c));
        if (box) {
            WalkRaster(image, ends, p0.z, p0.t, c0 + c, [&out](P* p) { *out++ = *p; });
        } else {
            // On a non-box region GetPixel throws at the first walked pixel outside the region.
            WalkLine(p0.x, p0.y, p1.x, p1.y, [&](int x, int y) {
                *out++ = static_cast<P>(image.GetPixel(x, y, p0.z, p0.t, c0 + c));
            });
        }
    }
    return row;
}

}  // namespace detail

template <QelPixelOf<QelLinePixels> T>
QelImage<T> QelGetLine(QelImage<T>& image, const QelBasePoint<int>& p0, const QelBasePoint<int>& p1,
                       int channel) {
    // Only the single-channel form checks the channel; the other one reads channels 0 up to GetCSz
    // - 1.
    if (channel < 0 || channel >= image.GetCSz())
        throw KvException("QelGetLine: Out of channel range (%d)", channel);
    return detail::GetLine(image, p0, p1, channel, 1);
}

template <QelPixelOf<QelLinePixels> T>
QelImage<T> QelGetLine(QelImage<T>& image, const QelBasePoint<int>& p0,
                       const QelBasePoint<int>& p1) {
    // The channel count comes from the image, so every channel is copied, in the same order.
    return detail::GetLine(image, p0, p1, 0, image.GetCSz());
}
