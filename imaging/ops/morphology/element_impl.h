// The task classes and front-ends of the structuring-element forms (element.h), compiled once
// per pixel type and side by element_inst_*.cpp. Nothing else includes this file.
//
// Every form but the source coordinates runs one engine over its task's part: the element as
// stacks of equal runs (element_plan.h); per source row a log-step table along x, from which each
// stack takes the extreme of its run with two reads (short runs fold their few pixels directly);
// per stack its rows' extremes, folded directly when there are a few, else through a log-step
// table over the rows read twice. So a pixel costs a few vector operations per stack, however
// many true pixels the element has, and each source row is read once. The task's part is walked
// in strips of x narrow enough for the tables to stay in the cache; tables and stack rows are
// kept in rings while the walk goes down the rows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "imaging/core/convert.h"
#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/geometry/translate.h"
#include "imaging/ops/morphology/element.h"
#include "imaging/ops/morphology/element_plan.h"
#include "imaging/ops/morphology/fold.h"
#include "imaging/ops/morphology/window_extremes.h"
#include "imaging/ops/morphology/window_geometry.h"
#include "imaging/ops/stats/extrema.h"
#include "services/kernel/exception.h"
#include "services/platform/cpu.h"

namespace detail {

// What a task does beyond the element's extremes.
template <class S>
struct ElementFinish {
    // Region-keeping forms: the fold starts with the pixel's own value, or with `start`.
    bool keepRegion = false;
    bool startOwn = false;
    S start{};
    // Plain forms of doubles: a NaN at the first shift is the result.
    bool nanFirst = false;
    // The bool counting classes: 0 or 1.
    bool normalise = false;
    // Region-keeping erosions of doubles: the engine notes whether it read a NaN.
    bool detectNan = false;
};

// Where a part's scratch lies: the strip's width, the rows' strides, each source row table and
// each stack's ring in one block. It depends on the plan and the widest part only, so a batch
// makes it once and its tasks share it.
template <class S>
struct ElementLayout {
    std::int64_t strip = 0, span = 0, spanStride = 0, rowStride = 0;
    std::int64_t total = 0;               // the block's elements
    std::vector<std::int64_t> groupSlot;  // each group's first row table
    std::int64_t slots = 0;               // row tables over every group
    std::vector<std::int64_t> ringAt;     // each stack's ring in the block

    // Rows a stack keeps: none for one row (folded straight from the table), its rows for a
    // few, and their log-step levels for more.
    static std::int64_t RingRows(const ElementStack& s) {
        return s.height == 1 ? 0 : s.height * (s.rowLevel + 1);
    }

    // width: the widest part's; a strip narrower than the budget allows would only add strips.
    ElementLayout(const ElementPlan& plan, std::int64_t width) {
        const std::int64_t spanExtra = plan.xMax - plan.xMin;
        std::int64_t perColumn = 1, fixed = 0;
        for (const auto& g : plan.groups) {
            const std::int64_t rows = g.dyMax - g.dyMin + 1;
            perColumn += rows * (plan.levels + 1);
            fixed += rows * (plan.levels + 1) * spanExtra;
        }
        for (const auto& s : plan.stacks) perColumn += RingRows(s);
        const std::int64_t budget = (384 << 10) / std::int64_t{sizeof(S)};
        strip = std::min(std::max<std::int64_t>((budget - fixed) / perColumn, 64), width);
        span = strip + spanExtra;
        spanStride = ScratchStride<S>(span);
        rowStride = ScratchStride<S>(strip);
        for (const auto& g : plan.groups) {
            groupSlot.push_back(slots);
            slots += g.dyMax - g.dyMin + 1;
        }
        total = rowStride + slots * (plan.levels + 1) * spanStride;  // the identity row first
        for (const auto& s : plan.stacks) {
            ringAt.push_back(total);
            total += RingRows(s) * rowStride;
        }
    }
};

template <class T, Extreme E, ListOrder O>
class ElementEngine {
    using S = QelStoredPixel<T>;
    using P = Pick<S, E>;

public:
    ElementEngine(const ElementPlan& plan, const ElementLayout<S>& layout,
                  const QelImage<T>& source, QelImage<T>& result, const ElementFinish<S>& finish)
        : m_Plan(plan),
          m_Layout(layout),
          m_Source(source),
          m_Result(result),
          m_Finish(finish),
          m_SourceBounds(BoundsOf(source.GetRoD())) {}

