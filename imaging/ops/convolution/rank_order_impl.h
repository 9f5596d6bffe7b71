// The rank-order and median filters, compiled by the rank_order_inst_*.cpp files only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "imaging/core/convert.h"
#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/convolution/rank_network.h"
#include "imaging/ops/convolution/rank_order.h"
#include "imaging/ops/convolution/shared_window_rows.h"
#include "services/kernel/exception.h"

namespace detail {

// The ascending order of the rank rule: NaN after every number, +0.0 and -0.0 equal. A strict
// weak order, so every selection stays inside its array.
template <class S>
struct RankLess {
    bool operator()(S a, S b) const {
        if constexpr (std::is_floating_point_v<S>)
            return a < b || (std::isnan(b) && !std::isnan(a));
        else
            return a < b;
    }
};

// The value at position k of a[0 .. n - 1] sorted ascending (0 <= k < n); reorders a.
template <class S>
S SelectRank(S* a, std::ptrdiff_t n, std::ptrdiff_t k) {
    std::nth_element(a, a + k, a + n, RankLess<S>{});
    return a[k];
}

// Full boxes of unsigned char from this many pixels on select by column histograms.
inline constexpr std::int64_t ByteColumnHistogramsFrom = 36;

inline void CheckPercentile(double p) {
    if (!(p >= 0.0 && p <= 100.0))
        throw KvException("QelRankOrder: the percentile is out of domain [0..100]");
}

// k = trunc(n * p * 0.01 - 0.5), in double in this order; in [0, n - 1] for p in [0, 100].
inline std::ptrdiff_t RankIndex(std::ptrdiff_t n, double p) {
    return static_cast<std::ptrdiff_t>(static_cast<double>(n) * p * 0.01 - 0.5);
}

inline std::ptrdiff_t MedianIndex(std::ptrdiff_t n) {
    return (n - 1) / 2;
}

// Every pixel of every channel of the region, in sweep order.
template <class T>
std::vector<QelStoredPixel<T>> AllPixels(const QelImage<T>& image) {
    using S = QelStoredPixel<T>;
    std::vector<S> out;
    for (QelGenericSweep1 s(image.GetRoD(), image.GetRaster()); s.GetStart1(); s.Next()) {
        const S* p = static_cast<const S*>(s.GetStart1());
        out.insert(out.end(), p, p + QelRunPixels<S>(p, s.GetEnd1()));
    }
    return out;
}

// One part of a window selection: position k of the n window values at every pixel.
template <class T>
void WindowSelectPart(const QelRoDRef& part, const QelImage<T>& result, const QelImage<T>& input,
                      const QelDisplacementArray& window, std::ptrdiff_t k) {
    using S = QelStoredPixel<T>;
    const std::int64_t* offsets = window.GetStart();
    const std::ptrdiff_t count = window.GetLength();
    std::vector<S> a(count);
    for (QelGenericSweep2 s(part, result.GetRaster(), input.GetRaster()); s.GetStart1(); s.Next()) {
        S* o = static_cast<S*>(s.GetStart1());
        const S* in = static_cast<const S*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<S>(o, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            for (std::ptrdiff_t j = 0; j < count; ++j) a[j] = in[i + offsets[j]];
            o[i] = SelectRank(a.data(), count, k);
        }
    }
}

// Position k of the window at every pixel of a part: by a network where the window is a full box
// that has one, else by a selection in a copy of the window.
template <class T>
void SelectPart(const QelRoDRef& part, const QelImage<T>& result, const QelImage<T>& input,
                const QelDisplacementArray& window, const FullBox& box, std::ptrdiff_t k) {
    if (const Network<QelStoredPixel<T>> network(box, k); network)
        network(part, result.GetRaster(), input.GetRaster(), box);
    else
        WindowSelectPart(part, result, input, window, k);
}

}  // namespace detail

// Every rank task selects each pixel's value from that pixel's own window: exact counts
// (bool, unsigned char) or a selection whose choices depend on the window's values in their
// order alone (networks, nth_element), so no value depends on the cut.

// Bool: a running count of the false pixels of the window along each run; the value at
// position k is true exactly when at most k of them are false.
class CTaskRankOrderBool : public QelTask {
public:
    static constexpr bool CutIndependent = true;
    QelImage<QelBool>* result = nullptr;
    const QelImage<QelBool>* input = nullptr;
    const QelDisplacementArray* window = nullptr;
    const QelDisplacementArray* entering = nullptr;
    const QelDisplacementArray* leaving = nullptr;
    std::int32_t k = 0;
    void Execute() override;
};

// Unsigned char: a running 256-bin histogram along each run, with the current value v and the
// count b of window values below it kept so that b <= k < b + h[v]. Full 3 x 3 and 5 x 5 boxes
// select by networks instead; full boxes of ByteColumnHistogramsFrom pixels and more by column
// histograms, which each band of rows starts over the box's rows above it (a halo).
class CTaskRankOrderByte : public QelTask {
public:
    static constexpr bool CutIndependent = true;
    QelImage<QelByte>* result = nullptr;
    const QelImage<QelByte>* input = nullptr;
    const QelDisplacementArray* window = nullptr;
    const QelDisplacementArray* entering = nullptr;
    const QelDisplacementArray* leaving = nullptr;
    std::int32_t k = 0;
    detail::FullBox box;
    void Execute() override;
};

