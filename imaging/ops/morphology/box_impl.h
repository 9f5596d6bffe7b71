// The passes, task classes and front-ends of the box forms (box.h), compiled once per pixel type
// by box_inst_*.cpp (per type and side). Nothing else includes this file.
//
// A pass computes, along one axis, the extreme of each window [i + f, i + l] of source
// positions (f, l the window's offsets from output position i): along x from a log-step table
// of each row, along y, z and t by van Herk blocks over whole strips of x. Positions outside the
// source region contribute nothing; region-keeping passes then fold each result after its start
// (the pixel's own value, or T's minimum). Every list order here is the order in which the
// operation is defined to scan the box's shifts, so doubles keep the scan's bits
// (window_extremes.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "imaging/core/convert.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/geometry/translate.h"
#include "imaging/ops/morphology/box.h"
#include "imaging/ops/morphology/window_extremes.h"
#include "imaging/ops/morphology/window_geometry.h"
#include "services/kernel/exception.h"

namespace detail {

// What a pass does beyond the windows' extremes.
template <class T>
struct BoxPassSetup {
    // The list order of every window along the pass's axis.
    ListOrder order = ListOrder::Descending;
    // Region-keeping passes: each pixel's fold starts with its own value (else T's minimum).
    bool keepRegion = false;
    bool startOwn = false;
    // Region-keeping erosions of doubles: windows near a NaN are folded shift by shift, in the
    // order of the translated views, skipping the own position.
    bool literalOnNan = false;
    // Plain passes of doubles. The first pass notes NaN in what it reads (sawNan); the last one
    // takes a NaN first value of the input back (fixSource at the output position plus
    // fixOffset) when the first pass saw one (fixKnown) or, being that pass, sees one itself.
    bool detectNan = false;
    bool sawNan = false;
    const QelImage<T>* fixSource = nullptr;
    std::int64_t fixOffset[4] = {0, 0, 0, 0};
    bool fixKnown = false;

    bool FixNow() const { return fixSource && (fixKnown || sawNan); }
};

// T's minimum, the start of QelDilateEx (the lowest finite double, not minus infinity).
template <class S>
constexpr S LowestPixel() {
    return std::numeric_limits<S>::lowest();
}

// The finishing touches of one output row of n pixels at position p (x = p[0]) in channel c.
template <class T, Extreme E>
KV_VECTOR_BODY inline void FinishRow(QelStoredPixel<T>* o, std::int64_t n, const std::int64_t p[4],
                                     int c, const QelImage<T>& source, const BoxPassSetup<T>& s) {
    using S = QelStoredPixel<T>;
    using P = Pick<S, E>;
    // Integer windows already hold the start: the pixel's own value, or T's minimum, which is
    // the identity every window of no pixel gives. Only doubles tell a start from its equals.
    if (std::is_floating_point_v<S> && s.keepRegion) {
        if (s.startOwn)
            KeepStartRow<P>(o, PixelAt<const S>(source.GetRaster(), p, c), n);
        else
            KeepStartValue<P>(o, LowestPixel<S>(), n);
    }
    if (s.FixNow()) {
        std::int64_t q[4];
        for (int a = 0; a < 4; ++a) q[a] = p[a] + s.fixOffset[a];
        TakeNanFirst(o, PixelAt<const S>(s.fixSource->GetRaster(), q, c), n);
    }
}

// The region-keeping erosion's shift-by-shift fold of one window: d takes v unless v is greater
// than or equal to it (a NaN on either side gives v).
template <class S>
KV_VECTOR_BODY inline void LiteralFold(S* __restrict d, const S* __restrict v, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) d[i] = v[i] >= d[i] ? d[i] : v[i];
}

