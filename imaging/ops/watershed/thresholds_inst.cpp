/*
 * Builds the two bool thresholds and instantiates both for each threshold pixel type: `QelThr` is
 * the pixel type's own >= comparison, while `QelDblThr` sweeps the result and input rasters side
 * by side in parallel parts.
 */
#include "imaging/ops/watershed/thresholds.h"

#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/arith/compare.h"

template <QelPixelOf<QelThresholdPixels> T>
QelImage<QelBool> QelThr(const QelImage<T>& image, T threshold) {
    return image >= threshold;
}

template <QelPixelOf<QelThresholdPixels> T>
QelImage<QelBool> QelDblThr(const QelImage<T>& image, T low, T high) {
    // Left undefined because the sweep writes every pixel of the region.
    const QelImage<QelBool> result(image.GetRoD(), image.GetCSz(), QelUndefinedPixels<QelBool>());
    QelRunParts(result.GetRoD(), [&](const QelRoDRef& part) {
        for (QelGenericSweep2 s(part, result.GetRaster(), image.GetRaster()); s.GetStart1();
             s.Next()) {
            auto* o = static_cast<unsigned char*>(s.GetStart1());
            const T* p = static_cast<const T*>(s.GetStart2());
            const std::ptrdiff_t n = QelRunPixels<unsigned char>(o, s.GetEnd1());
            // A NaN fails both comparisons and gives 0, and low above high gives 0 everywhere.
            for (std::ptrdiff_t k = 0; k < n; ++k) o[k] = low <= p[k] && p[k] <= high;
        }
    });
    return result;
}

#define QEL_INSTANTIATE_THRESHOLDS(T)                         \
    template QelImage<QelBool> QelThr(const QelImage<T>&, T); \
    template QelImage<QelBool> QelDblThr(const QelImage<T>&, T, T);
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_THRESHOLDS, QEL_THRESHOLD_PIXELS)