    // Computes the part; returns whether a NaN was read (when asked to note it).
    bool Run(const QelRoDRef& part) {
        if (part.EmptyP() || m_Result.GetCSz() < 1) return false;
        const Bounds4 pb = BoundsOf(part);
        LayOut(pb.Extent(0));
        RunVectorLoop([&]() KV_VECTOR_BODY {
            for (std::int64_t x0 = pb.begin[0]; x0 <= pb.end[0]; x0 += m_Strip) {
                m_X0 = x0;
                m_N = std::min(m_Strip, pb.end[0] - x0 + 1);
                ++m_StripId;
                std::int64_t p[4];
                p[0] = x0;
                for (int c = 0; c < m_Result.GetCSz(); ++c)
                    for (p[3] = pb.begin[3]; p[3] <= pb.end[3]; ++p[3])
                        for (p[2] = pb.begin[2]; p[2] <= pb.end[2]; ++p[2])
                            for (p[1] = pb.begin[1]; p[1] <= pb.end[1]; ++p[1]) OutputRow(p, c);
            }
        });
        return m_SawNan;
    }

private:
    // A source row's log-step table over the strip's span.
    struct RowSlot {
        std::int64_t y = 0, z = 0, t = 0, strip = -1;
        int c = 0;
        bool outside = false;
        const S* level0 = nullptr;
        S* copy = nullptr;    // level 0 when it must be padded
        S* levels = nullptr;  // levels 1.. of the table
    };
    // A stack's rows (its runs' extremes) and their log-step levels, in a ring of `height`.
    struct StackRing {
        S* rows = nullptr;  // (rowLevel + 1) levels of height rows of m_Strip
        std::int64_t a = 0, z = 0, t = 0, strip = -1;
        int c = 0;
    };

    KV_VECTOR_BODY static std::int64_t Mod(std::int64_t v, std::int64_t m) {
        const std::int64_t r = v % m;
        return r < 0 ? r + m : r;
    }

    // The part's block, laid out as the batch's layout says; a part narrower than the layout's
    // strip builds its tables over its own width only.
    void LayOut(std::int64_t width) {
        const ElementLayout<S>& l = m_Layout;
        m_Strip = std::min(l.strip, width);
        m_Span = m_Strip + (l.span - l.strip);
        m_SpanStride = l.spanStride, m_RowStride = l.rowStride;
        m_Block.assign(static_cast<std::size_t>(l.total), P::Identity());
        S* const block = m_Block.data();
        m_Identity = block;
        m_Slots.assign(static_cast<std::size_t>(l.slots), RowSlot{});
        for (std::size_t i = 0; i < m_Slots.size(); ++i) {
            m_Slots[i].copy =
                block + m_RowStride + std::int64_t(i) * (m_Plan.levels + 1) * m_SpanStride;
            m_Slots[i].levels = m_Slots[i].copy + m_SpanStride;
        }
        m_Rings.assign(m_Plan.stacks.size(), StackRing{});
        for (std::size_t s = 0; s < m_Rings.size(); ++s) m_Rings[s].rows = block + l.ringAt[s];
    }

    KV_VECTOR_BODY bool InSource(int a, std::int64_t v) const {
        return m_SourceBounds.begin[a] <= v && v <= m_SourceBounds.end[a];
    }

    // The table of source row (y, z, t) in channel c for this strip.
    KV_VECTOR_BODY const RowSlot& Table(int group, std::int64_t y, std::int64_t z, std::int64_t t,
                                        int c) {
        const auto& g = m_Plan.groups[group];
        RowSlot& slot = m_Slots[m_Layout.groupSlot[group] + Mod(y, g.dyMax - g.dyMin + 1)];
        if (slot.strip == m_StripId && slot.y == y && slot.z == z && slot.t == t && slot.c == c)
            return slot;
        slot.strip = m_StripId, slot.y = y, slot.z = z, slot.t = t, slot.c = c;
        slot.outside = !InSource(1, y) || !InSource(2, z) || !InSource(3, t);
        if (slot.outside) return slot;
        const std::int64_t sx0 = m_SourceBounds.begin[0], sx1 = m_SourceBounds.end[0];
        const std::int64_t q[4] = {sx0, y, z, t};
        const S* row = PixelAt<const S>(m_Source.GetRaster(), q, c);
        const std::int64_t from = m_X0 + m_Plan.xMin;
        if (InSource(1, y + 1)) {
            const std::int64_t lo = std::max(from, sx0), hi = std::min(from + m_Span - 1, sx1);
            if (lo <= hi)
                PrefetchRow(row + (lo - sx0) + m_Source.GetRaster().GetLineSz(), hi - lo + 1);
        }
        if (from >= sx0 && from + m_Span - 1 <= sx1) {
            slot.level0 = row + (from - sx0);
        } else {
            PaddedCopy<P>(slot.copy, row, sx0, sx0, sx1, from, m_Span);
            slot.level0 = slot.copy;
        }
        if (m_Finish.detectNan || m_Finish.nanFirst) m_SawNan |= AnyNan(slot.level0, m_Span);
        BuildLevels<P, O>(slot.level0, m_Span, m_Plan.levels, slot.levels, m_SpanStride);
        return slot;
    }

