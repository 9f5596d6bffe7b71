// The windowed statistics, compiled per image type by windowed_inst_*.cpp. Nothing else includes
// this file.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/convolution/conv.h"
#include "imaging/ops/convolution/separable.h"
#include "imaging/ops/convolution/shared_conv_rows.h"
#include "imaging/ops/convolution/shared_window_rows.h"
#include "imaging/ops/convolution/window_sum.h"
#include "imaging/ops/pointwise/sqr.h"
#include "imaging/ops/stats/sums.h"
#include "imaging/ops/stats/windowed.h"
#include "imaging/ops/stats/windowed_box.h"
#include "imaging/ops/stats/windowed_mask.h"
#include "services/kernel/exception.h"
#include "services/platform/cpu.h"

namespace detail {

template <WindowStatistic W>
constexpr const char* WindowChannelMessage() {
    if constexpr (W == WindowStatistic::Mean)
        return "QelMean only allows a mask with one channel";
    else if constexpr (W == WindowStatistic::Deviation)
        return "QelStdDeviation only allows a mask with one channel";
    else
        return "QelVariance only allows a mask with one channel";
}

// The window sums S1 (of w·v) and S2 (of w·v², made only when asked for), in S, and the total
// weight N.
template <class S, class N>
struct WindowSums {
    QelImage<S> s1, s2;
    N n{};
};

// A mask: window sums in 32-bit long for integer images, in double for double ones; N counts the
// true pixels.
template <class T>
auto MakeWindowSums(const QelImage<T>& image, const QelImage<QelBool>& mask, bool second) {
    using S = QelSumResult<T>;
    WindowSums<S, double> sums;
    sums.s1 = QelSum<S, T>(image, mask);
    if (second) sums.s2 = QelSum<S, S>(QelSqr<S, T>(image), mask);
    sums.n = static_cast<double>(QelSum<QelLong, QelBool>(mask));
    return sums;
}

// Weights W or a kernel of W: convolutions in W, the image squared in W; N is the weights' sum or
// the kernel's Sum(0).
template <class W>
W WindowTotal(const QelImage<W>& weights) {
    return QelSum<W, W>(weights);
}
template <class W>
W WindowTotal(const QelKernel<W>& kernel) {
    return kernel.Sum(0);
}
template <class T, template <class> class Window, class W>
auto MakeWindowSums(const QelImage<T>& image, const Window<W>& window, bool second) {
    WindowSums<W, W> sums;
    sums.s1 = QelConv<W, T>(image, window);
    if (second) sums.s2 = QelConv<W, W>(QelSqr<W, T>(image), window);
    sums.n = WindowTotal(window);
    return sums;
}

// One result pixel from its sums, by the same operations in the same order as the composition
// of whole-image operations: S1 (and S2) converted to double where long; mean S1 / N; variance
// S2 - (S1 · S1) / N, then / N; deviation N · S2 - S1 · S1, the larger of that and 0 (NaN gives
// 0), then its root, / N, left to RootsOver over a run of such radicands. With a long N (long
// weights and kernels) the deviation's N · S2 - S1 · S1 is formed in 64 bits from the 32-bit
// sums.
template <WindowStatistic W, class S, class N>
KV_VECTOR_BODY inline double WindowValue(S s1, S s2, N n) {
    const double nd = static_cast<double>(n);
    const double a = static_cast<double>(s1);
    if constexpr (W == WindowStatistic::Mean) {
        return a / nd;
    } else if constexpr (W == WindowStatistic::Variance) {
        return (static_cast<double>(s2) - a * a / nd) / nd;
    } else if constexpr (std::is_same_v<N, QelLong>) {
        const std::int64_t d = std::int64_t{n} * s2 - std::int64_t{s1} * s1;
        return static_cast<double>(d > 0 ? d : 0);
    } else {
        const double d = nd * static_cast<double>(s2) - a * a;
        return d > 0.0 ? d : 0.0;
    }
}

// The deviation's last steps over a run of radicands (none negative or NaN): the correctly
// rounded root, / nd, in the vectors of the chosen build (the same operations on each lane; the
// library is compiled without errno for roots, so the roots vectorise).
inline void RootsOver(double* o, std::ptrdiff_t n, double nd) {
    RunVectorLoop([&]() KV_VECTOR_BODY {
        for (std::ptrdiff_t i = 0; i < n; ++i) o[i] = std::sqrt(o[i]) / nd;
    });
}

template <WindowStatistic W, class S, class N>
class CTaskWindowStatistic : public QelTask {
public:
    QelImage<QelReal>* result = nullptr;
    const WindowSums<S, N>* sums = nullptr;

