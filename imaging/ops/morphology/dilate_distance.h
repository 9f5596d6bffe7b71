// Dilation with distance: `QelDilateAndDistanceEx` dilates a one-channel double image by a bool
// element, keeping the input's region (each pixel uses the neighbours p - b that exist), and
// reports beside each maximum the value that a distance image (on the element's box) attaches
// to the winning shift. Result: two channels on the input's region, 0 the dilation, 1 the
// attached value. The start pair is the input and the distance at the origin when the element's
// origin is true, else the input's smallest value and -9e7; the shifts follow in the element's
// raster order and a candidate replaces only a strictly smaller value, so a true origin wins
// every tie, then the earlier shift. NaN never replaces.
// Refusals, in this order: "QelDilateAndDistanceEx: Multichannel structuring elements are not
// allowed", "...: Multichannel distance elements are not allowed", "...: structuring element and
// distance have differents RoDs", "...: Multichannel images are not allowed". Runs in tasks.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/task_pattern.h"

class CTaskDilateAndDistanceEx : public QelTask {
public:
    // Each pixel folds its own shifts in raster order, exact comparisons only.
    static constexpr bool CutIndependent = true;
    QelImage<QelReal>* result = nullptr;
    const QelImage<QelReal>* source = nullptr;
    const QelImage<QelBool>* element = nullptr;
    const QelImage<QelReal>* distance = nullptr;
    // The start value where the element's origin is false: the input's smallest value.
    QelReal least = 0;
    void Execute() override;
};

QelImage<QelReal> QelDilateAndDistanceEx(const QelImage<QelReal>& image,
                                         const QelImage<QelBool>& element,
                                         const QelImage<QelReal>& distance);
