/*
 * Three floods over a connectivity image: value labels of flat zones, regions of influence of
 * labels, and the growth of a boolean region along monotone values. Each result is built on a
 * raster widened by the connectivity's margins, and a frame of chosen values stops the flood
 * without bounds tests. Neighbours are reached through displacement arrays built once per raster
 * from the one connectivity, so index j names the same neighbour in the result and the input.
 * Pending pixels go on a work stack for labels and extensions and on a work queue for influence,
 * each released by a QelWorkGuard on return or exception.
 */
#include "imaging/ops/regions/value_labels.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "imaging/core/convert.h"
#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/regions/region_sweep.h"
#include "imaging/ops/regions/work_queue.h"
#include "imaging/ops/regions/work_stack.h"
#include "services/kernel/exception.h"

namespace {

// A pixel still to visit: its address in the result and in the input.
template <class R, class S>
struct PixelPair {
    R* result;
    const S* input;
};

// Equal values make one zone; bools compare their stored bytes.
template <class S>
bool SameValue(const S& a, const S& b) {
    // For doubles that are not a number this is false even for equal bits, so such a pixel never
    // joins a neighbour's zone.
    return a == b;
}

// Whether the extension may step from one value to the next.
template <bool ToMax, class S>
bool Passes(S from, S to) {
    // Both comparisons are false when either value is not a number, so such a pixel is never
    // entered and never lets a neighbour in.
    if constexpr (ToMax)
        return to >= from;
    else
        return to <= from;
}

template <bool ToMax, class T>
QelImage<QelBool> ExtendRegion(const QelImage<QelBool>& region, const QelImage<T>& values,
                               const QelImage<QelBool>& connectivity, const char* name) {
    using S = QelStoredPixel<T>;
    detail::CheckConnectivity(connectivity, name);
    // Checked after the connectivity, which fixes the order of the two refusals.
    if (region.GetCSz() != values.GetCSz())
        throw KvException("%s: Images with different number of channels are not allowed", name);
    const QelRoDRef work = QelRoDIntersection(region.GetRoD(), values.GetRoD());
    // An empty intersection gives an all-false image with no frame.
    if (work.EmptyP()) return QelImage<QelBool>(work, region.GetCSz(), false);

    // The frame is true: never entered, and its values never read.
    const QelRect margins = detail::ConnectivityMargins(connectivity);
    QelImage<QelBool> result(work, margins, region.GetCSz(), QelUndefinedPixels<QelBool>());
    work.RoD().DrawOutFrame(result, margins, true);
    for (QelGenericSweep2 s(work, result.GetRaster(), region.GetRaster()); s.GetStart1();
         s.Next()) {
        auto* out = static_cast<unsigned char*>(s.GetStart1());
        const auto* in = static_cast<const unsigned char*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<unsigned char>(out, s.GetEnd1());
        // Nonzero region bytes become exactly 1, so `!out[k]` below reads 0 as not yet in the
        // region.
        for (std::ptrdiff_t k = 0; k < n; ++k) out[k] = in[k] != 0;
    }
    QelDisplacementArray ro, vo;
    ro.FromNonZeroPixels(result.GetRaster(), connectivity);
    vo.FromNonZeroPixels(values.GetRaster(), connectivity);
    const std::int64_t* const r0 = ro.GetStart();
    const std::int64_t* const v0 = vo.GetStart();
    // Both arrays come from the same connectivity, so they have the same length and ro[j], vo[j]
    // step to the same neighbour.
    const std::size_t nb = std::size_t(ro.GetEnd() - r0);

    QelWorkStack<PixelPair<unsigned char, S>> stack(10000);
    QelWorkGuard guard(stack);
    for (QelGenericSweep2 s(work, result.GetRaster(), values.GetRaster()); s.GetStart1();
         s.Next()) {
        auto* out = static_cast<unsigned char*>(s.GetStart1());
        const auto* v = static_cast<const S*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<unsigned char>(out, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            // Only region pixels seed; the break pushes each at most once, and only if some
            // outside neighbour passes.
            if (!out[k]) continue;
            for (std::size_t j = 0; j < nb; ++j)
                if (!out[k + r0[j]] && Passes<ToMax>(v[k], v[k + v0[j]])) {
                    stack.Push({out + k, v + k});
                    break;
                }
        }
    }
    while (!stack.EmptyP()) {
        const PixelPair<unsigned char, S> p = stack.Pop();
        for (std::size_t j = 0; j < nb; ++j) {
            unsigned char* q = p.result + r0[j];
            const S* qv = p.input + v0[j];
            // The step is tested against the popped pixel's own value, so a path is monotone link
            // by link. Max, values 3, 5, 4 in a row from the region: 3 to 5 passes, 5 to 4 fails.
            if (!*q && Passes<ToMax>(*p.input, *qv)) {
                *q = 1;
                stack.Push({q, qv});
            }
        }
    }
    return result;
}

}  // namespace

