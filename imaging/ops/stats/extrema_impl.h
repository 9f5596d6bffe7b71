// The extremes' task classes and front ends, compiled once per pixel type by extrema_inst.cpp.
// Nothing else includes this file.
#pragma once

#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

#include "imaging/core/convert.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/stats/extrema.h"
#include "services/kernel/exception.h"
#include "services/platform/cpu.h"

namespace detail {

// The running extremes of a stretch of pixels of type S (bool pixels are read as bytes). They
// start at the far ends of S's range, infinities for reals, so that a NaN pixel, which every
// comparison refuses, is never taken: it is ignored.
template <class S>
struct Extremes {
    static constexpr bool IsReal = std::is_floating_point_v<S>;
    S min = IsReal ? std::numeric_limits<S>::infinity() : std::numeric_limits<S>::max();
    S max = IsReal ? -std::numeric_limits<S>::infinity() : std::numeric_limits<S>::lowest();

    void Take(S v) { Take(v, v); }
    // A stretch's extremes: each side on its own, so a stretch of NaN pixels changes nothing.
    void Take(S lo, S hi) {
        min = lo < min ? lo : min;
        max = max < hi ? hi : max;
    }
    void Take(const Extremes& other) { Take(other.min, other.max); }
    // For reals, no number was seen: the pixels were all NaN.
    bool NoNumber() const { return max < min; }
};

// Both extremes of n adjacent pixels, in 32-byte lanes (two 16-byte vectors each on the
// baseline build; one on the wider one: the lanes, and so the result, are the same on both).
// Lane-wise selects are used rather than std::min and std::max so that reals keep the NaN rule
// above and still vectorise (a compiler may not reorder a floating-point reduction by itself).
template <class S>
KV_VECTOR_BODY inline void TakeRun(Extremes<S>& e, const S* p, std::ptrdiff_t n) {
    using V [[gnu::vector_size(32)]] = S;
    constexpr std::ptrdiff_t W = sizeof(V) / sizeof(S);
    std::ptrdiff_t k = 0;
    if (n >= 2 * W) {
        V lo0, hi0;
        for (std::ptrdiff_t j = 0; j < W; ++j) lo0[j] = e.min, hi0[j] = e.max;
        V lo1 = lo0, hi1 = hi0;
        for (; k + 2 * W <= n; k += 2 * W) {
            V a, b;
            std::memcpy(&a, p + k, sizeof a);
            std::memcpy(&b, p + k + W, sizeof b);
            lo0 = a < lo0 ? a : lo0;
            hi0 = hi0 < a ? a : hi0;
            lo1 = b < lo1 ? b : lo1;
            hi1 = hi1 < b ? b : hi1;
        }
        for (std::ptrdiff_t j = 0; j < W; ++j) {
            e.Take(lo0[j], hi0[j]);
            e.Take(lo1[j], hi1[j]);
        }
    }
    for (; k < n; ++k) e.Take(p[k]);
}

// The extremes of every pixel of every channel of a part of the image's region.
template <class S>
KV_VECTOR_BODY inline Extremes<S> PartExtremes(const QelRoDRef& part, const QelRaster& raster) {
    Extremes<S> e;
    for (QelGenericSweep1 s(part, raster); s.GetStart1(); s.Next()) {
        const S* p = static_cast<const S*>(s.GetStart1());
        TakeRun(e, p, QelRunPixels<S>(p, s.GetEnd1()));
    }
    return e;
}

// The body shared by the three task classes: the extremes of the task's part.
template <class T>
class ExtremesTask : public QelTask {
public:
    using S = QelStoredPixel<T>;
    // Integer extremes are exact; a floating-point part may keep -0 or +0 by where it starts.
    static constexpr bool CutIndependent = std::is_integral_v<S>;
    const QelImage<T>* image = nullptr;
    Extremes<S> result;
    void Execute() override {
        RunVectorLoop(
            [this]() KV_VECTOR_BODY { result = PartExtremes<S>(GetPart(), image->GetRaster()); });
    }
};

// Runs the tasks over the image's region and folds their results in task order. An image
// without pixels (an empty region, or no channel) throws the operation's message.
template <class Task, class T>
Extremes<QelStoredPixel<T>> ImageExtremes(const QelImage<T>& image, const char* message) {
    if (image.GetRoD().EmptyP() || image.GetCSz() < 1) throw KvException("%s", message);
    QelTaskArray<Task> tasks;
    // When the region is too small to be cut, parts 1 to n-1 are all empty and not sent.
    const int n = tasks.Run(
        image.GetRoD(), [&image](Task& task) { task.image = &image; }, QelPartCut::Part, true);
    Extremes<QelStoredPixel<T>> e = tasks[0].result;
    for (int i = 1; i < n; ++i) e.Take(tasks[i].result);
    return e;
}

// A stored extreme as a pixel value: NaN when the pixels were all NaN.
template <class T, class S>
T ExtremeValue(const Extremes<S>& e, S v) {
    if constexpr (std::is_floating_point_v<S>)
        if (e.NoNumber()) return std::numeric_limits<T>::quiet_NaN();
    return static_cast<T>(v);
}

}  // namespace detail

template <class T>
class CTaskMax : public detail::ExtremesTask<T> {};
template <class T>
class CTaskMin : public detail::ExtremesTask<T> {};
template <class T>
class CTaskMinMax : public detail::ExtremesTask<T> {};

template <QelPixelOf<QelExtremaPixels> T>
T QelMax(const QelImage<T>& image) {
    const auto e =
        detail::ImageExtremes<CTaskMax<T>>(image, "QelMax:Valor indefinido por imagen vacia");
    return detail::ExtremeValue<T>(e, e.max);
}

template <QelPixelOf<QelExtremaPixels> T>
T QelMin(const QelImage<T>& image) {
    const auto e =
        detail::ImageExtremes<CTaskMin<T>>(image, "QelMin:Valor indefinido por imagen vacia");
    return detail::ExtremeValue<T>(e, e.min);
}

template <QelPixelOf<QelExtremaPixels> T>
void QelMinMax(const QelImage<T>& image, T& min, T& max) {
    const auto e =
        detail::ImageExtremes<CTaskMinMax<T>>(image, "QelMinMax:Valor indefinido por imagen vacia");
    min = detail::ExtremeValue<T>(e, e.min);
    max = detail::ExtremeValue<T>(e, e.max);
}
