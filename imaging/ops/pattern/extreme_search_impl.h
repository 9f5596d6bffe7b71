// The extreme and value searches and binning by maximum, compiled once per pixel type by
// extreme_search_inst.cpp. Nothing else includes this file.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "imaging/core/convert.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/pattern/extreme_search.h"
#include "services/kernel/exception.h"

namespace detail {

// The direction of a search: Beyond(a, b) when a is strictly better than b.
struct Largest {
    template <class S>
    static bool Beyond(S a, S b) {
        return a > b;
    }
    template <class S>
    static constexpr S Worst() {
        return std::is_floating_point_v<S> ? -std::numeric_limits<S>::infinity()
                                           : std::numeric_limits<S>::lowest();
    }
};
struct Smallest {
    template <class S>
    static bool Beyond(S a, S b) {
        return a < b;
    }
    template <class S>
    static constexpr S Worst() {
        return std::is_floating_point_v<S> ? std::numeric_limits<S>::infinity()
                                           : std::numeric_limits<S>::max();
    }
};

// NaN, for the double searches: a pixel that is never taken.
template <class S>
bool NotANumber(S v) {
    if constexpr (std::is_floating_point_v<S>)
        return std::isnan(v);
    else
        return false;
}

// The first best pixel of a part: the part's first pixel, replaced only by a strictly better
// one, NaN pixels passed over (a part of NaN only keeps its first pixel). Each run's best is
// found first, with a loop compilers vectorise, and only the run holding the part's best is
// searched for the first pixel of that value.
template <class Order, class S>
void SearchPart(const QelRoDRef& part, const QelRaster& raster, S& value, const S*& pixel) {
    const S* first = nullptr;
    const S* bestRun = nullptr;
    std::ptrdiff_t bestN = 0;
    S best = Order::template Worst<S>();
    for (QelGenericSweep1 s(part, raster); s.GetStart1(); s.Next()) {
        const S* p = static_cast<const S*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<S>(p, s.GetEnd1());
        if (!first) first = p;
        S m = Order::template Worst<S>();
        for (std::ptrdiff_t k = 0; k < n; ++k) m = Order::Beyond(p[k], m) ? p[k] : m;
        // A run whose best is the worst value itself holds it, or holds only NaN.
        if (!bestRun && m == Order::template Worst<S>() &&
            std::none_of(p, p + n, [m](S v) { return v == m; }))
            continue;
        if (!bestRun || Order::Beyond(m, best)) best = m, bestRun = p, bestN = n;
    }
    if (!bestRun) {
        value = *first;
        pixel = first;
        return;
    }
    pixel = std::find(bestRun, bestRun + bestN, best);
    value = best;
}

template <class Order, class T>
class SearchTask : public QelTask {
public:
    using S = QelStoredPixel<T>;
    const QelImage<T>* image = nullptr;
    S value{};
    const S* pixel = nullptr;
    void Execute() override { SearchPart<Order>(GetPart(), image->GetRaster(), value, pixel); }
};

// Runs the tasks over the image's region and folds their candidates in task order.
template <class Task, class Order, class T>
QelBasePoint<int> SearchExtreme(const QelImage<T>& image, const char* channelMessage,
                                const char* emptyMessage) {
    if (image.GetCSz() != 1) throw KvException("%s", channelMessage);
    if (image.GetRoD().EmptyP()) throw KvException("%s", emptyMessage);
    QelTaskArray<Task> tasks;
    // Failed tasks are reported and the last failure rethrown by the pattern.
    const int n = tasks.Run(
        image.GetRoD(), [&image](Task& task) { task.image = &image; }, QelPartCut::Part, true);
    const Task* winner = &tasks[0];
    for (int i = 1; i < n; ++i) {
        const Task& t = tasks[i];
        if (NotANumber(t.value)) continue;
        if (NotANumber(winner->value) || Order::Beyond(t.value, winner->value)) winner = &t;
    }
    return image.GetRaster().AddressCoord(winner->pixel);
}

}  // namespace detail

