// Accumulating dilations by group-numbered elements. The element is a one-channel 32-bit long
// image whose pixel value g (1 to G, G its largest value) puts the shift b of that pixel in group
// g; 0 puts it in no group. Every channel of the input is done alone with the same groups.
//
// QelDilateSum<R,T> and QelDilateMedian<R,T> (the same values): at each position x of the input
// region shrunk by the element's box ([B + end, E + begin] on each axis, empty when the box is
// larger), for each group the largest of 0 and the input values at x - b over the group's
// shifts, added over the groups 1..G in that order (32-bit sums wrap; doubles: a NaN never
// wins, so a group of NaN adds 0). Bool inputs count the groups that reach a true pixel. Checks:
// "CTaskDilateAcum: Multichannel structuring elements are not allowed" ("CTaskDilateMedian: ..."),
// then "QelDilateSum: The structuring element has negative values" ("QelDilateMedian: ..."),
// then an element without a non-zero pixel (the displacement value array's message).
//
// QelDilateSumEx<R,T>: the same on the whole input region, each group taking its maximum over
// the neighbours that exist (0 where none does). Each positive element pixel counts as the
// shift (x, y, 0, 0) of its group; values of 0 or less belong to no group, so an element whose
// largest value is below 1 gives 0 everywhere. Checks: "CTaskDilateAcumEx: Multichannel
// structuring elements are not allowed", then an empty element (QelMax's message).
//
// QelDilateWMAcum, QelDilateWMAcum2 (doubles, any channels, the plain form's region): the groups
// form a cycle 1..G. Per group its largest value over x - b (no floor; the first of equal
// values in the group table supplies its distance |b|); each group's value is divided by
// 1 + lambda * |D - Rg| / max(Rg, 1) (Rg: the median distance of the 2h + 1 groups around it on
// the cycle); the output is the lower median of the G results, ranked in IEEE total order (-0
// below +0, a NaN beyond the infinity of its sign). QelDilateWMAcum2 applies lambda = 1. Checks, in
// order: "QelDilateWMAcum: Multichannel structuring elements are not allowed" (and
// "QelDilateWMAcum2: ..."), an empty element (QelMax's message), "...: The structuring element has
// negative values", "...: The structuring element has no group", "...: Group %d of the structuring
// element has no pixel",
// "...: The half width %d must lie between 0 and the number of groups %d".
//
// QelDilateGradAcum: the input is a two-channel vector field (x, y components). At each x, per
// group the largest of 0 and the components of the field at x + b along the unit vector -b/|b|
// (an element pixel at the origin adds nothing); the output (one channel) is their sum over the
// groups divided by G. The reads go to x + b, so the result lies on [B - begin, E - end] on each
// axis. Checks, in order: "QelDilateGradAcum: Multichannel structuring elements are not
// allowed", "CTaskDilateGradAcum: if only alows bidimensional structuring elements" (an element
// more than one plane thick in z, then in t), "QelDilateGradAcum: it only allows two channels
// images", an empty element (QelMax's message), "QelDilateGradAcum: The structuring element has
// negative values", "QelDilateGradAcum: The structuring element has no group".
//
// Every operation runs in tasks; the results do not depend on the pool's size.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/core/displacement.h"
#include "imaging/core/image.h"
#include "imaging/core/task_pattern.h"

namespace detail {
struct ElementPlan;
// One group of an accumulating dilation as the dilation engine reads it.
struct AccumulatedGroup {
    std::int32_t number = 0;
    const ElementPlan* plan = nullptr;
};
}  // namespace detail

// The task classes; the front-ends fill every field.
template <class R, class T>
class CTaskDilateSum : public QelTask {
public:
    // Each pixel adds its own groups' exact maxima in ascending group order.
    static constexpr bool CutIndependent = true;
    QelImage<R>* result = nullptr;
    const QelImage<T>* source = nullptr;
    const QelDisplacementValueArray<QelLong>* offsets = nullptr;
    std::int32_t groupCount = 0;
    // The groups present, in ascending order.
    const std::vector<detail::AccumulatedGroup>* plans = nullptr;
    void Execute() override;
};

