// The double form's wide kernels of the bilateral filter (bilateral_impl.h), written once and
// compiled per instruction set: each kernel unit includes this file inside its build's namespace
// (detail::avx2, detail::avx512), having named its vector of doubles (Doubles) and given
// ExpLanes(Doubles), the exponential of every lane with std::exp's bits. No include guard: every
// unit takes its own copy.

constexpr int DoubleLanes = sizeof(Doubles) / sizeof(double);
// Pixels of a block: BilateralDoubleBlock (bilateral_impl.h).
constexpr int DoubleBlock = 16;

// Lanes against std::exp, bit for bit.
bool ExpAgrees(const double* x, std::ptrdiff_t n) {
    for (std::ptrdiff_t i = 0; i + DoubleLanes <= n; i += DoubleLanes) {
        Doubles v;
        __builtin_memcpy(&v, x + i, sizeof v);
        const Doubles e = ExpLanes(v);
        double got[DoubleLanes];
        __builtin_memcpy(got, &e, sizeof e);
        for (int l = 0; l < DoubleLanes; ++l) {
            const double want = std::exp(x[i + l]);
            if (__builtin_memcmp(&got[l], &want, sizeof want) != 0) return false;
        }
    }
    return true;
}

// Sixteen pixels a block (in vectors whose exponentials overlap), the plain loop's operations
// lane by lane: d = v - u, w = exp(-(d × d × a)) × scaled[j], S += u × w, W += w, then S / W.
// Stops before the first block with a NaN mean: which NaN a mean gets depends on the order of
// each operation's operands, which the compiler may swap, so such a block is left to the plain
// loop. Returns how many pixels it wrote.
std::ptrdiff_t BilateralDoubleBlocks(double* out, const double* in, std::ptrdiff_t n,
                                     const QelDisplacementValue<QelReal>* entries,
                                     const double* scaled, std::ptrdiff_t count, double a) {
    constexpr int Q = DoubleBlock / DoubleLanes;
    std::ptrdiff_t i = 0;
    for (; i + DoubleBlock <= n; i += DoubleBlock) {
        Doubles v[Q], s[Q], w[Q];
        for (int q = 0; q < Q; ++q) {
            __builtin_memcpy(&v[q], in + i + DoubleLanes * q, sizeof(Doubles));
            s[q] = Doubles{}, w[q] = Doubles{};
        }
        for (std::ptrdiff_t j = 0; j < count; ++j) {
            const double* p = in + i + entries[j].offset;
            const double k = scaled[j];
            for (int q = 0; q < Q; ++q) {
                Doubles u;
                __builtin_memcpy(&u, p + DoubleLanes * q, sizeof u);
                const Doubles d = v[q] - u;
                const Doubles e = ExpLanes(-(d * d * a)) * k;
                s[q] += u * e;
                w[q] += e;
            }
        }
        Doubles m[Q];
        bool nan = false;
        for (int q = 0; q < Q; ++q) {
            m[q] = s[q] / w[q];
            for (int l = 0; l < DoubleLanes; ++l) nan |= m[q][l] != m[q][l];
        }
        if (nan) break;
        for (int q = 0; q < Q; ++q)
            __builtin_memcpy(out + i + DoubleLanes * q, &m[q], sizeof(Doubles));
    }
    return i;
}
