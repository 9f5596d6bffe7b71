// The Euclidean skeleton, image and point forms.
#include "imaging/ops/distance/skeleton.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "imaging/core/sweep.h"
#include "services/kernel/exception.h"

namespace {

using detail::SkeletonCandidate;
using detail::VectorMapPlanes;

const char* const Name = "QelEuclideanSkeleton";

// Negates after widening to 64 bits, so the magnitude is computed in 64-bit arithmetic.
std::int64_t Abs(QelLong v) {
    return v < 0 ? -std::int64_t{v} : v;
}
// Both the squares and their sum are taken in 64 bits, so large vector components are squared
// without 32-bit wrap.
std::int64_t SquaredLength(std::int64_t x, std::int64_t y) {
    return x * x + y * y;
}

// The image form's test of one pixel (index i, D = d > 0): whether the bisector of a nearest
// site and another candidate site crosses the pixel.
bool OnMedialAxis(const VectorMapPlanes& m, std::ptrdiff_t i, QelLong d) {
    // SkeletonCandidates gives at most one candidate per neighbour, so eight slots always suffice.
    SkeletonCandidate v[8];
    const int n = detail::SkeletonCandidates(m, i, d, v);
    // Reads D at p - (x, y), the pixel of the site that a candidate offset points at.
    const auto at = [&](std::int64_t x, std::int64_t y) { return m.d[i - y * m.line - x]; };
    for (int k = 0; k < n; ++k)
        if (at(v[k].x0, v[k].y0) != 0)
            KvVerifyFun("pDist[-y0*distance.GetLineSz() - x0] == 0.0", "skeleton", 421, nullptr);
    // Only sites no farther than the pixel's own D act as the first of a pair. For example, with d
    // = 5, (2, 1) (length 5) passes and (2, 2) (length 8) is skipped.
    for (int k = 0; k < n; ++k) {
        if (SquaredLength(v[k].x0, v[k].y0) > d) continue;
        for (int j = 0; j < n; ++j) {
            const std::int64_t dx = std::int64_t{v[j].x0} - v[k].x0;
            const std::int64_t dy = std::int64_t{v[j].y0} - v[k].y0;
            const std::int64_t sx = std::int64_t{v[j].x0} + v[k].x0;
            const std::int64_t sy = std::int64_t{v[j].y0} + v[k].y0;
            const std::int64_t gap = SquaredLength(dx, dy);
            // Sites side by side, or two apart with background between them, are one boundary.
            if (gap < 4 || (gap == 4 && at(sx / 2, sy / 2) == 0)) continue;
            // The bisector crosses the pixel's row at x offset -a and its column at -b; a
            // crossing at -0.5 belongs to the pixel, one at +0.5 to its neighbour.
            const double a = sx / 2.0 + double(sy) * double(dy) / (2.0 * double(dx));
            const double b = sy / 2.0 + double(sx) * double(dx) / (2.0 * double(dy));
            // Example: sites (1, 0) and (-1, 0) give dx = -2, dy = 0, sx = sy = 0, so a = 0. The
            // bisector runs through the pixel and the pixel is on the axis.
            if ((-0.5 < a && a <= 0.5) || (-0.5 < b && b <= 0.5)) return true;
        }
    }
    return false;
}

// The point form's jump points between each pixel and its neighbour `toNeighbour` elements back
// (left or upper), whose vector plus the step (sx, sy) to the pixel is a different site.
void JumpPoints(const QelImage<QelLong>& d, const VectorMapPlanes& m, QelArray<CSkeletonPoint>& out,
                std::ptrdiff_t toNeighbour, int sx, int sy, QelLong code, int line, bool print) {
    // Sweeps the region run by run. `first` turns the run start into an index shared by every
    // plane of m.
    for (QelGenericSweepCoords1 s(d.GetRoD(), d.GetRaster()); s.GetStart1(); s.Next()) {
        const std::ptrdiff_t first = static_cast<QelLong*>(s.GetStart1()) - m.d;
        const std::ptrdiff_t n = QelRunPixels<QelLong>(s.GetStart1(), s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            const std::ptrdiff_t i = first + k, j = i - toNeighbour;
            // A flag already set marks a tie point (1) or a pixel already given a jump point.
            // Either end carrying one keeps the pair out.
            if (m.flag[i] != 0 || m.flag[j] != 0) continue;
            // The neighbour's site seen from this pixel: its vector plus the step from it to here.
            const std::int64_t nx = std::int64_t{m.dx[j]} + sx, ny = std::int64_t{m.dy[j]} + sy;
            // Sites within one pixel of each other in both components count as the same site, so
            // no jump point is made.
            if (std::abs(m.dx[i] - nx) < 2 && std::abs(m.dy[i] - ny) < 2) continue;
            // The sites relative to the pixel, and the point of their bisector nearest to it.
            const double b1x = -double(m.dx[i]), b1y = -double(m.dy[i]);
            const double b2x = -double(nx), b2y = -double(ny);
            // m is the midpoint of the two sites and u runs along their bisector. Subtracting m's
            // projection on u leaves (px, py), the point of the bisector nearest the pixel centre.
            const double mx = (b1x + b2x) / 2, my = (b1y + b2y) / 2;
            const double ux = b1y - b2y, uy = b2x - b1x;
            const double f = (mx * ux + my * uy) / (ux * ux + uy * uy);
            const double px = mx - f * ux, py = my - f * uy;
            // By construction r equals r2 up to rounding, which the check below tests.
            const double r = std::hypot(px - b1x, py - b1y);
            const double r2 = std::hypot(px - b2x, py - b2y);
            if (!(std::fabs(r - r2) < 0.01))
                KvVerifyFun("fabs(r-r2)<0.01", "junctions", line, nullptr);
            const int x = s.GetX() + static_cast<int>(k), y = s.GetY();
            *out.Put() = {x + px, y + py, x, y, r};
            if (print && px * px + py * py > 1)
                std::cout << "(" << px << "," << py << ")" << std::endl;
            // Marks the pixel, so the vertical pass (code 3) skips pairs that already gave a
            // horizontal jump point.
            m.flag[i] = code;
        }
    }
}

}  // namespace

