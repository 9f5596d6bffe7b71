// A structuring element as the dilation and erosion loops read it: its true pixels as runs
// along x, and consecutive runs of one x range on consecutive rows gathered into stacks, all in
// the element's sweep order (the scan's list order). Only the family's _impl.h files include
// this file.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/morphology/window_extremes.h"

namespace detail {

// Runs of true pixels of one x range on `height` consecutive rows, read from output position p at
// source x in [p.x + xa, p.x + xb], rows p.y + dy .. p.y + dy + height - 1, plane p.z + dz, frame
// p.t + dt.
struct ElementStack {
    std::int64_t xa = 0, xb = 0, dy = 0, height = 1, dz = 0, dt = 0;
    int level = 0;     // the table level the run's length reads (0: folded directly)
    int rowLevel = 0;  // the same for the height
    int group = 0;     // the stacks reading the same (dz, dt) share row tables
};

struct ElementPlan {
    std::vector<ElementStack> stacks;
    // The source offsets of every stack's rows, per (dz, dt).
    struct Group {
        std::int64_t dz = 0, dt = 0, dyMin = 0, dyMax = 0;
    };
    std::vector<Group> groups;
    // Descending when the element is reflected: the scan meets higher source positions first.
    ListOrder order = ListOrder::Ascending;
    std::int64_t xMin = 0, xMax = 0;       // source x offsets over every stack
    int levels = 0;                        // the highest level any stack reads
    std::int64_t first[4] = {0, 0, 0, 0};  // source offset of the first shift
    std::int64_t pixels = 0;               // true pixels
    bool originHeld = false;
};

// reflected: the element read at p - b.
ElementPlan PlanElement(const QelImage<QelBool>& element, bool reflected);

}  // namespace detail