template <class T>
class CTaskSearchMax : public detail::SearchTask<detail::Largest, T> {};
template <class T>
class CTaskSearchMin : public detail::SearchTask<detail::Smallest, T> {};

template <QelPixelOf<QelExtremeSearchPixels> T>
QelBasePoint<int> QelSearchMax(const QelImage<T>& image) {
    return detail::SearchExtreme<CTaskSearchMax<T>, detail::Largest>(
        image, "QelSearchMax: It only allows single channel images",
        "QelSearchMax: It not works width empty images");
}

template <QelPixelOf<QelExtremeSearchPixels> T>
QelBasePoint<int> QelSearchMin(const QelImage<T>& image) {
    return detail::SearchExtreme<CTaskSearchMin<T>, detail::Smallest>(
        image, "QelSearchMin: It only allows images of a one channel",
        "QelSearchMin: It not works width empty images");
}

template <QelPixelOf<QelSearchEqualPixels> T>
bool QelSearchEqual(const QelImage<T>& image, T value, QelBasePoint<int>& point) {
    if (image.GetCSz() != 1)
        throw KvException("QelSearchEqual: only it allows images of a one channel");
    for (QelGenericSweep1 s(image.GetRoD(), image.GetRaster()); s.GetStart1(); s.Next()) {
        const T* p = static_cast<const T*>(s.GetStart1());
        const T* end = p + QelRunPixels<T>(p, s.GetEnd1());
        const T* hit = std::find(p, end, value);
        if (hit != end) {
            const QelBasePoint<int> at = image.GetRaster().AddressCoord(hit);
            point = QelBasePoint<int>{at.x, at.y, 0, 0};
            return true;
        }
    }
    return false;
}

template <QelPixelOf<QelExtremeSearchPixels> T>
QelImage<T> BinningByMax(const QelImage<T>& image, int size) {
    using S = QelStoredPixel<T>;
    const QelRoDRef& r = image.GetRoD();
    if (!QelIsRoDRect(r.RoD()))
        throw KvException("BinningByMax only accepts images with rectangular RoD");
    if (size < 1) throw KvException("BinningByMax only accepts size greater than zero");
    const QelRect box{r.BeginX() / size, r.BeginY() / size, r.BeginZ() / size, r.BeginT() / size,
                      r.EndX() / size,   r.EndY() / size,   r.EndZ() / size,   r.EndT() / size};
    QelImage<T> result(box, image.GetCSz(), T{});
    if (r.EmptyP()) return result;

    // Source coordinate v of an axis beginning at b goes to position b / size + (v - b) / size;
    // positions past the result's end (possible with negative begins) are left out.
    const auto position = [size](int v, int b) { return b / size + (v - b) / size; };
    const QelRaster& out = result.GetRaster();
    for (QelGenericSweepCoords1 s(r, image.GetRaster()); s.GetStart1(); s.Next()) {
        const int y = position(s.GetY(), r.BeginY()), z = position(s.GetZ(), r.BeginZ()),
                  t = position(s.GetT(), r.BeginT());
        if (y > box.EndY || z > box.EndZ || t > box.EndT) continue;
        const S* p = static_cast<const S*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<S>(p, s.GetEnd1());
        S* o = static_cast<S*>(out.PixelAddress(box.BeginX, y, z, t, s.GetC()));
        const std::ptrdiff_t blocks = std::min<std::ptrdiff_t>(
            (n + size - 1) / size, std::ptrdiff_t(box.EndX) - box.BeginX + 1);
        for (std::ptrdiff_t b = 0; b < blocks; ++b) {
            const S* q = p + b * size;
            const std::ptrdiff_t m = std::min<std::ptrdiff_t>(size, n - b * size);
            S v = o[b];
            for (std::ptrdiff_t k = 0; k < m; ++k) v = q[k] > v ? q[k] : v;
            o[b] = v;
        }
    }
    return result;
}