    void Execute() override {
        const N n = sums->n;
        if constexpr (W == WindowStatistic::Mean) {
            for (QelGenericSweep2 s(GetPart(), result->GetRaster(), sums->s1.GetRaster());
                 s.GetStart1(); s.Next()) {
                double* o = static_cast<double*>(s.GetStart1());
                const S* s1 = static_cast<const S*>(s.GetStart2());
                const std::ptrdiff_t k = QelRunPixels<double>(o, s.GetEnd1());
                for (std::ptrdiff_t i = 0; i < k; ++i) o[i] = WindowValue<W, S, N>(s1[i], S{}, n);
            }
        } else {
            for (QelGenericSweep3 s(GetPart(), result->GetRaster(), sums->s1.GetRaster(),
                                    sums->s2.GetRaster());
                 s.GetStart1(); s.Next()) {
                double* o = static_cast<double*>(s.GetStart1());
                const S* s1 = static_cast<const S*>(s.GetStart2());
                const S* s2 = static_cast<const S*>(s.GetStart3());
                const std::ptrdiff_t k = QelRunPixels<double>(o, s.GetEnd1());
                for (std::ptrdiff_t i = 0; i < k; ++i) o[i] = WindowValue<W, S, N>(s1[i], s2[i], n);
                if constexpr (W == WindowStatistic::Deviation)
                    RootsOver(o, k, static_cast<double>(n));
            }
        }
    }
};

// Double images under a mask: the window sums and the combine step in one pass, run by run in
// chunks: S1 slid straight into the result, S2 slid over the squares formed on the fly into a
// chunk of its own, then the combine over the chunk. The sums are QelSum's (its lists, its
// choice of sliding, its restarts counted from the region's first pixel, chunks ending on
// restart pixels), so every value is the composition's, without the images of squares and sums.
template <WindowStatistic W>
class CTaskMaskStatistic : public QelTask {
public:
    QelImage<QelReal>* result = nullptr;
    const QelImage<QelReal>* image = nullptr;
    const MaskLists* lists = nullptr;
    double n = 0;

    void Execute() override {
#if defined(__x86_64__)
        if (W == WindowStatistic::Mean && SmallMaskMeanP(*lists))
            return SmallMaskMeanPart(GetPart(), *result, *image, *lists, n);
        if (lists->SlideP() && VectorBuildP(VectorBuild::Widest))
            return MaskStatisticWidestPart(W, GetPart(), *result, *image, *lists, n);
#endif
        constexpr std::ptrdiff_t Chunk = 1024;
        static_assert(Chunk % WindowRestart<QelReal> == 0);
        const WindowOffsets full = Offsets(lists->full), enter = Offsets(lists->enter),
                            leave = Offsets(lists->leave);
        const bool slide = lists->SlideP();
        const int originX = result->GetRoD().BeginX();
        const auto sums = [&]<bool Squares>(double* o, const double* in, std::ptrdiff_t m,
                                            std::ptrdiff_t phase) {
            if (slide)
                SlidingWindowRun<QelReal, Squares>(o, in, m, full, enter, leave, phase);
            else
                DirectWindowRun<QelReal, Squares>(o, in, m, full);
        };
        double s2[Chunk];
        for (QelGenericSweepCoords2 s(GetPart(), result->GetRaster(), image->GetRaster());
             s.GetStart1(); s.Next()) {
            double* o = static_cast<double*>(s.GetStart1());
            const double* in = static_cast<const double*>(s.GetStart2());
            const std::ptrdiff_t k = QelRunPixels<double>(o, s.GetEnd1());
            const std::ptrdiff_t phase = static_cast<std::ptrdiff_t>(s.GetX()) - originX;
            for (std::ptrdiff_t c = 0; c < k;) {
                const std::ptrdiff_t m =
                    std::min(k - c, Chunk - (phase + c) % WindowRestart<QelReal>);
                double* oc = o + c;
                sums.template operator()<false>(oc, in + c, m, phase + c);
                if constexpr (W == WindowStatistic::Mean) {
                    for (std::ptrdiff_t i = 0; i < m; ++i) oc[i] = oc[i] / n;
                } else {
                    sums.template operator()<true>(s2, in + c, m, phase + c);
                    for (std::ptrdiff_t i = 0; i < m; ++i)
                        oc[i] = WindowValue<W, double, double>(oc[i], s2[i], n);
                    if constexpr (W == WindowStatistic::Deviation) RootsOver(oc, m, n);
                }
                c += m;
            }
        }
    }
};

template <WindowStatistic W>
QelImage<QelReal> MaskStatistic(const QelImage<QelReal>& image, const QelImage<QelBool>& mask) {
    MaskLists lists;
    lists.Build(image.GetRaster(), mask);
    QelImage<QelReal> result(ShrunkByElement(image.GetRoD(), mask), image.GetCSz(),
                             QelUndefinedPixels<QelReal>());
    if (result.GetRoD().EmptyP()) return result;
    const double n = static_cast<double>(QelSum<QelLong, QelBool>(mask));
    using Task = CTaskMaskStatistic<W>;
    QelRunTasks<Task>(result.GetRoD(), [&](Task& task) {
        task.result = &result, task.image = &image, task.lists = &lists, task.n = n;
    });
    return result;
}

// Double weights: the window sums and the combine step in one pass. Each task takes its part
// in bands of rows; for a band it squares the input rows under the band's windows into a buffer
// of its own, as QelSqr<QelReal, T> squares them (the value converted to double, times itself),
// builds the weights' list against that buffer and, run by run, writes S1 straight into the
// result, S2 into a run buffer and the combine over the run. Both sums are QelConv's runs with
// QelConv's lists, so every value is the composition's, without the images of squares and sums.
template <WindowStatistic W, class T>
class CTaskWeightsStatistic : public QelTask {
public:
    QelImage<QelReal>* result = nullptr;
    const QelImage<T>* image = nullptr;
    const QelImage<QelReal>* weights = nullptr;
    const QelDisplacementValueArray<QelReal>* list = nullptr;  // against the image's raster
    double n = 0;

