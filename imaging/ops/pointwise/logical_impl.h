// Rules and task classes of logical.h; only logical_inst.cpp includes this file.
#pragma once

#include <algorithm>

#include "imaging/core/pointwise.h"
#include "imaging/ops/pointwise/logical.h"

namespace detail {

// Written as unsigned byte minima and maxima, which vector units do in one step each: a byte's
// truth is min(byte, 1); both bytes are nonzero when their minimum is, either when their maximum
// is.
inline unsigned char LogicalTruth(unsigned char a) {
    return std::min<unsigned char>(a, 1);
}

struct RuleAndLogic {
    template <class T, class P>
    static P Apply(P a, P b) {
        return LogicalTruth(std::min(a, b));
    }
};
struct RuleOrLogic {
    template <class T, class P>
    static P Apply(P a, P b) {
        return LogicalTruth(std::max(a, b));
    }
};
struct RuleNotLogic {
    template <class T, class P>
    static bool Apply(P a) {
        return a == 0;
    }
};

}  // namespace detail

// Both operations are symmetric: the scalar-image forms run the image-scalar tasks.
class CTaskAndLogicII : public QelPointTaskII<QelBool, detail::RuleAndLogic> {};
class CTaskAndLogicIN : public QelPointTaskIN<QelBool, detail::RuleAndLogic> {};
class CTaskOrLogicII : public QelPointTaskII<QelBool, detail::RuleOrLogic> {};
class CTaskOrLogicIN : public QelPointTaskIN<QelBool, detail::RuleOrLogic> {};
class CTaskNotLogicII : public QelPointTaskUnary<QelBool, detail::RuleNotLogic> {};
