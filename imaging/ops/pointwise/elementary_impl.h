// Rules, task classes and front-ends of elementary.h; only elementary_inst*.cpp include this
// file.
#pragma once

#include <cmath>

#include "imaging/core/pointwise.h"
#include "imaging/ops/pointwise/elementary.h"

namespace detail {

// A rule applying Fn to the pixel converted to double.
#define QEL_ELEMENTARY_RULE(Rule, Fn)           \
    struct Rule {                               \
        template <class T, class P>             \
        static QelReal Apply(P p) {             \
            return Fn(static_cast<QelReal>(p)); \
        }                                       \
    }
// Each rule converts the pixel to double first, so integer pixels reach the C library function as
// exact doubles.
QEL_ELEMENTARY_RULE(RuleExp, std::exp);
QEL_ELEMENTARY_RULE(RuleSin, std::sin);
QEL_ELEMENTARY_RULE(RuleCos, std::cos);
QEL_ELEMENTARY_RULE(RuleSinh, std::sinh);
QEL_ELEMENTARY_RULE(RuleCosh, std::cosh);
// asin and acos are exported only for double images; values outside [-1, 1] give NaN.
QEL_ELEMENTARY_RULE(RuleAsin, std::asin);
QEL_ELEMENTARY_RULE(RuleAcos, std::acos);
QEL_ELEMENTARY_RULE(RuleTan, std::tan);
QEL_ELEMENTARY_RULE(RuleTanh, std::tanh);
QEL_ELEMENTARY_RULE(RuleAtan, std::atan);
#undef QEL_ELEMENTARY_RULE

// The logarithms in single precision, for every value: logf(0) is -inf, logf of a negative
// value or NaN is NaN.
struct RuleLog {
    // The float cast selects std::log's float overload, and its float result is widened to double.
    // So log of 2 is 0.6931471824645996, and a double of at most 2^-150 rounds to a float 0 and
    // gives -inf.
    template <class T, class P>
    static QelReal Apply(P p) {
        return std::log(static_cast<float>(p));
    }
};
struct RuleLog10 {
    template <class T, class P>
    static QelReal Apply(P p) {
        // As in RuleLog, the value is rounded to float first, so a long above 2^24 is rounded
        // before the logarithm.
        return std::log10(static_cast<float>(p));
    }
};

struct RuleAtan2 {
    template <class T, class P>
    static QelReal Apply(P a, P b) {
        // The first operand is the ordinate: a pixel of a = 1 with b = 0 gives pi/2, and a = 0
        // with b = -1 gives pi.
        return std::atan2(a, b);
    }
};

}  // namespace detail

// Each task class pairs one rule with the unary point frame for pixel type T, always producing
// double pixels.
template <class T>
class CTaskLog : public QelPointTaskUnary<T, detail::RuleLog, QelReal> {};
template <class T>
class CTaskLog10 : public QelPointTaskUnary<T, detail::RuleLog10, QelReal> {};
template <class T>
class CTaskExp : public QelPointTaskUnary<T, detail::RuleExp, QelReal> {};
template <class T>
class CTaskSin : public QelPointTaskUnary<T, detail::RuleSin, QelReal> {};
template <class T>
class CTaskCos : public QelPointTaskUnary<T, detail::RuleCos, QelReal> {};
template <class T>
class CTaskSinh : public QelPointTaskUnary<T, detail::RuleSinh, QelReal> {};
template <class T>
class CTaskCosh : public QelPointTaskUnary<T, detail::RuleCosh, QelReal> {};
template <class T>
class CTaskAsin : public QelPointTaskUnary<T, detail::RuleAsin, QelReal> {};
template <class T>
class CTaskAcos : public QelPointTaskUnary<T, detail::RuleAcos, QelReal> {};
template <class T>
class CTaskTan : public QelPointTaskUnary<T, detail::RuleTan, QelReal> {};
template <class T>
class CTaskTanh : public QelPointTaskUnary<T, detail::RuleTanh, QelReal> {};
template <class T>
class CTaskAtan : public QelPointTaskUnary<T, detail::RuleAtan, QelReal> {};
// This is the only two-operand task here, built on the image-image frame.
template <class T>
class CTaskAtan2 : public QelPointTaskII<T, detail::RuleAtan2, QelReal> {};

// The macro defines a front end constrained to the given pixel list and running its task through
// QelPointUnary.
#define QEL_ELEMENTARY_FRONT_END(Fn, List, Task) \
    template <QelPixelOf<List> T>                \
    QelImage<QelReal> Fn(const QelImage<T>& a) { \
        return QelPointUnary<Task<T>>(a);        \
    }
QEL_ELEMENTARY_FRONT_END(QelLog, QelElementaryPixels, CTaskLog)
QEL_ELEMENTARY_FRONT_END(QelLog10, QelElementaryPixels, CTaskLog10)
QEL_ELEMENTARY_FRONT_END(QelExp, QelElementaryPixels, CTaskExp)
QEL_ELEMENTARY_FRONT_END(QelSin, QelElementaryPixels, CTaskSin)
QEL_ELEMENTARY_FRONT_END(QelCos, QelElementaryPixels, CTaskCos)
QEL_ELEMENTARY_FRONT_END(QelSinh, QelElementaryPixels, CTaskSinh)
QEL_ELEMENTARY_FRONT_END(QelCosh, QelElementaryPixels, CTaskCosh)
QEL_ELEMENTARY_FRONT_END(QelAsin, QelElementaryRealPixels, CTaskAsin)
QEL_ELEMENTARY_FRONT_END(QelAcos, QelElementaryRealPixels, CTaskAcos)
QEL_ELEMENTARY_FRONT_END(QelTan, QelElementaryRealPixels, CTaskTan)
QEL_ELEMENTARY_FRONT_END(QelTanh, QelElementaryRealPixels, CTaskTanh)
QEL_ELEMENTARY_FRONT_END(QelAtan, QelElementaryRealPixels, CTaskAtan)
#undef QEL_ELEMENTARY_FRONT_END

// b is read at every channel of a, so it needs at least as many.
template <QelPixelOf<QelElementaryRealPixels> T>
QelImage<QelReal> QelAtan2(const QelImage<T>& a, const QelImage<T>& b) {
    // a's channel count is printed first: a with 3 channels and b with 1 throws "3!=1". A b with
    // more channels passes, and its extra channels are not read.
    if (b.GetCSz() < a.GetCSz())
        throw KvException("QelAtan2: Diferent number of channels %d!=%d", a.GetCSz(), b.GetCSz());
    // The result is built before the tasks run, on the intersection of the regions and with a's
    // channel count.
    auto result = QelPointResultII<QelReal>(a, b, a.GetCSz());
    QelTaskArray<CTaskAtan2<T>> tasks;
    // The batch fills the task array and writes into result, which is returned only after the
    // batch call returns.
    QelPointBatchII(tasks, result, a, b);
    return result;
}

// The instantiations of the functions of every pixel type, for the pixel type T.
#define QEL_INSTANTIATE_ELEMENTARY(T)                           \
    template QelImage<QelReal> QelLog<T>(const QelImage<T>&);   \
    template QelImage<QelReal> QelLog10<T>(const QelImage<T>&); \
    template QelImage<QelReal> QelExp<T>(const QelImage<T>&);   \
    template QelImage<QelReal> QelSin<T>(const QelImage<T>&);   \
    template QelImage<QelReal> QelCos<T>(const QelImage<T>&);   \
    template QelImage<QelReal> QelSinh<T>(const QelImage<T>&);  \
    template QelImage<QelReal> QelCosh<T>(const QelImage<T>&)