// The x pass over the task's part.
template <class T, Extreme E, ListOrder O>
KV_VECTOR_BODY inline void RowPassBody(const QelRoDRef& part, QelImage<T>& result,
                                       const QelImage<T>& source, std::int64_t f, std::int64_t l,
                                       BoxPassSetup<T>& s) {
    using S = QelStoredPixel<T>;
    using P = Pick<S, E>;
    const Bounds4 pb = BoundsOf(part);
    const Bounds4 sb = BoundsOf(source.GetRoD());
    const std::int64_t X0 = pb.begin[0], X1 = pb.end[0], sx0 = sb.begin[0], sx1 = sb.end[0];
    // Shifts that reach no pixel from any output position only add the identity.
    const std::int64_t fw = std::max(f, sx0 - X1), lw = std::min(l, sx1 - X0);
    const std::int64_t L = lw - fw + 1;
    const std::int64_t chunk = std::min(std::max<std::int64_t>(4096, L), X1 - X0 + 1);
    std::vector<S> level0, table;
    std::int64_t p[4];
    for (int c = 0; c < result.GetCSz(); ++c)
        for (p[3] = pb.begin[3]; p[3] <= pb.end[3]; ++p[3])
            for (p[2] = pb.begin[2]; p[2] <= pb.end[2]; ++p[2])
                for (p[1] = pb.begin[1]; p[1] <= pb.end[1]; ++p[1]) {
                    p[0] = sx0;
                    const S* row = PixelAt<const S>(source.GetRaster(), p, c);
                    // The outputs whose windows lie inside the row read it in place; those
                    // near its ends (a region-keeping pass's) read a short padded copy.
                    const std::int64_t inner0 = std::clamp(sx0 - fw, X0, X1 + 1);
                    const std::int64_t inner1 = std::clamp(sx1 - lw, inner0 - 1, X1);
                    const std::int64_t cuts[4] = {X0, inner0, inner1 + 1, X1 + 1};
                    for (int piece = 0; piece < 3; ++piece)
                        for (std::int64_t c0 = cuts[piece]; c0 < cuts[piece + 1]; c0 += chunk) {
                            const std::int64_t n = std::min(chunk, cuts[piece + 1] - c0);
                            p[0] = c0;
                            S* o = PixelAt<S>(result.GetRaster(), p, c);
                            if (L <= 0) {
                                FillRow(o, P::Identity(), n);
                            } else {
                                const std::int64_t from = c0 + fw, span = n + L - 1;
                                const S* l0 = row + (from - sx0);
                                if (from < sx0 || from + span - 1 > sx1) {
                                    level0.resize(span);
                                    PaddedCopy<P>(level0.data(), row, sx0, sx0, sx1, from, span);
                                    l0 = level0.data();
                                }
                                const bool nan =
                                    (s.detectNan || s.literalOnNan) && AnyNan(l0, span);
                                s.sawNan |= s.detectNan && nan;
                                if (s.literalOnNan && nan) {
                                    for (std::int64_t i = 0; i < n; ++i) {
                                        const std::int64_t x = c0 + i;
                                        S h = row[x - sx0];
                                        for (std::int64_t q = std::min(x + l, sx1);
                                             q >= std::max(x + f, sx0); --q)
                                            if (q != x) LiteralFold(&h, row + (q - sx0), 1);
                                        o[i] = h;
                                    }
                                    continue;
                                }
                                RowWindows<P, O>(o, l0, 0, L, n, table);
                            }
                            FinishRow<T, E>(o, n, p, c, source, s);
                        }
                }
}

template <class T, Extreme E, ListOrder O>
void RowPass(const QelRoDRef& part, QelImage<T>& result, const QelImage<T>& source, std::int64_t f,
             std::int64_t l, BoxPassSetup<T>& s) {
    RunVectorLoop([&]() KV_VECTOR_BODY { RowPassBody<T, E, O>(part, result, source, f, l, s); });
}