// Short, long and double: a selection in a copy of the window at every pixel, or by networks on
// full 3 x 3 and 5 x 5 boxes.
template <class T>
class CTaskRankOrder : public QelTask {
public:
    static constexpr bool CutIndependent = true;
    QelImage<T>* result = nullptr;
    const QelImage<T>* input = nullptr;
    const QelDisplacementArray* window = nullptr;
    std::int32_t k = 0;
    detail::FullBox box;
    void Execute() override { detail::SelectPart(GetPart(), *result, *input, *window, box, k); }
};

template <class T>
class CTaskMedian : public QelTask {
public:
    static constexpr bool CutIndependent = true;
    QelImage<T>* result = nullptr;
    const QelImage<T>* input = nullptr;
    const QelDisplacementArray* window = nullptr;
    detail::FullBox box;
    void Execute() override {
        detail::SelectPart(GetPart(), *result, *input, *window, box,
                           detail::MedianIndex(window->GetLength()));
    }
};

template <class T>
class CTaskMedianMasked : public QelTask {
public:
    static constexpr bool CutIndependent = true;
    QelImage<T>* result = nullptr;
    const QelImage<T>* input = nullptr;
    const QelImage<QelBool>* mask = nullptr;
    const QelDisplacementArray* window = nullptr;
    const QelDisplacementArray* maskWindow = nullptr;
    void Execute() override {
        using S = QelStoredPixel<T>;
        const std::int64_t* offsets = window->GetStart();
        const std::int64_t* maskOffsets = maskWindow->GetStart();
        const std::ptrdiff_t count = window->GetLength();
        const QelRoDRef& inputRegion = input->GetRoD();
        std::vector<S> a(count);
        for (QelGenericSweepCoords3 s(GetPart(), result->GetRaster(), input->GetRaster(),
                                      mask->GetRaster());
             s.GetStart1(); s.Next()) {
            S* o = static_cast<S*>(s.GetStart1());
            const S* in = static_cast<const S*>(s.GetStart2());
            const unsigned char* mk = static_cast<const unsigned char*>(s.GetStart3());
            const std::ptrdiff_t n = QelRunPixels<S>(o, s.GetEnd1());
            for (std::ptrdiff_t i = 0; i < n; ++i) {
                std::ptrdiff_t m = 0;
                for (std::ptrdiff_t j = 0; j < count; ++j)
                    if (!mk[i + maskOffsets[j]]) a[m++] = in[i + offsets[j]];
                if (m > 0)
                    o[i] = detail::SelectRank(a.data(), m, detail::MedianIndex(m));
                else if (inputRegion.InP(s.GetX() + static_cast<int>(i), s.GetY(), s.GetZ(),
                                         s.GetT()))
                    o[i] = in[i];
                else
                    o[i] = S{};
            }
        }
    }
};

template <QelPixelOf<QelRankOrderPixels> T>
QelImage<T> QelRankOrder(const QelImage<T>& image, const QelImage<QelBool>& element,
                         double percentile) {
    if (element.GetCSz() != 1)
        throw KvException("QelRankOrder: Multichannel mask elements are not allowed");
    QelDisplacementArray window;
    window.FromNonZeroPixels(image.GetRaster(), element);
    detail::CheckPercentile(percentile);
    const auto k = static_cast<std::int32_t>(detail::RankIndex(window.GetLength(), percentile));
    const QelRoDRef region = detail::ShrunkByElement(image.GetRoD(), element);
    QelImage<T> result(region, image.GetCSz(), QelUndefinedPixels<T>());
    if (region.EmptyP()) return result;
    if constexpr (std::is_same_v<T, QelBool> || std::is_same_v<T, QelByte>) {
        using Task =
            std::conditional_t<std::is_same_v<T, QelBool>, CTaskRankOrderBool, CTaskRankOrderByte>;
        QelDisplacementArray entering, leaving;
        entering.FromNonZeroPixelsL2RIn(image.GetRaster(), element);
        leaving.FromNonZeroPixelsL2ROut(image.GetRaster(), element);
        const detail::FullBox box = detail::FullBoxOf(element, window);
        QelTaskArray<Task> tasks;
        // Column histograms start every band over the box's rows: parts of at least four times
        // as many rows keep that halo a small share.
        if (std::is_same_v<T, QelByte> && box.rows > 1 &&
            std::int64_t{box.cols} * box.rows >= detail::ByteColumnHistogramsFrom)
            tasks.SetMinPartExtent(4 * (box.rows - 1));
        tasks.Run(region, [&](Task& task) {
            task.result = &result, task.input = &image, task.window = &window;
            task.entering = &entering, task.leaving = &leaving, task.k = k;
            if constexpr (std::is_same_v<T, QelByte>) task.box = box;
        });
    } else {
        const detail::FullBox box = detail::FullBoxOf(element, window);
        QelRunTasks<CTaskRankOrder<T>>(region, [&](CTaskRankOrder<T>& task) {
            task.result = &result, task.input = &image, task.window = &window, task.k = k;
            task.box = box;
        });
    }
    return result;
}

