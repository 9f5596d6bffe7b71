// The extended convolution, compiled by conv_ex_inst_*.cpp only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "imaging/core/convert.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/convolution/conv_ex.h"
#include "imaging/ops/geometry/translate.h"
#include "services/kernel/exception.h"
#include "services/platform/cpu.h"

namespace detail {

// A task adds the kernel's terms into bands of its part of about this many bytes (every plane
// and channel of the band's rows), one band after another, so that a band stays in the cache
// while every term goes over it.
inline constexpr std::int64_t ConvExBandBytes = std::int64_t{256} << 10;

// One non-zero kernel pixel: the input moved by the pixel's (x, y), the box the moved input
// covers, and the weight.
template <class O, class I>
struct ConvExTerm {
    QelImage<I> moved;
    QelRect box;
    O weight;
};

// The box where both boxes lie; BeginX > EndX when they do not meet.
inline QelRect BoxIntersection(const QelRect& a, const QelRect& b) {
    QelRect r{std::max(a.BeginX, b.BeginX), std::max(a.BeginY, b.BeginY),
              std::max(a.BeginZ, b.BeginZ), std::max(a.BeginT, b.BeginT),
              std::min(a.EndX, b.EndX),     std::min(a.EndY, b.EndY),
              std::min(a.EndZ, b.EndZ),     std::min(a.EndT, b.EndT)};
    if (r.BeginY > r.EndY || r.BeginZ > r.EndZ || r.BeginT > r.EndT) r.EndX = r.BeginX - 1;
    return r;
}

// Sets every pixel of the image in the box (inside its region) to value.
template <class O>
void FillBox(const QelImage<O>& image, const QelRect& box, O value) {
    for (QelGenericSweep1 s(QelRoDRef(box), image.GetRaster()); s.GetStart1(); s.Next())
        std::fill(static_cast<O*>(s.GetStart1()), static_cast<O*>(s.GetEnd1()) + 1, value);
}

// Sets to value every pixel of the image's box outer (inside its region) that lies outside the
// box inner (within outer, or empty): the slabs before and after inner along t, then z, y and x,
// each axis cutting what lies between the slabs of the one before.
template <class O>
void FillOutside(const QelImage<O>& image, const QelRect& outer, const QelRect& inner, O value) {
    const auto fill = [&](const QelRect& box) {
        if (box.BeginX <= box.EndX && box.BeginY <= box.EndY && box.BeginZ <= box.EndZ &&
            box.BeginT <= box.EndT)
            FillBox(image, box, value);
    };
    if (inner.BeginX > inner.EndX) return fill(outer);
    QelRect rest = outer;
    const auto cut = [&](int QelRect::*begin, int QelRect::*end) {
        QelRect below = rest, above = rest;
        below.*end = inner.*begin - 1;
        above.*begin = inner.*end + 1;
        fill(below);
        fill(above);
        rest.*begin = inner.*begin, rest.*end = inner.*end;
    };
    cut(&QelRect::BeginT, &QelRect::EndT);
    cut(&QelRect::BeginZ, &QelRect::EndZ);
    cut(&QelRect::BeginY, &QelRect::EndY);
    cut(&QelRect::BeginX, &QelRect::EndX);
}

// result + weight × input, in the arithmetic of the pair; a long result truncated at once.
template <class O, class S>
KV_VECTOR_BODY inline O ConvExAdd(O r, O w, S v) {
    if constexpr (std::is_same_v<O, QelLong>) {
        if constexpr (std::is_same_v<S, QelSReal>)
            return TruncateToLong(static_cast<QelSReal>(r) + static_cast<QelSReal>(w) * v);
        else if constexpr (std::is_same_v<S, QelReal>)
            return TruncateToLong(static_cast<QelReal>(r) + static_cast<QelReal>(w) * v);
        else
            return static_cast<QelLong>(
                static_cast<std::uint32_t>(r) +
                static_cast<std::uint32_t>(w) *
                    static_cast<std::uint32_t>(static_cast<std::int32_t>(v)));
    } else if constexpr (std::is_same_v<O, QelSReal> && std::is_same_v<S, QelReal>) {
        return static_cast<QelSReal>(static_cast<QelReal>(r) + static_cast<QelReal>(w) * v);
    } else {
        return r + w * static_cast<O>(v);
    }
}

}  // namespace detail

// Every kernel term over its part of the result: each pixel adds the terms whose moved input
// reaches it one by one in the kernel's sweep order, from 0, whatever the part, so the result
// does not depend on the cut.
template <class O, class I>
class CTaskConvEx2 : public QelTask {
public:
    static constexpr bool CutIndependent = true;
    QelImage<O>* result = nullptr;
    const std::vector<detail::ConvExTerm<O, I>>* terms = nullptr;

