// The contrast stretch's task class and front end, compiled once per pixel type by
// maxcon_inst.cpp. Nothing else includes this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "imaging/core/convert.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/pointwise/maxcon.h"
#include "imaging/ops/stats/extrema.h"

namespace detail {

// p - min as the stretch reads it: in single precision for float, in double for double, and
// exactly for the integers (also a long range wider than 2^31 - 1, which 32 bits would wrap).
template <class S>
double StretchDifference(S p, S min) {
    if constexpr (std::is_floating_point_v<S>)
        return static_cast<double>(p - min);
    else
        return static_cast<double>(std::int64_t{p} - std::int64_t{min});
}

// The stretched value truncated to a byte; NaN gives 0.
inline QelByte StretchByte(double q) {
    if (!(q > 0.0)) return 0;
    if (q >= 255.0) return 255;
    return static_cast<QelByte>(static_cast<int>(q));
}

}  // namespace detail

template <class T>
class CTaskMaxcon : public QelTask {
public:
    // Each pixel stretched alone: the same whatever the cut.
    static constexpr bool CutIndependent = true;
    using S = QelStoredPixel<T>;
    QelImage<QelByte>* result = nullptr;
    const QelImage<T>* image = nullptr;
    S min{};
    double factor = 0.0;

    void Execute() override {
        for (QelGenericSweep2 s(GetPart(), result->GetRaster(), image->GetRaster()); s.GetStart1();
             s.Next()) {
            QelByte* o = static_cast<QelByte*>(s.GetStart1());
            const S* p = static_cast<const S*>(s.GetStart2());
            const std::ptrdiff_t n = QelRunPixels<QelByte>(o, s.GetEnd1());
            for (std::ptrdiff_t k = 0; k < n; ++k)
                o[k] = detail::StretchByte(detail::StretchDifference<S>(p[k], min) * factor);
        }
    }
};

template <QelPixelOf<QelMaxconPixels> T>
QelImage<QelByte> QelMaxcon(const QelImage<T>& image) {
    using S = QelStoredPixel<T>;
    QelImage<QelByte> result(image.GetRoD(), image.GetCSz(), QelUndefinedPixels<QelByte>());
    T min, max;
    QelMinMax(image, min, max);
    const double d = detail::StretchDifference<S>(max, min);
    // A flat image, or a range that is no number, maps everything to 0.
    const double factor = (d == 0.0 || d != d) ? 0.0 : 255.0 / d;
    QelRunTasks<CTaskMaxcon<T>>(result.GetRoD(), [&](CTaskMaxcon<T>& task) {
        task.result = &result;
        task.image = &image;
        task.min = min;
        task.factor = factor;
    });
    return result;
}
