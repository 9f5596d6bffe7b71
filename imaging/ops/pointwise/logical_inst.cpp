// The logical operators: they exist for masks only, so their definitions are plain functions.
#include "imaging/ops/pointwise/logical_impl.h"

QelImage<QelBool> operator&&(const QelImage<QelBool>& a, const QelImage<QelBool>& b) {
    // The operator's name is passed along with both operands; the rule takes the byte minimum and
    // then clamps it to 1, so bytes 2 and 3 give 1.
    return QelPointII<CTaskAndLogicII>("operator&&", a, b);
}
QelImage<QelBool> operator&&(const QelImage<QelBool>& a, bool s) {
    return QelPointIN<CTaskAndLogicIN>(a, s);
}
QelImage<QelBool> operator&&(bool s, const QelImage<QelBool>& a) {
    // Because AND is symmetric, the scalar-first form reuses the image-scalar task.
    return a && s;
}

QelImage<QelBool> operator||(const QelImage<QelBool>& a, const QelImage<QelBool>& b) {
    return QelPointII<CTaskOrLogicII>("operator||", a, b);
}
QelImage<QelBool> operator||(const QelImage<QelBool>& a, bool s) {
    return QelPointIN<CTaskOrLogicIN>(a, s);
}
QelImage<QelBool> operator||(bool s, const QelImage<QelBool>& a) {
    // Likewise for OR: the operands are swapped and the image-scalar task runs.
    return a || s;
}

QelImage<QelBool> operator!(const QelImage<QelBool>& a) {
    // Byte 0 gives true and any nonzero byte gives false, so the result holds only 0 and 1.
    return QelPointUnary<CTaskNotLogicII>(a);
}
