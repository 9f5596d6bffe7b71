#include "imaging/ops/regions/region_filters.h"

#include "imaging/ops/arith/compare.h"
#include "imaging/ops/geometry/frame.h"
#include "imaging/ops/pattern/extreme_search.h"
#include "imaging/ops/pointwise/logical.h"
#include "imaging/ops/pointwise/lut.h"
#include "imaging/ops/regions/region_label.h"
#include "imaging/ops/stats/value_count.h"

namespace {

// The labels 1..n of the image and the pixel count of every label value, the background's set to
// 0 so that it never wins and never passes a positive lower bound.
struct LabelCounts {
    QelImage<QelLong> labels;
    QelImage<QelLong> counts;

    LabelCounts(const QelImage<QelBool>& image, const QelImage<QelBool>& connectivity)
        : labels(QelRegionLabel(image, connectivity)), counts(QelPixelValueCnt<QelLong>(labels)) {
        if (counts.GetRoD().InP(0, 0, 0, 0)) counts(0, 0, 0, 0, 0) = 0;
    }
};

}  // namespace

QelImage<QelBool> QelBigRegion(const QelImage<QelBool>& image,
                               const QelImage<QelBool>& connectivity) {
    const LabelCounts l(image, connectivity);
    const QelBasePoint<int> winner = QelSearchMax<QelLong>(l.counts);
    // Without a region the background would win and everything would be true.
    if (l.counts(winner, 0) == 0)
        return QelImage<QelBool>(l.labels.GetRoD(), l.labels.GetCSz(), false);
    return QelPointEqual<QelLong>(l.labels, winner.x);
}

QelImage<QelBool> QelAreaFilter(const QelImage<QelBool>& image, int smallest, int largest,
                                const QelImage<QelBool>& connectivity) {
    const LabelCounts l(image, connectivity);
    const QelImage<QelBool> keep = (l.counts >= smallest) && (l.counts <= largest);
    return QelUnsafeLut<QelBool, QelLong>(l.labels, keep);
}

QelImage<QelBool> QelFillRegion(const QelImage<QelBool>& image,
                                const QelImage<QelBool>& connectivity) {
    const QelRect margins{1, 1, 0, 0, 1, 1, 0, 0};
    const QelImage<QelBool> framed = QelAddFrame<QelBool>(image, margins, false);
    const QelImage<QelLong> labels = QelRegionLabel(!framed, connectivity);
    // The background component that reaches the frame is the outside.
    const QelRoDRef& rod = framed.GetRoD();
    const QelLong outside = labels(rod.BeginX(), rod.BeginY(), rod.BeginZ(), rod.BeginT(), 0);
    return QelRemoveFrame<QelBool>(QelPointNotEqual<QelLong>(labels, outside), margins);
}
