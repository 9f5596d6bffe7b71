// Windowed means of double images under small sliding masks with AVX-512 in one pass: the
// sliding sums of QelSum (its lists, restarts every 32 pixels counted from the region's first
// pixel, each pixel's move from zero in list order, the running sum from the restart) and the
// division by N, with every value in registers from the loads to the result's store. Eight
// restart stretches go side by side: per slice of eight pixels of each, the stretches' moves
// are formed along x, transposed into lanes (a lane per stretch), added into the running sums,
// divided, transposed back and stored. Included by windowed_impl.h only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include <immintrin.h>

#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/convolution/window_rows.h"

namespace detail {

// Masks small enough for this form: at most this many terms enter and leave a window moved
// one pixel.
inline constexpr std::ptrdiff_t SmallMaskMoveTerms = 8;

// The lanes j of the eight pixels from at with lo <= at + j < hi.
[[KV_AVX512_BODY]] inline __mmask8 LanesWithin(std::ptrdiff_t at, std::ptrdiff_t lo,
                                               std::ptrdiff_t hi) {
    const std::ptrdiff_t b = std::clamp<std::ptrdiff_t>(lo - at, 0, 8),
                         e = std::clamp<std::ptrdiff_t>(hi - at, 0, 8);
    return static_cast<__mmask8>(((1u << e) - 1) & ~((1u << b) - 1));
}

// The terms of one offset list into the moves of eight stretches, r[k] the pixels from
// p + 32 k (only the lanes of load[k] read, the others taken as 0).
template <bool Subtract>
[[KV_AVX512_BODY]] inline void SmallMaskMoveTerms8(__m512d* r, const double* p,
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
[[KV_AVX512_BODY]] inline void SmallMaskMeanGroup(double* o, const double* p, __m512d t,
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

// The means of the count pixels of a run from in into o (phase: the run's first pixel's
// distance from the region's first; n: N), in chunks of 32 restart stretches as
// DoubleSlidingSums takes them.
[[gnu::target("arch=x86-64-v4,no-fma")]] inline void SmallMaskMeanRun(
    double* o, const double* in, std::ptrdiff_t count, std::ptrdiff_t phase,
    const std::vector<OffsetGroup>& full, const WindowOffsets& enter, const WindowOffsets& leave,
    double n) {
    constexpr std::ptrdiff_t C = DoubleChunk;
    double r1[C / 32], r2[1];
    const __m512d nd = _mm512_set1_pd(n);
    for (std::ptrdiff_t b = -(phase % 32); b < count; b += C) {
        const std::ptrdiff_t m = std::min(C, count - b), nr = (m + 31) / 32;
        DoubleRestartSums<true, false>(r1, r2, in + b, nr, full);
        const std::ptrdiff_t lo = b < 0 ? -b : 0;
        for (std::ptrdiff_t g = 0; 256 * g < m; ++g) {
            const std::ptrdiff_t at = 256 * g, valid = std::min<std::ptrdiff_t>(8, nr - 8 * g);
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

// The means over a task's part of the result, run by run.
inline void SmallMaskMeanPart(const QelRoDRef& part, QelImage<QelReal>& result,
                              const QelImage<QelReal>& image, const MaskLists& lists, double n) {
    const std::vector<OffsetGroup> full = OffsetGroups(Offsets(lists.full));
    const WindowOffsets enter = Offsets(lists.enter), leave = Offsets(lists.leave);
    const int originX = result.GetRoD().BeginX();
    for (QelGenericSweepCoords2 s(part, result.GetRaster(), image.GetRaster()); s.GetStart1();
         s.Next()) {
        double* o = static_cast<double*>(s.GetStart1());
        SmallMaskMeanRun(o, static_cast<const double*>(s.GetStart2()),
                         QelRunPixels<double>(o, s.GetEnd1()),
                         static_cast<std::ptrdiff_t>(s.GetX()) - originX, full, enter, leave, n);
    }
}

// True when the mask's means take this form: a sliding mask with few terms per move, on a
// processor with AVX-512.
inline bool SmallMaskMeanP(const MaskLists& lists) {
    return lists.SlideP() &&
           lists.enter.GetLength() + lists.leave.GetLength() <= SmallMaskMoveTerms &&
           VectorBuildP(VectorBuild::Widest);
}

}  // namespace detail
