// The dilation with distance.
#include "imaging/ops/morphology/dilate_distance.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "imaging/core/sweep.h"
#include "imaging/ops/geometry/translate.h"
#include "imaging/ops/stats/extrema.h"
#include "services/kernel/exception.h"
#include "services/platform/cpu.h"

// A band of rows after the other gets its start pair, then the true shifts in raster order,
// so that the band's pairs stay in the cache through all of them; each pixel still sees the
// shifts in raster order. Per shift, a run is a compare and two blends (vectorised).
void CTaskDilateAndDistanceEx::Execute() {
    // Every pixel of the part is written first by the start pass of its band, so the undefined
    // pixels the result was made with never reach the output.
    const QelRoDRef& e = element->GetRoD();
    const QelRoDRef& part = GetPart();
    if (part.EmptyP()) return;
    // The origin counts only when the element's region is not empty, holds (0, 0, 0, 0) and is
    // true there.
    const bool origin = !e.EmptyP() && e.InP(0, 0, 0, 0) && (*element)(0, 0, 0, 0, 0);
    const QelReal start = origin ? (*distance)(0, 0, 0, 0, 0) : -9e7;
    const QelImage<QelReal> values = result->Channel(0), attached = result->Channel(1);
    struct Shift {
        QelImage<QelReal> moved;
        QelReal w;
    };
    std::vector<Shift> shifts;
    // The origin's own shift is collected too when true, but it can never win: its moved value
    // equals the start value and the compare is strict.
    if (!e.EmptyP())
        for (int t = e.BeginT(); t <= e.EndT(); ++t)
            for (int z = e.BeginZ(); z <= e.EndZ(); ++z)
                for (int y = e.BeginY(); y <= e.EndY(); ++y)
                    for (int x = e.BeginX(); x <= e.EndX(); ++x) {
                        // Shifts whose moved input has no region are dropped, since they reach no
                        // pixel.
                        if (!e.InP(x, y, z, t) || !(*element)(x, y, z, t, 0)) continue;
                        QelImage<QelReal> moved = QelTranslate(*source, x, y, z, t);
                        if (moved.GetRoD().EmptyP()) continue;
                        // The attached value is read from the distance image at the same shift
                        // position (x, y, z, t).
                        shifts.push_back({std::move(moved), (*distance)(x, y, z, t, 0)});
                    }
    const QelRect p = part.Rect();
    const std::int64_t width = std::int64_t{p.EndX} - p.BeginX + 1;
    // Rows per band fit a 128 KiB budget for two double rows (values and attached) per row,
    // clamped to 1 .. the part's height; for example, width 1000 gives 131072 / 16000 = 8 rows.
    const int rows = static_cast<int>(
        std::clamp<std::int64_t>((128 << 10) / (width * 2 * std::int64_t{sizeof(QelReal)}), 1,
                                 std::int64_t{p.EndY} - p.BeginY + 1));
    for (int t = p.BeginT; t <= p.EndT; ++t)
        for (int z = p.BeginZ; z <= p.EndZ; ++z)
            for (std::int64_t y0 = p.BeginY; y0 <= p.EndY; y0 += rows) {
                // The last band is cut short at the part's EndY.
                const int y1 = static_cast<int>(std::min<std::int64_t>(y0 + rows - 1, p.EndY));
                // Intersecting with the part keeps the band inside a part that is not a full box.
                const QelRoDRef band =
                    QelRoDIntersection(part, QelRoDRef(p.BeginX, int(y0), z, t, p.EndX, y1, z, t));
                if (band.EmptyP()) continue;
                // The start pass: the own value or `least`, and `start` beside it, walked in
                // lockstep over the value channel, the input and the attached channel.
                for (QelGenericSweep3 s(band, values.GetRaster(), source->GetRaster(),
                                        attached.GetRaster());
                     s.GetStart1(); s.Next()) {
                    auto* v = static_cast<QelReal*>(s.GetStart1());
                    const auto* x = static_cast<const QelReal*>(s.GetStart2());
                    auto* a = static_cast<QelReal*>(s.GetStart3());
                    const std::ptrdiff_t n = QelRunPixels<QelReal>(v, s.GetEnd1());
                    if (origin)
                        std::copy(x, x + n, v);
                    else
                        std::fill(v, v + n, least);
                    std::fill(a, a + n, start);
                }
                // Every shift is applied to the whole band before the next one, so each pixel
                // still sees the shifts in the element's raster order.
                for (const Shift& shift : shifts) {
                    // Only pixels that the moved input covers are compared; the others keep what
                    // they hold.
                    const QelRoDRef common = QelRoDIntersection(band, shift.moved.GetRoD());
                    if (common.EmptyP()) continue;
                    const QelReal w = shift.w;
                    for (QelGenericSweep3 s(common, values.GetRaster(), shift.moved.GetRaster(),
                                            attached.GetRaster());
                         s.GetStart1(); s.Next()) {
                        auto* v = static_cast<QelReal*>(s.GetStart1());
                        const auto* m = static_cast<const QelReal*>(s.GetStart2());
                        auto* a = static_cast<QelReal*>(s.GetStart3());
                        const std::ptrdiff_t n = QelRunPixels<QelReal>(v, s.GetEnd1());
                        detail::RunVectorLoop([&]() KV_VECTOR_BODY {
                            for (std::ptrdiff_t i = 0; i < n; ++i) {
                                // A strict compare: ties keep the earlier winner, and a NaN
                                // candidate gives false, so it never replaces.
                                const bool take = m[i] > v[i];
                                v[i] = take ? m[i] : v[i];
                                a[i] = take ? w : a[i];
                            }
                        });
                    }
                }
            }
}

QelImage<QelReal> QelDilateAndDistanceEx(const QelImage<QelReal>& image,
                                         const QelImage<QelBool>& element,
                                         const QelImage<QelReal>& distance) {
    // The checks run in this order, before any work, so the first failing one decides the message.
    if (element.GetCSz() > 1)
        throw KvException(
            "QelDilateAndDistanceEx: Multichannel structuring elements are not allowed");
    if (distance.GetCSz() > 1)
        throw KvException("QelDilateAndDistanceEx: Multichannel distance elements are not allowed");
    // The distance image is read at the element's coordinates, so both must share one region.
    if (!(element.GetRoD().RoD() == distance.GetRoD().RoD()))
        throw KvException(
            "QelDilateAndDistanceEx: structuring element and distance have differents RoDs");
    if (image.GetCSz() > 1)
        throw KvException("QelDilateAndDistanceEx: Multichannel images are not allowed");

    // The start pair, made by the tasks band by band: the input and the distance at the
    // origin when the origin is true, else the input's smallest value and -9e7.
    const bool origin = element.GetRoD().InP(0, 0, 0, 0) && element(0, 0, 0, 0, 0);
    // The tasks read `least` only where the origin is false.
    const QelReal least = origin ? 0.0 : QelMin(image);
    // Two channels on the input's region: 0 the dilation, 1 the attached value.
    QelImage<QelReal> result(image.GetRoD(), 2, QelUndefinedPixels<QelReal>());
    // The tasks split the result's region into parts, and each part gets the same inputs.
    QelRunTasks<CTaskDilateAndDistanceEx>(result.GetRoD(), [&](CTaskDilateAndDistanceEx& task) {
        task.result = &result, task.source = &image, task.element = &element,
        task.distance = &distance, task.least = least;
    });
    return result;
}
