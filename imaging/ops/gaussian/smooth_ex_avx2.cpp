// The region-keeping averages' parts in the x86-64-v3 build (smooth_ex_impl.h): each lane keeps
// its pixel's terms and order, so the values are the same.
#if defined(__x86_64__)
#include "imaging/ops/gaussian/smooth_ex_impl.h"

namespace detail::avx2 {

// Everything a part calls is inlined into it, so that no shared function is emitted in this
// build.
template <class R, class T, bool Mask>
[[gnu::flatten]] void AccumulatePart(const QelRect& p, const QelImage<T>& image,
                                     QelImage<R>& result,
                                     const std::vector<QelBasePoint<int>>& shifts,
                                     const std::vector<R>& weights) {
    // Wide = true makes the middle columns go through ConvRunWide; the edge columns and the
    // division are the shared code.
    detail::AccumulatePart<R, T, Mask, true>(p, image, result, shifts, weights);
}

// Reached from the row-band parts of SmoothExRowsColumns when the wide build is selected at run
// time.
template <class T>
[[gnu::flatten]] void SmoothExRingPart(const QelImage<T>& image, QelImage<QelReal>& result,
                                       const OneAxisPass<QelReal>& row,
                                       const OneAxisPass<QelReal>& column, const QelRect& p) {
    // 256 is the byte size of ConvRun's accumulator blocks here, four times the 64 the generic
    // path passes.
    detail::SmoothExRingPart<256>(image, result, row, column, p);
}

// One set per pixel type: long and double results of the kernel form, the double mask form (Mask =
// true), and the double-only ring part. These are the combinations that Accumulate and
// SmoothExRowsColumns dispatch to through the avx2 namespace.
#define KV_SMOOTH_EX_PARTS(T)                                                                   \
    template void AccumulatePart<QelLong, T, false>(                                            \
        const QelRect&, const QelImage<T>&, QelImage<QelLong>&,                                 \
        const std::vector<QelBasePoint<int>>&, const std::vector<QelLong>&);                    \
    template void AccumulatePart<QelReal, T, false>(                                            \
        const QelRect&, const QelImage<T>&, QelImage<QelReal>&,                                 \
        const std::vector<QelBasePoint<int>>&, const std::vector<QelReal>&);                    \
    template void AccumulatePart<QelReal, T, true>(                                             \
        const QelRect&, const QelImage<T>&, QelImage<QelReal>&,                                 \
        const std::vector<QelBasePoint<int>>&, const std::vector<QelReal>&);                    \
    template void SmoothExRingPart<T>(const QelImage<T>&, QelImage<QelReal>&,                   \
                                      const OneAxisPass<QelReal>&, const OneAxisPass<QelReal>&, \
                                      const QelRect&);
// Expanded for each type in QEL_GAUSSIAN_FILTER_PIXELS, so every input type the public averages
// accept has a definition in this build.
QEL_FOR_EACH_PIXEL(KV_SMOOTH_EX_PARTS, QEL_GAUSSIAN_FILTER_PIXELS)

}  // namespace detail::avx2

#endif
