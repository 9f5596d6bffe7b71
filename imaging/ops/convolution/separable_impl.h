// Convolution and correlation with separable kernels, compiled by separable_inst_*.cpp only.
#pragma once

#include <type_traits>

#include "imaging/core/displacement.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/convolution/conv_task.h"
#include "imaging/ops/convolution/separable.h"
#include "services/exception.h"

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
