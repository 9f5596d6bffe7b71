// Erosion and dilation of a byte image in place by thresholding two chamfer maps.
#include <cstddef>
#include <iostream>

#include "imaging/core/sweep.h"
#include "imaging/ops/distance/chamfer.h"
#include "imaging/ops/distance/chamfer_passes.h"
#include "services/kernel/clock.h"
#include "services/kernel/exception.h"

namespace {

// The unit steps to the 8 neighbours in the x-y plane, as a weights image.
QelImage<QelByte> EightUnitSteps() {
    QelImage<QelByte> steps(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, QelByte{1});
    steps.SetPixel(0, 0, 0, 0, 0, 0);
    return steps;
}

// Every region pixel becomes 255 or 0 by rule(value).
template <class Rule>
void Threshold(const QelImage<QelByte>& img, Rule rule) {
    for (QelGenericSweep1 s(img.GetRoD(), img.GetRaster()); s.GetStart1(); s.Next()) {
        auto* p = static_cast<QelByte*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<QelByte>(p, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < n; ++i) p[i] = rule(p[i]) ? 255 : 0;
    }
}

// The six passes. keepZero: the first threshold leaves a 0 pixel at 255 whatever erode is.
void ErodeDilate(const char* name, QelImage<QelByte>& img, const QelImage<QelByte>& weights,
                 int erode, int dilate, bool keepZero) {
    detail::CheckStepImage(weights, detail::WeightsMessage);
    const QelRoDRef& region = img.GetRoD();
    if (region.EmptyP()) return;
    const QelRect frame = detail::ChamferFrame(weights.GetRoD());
    // The frame goes into the caller's raster: it must be there.
    if (!detail::RasterHoldsFrame(img, frame))
        throw KvException("%s: the image's raster does not hold the frame", name);
    region.RoD().DrawOutFrame(img, frame, QelByte{255});
    const detail::ChamferSteps<QelByte> steps =
        detail::ChamferStepsFrom(img.GetRaster(), weights, QelByte{0}, frame);
    detail::ChamferPasses(region, img.GetRaster(), steps);
    Threshold(img, [&](int v) { return v <= erode || (keepZero && v == 0); });
    detail::ChamferPasses(region, img.GetRaster(), steps);
    Threshold(img, [&](int v) { return v < dilate; });
}

}  // namespace

void ErodeDilateByDistMap(QelImage<QelByte>& img, const QelImage<QelByte>& weights, int erode,
                          int dilate) {
    ErodeDilate("ErodeDilateByDistMap", img, weights, erode, dilate, false);
}

void ErodeDilateByDistMap2(QelImage<QelByte>& img, int erode, int dilate) {
    ErodeDilate("ErodeDilateByDistMap2", img, EightUnitSteps(), erode, dilate, false);
}

void ErodeDilateByDistMap2(QelImage<QelByte>& img, const QelImage<QelByte>& /*second*/, int erode,
                           int dilate) {
    ErodeDilate("ErodeDilateByDistMap2", img, EightUnitSteps(), erode, dilate, true);
}

QelImage<QelByte> MorvelErodeDilateByDistMap(QelImage<QelByte>& img,
                                             const QelImage<QelByte>& /*second*/, int erode,
                                             int dilate) {
    const QelRect frame{1, 1, 0, 0, 1, 1, 0, 0};
    QelImage<QelByte> copy(img.GetRoD(), frame, 1, QelUndefinedPixels<QelByte>());
    copy.SetPixels(img.Channel(0));
    const double start = KvClock();
    ErodeDilateByDistMap2(copy, erode, dilate);
    const double end = KvClock();
    std::cout << "TIME: " << end - start << std::endl;
    return copy;
}