    KV_VECTOR_BODY S* RingRow(std::size_t s, int level, std::int64_t y) {
        const ElementStack& st = m_Plan.stacks[s];
        return m_Rings[s].rows + (level * st.height + Mod(y, st.height)) * m_RowStride;
    }

    // The extreme of a stack's run on source row y, written to o or (fold) folded into it.
    KV_VECTOR_BODY void RunRow(const ElementStack& st, std::int64_t y, std::int64_t z,
                               std::int64_t t, int c, S* o, bool fold) {
        const RowSlot& slot = Table(st.group, y, z, t, c);
        if (slot.outside) {
            if (!fold) CopyRow(o, m_Identity, m_N);
            return;
        }
        ReadWindow<P, O>(o, slot.level0, slot.levels, m_SpanStride, st.xa - m_Plan.xMin,
                         st.xb - st.xa + 1, m_N, fold);
    }

    // Level j of a stack at source row y, from level j - 1.
    KV_VECTOR_BODY void LevelRow(std::size_t s, int j, std::int64_t y) {
        const std::int64_t h = std::int64_t{1} << (j - 1);
        KeepLowHigh<P, O>(RingRow(s, j, y), RingRow(s, j - 1, y), RingRow(s, j - 1, y + h), m_N);
    }

    // Folds a stack's extreme for output row p into o (writes it when first).
    KV_VECTOR_BODY void Stack(std::size_t s, const std::int64_t p[4], int c, S* o, bool first) {
        const ElementStack& st = m_Plan.stacks[s];
        const std::int64_t a = p[1] + st.dy, z = p[2] + st.dz, t = p[3] + st.dt;
        const std::int64_t hgt = st.height;
        if (hgt == 1) return RunRow(st, a, z, t, c, o, !first);
        // Bring the ring to rows a .. a + height - 1: one new row at the bottom of every level
        // when the walk moved down one row, else all of them.
        StackRing& r = m_Rings[s];
        const bool same = r.strip == m_StripId && r.z == z && r.t == t && r.c == c;
        if (same && r.a + 1 == a) {
            RunRow(st, a + hgt - 1, z, t, c, RingRow(s, 0, a + hgt - 1), false);
            for (int j = 1; j <= st.rowLevel; ++j) LevelRow(s, j, a + hgt - (std::int64_t{1} << j));
        } else if (!(same && r.a == a)) {
            for (std::int64_t y = a; y < a + hgt; ++y)
                RunRow(st, y, z, t, c, RingRow(s, 0, y), false);
            for (int j = 1; j <= st.rowLevel; ++j)
                for (std::int64_t y = a; y <= a + hgt - (std::int64_t{1} << j); ++y)
                    LevelRow(s, j, y);
        }
        r.strip = m_StripId, r.a = a, r.z = z, r.t = t, r.c = c;
        if (st.rowLevel == 0) {
            FoldRun<P, O, S>(
                o, [&](std::int64_t y) KV_VECTOR_BODY -> const S* { return RingRow(s, 0, y); }, a,
                hgt, !first, m_N);
            return;
        }
        const S* low = RingRow(s, st.rowLevel, a);
        const S* high = RingRow(s, st.rowLevel, a + hgt - (std::int64_t{1} << st.rowLevel));
        if (first)
            KeepLowHigh<P, O>(o, low, high, m_N);
        else
            FoldLowHigh<P, O>(o, low, high, m_N);
    }

