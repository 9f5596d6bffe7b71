// The AVX-512 kernels of the windowed statistics under sliding masks (windowed_mask.h): the
// sliding sums of shared_window_rows_simd.h with the combine step fused in, and the small masks'
// means with every value in registers from the loads to the result's store. Compiled for
// x86-64-v4 (cmake/KvTargets.cmake).
#if defined(__x86_64__)
#include "imaging/ops/convolution/shared_window_rows_simd.h"
#include "imaging/ops/stats/windowed_mask.h"

namespace detail::avx512 {

namespace {

// The combine step over count pixels with AVX-512; stream: whole aligned vectors of results
// written past the caches (the caller fences before its task ends).
template <WindowStatistic W>
[[gnu::always_inline]] inline void CombineAvx512(double* o, const double* s1, const double* s2,
                                                 std::ptrdiff_t count, double n, bool stream) {
    const __m512d nd = _mm512_set1_pd(n);
    // The pixels before o's first 64-byte boundary go first, alone, when streaming.
    const std::ptrdiff_t head =
        stream ? static_cast<std::ptrdiff_t>((0 - reinterpret_cast<std::uintptr_t>(o)) % 64 / 8)
               : 0;
    for (std::ptrdiff_t i = 0; i < count;) {
        const std::ptrdiff_t k = Lesser(i == 0 && head > 0 ? head : 8, count - i);
        const __mmask8 lanes = static_cast<__mmask8>((1u << k) - 1);
        const __m512d a = _mm512_maskz_loadu_pd(lanes, s1 + i);
        __m512d v;
        if constexpr (W == WindowStatistic::Mean) {
            v = _mm512_div_pd(a, nd);
        } else {
            const __m512d b = _mm512_maskz_loadu_pd(lanes, s2 + i);
            if constexpr (W == WindowStatistic::Variance) {
                v = _mm512_div_pd(_mm512_sub_pd(b, _mm512_div_pd(_mm512_mul_pd(a, a), nd)), nd);
            } else {
                // The larger of the radicand and 0 (NaN gives 0), its root, / N.
                const __m512d d = _mm512_sub_pd(_mm512_mul_pd(nd, b), _mm512_mul_pd(a, a));
                v = _mm512_div_pd(
                    _mm512_maskz_sqrt_pd(0xFF, _mm512_maskz_max_pd(0xFF, d, _mm512_setzero_pd())),
                    nd);
            }
        }
        if (stream && k == 8 && i >= head)
            _mm512_stream_pd(o + i, v);
        else
            _mm512_mask_storeu_pd(o + i, lanes, v);
        i += k;
    }
}

// The emit of the sliding sums: the combine of each stretch of sums into o.
template <WindowStatistic W>
void StatisticRun(double* o, const double* in, std::ptrdiff_t n, std::ptrdiff_t phase,
                  const OffsetGroup* groups, std::size_t ngroups, const WindowOffsets& enter,
                  const WindowOffsets& leave, double nd, bool stream) {
    DoubleSlidingSums<true, W != WindowStatistic::Mean>(
        in, n, phase, groups, ngroups, enter, leave,
        [ o, nd, stream ](const double* s1, const double* s2, std::ptrdiff_t at,
                          std::ptrdiff_t count) __attribute__((always_inline)) {
            CombineAvx512<W>(o + at, s1, s2, count, nd, stream);
        });
}

template <WindowStatistic W>
void StatisticRows(double* const* o, const double* in, std::int64_t line, std::ptrdiff_t n,
                   std::ptrdiff_t phase, const SharedListsView& lists, double nd, bool stream,
                   const double* const* ahead) {
    constexpr int K = SharedRowCount;
    DoubleSlidingSumsRows<true, W != WindowStatistic::Mean, K>(
        in, line, n, phase, lists,
        [ o, nd, stream ](int k, const double* s1, const double* s2, std::ptrdiff_t at,
                          std::ptrdiff_t count) __attribute__((always_inline)) {
            CombineAvx512<W>(o[k] + at, s1, s2, count, nd, stream);
        },
        [ahead](std::ptrdiff_t at) __attribute__((always_inline)) {
            if (ahead)
                for (int k = 0; k < K; ++k)
                    for (int q = 0; q < 32; q += 8)
                        _mm_prefetch(reinterpret_cast<const char*>(ahead[k] + at + q), _MM_HINT_T0);
        });
}

// The lanes from 0 to 8 that lie below a bound v.
[[gnu::always_inline]] inline std::ptrdiff_t Within08(std::ptrdiff_t v) {
    return v < 0 ? 0 : v > 8 ? 8 : v;
}

// The lanes j of the eight pixels from at with lo <= at + j < hi.
[[gnu::always_inline]] inline __mmask8 LanesWithin(std::ptrdiff_t at, std::ptrdiff_t lo,
                                                   std::ptrdiff_t hi) {
    const std::ptrdiff_t b = Within08(lo - at), e = Within08(hi - at);
    return static_cast<__mmask8>(((1u << e) - 1) & ~((1u << b) - 1));
}

// The terms of one offset list into the moves of eight stretches, r[k] the pixels from
// p + 32 k (only the lanes of load[k] read, the others taken as 0).
template <bool Subtract>
[[gnu::always_inline]] inline void SmallMaskMoveTerms8(__m512d* r, const double* p,
                                                       const std::int64_t* offsets,
                                                       std::ptrdiff_t count, const __mmask8* load) {
    for (std::ptrdiff_t j = 0; j < count; ++j) {
        const double* s = p + offsets[j];
        for (int k = 0; k < 8; ++k) {
            const __m512d v = _mm512_maskz_loadu_pd(load[k], s + 32 * k);
            r[k] = Subtract ? _mm512_sub_pd(r[k], v) : _mm512_add_pd(r[k], v);
        }
    }
}

// The means of a group of eight restart stretches from p (256 pixels; lane k of t holds the
// restart sum of stretch k), stored at o for the group's pixels lo..hi-1. Masked: a group cut
// by lo or hi (pixels at hi and beyond are not read); pixel 0 of a stretch is its restart,
// whose move is neither read nor used.
template <bool Masked>
[[gnu::always_inline]] inline void SmallMaskMeanGroup(double* o, const double* p, __m512d t,
                                                      std::ptrdiff_t lo, std::ptrdiff_t hi,
                                                      const WindowOffsets& enter,
                                                      const WindowOffsets& leave, __m512d nd) {
    for (int q = 0; q < 32; q += 8) {
        __mmask8 load[8], store[8];
        for (int k = 0; k < 8; ++k) {
            const std::ptrdiff_t at = 32 * k + q;
            load[k] = Masked ? LanesWithin(at, 0, hi) : 0xFF;
            if (q == 0) load[k] &= 0xFE;
            store[k] = Masked ? LanesWithin(at, lo, hi) : 0xFF;
        }
        // The stretches are read eight lines apart, which the processor does not foresee:
        // the lines of the next group but one fetched ahead, a quarter per slice.
        for (std::ptrdiff_t j = 0; j < enter.nplus; ++j)
            for (int l = 0; l < 8; ++l)
                _mm_prefetch(reinterpret_cast<const char*>(p + enter.plus[j] + 512 + 8 * (q + l)),
                             _MM_HINT_T0);
        // Each pixel's move from zero: what enters added, subtracted parts subtracted, in list
        // order, then what leaves with the opposite signs.
        __m512d r[8];
        for (int k = 0; k < 8; ++k) r[k] = _mm512_setzero_pd();
        SmallMaskMoveTerms8<false>(r, p + q, enter.plus, enter.nplus, load);
        SmallMaskMoveTerms8<true>(r, p + q, enter.minus, enter.nminus, load);
        SmallMaskMoveTerms8<true>(r, p + q - 1, leave.plus, leave.nplus, load);
        SmallMaskMoveTerms8<false>(r, p + q - 1, leave.minus, leave.nminus, load);
        Transpose8x8(r);
        for (int j = 0; j < 8; ++j) {
            if (q + j > 0) t = _mm512_add_pd(t, r[j]);
            r[j] = _mm512_div_pd(t, nd);
        }
        Transpose8x8(r);
        for (int k = 0; k < 8; ++k) _mm512_mask_storeu_pd(o + 32 * k + q, store[k], r[k]);
    }
}

}  // namespace

void MaskStatisticRun(WindowStatistic w, double* o, const double* in, std::ptrdiff_t n,
                      std::ptrdiff_t phase, const OffsetGroup* groups, std::size_t ngroups,
                      const WindowOffsets& enter, const WindowOffsets& leave, double nd,
                      bool stream) {
    switch (w) {
        case WindowStatistic::Mean:
            return StatisticRun<WindowStatistic::Mean>(o, in, n, phase, groups, ngroups, enter,
                                                       leave, nd, stream);
        case WindowStatistic::Deviation:
            return StatisticRun<WindowStatistic::Deviation>(o, in, n, phase, groups, ngroups, enter,
                                                            leave, nd, stream);
        case WindowStatistic::Variance:
            return StatisticRun<WindowStatistic::Variance>(o, in, n, phase, groups, ngroups, enter,
                                                           leave, nd, stream);
    }
}

void MaskStatisticRows(WindowStatistic w, double* const* o, const double* in, std::int64_t line,
                       std::ptrdiff_t n, std::ptrdiff_t phase, const SharedListsView& lists,
                       double nd, bool stream, const double* const* ahead) {
    switch (w) {
        case WindowStatistic::Mean:
            return StatisticRows<WindowStatistic::Mean>(o, in, line, n, phase, lists, nd, stream,
                                                        ahead);
        case WindowStatistic::Deviation:
            return StatisticRows<WindowStatistic::Deviation>(o, in, line, n, phase, lists, nd,
                                                             stream, ahead);
        case WindowStatistic::Variance:
            return StatisticRows<WindowStatistic::Variance>(o, in, line, n, phase, lists, nd,
                                                            stream, ahead);
    }
}

// The means of the count pixels of a run from in into o (phase: the run's first pixel's
// distance from the region's first; n: N), in chunks of 32 restart stretches as
// DoubleSlidingSums takes them.
void SmallMaskMeanRun(double* o, const double* in, std::ptrdiff_t count, std::ptrdiff_t phase,
                      const OffsetGroup* full, std::size_t nfull, const WindowOffsets& enter,
                      const WindowOffsets& leave, double n) {
    constexpr std::ptrdiff_t C = DoubleChunk;
    double r1[C / 32], r2[1];
    const __m512d nd = _mm512_set1_pd(n);
    for (std::ptrdiff_t b = -(phase % 32); b < count; b += C) {
        const std::ptrdiff_t m = Lesser(C, count - b), nr = (m + 31) / 32;
        DoubleRestartSums<true, false>(r1, r2, in + b, nr, full, nfull);
        const std::ptrdiff_t lo = b < 0 ? -b : 0;
        for (std::ptrdiff_t g = 0; 256 * g < m; ++g) {
            const std::ptrdiff_t at = 256 * g, valid = Lesser(8, nr - 8 * g);
            const __m512d t =
                _mm512_maskz_loadu_pd(static_cast<__mmask8>((1u << valid) - 1), r1 + 8 * g);
            if (lo <= at && m - at >= 256)
                SmallMaskMeanGroup<false>(o + b + at, in + b + at, t, 0, 256, enter, leave, nd);
            else
                SmallMaskMeanGroup<true>(o + b + at, in + b + at, t, lo - at, m - at, enter, leave,
                                         nd);
        }
    }
}

}  // namespace detail::avx512

#endif
