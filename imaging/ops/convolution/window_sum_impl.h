// Neighbourhood sums by mask, box and region, compiled by window_sum_inst_*.cpp only.
#pragma once

#include <cstdint>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/convolution/shared_window_rows.h"
#include "imaging/ops/convolution/window_sum.h"
#include "services/kernel/exception.h"

namespace detail {

inline int NegatedBound(int v) {
    return static_cast<int>(0u - static_cast<std::uint32_t>(v));
}

// The mask tasks' body: every run of the part summed directly or slid along x.
template <class R, class T>
void MaskSumPart(const QelRoDRef& part, const QelImage<R>& result, const QelImage<T>& image,
                 const WindowOffsets& full, const WindowOffsets* enter,
                 const WindowOffsets* leave) {
    using S = QelStoredPixel<T>;
    const int originX = result.GetRoD().BeginX();
    for (QelGenericSweepCoords2 s(part, result.GetRaster(), image.GetRaster()); s.GetStart1();
         s.Next()) {
        R* o = static_cast<R*>(s.GetStart1());
        const S* in = static_cast<const S*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<R>(o, s.GetEnd1());
        if (enter)
            SlidingWindowRun<R>(o, in, n, full, *enter, *leave,
                                static_cast<std::ptrdiff_t>(s.GetX()) - originX);
        else
            DirectWindowRun<R>(o, in, n, full);
    }
}

// One axis pass of the box form along y, z or t (axis 1, 2 or 3), row after row: a row is the
// row before plus the row entering the window minus the row leaving it, and a direct sum at the
// part's first row; floating sums take a direct sum every WindowRestart rows counted from the
// region's first row, and a part that starts between two brings the row before it from the
// last of them, so no value depends on where a part begins.
template <class R>
void AxisSumPart(const QelRoDRef& part, const QelImage<R>& result, const QelImage<R>& source,
                 int axis, int begin, int end) {
    if (part.EmptyP()) return;
    using Acc = WindowAcc<R>;
    constexpr std::int64_t Restart = WindowRestart<R>;
    const QelRect box = part.Rect();
    const QelRaster& out = result.GetRaster();
    const QelRaster& src = source.GetRaster();
    const std::int64_t srcStep = axis == 1   ? src.GetLineSz()
                                 : axis == 2 ? src.GetPlaneSz()
                                             : src.GetFrameSz();
    const std::int64_t outStep = axis == 1   ? out.GetLineSz()
                                 : axis == 2 ? out.GetPlaneSz()
                                             : out.GetFrameSz();
    const std::ptrdiff_t w = static_cast<std::ptrdiff_t>(box.EndX) - box.BeginX + 1;
    const bool running = end - begin + 1 > 2;
    const QelBasePoint<int> origin = result.GetRoD().Begin();
    const int regionBegin = axis == 1 ? origin.y : axis == 2 ? origin.z : origin.t;
    // row = the window's sum at s (the source at the row's coordinates); row += entering - leaving.
    const auto direct = [&](R* row, const R* s) {
        const R* first = s + begin * srcStep;
        for (std::ptrdiff_t i = 0; i < w; ++i) row[i] = first[i];
        for (int k = begin + 1; k <= end; ++k) {
            const R* r = s + k * srcStep;
            for (std::ptrdiff_t i = 0; i < w; ++i)
                row[i] = static_cast<R>(static_cast<Acc>(row[i]) + static_cast<Acc>(r[i]));
        }
    };
    const auto slide = [&](R* row, const R* before, const R* s) {
        const R* enter = s + end * srcStep;
        const R* leave = s + (begin - 1) * srcStep;
        for (std::ptrdiff_t i = 0; i < w; ++i)
            row[i] = static_cast<R>(static_cast<Acc>(before[i]) + static_cast<Acc>(enter[i]) -
                                    static_cast<Acc>(leave[i]));
    };
    std::vector<R> lead;
    // The axes in the order they are walked: the two others outside, the pass's axis inside.
    const int lo[4] = {box.BeginX, box.BeginY, box.BeginZ, box.BeginT};
    const int hi[4] = {box.EndX, box.EndY, box.EndZ, box.EndT};
    int outer1 = 3, outer2 = axis == 3 ? 1 : 2;
    if (axis == 3) outer1 = 2;
    if (axis == 2) outer2 = 1;
    int p[4] = {box.BeginX, 0, 0, 0};
    for (int c = 0; c < result.GetCSz(); ++c)
        for (p[outer1] = lo[outer1]; p[outer1] <= hi[outer1]; ++p[outer1])
            for (p[outer2] = lo[outer2]; p[outer2] <= hi[outer2]; ++p[outer2])
                for (p[axis] = lo[axis]; p[axis] <= hi[axis]; ++p[axis]) {
                    R* o = static_cast<R*>(out.PixelAddress(p[0], p[1], p[2], p[3], c));
                    const R* s = static_cast<const R*>(src.PixelAddress(p[0], p[1], p[2], p[3], c));
                    const std::int64_t since = std::int64_t(p[axis]) - regionBegin;
                    const bool first = p[axis] == lo[axis];
                    if (!running || since % Restart == 0 || (first && Restart == INT64_MAX)) {
                        direct(o, s);
                    } else if (first) {
                        // From the last restart before the part, kept aside.
                        const std::int64_t back = since % Restart;
                        lead.resize(static_cast<std::size_t>(w));
                        direct(lead.data(), s - back * srcStep);
                        for (std::int64_t k = back - 1; k > 0; --k)
                            slide(lead.data(), lead.data(), s - k * srcStep);
                        slide(o, lead.data(), s);
                    } else {
                        slide(o, o - outStep, s);
                    }
                }
}

}  // namespace detail

