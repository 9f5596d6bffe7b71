// Point-wise comparisons: rules, task classes and front-ends, compiled once per pixel type by
// compare_inst_*.cpp.
#pragma once

#include "imaging/ops/arith/compare.h"
#include "imaging/ops/arith/compare_equal_impl.h"
#include "imaging/ops/arith/pointwise.h"

namespace detail {

// Every rule is a single IEEE comparison, so a NaN makes each one false but "not equal".
struct RulePointEqual {
    template <class T, class P>
    static bool Apply(P a, P b) {
        return PixelEqual(a, b);
    }
};
struct RulePointNotEqual {
    template <class T, class P>
    static bool Apply(P a, P b) {
        return !PixelEqual(a, b);
    }
};
struct RuleLess {
    template <class T, class P>
    static bool Apply(P a, P b) {
        return a < b;
    }
};
struct RuleGreater {
    template <class T, class P>
    static bool Apply(P a, P b) {
        return a > b;
    }
};
struct RuleLessEqual {
    template <class T, class P>
    static bool Apply(P a, P b) {
        return a <= b;
    }
};
struct RuleGreaterEqual {
    template <class T, class P>
    static bool Apply(P a, P b) {
        return a >= b;
    }
};

// The comparisons name the operator without the channel counts.
template <class Task, class T>
QelImage<QelBool> CompareII(const char* name, const QelImage<T>& a, const QelImage<T>& b) {
    if (a.GetCSz() != b.GetCSz()) throw KvException("%s: Diferent number of channels", name);
    QelImage<QelBool> result = QelPointResultII<QelBool>(a, b, a.GetCSz());
    QelTaskArray<Task> tasks;
    QelPointBatchII(tasks, result, a, b);
    return result;
}

}  // namespace detail

#define QEL_COMPARE_TASKS(Name, Rule)                                           \
    template <class T>                                                          \
    class CTask##Name##II : public QelPointTaskII<T, detail::Rule, QelBool> {}; \
    template <class T>                                                          \
    class CTask##Name##IN : public QelPointTaskIN<T, detail::Rule, QelBool> {}

// Equality is symmetric: its scalar-image forms run the image-scalar tasks.
QEL_COMPARE_TASKS(PointEqual, RulePointEqual);
QEL_COMPARE_TASKS(PointNotEqual, RulePointNotEqual);
QEL_COMPARE_TASKS(PointLess, RuleLess);
QEL_COMPARE_TASKS(PointGreater, RuleGreater);
QEL_COMPARE_TASKS(PointLessEqual, RuleLessEqual);
QEL_COMPARE_TASKS(PointGreaterEqual, RuleGreaterEqual);
template <class T>
class CTaskPointLessNI : public QelPointTaskNI<T, detail::RuleLess, QelBool> {};
template <class T>
class CTaskPointGreaterNI : public QelPointTaskNI<T, detail::RuleGreater, QelBool> {};
template <class T>
class CTaskPointLessEqualNI : public QelPointTaskNI<T, detail::RuleLessEqual, QelBool> {};
template <class T>
class CTaskPointGreaterEqualNI : public QelPointTaskNI<T, detail::RuleGreaterEqual, QelBool> {};
#undef QEL_COMPARE_TASKS

template <class T>
QelImage<QelBool> QelPointEqual(const QelImage<T>& a, const QelImage<T>& b) {
    return detail::CompareII<CTaskPointEqualII<T>>("QelPointEqual", a, b);
}
template <class T>
QelImage<QelBool> QelPointEqual(const QelImage<T>& a, std::type_identity_t<T> s) {
    return QelPointIN<CTaskPointEqualIN<T>>(a, s);
}
template <class T>
QelImage<QelBool> QelPointEqual(std::type_identity_t<T> s, const QelImage<T>& a) {
    return QelPointEqual<T>(a, s);
}
template <class T>
QelImage<QelBool> QelPointNotEqual(const QelImage<T>& a, const QelImage<T>& b) {
    return detail::CompareII<CTaskPointNotEqualII<T>>("QelPointNotEqual", a, b);
}
template <class T>
QelImage<QelBool> QelPointNotEqual(const QelImage<T>& a, std::type_identity_t<T> s) {
    return QelPointIN<CTaskPointNotEqualIN<T>>(a, s);
}
template <class T>
QelImage<QelBool> QelPointNotEqual(std::type_identity_t<T> s, const QelImage<T>& a) {
    return QelPointNotEqual<T>(a, s);
}

#define QEL_DEFINE_ORDERING(op, Name)                                                \
    template <class T>                                                               \
    QelImage<QelBool> operator op(const QelImage<T>& a, const QelImage<T>& b) {      \
        return detail::CompareII<CTask##Name##II<T>>("operator" #op, a, b);          \
    }                                                                                \
    template <class T>                                                               \
    QelImage<QelBool> operator op(const QelImage<T>& a, std::type_identity_t<T> s) { \
        return QelPointIN<CTask##Name##IN<T>>(a, s);                                 \
    }                                                                                \
    template <class T>                                                               \
    QelImage<QelBool> operator op(std::type_identity_t<T> s, const QelImage<T>& a) { \
        return QelPointNI<CTask##Name##NI<T>>(s, a);                                 \
    }

QEL_DEFINE_ORDERING(<, PointLess)
QEL_DEFINE_ORDERING(>, PointGreater)
QEL_DEFINE_ORDERING(<=, PointLessEqual)
QEL_DEFINE_ORDERING(>=, PointGreaterEqual)
#undef QEL_DEFINE_ORDERING
