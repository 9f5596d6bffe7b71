// Convolution and correlation with separable kernels, compiled by separable_inst_*.cpp only.
#pragma once

#include <algorithm>
#include <type_traits>
#include <vector>

#include "imaging/core/displacement.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/convolution/row_column_ring.h"
#include "imaging/ops/convolution/separable.h"
#include "imaging/ops/convolution/shared_conv_rows.h"
#include "services/kernel/exception.h"

namespace detail {

// The factors of one channel of one sub-kernel as offsets in the source's raster, negated for
// a convolution.
template <class O>
void FillFactorList(QelDisplacementValueArray<O>& list, const QelRaster& source,
                    const KvSimpleList<QelKernelFactor<O>>& factors, bool mirror) {
    list.Clear();
    for (const QelKernelFactor<O>& f : factors) {
        const std::int64_t offset = source.Displacement(f.x, f.y, f.z, f.t, 0);
        list.Put({mirror ? -offset : offset, f.value});
    }
}

enum class KernelMode { PerChannel, Spread, Sum };

// A row step and a column step: every factor of the first at y = z = t = 0, every factor of
// the second at x = z = t = 0.
template <class O>
bool RowThenColumnP(const QelKernel<O>& kernel) {
    if (kernel.GetKernels().Size() != 2) return false;
    const QelRect a = kernel.GetKernels().Front().GetRect();
    QelRect b{};
    for (const QelSubKernel<O>& s : kernel.GetKernels()) b = s.GetRect();
    return a.BeginY == 0 && a.EndY == 0 && a.BeginZ == 0 && a.EndZ == 0 && a.BeginT == 0 &&
           a.EndT == 0 && b.BeginX == 0 && b.EndX == 0 && b.BeginZ == 0 && b.EndZ == 0 &&
           b.BeginT == 0 && b.EndT == 0;
}

}  // namespace detail

// Both steps of a row-then-column kernel over its part of the result, every channel filtered
// alone, through a ring of first-step rows (row_column_ring.h): the values of the two steps run
// one after the other (same terms, same order), without an image in between. The input is read
// in its own pixel type. A part computes the first-step rows above its first row again (its
// halo), with the same terms: the cut changes no bit.
template <class O, class I = O>
class CTaskConvRowsColumns : public QelTask {
public:
    static constexpr bool CutIndependent = true;
    const QelImage<I>* image = nullptr;
    QelImage<O>* result = nullptr;
    const QelDisplacementValueArray<O>* rowList = nullptr;
    const KvSimpleList<QelKernelFactor<O>>* columnFactors = nullptr;
    bool mirror = true;

    void Execute() override {
        if (GetPart().EmptyP()) return;
        const QelRect box = GetPart().Rect();
        // Result row y reads first-step row y - f.y for a convolution, y + f.y for a correlation.
        std::vector<std::pair<int, O>> column;
        for (const QelKernelFactor<O>& f : *columnFactors)
            column.push_back({mirror ? -f.y : f.y, f.value});
        detail::RowColumnRing<O, I> ring(*image, *rowList, std::move(column), box.BeginX, box.EndX);
        const QelRaster& out = result->GetRaster();
        for (int c = 0; c < result->GetCSz(); ++c)
            for (int t = box.BeginT; t <= box.EndT; ++t)
                for (int z = box.BeginZ; z <= box.EndZ; ++z) {
                    ring.Start(c, z, t, box.BeginY);
                    for (int y = box.BeginY; y <= box.EndY; ++y)
                        ring.Row(y, static_cast<O*>(out.PixelAddress(box.BeginX, y, z, t, c)));
                }
    }
};