    void Execute() override {
        if (GetPart().EmptyP()) return;
        const QelRect part = GetPart().Rect();
        const std::int64_t rowBytes =
            std::int64_t{part.EndX - part.BeginX + 1} * (part.EndZ - part.BeginZ + 1) *
            (part.EndT - part.BeginT + 1) * result->GetCSz() * std::int64_t{sizeof(O)};
        const int bandRows = static_cast<int>(std::clamp<std::int64_t>(
            detail::ConvExBandBytes / rowBytes, 1, std::int64_t{part.EndY} - part.BeginY + 1));
        QelRect band = part;
        for (band.BeginY = part.BeginY; band.BeginY <= part.EndY; band.BeginY += bandRows) {
            band.EndY = static_cast<int>(
                std::min<std::int64_t>(std::int64_t{band.BeginY} + bandRows - 1, part.EndY));
            // The band's first term writes all of it, 0 + weight × input where it reaches (the
            // bits of an addition into 0) and 0 elsewhere, so it is never filled beforehand.
            bool written = false;
            for (const detail::ConvExTerm<O, I>& term : *terms) {
                const QelRect common = detail::BoxIntersection(band, term.box);
                if (common.BeginX > common.EndX) continue;
                if (!written) detail::FillOutside(*result, band, common, O{});
                AddInto(common, term, !written);
                written = true;
            }
            if (!written) detail::FillBox(*result, band, O{});
            if (band.EndY == part.EndY) break;
        }
    }

private:
    // Adds one term over the box (where its moved input reaches), into 0 for the band's first.
    void AddInto(const QelRect& box, const detail::ConvExTerm<O, I>& term, bool first) {
        using S = QelStoredPixel<I>;
        const QelRoDRef rows(box);
        const O w = term.weight;
        detail::RunVectorLoop([&]() KV_VECTOR_BODY {
            for (QelGenericSweep2 s(rows, result->GetRaster(), term.moved.GetRaster());
                 s.GetStart1(); s.Next()) {
                O* o = static_cast<O*>(s.GetStart1());
                const S* in = static_cast<const S*>(s.GetStart2());
                const std::ptrdiff_t n = QelRunPixels<O>(o, s.GetEnd1());
                if (first)
                    for (std::ptrdiff_t i = 0; i < n; ++i)
                        o[i] = detail::ConvExAdd<O, S>(O{}, w, in[i]);
                else
                    for (std::ptrdiff_t i = 0; i < n; ++i)
                        o[i] = detail::ConvExAdd<O, S>(o[i], w, in[i]);
            }
        });
    }
};

template <class O, class I>
requires QelConvPair<O, I> QelImage<O> QelConvEx(const QelImage<I>& image,
                                                 const QelImage<O>& kernel) {
    if (kernel.GetCSz() > 1) throw KvException("QelConvEx: Multichannel kernels are not allowed");
    QelImage<O> result(image.GetRoD(), image.GetCSz(), QelUndefinedPixels<O>());
    if (result.GetRoD().EmptyP()) return result;
    // The terms in the kernel's sweep order, made once for every part.
    std::vector<detail::ConvExTerm<O, I>> terms;
    if (kernel.GetCSz() == 1 && !kernel.GetRoD().EmptyP()) {
        for (QelGenericSweepCoords1 s(kernel.GetRoD(), kernel.GetRaster()); s.GetStart1();
             s.Next()) {
            const O* p = static_cast<const O*>(s.GetStart1());
            const std::ptrdiff_t n = QelRunPixels<O>(p, s.GetEnd1());
            for (std::ptrdiff_t k = 0; k < n; ++k) {
                const O v = p[k];
                if (!(v < 0 || v > 0)) continue;
                QelImage<I> moved = QelTranslate(
                    image, QelBasePoint<int>{s.GetX() + static_cast<int>(k), s.GetY(), 0, 0});
                const QelRect box = moved.GetRoD().Rect();
                terms.push_back({std::move(moved), box, v});
            }
        }
    }
    // A pixel's work is its terms: a large kernel after small ones is not taken for small work.
    QelTaskArray<CTaskConvEx2<O, I>> tasks;
    tasks.SetWorkPerPixel(static_cast<double>(std::max<std::size_t>(terms.size(), 1)));
    tasks.Run(result.GetRoD(),
              [&](CTaskConvEx2<O, I>& task) { task.result = &result, task.terms = &terms; });
    return result;
}

#define QEL_INSTANTIATE_CONV_EX(O, I) \
    template QelImage<O> QelConvEx<O, I>(const QelImage<I>&, const QelImage<O>&)