// The x and y passes of a planar box at once, over its part of the result: the x sums of the
// rows the part needs are computed once each into a ring of rows, and the y sums run over the
// ring. The values are those of the two passes one after the other, without the image between
// them.
//
// Every sum task gives the same bits however its region is cut: long sums are exact in any
// order, and floating running sums restart where the region's first pixel (row) says, a part
// sliding from the restart before it.
template <class R, class T>
class CTaskSumXY : public QelTask {
public:
    static constexpr bool CutIndependent = true;
    QelImage<R>* result = nullptr;
    const QelImage<T>* image = nullptr;
    QelRect window{};

    void Execute() override {
        using namespace detail;
        using S = QelStoredPixel<T>;
        using Acc = WindowAcc<R>;
        constexpr std::int64_t Restart = WindowRestart<R>;
        if (GetPart().EmptyP()) return;
        const QelRect box = GetPart().Rect();
        const QelBasePoint<int> origin = result->GetRoD().Begin();
        const std::ptrdiff_t w = static_cast<std::ptrdiff_t>(box.EndX) - box.BeginX + 1;
        const int bx = window.BeginX, ex = window.EndX, by = window.BeginY, ey = window.EndY;
        // The x window's lists, as the x pass has them.
        std::vector<std::int64_t> fullX;
        for (std::int64_t k = bx; k <= ex; ++k) fullX.push_back(k);
        const std::int64_t in[1] = {ex}, out[1] = {bx};
        const WindowOffsets full{fullX.data(), static_cast<std::ptrdiff_t>(fullX.size())};
        const WindowOffsets entering{in, 1}, leaving{out, 1};
        const bool slideX = fullX.size() > 2, running = ey - by + 1 > 2;
        const std::ptrdiff_t phase = static_cast<std::ptrdiff_t>(box.BeginX) - origin.x;
        const int rows = ey - by + 2;
        std::vector<R> ring(static_cast<std::size_t>(rows) * static_cast<std::size_t>(w));
        std::vector<R> lead(static_cast<std::size_t>(w));
        const QelRaster& src = image->GetRaster();
        const QelRaster& dst = result->GetRaster();
        for (int c = 0; c < result->GetCSz(); ++c)
            for (int t = box.BeginT; t <= box.EndT; ++t)
                for (int z = box.BeginZ; z <= box.EndZ; ++z) {
                    // Floating sums restart every few dozen rows from the region's first row: a
                    // part that starts between two brings its row before from the last of them.
                    int first = box.BeginY;
                    if (running && Restart != INT64_MAX)
                        first -= static_cast<int>((std::int64_t(box.BeginY) - origin.y) % Restart);
                    const int base = first + by;
                    int done = base;
                    const auto xs = [&](int r) {
                        for (; done <= r; ++done) {
                            R* row =
                                ring.data() + static_cast<std::ptrdiff_t>(done - base) % rows * w;
                            const S* p =
                                static_cast<const S*>(src.PixelAddress(box.BeginX, done, z, t, c));
                            if (slideX)
                                SlidingWindowRun<R>(row, p, w, full, entering, leaving, phase);
                            else
                                DirectWindowRun<R>(row, p, w, full);
                        }
                        return ring.data() + static_cast<std::ptrdiff_t>(r - base) % rows * w;
                    };
                    const R* before = nullptr;
                    for (int y = first; y <= box.EndY; ++y) {
                        R* o = y < box.BeginY
                                   ? lead.data()
                                   : static_cast<R*>(dst.PixelAddress(box.BeginX, y, z, t, c));
                        const bool restart =
                            !running || y == first || (std::int64_t(y) - origin.y) % Restart == 0;
                        if (restart) {
                            const R* top = xs(y + by);
                            for (std::ptrdiff_t i = 0; i < w; ++i) o[i] = top[i];
                            for (int k = by + 1; k <= ey; ++k) {
                                const R* r = xs(y + k);
                                for (std::ptrdiff_t i = 0; i < w; ++i)
                                    o[i] = static_cast<R>(static_cast<Acc>(o[i]) +
                                                          static_cast<Acc>(r[i]));
                            }
                        } else {
                            const R* enter = xs(y + ey);
                            const R* leave = xs(y + by - 1);
                            for (std::ptrdiff_t i = 0; i < w; ++i)
                                o[i] = static_cast<R>(static_cast<Acc>(before[i]) +
                                                      static_cast<Acc>(enter[i]) -
                                                      static_cast<Acc>(leave[i]));
                        }
                        before = o;
                    }
                }
    }
};