    KV_VECTOR_BODY void OutputRow(std::int64_t p[4], int c) {
        S* o = PixelAt<S>(m_Result.GetRaster(), p, c);
        if (m_Plan.stacks.empty()) FillRow(o, P::Identity(), m_N);
        for (std::size_t s = 0; s < m_Plan.stacks.size(); ++s) Stack(s, p, c, o, s == 0);
        // An integer window holding the origin already holds the pixel's own value.
        if (m_Finish.keepRegion && !(m_Finish.startOwn && !std::is_floating_point_v<S>)) {
            if (m_Finish.startOwn)
                KeepStartRow<P>(o, PixelAt<const S>(m_Source.GetRaster(), p, c), m_N);
            else
                KeepStartValue<P>(o, m_Finish.start, m_N);
        }
        if (m_Finish.nanFirst && m_SawNan) {
            std::int64_t q[4];
            for (int a = 0; a < 4; ++a) q[a] = p[a] + m_Plan.first[a];
            TakeNanFirst(o, PixelAt<const S>(m_Source.GetRaster(), q, c), m_N);
        }
        if constexpr (std::is_same_v<T, QelBool>)
            if (m_Finish.normalise) NormaliseBytes(o, m_N);
    }

    const ElementPlan& m_Plan;
    const ElementLayout<S>& m_Layout;
    const QelImage<T>& m_Source;
    QelImage<T>& m_Result;
    const ElementFinish<S> m_Finish;
    const Bounds4 m_SourceBounds;
    std::int64_t m_Strip = 0, m_Span = 0, m_X0 = 0, m_N = 0, m_StripId = 0;
    std::int64_t m_SpanStride = 0, m_RowStride = 0;  // between scratch rows
    std::vector<S> m_Block;
    S* m_Identity = nullptr;
    std::vector<RowSlot> m_Slots;  // the groups' row tables, one group after the other
    std::vector<StackRing> m_Rings;
    bool m_SawNan = false;
};

template <class T, Extreme E>
bool RunElement(const ElementPlan& plan, const ElementLayout<QelStoredPixel<T>>& layout,
                const QelImage<T>& source, QelImage<T>& result,
                const ElementFinish<QelStoredPixel<T>>& finish, const QelRoDRef& part) {
    if (plan.order == ListOrder::Ascending)
        return ElementEngine<T, E, ListOrder::Ascending>(plan, layout, source, result, finish)
            .Run(part);
    return ElementEngine<T, E, ListOrder::Descending>(plan, layout, source, result, finish)
        .Run(part);
}

// The same with a layout of its own, for a caller that runs the engine once.
template <class T, Extreme E>
bool RunElement(const ElementPlan& plan, const QelImage<T>& source, QelImage<T>& result,
                const ElementFinish<QelStoredPixel<T>>& finish, const QelRoDRef& part) {
    if (part.EmptyP()) return false;
    const ElementLayout<QelStoredPixel<T>> layout(plan, BoundsOf(part).Extent(0));
    return RunElement<T, E>(plan, layout, source, result, finish, part);
}

// The element's extent along the axis a batch of the result's region is cut on, less one: the
// rows (or columns) each part reads beyond its own.
inline std::int64_t ElementHalo(const ElementPlan& plan, const QelRoDRef& region, int n) {
    if (plan.stacks.empty()) return 0;
    if (!QelCutKeepsRows(region, n, QelPartCut::Part)) return plan.xMax - plan.xMin;
    std::int64_t halo = 0;
    for (const auto& g : plan.groups) halo = std::max(halo, g.dyMax - g.dyMin);
    return halo;
}

// The task bodies of the plain forms: the direct classes and (bool, unsigned char) the counting
// ones, which hold the entering and leaving lists as well.
template <class T, Extreme E>
class PlainElementTask : public QelTask {
public:
    // Every pixel is its own window's extreme, exact and in the scan's order whichever strip
    // or table holds it, so the pixels do not depend on the cut.
    static constexpr bool CutIndependent = true;
    QelImage<T>* result = nullptr;
    const QelImage<T>* input = nullptr;
    const QelDisplacementArray* shifts = nullptr;
    const ElementPlan* plan = nullptr;
    const ElementLayout<QelStoredPixel<T>>* layout = nullptr;
    void Execute() override {
        ElementFinish<QelStoredPixel<T>> finish;
        finish.nanFirst = std::is_floating_point_v<T>;
        RunElement<T, E>(*plan, *layout, *input, *result, finish, GetPart());
    }
};

template <class T, Extreme E>
class CountingElementTask : public QelTask {
public:
    // Every pixel is its own window's extreme, exact and in the scan's order whichever strip
    // or table holds it, so the pixels do not depend on the cut.
    static constexpr bool CutIndependent = true;
    QelImage<T>* result = nullptr;
    const QelImage<T>* input = nullptr;
    const QelDisplacementArray* shifts = nullptr;
    const QelDisplacementArray* entering = nullptr;
    const QelDisplacementArray* leaving = nullptr;
    const ElementPlan* plan = nullptr;
    const ElementLayout<QelStoredPixel<T>>* layout = nullptr;
    void Execute() override {
        ElementFinish<QelStoredPixel<T>> finish;
        finish.normalise = std::is_same_v<T, QelBool>;
        RunElement<T, E>(*plan, *layout, *input, *result, finish, GetPart());
    }
};

// The region-keeping forms. reflected: the view of shift b is moved by +b (it reads p - b).
template <class T, Extreme E>
class KeepingElementTask : public QelTask {
public:
    // As the plain forms; a part that met a NaN folds shift by shift, which gives the engine's
    // bits wherever no NaN is in the window, so the cut only moves where the slow fold runs.
    static constexpr bool CutIndependent = true;
    QelImage<T>* result = nullptr;
    const QelImage<T>* input = nullptr;
    const QelImage<QelBool>* element = nullptr;
    const ElementPlan* plan = nullptr;
    const ElementLayout<QelStoredPixel<T>>* layout = nullptr;
    ElementFinish<QelStoredPixel<T>> finish;
    T start{};
    bool reflected = true;
    void Execute() override {
        const bool sawNan = RunElement<T, E>(*plan, *layout, *input, *result, finish, GetPart());
        if (!(sawNan && finish.detectNan)) return;
        // An erosion of doubles that met a NaN: the folds one shift after the other, which is
        // what gives NaN its rule.
        const QelRoDRef& part = GetPart();
        QelImage<T> mine(part, result->GetRaster());
        if (plan->originHeld)
            mine.SetPixels(*input);
        else
            mine.SetPixels(start);
        const int sign = reflected ? 1 : -1;
        for (QelGenericSweepCoords1 s(element->GetRoD(), element->GetRaster()); s.GetStart1();
             s.Next()) {
            if (s.GetC() != 0) break;
            const auto* b = static_cast<const unsigned char*>(s.GetStart1());
            const std::ptrdiff_t n = QelRunPixels<unsigned char>(b, s.GetEnd1());
            for (std::ptrdiff_t i = 0; i < n; ++i)
                if (b[i])
                    QelMinInPlace(*result,
                                  QelTranslate(*input, sign * int(s.GetX() + i), sign * s.GetY(),
                                               sign * s.GetZ(), sign * s.GetT()),
                                  part);
        }
    }
};

}  // namespace detail

