// The middle pixels of the region-keeping average's one-dimensional paths on doubles with few
// taps (smooth_ex_impl.h), compiled once for every pixel type and for both builds.
#include "imaging/ops/gaussian/smooth_ex_impl.h"

namespace detail {
namespace {

// Each pixel's terms v · w in tap order and the product of their sum by the reciprocal in one
// expression: ConvRun's operations, then Middle's, with nothing between them in memory.
template <int Taps>
KV_VECTOR_BODY inline void MiddleTaps(double* __restrict o, const double* in,
                                      const QelDisplacementValue<double>* at, std::ptrdiff_t n,
                                      double inverse) {
    const double* p[Taps];
    double w[Taps];
    for (int k = 0; k < Taps; ++k) p[k] = in + at[k].offset, w[k] = at[k].value;
    const auto mean = [&](std::ptrdiff_t i) {
        double s = p[0][i] * w[0];
#pragma GCC unroll 16
        for (int k = 1; k < Taps; ++k) s += p[k][i] * w[k];
        return s * inverse;
    };
    for (std::ptrdiff_t i = 0; i < n; ++i) o[i] = mean(i);
}

KV_VECTOR_BODY inline bool AnyTaps(double* o, const double* in,
                                   const QelDisplacementValue<double>* at, std::ptrdiff_t count,
                                   std::ptrdiff_t n, double inverse) {
    switch (count) {
        case 1:
            return MiddleTaps<1>(o, in, at, n, inverse), true;
        case 2:
            return MiddleTaps<2>(o, in, at, n, inverse), true;
        case 3:
            return MiddleTaps<3>(o, in, at, n, inverse), true;
        case 4:
            return MiddleTaps<4>(o, in, at, n, inverse), true;
        case 5:
            return MiddleTaps<5>(o, in, at, n, inverse), true;
        case 6:
            return MiddleTaps<6>(o, in, at, n, inverse), true;
        case 7:
            return MiddleTaps<7>(o, in, at, n, inverse), true;
        case 8:
            return MiddleTaps<8>(o, in, at, n, inverse), true;
        case 9:
            return MiddleTaps<9>(o, in, at, n, inverse), true;
    }
    return false;
}

}  // namespace

bool SmoothExMiddle(double* o, const double* in, const QelDisplacementValue<double>* at,
                    std::ptrdiff_t count, std::ptrdiff_t n, double inverse) {
#if defined(__x86_64__)
    if (VectorBuildP(VectorBuild::Wide)) {
        bool done = false;
        RunWideVectorLoop([&]() KV_VECTOR_BODY { done = AnyTaps(o, in, at, count, n, inverse); });
        return done;
    }
#endif
    return AnyTaps(o, in, at, count, n, inverse);
}

}  // namespace detail
