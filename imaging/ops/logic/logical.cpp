#include "imaging/ops/logic/logical.h"

#include <algorithm>

#include "imaging/ops/arith/pointwise.h"

namespace {

// Written as unsigned byte minima and maxima, which vector units do in one step each: a byte's
// truth is min(byte, 1); both bytes are nonzero when their minimum is, either when their maximum
// is.
inline unsigned char Truth(unsigned char a) {
    return std::min<unsigned char>(a, 1);
}

struct RuleAndLogic {
    template <class T, class P>
    static P Apply(P a, P b) {
        return Truth(std::min(a, b));
    }
};
struct RuleOrLogic {
    template <class T, class P>
    static P Apply(P a, P b) {
        return Truth(std::max(a, b));
    }
};
struct RuleNotLogic {
    template <class T, class P>
    static bool Apply(P a) {
        return a == 0;
    }
};

}  // namespace

// Both operations are symmetric: the scalar-image forms run the image-scalar tasks.
class CTaskAndLogicII : public QelPointTaskII<QelBool, RuleAndLogic> {};
class CTaskAndLogicIN : public QelPointTaskIN<QelBool, RuleAndLogic> {};
class CTaskOrLogicII : public QelPointTaskII<QelBool, RuleOrLogic> {};
class CTaskOrLogicIN : public QelPointTaskIN<QelBool, RuleOrLogic> {};
class CTaskNotLogicII : public QelPointTaskUnary<QelBool, RuleNotLogic> {};

QelImage<QelBool> operator&&(const QelImage<QelBool>& a, const QelImage<QelBool>& b) {
    return QelPointII<CTaskAndLogicII>("operator&&", a, b);
}
QelImage<QelBool> operator&&(const QelImage<QelBool>& a, bool s) {
    return QelPointIN<CTaskAndLogicIN>(a, s);
}
QelImage<QelBool> operator&&(bool s, const QelImage<QelBool>& a) {
    return a && s;
}

QelImage<QelBool> operator||(const QelImage<QelBool>& a, const QelImage<QelBool>& b) {
    return QelPointII<CTaskOrLogicII>("operator||", a, b);
}
QelImage<QelBool> operator||(const QelImage<QelBool>& a, bool s) {
    return QelPointIN<CTaskOrLogicIN>(a, s);
}
QelImage<QelBool> operator||(bool s, const QelImage<QelBool>& a) {
    return a || s;
}

QelImage<QelBool> operator!(const QelImage<QelBool>& a) {
    return QelPointUnary<CTaskNotLogicII>(a);
}
