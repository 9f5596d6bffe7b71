// Point-wise comparisons: rules, task classes and front-ends, compiled once per pixel type by
// compare_inst_*.cpp.
#pragma once

#include "imaging/core/pointwise.h"
#include "imaging/ops/arith/compare.h"
#include "imaging/ops/arith/compare_equal_impl.h"

namespace detail {

// Every rule is a single IEEE comparison, so a NaN makes each one false but "not equal".
struct RulePointEqual {
    // Apply takes the pixel type T as a template argument beside the value type P; these rules use
    // only P.
    template <class T, class P>
    static bool Apply(P a, P b) {
        // Goes through PixelEqual, so point-wise equality agrees with the whole-image == pixel for
        // pixel, complex values included.
        return PixelEqual(a, b);
    }
};
struct RulePointNotEqual {
    template <class T, class P>
    static bool Apply(P a, P b) {
        // This is the negation of PixelEqual, so for any pair of values exactly one of the two
        // equality rules holds.
        return !PixelEqual(a, b);
    }
};
struct RuleLess {
    template <class T, class P>
    static bool Apply(P a, P b) {
        // The ordering rules reach only the QelOrderingPixels forms below, since complex values
        // have no operator<.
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
template <class Task>
class CompareTaskII : public Task {
public:
    // This is the only member the wrapper adds. The IN and NI tasks below keep their base's
    // message setting unchanged.
    static constexpr QelChannelMessage ChannelMessage = QelChannelMessage::Name;
};

}  // namespace detail

// Each II task writes a QelBool result pixel from the rule applied to the two images' pixels at
// the same place.
template <class T>
class CTaskPointEqualII
    : public detail::CompareTaskII<QelPointTaskII<T, detail::RulePointEqual, QelBool>> {};
template <class T>
class CTaskPointNotEqualII
    : public detail::CompareTaskII<QelPointTaskII<T, detail::RulePointNotEqual, QelBool>> {};
template <class T>
class CTaskPointLessII
    : public detail::CompareTaskII<QelPointTaskII<T, detail::RuleLess, QelBool>> {};
template <class T>
class CTaskPointGreaterII
    : public detail::CompareTaskII<QelPointTaskII<T, detail::RuleGreater, QelBool>> {};
template <class T>
class CTaskPointLessEqualII
    : public detail::CompareTaskII<QelPointTaskII<T, detail::RuleLessEqual, QelBool>> {};
template <class T>
class CTaskPointGreaterEqualII
    : public detail::CompareTaskII<QelPointTaskII<T, detail::RuleGreaterEqual, QelBool>> {};

// The IN tasks compare each image pixel with the scalar, with the image pixel as the left operand
// of the rule.
template <class T>
class CTaskPointEqualIN : public QelPointTaskIN<T, detail::RulePointEqual, QelBool> {};
template <class T>
class CTaskPointNotEqualIN : public QelPointTaskIN<T, detail::RulePointNotEqual, QelBool> {};
template <class T>
class CTaskPointLessIN : public QelPointTaskIN<T, detail::RuleLess, QelBool> {};
template <class T>
class CTaskPointGreaterIN : public QelPointTaskIN<T, detail::RuleGreater, QelBool> {};
template <class T>
class CTaskPointLessEqualIN : public QelPointTaskIN<T, detail::RuleLessEqual, QelBool> {};
template <class T>
class CTaskPointGreaterEqualIN : public QelPointTaskIN<T, detail::RuleGreaterEqual, QelBool> {};

// Only the orderings have NI tasks, since their operand order matters. For example, 3 < image
// gives true at a pixel of 5, where image < 3 gives false.
template <class T>
class CTaskPointLessNI : public QelPointTaskNI<T, detail::RuleLess, QelBool> {};
template <class T>
class CTaskPointGreaterNI : public QelPointTaskNI<T, detail::RuleGreater, QelBool> {};
template <class T>
class CTaskPointLessEqualNI : public QelPointTaskNI<T, detail::RuleLessEqual, QelBool> {};
template <class T>
class CTaskPointGreaterEqualNI : public QelPointTaskNI<T, detail::RuleGreaterEqual, QelBool> {};

// Equality is symmetric: its scalar-image forms run the image-scalar tasks.
QEL_POINT_FORMS(QelPointEqual, QelEqualityPixels, QelBool, CTaskPointEqualII, CTaskPointEqualIN,
                CTaskPointEqualIN)
QEL_POINT_FORMS(QelPointNotEqual, QelEqualityPixels, QelBool, CTaskPointNotEqualII,
                CTaskPointNotEqualIN, CTaskPointNotEqualIN)

QEL_POINT_FORMS(operator<, QelOrderingPixels, QelBool, CTaskPointLessII, CTaskPointLessIN,
                CTaskPointLessNI)
QEL_POINT_FORMS(operator>, QelOrderingPixels, QelBool, CTaskPointGreaterII, CTaskPointGreaterIN,
                CTaskPointGreaterNI)
QEL_POINT_FORMS(operator<=, QelOrderingPixels, QelBool, CTaskPointLessEqualII,
                CTaskPointLessEqualIN, CTaskPointLessEqualNI)
QEL_POINT_FORMS(operator>=, QelOrderingPixels, QelBool, CTaskPointGreaterEqualII,
                CTaskPointGreaterEqualIN, CTaskPointGreaterEqualNI)
