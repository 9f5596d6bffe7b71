// The one walk along a segment that every line operation uses (Bresenham): from (x0, y0) to
// (x1, y1), one pixel per step of the major axis (x when |dx| >= |dy|), both ends included, so
// max(|dx|, |dy|) + 1 pixels. The decision starts at 2|minor| - |major|; after each pixel the
// minor coordinate steps too when the decision is >= 0 (so a tie steps it), and the decision
// grows by 2(|minor| - |major|) when it does, by 2|minor| when it does not.
//
// A segment walked from its other end can choose other pixels where the decision is 0; drawing
// that must not depend on the order walks from the end with the smaller x.
//
// The decisions are kept in 64 bits, so the ends may be anywhere in the int range.
#pragma once

#include <cstdint>
#include <type_traits>

namespace detail {

struct LinePlan {
    std::int64_t steps;     // pixels after the first
    std::int64_t decision;  // before the first step
    std::int64_t incMinor;  // added when the minor coordinate steps
    std::int64_t incMajor;  // added when it does not
    int majorX, majorY;     // every step: (sx, 0) or (0, sy)
    int minorX, minorY;     // added when the decision is >= 0: (0, sy) or (sx, 0)
};

inline LinePlan PlanLine(int x0, int y0, int x1, int y1) {
    const std::int64_t dx = std::int64_t(x1) - x0, dy = std::int64_t(y1) - y0;
    const int sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
    const std::int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    if (ax >= ay) return {ax, 2 * ay - ax, 2 * (ay - ax), 2 * ay, sx, 0, 0, sy};
    return {ay, 2 * ax - ay, 2 * (ax - ay), 2 * ax, 0, sy, sx, 0};
}

// Calls visit(x, y) for each pixel in walking order. A visit that returns bool ends the walk by
// returning false.
template <class Visit>
void WalkLine(int x0, int y0, int x1, int y1, Visit&& visit) {
    const LinePlan p = PlanLine(x0, y0, x1, y1);
    int x = x0, y = y0;
    std::int64_t d = p.decision;
    for (std::int64_t k = 0;; ++k) {
        if constexpr (std::is_same_v<decltype(visit(x, y)), bool>) {
            if (!visit(x, y)) return;
        } else {
            visit(x, y);
        }
        if (k == p.steps) return;
        const bool minor = d >= 0;
        d += minor ? p.incMinor : p.incMajor;
        x += p.majorX + (minor ? p.minorX : 0);
        y += p.majorY + (minor ? p.minorY : 0);
    }
}

// The same walk over a raster: visit(pixel) for each pixel, from the address of (x0, y0);
// xStep and yStep are the distances, in elements, of the next pixel along x and along y.
template <class P, class Visit>
void WalkLineRaster(P* pixel, std::int64_t xStep, std::int64_t yStep, int x0, int y0, int x1,
                    int y1, Visit&& visit) {
    const LinePlan p = PlanLine(x0, y0, x1, y1);
    const std::int64_t major = p.majorX * xStep + p.majorY * yStep;
    const std::int64_t minor = p.minorX * xStep + p.minorY * yStep;
    std::int64_t d = p.decision;
    for (std::int64_t k = 0; k < p.steps; ++k) {
        visit(pixel);
        const bool up = d >= 0;
        d += up ? p.incMinor : p.incMajor;
        pixel += major + (up ? minor : 0);
    }
    visit(pixel);
}

}  // namespace detail