// A pass along y, z or t (axis a) over the task's part, strip by strip of x.
template <class T, Extreme E, ListOrder O>
KV_VECTOR_BODY inline void StridedPassBody(const QelRoDRef& part, QelImage<T>& result,
                                           const QelImage<T>& source, int a, std::int64_t f,
                                           std::int64_t l, BoxPassSetup<T>& s) {
    using S = QelStoredPixel<T>;
    using P = Pick<S, E>;
    const Bounds4 pb = BoundsOf(part);
    const Bounds4 sb = BoundsOf(source.GetRoD());
    const std::int64_t o0 = pb.begin[a], o1 = pb.end[a], s0 = sb.begin[a], s1 = sb.end[a];
    const std::int64_t fw = std::max(f, s0 - o1), lw = std::min(l, s1 - o0);
    const std::int64_t L = lw - fw + 1;
    const std::int64_t sstep = AxisStep(source.GetRaster(), a);
    const std::int64_t dstep = AxisStep(result.GetRaster(), a);
    const std::int64_t X0 = pb.begin[0], X1 = pb.end[0];
    // Strips whose van Herk buffers stay within the cache.
    const std::int64_t strip = std::clamp<std::int64_t>(
        (256 << 10) / ((std::max<std::int64_t>(L, 1) + 2) * std::int64_t{sizeof(S)}), 64,
        X1 - X0 + 1);
    std::vector<S> scratch, fold(static_cast<std::size_t>(strip));
    // The two axes other than x and a, outermost first.
    int others[2], k = 0;
    for (int b = 3; b >= 1; --b)
        if (b != a) others[k++] = b;
    std::int64_t p[4];
    for (int c = 0; c < result.GetCSz(); ++c)
        for (p[others[0]] = pb.begin[others[0]]; p[others[0]] <= pb.end[others[0]]; ++p[others[0]])
            for (p[others[1]] = pb.begin[others[1]]; p[others[1]] <= pb.end[others[1]];
                 ++p[others[1]])
                for (std::int64_t x0 = X0; x0 <= X1; x0 += strip) {
                    const std::int64_t w = std::min(strip, X1 - x0 + 1);
                    p[0] = x0;
                    p[a] = s0;
                    const S* srcBase = PixelAt<const S>(source.GetRaster(), p, c);
                    p[a] = o0;
                    S* dstBase = PixelAt<S>(result.GetRaster(), p, c);
                    auto row = [&](std::int64_t j) KV_VECTOR_BODY -> const S* {
                        return j < s0 || j > s1 ? nullptr : srcBase + (j - s0) * sstep;
                    };
                    auto out = [&](std::int64_t i)
                                   KV_VECTOR_BODY { return dstBase + (i - o0) * dstep; };
                    if (L <= 0) {
                        for (std::int64_t i = o0; i <= o1; ++i) FillRow(out(i), P::Identity(), w);
                    } else {
                        bool nan = false;
                        if (s.detectNan || s.literalOnNan)
                            for (std::int64_t j = std::max(s0, o0 + fw); j <= std::min(s1, o1 + lw);
                                 ++j)
                                nan |= AnyNan(row(j), w);
                        s.sawNan |= s.detectNan && nan;
                        if (s.literalOnNan && nan) {
                            for (std::int64_t i = o0; i <= o1; ++i) {
                                CopyRow(fold.data(), row(i), w);
                                for (std::int64_t q = std::min(i + l, s1); q >= std::max(i + f, s0);
                                     --q)
                                    if (q != i) LiteralFold(fold.data(), row(q), w);
                                CopyRow(out(i), fold.data(), w);
                            }
                            continue;
                        }
                        ColumnWindows<P, O, S>(row, out, o0, o1, fw, lw, w, scratch);
                    }
                    for (p[a] = o0; p[a] <= o1; ++p[a])
                        FinishRow<T, E>(out(p[a]), w, p, c, source, s);
                }
}

template <class T, Extreme E, ListOrder O>
void StridedPass(const QelRoDRef& part, QelImage<T>& result, const QelImage<T>& source, int a,
                 std::int64_t f, std::int64_t l, BoxPassSetup<T>& s) {
    RunVectorLoop(
        [&]() KV_VECTOR_BODY { StridedPassBody<T, E, O>(part, result, source, a, f, l, s); });
}