namespace detail {

SkeletonMap BuildSkeletonMap(const QelImage<QelBool>& in, const QelRect& frame) {
    const QelRoDRef& region = in.GetRoD();
    // D starts undefined. The frame drawn below and the fill of the region define every pixel the
    // passes read.
    SkeletonMap map{QelImage<QelLong>(region, frame, 1, QelUndefinedPixels<QelLong>()),
                    QelImage<QelLong>(region, frame, 1, QelLong{0}),
                    QelImage<QelLong>(region, frame, 1, QelLong{0}),
                    {}};
    // Zeros in the frame make everything outside the region background, with D 0 and vector (0,
    // 0).
    for (const QelImage<QelLong>* plane : {&map.d, &map.dx, &map.dy})
        region.RoD().DrawOutFrame(*plane, frame, QelLong{0});
    for (QelGenericSweep2 s(region, map.d.GetRaster(), in.GetRaster()); s.GetStart1(); s.Next()) {
        auto* d = static_cast<QelLong*>(s.GetStart1());
        const auto* b = static_cast<const unsigned char*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(d, s.GetEnd1());
        // Object pixels start at VectorMapInfinity so the passes can only lower them. Background
        // starts at 0.
        for (std::ptrdiff_t i = 0; i < n; ++i) d[i] = b[i] ? VectorMapInfinity : 0;
    }
    // A null flag plane means the two passes record no ties.
    map.planes = VectorMapPlanesOf(map.d, map.dx, map.dy, nullptr);
    VectorMapForwardPass(map.d, map.planes, VectorTies::Ignored);
    VectorMapBackwardPass(map.d, map.planes, VectorTies::Ignored, false);
    return map;
}

int SkeletonCandidates(const VectorMapPlanes& m, std::ptrdiff_t i, QelLong d,
                       SkeletonCandidate out[8]) {
    // T = trunc(2 sqrt(d) + d + 1). For example, d = 4 gives 9 and d = 2 gives trunc(5.83) = 5.
    const auto bound = static_cast<std::int64_t>(2.0 * std::sqrt(double(d)) + double(d) + 1.0);
    const std::ptrdiff_t w = m.line;
    struct Neighbour {
        std::ptrdiff_t offset;
        int sx, sy;
    };
    // Each entry holds the neighbour's offset and the step (sx, sy) from that neighbour to p. For
    // example, W at -1 steps (1, 0).
    const Neighbour neighbours[8] = {{-1, 1, 0}, {-w - 1, 1, 1},  {-w, 0, 1}, {-w + 1, -1, 1},
                                     {1, -1, 0}, {w + 1, -1, -1}, {w, 0, -1}, {w - 1, 1, -1}};
    int n = 0;
    for (const Neighbour& nb : neighbours) {
        const std::ptrdiff_t j = i + nb.offset;
        const std::int64_t dn = m.d[j], nx = m.dx[j], ny = m.dy[j];
        const bool enters = nb.sx != 0 && nb.sy != 0
                                ? dn + 2 * (Abs(m.dx[j]) + Abs(m.dy[j]) + 1) <= bound
                                : dn + 2 * (nb.sx != 0 ? Abs(m.dx[j]) : Abs(m.dy[j])) < bound;
        // The neighbour's vector plus the step turns its site into an offset seen from p.
        if (enters) out[n++] = {static_cast<QelLong>(nx + nb.sx), static_cast<QelLong>(ny + nb.sy)};
    }
    return n;
}

}  // namespace detail

