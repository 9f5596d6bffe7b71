// Branch counts at the pixels of a Euclidean skeleton, by arcs of a circle around each.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

#include "imaging/core/sweep.h"
#include "imaging/ops/distance/circles.h"
#include "imaging/ops/distance/junctions.h"
#include "imaging/ops/distance/skeleton.h"
#include "imaging/ops/regions/work_stack.h"
#include "imaging/ops/spots/pixel_heap.h"
#include "services/kernel/exception.h"

namespace {

using detail::SkeletonCandidate;
using detail::VectorMapPlanes;

// The band around the region: wide enough for every candidate's background pixel and every
// neighbour of a skeleton pixel.
constexpr QelRect Band{3, 3, 0, 0, 3, 3, 0, 0};

// Whether the pixel at index i (D = d > 0) is a skeleton pixel: the bisector of one of its
// candidate background pixels within its distance and another one, apart by more than
// neighbouring pixels, passes within half a pixel of its centre (|t| <= sqrt(s)).
bool BisectorMark(const VectorMapPlanes& m, std::ptrdiff_t i, QelLong d) {
    SkeletonCandidate v[8];
    const int n = detail::SkeletonCandidates(m, i, d, v);
    const auto at = [&](std::int64_t x, std::int64_t y) { return m.d[i - y * m.line - x]; };
    bool marked = false;
    for (int k = 0; k < n; ++k) {
        const std::int64_t xi = v[k].x0, yi = v[k].y0;
        if (at(xi, yi) != 0)
            KvVerifyFun("pDist[-y0 * distance.GetLineSz() - x0] == 0.0", "skeleton", 3741, nullptr);
        if (xi * xi + yi * yi > d) continue;
        for (int j = 0; j < n && !marked; ++j) {
            const std::int64_t xj = v[j].x0, yj = v[j].y0;
            const std::int64_t dx = xj - xi, dy = yj - yi;
            const std::int64_t s = dx * dx + dy * dy;
            if (!(s > 4 || (s == 4 && at((xi + xj) / 2, (yi + yj) / 2) != 0))) continue;
            const __int128 t = __int128(xi + xj) * dx + __int128(yi + yj) * dy;
            if (t * t * s <= __int128(s) * s) marked = true;
        }
    }
    return marked;
}

// A pixel waiting in the branch search: its index in the working planes, its offset from the
// centre and its key.
struct SearchEntry {
    std::int64_t index;
    QelLong x, y;
    double key;
};
using SearchHeap = QelPixelHeap<double, SearchEntry, QelKeyIn<&SearchEntry::key>>;

struct Step {
    int x, y;
};
constexpr Step Con8[8] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};

}  // namespace