template <QelPixelOf<QelRankOrderPixels> T>
T QelRankOrder(const QelImage<T>& image, double percentile) {
    detail::CheckPercentile(percentile);
    auto values = detail::AllPixels(image);
    if (values.empty()) throw KvException("QelRankOrder: It not works with empty images");
    const auto n = static_cast<std::ptrdiff_t>(values.size());
    return static_cast<T>(detail::SelectRank(values.data(), n, detail::RankIndex(n, percentile)));
}

template <QelPixelOf<QelRankOrderPixels> T>
QelImage<T> QelMedian(const QelImage<T>& image, const QelImage<QelBool>& element) {
    if (element.GetCSz() != 1)
        throw KvException("QelMedian: Multichannel mask elements are not allowed");
    if constexpr (std::is_same_v<T, QelBool> || std::is_same_v<T, QelByte>) {
        return QelRankOrder(image, element, 50.0);
    } else {
        QelDisplacementArray window;
        window.FromNonZeroPixels(image.GetRaster(), element);
        const QelRoDRef region = detail::ShrunkByElement(image.GetRoD(), element);
        QelImage<T> result(region, image.GetCSz(), QelUndefinedPixels<T>());
        if (region.EmptyP()) return result;
        const detail::FullBox box = detail::FullBoxOf(element, window);
        QelRunTasks<CTaskMedian<T>>(region, [&](CTaskMedian<T>& task) {
            task.result = &result, task.input = &image, task.window = &window, task.box = box;
        });
        return result;
    }
}

template <QelPixelOf<QelRankOrderPixels> T>
T QelMedian(const QelImage<T>& image) {
    auto values = detail::AllPixels(image);
    if (values.empty()) throw KvException("QelMedian: It not works with empty images");
    const auto n = static_cast<std::ptrdiff_t>(values.size());
    return static_cast<T>(detail::SelectRank(values.data(), n, detail::MedianIndex(n)));
}

template <QelPixelOf<QelRankOrderPixels> T>
QelImage<T> QelMedianMasked(const QelImage<T>& im, const QelImage<QelBool>& element,
                            const QelImage<QelBool>& mask) {
    if (element.GetCSz() != 1)
        throw KvException("QelMedianMasked: Multichannel structuring elements are not allowed");
    if (im.GetCSz() != mask.GetCSz())
        throw KvException("QelMedianMasked: im and mask don't have the same number of channels");
    QelDisplacementArray window, maskWindow;
    window.FromNonZeroPixels(im.GetRaster(), element);
    maskWindow.FromNonZeroPixels(mask.GetRaster(), element);
    const QelRoDRef region =
        detail::ShrunkByElement(QelRoDIntersection(im.GetRoD(), mask.GetRoD()), element);
    QelImage<T> result(region, im.GetCSz(), QelUndefinedPixels<T>());
    if (region.EmptyP()) return result;
    QelRunTasks<CTaskMedianMasked<T>>(region, [&](CTaskMedianMasked<T>& task) {
        task.result = &result, task.input = &im, task.mask = &mask;
        task.window = &window, task.maskWindow = &maskWindow;
    });
    return result;
}

template <QelPixelOf<QelRankOrderPixels> T>
T QelMedianMasked(const QelImage<T>& im, const QelImage<QelBool>& mask) {
    using S = QelStoredPixel<T>;
    if (im.GetCSz() != mask.GetCSz())
        throw KvException("QelMedianMasked: im and mask don't have the same number of channels");
    std::vector<S> values;
    const QelRoDRef common = QelRoDIntersection(im.GetRoD(), mask.GetRoD());
    for (QelGenericSweep2 s(common, im.GetRaster(), mask.GetRaster()); s.GetStart1(); s.Next()) {
        const S* p = static_cast<const S*>(s.GetStart1());
        const unsigned char* mk = static_cast<const unsigned char*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<S>(p, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < n; ++i)
            if (!mk[i]) values.push_back(p[i]);
    }
    if (values.empty()) throw KvException("QelMedianMasked: It not works with empty images");
    const auto n = static_cast<std::ptrdiff_t>(values.size());
    return static_cast<T>(detail::SelectRank(values.data(), n, detail::MedianIndex(n)));
}

#define QEL_INSTANTIATE_RANK_ORDER(T)                                                           \
    template QelImage<T> QelRankOrder<T>(const QelImage<T>&, const QelImage<QelBool>&, double); \
    template T QelRankOrder<T>(const QelImage<T>&, double);                                     \
    template QelImage<T> QelMedian<T>(const QelImage<T>&, const QelImage<QelBool>&);            \
    template T QelMedian<T>(const QelImage<T>&);                                                \
    template QelImage<T> QelMedianMasked<T>(const QelImage<T>&, const QelImage<QelBool>&,       \
                                            const QelImage<QelBool>&);                          \
    template T QelMedianMasked<T>(const QelImage<T>&, const QelImage<QelBool>&)
