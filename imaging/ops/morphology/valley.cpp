// The valley operators.
#include "imaging/ops/morphology/valley.h"

#include <cmath>
#include <cstdint>

#include "imaging/core/sweep.h"
#include "imaging/ops/arith/minmax.h"
#include "imaging/ops/geometry/translate.h"
#include "imaging/ops/morphology/fold.h"
#include "services/kernel/exception.h"

namespace {

// The common part of the regions; empty when one of them is.
QelRoDRef Common(const QelRoDRef& a, const QelRoDRef& b) {
    // An empty region is handed back as it is, so the result is empty whenever either input is,
    // and no intersection is taken.
    if (a.EmptyP()) return a;
    if (b.EmptyP()) return b;
    return QelRoDRef(a.RoD().Intersection(b.RoD()));
}

void ExpandOn(const QelImage<QelLong>& accumulator, QelImage<QelByte>& level,
              const QelImage<QelByte>& top, const QelImage<QelByte>& candidate, QelRoDRef region) {
    const int c = accumulator.GetCSz();
    // Each other image must have at least the accumulator's c channels, and this is checked before
    // any pixel is touched.
    if (level.GetCSz() < c || top.GetCSz() < c || candidate.GetCSz() < c)
        throw KvException(
            "QelValleyExpandTrans: The images must have at least the channels of the accumulator");
    // The cast gives the braced list a single element type, since level is not const. The work
    // region shrinks to what the given region and all four images share.
    for (const QelImage<QelByte>* other :
         {static_cast<const QelImage<QelByte>*>(&level), &top, &candidate})
        region = Common(region, other->GetRoD());
    region = Common(region, accumulator.GetRoD());
    if (region.EmptyP()) return;
    for (QelGenericSweep4 s(region, accumulator.GetRaster(), level.GetRaster(), top.GetRaster(),
                            candidate.GetRaster());
         s.GetStart1(); s.Next()) {
        auto* acc = static_cast<QelLong*>(s.GetStart1());
        auto* lv = static_cast<QelByte*>(s.GetStart2());
        const auto* tp = static_cast<const QelByte*>(s.GetStart3());
        const auto* cd = static_cast<const QelByte*>(s.GetStart4());
        // Each run's length comes from the accumulator's start and end, and the other three
        // rasters are read at the same offsets.
        const std::ptrdiff_t n = QelRunPixels<QelLong>(acc, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            // The level only rises, to the candidate capped at the top. Example: level 3,
            // candidate 9 and top 6 give level 6, and 0 is added.
            if (cd[i] > lv[i]) lv[i] = cd[i] < tp[i] ? cd[i] : tp[i];
            // The difference is added as a 32-bit unsigned value, so the sum wraps modulo 2^32
            // instead of overflowing a signed type.
            acc[i] = static_cast<QelLong>(static_cast<std::uint32_t>(acc[i]) +
                                          static_cast<std::uint32_t>(int(tp[i]) - int(lv[i])));
        }
    }
}

// Half a unit away from zero by the sign of the cosine or sine, then truncated.
int Step(double product, double direction) {
    // Example: 2.5 with a positive direction gives 3, -2.5 with a negative one gives -3, and 1.4
    // gives 1.
    return static_cast<int>(product + (direction > 0 ? 0.5 : -0.5));
}

}  // namespace

void QelValleyExpandTrans(const QelImage<QelLong>& accumulator, QelImage<QelByte>& level,
                          const QelImage<QelByte>& top, const QelImage<QelByte>& candidate) {
    ExpandOn(accumulator, level, top, candidate, accumulator.GetRoD());
}

void QelValleyExpandTrans(const QelImage<QelLong>& accumulator, QelImage<QelByte>& level,
                          const QelImage<QelByte>& top, const QelImage<QelByte>& candidate,
                          const QelRoDRef& region) {
    ExpandOn(accumulator, level, top, candidate, region);
}

QelImage<QelLong> QelValleyAreaEx(const QelImage<QelByte>& image, double angle, int radius) {
    if (radius < 1) throw KvException("QelValleyAreaEx: Valley radius is too small");
    const double s = std::sin(angle), c = std::cos(angle);
    const QelImage<QelByte> first = image.GetCSz() > 1 ? image.Channel(0) : image;
    const QelRoDRef& rod = first.GetRoD();

    // Both side maxima start at 0, the lowest byte, and step 0 (no shift) brings in the pixel
    // itself.
    QelImage<QelByte> behind(rod, 1, QelByte{0}), ahead(rod, 1, QelByte{0});
    for (int i = 0; i <= radius; ++i) {
        const int dx = Step(i * c, c), dy = Step(i * s, s);
        QelMaxInPlace(behind, QelTranslate(first, dx, dy, 0, 0));
        QelMaxInPlace(ahead, QelTranslate(first, -dx, -dy, 0, 0));
    }
    // Example: a highest value of 200 on one side and 150 on the other give a top of 150.
    const QelImage<QelByte> top = QelMin(behind, ahead);

    QelImage<QelLong> result(rod, 1, QelLong{0});
    QelImage<QelByte> fillBehind(rod, 1, QelByte{0}), fillAhead(rod, 1, QelByte{0});
    // Steps go outward in order, so each side's level only climbs. Example: a profile of 50, 100,
    // 180 from the pixel with top 150 holds levels 50, 100, 150 and adds 100, 50, 0. Past a bank
    // at the top, every later step adds 0.
    for (int i = 0; i <= radius; ++i) {
        const int dx = Step(i * c, c), dy = Step(i * s, s);
        ExpandOn(result, fillBehind, top, QelTranslate(first, dx, dy, 0, 0), rod);
        ExpandOn(result, fillAhead, top, QelTranslate(first, -dx, -dy, 0, 0), rod);
    }
    return result;
}
