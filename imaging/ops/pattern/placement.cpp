/*
 * Works out where a pattern can lie over an image and how those placements are addressed in the
 * image's storage. The constructor derives the region, the anchored view and the anchor's storage
 * offset once. Offset and PatternList then measure pattern pixels from that anchor, and
 * WinnerCoord turns a winning pointer back into a placement.
 */
#include "imaging/ops/pattern/placement.h"

#include "imaging/core/task_pattern.h"

namespace detail {

namespace {

QelBasePoint<int> AnchorOf(const QelRoDRef& pattern, bool keepT) {
    // With keepT the anchor's t is 0, so the t axis is never shifted.
    return {pattern.BeginX(), pattern.BeginY(), pattern.BeginZ(), keepT ? 0 : pattern.BeginT()};
}

// The image's raster with every pixel named by its coordinates minus the anchor.
QelRaster AnchoredView(const QelRaster& image, const QelBasePoint<int>& anchor) {
    QelRaster view(image);
    view.SubMP(anchor);
    return view;
}

}  // namespace

Placement::Placement(const QelGenericImage& image, const QelRoDRef& pattern, bool keepT)
    : m_Region(QelRoDDisplaceSides(image.GetRoD(), -pattern.BeginX(), -pattern.BeginY(),
                                   -pattern.BeginZ(), keepT ? 0 : -pattern.BeginT(),
                                   -pattern.EndX(), -pattern.EndY(), -pattern.EndZ(),
                                   keepT ? 0 : -pattern.EndT())),
      m_View(AnchoredView(image.GetRaster(), AnchorOf(pattern, keepT))),
      m_Anchor(AnchorOf(pattern, keepT)),
      m_AnchorOffset(image.GetRaster().Displacement(m_Anchor, 0)) {}

std::int64_t Placement::Offset(int x, int y, int z, int t, int c) const {
    return m_View.Displacement(x, y, z, t, c) - m_AnchorOffset;
}

template <QelPixelOf<QelPatternPixels> T>
void PatternList(QelDisplacementValueArray<T>& list, const Placement& placement,
                 const QelImage<T>& pattern) {
    list.FromPixels(placement.View(), pattern);
    // Without the rebase, entries stay measured from image pixel (0, 0, 0, 0) instead of the
    // anchor, shifting every read.
    placement.Rebase(list);
}

#define QEL_PATTERN_LIST_INSTANTIATE(T)                                           \
    template void PatternList<T>(QelDisplacementValueArray<T>&, const Placement&, \
                                 const QelImage<T>&)
QEL_FOR_EACH_PIXEL(QEL_PATTERN_LIST_INSTANTIATE, QEL_PATTERN_PIXELS)

QelBasePoint<int> WinnerCoord(const Placement& placement, const void* winner,
                              const QelBasePoint<int>& none) {
    // A null winner means nothing beat the bound, so the caller's none comes back.
    return winner ? placement.Coord(winner) : none;
}

}  // namespace detail