// One pass of any axis; f and l are the window's offsets in positions along it.
template <class T, Extreme E>
void RunBoxPass(const QelRoDRef& part, QelImage<T>& result, const QelImage<T>& source, int axis,
                std::int64_t f, std::int64_t l, BoxPassSetup<T>& s) {
    if (part.EmptyP() || result.GetCSz() < 1) return;
    const bool ascending = s.order == ListOrder::Ascending;
    if (axis == 0) {
        if (ascending)
            RowPass<T, E, ListOrder::Ascending>(part, result, source, f, l, s);
        else
            RowPass<T, E, ListOrder::Descending>(part, result, source, f, l, s);
    } else {
        if (ascending)
            StridedPass<T, E, ListOrder::Ascending>(part, result, source, axis, f, l, s);
        else
            StridedPass<T, E, ListOrder::Descending>(part, result, source, axis, f, l, s);
    }
}

// The task bodies. Plain x pass: first and last are the window's offsets in pixels.
template <class T, Extreme E>
class PlainRowTask : public QelTask {
public:
    // Every window's extreme is exact and keeps the scan's order whatever tables or blocks
    // compute it, and the NaN rules look at a pixel's own window: the cut does not show.
    static constexpr bool CutIndependent = true;
    QelImage<T>* result = nullptr;
    const QelImage<T>* source = nullptr;
    std::int64_t first = 0, last = 0;
    BoxPassSetup<T> setup;
    void Execute() override {
        RunBoxPass<T, E>(GetPart(), *result, *source, 0, first, last, setup);
    }
};

// Plain y, z and t passes: step is the distance between neighbours along the axis in the
// source's storage block, first and last the window's offsets in elements (multiples of step).
template <class T, Extreme E>
class PlainStridedTask : public QelTask {
public:
    // Every window's extreme is exact and keeps the scan's order whatever tables or blocks
    // compute it, and the NaN rules look at a pixel's own window: the cut does not show.
    static constexpr bool CutIndependent = true;
    QelImage<T>* result = nullptr;
    const QelImage<T>* source = nullptr;
    std::int64_t step = 0, first = 0, last = 0;
    int axis = 1;
    BoxPassSetup<T> setup;
    void Execute() override {
        if (GetPart().EmptyP()) return;
        RunBoxPass<T, E>(GetPart(), *result, *source, axis, first / step, last / step, setup);
    }
};

// Region-keeping passes: first and last are the shifts applied to the source views along the
// axis (the view moved by s reads the source at p - s).
template <class T, Extreme E>
class KeepingPassTask : public QelTask {
public:
    // Every window's extreme is exact and keeps the scan's order whatever tables or blocks
    // compute it, and the NaN rules look at a pixel's own window: the cut does not show.
    static constexpr bool CutIndependent = true;
    QelImage<T>* result = nullptr;
    const QelImage<T>* source = nullptr;
    std::int64_t first = 0, last = 0;
    int axis = 0;
    BoxPassSetup<T> setup;
    void Execute() override {
        RunBoxPass<T, E>(GetPart(), *result, *source, axis, -last, -first, setup);
    }
};

}  // namespace detail

// The task classes, named as failure reports show them.
template <class T>
class CTaskDilateX : public detail::PlainRowTask<T, detail::Extreme::Max> {};
template <class T>
class CTaskDilateY : public detail::PlainStridedTask<T, detail::Extreme::Max> {};
template <class T>
class CTaskDilateZ : public detail::PlainStridedTask<T, detail::Extreme::Max> {};
template <class T>
class CTaskDilateT : public detail::PlainStridedTask<T, detail::Extreme::Max> {};
template <class T>
class CTaskErodeX : public detail::PlainRowTask<T, detail::Extreme::Min> {};
template <class T>
class CTaskErodeY : public detail::PlainStridedTask<T, detail::Extreme::Min> {};
template <class T>
class CTaskErodeZ : public detail::PlainStridedTask<T, detail::Extreme::Min> {};
template <class T>
class CTaskErodeT : public detail::PlainStridedTask<T, detail::Extreme::Min> {};