template <class R, class T>
class CTaskSum1 : public QelTask {
public:
    static constexpr bool CutIndependent = true;
    const QelImage<T>* image = nullptr;
    QelImage<R>* result = nullptr;
    const QelDisplacementArray* full = nullptr;
    void Execute() override {
        detail::MaskSumPart(GetPart(), *result, *image, detail::Offsets(*full), nullptr, nullptr);
    }
};

template <class R, class T>
class CTaskSumSC1 : public QelTask {
public:
    static constexpr bool CutIndependent = true;
    const QelImage<T>* image = nullptr;
    QelImage<R>* result = nullptr;
    const QelDisplacementArray* full = nullptr;
    const QelDisplacementArray* enter = nullptr;
    const QelDisplacementArray* leave = nullptr;
    void Execute() override {
        const detail::WindowOffsets in = detail::Offsets(*enter), out = detail::Offsets(*leave);
        detail::MaskSumPart(GetPart(), *result, *image, detail::Offsets(*full), &in, &out);
    }
};

template <class R, class T>
class CTaskSum2 : public QelTask {
public:
    static constexpr bool CutIndependent = true;
    const QelImage<T>* image = nullptr;
    QelImage<R>* result = nullptr;
    const QelDisplacementArray* full0 = nullptr;
    const QelDisplacementArray* full1 = nullptr;
    void Execute() override {
        detail::MaskSumPart(GetPart(), *result, *image, detail::Offsets(*full0, *full1), nullptr,
                            nullptr);
    }
};

template <class R, class T>
class CTaskSumSC2 : public QelTask {
public:
    static constexpr bool CutIndependent = true;
    const QelImage<T>* image = nullptr;
    QelImage<R>* result = nullptr;
    const detail::MaskLists* lists0 = nullptr;
    const detail::MaskLists* lists1 = nullptr;
    void Execute() override {
        const detail::WindowOffsets in = detail::Offsets(lists0->enter, lists1->enter);
        const detail::WindowOffsets out = detail::Offsets(lists0->leave, lists1->leave);
        detail::MaskSumPart(GetPart(), *result, *image, detail::Offsets(lists0->full, lists1->full),
                            &in, &out);
    }
};

// The x pass of the box form: out(x) = in(x + begin) + ... + in(x + end).
template <class R, class T>
class CTaskSumX : public QelTask {
public:
    static constexpr bool CutIndependent = true;
    QelImage<R>* result = nullptr;
    const QelImage<T>* image = nullptr;
    int begin = 0, end = 0;
    void Execute() override {
        std::vector<std::int64_t> full;
        for (std::int64_t k = begin; k <= end; ++k) full.push_back(k);
        const std::int64_t in[1] = {end}, out[1] = {begin};
        const detail::WindowOffsets window{full.data(), static_cast<std::ptrdiff_t>(full.size())};
        const detail::WindowOffsets entering{in, 1}, leaving{out, 1};
        const bool slide = full.size() > 2;
        detail::MaskSumPart(GetPart(), *result, *image, window, slide ? &entering : nullptr,
                            slide ? &leaving : nullptr);
    }
};