// The task classes, named as failure reports show them.
template <class T>
class CTaskDilate : public detail::PlainElementTask<T, detail::Extreme::Max> {};
template <class T>
class CTaskErode : public detail::PlainElementTask<T, detail::Extreme::Min> {};
class CTaskDilateBool : public detail::CountingElementTask<QelBool, detail::Extreme::Max> {};
class CTaskErodeBool : public detail::CountingElementTask<QelBool, detail::Extreme::Min> {};
class CTaskDilateByte : public detail::CountingElementTask<QelByte, detail::Extreme::Max> {};
class CTaskErodeByte : public detail::CountingElementTask<QelByte, detail::Extreme::Min> {};

template <class T>
class CTaskDilateEx : public detail::KeepingElementTask<T, detail::Extreme::Max> {};
template <class T>
class CTaskErodeEx : public detail::KeepingElementTask<T, detail::Extreme::Min> {};
template <class T>
class CTaskMinAddEx : public detail::KeepingElementTask<T, detail::Extreme::Max> {};
template <class T>
class CTaskMinSubEx : public detail::KeepingElementTask<T, detail::Extreme::Min> {};

// The source coordinates: per true pixel, over the part that the moved input covers, a strictly
// better value takes the value image's place and writes its coordinates.
namespace detail {

template <class T, bool Max>
class CoordsTask : public QelTask {
public:
    // Each pixel folds its own shifts in the element's order, whatever part holds it.
    static constexpr bool CutIndependent = true;
    QelImage<T>* values = nullptr;
    const QelImage<T>* input = nullptr;
    QelImage<QelLong>* coords = nullptr;
    const QelImage<QelBool>* element = nullptr;
    void Execute() override {
        RunVectorLoop([this]() KV_VECTOR_BODY { Fold(); });
    }

private:
    KV_VECTOR_BODY void Fold() {
        using S = QelStoredPixel<T>;
        const QelRaster& cr = coords->GetRaster();
        const std::int64_t channel = cr.GetChannelSz();
        for (QelGenericSweepCoords1 e(element->GetRoD(), element->GetRaster()); e.GetStart1();
             e.Next()) {
            if (e.GetC() != 0) break;
            const auto* bit = static_cast<const unsigned char*>(e.GetStart1());
            const std::ptrdiff_t nb = QelRunPixels<unsigned char>(bit, e.GetEnd1());
            for (std::ptrdiff_t k = 0; k < nb; ++k) {
                if (!bit[k]) continue;
                const int bx = e.GetX() + int(k), by = e.GetY(), bz = e.GetZ(), bt = e.GetT();
                const QelImage<T> view = QelTranslate(*input, bx, by, bz, bt);
                const QelRoDRef covered = QelRoDIntersection(GetPart(), view.GetRoD());
                for (QelGenericSweepCoords3 s(covered, values->GetRaster(), view.GetRaster(), cr);
                     s.GetStart1(); s.Next()) {
                    S* val = static_cast<S*>(s.GetStart1());
                    const S* in = static_cast<const S*>(s.GetStart2());
                    QelLong* cx = static_cast<QelLong*>(s.GetStart3());
                    QelLong* cy = cx + channel;
                    QelLong* cz = cy + channel;
                    QelLong* ct = cz + channel;
                    const std::ptrdiff_t n = QelRunPixels<S>(val, s.GetEnd1());
                    const QelLong x0 = s.GetX() - bx, y = s.GetY() - by, z = s.GetZ() - bz,
                                  t = s.GetT() - bt;
                    for (std::ptrdiff_t i = 0; i < n; ++i) {
                        bool take;
                        if constexpr (Max)
                            take = in[i] > val[i];
                        else if constexpr (std::is_floating_point_v<S>)
                            take = !(in[i] >= val[i]);
                        else
                            take = in[i] < val[i];
                        val[i] = take ? in[i] : val[i];
                        cx[i] = take ? QelLong(x0 + i) : cx[i];
                        cy[i] = take ? y : cy[i];
                        cz[i] = take ? z : cz[i];
                        ct[i] = take ? t : ct[i];
                    }
                }
            }
        }
    }
};

}  // namespace detail

