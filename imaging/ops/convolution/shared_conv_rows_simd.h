// The wide kernels of the weighted-sum rows (shared_conv_rows.h), written once and compiled per
// instruction set: each kernel unit includes this file inside its build's namespace
// (detail::avx2, detail::avx512) after shared_conv_rows.h, having named its vector of doubles
// (Doubles) and its bytes (VectorBytes), the vectors of one run's block of double pixels
// (BlockVectors) and of one run in a rows block (RowVectors). No include guard: every unit takes
// its own copy.

using Doubles4 = double __attribute__((vector_size(32)));

// Double terms of double pixels: blocks of Q vectors V of pixels in registers, each lane its
// pixel's own sum in list order (first term, then the others), as ConvRun forms it. Returns how
// many pixels it wrote (whole blocks).
template <class V, int Q, bool Accumulate>
KV_VECTOR_BODY inline std::ptrdiff_t ConvDoubleBlocks(double* out, const double* in,
                                                      std::ptrdiff_t n,
                                                      const QelDisplacementValue<QelReal>* entries,
                                                      std::ptrdiff_t count) {
    constexpr int L = sizeof(V) / sizeof(double);
    std::ptrdiff_t k = 0;
    for (; k + Q * L <= n; k += Q * L) {
        V a[Q];
        std::ptrdiff_t j = 0;
        if constexpr (Accumulate) {
            for (int q = 0; q < Q; ++q) __builtin_memcpy(&a[q], out + k + L * q, sizeof(V));
        } else {
            const double* p = in + k + entries[0].offset;
            const double w = entries[0].value;
            for (int q = 0; q < Q; ++q) {
                __builtin_memcpy(&a[q], p + L * q, sizeof(V));
                a[q] = a[q] * w;
            }
            j = 1;
        }
        for (; j < count; ++j) {
            const double* p = in + k + entries[j].offset;
            const double w = entries[j].value;
            for (int q = 0; q < Q; ++q) {
                V v;
                __builtin_memcpy(&v, p + L * q, sizeof v);
                a[q] += v * w;
            }
        }
        for (int q = 0; q < Q; ++q) __builtin_memcpy(out + k + L * q, &a[q], sizeof(V));
    }
    return k;
}
// Lanes of a vector of T (L a power of two). A member typedef: g++ drops the attribute from an
// alias template whose size depends on its arguments.
template <class T, int L>
struct LanesOf {
    typedef T type __attribute__((vector_size(sizeof(T) * L)));
};
template <class T, int L>
using Lanes = typename LanesOf<T, L>::type;

// The terms of the pair (O, S) on L lanes at once: Acc the lanes' sums (ConvArith's), Load the
// L input pixels at p widened to them, Term one weight times them.
template <class O, class S, int L>
struct ConvLanes {
    using A = typename ConvArith<O, S>::Acc;
    using Acc = Lanes<A, L>;
    KV_VECTOR_BODY static Acc Load(const S* p) {
        Lanes<S, L> v;
        __builtin_memcpy(&v, p, sizeof v);
        if constexpr (std::is_same_v<O, QelLong>)
            return reinterpret_cast<Acc>(__builtin_convertvector(v, Lanes<std::int32_t, L>));
        else if constexpr (std::is_same_v<S, A>)
            return v;
        else
            return __builtin_convertvector(v, Acc);
    }
    KV_VECTOR_BODY static Acc Term(const Acc& v, O w) { return v * static_cast<A>(w); }
};