// The y, z and t passes of the box form share one body: out(p) = source(p + begin·step) + ...
// + source(p + end·step), step being the source's step along the axis.
template <class R, class T, int Axis>
class CTaskSumAxis : public QelTask {
    static_assert(std::is_same_v<R, T>, "the axis passes read the previous pass");

public:
    static constexpr bool CutIndependent = true;
    QelImage<R>* result = nullptr;
    const QelImage<R>* source = nullptr;
    int begin = 0, end = 0;
    void Execute() override { detail::AxisSumPart(GetPart(), *result, *source, Axis, begin, end); }
};
template <class R, class T>
class CTaskSumY : public CTaskSumAxis<R, T, 1> {};
template <class R, class T>
class CTaskSumZ : public CTaskSumAxis<R, T, 2> {};
template <class R, class T>
class CTaskSumT : public CTaskSumAxis<R, T, 3> {};

template <class R, QelSumPixel<R> T>
QelImage<R> QelSum(const QelImage<T>& image, const QelImage<QelBool>& mask) {
    const int channels = mask.GetCSz();
    if (channels != 1 && channels != 2)
        throw KvException("QelSum only allows a mask with one or two channels");
    detail::MaskLists lists[2];
    for (int c = 0; c < channels; ++c)
        lists[c].Build(image.GetRaster(), channels == 1 ? mask : mask.Channel(c));
    const QelRect m = mask.GetRoD().Rect();
    using detail::NegatedBound;
    const QelRoDRef region =
        QelRoDDisplaceSides(image.GetRoD(), NegatedBound(m.BeginX), NegatedBound(m.BeginY),
                            NegatedBound(m.BeginZ), NegatedBound(m.BeginT), NegatedBound(m.EndX),
                            NegatedBound(m.EndY), NegatedBound(m.EndZ), NegatedBound(m.EndT));
    QelImage<R> result(region, image.GetCSz(), QelUndefinedPixels<R>());
    if (region.EmptyP()) return result;

    std::uint64_t f = 0, e = 0;
    for (int c = 0; c < channels; ++c)
        f += lists[c].full.GetLength(), e += lists[c].enter.GetLength();
    const bool slide = f > 2 * e;
    if (channels == 1 && slide) {
        QelRunTasks<CTaskSumSC1<R, T>>(region, [&](CTaskSumSC1<R, T>& task) {
            task.image = &image, task.result = &result;
            task.full = &lists[0].full, task.enter = &lists[0].enter, task.leave = &lists[0].leave;
        });
    } else if (channels == 1) {
        QelRunTasks<CTaskSum1<R, T>>(region, [&](CTaskSum1<R, T>& task) {
            task.image = &image, task.result = &result, task.full = &lists[0].full;
        });
    } else if (slide) {
        QelRunTasks<CTaskSumSC2<R, T>>(region, [&](CTaskSumSC2<R, T>& task) {
            task.image = &image, task.result = &result, task.lists0 = &lists[0];
            task.lists1 = &lists[1];
        });
    } else {
        QelRunTasks<CTaskSum2<R, T>>(region, [&](CTaskSum2<R, T>& task) {
            task.image = &image, task.result = &result;
            task.full0 = &lists[0].full, task.full1 = &lists[1].full;
        });
    }
    return result;
}

namespace detail {

// One pass of the box form along y, z or t over the current image.
template <class R, class Task>
QelImage<R> AxisSumPass(const QelImage<R>& cur, int axis, int begin, int end) {
    int db[4] = {0, 0, 0, 0}, de[4] = {0, 0, 0, 0};
    db[axis] = NegatedBound(begin), de[axis] = NegatedBound(end);
    const QelRoDRef region =
        QelRoDDisplaceSides(cur.GetRoD(), db[0], db[1], db[2], db[3], de[0], de[1], de[2], de[3]);
    QelImage<R> out(region, cur.GetCSz(), QelUndefinedPixels<R>());
    if (region.EmptyP()) return out;
    QelTaskArray<Task> tasks;
    // Along y, a part's first row is a direct sum of the window's rows (its halo).
    if (axis == 1) tasks.SetMinPartExtent(4 * (end - begin));
    tasks.Run(region, [&](Task& task) {
        task.result = &out, task.source = &cur, task.begin = begin, task.end = end;
    });
    return out;
}

}  // namespace detail