template <class T>
class CTaskDilateCoordsEx : public detail::CoordsTask<T, true> {};
template <class T>
class CTaskErodeCoordsEx : public detail::CoordsTask<T, false> {};

namespace detail {

inline void CheckElementChannels(const QelImage<QelBool>& element, const char* name) {
    if (element.GetCSz() > 1)
        throw KvException("%s: Multichannel structuring elements are not allowed", name);
}

// One batch of an engine class over the result's region, each part at least twice the halo
// long along the cut so that the rows read beyond a part stay a small share of it.
template <class Task, class Setup>
void RunElementBatch(const ElementPlan& plan, const QelRoDRef& region, Setup&& setup) {
    QelTaskArray<Task> tasks;
    tasks.SetMinPartExtent(static_cast<int>(std::min<std::int64_t>(
        2 * ElementHalo(plan, region, tasks.GetN()), std::numeric_limits<int>::max())));
    tasks.Run(region, std::forward<Setup>(setup));
}

// The plain forms. The shift lists are built as the tasks' fields (and for the element's
// checks); the engine reads the element's plan.
template <class T, Extreme E, class Direct, class Counting>
QelImage<T> PlainElement(const QelImage<T>& image, const QelImage<QelBool>& element, bool reflected,
                         const char* name) {
    CheckElementChannels(element, name);
    const QelRaster& raster = image.GetRaster();
    QelDisplacementArray shifts, entering, leaving;
    if (reflected)
        shifts.SymmetricFromNonZeroPixels(raster, element);
    else
        shifts.FromNonZeroPixels(raster, element);
    constexpr bool counts = !std::is_void_v<Counting>;
    if constexpr (counts) {
        if (reflected) {
            entering.SymmetricFromNonZeroPixelsL2RIn(raster, element);
            leaving.SymmetricFromNonZeroPixelsL2ROut(raster, element);
        } else {
            entering.FromNonZeroPixelsL2RIn(raster, element);
            leaving.FromNonZeroPixelsL2ROut(raster, element);
        }
    }
    const Bounds4 eb = BoundsOf(element.GetRoD());
    std::int64_t db[4], de[4];
    for (int a = 0; a < 4; ++a) {
        db[a] = reflected ? eb.end[a] : -eb.begin[a];
        de[a] = reflected ? eb.begin[a] : -eb.end[a];
    }
    QelImage<T> result(MovedSides(image.GetRoD(), db, de), image.GetCSz(), QelUndefinedPixels<T>());
    const ElementPlan plan = PlanElement(element, reflected);
    if (result.GetRoD().EmptyP()) return result;
    const ElementLayout<QelStoredPixel<T>> layout(plan, BoundsOf(result.GetRoD()).Extent(0));
    auto fill = [&](auto& task) {
        task.result = &result;
        task.input = &image;
        task.shifts = &shifts;
        task.plan = &plan;
        task.layout = &layout;
    };
    if constexpr (counts) {
        // More than twice as many shifts as runs: the counting form.
        const std::uint32_t n = shifts.GetLength(), r = entering.GetLength();
        if (n > 2u * r) {
            RunElementBatch<Counting>(plan, result.GetRoD(), [&](Counting& task) {
                fill(task);
                task.entering = &entering;
                task.leaving = &leaving;
            });
            return result;
        }
    }
    RunElementBatch<Direct>(plan, result.GetRoD(), fill);
    return result;
}

// The region-keeping forms. reflected: dilation and erosion.
template <class T, Extreme E, class Task>
QelImage<T> KeepingElement(const QelImage<T>& image, const QelImage<QelBool>& element,
                           bool reflected, const char* name) {
    CheckElementChannels(element, name);
    using S = QelStoredPixel<T>;
    const ElementPlan plan = PlanElement(element, reflected);
    T start{};
    if (!plan.originHeld) start = E == Extreme::Max ? QelMin(image) : QelMax(image);
    QelImage<T> result(image.GetRoD(), image.GetCSz(), QelUndefinedPixels<T>());
    if (result.GetRoD().EmptyP()) return result;
    const ElementLayout<S> layout(plan, BoundsOf(result.GetRoD()).Extent(0));
    RunElementBatch<Task>(plan, result.GetRoD(), [&](Task& task) {
        task.result = &result;
        task.input = &image;
        task.element = &element;
        task.plan = &plan;
        task.layout = &layout;
        task.start = start;
        task.reflected = reflected;
        auto& f = task.finish;
        f.keepRegion = true;
        f.startOwn = plan.originHeld;
        std::memcpy(&f.start, &start, sizeof(S));
        f.detectNan = std::is_floating_point_v<T> && E == Extreme::Min;
    });
    return result;
}

template <class T, Extreme E, class Task>
QelImage<QelLong> ElementCoords(const QelImage<T>& image, const QelImage<QelBool>& element,
                                const char* name) {
    CheckElementChannels(element, name);
    if (image.GetCSz() > 1) throw KvException("%s: It only allows monochannel images", name);
    QelImage<QelLong> coords = QelCoorsImage(image.GetRoD());
    const bool origin = element.GetRoD().InP(0, 0, 0, 0) &&
                        reinterpret_cast<const unsigned char&>(element(0, 0, 0, 0, 0)) != 0;
    QelImage<T> values = origin ? QelCopy(image)
                                : QelImage<T>(image.GetRoD(), image.GetCSz(),
                                              E == Extreme::Max ? QelMin(image) : QelMax(image));
    QelRunTasks<Task>(values.GetRoD(), [&](Task& task) {
        task.values = &values;
        task.input = &image;
        task.coords = &coords;
        task.element = &element;
    });
    return coords;
}

}  // namespace detail