template <QelPixelOf<QelValueLabelPixels> T>
QelImage<QelLong> QelRegionValueLabel(const QelImage<T>& image,
                                      const QelImage<QelBool>& connectivity) {
    using S = QelStoredPixel<T>;
    constexpr QelLong Unlabelled = -1;
    detail::CheckConnectivity(connectivity, "RegionLabel");
    const QelRoDRef& region = image.GetRoD();
    // An empty region gives an all-zero long image without a frame.
    if (region.EmptyP()) return QelImage<QelLong>(region, image.GetCSz(), QelLong{0});

    // The frame (0) is never -1, so the flood never reads the input outside its region.
    const QelRect margins = detail::ConnectivityMargins(connectivity);
    QelImage<QelLong> labels(region, margins, image.GetCSz(), Unlabelled);
    region.RoD().DrawOutFrame(labels, margins, QelLong{0});
    QelDisplacementArray lo, io;
    lo.FromNonZeroPixels(labels.GetRaster(), connectivity);
    io.FromNonZeroPixels(image.GetRaster(), connectivity);
    const std::int64_t* const l0 = lo.GetStart();
    const std::int64_t* const i0 = io.GetStart();
    const std::size_t nb = std::size_t(lo.GetEnd() - l0);

    QelWorkStack<PixelPair<QelLong, S>> stack(1000);
    QelWorkGuard guard(stack);
    // All ones, so the first increment wraps to 0 and zones are counted from there in scan order.
    std::uint32_t counter = std::uint32_t(-1);
    for (QelGenericSweep2 s(region, labels.GetRaster(), image.GetRaster()); s.GetStart1();
         s.Next()) {
        auto* l = static_cast<QelLong*>(s.GetStart1());
        const auto* in = static_cast<const S*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(l, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            // Pixels already reached by an earlier zone's flood are skipped, so each zone is
            // started once, at its first pixel in scan order.
            if (l[k] != Unlabelled) continue;
            const QelLong label = detail::Wrapped(++counter);
            const S v = in[k];
            PixelPair<QelLong, S> p{l + k, in + k};
            *p.result = label;
            // A neighbour stays -1 until it is popped, so it may be pushed more than once. Each
            // pop writes the same label again and rescans its neighbours, who are by then labelled
            // or pending.
            for (;;) {
                for (std::size_t j = 0; j < nb; ++j)
                    if (p.result[l0[j]] == Unlabelled && SameValue(p.input[i0[j]], v))
                        stack.Push({p.result + l0[j], p.input + i0[j]});
                if (stack.EmptyP()) break;
                p = stack.Pop();
                *p.result = label;
            }
        }
    }
    return labels;
}

template <QelPixelOf<QelInfluencePixels> T>
QelImage<T> QelRegionsOfInfluence(const QelImage<T>& labels,
                                  const QelImage<QelBool>& connectivity) {
    detail::CheckConnectivity(connectivity, "RegionsOfInfluence");
    const QelRoDRef& region = labels.GetRoD();
    if (region.EmptyP()) return QelImage<T>(region, labels.GetCSz(), T(0));

    // The frame holds a label: it is never written and never seeds.
    const QelImage<T> result =
        detail::FramedCopy<T>(labels, detail::ConnectivityMargins(connectivity), T(1));
    QelDisplacementArray offsets;
    offsets.FromNonZeroPixels(result.GetRaster(), connectivity);
    const std::int64_t* const d0 = offsets.GetStart();
    const std::int64_t* const dEnd = offsets.GetEnd();

    QelWorkQueue<T*> queue(1000);
    QelWorkGuard guard(queue);
    for (QelGenericSweep1 s(region, result.GetRaster()); s.GetStart1(); s.Next()) {
        auto* l = static_cast<T*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<T>(l, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            // Free pixels are skipped; a label that is not a number differs from 0 and counts as a
            // label.
            if (l[k] == T(0)) continue;
            for (const std::int64_t* d = d0; d != dEnd; ++d)
                if (l[k + *d] == T(0)) {
                    // Only labels touching a free pixel are queued, once each, in scan order. This
                    // is the first wave.
                    queue.Append(l + k);
                    break;
                }
        }
    }
    while (!queue.EmptyP()) {
        T* p = queue.Remove();
        for (const std::int64_t* d = d0; d != dEnd; ++d)
            if (p[*d] == T(0)) {
                // Written before appending, so a free pixel is taken by whichever wave reaches it
                // first. A pixel two steps from label 3 and three from label 5 gets 3.
                p[*d] = *p;
                queue.Append(p + *d);
            }
    }
    return result;
}

template <QelPixelOf<QelInfluencePixels> T>
QelImage<QelBool> QelExtendRegionToMax(const QelImage<QelBool>& region, const QelImage<T>& values,
                                       const QelImage<QelBool>& connectivity) {
    // The true parameter makes Passes accept steps to equal or greater values.
    return ExtendRegion<true>(region, values, connectivity, "QelExtendRegionToMax");
}

template <QelPixelOf<QelInfluencePixels> T>
QelImage<QelBool> QelExtendRegionToMin(const QelImage<QelBool>& region, const QelImage<T>& values,
                                       const QelImage<QelBool>& connectivity) {
    return ExtendRegion<false>(region, values, connectivity, "QelExtendRegionToMin");
}

#define QEL_INSTANTIATE_VALUE_LABEL(T) \
    template QelImage<QelLong> QelRegionValueLabel<T>(const QelImage<T>&, const QelImage<QelBool>&)
// Explicit instantiations for each value-label pixel type; the influence and extension operators
// follow for their own list.
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_VALUE_LABEL, QEL_VALUE_LABEL_PIXELS)

#define QEL_INSTANTIATE_INFLUENCE(T)                                                             \
    template QelImage<T> QelRegionsOfInfluence<T>(const QelImage<T>&, const QelImage<QelBool>&); \
    template QelImage<QelBool> QelExtendRegionToMax<T>(                                          \
        const QelImage<QelBool>&, const QelImage<T>&, const QelImage<QelBool>&);                 \
    template QelImage<QelBool> QelExtendRegionToMin<T>(                                          \
        const QelImage<QelBool>&, const QelImage<T>&, const QelImage<QelBool>&)
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_INFLUENCE, QEL_INFLUENCE_PIXELS)
