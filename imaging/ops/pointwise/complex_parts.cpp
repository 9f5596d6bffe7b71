// The complex parts: unary rules of the point-wise frame, run on the calling thread.
#include "imaging/ops/pointwise/complex_parts.h"

#include <cmath>

#include "imaging/core/pointwise.h"

namespace {

struct RuleModule {
    template <class T>
    static QelReal Apply(QelComplex z) {
        const double re = z.real(), im = z.imag();
        // Infinity is tested before NaN, so (inf, NaN) gives HUGE_VAL rather than NaN.
        if (std::isinf(re) || std::isinf(im)) return HUGE_VAL;
        // The real part is tested first, so when both parts are NaN the real one's NaN is
        // returned.
        if (std::isnan(re)) return re;
        if (std::isnan(im)) return im;
        // hypot scales internally, so squares that would overflow or underflow do not lose a
        // modulus that fits in a double.
        return std::hypot(re, im);
    }
};
struct RulePhase {
    template <class T>
    static QelReal Apply(QelComplex z) {
        // The imaginary part comes first in the call. A zero real part with a negative imaginary
        // part gives -pi/2.
        return std::atan2(z.imag(), z.real());
    }
};
struct RuleRealComponent {
    template <class T>
    static QelReal Apply(QelComplex z) {
        return z.real();
    }
};
struct RuleImagComponent {
    template <class T>
    static QelReal Apply(QelComplex z) {
        return z.imag();
    }
};
struct RuleConjg {
    template <class T>
    static QelComplex Apply(QelComplex z) {
        // Negating an imaginary part of 0 gives -0.0.
        return QelComplex(z.real(), -z.imag());
    }
};

// One unary task on the calling thread.
template <class Rule, class R>
class ComplexPartTask : public QelPointTaskUnary<QelComplex, Rule, R> {
public:
    // This overrides the frame's default run mode, so these tasks run on the calling thread
    // instead of the pool.
    static constexpr QelPointRun Run = QelPointRun::CallingThread;
};

}  // namespace

class CTaskComplexModule : public ComplexPartTask<RuleModule, QelReal> {};
class CTaskPhase : public ComplexPartTask<RulePhase, QelReal> {};
class CTaskRealComponent : public ComplexPartTask<RuleRealComponent, QelReal> {};
class CTaskImagComponent : public ComplexPartTask<RuleImagComponent, QelReal> {};
class CTaskConjg : public ComplexPartTask<RuleConjg, QelComplex> {};

QelImage<QelReal> QelComplexModule(const QelImage<QelComplex>& a) {
    return QelPointUnary<CTaskComplexModule>(a);
}
QelImage<QelReal> QelPhase(const QelImage<QelComplex>& a) {
    return QelPointUnary<CTaskPhase>(a);
}
QelImage<QelReal> QelRealComponent(const QelImage<QelComplex>& a) {
    return QelPointUnary<CTaskRealComponent>(a);
}
QelImage<QelReal> QelImagComponent(const QelImage<QelComplex>& a) {
    return QelPointUnary<CTaskImagComponent>(a);
}
QelImage<QelComplex> QelConjg(const QelImage<QelComplex>& a) {
    return QelPointUnary<CTaskConjg>(a);
}