template <>
QelImage<QelBool> QelEuclideanSkeleton<QelImage<QelBool>>(const QelImage<QelBool>& in) {
    // Refuses multi-plane or multi-channel input before any map is built.
    detail::CheckPlanarImage(in, Name);
    const detail::SkeletonMap map = detail::BuildSkeletonMap(in, detail::VectorMapFrame);
    QelImage<QelBool> result(in.GetRoD(), 1, false);
    const VectorMapPlanes& m = map.planes;
    for (QelGenericSweep2 s(in.GetRoD(), map.d.GetRaster(), result.GetRaster()); s.GetStart1();
         s.Next()) {
        const std::ptrdiff_t first = static_cast<QelLong*>(s.GetStart1()) - m.d;
        auto* r = static_cast<unsigned char*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(s.GetStart1(), s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            const QelLong d = m.d[first + k];
            // Only object pixels (D > 0) are tested. Background and frame pixels keep false.
            if (d > 0 && OnMedialAxis(m, first + k, d)) r[k] = true;
        }
    }
    return result;
}

template <>
QelArray<CSkeletonPoint> QelEuclideanSkeleton<QelArray<CSkeletonPoint>>(
    const QelImage<QelBool>& in) {
    detail::CheckPlanarImage(in, Name);
    QelArray<CSkeletonPoint> points;
    // Ties between two or more sites are propagated, and they set the flag plane read below.
    const QelImage<QelLong> map =
        detail::PropagatedVectorMap(in, detail::VectorTies::TwoOrMore, false);
    const QelImage<QelLong> d = map.Channel(0);
    const VectorMapPlanes m = detail::VectorMapPlanesOf(map);

    for (QelGenericSweepCoords1 s(d.GetRoD(), d.GetRaster()); s.GetStart1(); s.Next()) {
        const std::ptrdiff_t first = static_cast<QelLong*>(s.GetStart1()) - m.d;
        const std::ptrdiff_t n = QelRunPixels<QelLong>(s.GetStart1(), s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            // A flag of 1 marks a tie pixel, which becomes a point at its own centre with radius
            // sqrt(D).
            if (m.flag[first + k] != 1) continue;
            const int x = s.GetX() + static_cast<int>(k), y = s.GetY();
            *points.Put() = {double(x), double(y), x, y, std::sqrt(double(m.d[first + k]))};
        }
    }
    // Horizontal jumps compare each pixel with its left neighbour (one element back, step (1, 0)),
    // flag with 2 and print far points.
    JumpPoints(d, m, points, 1, 1, 0, 2, 3827, true);
    // Vertical jumps compare each pixel with its upper neighbour (one line back, step (0, 1)) and
    // flag with 3.
    JumpPoints(d, m, points, m.line, 0, 1, 3, 3878, false);
    return points;
}