    // The squares buffer holds about this many pixels (2 MB) when the rows allow.
    static constexpr std::int64_t BandPixels = std::int64_t{1} << 18;

    void Execute() override {
        using S = QelStoredPixel<T>;
        const QelRoDRef& part = GetPart();
        if (part.EmptyP()) return;
        const bool wide = VectorBuildP(VectorBuild::Wide);
        const QelRaster& out = result->GetRaster();
        const std::int64_t line = image->GetRaster().GetLineSz();
        const ConvGrid grid = ConvGridOf(*list, line);
        constexpr std::int64_t P = sizeof(double);
        // S1 of a group of runs straight into the result.
        const auto sums = [&](const auto& starts, int rows, std::ptrdiff_t m, double** o) {
            for (int r = 0; r < rows; ++r) o[r] = reinterpret_cast<double*>(starts[0][r]);
            ConvRowsOf(o, reinterpret_cast<const S*>(starts[1][0]), line, rows, m, *list, grid,
                       false, wide);
        };
        if constexpr (W == WindowStatistic::Mean) {
            QelGenericSweep2 s(part, out, image->GetRaster());
            const std::int64_t lines[2] = {out.GetLineSz() * P, line * std::int64_t{sizeof(S)}};
            ForRunGroups(
                s, lines,
                [](const QelGenericSweep2& s, char** run) {
                    run[0] = static_cast<char*>(s.GetStart1());
                    run[1] = static_cast<char*>(s.GetStart2());
                    return QelRunPixels<double>(static_cast<double*>(s.GetStart1()), s.GetEnd1());
                },
                [&](const auto& starts, int rows, std::ptrdiff_t m) {
                    double* o[ConvRowRuns];
                    sums(starts, rows, m, o);
                    for (int r = 0; r < rows; ++r)
                        for (std::ptrdiff_t i = 0; i < m; ++i) o[r][i] = o[r][i] / n;
                });
            return;
        }
        const int csz = result->GetCSz();
        const QelRect p = part.Rect(), k = weights->GetRoD().Rect(), f = image->GetRoD().Rect();
        // A band of output rows reads input rows y - k.EndY .. y - k.BeginY (and likewise in
        // x, z and t), cut to the image's box.
        const auto reads = [](int b, int e, int kb, int ke, int fb, int fe) {
            return std::pair<int, int>{
                static_cast<int>(std::max<std::int64_t>(std::int64_t{b} - ke, fb)),
                static_cast<int>(std::min<std::int64_t>(std::int64_t{e} - kb, fe))};
        };
        const auto [bx, ex] = reads(p.BeginX, p.EndX, k.BeginX, k.EndX, f.BeginX, f.EndX);
        const std::int64_t kh = std::int64_t{k.EndY} - k.BeginY + 1,
                           plane = (std::int64_t{ex} - bx + 1) * csz *
                                   (std::int64_t{k.EndZ} - k.BeginZ + 1) *
                                   (std::int64_t{k.EndT} - k.BeginT + 1);
        // Rows per band: a whole number of row groups where more than one group fits.
        std::int64_t fit = BandPixels / plane - (kh - 1);
        if (fit > ConvRowRuns) fit -= fit % ConvRowRuns;
        const int rows =
            static_cast<int>(std::clamp<std::int64_t>(fit, 1, std::int64_t{p.EndY} - p.BeginY + 1));
        const std::ptrdiff_t width = p.EndX - p.BeginX + 1;
        std::vector<double> squares(static_cast<std::size_t>(plane * (rows + kh - 1))),
            s2(static_cast<std::size_t>(width * ConvRowRuns));
        QelDisplacementValueArray<QelReal> squareList;
        for (int t = p.BeginT; t <= p.EndT; ++t)
            for (int z = p.BeginZ; z <= p.EndZ; ++z)
                for (int y = p.BeginY; y <= p.EndY; y += rows) {
                    const QelRect rect{p.BeginX, y, z, t, p.EndX, std::min(y + (rows - 1), p.EndY),
                                       z,        t};
                    const QelRoDRef band = QelRoDIntersection(part, QelRoDRef(rect));
                    if (band.EmptyP()) continue;
                    const auto [by, ey] =
                        reads(rect.BeginY, rect.EndY, k.BeginY, k.EndY, f.BeginY, f.EndY);
                    const auto [bz, ez] = reads(z, z, k.BeginZ, k.EndZ, f.BeginZ, f.EndZ);
                    const auto [bt, et] = reads(t, t, k.BeginT, k.EndT, f.BeginT, f.EndT);
                    const QelRect box{bx, by, bz, bt, ex, ey, ez, et};
                    const QelRaster raster(box, csz, QelPixelType::Real, squares.data());
                    const QelRoDRef filled = QelRoDIntersection(image->GetRoD(), QelRoDRef(box));
                    for (QelGenericSweep2 s(filled, raster, image->GetRaster()); s.GetStart1();
                         s.Next()) {
                        double* o = static_cast<double*>(s.GetStart1());
                        const S* in = static_cast<const S*>(s.GetStart2());
                        const std::ptrdiff_t m = QelRunPixels<double>(o, s.GetEnd1());
                        for (std::ptrdiff_t i = 0; i < m; ++i) {
                            const double v = static_cast<double>(in[i]);
                            o[i] = v * v;
                        }
                    }
                    squareList.SymmetricFromNonZeroPixels(raster, *weights);
                    const std::int64_t squareLine = raster.GetLineSz();
                    const ConvGrid squareGrid = ConvGridOf(squareList, squareLine);
                    QelGenericSweep3 s(band, out, image->GetRaster(), raster);
                    const std::int64_t lines[3] = {out.GetLineSz() * P,
                                                   line * std::int64_t{sizeof(S)}, squareLine * P};
                    ForRunGroups(
                        s, lines,
                        [](const QelGenericSweep3& s, char** run) {
                            run[0] = static_cast<char*>(s.GetStart1());
                            run[1] = static_cast<char*>(s.GetStart2());
                            run[2] = static_cast<char*>(s.GetStart3());
                            return QelRunPixels<double>(static_cast<double*>(s.GetStart1()),
                                                        s.GetEnd1());
                        },
                        [&](const auto& starts, int rows, std::ptrdiff_t m) {
                            double* o[ConvRowRuns];
                            sums(starts, rows, m, o);
                            double* q[ConvRowRuns];
                            for (int r = 0; r < rows; ++r) q[r] = s2.data() + r * width;
                            ConvRowsOf(q, reinterpret_cast<const double*>(starts[2][0]), squareLine,
                                       rows, m, squareList, squareGrid, false, wide);
                            for (int r = 0; r < rows; ++r) {
                                for (std::ptrdiff_t i = 0; i < m; ++i)
                                    o[r][i] = WindowValue<W, double, double>(o[r][i], q[r][i], n);
                                if constexpr (W == WindowStatistic::Deviation)
                                    RootsOver(o[r], m, n);
                            }
                        });
                }
    }
};

template <WindowStatistic W, class T>
QelImage<QelReal> WeightsStatistic(const QelImage<T>& image, const QelImage<QelReal>& weights) {
    QelDisplacementValueArray<QelReal> list;
    list.SymmetricFromNonZeroPixels(image.GetRaster(), weights);
    QelImage<QelReal> result(KernelImageRegion(image.GetRoD(), weights.GetRoD(), true),
                             image.GetCSz(), QelUndefinedPixels<QelReal>());
    if (result.GetRoD().EmptyP()) return result;
    const double n = WindowTotal(weights);
    using Task = CTaskWeightsStatistic<W, T>;
    QelRunTasks<Task>(result.GetRoD(), [&](Task& task) {
        task.result = &result, task.image = &image, task.weights = &weights, task.list = &list,
        task.n = n;
    });
    return result;
}

// The one-pass form with the statistic's last steps.
template <WindowStatistic W, class A, class T, class N, class Combine>
QelImage<QelReal> BoxWindowOf(const QelImage<T>& image, const QelRect& box, N n,
                              const Combine& combine) {
    const double nd = static_cast<double>(n);
    return BoxStatistic<A, W != WindowStatistic::Mean>(
        image, box, combine, [nd](double* o, std::ptrdiff_t k) KV_VECTOR_BODY {
            if constexpr (W == WindowStatistic::Deviation) RootsOver(o, k, nd);
        });
}

// Integer images over box windows of ones in one pass (windowed_box.h), where that gives the
// same bits: masks and long weights always (32-bit sums wrap alike), double weights while every
// double sum is exact (below 2^53: at most 2^22 terms of squares below 2^31, long images only for
// the mean, at most 2^21 terms). Kernels and other windows take the general path.
template <WindowStatistic W, class T, class Window>
std::optional<QelImage<QelReal>> BoxWindowStatistic(const QelImage<T>& image,
                                                    const Window& window) {
    constexpr bool Second = W != WindowStatistic::Mean;
    if constexpr (!std::is_integral_v<T> || std::is_same_v<Window, QelKernel<QelLong>> ||
                  std::is_same_v<Window, QelKernel<QelReal>>) {
        return std::nullopt;
    } else {
        if (typeid(image.GetRoD().RoD()) != typeid(QelRoDRect)) return std::nullopt;
        using P = typename Window::PixelType;
        const std::optional<QelRect> box = OnesBox(window, !std::is_same_v<P, QelBool>);
        if (!box) return std::nullopt;
        if constexpr (std::is_same_v<P, QelBool>) {
            const double n = static_cast<double>(QelSum<QelLong, QelBool>(window));
            return BoxWindowOf<W, std::uint32_t>(
                image, *box, n, [n](std::uint32_t s1, std::uint32_t s2) KV_VECTOR_BODY {
                    return WindowValue<W>(static_cast<QelLong>(s1), static_cast<QelLong>(s2), n);
                });
        } else if constexpr (std::is_same_v<P, QelLong>) {
            const QelLong n = WindowTotal(window);
            return BoxWindowOf<W, std::uint32_t>(
                image, *box, n, [n](std::uint32_t s1, std::uint32_t s2) KV_VECTOR_BODY {
                    return WindowValue<W>(static_cast<QelLong>(s1), static_cast<QelLong>(s2), n);
                });
        } else {
            const std::uint64_t k = (std::uint64_t(std::int64_t{box->EndX} - box->BeginX) + 1) *
                                    (std::uint64_t(std::int64_t{box->EndY} - box->BeginY) + 1);
            constexpr bool Wide = std::is_same_v<T, QelLong>;
            if (Wide ? Second || k > (1u << 21) : k > (1u << 22)) return std::nullopt;
            const double n = WindowTotal(window);
            // The largest square of a term (bool pixels are read as their stored byte): 32-bit
            // sums when every sum fits 31 bits.
            constexpr std::uint64_t top =
                std::is_same_v<T, QelShort> ? std::uint64_t{1} << 30 : 255 * 255;
            if (!Wide && k * top < (std::uint64_t{1} << 31))
                return BoxWindowOf<W, std::uint32_t>(
                    image, *box, n, [n](std::uint32_t s1, std::uint32_t s2) KV_VECTOR_BODY {
                        return WindowValue<W>(static_cast<double>(static_cast<std::int32_t>(s1)),
                                              static_cast<double>(s2), n);
                    });
            return BoxWindowOf<W, std::uint64_t>(
                image, *box, n, [n](std::uint64_t s1, std::uint64_t s2) KV_VECTOR_BODY {
                    return WindowValue<W>(static_cast<double>(static_cast<std::int64_t>(s1)),
                                          static_cast<double>(s2), n);
                });
        }
    }
}

template <WindowStatistic W, class T, class Window>
QelImage<QelReal> WindowStatisticOf(const QelImage<T>& image, const Window& window) {
    if (window.GetCSz() != 1) throw KvException("%s", WindowChannelMessage<W>());
    if (auto box = BoxWindowStatistic<W>(image, window)) return std::move(*box);
    if constexpr (std::is_same_v<T, QelReal> && std::is_same_v<Window, QelImage<QelBool>>)
        return MaskStatistic<W>(image, window);
    if constexpr (std::is_same_v<Window, QelImage<QelReal>>)
        return WeightsStatistic<W>(image, window);
    const auto sums = MakeWindowSums(image, window, W != WindowStatistic::Mean);
    using Sums = std::remove_const_t<decltype(sums)>;
    using S = typename decltype(Sums::s1)::PixelType;
    using Task = CTaskWindowStatistic<W, S, decltype(Sums::n)>;
    // Double sums by a mask or a weight image are fresh images of the result's shape, which is
    // written over them, each pixel from its own sums.
    QelImage<QelReal> result;
    if constexpr (std::is_same_v<S, QelReal> && !std::is_same_v<Window, QelKernel<QelReal>>)
        result = sums.s1;
    else
        result =
            QelImage<QelReal>(sums.s1.GetRoD(), sums.s1.GetCSz(), QelUndefinedPixels<QelReal>());
    QelRunTasks<Task>(result.GetRoD(), [&](Task& task) {
        task.result = &result;
        task.sums = &sums;
    });
    return result;
}

}  // namespace detail

