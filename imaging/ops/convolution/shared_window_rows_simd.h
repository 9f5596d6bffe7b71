// The AVX-512 kernels of the shared window sums (shared_window_rows.h): the double sliding sums
// in chunks of restart stretches, the restarts' direct sums a lane each from transposed loads,
// and their form for four rows sharing their loads. Kernel source only: included by the units
// compiled for x86-64-v4 (shared_window_rows_avx512.cpp here, windowed_avx512.cpp of the
// statistics), whose functions live in detail::avx512.
#pragma once

#if !defined(__AVX512F__)
#error "kernel source of the x86-64-v4 units only"
#endif

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "imaging/ops/convolution/shared_window_rows.h"

namespace detail::avx512 {

[[gnu::always_inline]] inline std::ptrdiff_t Lesser(std::ptrdiff_t a, std::ptrdiff_t b) {
    return a < b ? a : b;
}

// Eight rows of eight doubles transposed: r[j] lane k becomes r[k] lane j.
[[gnu::always_inline]] inline void Transpose8x8(__m512d* r) {
    __m512d t[8], u[8];
    for (int k = 0; k < 8; k += 2) {
        t[k] = __builtin_shufflevector(r[k], r[k + 1], 0, 8, 2, 10, 4, 12, 6, 14);
        t[k + 1] = __builtin_shufflevector(r[k], r[k + 1], 1, 9, 3, 11, 5, 13, 7, 15);
    }
    for (int k = 0; k < 8; k += 4)
        for (int h = 0; h < 2; ++h) {
            u[k + h] = __builtin_shufflevector(t[k + h], t[k + h + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            u[k + h + 2] =
                __builtin_shufflevector(t[k + h], t[k + h + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        }
    // u[0]: terms 0 and 4 of rows 0-3, u[1]: 1 and 5, u[2]: 2 and 6, u[3]: 3 and 7; u[4..7]
    // likewise for rows 4-7.
    for (int j = 0; j < 4; ++j) {
        r[j] = __builtin_shufflevector(u[j], u[j + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        r[j + 4] = __builtin_shufflevector(u[j], u[j + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// The terms of a stretch of offsets (those load sets, from offset) at the restart pixels
// 8 s .. 8 s + 7 of p (32 apart; lanes from `lanes` on read as 0), transposed: r[j] lane k the
// stretch's term j at restart 8 s + k.
[[gnu::always_inline]] inline void RestartStretch(__m512d* r, const double* p, std::ptrdiff_t s,
                                                  std::ptrdiff_t lanes, __mmask8 load,
                                                  std::int64_t offset) {
    for (int k = 0; k < 8; ++k)
        r[k] = _mm512_maskz_loadu_pd(k < lanes ? load : 0, p + (8 * s + k) * 32 + offset);
    Transpose8x8(r);
}

// RestartStretch for a whole set of eight restarts, reading eight doubles from each restart's
// offset whatever the stretch's length (the caller's buffer holds them): two halves of four
// restarts in each vector, then a 4 x 4 transpose in each half, the restarts ordered so the
// lanes come out as RestartStretch gives them.
[[gnu::always_inline]] inline void RestartStretchWhole(__m512d* r, const double* p,
                                                       std::ptrdiff_t s, std::int64_t offset) {
    // Vector k holds restarts Order[k] (low half) and Order[k + 4] (high half); the transpose
    // puts restart Order[Order[i]] = i in lane i.
    constexpr int Order[8] = {0, 1, 4, 5, 2, 3, 6, 7};
    __m512d w[8];
    for (int k = 0; k < 4; ++k) {
        const double* a = p + (8 * s + Order[k]) * 32 + offset;
        const double* b = p + (8 * s + Order[k + 4]) * 32 + offset;
        for (int h = 0; h < 2; ++h)
            w[k + 4 * h] = __builtin_shufflevector(
                _mm256_loadu_pd(a + 4 * h), _mm256_loadu_pd(b + 4 * h), 0, 1, 2, 3, 4, 5, 6, 7);
    }
    for (int h = 0; h < 8; h += 4) {
        const __m512d t0 = __builtin_shufflevector(w[h], w[h + 1], 0, 8, 2, 10, 4, 12, 6, 14),
                      t1 = __builtin_shufflevector(w[h], w[h + 1], 1, 9, 3, 11, 5, 13, 7, 15),
                      t2 = __builtin_shufflevector(w[h + 2], w[h + 3], 0, 8, 2, 10, 4, 12, 6, 14),
                      t3 = __builtin_shufflevector(w[h + 2], w[h + 3], 1, 9, 3, 11, 5, 13, 7, 15);
        r[h] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5, 8, 9, 12, 13);
        r[h + 1] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5, 8, 9, 12, 13);
        r[h + 2] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7, 10, 11, 14, 15);
        r[h + 3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7, 10, 11, 14, 15);
    }
}

// The direct sums at the nr restart pixels 32 apart from p (at most 32), a lane each, in list
// order from zero: the terms of a stretch of offsets are loaded per restart and transposed into
// lanes. Plain: the terms (into r1); Squares: their squares (into r2).
template <bool Plain, bool Squares>
[[gnu::always_inline]] inline void DoubleRestartSums(double* r1, double* r2, const double* p,
                                                     std::ptrdiff_t nr, const OffsetGroup* groups,
                                                     std::size_t ngroups) {
    constexpr int Sets = DoubleChunk / 32 / 8;
    __m512d a1[Sets], a2[Sets];
    for (int s = 0; s < Sets; ++s) a1[s] = a2[s] = _mm512_setzero_pd();
    const int sets = static_cast<int>((nr + 7) / 8);
    for (std::size_t gi = 0; gi < ngroups; ++gi) {
        const OffsetGroup& g = groups[gi];
        const __mmask8 load = static_cast<__mmask8>((1u << g.count) - 1);
        for (int s = 0; s < Sets; ++s) {
            if (s == sets) break;
            __m512d r[8];
            RestartStretch(r, p, s, Lesser(8, nr - 8 * s), load, g.offset);
#pragma GCC unroll 8
            for (int j = 0; j < 8; ++j) {
                if (j == g.count) break;
                const __m512d v = r[j];
                if (g.subtract) {
                    if constexpr (Plain) a1[s] = _mm512_sub_pd(a1[s], v);
                    if constexpr (Squares) a2[s] = _mm512_sub_pd(a2[s], _mm512_mul_pd(v, v));
                } else {
                    if constexpr (Plain) a1[s] = _mm512_add_pd(a1[s], v);
                    if constexpr (Squares) a2[s] = _mm512_add_pd(a2[s], _mm512_mul_pd(v, v));
                }
            }
        }
    }
    for (int s = 0; s < sets; ++s) {
        if constexpr (Plain) _mm512_storeu_pd(r1 + 8 * s, a1[s]);
        if constexpr (Squares) _mm512_storeu_pd(r2 + 8 * s, a2[s]);
    }
}

// The terms of one offset list into Q vectors of pixels from s (Masked: only the lanes masks
// set are read, the others taken as 0).
template <bool Plain, bool Squares, int Q, bool Masked, bool Subtract>
[[gnu::always_inline]] inline void DoubleMoveTerms(__m512d* a1, __m512d* a2, const double* base,
                                                   const std::int64_t* offsets,
                                                   std::ptrdiff_t count, const __mmask8* masks) {
    for (std::ptrdiff_t j = 0; j < count; ++j) {
        const double* s = base + offsets[j];
        for (int q = 0; q < Q; ++q) {
            const __m512d v =
                Masked ? _mm512_maskz_loadu_pd(masks[q], s + 8 * q) : _mm512_loadu_pd(s + 8 * q);
            if constexpr (Subtract) {
                if constexpr (Plain) a1[q] = _mm512_sub_pd(a1[q], v);
                if constexpr (Squares) a2[q] = _mm512_sub_pd(a2[q], _mm512_mul_pd(v, v));
            } else {
                if constexpr (Plain) a1[q] = _mm512_add_pd(a1[q], v);
                if constexpr (Squares) a2[q] = _mm512_add_pd(a2[q], _mm512_mul_pd(v, v));
            }
        }
    }
}

// Each pixel's move from zero (what enters added, subtracted parts subtracted, in list order,
// then what leaves with the opposite signs) for a block of Q vectors of pixels from s.
template <bool Plain, bool Squares, int Q, bool Masked>
[[gnu::always_inline]] inline void DoubleMoveBlock(double* d1, double* d2, const double* s,
                                                   const WindowOffsets& enter,
                                                   const WindowOffsets& leave,
                                                   const __mmask8* masks) {
    __m512d a1[Q], a2[Q];
    for (int q = 0; q < Q; ++q) a1[q] = a2[q] = _mm512_setzero_pd();
    DoubleMoveTerms<Plain, Squares, Q, Masked, false>(a1, a2, s, enter.plus, enter.nplus, masks);
    DoubleMoveTerms<Plain, Squares, Q, Masked, true>(a1, a2, s, enter.minus, enter.nminus, masks);
    DoubleMoveTerms<Plain, Squares, Q, Masked, true>(a1, a2, s - 1, leave.plus, leave.nplus, masks);
    DoubleMoveTerms<Plain, Squares, Q, Masked, false>(a1, a2, s - 1, leave.minus, leave.nminus,
                                                      masks);
    for (int q = 0; q < Q; ++q) {
        if constexpr (Plain) _mm512_storeu_pd(d1 + 8 * q, a1[q]);
        if constexpr (Squares) _mm512_storeu_pd(d2 + 8 * q, a2[q]);
    }
}

// The lanes of the Q vectors of the block at pixel i of a chunk of m pixels that lie below m;
// start: but the chunk's pixel 0 (the run's first pixel, whose previous pixel is not read).
template <int Q>
inline void MoveBlockMasks(__mmask8* masks, std::ptrdiff_t i, std::ptrdiff_t m, bool start) {
    for (int q = 0; q < Q; ++q) {
        const std::ptrdiff_t at = i + 8 * q, left = m - at;
        const unsigned lanes = left >= 8 ? 0xFFu : left > 0 ? (1u << left) - 1 : 0u;
        masks[q] = static_cast<__mmask8>(start && at == 0 ? lanes & 0xFEu : lanes);
    }
}

// The moves of the block at pixel i of a chunk of m pixels from p, reading only the pixels
// below m; start: p is the run's first pixel, whose previous pixel is not read (a restart: its
// move is not used).
template <bool Plain, bool Squares, int Q>
[[gnu::always_inline]] inline void DoubleMaskedMoveBlock(double* d1, double* d2, const double* p,
                                                         std::ptrdiff_t i, std::ptrdiff_t m,
                                                         bool start, const WindowOffsets& enter,
                                                         const WindowOffsets& leave) {
    __mmask8 masks[Q];
    MoveBlockMasks<Q>(masks, i, m, start);
    DoubleMoveBlock<Plain, Squares, Q, true>(d1 + i, d2 + i, p + i, enter, leave, masks);
}

// The moves of the m pixels of a chunk from p.
template <bool Plain, bool Squares>
[[gnu::always_inline]] inline void DoubleChunkMoves(double* d1, double* d2, const double* p,
                                                    std::ptrdiff_t m, bool start,
                                                    const WindowOffsets& enter,
                                                    const WindowOffsets& leave) {
    constexpr int Q = Plain && Squares ? 8 : 16;
    std::ptrdiff_t i = 0;
    if (start) {
        DoubleMaskedMoveBlock<Plain, Squares, Q>(d1, d2, p, 0, m, true, enter, leave);
        i = 8 * Q;
    }
    for (; i + 8 * Q <= m; i += 8 * Q)
        DoubleMoveBlock<Plain, Squares, Q, false>(d1 + i, d2 + i, p + i, enter, leave, nullptr);
    if (i < m) DoubleMaskedMoveBlock<Plain, Squares, Q>(d1, d2, p, i, m, false, enter, leave);
}

// The running sums of the first nr restart stretches of a chunk, in place over their moves:
// each stretch's pixel 0 its restart sum, every later one the sum before it plus its move. Eight
// stretches at a time in lanes, their moves transposed in and the sums transposed back.
[[gnu::always_inline]] inline void DoubleRunningSums(double* d, const double* restarts,
                                                     std::ptrdiff_t nr) {
    for (std::ptrdiff_t s = 0; 8 * s < nr; ++s) {
        double* base = d + 256 * s;
        const std::ptrdiff_t valid = Lesser(8, nr - 8 * s);
        __m512d t =
            _mm512_maskz_loadu_pd(static_cast<__mmask8>((1u << valid) - 1), restarts + 8 * s);
        for (int q = 0; q < 32; q += 8) {
            __m512d r[8];
            for (int k = 0; k < 8; ++k)
                r[k] = _mm512_maskz_loadu_pd(k < valid ? 0xFF : 0, base + 32 * k + q);
            Transpose8x8(r);
            for (int j = 0; j < 8; ++j) r[j] = t = q + j == 0 ? t : _mm512_add_pd(t, r[j]);
            Transpose8x8(r);
            for (int k = 0; k < 8; ++k)
                _mm512_mask_storeu_pd(base + 32 * k + q, k < valid ? 0xFF : 0, r[k]);
        }
    }
}

// The sliding sums of the n pixels of a run from in (phase: the run's first pixel's distance
// from the region's first, as SlidingWindowRun takes it), in chunks of restart stretches: the
// restarts' direct sums, the moves, then each stretch's running sum. emit(s1, s2, at, count)
// receives the sums (Plain) and sums of squares (Squares) of the run's pixels at..at+count-1.
template <bool Plain, bool Squares, class Emit>
void DoubleSlidingSums(const double* in, std::ptrdiff_t n, std::ptrdiff_t phase,
                       const OffsetGroup* full, std::size_t nfull, const WindowOffsets& enter,
                       const WindowOffsets& leave, const Emit& emit) {
    constexpr std::ptrdiff_t C = DoubleChunk;
    alignas(64) double d1[Plain ? C : 1], d2[Squares ? C : 1];
    double r1[C / 32], r2[C / 32];
    for (std::ptrdiff_t b = -(phase % 32); b < n; b += C) {
        const std::ptrdiff_t m = Lesser(C, n - b), nr = (m + 31) / 32;
        DoubleRestartSums<Plain, Squares>(r1, r2, in + b, nr, full, nfull);
        DoubleChunkMoves<Plain, Squares>(d1, d2, in + b, m, b == -(phase % 32), enter, leave);
        if constexpr (Plain) DoubleRunningSums(d1, r1, nr);
        if constexpr (Squares) DoubleRunningSums(d2, r2, nr);
        const std::ptrdiff_t lo = b < 0 ? -b : 0;
        if (m > lo) emit(d1 + (Plain ? lo : 0), d2 + (Squares ? lo : 0), b + lo, m - lo);
    }
}

// f(std::integral_constant<unsigned, rows>{}) for the rows (a nonzero set of at most four rows
// as bits), so the code for a term held by those rows is compiled for them.
template <class F, unsigned... R>
[[gnu::always_inline]] inline void WithRowsOf(unsigned rows, const F& f,
                                              std::integer_sequence<unsigned, R...>) {
    (void)((rows == R + 1 && (f(std::integral_constant<unsigned, R + 1>{}), true)) || ...);
}
template <class F>
[[gnu::always_inline]] inline void WithRows(unsigned rows, const F& f) {
    WithRowsOf(rows, f, std::make_integer_sequence<unsigned, 15>{});
}

// DoubleRestartSums for K rows from p, p + line, ... at once (lists without subtracted parts):
// each stretch of the merged list loaded and transposed once, its terms (and squares) added to
// the sums of the rows that hold them, so each row's sums take their terms in list order.
// padded: seven doubles past every stretch may be read, so a whole set of restarts takes
// RestartStretchWhole (plain loads, fewer shuffles).
template <bool Plain, bool Squares, int K>
[[gnu::always_inline]] inline void SharedRestartSums(double (*r1)[DoubleChunk / 32],
                                                     double (*r2)[DoubleChunk / 32],
                                                     const double* p, std::ptrdiff_t nr,
                                                     const SharedGroup* groups, std::size_t ngroups,
                                                     bool padded) {
    static_assert(K <= 4);
    for (std::ptrdiff_t s = 0; 8 * s < nr; ++s) {
        const std::ptrdiff_t lanes = Lesser(8, nr - 8 * s);
        __m512d a1[K], a2[K];
        for (int k = 0; k < K; ++k) a1[k] = a2[k] = _mm512_setzero_pd();
        for (std::size_t gi = 0; gi < ngroups; ++gi) {
            const SharedGroup& g = groups[gi];
            const __mmask8 load = static_cast<__mmask8>((1u << g.count) - 1);
            __m512d r[8];
            if (padded && lanes == 8)
                RestartStretchWhole(r, p, s, g.offset);
            else
                RestartStretch(r, p, s, lanes, load, g.offset);
            WithRows(
                g.rows, [&](auto rows) __attribute__((always_inline)) {
#pragma GCC unroll 8
                    for (int j = 0; j < 8; ++j) {
                        if (j == g.count) break;
                        const __m512d v = r[j], w = Squares ? _mm512_mul_pd(v, v) : v;
#pragma GCC unroll 4
                        for (int k = 0; k < K; ++k) {
                            if (!(rows.value >> k & 1)) continue;
                            if constexpr (Plain) a1[k] = _mm512_add_pd(a1[k], v);
                            if constexpr (Squares) a2[k] = _mm512_add_pd(a2[k], w);
                        }
                    }
                });
        }
        for (int k = 0; k < K; ++k) {
            if constexpr (Plain) _mm512_storeu_pd(r1[k] + 8 * s, a1[k]);
            if constexpr (Squares) _mm512_storeu_pd(r2[k] + 8 * s, a2[k]);
        }
    }
}

// One term of a merged list (its pixels from s) into the accumulators of the rows it belongs to.
template <bool Plain, bool Squares, int K, int Q, bool Masked, bool Subtract, unsigned Rows>
[[gnu::always_inline]] inline void SharedMoveTerm(__m512d (*a1)[Q], __m512d (*a2)[Q],
                                                  const double* s, const __mmask8* masks) {
#pragma GCC unroll 4
    for (int q = 0; q < Q; ++q) {
        const __m512d v =
            Masked ? _mm512_maskz_loadu_pd(masks[q], s + 8 * q) : _mm512_loadu_pd(s + 8 * q);
        const __m512d w = Squares ? _mm512_mul_pd(v, v) : v;
#pragma GCC unroll 4
        for (int k = 0; k < K; ++k) {
            if (!(Rows >> k & 1)) continue;
            if constexpr (Subtract) {
                if constexpr (Plain) a1[k][q] = _mm512_sub_pd(a1[k][q], v);
                if constexpr (Squares) a2[k][q] = _mm512_sub_pd(a2[k][q], w);
            } else {
                if constexpr (Plain) a1[k][q] = _mm512_add_pd(a1[k][q], v);
                if constexpr (Squares) a2[k][q] = _mm512_add_pd(a2[k][q], w);
            }
        }
    }
}

// The terms of a merged list into the accumulators of the rows holding them. A band (four rows
// under a window of whole columns) in straight code; otherwise run by run, each run's code
// compiled for its rows (no test per term and row).
template <bool Plain, bool Squares, int K, int Q, bool Masked, bool Subtract>
[[gnu::always_inline]] inline void SharedMoveTerms(__m512d (*a1)[Q], __m512d (*a2)[Q],
                                                   const double* base, const SharedRunsView& terms,
                                                   const __mmask8* masks) {
    static_assert(K <= 4);
    const std::int64_t* o = terms.offsets;
    if (K == 4 && terms.band) {
        const std::size_t n = terms.count;
        SharedMoveTerm<Plain, Squares, K, Q, Masked, Subtract, 1>(a1, a2, base + o[0], masks);
        SharedMoveTerm<Plain, Squares, K, Q, Masked, Subtract, 3>(a1, a2, base + o[1], masks);
        SharedMoveTerm<Plain, Squares, K, Q, Masked, Subtract, 7>(a1, a2, base + o[2], masks);
        for (std::size_t j = 3; j + 3 < n; ++j)
            SharedMoveTerm<Plain, Squares, K, Q, Masked, Subtract, 15>(a1, a2, base + o[j], masks);
        SharedMoveTerm<Plain, Squares, K, Q, Masked, Subtract, 14>(a1, a2, base + o[n - 3], masks);
        SharedMoveTerm<Plain, Squares, K, Q, Masked, Subtract, 12>(a1, a2, base + o[n - 2], masks);
        SharedMoveTerm<Plain, Squares, K, Q, Masked, Subtract, 8>(a1, a2, base + o[n - 1], masks);
        return;
    }
    std::size_t j = 0;
    for (std::size_t r = 0; r < terms.nruns; ++r) {
        const SharedRuns::Run& run = terms.runs[r];
        WithRows(
            run.rows, [&](auto rows) __attribute__((always_inline)) {
                for (; j < run.end; ++j)
                    SharedMoveTerm<Plain, Squares, K, Q, Masked, Subtract, rows.value>(
                        a1, a2, base + o[j], masks);
            });
    }
}

// The moves of K rows for the block at pixel i of a chunk of m pixels from p (the first row's).
template <bool Plain, bool Squares, int K, int Q, bool Masked>
[[gnu::always_inline]] inline void SharedMoveBlock(double* const* d1, double* const* d2,
                                                   const double* p, std::ptrdiff_t i,
                                                   std::ptrdiff_t m, bool start,
                                                   const SharedListsView& lists) {
    __mmask8 masks[Q];
    if constexpr (Masked) MoveBlockMasks<Q>(masks, i, m, start);
    __m512d a1[K][Q], a2[K][Q];
    for (int k = 0; k < K; ++k)
        for (int q = 0; q < Q; ++q) a1[k][q] = a2[k][q] = _mm512_setzero_pd();
    SharedMoveTerms<Plain, Squares, K, Q, Masked, false>(a1, a2, p + i, lists.enter, masks);
    SharedMoveTerms<Plain, Squares, K, Q, Masked, true>(a1, a2, p + i - 1, lists.leave, masks);
    for (int k = 0; k < K; ++k)
        for (int q = 0; q < Q; ++q) {
            if constexpr (Plain) _mm512_storeu_pd(d1[k] + i + 8 * q, a1[k][q]);
            if constexpr (Squares) _mm512_storeu_pd(d2[k] + i + 8 * q, a2[k][q]);
        }
}

// The sliding sums of K runs of n pixels from in, in + line, ... (rows of one phase), as
// DoubleSlidingSums forms each: the restarts and the moves of the K rows from one pass each.
// emit(k, s1, s2, at, count) receives row k's sums.
template <bool Plain, bool Squares, int K, class Emit, class Block>
void DoubleSlidingSumsRows(const double* in, std::int64_t line, std::ptrdiff_t n,
                           std::ptrdiff_t phase, const SharedListsView& lists, const Emit& emit,
                           const Block& block) {
    constexpr std::ptrdiff_t C = DoubleChunk;
    constexpr int Q = Plain && Squares ? 2 : 4;
    alignas(64) double d1[K][Plain ? C : 1], d2[K][Squares ? C : 1];
    double r1[K][C / 32], r2[K][C / 32];
    double *o1[K], *o2[K];
    for (int k = 0; k < K; ++k) o1[k] = d1[k], o2[k] = d2[k];
    for (std::ptrdiff_t b = -(phase % 32); b < n; b += C) {
        const std::ptrdiff_t m = Lesser(C, n - b), nr = (m + 31) / 32;
        const bool start = b == -(phase % 32);
        const double* p = in + b;
        std::ptrdiff_t i = 0;
        if (start) {
            SharedMoveBlock<Plain, Squares, K, Q, true>(o1, o2, p, 0, m, true, lists);
            i = 8 * Q;
        }
        for (; i + 8 * Q <= m; i += 8 * Q) {
            block(b + phase % 32 + i);
            SharedMoveBlock<Plain, Squares, K, Q, false>(o1, o2, p, i, m, false, lists);
        }
        if (i < m) SharedMoveBlock<Plain, Squares, K, Q, true>(o1, o2, p, i, m, false, lists);
        SharedRestartSums<Plain, Squares, K>(r1, r2, p, nr, lists.full, lists.nfull, lists.padded);
        const std::ptrdiff_t lo = b < 0 ? -b : 0;
        for (int k = 0; k < K; ++k) {
            if constexpr (Plain) DoubleRunningSums(d1[k], r1[k], nr);
            if constexpr (Squares) DoubleRunningSums(d2[k], r2[k], nr);
            if (m > lo)
                emit(k, d1[k] + (Plain ? lo : 0), d2[k] + (Squares ? lo : 0), b + lo, m - lo);
        }
    }
}

}  // namespace detail::avx512
