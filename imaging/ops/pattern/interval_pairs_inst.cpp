// Interval justification and local pairs, one instantiation per pixel type.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/pattern/interval_pairs.h"
#include "imaging/ops/pattern/local_difference_frame.h"
#include "imaging/ops/pattern/placement.h"
#include "services/kernel/exception.h"

namespace detail {

namespace {

// Compares the storage sizes on x, y, z and t, not the channel counts. The pattern list is built
// with offsets in high's storage and reused on low, which needs storages of equal sizes.
bool SameStorageSizes(const QelRaster& a, const QelRaster& b) {
    return a.GetXSz() == b.GetXSz() && a.GetYSz() == b.GetYSz() && a.GetZSz() == b.GetZSz() &&
           a.GetTSz() == b.GetTSz();
}

// The bound's region holds the box in the given channels (any region holds an empty box).
bool Holds(const QelGenericImage& bound, const QelRoDRef& box, int channels) {
    // An empty box passes before the bound is looked at, so an empty image is held by any bound,
    // even one whose region is empty.
    if (box.EmptyP()) return true;
    const QelRoDRef& r = bound.GetRoD();
    // The bound needs at least the pattern's channels and a non-empty region containing the box on
    // every axis. For example, a box x 2..5 is held by a region x 0..8, since 0 <= 2 and 5 <= 8.
    return bound.GetCSz() >= channels && !r.EmptyP() && r.BeginX() <= box.BeginX() &&
           r.BeginY() <= box.BeginY() && r.BeginZ() <= box.BeginZ() && r.BeginT() <= box.BeginT() &&
           box.EndX() <= r.EndX() && box.EndY() <= r.EndY() && box.EndZ() <= r.EndZ() &&
           box.EndT() <= r.EndT();
}

// The count of one placement: the entries that h and l (at the placement's anchor pixel) do
// not justify, stopping once it exceeds limit when one is given.
template <class T, bool Limited>
QelLong Unjustified(const QelDisplacementValue<T>* e, const QelDisplacementValue<T>* end,
                    const T* h, const T* l, int limit) {
    // Adds one for each pattern entry whose value the bounds at the entry's offset from the anchor
    // do not justify.
    QelLong count = 0;
    for (; e != end; ++e) {
        const T v = e->value;
        // Comparisons with NaN are false. So a NaN value or a NaN lower bound fails v >= l and
        // counts, while a NaN upper bound only makes v > h false. For example, with l = 2 and h =
        // 5, the value 6 counts and the value 3 does not.
        if (v > h[e->offset] || !(v >= l[e->offset])) {
            ++count;
            // Stops once the count passes the limit, so the result is min(n, limit + 1). With
            // limit 2 and five failing entries, the loop stops at 3. A negative limit stops at the
            // first failing entry, giving 1.
            if constexpr (Limited)
                if (count > limit) break;
        }
    }
    return count;
}

// Shared by both exported forms. Limited chooses the stopping check at compile time, and cover is
// the form's own refusal text.
template <bool Limited, class T>
QelImage<QelLong> IntervalCounts(const QelImage<T>& pattern, const QelImage<T>& image,
                                 const QelImage<T>& low, const QelImage<T>& high, int limit,
                                 const char* cover) {
    // The channel check comes first and names the unlimited form, even when the Lim form is
    // called.
    if (pattern.GetCSz() != image.GetCSz())
        throw KvException(
            "QelPatternByIntervalPixelJustification: it only allows images with the same number "
            "of channels");
    // Both bounds are checked before any placement is built. Cover is passed through "%s", so its
    // text is never read as a format.
    if (!SameStorageSizes(low.GetRaster(), high.GetRaster()) ||
        !Holds(low, image.GetRoD(), pattern.GetCSz()) ||
        !Holds(high, image.GetRoD(), pattern.GetCSz()))
        throw KvException("%s", cover);
    // The image's placements over each bound's storage: the anchor pixel of a placement is the
    // same pixel of both.
    const Placement byHigh(QelGenericImage(image.GetRoD(), high.GetRaster()), pattern.GetRoD());
    // byLow is used only for its View, the anchor pixels in low's storage. The result region and
    // the pattern offsets come from byHigh.
    const Placement byLow(QelGenericImage(image.GetRoD(), low.GetRaster()), pattern.GetRoD());
    QelImage<QelLong> result(byHigh.Region(), 1, QelLong{0});
    QelDisplacementValueArray<T> list;
    // Fills the list with pattern values and their offsets in high's storage. An empty pattern is
    // refused here with the list's message.
    PatternList(list, byHigh, pattern);
    const auto* first = list.GetStart();
    const auto* end = list.GetEnd();
    // Walks the result, high's anchors and low's anchors at the same coordinates, one row run at a
    // time. A null first start ends the walk.
    for (QelGenericSweep3 s(result.GetRoD(), result.GetRaster(), byHigh.View(), byLow.View());
         s.GetStart1(); s.Next()) {
        QelLong* out = static_cast<QelLong*>(s.GetStart1());
        const T* h = static_cast<const T*>(s.GetStart2());
        const T* l = static_cast<const T*>(s.GetStart3());
        // Within a run, neighbouring placements have neighbouring anchors, so placement i reads
        // the bounds at h + i and l + i.
        const std::ptrdiff_t n = QelRunPixels<QelLong>(out, s.GetEnd1());
        // Every placement walks the whole list, so the work is the number of placements times the
        // number of pattern pixels in all channels.
        for (std::ptrdiff_t i = 0; i < n; ++i)
            out[i] = Unjustified<T, Limited>(first, end, h + i, l + i, limit);
    }
    return result;
}

// a and b pair: their difference is below the threshold, or (doubles) not at or above it.
template <class R, class T>
bool Paired(T a, T b, R threshold) {
    // For doubles the test is written as !(>=), so a NaN difference pairs. Integers use the 32-bit
    // wrapping AbsDifference. For example, with threshold 3, the values 10 and 8 differ by 2 and
    // pair, while 10 and 7 differ by 3 and do not.
    if constexpr (std::is_floating_point_v<R>)
        return !(std::fabs(a - b) >= threshold);
    else
        return AbsDifference<R>(a, b) < threshold;
}

}  // namespace

}  // namespace detail

