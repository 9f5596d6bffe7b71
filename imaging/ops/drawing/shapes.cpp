// The disc structuring element and the polygon crossings: the non-template parts of shapes.h.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "imaging/ops/drawing/shapes.h"

QelImage<QelBool> QelCircleIm(int radius) {
    // A negative radius gives an empty box, then the radius message.
    QelImage<QelBool> disc(QelRect{-radius, -radius, 0, 0, radius, radius, 0, 0}, 1, false);
    QelDrawFilledCircle<QelBool>(disc, QelBasePoint<int>{0, 0, 0, 0}, radius, true, 0);
    return disc;
}

namespace detail {

void PolygonCrossings(const QelBasePoint<int>* points, int n, int y, std::vector<int>& out) {
    out.clear();
    for (int i = 0; i < n; ++i) {
        const QelBasePoint<int>& pi = points[i];
        const QelBasePoint<int>& pj = points[i == 0 ? n - 1 : i - 1];
        // Half-open: the edge counts for the rows below its upper end down to its lower end.
        if (!((pi.y < y && y <= pj.y) || (pj.y < y && y <= pi.y))) continue;
        const double x = (double(std::int64_t(y) - pi.y) / double(std::int64_t(pj.y) - pi.y)) *
                             double(std::int64_t(pj.x) - pi.x) +
                         pi.x + 0.5;
        // Clamping keeps the order, and the spans are cut to the region anyway.
        out.push_back(static_cast<int>(std::trunc(std::clamp(x, -2147483648.0, 2147483647.0))));
    }
    std::sort(out.begin(), out.end());
}

}  // namespace detail