template <class R, QelSumPixel<R> T>
QelImage<R> QelSum(const QelImage<T>& image, const QelRect& rect) {
    if (rect.BeginX > rect.EndX || rect.BeginY > rect.EndY || rect.BeginZ > rect.EndZ ||
        rect.BeginT > rect.EndT)
        throw KvException("QelSum: empty rectangle is not allowed");
    using detail::NegatedBound;
    if (rect.BeginZ == 0 && rect.EndZ == 0 && rect.BeginT == 0 && rect.EndT == 0 &&
        (rect.BeginX != 0 || rect.EndX != 0) && (rect.BeginY != 0 || rect.EndY != 0)) {
        // A planar box: both passes at once.
        const QelRoDRef region = QelRoDDisplaceSides(
            image.GetRoD(), NegatedBound(rect.BeginX), NegatedBound(rect.BeginY), 0, 0,
            NegatedBound(rect.EndX), NegatedBound(rect.EndY), 0, 0);
        QelImage<R> result(region, image.GetCSz(), QelUndefinedPixels<R>());
        if (!region.EmptyP()) {
            // No least part extent: measured, it cost the 2048 x 2048 sum a third on 8 threads,
            // and the parts a small batch's work pays for already keep its halo a small share.
            QelRunTasks<CTaskSumXY<R, T>>(region, [&](CTaskSumXY<R, T>& task) {
                task.result = &result, task.image = &image, task.window = rect;
            });
        }
        return result;
    }
    QelImage<R> cur;
    if (rect.BeginX == 0 && rect.EndX == 0) {
        if constexpr (std::is_same_v<R, T>)
            cur = image;
        else
            cur = static_cast<QelImage<R>>(image);
    } else {
        const QelRoDRef region = QelRoDDisplaceSides(image.GetRoD(), NegatedBound(rect.BeginX), 0,
                                                     0, 0, NegatedBound(rect.EndX), 0, 0, 0);
        cur = QelImage<R>(region, image.GetCSz(), QelUndefinedPixels<R>());
        if (!region.EmptyP())
            QelRunTasks<CTaskSumX<R, T>>(region, [&](CTaskSumX<R, T>& task) {
                task.result = &cur, task.image = &image;
                task.begin = rect.BeginX, task.end = rect.EndX;
            });
    }
    if (rect.BeginY != 0 || rect.EndY != 0)
        cur = detail::AxisSumPass<R, CTaskSumY<R, R>>(cur, 1, rect.BeginY, rect.EndY);
    if (rect.BeginZ != 0 || rect.EndZ != 0)
        cur = detail::AxisSumPass<R, CTaskSumZ<R, R>>(cur, 2, rect.BeginZ, rect.EndZ);
    if (rect.BeginT != 0 || rect.EndT != 0)
        cur = detail::AxisSumPass<R, CTaskSumT<R, R>>(cur, 3, rect.BeginT, rect.EndT);
    return cur;
}

template <class R, QelSumPixel<R> T>
QelImage<R> QelSum(const QelImage<T>& image, const QelRoDRef& region) {
    if (typeid(region.RoD()) == typeid(QelRoDRect)) return QelSum<R, T>(image, region.Rect());
    return QelSum<R, T>(image, QelImage<QelBool>(region, 1, true));
}

#define QEL_INSTANTIATE_WINDOW_SUM(T)                                                        \
    template QelImage<QelSumResult<T>> QelSum<QelSumResult<T>, T>(const QelImage<T>&,        \
                                                                  const QelImage<QelBool>&); \
    template QelImage<QelSumResult<T>> QelSum<QelSumResult<T>, T>(const QelImage<T>&,        \
                                                                  const QelRect&);           \
    template QelImage<QelSumResult<T>> QelSum<QelSumResult<T>, T>(const QelImage<T>&,        \
                                                                  const QelRoDRef&)
