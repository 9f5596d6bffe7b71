// The masked and thresholded neighbourhood sums, compiled by window_sum_masked_inst.cpp only.
#pragma once

#include <cstdint>
#include <type_traits>

#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/convolution/shared_window_rows.h"
#include "imaging/ops/convolution/window_sum_masked.h"
#include "services/kernel/exception.h"

namespace detail {

// Fills one part of the result. The sweep walks result, image and mask in step, one run at a time.
// Each output pixel takes its window sum where the mask byte is nonzero and value where it is
// zero. Image pixels are read in their stored form S, and the window's offsets are added to the
// input address, so they must be laid out for the image's raster.
template <class R, class T>
void MaskedSumPart(const QelRoDRef& part, const QelImage<R>& result, const QelImage<T>& image,
                   const QelImage<QelBool>& mask, const WindowOffsets& window, R value) {
    using S = QelStoredPixel<T>;
    for (QelGenericSweep3 s(part, result.GetRaster(), image.GetRaster(), mask.GetRaster());
         s.GetStart1(); s.Next()) {
        R* o = static_cast<R*>(s.GetStart1());
        const S* in = static_cast<const S*>(s.GetStart2());
        const unsigned char* m = static_cast<const unsigned char*>(s.GetStart3());
        const std::ptrdiff_t n = QelRunPixels<R>(o, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < n; ++i)
            o[i] = m[i] ? static_cast<R>(WindowSumAt<R>(in + i, window)) : value;
    }
}

}  // namespace detail

// Each pixel's window summed directly, in the window's order: independent of the cut.
template <class R, class T>
class CTaskSumMasked1 : public QelTask {
public:
    // Each output pixel depends only on its own window, so the way the region is split into parts
    // does not change the result.
    static constexpr bool CutIndependent = true;
    // These point at the caller's images and displacements. QelSumMasked sets them before the
    // tasks run, so those objects must outlive the run.
    const QelImage<T>* image = nullptr;
    QelImage<R>* result = nullptr;
    const QelDisplacementArray* full = nullptr;
    const QelImage<QelBool>* mask = nullptr;
    R value{};
    void Execute() override {
        detail::MaskedSumPart(GetPart(), *result, *image, *mask, detail::Offsets(*full), value);
    }
};

// Two-channel form: full0 holds the element's first channel and full1 its second, which the header
// lists as subtracted. Both go into one set of window offsets.
template <class R, class T>
class CTaskSumMasked2 : public QelTask {
public:
    static constexpr bool CutIndependent = true;
    const QelImage<T>* image = nullptr;
    QelImage<R>* result = nullptr;
    const QelDisplacementArray* full0 = nullptr;
    const QelDisplacementArray* full1 = nullptr;
    const QelImage<QelBool>* mask = nullptr;
    R value{};
    void Execute() override {
        detail::MaskedSumPart(GetPart(), *result, *image, *mask, detail::Offsets(*full0, *full1),
                              value);
    }
};

template <class R, QelSumPixel<R> T>
requires QelPixelOf<T, QelSumMaskedPixels> QelImage<R> QelSumMasked(
    const QelImage<T>& image, const QelImage<QelBool>& element, const QelImage<QelBool>& mask,
    R value) {
    if (image.GetCSz() != mask.GetCSz())
        throw KvException(
            "QelSumMasked: It don't allows image and mask with different number of channels");
    // Displacements are taken against the image's raster, so each one becomes an address offset
    // into the image that MaskedSumPart adds to the input pointer.
    QelDisplacementArray full[2];
    const int channels = element.GetCSz();
    if (channels == 1) {
        full[0].FromNonZeroPixels(image.GetRaster(), element);
    } else if (channels == 2) {
        full[0].FromNonZeroPixels(image.GetRaster(), element.Channel(0));
        full[1].FromNonZeroPixels(image.GetRaster(), element.Channel(1));
    } else {
        throw KvException("QelSum only allows a kernel with one or two channels");
    }
    const QelRoDRef region =
        QelRoDIntersection(detail::ShrunkByElement(image.GetRoD(), element), mask.GetRoD());
    QelImage<R> result(region, image.GetCSz(), QelUndefinedPixels<R>());
    // An empty region returns the empty result without starting any tasks.
    if (region.EmptyP()) return result;
    // Only one or two element channels get past the check above, so the else branch is the
    // two-channel case.
    if (channels == 1)
        QelRunTasks<CTaskSumMasked1<R, T>>(region, [&](CTaskSumMasked1<R, T>& task) {
            task.image = &image, task.result = &result, task.full = &full[0];
            task.mask = &mask, task.value = value;
        });
    else
        QelRunTasks<CTaskSumMasked2<R, T>>(region, [&](CTaskSumMasked2<R, T>& task) {
            task.image = &image, task.result = &result, task.full0 = &full[0];
            task.full1 = &full[1], task.mask = &mask, task.value = value;
        });
    return result;
}

// Counts rather than sums: each result pixel is how many window pixels meet the threshold read at
// that pixel's own position. The work runs on the calling thread over the whole region.
template <class R, QelSumPixel<R> T>
requires QelPixelOf<T, QelSumThrPixels> QelImage<R> QelSumThr(const QelImage<T>& image,
                                                              const QelImage<T>& threshold,
                                                              const QelImage<QelBool>& element) {
    if (element.GetCSz() != 1) throw KvException("QelSumThr only allows a mask with one channel");
    if (threshold.GetCSz() < image.GetCSz())
        throw KvException("QelSumThr: the threshold image has fewer channels than the image");
    QelDisplacementArray full;
    full.FromNonZeroPixels(image.GetRaster(), element);
    // Within the threshold's region too: the threshold is read at the output position, which an
    // element box without the origin would move outside it.
    const QelRoDRef region = QelRoDIntersection(
        detail::ShrunkByElement(QelRoDIntersection(image.GetRoD(), threshold.GetRoD()), element),
        threshold.GetRoD());
    QelImage<R> result(region, image.GetCSz(), QelUndefinedPixels<R>());
    if (region.EmptyP()) return result;
    // Offsets are raw address steps in the image's raster, added to the input pointer for each
    // window pixel.
    const std::int64_t* offsets = full.GetStart();
    const std::ptrdiff_t count = full.GetLength();
    for (QelGenericSweep3 s(region, result.GetRaster(), image.GetRaster(), threshold.GetRaster());
         s.GetStart1(); s.Next()) {
        R* o = static_cast<R*>(s.GetStart1());
        const T* in = static_cast<const T*>(s.GetStart2());
        const T* thr = static_cast<const T*>(s.GetStart3());
        const std::ptrdiff_t n = QelRunPixels<R>(o, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            const T t = thr[i];
            // A 32-bit counter, cast to R at the end, so counts wrap modulo 2^32 as the header
            // notes.
            std::uint32_t hits = 0;
            for (std::ptrdiff_t j = 0; j < count; ++j) {
                const T v = in[i + offsets[j]];
                // For floating pixels a window value counts unless the threshold exceeds it. With
                // t = 5 and v = NaN, t > v is false, so v counts; with t = NaN, every v counts.
                // Integer types use plain v >= t.
                if constexpr (std::is_floating_point_v<T>)
                    hits += !(t > v);
                else
                    hits += v >= t;
            }
            o[i] = static_cast<R>(hits);
        }
    }
    return result;
}
