/*
 * Builds long images whose pixels hold their own coordinates, and moves images in coordinate space
 * without copying pixels. AxisImage fills one channel run by run: x is the run's start plus the
 * offset along the run, while y, z or t is one constant for the whole run. QelCoorsImage sweeps
 * only channel 0 and writes the other three channels at whole channel-plane offsets from each
 * pixel. TranslatedRaster moves the raster's memory point by the same shift as the region, so the
 * moved view shares the input's pixels.
 */
#include "imaging/ops/geometry/translate.h"

#include <cstdint>

#include "imaging/core/sweep.h"

namespace {

// Adds in unsigned 32-bit arithmetic so an overflowing sum wraps modulo 2^32 instead of being
// undefined; for example, INT_MAX + 1 gives INT_MIN.
int Add(int a, int b) {
    return static_cast<int>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Which coordinate a one-channel coordinate image holds.
enum class Axis { X, Y, Z, T };

QelImage<QelLong> NewLongImage(const QelRoDRef& rod, int csz) {
    return QelImage<QelLong>(rod, csz, QelUndefinedPixels<QelLong>());
}

QelImage<QelLong> AxisImage(const QelRoDRef& rod, Axis axis) {
    QelImage<QelLong> image = NewLongImage(rod, 1);
    for (QelGenericSweepCoords1 s(rod, image.GetRaster()); s.GetStart1(); s.Next()) {
        QelLong* p = static_cast<QelLong*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(p, s.GetEnd1());
        if (axis == Axis::X) {
            // Along a run x grows by one per pixel; for example, a run starting at x = 5 with
            // three pixels gets 5, 6 and 7.
            for (std::ptrdiff_t k = 0; k < n; ++k) p[k] = Add(s.GetX(), static_cast<int>(k));
        } else {
            const QelLong v = axis == Axis::Y ? s.GetY() : axis == Axis::Z ? s.GetZ() : s.GetT();
            for (std::ptrdiff_t k = 0; k < n; ++k) p[k] = v;
        }
    }
    return image;
}

}  // namespace

QelImage<QelLong> QelCoorsImage(const QelRoDRef& rod) {
    QelImage<QelLong> image = NewLongImage(rod, 4);
    if (rod.EmptyP()) return image;
    // Channel 0 is swept; the other three lie one channel plane further each.
    const std::int64_t plane = image.GetRaster().GetChannelSz();
    // A one-channel view of channel 0, so the sweep visits each pixel once rather than once per
    // channel.
    const QelRaster first(image.GetRaster(), 0, 1);
    for (QelGenericSweepCoords1 s(rod, first); s.GetStart1(); s.Next()) {
        QelLong* p = static_cast<QelLong*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(p, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            p[k] = Add(s.GetX(), static_cast<int>(k));
            p[k + plane] = s.GetY();
            p[k + 2 * plane] = s.GetZ();
            p[k + 3 * plane] = s.GetT();
        }
    }
    return image;
}

QelImage<QelLong> QelXsImage(const QelRoDRef& rod) {
    return AxisImage(rod, Axis::X);
}
QelImage<QelLong> QelYsImage(const QelRoDRef& rod) {
    return AxisImage(rod, Axis::Y);
}
QelImage<QelLong> QelZsImage(const QelRoDRef& rod) {
    return AxisImage(rod, Axis::Z);
}
QelImage<QelLong> QelTsImage(const QelRoDRef& rod) {
    return AxisImage(rod, Axis::T);
}

namespace detail {

QelRaster TranslatedRaster(const QelRaster& raster, int dx, int dy, int dz, int dt) {
    QelRaster moved(raster);
    // Each memory point moves with the region, so pixel p + d of the view resolves to the same
    // address as pixel p of the input.
    moved.SetMPX(Add(raster.GetMPX(), dx));
    moved.SetMPY(Add(raster.GetMPY(), dy));
    moved.SetMPZ(Add(raster.GetMPZ(), dz));
    moved.SetMPT(Add(raster.GetMPT(), dt));
    return moved;
}

}  // namespace detail

QelGenericImage QelTranslateGeneric(const QelGenericImage& image, int dx, int dy) {
    // The z and t shifts are zero, so only the plane is moved.
    return QelGenericImage(QelRoDRef(image.GetRoD().RoD().Translate(dx, dy, 0, 0)),
                           detail::TranslatedRaster(image.GetRaster(), dx, dy, 0, 0));
}