#define QEL_ELEMENT_PLAIN(Name, E, Direct, Counting, reflected)                             \
    template <QelPixelOf<QelMorphologyPixels> T>                                            \
    QelImage<T> Name(const QelImage<T>& image, const QelImage<QelBool>& element) {          \
        using C = std::conditional_t<                                                       \
            std::is_same_v<T, QelBool>, Counting##Bool,                                     \
            std::conditional_t<std::is_same_v<T, QelByte>, Counting##Byte, void>>;          \
        return detail::PlainElement<T, detail::Extreme::E, Direct<T>, C>(image, element,    \
                                                                         reflected, #Name); \
    }

QEL_ELEMENT_PLAIN(QelDilate, Max, CTaskDilate, CTaskDilate, true)
QEL_ELEMENT_PLAIN(QelErode, Min, CTaskErode, CTaskErode, true)
QEL_ELEMENT_PLAIN(QelMinAdd, Max, CTaskDilate, CTaskDilate, false)
QEL_ELEMENT_PLAIN(QelMinSub, Min, CTaskErode, CTaskErode, false)

template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelDilateEx(const QelImage<T>& image, const QelImage<QelBool>& element) {
    return detail::KeepingElement<T, detail::Extreme::Max, CTaskDilateEx<T>>(image, element, true,
                                                                             "QelDilateEx");
}
template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelErodeEx(const QelImage<T>& image, const QelImage<QelBool>& element) {
    return detail::KeepingElement<T, detail::Extreme::Min, CTaskErodeEx<T>>(image, element, true,
                                                                            "QelErodeEx");
}
template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelMinAddEx(const QelImage<T>& image, const QelImage<QelBool>& element) {
    return detail::KeepingElement<T, detail::Extreme::Max, CTaskMinAddEx<T>>(image, element, false,
                                                                             "QelMinAddEx");
}
template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelMinSubEx(const QelImage<T>& image, const QelImage<QelBool>& element) {
    return detail::KeepingElement<T, detail::Extreme::Min, CTaskMinSubEx<T>>(image, element, false,
                                                                             "QelMinSubEx");
}

template <QelPixelOf<QelMorphologyPixels> T>
QelImage<QelLong> QelDilateCoordsEx(const QelImage<T>& image, const QelImage<QelBool>& element) {
    return detail::ElementCoords<T, detail::Extreme::Max, CTaskDilateCoordsEx<T>>(
        image, element, "QelDilateCoordsEx");
}
template <QelPixelOf<QelMorphologyPixels> T>
QelImage<QelLong> QelErodeCoordsEx(const QelImage<T>& image, const QelImage<QelBool>& element) {
    return detail::ElementCoords<T, detail::Extreme::Min, CTaskErodeCoordsEx<T>>(
        image, element, "QelErodeCoordsEx");
}

// The forms of one side (the maxima: dilations and MinAdd; the minima: erosions and MinSub), one
// file per pixel type and side. The maxima's engine runs are instantiated too, for the
// accumulating dilations (accumulate_sum.cpp), which would otherwise compile the engine once more.
#define QEL_INSTANTIATE_ELEMENT_MAX(T)                                                 \
    template bool detail::RunElement<T, detail::Extreme::Max>(                         \
        const detail::ElementPlan&, const QelImage<T>&, QelImage<T>&,                  \
        const detail::ElementFinish<QelStoredPixel<T>>&, const QelRoDRef&);            \
    template QelImage<T> QelDilate<T>(const QelImage<T>&, const QelImage<QelBool>&);   \
    template QelImage<T> QelMinAdd<T>(const QelImage<T>&, const QelImage<QelBool>&);   \
    template QelImage<T> QelDilateEx<T>(const QelImage<T>&, const QelImage<QelBool>&); \
    template QelImage<T> QelMinAddEx<T>(const QelImage<T>&, const QelImage<QelBool>&); \
    template QelImage<QelLong> QelDilateCoordsEx<T>(const QelImage<T>&, const QelImage<QelBool>&)
#define QEL_INSTANTIATE_ELEMENT_MIN(T)                                                 \
    template QelImage<T> QelErode<T>(const QelImage<T>&, const QelImage<QelBool>&);    \
    template QelImage<T> QelMinSub<T>(const QelImage<T>&, const QelImage<QelBool>&);   \
    template QelImage<T> QelErodeEx<T>(const QelImage<T>&, const QelImage<QelBool>&);  \
    template QelImage<T> QelMinSubEx<T>(const QelImage<T>&, const QelImage<QelBool>&); \
    template QelImage<QelLong> QelErodeCoordsEx<T>(const QelImage<T>&, const QelImage<QelBool>&)
