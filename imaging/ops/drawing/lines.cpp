// The segment clipper and the gradient line: the non-template parts of lines.h.
#include <cmath>
#include <cstdint>

#include "imaging/core/task_pattern.h"
#include "imaging/ops/drawing/line_walk.h"
#include "imaging/ops/drawing/lines.h"
#include "services/kernel/exception.h"

namespace {

// Outcode bits: 1 left of xmin, 2 right of xmax (tested first), 4 above ymin, 8 below ymax
// (tested first).
int Outcode(int x, int y, int xmin, int ymin, int xmax, int ymax) {
    // x beyond xmax is tested first, so an x cannot get both bits 1 and 2; the same holds for y
    // with 8 and 4.
    int code = 0;
    if (x > xmax)
        code = 2;
    else if (x < xmin)
        code = 1;
    if (y > ymax)
        code |= 8;
    else if (y < ymin)
        code |= 4;
    return code;
}

// a + (edge - b)·(c - a)/(d - b): the crossing's other coordinate. It lies between the two ends,
// so it fits an int; the product may not fit 32 bits, hence 64.
int Crossing(int a, int b, int c, int d, int edge) {
    // For example, (0,0)-(10,20) meeting ymax = 10 gives 0 + (10 - 0)·(10 - 0)/(20 - 0) = 5, so
    // the crossing is (5,10).
    const std::int64_t num = (std::int64_t(edge) - b) * (std::int64_t(c) - a);
    return static_cast<int>(a + num / (std::int64_t(d) - b));
}

}  // namespace

bool QelClipLine(int& x0, int& y0, int& x1, int& y1, int xmin, int ymin, int xmax, int ymax) {
    int c0 = Outcode(x0, y0, xmin, ymin, xmax, ymax);
    int c1 = Outcode(x1, y1, xmin, ymin, xmax, ymax);
    // The loop runs until both ends are inside; each pass moves one outside end onto an edge.
    while (c0 | c1) {
        // Both ends beyond the same edge means the segment cannot enter the box.
        if (c0 & c1) return false;
        // The end p0 is moved first while it is outside.
        const int c = c0 ? c0 : c1;
        int x, y;
        // When an end is beyond an edge, the other end is not beyond it, so the two ends differ on
        // that axis and Crossing's divisor is not zero.
        if (c & 4) {
            x = Crossing(x0, y0, x1, y1, ymin), y = ymin;
        } else if (c & 2) {
            y = Crossing(y0, x0, y1, x1, xmax), x = xmax;
        } else if (c & 1) {
            y = Crossing(y0, x0, y1, x1, xmin), x = xmin;
        } else {
            x = Crossing(x0, y0, x1, y1, ymax), y = ymax;
        }
        if (c == c0) {
            x0 = x, y0 = y;
            c0 = Outcode(x0, y0, xmin, ymin, xmax, ymax);
        } else {
            x1 = x, y1 = y;
            c1 = Outcode(x1, y1, xmin, ymin, xmax, ymax);
        }
    }
    return true;
}

void QelAddGradientLine(QelImage<QelReal>& image, QelImage<QelReal>& gradient,
                        const QelBasePoint<int>& p0, const QelBasePoint<int>& p1, double value) {
    if (p0.z != p1.z || p0.t != p1.t)
        throw KvException("QelAddGradientLine only draws line on a X-Y plane");
    if (image.GetCSz() != 1)
        throw KvException("QelAddGradientLine only allows images with one channel");
    if (gradient.GetCSz() != 2)
        throw KvException("QelAddGradientLine only allows gradient images with two channels");
    // Only pixels present in both the image and the gradient are touched.
    const QelRoDRef r = QelRoDIntersection(image.GetRoD(), gradient.GetRoD());
    const int z = p0.z, t = p0.t;
    // A plane outside the overlap draws nothing.
    if (z < r.BeginZ() || z > r.EndZ() || t < r.BeginT() || t > r.EndT()) return;

    const double dx = double(p1.x) - p0.x, dy = double(p1.y) - p0.y;
    const double norm = 1 / std::sqrt(dx * dx + dy * dy);
    // The unit direction comes from the segment as given, so clipping never changes the
    // projection.
    const double ux = dx * norm, uy = dy * norm;
    int x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y;
    const bool box = QelIsRoDRect(r.RoD());
    // Only a box region is clipped; on other shapes every walked pixel is tested instead.
    if (box && !QelClipLine(x0, y0, x1, y1, r.BeginX(), r.BeginY(), r.EndX(), r.EndY())) return;
    double v = value;
    detail::WalkLine(x0, y0, x1, y1, [&](int x, int y) {
        // Outside a non-box region the pixel is skipped and the value kept.
        if (!box && !r.InP(x, y, z, t)) return true;
        image(x, y, z, t, 0) += v;
        const double g = ux * gradient(x, y, z, t, 0) + uy * gradient(x, y, z, t, 1);
        if (g >= 0) return true;
        // For example, value 3 with g = -2 at every pixel adds 3, drops to 1, adds 1, drops to -1
        // and stops after two pixels.
        v += g;
        return v > 0;
    });
}
