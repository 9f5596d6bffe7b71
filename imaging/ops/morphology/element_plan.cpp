/*
 * Turns a boolean structuring element into an ElementPlan. It reads channel 0 in sweep order and
 * collects runs of nonzero bytes along x. Runs with the same x range, plane and frame on
 * consecutive rows are merged into stacks. Reflection negates every offset and makes the list
 * order descending. A final pass finds the x extent and the highest level, and groups stacks by
 * (dz, dt) with their row span.
 */
#include "imaging/ops/morphology/element_plan.h"

#include <algorithm>

#include "imaging/core/sweep.h"

namespace detail {

ElementPlan PlanElement(const QelImage<QelBool>& element, bool reflected) {
    ElementPlan plan;
    plan.order = reflected ? ListOrder::Descending : ListOrder::Ascending;
    const QelRoDRef& rod = element.GetRoD();
    // Set before the empty-element return, so an element with no true pixels still reports its
    // origin.
    plan.originHeld =
        rod.InP(0, 0, 0, 0) && reinterpret_cast<const unsigned char&>(element(0, 0, 0, 0, 0)) != 0;
    if (rod.EmptyP() || element.GetCSz() < 1) return plan;
    // The runs of channel 0, in sweep order.
    struct Run {
        std::int64_t x0, x1, y, z, t;
    };
    std::vector<Run> runs;
    for (QelGenericSweepCoords1 s(rod, element.GetRaster()); s.GetStart1(); s.Next()) {
        // Only channel 0 is read: the sweep ends at the first line of any other channel.
        if (s.GetC() != 0) break;
        const auto* p = static_cast<const unsigned char*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<unsigned char>(p, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < n;) {
            if (!p[i]) {
                ++i;
                continue;
            }
            std::ptrdiff_t j = i;
            while (j + 1 < n && p[j + 1]) ++j;
            // Bytes 0,1,1,0,1 with s.GetX() = 3 give the runs [4,5] and [7,7], and pixels grows by
            // 3.
            runs.push_back({s.GetX() + std::int64_t(i), s.GetX() + std::int64_t(j), s.GetY(),
                            s.GetZ(), s.GetT()});
            plan.pixels += j - i + 1;
            i = j + 1;
        }
    }
    if (runs.empty()) return plan;
    const int sign = reflected ? -1 : 1;
    plan.first[0] = sign * runs[0].x0, plan.first[1] = sign * runs[0].y;
    plan.first[2] = sign * runs[0].z, plan.first[3] = sign * runs[0].t;
    // Stacks: runs of one x range and plane on consecutive rows, consecutive in the list.
    for (std::size_t i = 0; i < runs.size();) {
        std::size_t j = i;
        // Only runs adjacent in the list can merge: three runs of x [2,5] on rows 2, 3 and 4 give
        // a height of 3.
        while (j + 1 < runs.size() && runs[j + 1].x0 == runs[i].x0 &&
               runs[j + 1].x1 == runs[i].x1 && runs[j + 1].z == runs[i].z &&
               runs[j + 1].t == runs[i].t && runs[j + 1].y == runs[j].y + 1)
            ++j;
        ElementStack s;
        s.height = std::int64_t(j - i + 1);
        s.xa = reflected ? -runs[i].x1 : runs[i].x0;
        s.xb = reflected ? -runs[i].x0 : runs[i].x1;
        // When reflected, rows 2..4 become dy = -4, so dy..dy+height-1 covers rows -4..-2.
        s.dy = reflected ? -runs[j].y : runs[i].y;
        s.dz = sign * runs[i].z;
        s.dt = sign * runs[i].t;
        s.level = TableLevel(s.xb - s.xa + 1);
        // A stack's rows are kept anyway: folding up to eight of them directly stores less
        // than building their levels.
        s.rowLevel = TableLevel(s.height, 2 * DirectMax);
        plan.stacks.push_back(s);
        i = j + 1;
    }
    // At least one stack exists here, because runs is not empty.
    plan.xMin = plan.stacks[0].xa, plan.xMax = plan.stacks[0].xb;
    for (ElementStack& s : plan.stacks) {
        plan.xMin = std::min(plan.xMin, s.xa);
        plan.xMax = std::max(plan.xMax, s.xb);
        plan.levels = std::max(plan.levels, s.level);
        auto g =
            std::find_if(plan.groups.begin(), plan.groups.end(),
                         [&](const ElementPlan::Group& g) { return g.dz == s.dz && g.dt == s.dt; });
        if (g == plan.groups.end()) {
            // A new group starts with this stack's rows; later stacks with the same (dz, dt) widen
            // its span.
            plan.groups.push_back({s.dz, s.dt, s.dy, s.dy + s.height - 1});
            g = plan.groups.end() - 1;
        }
        g->dyMin = std::min(g->dyMin, s.dy);
        g->dyMax = std::max(g->dyMax, s.dy + s.height - 1);
        s.group = static_cast<int>(g - plan.groups.begin());
    }
    return plan;
}

}  // namespace detail
