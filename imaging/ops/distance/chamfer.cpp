// The two-pass chamfer maps, the running sums over a caller's buffer and the directional convex
// hull.
#include "imaging/ops/distance/chamfer.h"

#include <cstddef>
#include <cstdint>

#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/distance/chamfer_passes.h"
#include "services/kernel/exception.h"

namespace {

using detail::CheckStepImage;
using detail::WeightsMessage;

// The map over a raster that is already framed: frame, sources and the two passes.
template <class T>
void FillChamferMap(const QelImage<T>& map, const QelImage<QelBool>& in, const QelImage<T>& weights,
                    const QelRect& frame) {
    const QelRoDRef& region = in.GetRoD();
    // The frame gets the infinity before anything else, so a step that reaches past the region
    // never offers a smaller distance.
    region.RoD().DrawOutFrame(map, frame, detail::ChamferInfinity<T>());
    detail::ChamferSources<T>(region, map.GetRaster(), in.GetRaster());
    // Weights at or above 0 become steps, with offsets measured in this map's framed raster, so
    // they must be built from the same raster the passes walk.
    const detail::ChamferSteps<T> steps =
        detail::ChamferStepsFrom(map.GetRaster(), weights, T{0}, frame);
    // The forward pass must come first: the backward pass finishes from the values it leaves.
    detail::ChamferPasses(region, map.GetRaster(), steps);
}

template <class T>
QelImage<T> ChamferMap(const QelImage<QelBool>& in, const QelImage<T>& weights) {
    CheckStepImage(weights, WeightsMessage);
    const QelRect frame = detail::ChamferFrame(weights.GetRoD());
    // Every region pixel and the frame are written by FillChamferMap, so the raster can start
    // undefined.
    QelImage<T> map(in.GetRoD(), frame, in.GetCSz(), QelUndefinedPixels<T>());
    FillChamferMap(map, in, weights, frame);
    return map;
}

// A copy of the image's region on a raster framed with false (the framed raster refuses an
// empty region).
QelImage<QelBool> FramedBool(const QelImage<QelBool>& image, const QelRect& frame) {
    QelImage<QelBool> framed(image.GetRoD(), frame, image.GetCSz(), QelUndefinedPixels<QelBool>());
    image.GetRoD().RoD().DrawOutFrame(framed, frame, false);
    framed.SetPixels(image);
    return framed;
}

}  // namespace

QelImage<QelByte> QelDistMap(const QelImage<QelBool>& in, const QelImage<QelByte>& weights) {
    return ChamferMap(in, weights);
}

QelImage<QelLong> QelDistMap(const QelImage<QelBool>& in, const QelImage<QelLong>& weights) {
    return ChamferMap(in, weights);
}

QelImage<QelReal> QelDistMap(const QelImage<QelBool>& in, const QelImage<QelReal>& weights) {
    return ChamferMap(in, weights);
}

QelImage<QelLong> QelXAccumDistMap(const QelImage<QelBool>& in, const QelImage<QelLong>& weights,
                                   QelLong* buffer) {
    CheckStepImage(weights, WeightsMessage);
    // A null buffer would make the raster allocate a block of its own, and the caller's buffer
    // would silently stay unwritten.
    if (!buffer) throw KvException("QelXAccumDistMap: the buffer is null");
    const QelRoDRef& region = in.GetRoD();
    const QelRect frame = detail::ChamferFrame(weights.GetRoD());
    // The raster is laid over the caller's block as longs: the region's box widened by the frame,
    // in's channels; nothing here checks its size.
    const QelRaster raster(region.RoD(), frame, in.GetCSz(), QelPixelType::Long, buffer);
    const QelImage<QelLong> map(region, raster);
    FillChamferMap(map, in, weights, frame);
    // The test comes after the map is filled, so a refused call has already written the buffer.
    if (!QelIsRoDRect(region.RoD()))
        throw KvException("QelXAccumDistMap only allows rectangular images");
    // With a box region each run is a whole row, so the sum starts at the row's first pixel;
    // distances 3, 2, 1 become 3, 5, 6.
    for (QelGenericSweep1 s(region, map.GetRaster()); s.GetStart1(); s.Next()) {
        auto* p = static_cast<QelLong*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(p, s.GetEnd1());
        // Unsigned 32-bit arithmetic makes an overflowing sum wrap modulo 2^32.
        std::uint32_t sum = 0;
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            sum += static_cast<std::uint32_t>(p[i]);
            p[i] = static_cast<QelLong>(sum);
        }
    }
    return map;
}

QelImage<QelBool> QelConvexHull(const QelImage<QelBool>& in, const QelImage<QelBool>& conn) {
    CheckStepImage(conn, "QelConvexHull: Dimensions of the conectivity image are not allowed");
    const QelRoDRef& region = in.GetRoD();
    const QelRect frame = detail::ChamferFrame(conn.GetRoD());
    // Both copies are framed with false, so a neighbour read across the region's edge never adds
    // truth.
    const QelImage<QelBool> r = FramedBool(in, frame);
    const QelImage<QelBool> s = FramedBool(r, frame);

    QelDisplacementArray offsets;
    offsets.FromNonZeroPixels(r.GetRaster(), conn);
    for (const std::int64_t* o = offsets.GetStart(); o != offsets.GetEnd(); ++o) {
        // Only the directions that precede the origin are taken; the opposite side of each line is
        // covered by the reverse sweep over S.
        if (*o >= 0) continue;
        const std::int64_t d = *o;
        // Truth spreads along -d through R, forwards, and along +d through S, backwards.
        for (QelGenericSweep1 w(region, r.GetRaster()); w.GetStart1(); w.Next()) {
            auto* p = static_cast<unsigned char*>(w.GetStart1());
            const std::ptrdiff_t n = QelRunPixels<unsigned char>(p, w.GetEnd1());
            // d is negative, so p[i + d] was already updated in this sweep: a pixel becomes true
            // when any pixel behind it on the line is true.
            for (std::ptrdiff_t i = 0; i < n; ++i) p[i] |= p[i + d];
        }
        // Sweeping backwards, p[-d] lies ahead and is already final, so truth spreads from the far
        // side.
        for (QelGenericInvSweep1 w(region, s.GetRaster()); w.GetEnd1(); w.Previous()) {
            auto* first = static_cast<unsigned char*>(w.GetStart1());
            for (auto* p = static_cast<unsigned char*>(w.GetEnd1()); p >= first; --p) *p |= p[-d];
        }
        for (QelGenericSweep2 w(region, r.GetRaster(), s.GetRaster()); w.GetStart1(); w.Next()) {
            auto* a = static_cast<unsigned char*>(w.GetStart1());
            auto* b = static_cast<unsigned char*>(w.GetStart2());
            const std::ptrdiff_t n = QelRunPixels<unsigned char>(a, w.GetEnd1());
            // A pixel stays true only with truth on both sides. On a line F T F T F, R gives F T T
            // T T, S gives T T T T F, and the AND gives F T T T F; both copies take it, so the
            // next direction starts from the same image.
            for (std::ptrdiff_t i = 0; i < n; ++i) a[i] = b[i] = a[i] & b[i];
        }
    }
    return r;
}