namespace detail {

// Both steps of a row-then-column kernel at once, without the image between them; the input is
// read in its own type.
template <class O, class I>
QelImage<O> FilterRowsColumns(const QelImage<I>& image, const QelKernel<O>& kernel, bool mirror) {
    const QelSubKernel<O>& rowStep = kernel.GetKernels().Front();
    const QelSubKernel<O>* columnStep = nullptr;
    for (const QelSubKernel<O>& s : kernel.GetKernels()) columnStep = &s;
    const QelRoDRef between =
        mirror ? rowStep.SymmetricRoD(image.GetRoD()) : rowStep.DirectRoD(image.GetRoD());
    const QelRoDRef region =
        mirror ? columnStep->SymmetricRoD(between) : columnStep->DirectRoD(between);
    QelImage<O> out(region, image.GetCSz(), QelUndefinedPixels<O>());
    if (region.EmptyP()) return out;
    QelDisplacementValueArray<O> list;
    FillFactorList(list, image.GetRaster(), rowStep.GetFactors(0), mirror);
    // The halo: the rows the column step spans beyond one; parts of at least four times as many
    // rows keep it a small share.
    int low = 0, high = 0;
    bool any = false;
    for (const QelKernelFactor<O>& f : columnStep->GetFactors(0)) {
        low = any ? std::min(low, f.y) : f.y, high = any ? std::max(high, f.y) : f.y;
        any = true;
    }
    QelTaskArray<CTaskConvRowsColumns<O, I>> tasks;
    tasks.SetMinPartExtent(4 * (high - low));
    tasks.Run(region, [&](CTaskConvRowsColumns<O, I>& task) {
        task.image = &image, task.result = &out, task.rowList = &list;
        task.columnFactors = &columnStep->GetFactors(0);
        task.mirror = mirror;
    });
    return out;
}

// The passes over the image already in the kernel's type.
template <class O>
QelImage<O> FilterWithKernel(const QelImage<O>& image, const QelKernel<O>& kernel, bool mirror,
                             KernelMode mode) {
    const int csz = kernel.GetCSz();
    QelDisplacementValueArray<O> list;
    QelTaskArray<CTaskConv<O, O>> conv;
    QelTaskArray<CTaskAcumProduct<O, O>> accumulate;
    // One batch over the output's region: the weighted sum, or its addition to the output.
    const auto run = [&](const QelImage<O>& in, QelImage<O>& out, bool add) {
        if (out.GetRoD().EmptyP()) return;
        if (add)
            accumulate.Run(out.GetRoD(), [&](CTaskAcumProduct<O, O>& task) {
                task.image = &in, task.result = &out, task.array = &list;
            });
        else
            conv.Run(out.GetRoD(), [&](CTaskConv<O, O>& task) {
                task.image = &in, task.result = &out, task.array = &list;
            });
    };

    QelImage<O> cur = image;
    const std::size_t passes = kernel.GetKernels().Size();
    std::size_t pass = 0;
    for (const QelSubKernel<O>& sub : kernel.GetKernels()) {
        const bool last = ++pass == passes;
        const QelRoDRef region =
            mirror ? sub.SymmetricRoD(cur.GetRoD()) : sub.DirectRoD(cur.GetRoD());
        const auto factors = [&](int c) {
            FillFactorList(list, cur.GetRaster(), sub.GetFactors(c), mirror);
        };
        if (mode == KernelMode::PerChannel) {
            QelImage<O> out(region, cur.GetCSz(), QelUndefinedPixels<O>());
            factors(0);
            run(cur, out, false);
            cur = out;
        } else if (mode == KernelMode::Sum && last) {
            QelImage<O> out(region, 1, QelUndefinedPixels<O>());
            for (int c = 0; c < csz; ++c) {
                factors(c);
                run(cur.Channel(c), out, c > 0);
            }
            cur = out;
        } else {
            // Spread from a one-channel image on the first pass; channel c through channel c
            // afterwards (and on the sum's passes before the last).
            const bool spread = mode == KernelMode::Spread && pass == 1;
            QelImage<O> out(region, csz, QelUndefinedPixels<O>());
            for (int c = 0; c < csz; ++c) {
                factors(c);
                QelImage<O> channel = out.Channel(c);
                run(spread ? cur : cur.Channel(c), channel, false);
            }
            cur = out;
        }
    }
    return cur;
}

template <class O, class I>
QelImage<O> FilterWithKernel(const QelImage<I>& image, const QelKernel<O>& kernel, bool mirror,
                             const char* channelMessage) {
    const int csz = kernel.GetCSz(), k = image.GetCSz();
    KernelMode mode;
    if (csz == 1)
        mode = KernelMode::PerChannel;
    else if (k == 1)
        mode = KernelMode::Spread;
    else if (csz == k)
        mode = KernelMode::Sum;
    else
        throw KvException("%s", channelMessage);
    if (kernel.GetKernels().EmptyP()) return QelImage<O>();
    // Reading the input in its own type gives the converted input's terms, except for a long
    // kernel on a floating input (the conversion truncates each pixel, the long term each
    // product).
    if constexpr (std::is_same_v<I, O> || !std::is_floating_point_v<I>)
        if (mode == KernelMode::PerChannel && RowThenColumnP(kernel))
            return FilterRowsColumns(image, kernel, mirror);
    if constexpr (std::is_same_v<I, O>)
        return FilterWithKernel(image, kernel, mirror, mode);
    else
        return FilterWithKernel(static_cast<QelImage<O>>(image), kernel, mirror, mode);
}

}  // namespace detail

template <class O, class I>
requires QelKernelFilterPair<O, I> QelImage<O> QelConv(const QelImage<I>& image,
                                                       const QelKernel<O>& kernel) {
    return detail::FilterWithKernel(
        image, kernel, true,
        "QelConv: multichannel Image and kernel with different number of channels are not "
        "allowed");
}

template <class O, class I>
requires QelKernelFilterPair<O, I> QelImage<O> QelCorr(const QelImage<I>& image,
                                                       const QelKernel<O>& kernel) {
    return detail::FilterWithKernel(
        image, kernel, false,
        "QelCorr: multichannel Image and kernel with different number of channels are not "
        "allowed");
}

#define QEL_INSTANTIATE_KERNEL_FILTERS(O, I)                                     \
    template QelImage<O> QelConv<O, I>(const QelImage<I>&, const QelKernel<O>&); \
    template QelImage<O> QelCorr<O, I>(const QelImage<I>&, const QelKernel<O>&)
