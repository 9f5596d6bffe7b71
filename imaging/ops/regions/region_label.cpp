/*
 * Labels connected components of true pixels. The input is first copied into a long image whose
 * frame holds 0, with true pixels becoming -1. Each -1 met in sweep order then seeds a new label,
 * which is flooded along the connectivity's displacements through a work stack. Plane 4- or
 * 8-connectivity over a rectangular region goes to the run-based labeller instead. The counter is
 * shared with the caller and advanced once per component.
 */
#include "imaging/ops/regions/region_label.h"

#include <cstddef>
#include <cstdint>

#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/regions/label_runs.h"
#include "imaging/ops/regions/region_sweep.h"
#include "imaging/ops/regions/work_stack.h"
#include "services/kernel/exception.h"

namespace {

// Marks a true pixel that has no label yet; false pixels hold 0.
constexpr QelLong Unlabelled = -1;

// One more, wrapping like the 32-bit counter it is.
QelLong Next(QelLong v) {
    // Goes through uint32_t, so the step past 2147483647 gives -2147483648 without signed
    // overflow.
    return static_cast<QelLong>(static_cast<std::uint32_t>(v) + 1u);
}

}  // namespace

QelImage<QelLong> QelRegionLabel(const QelImage<QelBool>& image,
                                 const QelImage<QelBool>& connectivity, QelLong& counter) {
    detail::CheckConnectivity(connectivity, "RegionLabel");
    const QelRoDRef& region = image.GetRoD();
    if (region.EmptyP()) return QelImage<QelLong>(region, image.GetCSz(), QelLong{0});

    const QelRect margins = detail::ConnectivityMargins(connectivity);
    QelImage<QelLong> labels(region, margins, image.GetCSz(), QelUndefinedPixels<QelLong>());
    // The frame of 0 around the region lets the flood read p + d without a bounds check: a frame
    // pixel is never -1, so it is never labelled or pushed.
    region.RoD().DrawOutFrame(labels, margins, QelLong{0});
    // The 4 and 8 neighbours of the plane: union-find over runs, in bands on the pool.
    if (QelIsRoDRect(region.RoD()))
        if (const int neighbours = detail::RunNeighbourhood(connectivity)) {
            detail::LabelByRuns(image, labels, neighbours, counter);
            return labels;
        }
    for (QelGenericSweep2 s(region, labels.GetRaster(), image.GetRaster()); s.GetStart1();
         s.Next()) {
        QelLong* l = static_cast<QelLong*>(s.GetStart1());
        const auto* in = static_cast<const unsigned char*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(l, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) l[k] = in[k] ? Unlabelled : 0;
    }

    QelDisplacementArray offsets;
    // Each true connectivity pixel becomes a raw offset in the label raster; the margins make it
    // reach only region or frame pixels from any region pixel.
    offsets.FromNonZeroPixels(labels.GetRaster(), connectivity);
    const std::int64_t* const first = offsets.GetStart();
    const std::int64_t* const last = offsets.GetEnd();
    QelWorkStack<QelLong*> stack(10000);
    QelWorkGuard guard(stack);

    for (QelGenericSweep1 s(region, labels.GetRaster()); s.GetStart1(); s.Next()) {
        QelLong* l = static_cast<QelLong*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(l, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            if (l[k] != Unlabelled) continue;
            // A component labelled -1 could never be told from the pixels still to label.
            const QelLong label = counter;
            // The counter is left at -1 when this throws, so the caller sees the value that
            // failed.
            if (label == Unlabelled)
                throw KvException("RegionLabel: The label -1 can not be given");
            l[k] = label;
            QelLong* p = l + k;
            for (;;) {
                for (const std::int64_t* d = first; d != last; ++d) {
                    QelLong* q = p + *d;
                    if (*q == Unlabelled) {
                        *q = label;
                        stack.Push(q);
                    }
                }
                if (stack.EmptyP()) break;
                p = stack.Pop();
            }
            // Advanced only after the whole component is flooded, so every pixel of a component
            // carries the same label.
            counter = Next(label);
        }
    }
    return labels;
}

QelImage<QelLong> QelRegionLabel(const QelImage<QelBool>& image,
                                 const QelImage<QelBool>& connectivity) {
    // Starting at 1 keeps labels apart from the background value 0.
    QelLong counter = 1;
    return QelRegionLabel(image, connectivity, counter);
}