// Sums of R runs of n pixels that lie one input line apart, in blocks of Q vectors V of sums
// per run: every input vector loaded (and widened) once serves each run whose window row covers
// it. Each lane still forms its pixel's own sum in list order: the list's rows are taken in the
// order each run meets them, and within a row its taps in order. Floating sums start from -0.0,
// which leaves the first term as it is (-0.0 + x is x for every x, -0.0 and NaN included), long
// sums from 0, or from out. Returns how many pixels of each run it wrote (whole blocks).
template <class O, class S, class V, int Q, int R, bool Accumulate>
KV_VECTOR_BODY inline std::ptrdiff_t ConvGridRows(O* const* out, const S* in, std::ptrdiff_t line,
                                                  std::ptrdiff_t n,
                                                  const QelDisplacementValue<O>* entries,
                                                  const ConvGrid& g) {
    using T = ConvLanes<O, S, static_cast<int>(sizeof(V) / sizeof(O))>;
    using Acc = typename T::Acc;
    static_assert(sizeof(Acc) == sizeof(V));
    constexpr int L = sizeof(V) / sizeof(O);
    const bool down = g.rowStep < 0;
    const std::ptrdiff_t steps = g.rows + R - 1;
    std::ptrdiff_t k = 0;
    for (; k + Q * L <= n; k += Q * L) {
        Acc a[R][Q];
        for (int r = 0; r < R; ++r)
            for (int q = 0; q < Q; ++q) {
                if constexpr (Accumulate)
                    __builtin_memcpy(&a[r][q], out[r] + k + L * q, sizeof(Acc));
                else if constexpr (std::is_same_v<O, QelLong>)
                    a[r][q] = Acc{};
                else
                    a[r][q] = -Acc{};  // every lane -0.0
            }
        // At step s, run r adds the terms of the list's row s - c(r) (when it has one), all of
        // them from the same input row.
        for (std::ptrdiff_t s = 0; s < steps; ++s) {
            const S* row = in + k + g.first + (down ? R - 1 - s : s) * line;
            // The lines of this input row that the block three blocks on reads first.
            constexpr int PerLine = static_cast<int>(64 / sizeof(S));
            for (int q = 0; q < Q * L; q += PerLine) __builtin_prefetch(row + 3 * Q * L + q);
            const QelDisplacementValue<O>* w[R];
            bool on[R];
            for (int r = 0; r < R; ++r) {
                const std::ptrdiff_t i = s - (down ? R - 1 - r : r);
                on[r] = i >= 0 && i < g.rows;
                w[r] = entries + (on[r] ? i : 0) * g.taps;
            }
            for (std::ptrdiff_t b = 0; b < g.taps; ++b) {
                const S* p = row + b * g.tapStep;
                Acc v[Q];
                for (int q = 0; q < Q; ++q) v[q] = T::Load(p + L * q);
                for (int r = 0; r < R; ++r)
                    if (on[r]) {
                        const O c = w[r][b].value;
                        for (int q = 0; q < Q; ++q) a[r][q] += T::Term(v[q], c);
                    }
            }
        }
        for (int r = 0; r < R; ++r)
            for (int q = 0; q < Q; ++q) __builtin_memcpy(out[r] + k + L * q, &a[r][q], sizeof(Acc));
    }
    return k;
}

// ConvRun's values: double terms of double pixels in blocks of BlockVectors vectors (then of
// eight 4-double vectors where the build's vectors are wider), the rest through ConvRun with 256
// bytes of accumulators.
template <class O, class S, bool Accumulate>
void ConvRunKernel(O* out, const S* in, std::ptrdiff_t n, const QelDisplacementValue<O>* entries,
                   std::ptrdiff_t count) {
    std::ptrdiff_t k = 0;
    if constexpr (std::is_same_v<O, QelReal> && std::is_same_v<S, QelReal>) {
        if (count > 0) {
            k = ConvDoubleBlocks<Doubles, BlockVectors, Accumulate>(out, in, n, entries, count);
            if constexpr (sizeof(Doubles) > sizeof(Doubles4))
                k += ConvDoubleBlocks<Doubles4, 8, Accumulate>(out + k, in + k, n - k, entries,
                                                               count);
        }
    }
    detail::ConvRun<O, S, Accumulate, 256>(out + k, in + k, n - k, entries, count);
}