#define QEL_WINDOW_DEFINE_(Name, Statistic, Pixels, Window)                                  \
    template <QelPixelOf<Pixels> T>                                                          \
    QelImage<QelReal> Name(const QelImage<T>& image, const Window& window) {                 \
        return detail::WindowStatisticOf<detail::WindowStatistic::Statistic>(image, window); \
    }
#define QEL_WINDOW_DEFINE_ALL_(Name, Statistic)                                  \
    QEL_WINDOW_DEFINE_(Name, Statistic, QelWindowPixels, QelImage<QelBool>)      \
    QEL_WINDOW_DEFINE_(Name, Statistic, QelWindowLongPixels, QelImage<QelLong>)  \
    QEL_WINDOW_DEFINE_(Name, Statistic, QelWindowPixels, QelImage<QelReal>)      \
    QEL_WINDOW_DEFINE_(Name, Statistic, QelWindowLongPixels, QelKernel<QelLong>) \
    QEL_WINDOW_DEFINE_(Name, Statistic, QelWindowPixels, QelKernel<QelReal>)

QEL_WINDOW_DEFINE_ALL_(QelMean, Mean)
QEL_WINDOW_DEFINE_ALL_(QelStdDeviation, Deviation)
QEL_WINDOW_DEFINE_ALL_(QelVariance, Variance)

// The members of an image type T with a window type.
#define QEL_WINDOW_INSTANTIATE_WITH_(T, Window)                                       \
    template QelImage<QelReal> QelMean<T>(const QelImage<T>&, const Window&);         \
    template QelImage<QelReal> QelStdDeviation<T>(const QelImage<T>&, const Window&); \
    template QelImage<QelReal> QelVariance<T>(const QelImage<T>&, const Window&)
// Masks and double windows.
#define QEL_WINDOW_INSTANTIATE(T)                       \
    QEL_WINDOW_INSTANTIATE_WITH_(T, QelImage<QelBool>); \
    QEL_WINDOW_INSTANTIATE_WITH_(T, QelImage<QelReal>); \
    QEL_WINDOW_INSTANTIATE_WITH_(T, QelKernel<QelReal>)
// Long windows.
#define QEL_WINDOW_INSTANTIATE_LONG(T)                  \
    QEL_WINDOW_INSTANTIATE_WITH_(T, QelImage<QelLong>); \
    QEL_WINDOW_INSTANTIATE_WITH_(T, QelKernel<QelLong>)
