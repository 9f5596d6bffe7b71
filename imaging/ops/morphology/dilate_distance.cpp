// The dilation with distance.
#include "imaging/ops/morphology/dilate_distance.h"

#include "imaging/core/sweep.h"
#include "imaging/ops/geometry/channels.h"
#include "imaging/ops/geometry/translate.h"
#include "imaging/ops/stats/extrema.h"
#include "services/exception.h"

void CTaskDilateAndDistanceEx::Execute() {
    const QelRoDRef& e = element->GetRoD();
    if (e.EmptyP() || GetPart().EmptyP()) return;
    const QelImage<QelReal> values = result->Channel(0), attached = result->Channel(1);
    for (int t = e.BeginT(); t <= e.EndT(); ++t)
        for (int z = e.BeginZ(); z <= e.EndZ(); ++z)
            for (int y = e.BeginY(); y <= e.EndY(); ++y)
                for (int x = e.BeginX(); x <= e.EndX(); ++x) {
                    if (!e.InP(x, y, z, t) || !(*element)(x, y, z, t, 0)) continue;
                    const QelReal w = (*distance)(x, y, z, t, 0);
                    const QelImage<QelReal> moved = QelTranslate(*source, x, y, z, t);
                    if (moved.GetRoD().EmptyP()) continue;
                    const QelRoDRef common = QelRoDIntersection(GetPart(), moved.GetRoD());
                    if (common.EmptyP()) continue;
                    for (QelGenericSweep3 s(common, values.GetRaster(), moved.GetRaster(),
                                            attached.GetRaster());
                         s.GetStart1(); s.Next()) {
                        auto* v = static_cast<QelReal*>(s.GetStart1());
                        const auto* m = static_cast<const QelReal*>(s.GetStart2());
                        auto* a = static_cast<QelReal*>(s.GetStart3());
                        const std::ptrdiff_t n = QelRunPixels<QelReal>(v, s.GetEnd1());
                        for (std::ptrdiff_t i = 0; i < n; ++i)
                            if (m[i] > v[i]) v[i] = m[i], a[i] = w;
                    }
                }
}

QelImage<QelReal> QelDilateAndDistanceEx(const QelImage<QelReal>& image,
                                         const QelImage<QelBool>& element,
                                         const QelImage<QelReal>& distance) {
    if (element.GetCSz() > 1)
        throw KvException(
            "QelDilateAndDistanceEx: Multichannel structuring elements are not allowed");
    if (distance.GetCSz() > 1)
        throw KvException("QelDilateAndDistanceEx: Multichannel distance elements are not allowed");
    if (!(element.GetRoD().RoD() == distance.GetRoD().RoD()))
        throw KvException(
            "QelDilateAndDistanceEx: structuring element and distance have differents RoDs");
    if (image.GetCSz() > 1)
        throw KvException("QelDilateAndDistanceEx: Multichannel images are not allowed");

    const QelRoDRef& rod = image.GetRoD();
    const bool origin = element.GetRoD().InP(0, 0, 0, 0) && element(0, 0, 0, 0, 0);
    const QelImage<QelReal> first =
        origin ? QelCopy(image) : QelImage<QelReal>(rod, 1, QelMin(image));
    const QelImage<QelReal> second(rod, 1, origin ? distance(0, 0, 0, 0, 0) : -9e7);
    QelImage<QelReal> result = QelAppendChannels(first, second);
    QelRunTasks<CTaskDilateAndDistanceEx>(result.GetRoD(), [&](CTaskDilateAndDistanceEx& task) {
        task.result = &result, task.source = &image, task.element = &element,
        task.distance = &distance;
    });
    return result;
}