QelImage<QelLong> QelEuclideanJunctions(const QelImage<QelBool>& in, double factor) {
    detail::CheckPlanarImage(in, "QelEuclideanSkeleton");
    // Large and infinite factors have a limit (no search reaches them, so no branch counts);
    // a factor that is not a number has none.
    if (std::isnan(factor))
        throw KvException("QelEuclideanJunctions: the length factor is not a number");
    const detail::SkeletonMap map = detail::BuildSkeletonMap(in, Band);
    const VectorMapPlanes& m = map.planes;
    const QelRect box = in.GetRoD().Rect();
    const QelImage<QelBool> marksImage(in.GetRoD(), Band, 1, false);
    const QelImage<QelBool> visitedImage(in.GetRoD(), Band, 1, false);
    // The searches step from skeleton pixels on the region's sides into the band: it holds
    // none. (The visited marks there are never read, the skeleton mark being tested first.)
    in.GetRoD().RoD().DrawOutFrame(marksImage, Band, QelBool{false});
    // The planes share the map's geometry: index i is the same pixel in each.
    QelBool* const marks = &marksImage(box.BeginX, box.BeginY, box.BeginZ, box.BeginT, 0);
    QelBool* const visited = &visitedImage(box.BeginX, box.BeginY, box.BeginZ, box.BeginT, 0);

    for (QelGenericSweep1 s(in.GetRoD(), map.d.GetRaster()); s.GetStart1(); s.Next()) {
        const std::ptrdiff_t first = static_cast<QelLong*>(s.GetStart1()) - m.d;
        const std::ptrdiff_t n = QelRunPixels<QelLong>(s.GetStart1(), s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            const QelLong d = m.d[first + k];
            if (d > 0 && BisectorMark(m, first + k, d)) marks[first + k] = true;
        }
    }

    QelImage<QelLong> result(in.GetRoD(), 1, QelLong{0});
    SearchHeap heap;
    heap.Init(100, SearchEntry{0, 0, 0, DBL_MAX});
    QelWorkGuard guardHeap(heap);
    QelWorkStack<std::int64_t> reset(10000);
    QelWorkGuard guardReset(reset);
    const auto visit = [&](std::int64_t j, QelLong x, QelLong y, double length) {
        heap.PushMax({j, x, y, length + std::sqrt(double(m.d[j]))});
        visited[j] = true;
        reset.Push(j);
    };

    for (QelGenericSweepCoords2 s(in.GetRoD(), result.GetRaster(), map.d.GetRaster());
         s.GetStart1(); s.Next()) {
        auto* out = static_cast<QelLong*>(s.GetStart1());
        const std::ptrdiff_t first = static_cast<QelLong*>(s.GetStart2()) - m.d;
        const std::ptrdiff_t n = QelRunPixels<QelLong>(out, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            const std::ptrdiff_t i = first + k;
            if (!marks[i]) continue;
            const int px = s.GetX() + static_cast<int>(k), py = s.GetY();
            const double root = std::sqrt(double(m.d[i]));
            const double radius = root + std::numbers::sqrt2;
            const double target = root * factor;
            const QelArray<QelBasePoint<int>> circle = QelCircleContinuous4ConCoordinates(radius);
            const QelBasePoint<int>* c = circle.GetStart();
            const int points = static_cast<int>(circle.GetLength());
            // Points beyond the region are off the figure.
            const auto on = [&](int a) {
                const int x = px + c[a].x, y = py + c[a].y;
                return box.BeginX <= x && x <= box.EndX && box.BeginY <= y && y <= box.EndY &&
                       m.d[i + std::int64_t{c[a].y} * m.line + c[a].x] != 0;
            };
            // The start: the first point on the figure after one off it, looking twice round.
            int start = -1;
            bool off = false;
            for (int a = 0; a < 2 * points && start < 0; ++a) {
                if (!on(a % points))
                    off = true;
                else if (off)
                    start = a % points;
            }
            if (start < 0) {
                out[k] = 1;
                continue;
            }
            QelLong count = 0;
            int a = start;
            do {
                for (; on(a); a = (a + 1) % points) {
                    const std::int64_t j = i + std::int64_t{c[a].y} * m.line + c[a].x;
                    if (marks[j])
                        visit(j, c[a].x, c[a].y,
                              std::sqrt(double(c[a].x) * c[a].x + double(c[a].y) * c[a].y));
                }
                while (!heap.EmptyP()) {
                    const SearchEntry e = heap.Top();
                    heap.PopMax();
                    if (e.key >= target) {
                        ++count;
                        heap.Clear();
                        break;
                    }
                    for (const Step& st : Con8) {
                        const std::int64_t j = e.index + std::int64_t{st.y} * m.line + st.x;
                        if (!marks[j] || visited[j]) continue;
                        const QelLong x = e.x + st.x, y = e.y + st.y;
                        const double length = std::sqrt(double(x) * x + double(y) * y);
                        if (length > radius) visit(j, x, y, length);
                    }
                }
                while (!on(a)) a = (a + 1) % points;
            } while (a != start);
            while (!reset.EmptyP()) visited[reset.Pop()] = false;
            out[k] = count;
        }
    }
    return result;
}