template <class T>
class CTaskDilateExX : public detail::KeepingPassTask<T, detail::Extreme::Max> {};
template <class T>
class CTaskDilateExY : public detail::KeepingPassTask<T, detail::Extreme::Max> {};
template <class T>
class CTaskDilateExZ : public detail::KeepingPassTask<T, detail::Extreme::Max> {};
template <class T>
class CTaskDilateExT : public detail::KeepingPassTask<T, detail::Extreme::Max> {};
template <class T>
class CTaskErodeExX : public detail::KeepingPassTask<T, detail::Extreme::Min> {};
template <class T>
class CTaskErodeExY : public detail::KeepingPassTask<T, detail::Extreme::Min> {};
template <class T>
class CTaskErodeExZ : public detail::KeepingPassTask<T, detail::Extreme::Min> {};
template <class T>
class CTaskErodeExT : public detail::KeepingPassTask<T, detail::Extreme::Min> {};

namespace detail {

// The box checks, axis by axis: a range that crosses, or (originInBox) one that leaves out 0.
inline void CheckBox(const QelRect& box, bool originInBox, const char* message) {
    const Bounds4 b = BoundsOf(box);
    for (int a = 0; a < 4; ++a) {
        const bool bad = originInBox ? (b.begin[a] > 0 || b.end[a] < 0) : b.begin[a] > b.end[a];
        if (bad) throw KvException("%s", message);
    }
}

// One pass's batch. The x pass owns whole rows; a pass along another axis cut into bands of
// rows reads the window's extra rows beyond each band, so its parts are at least twice as long.
// Returns how many parts ran.
template <class Task, class Setup>
int RunBoxBatch(QelTaskArray<Task>& tasks, int axis, std::int64_t extra, const QelRoDRef& region,
                Setup&& setup) {
    if (axis == 0) return tasks.Run(region, std::forward<Setup>(setup), QelPartCut::Horizontal);
    if (QelCutKeepsRows(region, tasks.GetN(), QelPartCut::Part))
        tasks.SetMinPartExtent(
            static_cast<int>(std::min<std::int64_t>(2 * extra, std::numeric_limits<int>::max())));
    return tasks.Run(region, std::forward<Setup>(setup));
}

// The plain forms: reflected reads p - b (dilation, erosion), else p + b.
template <class T, Extreme E, class TX, class TY, class TZ, class TT>
QelImage<T> PlainBox(const QelImage<T>& image, const QelRect& box, bool reflected) {
    const Bounds4 b = BoundsOf(box);
    const int sign = reflected ? -1 : 1;
    // Which axes run a pass: for NaN, the first notes and the last mends.
    int firstPass = -1, lastPass = -1;
    for (int a = 0; a < 4; ++a)
        if (b.begin[a] < b.end[a]) {
            if (firstPass < 0) firstPass = a;
            lastPass = a;
        }
    constexpr bool real = std::is_floating_point_v<T>;
    bool sawNan = false;
    QelImage<T> result = image;
    auto pass = [&]<class Task>(int a, Task*) {
        const std::int64_t f = reflected ? -b.end[a] : b.begin[a];
        const std::int64_t l = reflected ? -b.begin[a] : b.end[a];
        std::int64_t db[4] = {0, 0, 0, 0}, de[4] = {0, 0, 0, 0};
        db[a] = -f, de[a] = -l;
        const QelImage<T> source = result;
        QelImage<T> next(MovedSides(source.GetRoD(), db, de), source.GetCSz(),
                         QelUndefinedPixels<T>());
        const std::int64_t step = a == 0 ? 1 : AxisStep(source.GetRaster(), a);
        QelTaskArray<Task> tasks;
        [[maybe_unused]] const int ran =
            RunBoxBatch(tasks, a, l - f, next.GetRoD(), [&](Task& task) {
                task.result = &next;
                task.source = &source;
                task.first = f * step;
                task.last = l * step;
                if constexpr (requires { task.step; }) task.step = step, task.axis = a;
                auto& s = task.setup;
                s.order = reflected ? ListOrder::Descending : ListOrder::Ascending;
                if constexpr (real) {
                    s.detectNan = a == firstPass;
                    if (a == lastPass) {
                        s.fixSource = &image;
                        s.fixKnown = sawNan;
                        // A one-wide range after the last pass moves the finished result, so
                        // the input is read at the same place on that axis.
                        for (int k = 0; k < 4; ++k)
                            s.fixOffset[k] =
                                b.begin[k] == b.end[k] && k > lastPass ? 0 : sign * b.begin[k];
                    }
                }
            });
        if constexpr (real)
            if (a == firstPass)
                for (int i = 0; i < ran; ++i) sawNan |= tasks[i].setup.sawNan;
        result = next;
    };
    for (int a = 0; a < 4; ++a) {
        if (b.begin[a] == b.end[a]) {
            // A one-wide range moves the result: a view, no pass.
            if (b.begin[a] != 0) {
                int d[4] = {0, 0, 0, 0};
                d[a] = static_cast<int>(reflected ? b.begin[a] : -b.begin[a]);
                result = QelTranslate(result, d[0], d[1], d[2], d[3]);
            }
            continue;
        }
        if (a == 0)
            pass(a, static_cast<TX*>(nullptr));
        else if (a == 1)
            pass(a, static_cast<TY*>(nullptr));
        else if (a == 2)
            pass(a, static_cast<TZ*>(nullptr));
        else
            pass(a, static_cast<TT*>(nullptr));
    }
    return result;
}

// The region-keeping forms. dilateEx: QelDilateEx (start T's minimum, one-wide ranges off the
// origin run as passes); else the pixel's own value starts. reflected: the shifts are the box's
// (QelDilateEx, QelErodeEx), else its negation.
template <class T, Extreme E, class TX, class TY, class TZ, class TT>
QelImage<T> KeepingBox(const QelImage<T>& image, const QelRect& box, bool dilateEx,
                       bool reflected) {
    const Bounds4 b = BoundsOf(box);
    QelImage<T> result = image;
    bool passed = false;
    auto pass = [&]<class Task>(int a, Task*) {
        const std::int64_t first = reflected ? b.begin[a] : -b.end[a];
        const std::int64_t last = reflected ? b.end[a] : -b.begin[a];
        const QelImage<T> source = result;
        QelImage<T> next(source.GetRoD(), source.GetCSz(), QelUndefinedPixels<T>());
        QelTaskArray<Task> tasks;
        RunBoxBatch(tasks, a, last - first, next.GetRoD(), [&](Task& task) {
            task.result = &next;
            task.source = &source;
            task.first = first;
            task.last = last;
            task.axis = a;
            auto& s = task.setup;
            s.order = ListOrder::Descending;
            s.keepRegion = true;
            s.startOwn = !dilateEx;
            s.literalOnNan = std::is_floating_point_v<T> && E == Extreme::Min;
        });
        result = next;
        passed = true;
    };
    for (int a = 0; a < 4; ++a) {
        if (b.begin[a] == 0 && b.end[a] == 0) continue;
        if (a == 0)
            pass(a, static_cast<TX*>(nullptr));
        else if (a == 1)
            pass(a, static_cast<TY*>(nullptr));
        else if (a == 2)
            pass(a, static_cast<TZ*>(nullptr));
        else
            pass(a, static_cast<TT*>(nullptr));
    }
    // No pass ran: QelDilateEx gives the input, the others a copy.
    if (!passed && !dilateEx) return QelCopy(image);
    return result;
}

}  // namespace detail