template <QelPixelOf<QelLocalDifferencePixels> T>
QelImage<QelLong> QelPatternByIntervalPixelJustification(const QelImage<T>& pattern,
                                                         const QelImage<T>&, const QelImage<T>&,
                                                         const QelImage<T>& image,
                                                         const QelImage<T>& low,
                                                         const QelImage<T>& high) {
    // The two unread images are dropped here. The limit 0 is ignored because Limited is false.
    return detail::IntervalCounts<false>(
        pattern, image, low, high, 0,
        "QelPatternByIntervalPixelJustification: the bound images do not cover the image");
}

template <QelPixelOf<QelLocalDifferencePixels> T>
QelImage<QelLong> QelPatternByIntervalPixelJustificationLim(const QelImage<T>& pattern,
                                                            const QelImage<T>&, const QelImage<T>&,
                                                            const QelImage<T>& image,
                                                            const QelImage<T>& low,
                                                            const QelImage<T>& high, int limit) {
    return detail::IntervalCounts<true>(
        pattern, image, low, high, limit,
        "QelPatternByIntervalPixelJustificationLim: the bound images do not cover the image");
}

template <class R, QelLocalDifferencePixel<R> T>
QelImage<QelLong> QelLocalPairs(const QelImage<T>& a, const QelImage<T>& b,
                                const QelImage<QelBool>& neighbourhood, R threshold) {
    // Channel counts are compared before the neighbourhood is checked, which fixes the order of
    // the refusals.
    if (a.GetCSz() != b.GetCSz())
        throw KvException("QelLocalPairs: it only allows images with the same number of channels");
    detail::CheckNeighbourhood(
        neighbourhood, "QelLocalPairs: Dimensions of the neighbourhood image are not allowed");
    // The two channels start at zero because the loop below only increments them.
    QelImage<QelLong> result(QelRoDIntersection(a.GetRoD(), b.GetRoD()), 2, QelLong{0});
    // Pairs are formed only for p in this region, so p + d stays inside both images and the result
    // for every d of the box.
    const QelRoDRef inner = detail::NeighbourhoodInner(result.GetRoD(), neighbourhood.GetRoD());
    QelDisplacementArray toB, toResult;
    // Both arrays are built from the same neighbourhood in the same order, so index j names the
    // same d in b's storage and in the result's. A neighbourhood without a true pixel is refused
    // here.
    toB.FromNonZeroPixels(b.GetRaster(), neighbourhood);
    toResult.FromNonZeroPixels(result.GetRaster(), neighbourhood);
    // Only one channel gets past this check. It comes after the offsets, so an empty neighbourhood
    // is reported before a wrong channel count.
    if (a.GetCSz() != 1)
        throw KvException("QelLocalPairs: it is only implemented for 1,2 and 3 channels");
    const std::int64_t* ob = toB.GetStart();
    const std::int64_t* oc = toResult.GetStart();
    const std::int64_t k = toB.GetLength();
    // A pair's count in b lies at the result's pixel p + d, one channel plane on.
    const std::int64_t plane = result.GetRaster().GetChannelSz();
    // Restricts the result's raster to channel 0, so the sweep's first pointer walks the pair
    // counts of a.
    const QelRaster pairsOfA(result.GetRaster(), 0, 1);
    for (QelGenericSweep3 s(inner, pairsOfA, a.GetRaster(), b.GetRaster()); s.GetStart1();
         s.Next()) {
        QelLong* out = static_cast<QelLong*>(s.GetStart1());
        const T* pa = static_cast<const T*>(s.GetStart2());
        const T* pb = static_cast<const T*>(s.GetStart3());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(out, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < n; ++i)
            for (std::int64_t j = 0; j < k; ++j)
                if (detail::Paired(pa[i], pb[i + ob[j]], threshold)) {
                    ++out[i];
                    // Counts the pair for b at the result's pixel p + d_j, one channel plane on.
                    // For example, with d = (1, 0), the count lands one pixel to the right of p in
                    // channel 1.
                    ++out[i + oc[j] + plane];
                }
    }
    return result;
}

// R is QelLocalDifferenceCost<T>: QelLong for the integer pixels and double for double.
#define QEL_INTERVAL_PAIRS_INSTANTIATE(T)                                               \
    template QelImage<QelLong> QelPatternByIntervalPixelJustification<T>(               \
        const QelImage<T>&, const QelImage<T>&, const QelImage<T>&, const QelImage<T>&, \
        const QelImage<T>&, const QelImage<T>&);                                        \
    template QelImage<QelLong> QelPatternByIntervalPixelJustificationLim<T>(            \
        const QelImage<T>&, const QelImage<T>&, const QelImage<T>&, const QelImage<T>&, \
        const QelImage<T>&, const QelImage<T>&, int);                                   \
    template QelImage<QelLong> QelLocalPairs<QelLocalDifferenceCost<T>, T>(             \
        const QelImage<T>&, const QelImage<T>&, const QelImage<QelBool>&,               \
        QelLocalDifferenceCost<T>)
QEL_FOR_EACH_PIXEL(QEL_INTERVAL_PAIRS_INSTANTIATE, QEL_LOCAL_DIFFERENCE_PIXELS)
