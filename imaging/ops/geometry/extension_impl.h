// The nearest-value and mean extensions of extension.h; only the extension_inst_*.cpp files
// include this file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/core/convert.h"
#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/geometry/extension.h"
#include "imaging/ops/geometry/pixel_queue.h"

namespace detail {

// The result and the work image of a wave on the result region R, both with the same storage:
// R's box widened by the connectivity's margins, so that one offset reaches the same neighbour
// in both and no neighbour of a pixel of R lies outside the storage. The result holds the image
// over R; the work image holds the mask over R (as `inside` and `outside` for false and true)
// and `margin` outside it.
template <class T, class W>
struct WaveImages {
    QelRoDRef region;
    QelImage<T> result;
    QelImage<W> work;
    QelDisplacementArray offsets;

    WaveImages(const QelImage<T>& image, const QelImage<QelBool>& mask,
               const QelImage<QelBool>& connectivity, const char* name, W known, W unknown,
               W margin) {
        const QelRect margins = ConnectivityMargins(image.GetCSz(), mask, connectivity, name);
        region = QelRoDIntersection(image.GetRoD(), mask.GetRoD());
        const int csz = image.GetCSz();
        work = QelImage<W>(region, margins, csz, QelUndefinedPixels<W>());
        result = QelImage<T>(region, margins, csz, QelUndefinedPixels<T>());
        region.RoD().DrawOutFrame(work, margins, margin);
        using S = QelStoredPixel<T>;
        for (QelGenericSweep4 s(region, result.GetRaster(), work.GetRaster(), image.GetRaster(),
                                mask.GetRaster());
             s.GetStart1(); s.Next()) {
            S* r = static_cast<S*>(s.GetStart1());
            W* w = static_cast<W*>(s.GetStart2());
            const S* in = static_cast<const S*>(s.GetStart3());
            const unsigned char* m = static_cast<const unsigned char*>(s.GetStart4());
            const std::ptrdiff_t n = QelRunPixels<S>(r, s.GetEnd1());
            // Every pixel starts with the image's value: the one it keeps if no wave reaches it.
            for (std::ptrdiff_t k = 0; k < n; ++k) {
                r[k] = in[k];
                w[k] = m[k] ? unknown : known;
            }
        }
        offsets.FromNonZeroPixels(work.GetRaster(), connectivity);
    }
};

}  // namespace detail

template <QelPixelOf<QelExtendNearestPixels> T>
QelImage<T> QelExtendNearest(const QelImage<T>& image, const QelImage<QelBool>& mask,
                             const QelImage<QelBool>& connectivity) {
    using S = QelStoredPixel<T>;
    using W = unsigned char;  // bool work pixels: 1 = still to fill
    detail::WaveImages<T, W> wave(image, mask, connectivity, "QelExtendNearest", 0, 1, 0);
    const std::int64_t* first = wave.offsets.GetStart();
    const std::int64_t* last = wave.offsets.GetEnd();
    QelPixelQueue queue;

    // Seeds: every defined pixel with an undefined neighbour, once, in sweep order.
    for (QelGenericSweep2 s(wave.region, wave.work.GetRaster(), wave.result.GetRaster());
         s.GetStart1(); s.Next()) {
        W* w = static_cast<W*>(s.GetStart1());
        S* r = static_cast<S*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<W>(w, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            if (w[k]) continue;
            for (const std::int64_t* d = first; d != last; ++d)
                if (w[k + *d]) {
                    queue.Push(w + k, r + k);
                    break;
                }
        }
    }
    // The wave: each entry hands its value to the undefined neighbours it reaches first.
    while (!queue.EmptyP()) {
        const QelPixelQueueEntry e = queue.Take();
        W* w = static_cast<W*>(e.work);
        S* r = static_cast<S*>(e.pixel);
        for (const std::int64_t* d = first; d != last; ++d)
            if (w[*d]) {
                w[*d] = 0;
                r[*d] = *r;
                queue.Push(w + *d, r + *d);
            }
    }
    return wave.result;
}

template <QelPixelOf<QelExtendPixels> T>
QelImage<T> QelExtendMean(const QelImage<T>& image, const QelImage<QelBool>& mask,
                          const QelImage<QelBool>& connectivity) {
    using S = QelStoredPixel<T>;
    using W = unsigned char;  // 0 defined, 1 to fill, 2 queued or margin
    detail::WaveImages<T, W> wave(image, mask, connectivity, "QelExtendMean", 0, 1, 2);
    const std::int64_t* first = wave.offsets.GetStart();
    const std::int64_t* last = wave.offsets.GetEnd();
    QelPixelQueue queue;

    // Seeds: the undefined pixels with a defined neighbour, in sweep order.
    for (QelGenericSweep2 s(wave.region, wave.work.GetRaster(), wave.result.GetRaster());
         s.GetStart1(); s.Next()) {
        W* w = static_cast<W*>(s.GetStart1());
        S* r = static_cast<S*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<W>(w, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            if (w[k] != 1) continue;
            for (const std::int64_t* d = first; d != last; ++d)
                if (w[k + *d] == 0) {
                    queue.Push(w + k, r + k);
                    w[k] = 2;
                    break;
                }
        }
    }
    // The wave: each pixel taken queues its untouched neighbours and takes the mean of the
    // defined ones; then it counts as defined.
    while (!queue.EmptyP()) {
        const QelPixelQueueEntry e = queue.Take();
        W* w = static_cast<W*>(e.work);
        S* r = static_cast<S*>(e.pixel);
        double sum = 0.0;
        int count = 0;
        for (const std::int64_t* d = first; d != last; ++d) {
            const W state = w[*d];
            if (state == 1) {
                queue.Push(w + *d, r + *d);
                w[*d] = 2;
            } else if (state == 0) {
                sum += detail::ExtensionValue<T>(r[*d]);
                ++count;
            }
        }
        // No defined neighbour (an asymmetric connectivity): the image's value stays.
        if (count) r[0] = detail::ExtendedPixel<T>(sum / count);
        *w = 0;
    }
    return wave.result;
}

#define QEL_INSTANTIATE_EXTEND_NEAREST(T)                                                  \
    template QelImage<T> QelExtendNearest<T>(const QelImage<T>&, const QelImage<QelBool>&, \
                                             const QelImage<QelBool>&)
#define QEL_INSTANTIATE_EXTEND(T)                                                       \
    template QelImage<T> QelExtendMean<T>(const QelImage<T>&, const QelImage<QelBool>&, \
                                          const QelImage<QelBool>&)