template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelDilate(const QelImage<T>& image, const QelRect& box) {
    detail::CheckBox(box, false, "QelDilate: empty rectangle is not allowed");
    return detail::PlainBox<T, detail::Extreme::Max, CTaskDilateX<T>, CTaskDilateY<T>,
                            CTaskDilateZ<T>, CTaskDilateT<T>>(image, box, true);
}

template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelErode(const QelImage<T>& image, const QelRect& box) {
    detail::CheckBox(box, true,
                     "QelErode: empty rectangle is not allowed or origin is out of rectange");
    return detail::PlainBox<T, detail::Extreme::Min, CTaskErodeX<T>, CTaskErodeY<T>, CTaskErodeZ<T>,
                            CTaskErodeT<T>>(image, box, true);
}

template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelMinAdd(const QelImage<T>& image, const QelRect& box) {
    detail::CheckBox(box, true,
                     "QelMinAdd: empty rectangle is not allowed or origin is out of rectange");
    return detail::PlainBox<T, detail::Extreme::Max, CTaskDilateX<T>, CTaskDilateY<T>,
                            CTaskDilateZ<T>, CTaskDilateT<T>>(image, box, false);
}

template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelMinSub(const QelImage<T>& image, const QelRect& box) {
    detail::CheckBox(box, true,
                     "QelMinSub: empty rectangle is not allowed or origin is out of rectange");
    return detail::PlainBox<T, detail::Extreme::Min, CTaskErodeX<T>, CTaskErodeY<T>, CTaskErodeZ<T>,
                            CTaskErodeT<T>>(image, box, false);
}

