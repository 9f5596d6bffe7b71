/*
 * Checks a neighbourhood image and derives the result region shared by the neighbourhood
 * comparisons. The images' regions, and a mask's when given, are intersected, then every side is
 * moved inward by the neighbourhood box's bound on that side. The shrink relies on the box holding
 * the origin, which CheckNeighbourhood requires.
 */
#include "imaging/ops/pattern/local_difference_frame.h"

#include "imaging/core/task_pattern.h"

namespace detail {

namespace {
// -v wrapping: the bounds of an empty box may be anything.
int Neg(int v) {
    // Unsigned negation wraps, so INT_MIN maps to itself instead of overflowing.
    return static_cast<int>(0u - static_cast<unsigned>(v));
}
}  // namespace

void CheckNeighbourhood(const QelImage<QelBool>& neighbourhood, const char* message) {
    const QelRoDRef& box = neighbourhood.GetRoD();
    // An empty box passes whatever its bounds.
    if (neighbourhood.GetCSz() != 1 || (!box.EmptyP() && !box.InP(0, 0, 0, 0)))
        throw KvException("%s", message);
}

QelRoDRef NeighbourhoodInner(const QelRoDRef& inside, const QelRoDRef& neighbourhood) {
    const QelRoDRef& n = neighbourhood;
    // Each side moves by its own negated bound. For example, a box x -1..1 moves the begin by +1
    // and the end by -1.
    return QelRoDDisplaceSides(inside, Neg(n.BeginX()), Neg(n.BeginY()), Neg(n.BeginZ()),
                               Neg(n.BeginT()), Neg(n.EndX()), Neg(n.EndY()), Neg(n.EndZ()),
                               Neg(n.EndT()));
}

QelRoDRef LocalDifferenceRegion(const QelRoDRef& a, const QelRoDRef& b,
                                const QelRoDRef& neighbourhood) {
    return NeighbourhoodInner(QelRoDIntersection(a, b), neighbourhood);
}

QelRoDRef LocalDifferenceRegion(const QelRoDRef& a, const QelRoDRef& b, const QelRoDRef& mask,
                                const QelRoDRef& neighbourhood) {
    return NeighbourhoodInner(QelRoDIntersection(QelRoDIntersection(a, b), mask), neighbourhood);
}

}  // namespace detail
