// Convolution and correlation with kernel images, compiled by conv_inst_*.cpp only.
#pragma once

#include <cstdint>

#include "imaging/core/displacement.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/convolution/conv.h"
#include "imaging/ops/convolution/shared_conv_rows.h"
#include "services/kernel/exception.h"

namespace detail {

template <class O, class I>
QelImage<O> FilterWithKernelImage(const QelImage<I>& image, const QelImage<O>& kernel,
                                  bool mirror) {
    const int kc = kernel.GetCSz(), ic = image.GetCSz();
    // The mode follows the channel counts: a one-channel kernel (kc 1, ic 4) filters each of the 4
    // image channels; a one-channel image (ic 1, kc 3) gives 3 outputs, one per kernel channel;
    // equal counts (3 and 3) sum all channels into one output; any other pair (3 and 2) throws.
    enum class Mode { PerChannel, Spread, Sum } mode;
    if (kc < 2)
        mode = Mode::PerChannel;
    else if (ic < 2)
        mode = Mode::Spread;
    else if (ic == kc)
        mode = Mode::Sum;
    else
        throw KvException(
            "QelConv: convolution of Multichanel image and kernel with diferent number of "
            "channels is not allowed");

    QelDisplacementValueArray<O> list;
    // The list's offsets are laid out on the image's raster; mirror builds the flipped list that
    // convolution needs.
    const auto build = [&](const QelImage<O>& weights) {
        if (mirror)
            list.SymmetricFromNonZeroPixels(image.GetRaster(), weights);
        else
            list.FromNonZeroPixels(image.GetRaster(), weights);
    };
    QelTaskArray<CTaskConv<O, I>> tasks;
    const auto run = [&](QelImage<O>& out) {
        // An empty valid region runs no tasks, so the result keeps its undefined pixels.
        if (out.GetRoD().EmptyP()) return;
        tasks.Run(out.GetRoD(), [&](CTaskConv<O, I>& task) {
            task.image = &image, task.result = &out, task.array = &list;
        });
    };

    // In Spread mode each kernel channel needs its own list, built in the loop below.
    if (mode != Mode::Spread) build(kernel);
    // Convolution (mirror) and correlation shift the image's sides by different kernel bounds, so
    // the region matches the list's offsets.
    const QelRoDRef region = KernelImageRegion(image.GetRoD(), kernel.GetRoD(), mirror);
    QelImage<O> result(region,
                       mode == Mode::PerChannel ? ic
                       : mode == Mode::Spread   ? kc
                                                : 1,
                       QelUndefinedPixels<O>());
    if (mode != Mode::Spread) {
        // Each channel of a multichannel image is a pass of its own; the sweep of one batch
        // visits them in turn, the input stepping with the output, so one list serves all.
        run(result);
    } else {
        for (int c = 0; c < kc; ++c) {
            // The list is rebuilt from this channel before its pass, and every task of the pass
            // reads it by reference.
            build(kernel.Channel(c));
            QelImage<O> out = result.Channel(c);
            run(out);
        }
    }
    return result;
}

}  // namespace detail

// Convolution flips the kernel; correlation below uses it as it stands.
template <class O, class I>
requires QelConvPair<O, I> QelImage<O> QelConv(const QelImage<I>& image,
                                               const QelImage<O>& kernel) {
    return detail::FilterWithKernelImage(image, kernel, true);
}

template <class O, class I>
requires QelCorrPair<O, I> QelImage<O> QelCorr(const QelImage<I>& image,
                                               const QelImage<O>& kernel) {
    return detail::FilterWithKernelImage(image, kernel, false);
}

// QEL_INSTANTIATE_CONV(O, I): QelConv for the pair; QEL_INSTANTIATE_CORR likewise.
#define QEL_INSTANTIATE_CONV(O, I) \
    template QelImage<O> QelConv<O, I>(const QelImage<I>&, const QelImage<O>&)
#define QEL_INSTANTIATE_CORR(O, I) \
    template QelImage<O> QelCorr<O, I>(const QelImage<I>&, const QelImage<O>&)
