/*
 * Measures every labelled region at once. Moment sums x^p y^q into a table indexed by label in one
 * sweep. The centred moments combine several raw-moment images arithmetically. Circularity counts
 * border pixels found by a 3 x 3 erosion, and elongation is built from the centred second moments.
 * Each public function first computes the positive label range and returns an empty image when
 * there is none, before it checks its arguments.
 */
#include "imaging/ops/regions/region_moments.h"

#include <cstddef>
#include <cstdint>

#include "imaging/core/sweep.h"
#include "imaging/ops/arith/arith.h"
#include "imaging/ops/geometry/frame.h"
#include "imaging/ops/morphology/box.h"
#include "imaging/ops/pointwise/sqr.h"
#include "imaging/ops/regions/label_geometry.h"
#include "imaging/ops/regions/region_sweep.h"
#include "services/kernel/exception.h"

namespace {

using U = std::uint32_t;
using detail::LabelRange;

constexpr double Pi = 3.141592653589793;

bool OrderP(int p) {
    return p >= 0 && p <= 2;
}

// v to the power p (0 to 2), in 32-bit integers that wrap.
U Power(U v, int p) {
    // Callers reject orders outside 0..2, so p == 2 is the only case left for the last branch.
    return p == 0 ? 1u : p == 1 ? v : v * v;
}

QelImage<QelReal> Moment(const QelImage<QelLong>& labels, const LabelRange& range, int p, int q) {
    const QelImage<QelReal> result = range.Result<QelReal>(1, 0.0);
    QelReal* out = range.Entries(result, 0);
    detail::ForEachLabelled(labels, [&](QelLong l, int x, int y, int, int) {
        // The product is formed in 32 bits and wraps before it becomes a double: for x = y = 70000
        // and p = q = 1 the term is 605032704, not 4.9e9.
        out[range.Index(l)] += double(detail::Wrapped(Power(U(x), p) * Power(U(y), q)));
    });
    return result;
}

// The pixel count per label, as double.
QelImage<QelReal> Area(const QelImage<QelLong>& labels) {
    return QelRegionArea(labels);
}

}  // namespace

QelImage<QelReal> QelRegionMoment(const QelImage<QelLong>& labels, int p, int q) {
    const LabelRange range(labels);
    if (range.EmptyP()) return QelImage<QelReal>();
    if (!OrderP(p) || !OrderP(q))
        throw KvException("QelRegionMoment: it only calcules moments of order 0,1 and 2");
    return Moment(labels, range, p, q);
}

QelImage<QelReal> QelRegionCenteredMoment(const QelImage<QelLong>& labels, int p, int q) {
    const LabelRange range(labels);
    if (range.EmptyP()) return QelImage<QelReal>();
    if (!OrderP(p) || !OrderP(q) || (p == 2 && q == 2))
        throw KvException("QelRegionCenteredMoment: it only calcules moments of order 0,1 and 2");
    const auto m = [&](int i, int j) { return Moment(labels, range, i, j); };
    if (p == 0 && q == 0) return m(0, 0);
    // mu10 and mu01 are 0 for every label, so no sweep is needed.
    if (p + q == 1) return range.Result<QelReal>(1, 0.0);
    // Labels without pixels divide by 1 and give 0.
    const QelImage<QelReal> d = QelMax<QelLong>(QelRegionArea(labels), 1);
    // One label with pixels at x = 1 and x = 3 on one row: M10 = 4, M20 = 10, D = 2, so mu20 = 10
    // - (4 / 2) * 4 = 2.
    if (p == 2 && q == 0) return m(2, 0) - m(1, 0) / d * m(1, 0);
    if (p == 0 && q == 2) return m(0, 2) - m(0, 1) / d * m(0, 1);
    if (p == 1 && q == 1) return m(1, 1) - m(1, 0) / d * m(0, 1);
    const QelImage<QelReal> m10 = m(1, 0), m01 = m(0, 1), m11 = m(1, 1);
    const QelImage<QelReal> xb = m10 / d, yb = m01 / d;
    if (p == 2) return m(2, 1) - 2.0 * xb * m11 - yb * m(2, 0) + 2.0 * xb * xb * m01;
    return m(1, 2) - 2.0 * yb * m11 - xb * m(0, 2) + 2.0 * yb * yb * m10;
}

QelImage<QelReal> QelRegionCircularity(const QelImage<QelLong>& labels) {
    const LabelRange range(labels);
    if (range.EmptyP()) return QelImage<QelReal>();
    // A pixel is on its region's border where the 3 x 3 minimum, with 0 beyond the image, is
    // below its label. Each border pixel counts for its own label: crediting the difference of
    // the label and the minimum would credit the wrong region where two regions meet.
    const QelImage<QelLong> framed =
        QelAddFrame<QelLong>(labels, QelRect{1, 1, 0, 0, 1, 1, 0, 0}, 0);
    // The frame of 0 makes pixels on the image border see background, so they count as border
    // pixels.
    const QelImage<QelLong> eroded = QelErode<QelLong>(framed, QelRect{-1, -1, 0, 0, 1, 1, 0, 0});
    const detail::CountedArray<U> border(range.Width(), 0u);
    for (QelGenericSweep2 s(labels.GetRoD(), labels.GetRaster(), eroded.GetRaster()); s.GetStart1();
         s.Next()) {
        const auto* l = static_cast<const QelLong*>(s.GetStart1());
        const auto* e = static_cast<const QelLong*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(l, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k)
            if (l[k] > 0 && e[k] != l[k]) ++border[range.Index(l[k])];
    }
    const QelImage<QelLong> counts = range.Result<QelLong>(1, 0);
    QelLong* out = range.Entries(counts, 0);
    for (std::size_t i = 0; i < range.Width(); ++i) out[i] = detail::Wrapped(border[i]);
    // A perimeter of 0 is raised to 1, so labels without pixels give 0 / 1 = 0 instead of a
    // division by zero.
    const QelImage<QelReal> perimeter = QelMax<QelLong>(counts, 1);
    return Area(labels) * 4.0 * Pi / QelSqr<QelReal, QelReal>(perimeter);
}

QelImage<QelReal> QelRegionElongation(const QelImage<QelLong>& labels) {
    const LabelRange range(labels);
    if (range.EmptyP()) return QelImage<QelReal>();
    const QelImage<QelReal> a = Area(labels);
    const QelImage<QelReal> a11 = QelRegionCenteredMoment(labels, 1, 1) / a;
    const QelImage<QelReal> a20 = QelRegionCenteredMoment(labels, 2, 0) / a;
    const QelImage<QelReal> a02 = QelRegionCenteredMoment(labels, 0, 2) / a;
    const QelImage<QelReal> r =
        QelSqrt(QelSqr<QelReal, QelReal>(a20 - a02) + 4.0 * QelSqr<QelReal, QelReal>(a11));
    // l1 and l2 are twice the eigenvalues, and the factor cancels in the ratio. A horizontal run
    // of three pixels gives a20 = 2/3, a02 = a11 = 0, r = 2/3 and l2 = 0, so its elongation is 1.
    const QelImage<QelReal> l1 = (a20 + a02) + r;
    const QelImage<QelReal> l2 = (a20 + a02) - r;
    return QelSqrt(1.0 - l2 / l1);
}