// ConvRowRuns runs one input line apart with a grid list: the rows blocks in the build's vectors
// (then in 32-byte vectors where the build's are wider), then each run's rest through
// ConvRunKernel.
template <class O, class S, bool Accumulate>
void ConvRowsKernel(O* const* out, const S* in, std::ptrdiff_t line, std::ptrdiff_t n,
                    const QelDisplacementValue<O>* entries, std::ptrdiff_t count,
                    const ConvGrid& g) {
    using V = Lanes<O, static_cast<int>(VectorBytes / sizeof(O))>;
    std::ptrdiff_t k =
        ConvGridRows<O, S, V, RowVectors, ConvRowRuns, Accumulate>(out, in, line, n, entries, g);
    if constexpr (VectorBytes > 32) {
        O* rest[ConvRowRuns];
        for (int r = 0; r < ConvRowRuns; ++r) rest[r] = out[r] + k;
        k += ConvGridRows<O, S, Lanes<O, static_cast<int>(32 / sizeof(O))>, 2, ConvRowRuns,
                          Accumulate>(rest, in + k, line, n - k, entries, g);
    }
    for (int r = 0; r < ConvRowRuns; ++r)
        ConvRunKernel<O, S, Accumulate>(out[r] + k, in + r * line + k, n - k, entries, count);
}

#define KV_CONV_RUN_KERNELS(O, S)                                                             \
    template void ConvRunKernel<O, S, false>(O*, const S*, std::ptrdiff_t,                    \
                                             const QelDisplacementValue<O>*, std::ptrdiff_t); \
    template void ConvRunKernel<O, S, true>(O*, const S*, std::ptrdiff_t,                     \
                                            const QelDisplacementValue<O>*, std::ptrdiff_t)
#define KV_CONV_RUN_KERNELS_OF(O)          \
    KV_CONV_RUN_KERNELS(O, unsigned char); \
    KV_CONV_RUN_KERNELS(O, short);         \
    KV_CONV_RUN_KERNELS(O, std::int32_t);  \
    KV_CONV_RUN_KERNELS(O, float);         \
    KV_CONV_RUN_KERNELS(O, double)
KV_CONV_RUN_KERNELS_OF(QelLong);
KV_CONV_RUN_KERNELS_OF(QelSReal);
KV_CONV_RUN_KERNELS_OF(QelReal);
#undef KV_CONV_RUN_KERNELS_OF
#undef KV_CONV_RUN_KERNELS
#define KV_CONV_ROWS_KERNELS(O, S)                                                                 \
    template void ConvRowsKernel<O, S, false>(O* const*, const S*, std::ptrdiff_t, std::ptrdiff_t, \
                                              const QelDisplacementValue<O>*, std::ptrdiff_t,      \
                                              const ConvGrid&);                                    \
    template void ConvRowsKernel<O, S, true>(O* const*, const S*, std::ptrdiff_t, std::ptrdiff_t,  \
                                             const QelDisplacementValue<O>*, std::ptrdiff_t,       \
                                             const ConvGrid&)
KV_CONV_ROWS_KERNELS(QelReal, unsigned char);
KV_CONV_ROWS_KERNELS(QelReal, short);
KV_CONV_ROWS_KERNELS(QelReal, std::int32_t);
KV_CONV_ROWS_KERNELS(QelReal, float);
KV_CONV_ROWS_KERNELS(QelReal, double);
KV_CONV_ROWS_KERNELS(QelSReal, unsigned char);
KV_CONV_ROWS_KERNELS(QelSReal, short);
KV_CONV_ROWS_KERNELS(QelSReal, std::int32_t);
KV_CONV_ROWS_KERNELS(QelSReal, float);
KV_CONV_ROWS_KERNELS(QelLong, unsigned char);
KV_CONV_ROWS_KERNELS(QelLong, short);
KV_CONV_ROWS_KERNELS(QelLong, std::int32_t);
#undef KV_CONV_ROWS_KERNELS