template <class R, class T>
class CTaskDilateSumEx : public QelTask {
public:
    // As CTaskDilateSum.
    static constexpr bool CutIndependent = true;
    QelImage<R>* result = nullptr;
    const QelImage<T>* source = nullptr;
    // The groups present, in ascending order, each of its shifts (x, y, 0, 0).
    const std::vector<detail::AccumulatedGroup>* groups = nullptr;
    std::int32_t groupCount = 0;
    void Execute() override;
};

template <class R, class T>
QelImage<R> QelDilateSum(const QelImage<T>& image, const QelImage<QelLong>& element);
template <class R, class T>
QelImage<R> QelDilateMedian(const QelImage<T>& image, const QelImage<QelLong>& element);
template <class R, class T>
QelImage<R> QelDilateSumEx(const QelImage<T>& image, const QelImage<QelLong>& element);

// One element pixel of the weighted accumulation: the storage offset of -b in the input's
// raster, |b|, and the group less one.
struct QelGroupEntry {
    std::int64_t offset;
    double radius;
    std::int32_t group;
};
// Orders entries by group (for qsort).
int QelCompareGroups(const void* a, const void* b);

// One element pixel of the gradient accumulation: the storage offset of +b, its group and the
// unit vector from b towards the origin (NaN at the origin).
struct QelGradEntry {
    std::int64_t offset;
    std::int32_t group;
    double ux, uy;
};

class CTaskDilateWMAcum : public QelTask {
public:
    // Each pixel from its own window, in the same order of operations in vector and scalar
    // loops (no contraction): the cut does not show.
    static constexpr bool CutIndependent = true;
    QelImage<QelReal>* result = nullptr;
    const QelImage<QelReal>* source = nullptr;
    const QelGroupEntry* entries = nullptr;  // sorted by group, closed by group -1
    std::int32_t groupCount = 0;
    std::int32_t halfWidth = 0;
    double penalty = 0;
    void Execute() override;
};

class CTaskDilateGradAcum : public QelTask {
public:
    // Each pixel sums its own groups in ascending order.
    static constexpr bool CutIndependent = true;
    QelImage<QelReal>* result = nullptr;
    const QelImage<QelReal>* source = nullptr;
    const QelGradEntry* entries = nullptr;
    std::int32_t groupCount = 0;
    // The entries' count and, per entry, the slot of its group among the groups present.
    std::int32_t entryCount = 0;
    const std::int32_t* slots = nullptr;
    std::int32_t slotCount = 0;
    void Execute() override;
};

QelImage<QelReal> QelDilateWMAcum(const QelImage<QelReal>& image, const QelImage<QelLong>& element,
                                  int halfWidth, double penalty);
QelImage<QelReal> QelDilateWMAcum2(const QelImage<QelReal>& image, const QelImage<QelLong>& element,
                                   int halfWidth);
QelImage<QelReal> QelDilateGradAcum(const QelImage<QelReal>& image,
                                    const QelImage<QelLong>& element);

#define QEL_ACCUMULATE_PAIRS(X) \
    X(QelLong, QelBool)         \
    X(QelLong, QelByte)         \
    X(QelLong, QelShort)        \
    X(QelLong, QelLong)         \
    X(QelReal, QelReal)

#define QEL_ACCUMULATE_EXTERN(R, T)                                                               \
    extern template class CTaskDilateSum<R, T>;                                                   \
    extern template class CTaskDilateSumEx<R, T>;                                                 \
    extern template QelImage<R> QelDilateSum<R, T>(const QelImage<T>&, const QelImage<QelLong>&); \
    extern template QelImage<R> QelDilateMedian<R, T>(const QelImage<T>&,                         \
                                                      const QelImage<QelLong>&);                  \
    extern template QelImage<R> QelDilateSumEx<R, T>(const QelImage<T>&, const QelImage<QelLong>&);
QEL_ACCUMULATE_PAIRS(QEL_ACCUMULATE_EXTERN)
#undef QEL_ACCUMULATE_EXTERN