template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelDilateEx(const QelImage<T>& image, const QelRect& box) {
    detail::CheckBox(box, false, "QelDilateEx: empty rectangle is not allowed");
    return detail::KeepingBox<T, detail::Extreme::Max, CTaskDilateExX<T>, CTaskDilateExY<T>,
                              CTaskDilateExZ<T>, CTaskDilateExT<T>>(image, box, true, true);
}

template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelMinAddEx(const QelImage<T>& image, const QelRect& box) {
    detail::CheckBox(box, true,
                     "QelMinAddEx: empty rectangle is not allowed or origin is out of rectange");
    return detail::KeepingBox<T, detail::Extreme::Max, CTaskDilateExX<T>, CTaskDilateExY<T>,
                              CTaskDilateExZ<T>, CTaskDilateExT<T>>(image, box, false, false);
}

template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelErodeEx(const QelImage<T>& image, const QelRect& box) {
    detail::CheckBox(box, true,
                     "QelErodeEx: empty rectangle is not allowed or origin is out of rectange");
    return detail::KeepingBox<T, detail::Extreme::Min, CTaskErodeExX<T>, CTaskErodeExY<T>,
                              CTaskErodeExZ<T>, CTaskErodeExT<T>>(image, box, false, true);
}

template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelMinSubEx(const QelImage<T>& image, const QelRect& box) {
    detail::CheckBox(box, true,
                     "QelMinSubEx: empty rectangle is not allowed or origin is out of rectange");
    return detail::KeepingBox<T, detail::Extreme::Min, CTaskErodeExX<T>, CTaskErodeExY<T>,
                              CTaskErodeExZ<T>, CTaskErodeExT<T>>(image, box, false, false);
}

// The forms of one side (the maxima: dilations and MinAdd; the minima: erosions and MinSub), one
// file per pixel type and side.
#define QEL_INSTANTIATE_BOX_MAX(T)                                           \
    template QelImage<T> QelDilate<T>(const QelImage<T>&, const QelRect&);   \
    template QelImage<T> QelMinAdd<T>(const QelImage<T>&, const QelRect&);   \
    template QelImage<T> QelDilateEx<T>(const QelImage<T>&, const QelRect&); \
    template QelImage<T> QelMinAddEx<T>(const QelImage<T>&, const QelRect&)
#define QEL_INSTANTIATE_BOX_MIN(T)                                          \
    template QelImage<T> QelErode<T>(const QelImage<T>&, const QelRect&);   \
    template QelImage<T> QelMinSub<T>(const QelImage<T>&, const QelRect&);  \
    template QelImage<T> QelErodeEx<T>(const QelImage<T>&, const QelRect&); \
    template QelImage<T> QelMinSubEx<T>(const QelImage<T>&, const QelRect&)
