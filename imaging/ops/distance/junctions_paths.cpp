// Skeleton experiments 1 to 4 and the path finder: floods along the ridge of a distance map,
// junction centres joined by paths, and branch counts around Euclidean maximal balls.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <numbers>
#include <vector>

#include "imaging/core/displacement.h"
#include "imaging/core/globals.h"
#include "imaging/core/point_list.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/arith/compare.h"
#include "imaging/ops/distance/chamfer.h"
#include "imaging/ops/distance/euclidean.h"
#include "imaging/ops/distance/geodesic.h"
#include "imaging/ops/distance/junctions.h"
#include "imaging/ops/distance/junctions_experiments.h"
#include "imaging/ops/distance/junctions_work.h"
#include "imaging/ops/drawing/compose.h"
#include "imaging/ops/drawing/display.h"
#include "imaging/ops/pointwise/bitwise.h"
#include "imaging/ops/pointwise/logical.h"
#include "imaging/ops/pointwise/maxcon.h"
#include "imaging/ops/reconstruction/hit_or_miss.h"
#include "imaging/ops/regions/label_geometry.h"
#include "imaging/ops/regions/region_label.h"
#include "imaging/ops/regions/work_queue.h"
#include "imaging/ops/regions/work_stack.h"
#include "imaging/ops/stats/extrema.h"
#include "imaging/ops/stats/local_extrema.h"
#include "services/kernel/exception.h"
#include "services/kernel/memory.h"

namespace {

// One pixel around the region, so that every neighbour of a region pixel can be read.
constexpr QelRect Frame1{1, 1, 0, 0, 1, 1, 0, 0};

// The eight neighbours in `QelCon8`'s order.
struct Step {
    int x, y;
};
// Direction k of this table is stored as link code 2 + k by Flood, and BackWalk undoes it by
// subtracting step k; for example, a pixel reached by step 4 ({1, 0}) gets link 6, and the walk
// back moves x by -1.
constexpr Step Con8Steps[8] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                               {1, 0},   {-1, 1}, {0, 1},  {1, 1}};

// Chamfer 2-3 weights over the 3 x 3 box from -1 to 1: 2 for the four edge neighbours, 3 for the
// four corners and 0 at the centre. Because the pattern is symmetric, the storage order of the
// nine values does not change the mask.
QelImage<QelLong> Chamfer23() {
    const QelLong w[9] = {3, 2, 3, 2, 0, 2, 3, 2, 3};
    return QelImage<QelLong>(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, w);
}

// Channel 0 of the image over its region on a raster one pixel wider in x and y, the frame
// holding outside: reads beyond the region see outside.
template <class T>
QelImage<T> FramedCopy(const QelImage<T>& image, T outside) {
    // The raster is made with the Frame1 band already filled with outside. DrawOutFrame then
    // writes outside into the band, and SetPixels copies only the region's pixels over the inside.
    QelImage<T> framed(image.GetRoD(), Frame1, 1, outside);
    image.GetRoD().RoD().DrawOutFrame(framed, Frame1, outside);
    framed.SetPixels(image.Channel(0));
    return framed;
}

// The first pixel of a region's box in an image, the origin of element indexes.
template <class T>
T* FirstPixel(const QelImage<T>& image) {
    // Element indexes in the flood are taken relative to this pixel, so a negative offset reaches
    // into the frame around the region.
    const QelBasePoint<int> b = image.GetRoD().RoD().Begin();
    return &image(b, 0);
}

// Callers run this before any output or allocation, so a refused point leaves nothing written.
void CheckPoint(const char* name, const QelRoDRef& region, const QelBasePoint<int>& p) {
    if (!region.RoD().InP(p))
        throw KvException("%s: the point (%d, %d, %d, %d) is outside the image", name, p.x, p.y,
                          p.z, p.t);
}

// The highest-distance-first queue: one first-in-first-out work queue of 100-entry blocks per
// distance 0..maxd, made when first used. Entries are element indexes.
class BucketQueue {
public:
    using Level = QelWorkQueue<std::int64_t>;

    // Levels run from 0 to maxd, with at least one level, so a map whose maximum is 0 or negative
    // still has level 0. Zeroing the block makes blockSlots 0 the mark of a level whose queue has
    // not yet been built.
    explicit BucketQueue(QelLong maxd) : m_Count(maxd > 0 ? std::size_t(maxd) + 1 : 1) {
        m_Levels = static_cast<Level*>(KvMAlloc(m_Count * sizeof(Level)));
        std::memset(static_cast<void*>(m_Levels), 0, m_Count * sizeof(Level));
    }
    // Only levels that Append has built are freed; the raw block itself is freed last.
    ~BucketQueue() {
        for (std::size_t i = 0; i < m_Count; ++i)
            if (m_Levels[i].blockSlots != 0) QelFreeWorkQueue(&m_Levels[i]);
        KvFree(m_Levels);
    }
    // The object owns a raw block, so a copy would free it twice.
    BucketQueue(const BucketQueue&) = delete;
    BucketQueue& operator=(const BucketQueue&) = delete;

    // The level must lie in 0..maxd; Flood clamps negative distances to 0, and no distance exceeds
    // the maximum the queue was sized with.
    void Append(QelLong level, std::int64_t index) {
        Level& q = m_Levels[level];
        // A level's queue is built in place on first use.
        if (q.blockSlots == 0) ::new (static_cast<void*>(&q)) Level(100);
        q.Append(index);
        ++m_Queued;
    }
    // A level whose queue was never built counts as empty.
    bool EmptyP(QelLong level) const {
        const Level& q = m_Levels[level];
        return q.blockSlots == 0 || q.EmptyP();
    }
    // The level must not be empty.
    std::int64_t Remove(QelLong level) {
        --m_Queued;
        return m_Levels[level].Remove();
    }
    // Entries appended minus entries removed; after a Flood that has run to its end this is 0.
    std::uint64_t Queued() const { return m_Queued; }

private:
    std::size_t m_Count;
    Level* m_Levels;
    std::uint64_t m_Queued = 0;
};

// Links: 0 unreached, 1 the start, 2 + k reached from the pixel one step k back.
constexpr QelLong Unreached = 0, Root = 1;

struct Grid {
    // Element offsets of the eight Con8Steps neighbours on one raster.
    std::int64_t offsets[8];
};

// Flood applies these offsets to both the distance plane and the link plane, so the two images
// must share one raster layout; both are built over the same region with the Frame1 band.
Grid GridOf(const QelRaster& raster) {
    Grid g{};
    for (int k = 0; k < 8; ++k)
        g.offsets[k] = raster.Displacement(Con8Steps[k].x, Con8Steps[k].y, 0, 0, 0);
    return g;
}

// Floods from start, always from the highest level queued; passable(q) says whether the pixel
// at index q may be entered.
template <class Passable>
void Flood(BucketQueue& buckets, const Grid& grid, const QelLong* d, QelLong* link,
           std::int64_t start, const Passable& passable) {
    // The start is entered whether or not it is passable; its level is its distance clamped to 0.
    QelLong b = std::max<QelLong>(d[start], 0);
    buckets.Append(b, start);
    link[start] = Root;
    // b is raised on every append, so no level above b ever holds entries. Once b has fallen to 0
    // and level 0 is empty, the whole queue is empty.
    for (;;) {
        while (b > 0 && buckets.EmptyP(b)) --b;
        if (buckets.EmptyP(b)) break;
        // Entries within one level leave in the order they came in.
        const std::int64_t e = buckets.Remove(b);
        for (int k = 0; k < 8; ++k) {
            const std::int64_t q = e + grid.offsets[k];
            // A non-zero link means the pixel was already queued, so each pixel is queued at most
            // once. Frame pixels fail passable, which keeps the flood inside the region.
            if (link[q] != Unreached || !passable(q)) continue;
            const QelLong level = std::max<QelLong>(d[q], 0);
            buckets.Append(level, q);
            b = std::max(b, level);
            // The link records the step that led here, so BackWalk can go back one step at a time.
            link[q] = 2 + k;
        }
    }
}

// Walks the links back from a reached pixel t at (x, y) to the start, which is not marked;
// mark(x, y, first) for every pixel on the way.
template <class Mark>
void BackWalk(const Grid& grid, const QelLong* link, std::int64_t t, int x, int y,
              const Mark& mark) {
    // The loop stops on the Root link, so the start is never marked; first is true only for the
    // target pixel itself.
    for (bool first = true; link[t] != Root; first = false) {
        mark(x, y, first);
        const int k = link[t] - 2;
        t -= grid.offsets[k];
        x -= Con8Steps[k].x;
        y -= Con8Steps[k].y;
    }
}

void Flush(const char* line) {
    // endl also flushes, so each progress line appears before the work that follows it.
    std::cout << line << std::endl;
}

}  // namespace

QelImage<QelBool> QelPathFinder(const QelBasePoint<int>& start, const QelImage<QelBool>& targets,
                                const QelImage<QelLong>& d) {
    CheckPoint("QelPathFinder", d.GetRoD(), start);
    Flush(">>QelPathFinder");
    // The frame holds 0, and dp > 0 fails there, so the flood cannot leave d's region.
    const QelImage<QelLong> dist = FramedCopy(d, QelLong{0});
    // The link plane is 0 (Unreached) everywhere, the frame included.
    const QelImage<QelLong> linkImage(d.GetRoD(), Frame1, 1, QelLong{0});
    d.GetRoD().RoD().DrawOutFrame(linkImage, Frame1, QelLong{0});
    const Grid grid = GridOf(dist.GetRaster());
    const QelLong* const dp = FirstPixel(dist);
    QelLong* const link = FirstPixel(linkImage);
    // One level for each distance up to d's maximum.
    BucketQueue buckets(QelMax(d));
    QelDisplay(QelOverlay(QelMaxcon(d), targets, 0, 255, 0), d > QelLong{0});
    std::cout << start << std::endl;
    Flush("Expandir con miguitas");
    // The same index addresses the start in both link and dist, since they share a layout. A start
    // with d <= 0 is still entered, and the flood goes on only to neighbours with d > 0.
    Flood(buckets, grid, dp, link, &linkImage(start, 0) - link,
          [&](std::int64_t q) { return dp[q] > 0; });
    Flush("Vuelta atras");

    QelImage<QelBool> result(d.GetRoD(), 1, false);
    const QelRegionOfDefinition& region = d.GetRoD().RoD();
    // Targets are swept over their own region, which may differ from d's; targets outside d's
    // region are skipped by InP.
    const QelImage<QelBool> wanted = targets.Channel(0);
    for (QelGenericSweepCoords1 s(wanted.GetRoD(), wanted.GetRaster()); s.GetStart1(); s.Next()) {
        const auto* tp = static_cast<const unsigned char*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<QelBool>(s.GetStart1(), s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            const QelBasePoint<int> t{s.GetX() + static_cast<int>(k), s.GetY(), s.GetZ(), s.GetT()};
            if (!tp[k] || !region.InP(t)) continue;
            const std::int64_t at = &linkImage(t, 0) - link;
            // A target the flood never reached gives no path.
            if (link[at] == Unreached) continue;
            BackWalk(grid, link, at, t.x, t.y, [&](int x, int y, bool first) {
                const QelBasePoint<int> p{x, y, first ? t.z : 0, first ? t.t : 0};
                // InP keeps every write inside the result's region.
                if (region.InP(p)) result(p, 0) = true;
            });
        }
    }
    Flush("<<QelPathFinder");
    return result;
}

void Skeleton1(const QelImage<QelBool>& figure) {
    // Both points are checked before the distance map is built.
    const QelBasePoint<int> seed{225, 125, 0, 0}, end{116, 116, 0, 0};
    CheckPoint("Skeleton1", figure.GetRoD(), seed);
    CheckPoint("Skeleton1", figure.GetRoD(), end);
    // Chamfer distance of each figure pixel to the background (!figure).
    const QelImage<QelLong> d = QelDistMap(!figure, Chamfer23());
    QelDisplay(figure, d);
    const QelImage<QelLong> dist = FramedCopy(d, QelLong{0});
    // Framed with false, so fp fails in the band and the flood stays in the figure's region.
    const QelImage<QelBool> inside = FramedCopy(figure, false);
    const QelImage<QelLong> linkImage(figure.GetRoD(), Frame1, 1, QelLong{0});
    figure.GetRoD().RoD().DrawOutFrame(linkImage, Frame1, QelLong{0});
    const Grid grid = GridOf(dist.GetRaster());
    const QelLong* const dp = FirstPixel(dist);
    const QelBool* const fp = FirstPixel(inside);
    QelLong* const link = FirstPixel(linkImage);
    BucketQueue buckets(QelMax(d));
    // Unlike QelPathFinder, this flood enters every figure pixel, including those with d = 0; d
    // only sets the order in which pixels are taken.
    Flood(buckets, grid, dp, link, &linkImage(seed, 0) - link,
          [&](std::int64_t q) { return fp[q]; });

    // An end the flood did not reach leaves the path empty.
    QelImage<QelBool> path(figure.GetRoD(), 1, false);
    const std::int64_t at = &linkImage(end, 0) - link;
    if (link[at] != Unreached)
        BackWalk(grid, link, at, end.x, end.y,
                 [&](int x, int y, bool) { path(x, y, 0, 0, 0) = true; });
    // Flood drains the queue before returning, so this prints 0.
    std::cout << "FINAL "
              << " L=" << buckets.Queued() << std::endl;
    QelDisplay(QelOverlay(QelMaxcon(figure), path, 0, 255, 0),
               QelOverlay(QelMaxcon(d), path, 0, 255, 0), linkImage);
}

void Skeleton2(const QelImage<QelBool>& figure) {
    const QelImage<QelLong> weights = Chamfer23();
    const QelImage<QelLong> d = QelDistMap(!figure, weights);
    // Pixels with a junction value of at least 3 form the centre groups.
    const QelImage<QelLong> junctions = QelJunctions2(figure, 0.5, weights);
    QelImage<QelBool> centres = junctions >= QelLong{3};
    // The gravity image is indexed by label along x, with gx in channel 0 and gy in channel 1.
    const QelImage<QelReal> gravity = QelRegionGravityCenter(QelRegionLabel(centres, QelCon8));
    // The groups are cleared so that each one is left with a single pixel at its truncated gravity
    // centre.
    centres.SetPixels(false);
    const QelRegionOfDefinition& region = centres.GetRoD().RoD();
    // An empty gravity region means no junction group, and so no centres.
    if (!gravity.GetRoD().EmptyP()) {
        const QelRect labels = gravity.GetRoD().Rect();
        for (int l = labels.BeginX; l <= labels.EndX; ++l) {
            const double gx = gravity(l, 0, 0, 0, 0), gy = gravity(l, 0, 0, 0, 1);
            std::cout << QelLong{l} << ":(" << gx << "," << gy << ")" << std::endl;
            // trunc rounds toward zero; a centre that falls outside the region is dropped by InP.
            const QelBasePoint<int> p{static_cast<int>(std::trunc(gx)),
                                      static_cast<int>(std::trunc(gy)), 0, 0};
            if (region.InP(p)) centres(p, 0) = true;
        }
    }
    const QelImage<QelByte> grey = QelMaxcon(figure);
    QelDisplay(QelOverlay(grey, centres, 255, 0, 0));

    // The centres are collected first, because the loop below changes the centres image while
    // searching.
    std::vector<QelBasePoint<int>> points;
    for (QelGenericSweepCoords1 s(centres.GetRoD(), centres.GetRaster()); s.GetStart1(); s.Next()) {
        const auto* c = static_cast<const unsigned char*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<QelBool>(s.GetStart1(), s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k)
            if (c[k])
                points.push_back({s.GetX() + static_cast<int>(k), s.GetY(), s.GetZ(), s.GetT()});
    }
    QelImage<QelBool> paths(figure.GetRoD(), 1, false);
    for (const QelBasePoint<int>& p : points) {
        // Each centre is cleared while it is the start and restored afterwards, so it is a target
        // of every other centre's search but not of its own.
        centres(p, 0) = false;
        paths = paths | QelPathFinder(p, centres, d);
        centres(p, 0) = true;
    }
    // Chamfer geodesic distance from the joined paths within the figure; its 8-connected local
    // maxima are shown over the figure.
    const QelImage<QelLong> g = QelGeodesicDistance<QelLong>(paths, figure, weights);
    const QelImage<QelBool> maxima = QelLocalMax<QelLong>(g, QelCon8);
    QelDisplay(QelOverlay(grey, paths, 255, 0, 0), QelOverlay(QelMaxcon(d), paths, 255, 0, 0), g,
               QelOverlay(grey, maxima, 255, 0, 0));
}

void Skeleton3(const QelImage<QelBool>& figure) {
    const QelImage<QelLong> weights = Chamfer23();
    const QelImage<QelLong> d = QelDistMap(!figure, weights);
    const QelImage<QelLong> junctions = QelJunctions2(figure, 0.5, weights);
    QelDisplay(d, figure, junctions, QelOverlay(QelMaxcon(d), junctions >= QelLong{2}, 0, 255, 0));
}

void detail::FarthestPointReport(QelPointList points, double cx, double cy) {
    // Comparison is strict, so the first of several equally far points is kept; if no point lies
    // farther than 0, the line reports 0 and (0, 0, 0, 0).
    double best = 0.0;
    QelBasePoint<int> farthest{};
    while (!points.EmptyP()) {
        const QelBasePoint<int> p = points.Get();
        const double e = std::sqrt((p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy));
        if (e > best) {
            best = e;
            farthest = {p.x, p.y, 0, 0};
        }
    }
    std::cout << "(" << cx << "," << cy << ") Diferencia= " << best << " en " << farthest
              << std::endl;
}

namespace {

// Codes of the maximal-ball branch count's work image.
constexpr QelLong Band4 = -134217727;
// 0 is background and Free is an unused object pixel. Growth lengths written from Piece are always
// above Frontier, so the cleanups test for > Frontier or >= InBall.
constexpr QelLong Free = 1, Exterior = -1, InBall = 2, Frontier = 3, Piece = 4;

// The offset from the current centre, and the pixel's place in w.
struct BallEntry {
    QelLong x, y;
    QelLong* place;
};

}  // namespace

void Skeleton4(const QelImage<QelBool>& figure) {
    const QelBasePoint<int> traced{287, 125, 0, 0};
    const QelImage<QelBool> b = figure.Channel(0);
    const QelImage<QelReal> euclidean = QelEuclideanDistMap(!figure);
    const QelImage<QelReal> d = FramedCopy(euclidean, 0.0);
    // The counts start at 1 on figure pixels and 0 elsewhere; only pixels still holding 1 are
    // examined.
    QelImage<QelLong> counts = b;
    const QelImage<QelLong> w = detail::JunctionWorkImage(b, Frame1, Free, 0);
    b.GetRoD().RoD().DrawOutFrame(w, Frame1, Band4);

    const QelRect box{-1, -1, 0, 0, 1, 1, 0, 0};
    const double s2 = std::numbers::sqrt2;
    const double euclid[9] = {s2, 1.0, s2, 1.0, 0.0, 1.0, s2, 1.0, s2};
    const double chamfer[9] = {3, 2, 3, 2, 0, 2, 3, 2, 3};
    QelDisplacementValueArray<QelReal> e;
    e.FromGreaterPixels(d.GetRaster(), QelImage<QelReal>(box, 1, euclid), 0.0);
    using LongStep = QelDisplacementValue<QelLong>;
    QelDisplacementValueArray<QelLong> c;
    c.FromGreaterPixels(w.GetRaster(),
                        QelImage<QelReal>(box, 1, chamfer).operator QelImage<QelLong>(), 0);
    // The stable sort puts orthogonal steps (weight 2) before diagonal ones (weight 3).
    std::stable_sort(c.GetStart(), c.GetEnd(),
                     [](const LongStep& a, const LongStep& z) { return a.value < z.value; });
    std::int64_t wOffsets[8];
    // Offsets on w's raster, used for the ball growth; e and c carry their own offsets on d's and
    // w's rasters.
    for (int k = 0; k < 8; ++k)
        wOffsets[k] = w.GetRaster().Displacement(Con8Steps[k].x, Con8Steps[k].y, 0, 0, 0);

    QelWorkQueue<BallEntry> ball(1000);
    QelWorkQueue<QelLong*> pixels(1000);
    QelWorkStack<QelLong*> frontier(10000), second(10000);
    QelWorkGuard guardBall(ball);
    QelWorkGuard guardPixels(pixels);
    QelWorkGuard guardFrontier(frontier), guardSecond(second);
    QelPointList exterior(100);

    for (QelGenericSweepCoords3 s(b.GetRoD(), counts.GetRaster(), d.GetRaster(), w.GetRaster());
         s.GetStart1(); s.Next()) {
        auto* rp = static_cast<QelLong*>(s.GetStart1());
        const auto* dp = static_cast<const double*>(s.GetStart2());
        auto* wp = static_cast<QelLong*>(s.GetStart3());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(rp, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            if (rp[k] != 1) continue;
            const double dc = dp[k];
            // The pixel's ball lies inside a neighbour's ball when dc <= d(neighbour) - step +
            // 0.1. For example, dc = 3 with an orthogonal neighbour at 4 gives 3 <= 3.1, so its
            // count becomes 0. The frame reads 0 here.
            const bool inside = std::any_of(e.GetStart(), e.GetEnd(), [&](const auto& st) {
                return dc <= dp[k + st.offset] - st.value + 0.1;
            });
            if (inside) {
                rp[k] = 0;
                continue;
            }
            const bool trace = s.GetX() + k == traced.x && s.GetY() == traced.y &&
                               s.GetZ() == traced.z && s.GetT() == traced.t;
            QelLong* const centre = wp + k;

            // The ball of radius dc + 0.5, grown over the figure; object pixels beyond it are
            // its frontier, background pixels touching it its exterior points.
            const double r2 = (dc + 0.5) * (dc + 0.5);
            *centre = InBall;
            // The centre is marked before it is queued, so it is never appended again.
            ball.Append({0, 0, centre});
            while (!ball.EmptyP()) {
                const BallEntry q = ball.Remove();
                for (int j = 0; j < 8; ++j) {
                    const QelLong nx = q.x + Con8Steps[j].x, ny = q.y + Con8Steps[j].y;
                    QelLong* p = q.place + wOffsets[j];
                    // Only Free pixels are claimed: those within r2 join the ball and grow it;
                    // those beyond it become frontier and stop there. Background becomes Exterior,
                    // so each exterior point is put into the list once.
                    if (*p == Free) {
                        if (double(nx) * nx + double(ny) * ny > r2) {
                            *p = Frontier;
                            frontier.Push(p);
                        } else {
                            *p = InBall;
                            ball.Append({nx, ny, p});
                        }
                    } else if (*p == 0) {
                        exterior.Put({nx, ny, 0, 0});
                        *p = Exterior;
                    }
                }
            }
            if (trace) {
                QelDisplay("TMP",
                           QelOverlay(QelMaxcon(figure), QelPointEqual(w, InBall), 255, 0, 0),
                           figure, w);
                Flush("Puntos de la frontera exterior ");
                // The farthest exterior point is reported from four centres offset by half a
                // pixel.
                for (const auto& [cx, cy] :
                     {std::pair{0.0, 0.0}, {0.5, 0.0}, {0.0, 0.5}, {0.5, 0.5}})
                    detail::FarthestPointReport(exterior, cx, cy);
            }
            // The exterior list is cleared for each centre, traced or not.
            exterior.Clear();

            // Each frontier piece grows over the figure; a growth longer than the limit is a
            // branch.
            const double limit = std::trunc(dc * 0.5 + dc * 0.5 + 4.0);
            int piece = 0;
            QelLong count = 0;
            while (!frontier.EmptyP()) {
                QelLong* f = frontier.Pop();
                // A frontier pixel already taken into an earlier piece no longer holds Frontier,
                // and is skipped.
                if (*f != Frontier) continue;
                ++piece;
                *f = Piece;
                second.Push(f);
                pixels.Append(f);
                // Every Frontier pixel reachable by c's steps joins this piece.
                while (!second.EmptyP()) {
                    QelLong* q = second.Pop();
                    for (const LongStep* st = c.GetStart(); st != c.GetEnd(); ++st)
                        if (q[st->offset] == Frontier) {
                            q[st->offset] = Piece;
                            second.Push(q + st->offset);
                            pixels.Append(q + st->offset);
                        }
                }
                detail::JunctionWaves(pixels, c, 0, [&](QelLong* q, const LongStep& st) {
                    QelLong* p = q + st.offset;
                    if (*p != Free) return false;
                    // Lengths begin from Piece (4). An orthogonal chain from 4 gives 6, then 8,
                    // then 10, which passes a limit of 9 and raises the count; the callback
                    // returns true at that point.
                    const std::int64_t v = std::int64_t{st.value} + *q;
                    if (double(v) > limit) {
                        ++count;
                        return true;
                    }
                    *p = static_cast<QelLong>(v);
                    pixels.Append(p);
                    return false;
                });
                if (trace) {
                    char title[32];
                    std::snprintf(title, sizeof title, "Branch %d", piece);
                    QelDisplay(title, w);
                }
                pixels.Reset();
                // From f, the piece and its growth lengths (all > Frontier) go back to Free.
                // Frontier pixels of other pieces (3) and ball pixels (2) are left alone for the
                // pieces still to come.
                second.Push(f);
                while (!second.EmptyP()) {
                    QelLong* q = second.Pop();
                    for (const LongStep* st = c.GetStart(); st != c.GetEnd(); ++st)
                        if (q[st->offset] > Frontier) {
                            q[st->offset] = Free;
                            second.Push(q + st->offset);
                        }
                }
            }
            if (trace) std::cout << "radius= " << dc << " branches= " << count << std::endl;
            // Counts of 0 or 1 are stored too; only counts of at least 2 feed the thinning.
            rp[k] = count;

            // Back to free pixels; exterior points back to background.
            *centre = Free;
            second.Push(centre);
            while (!second.EmptyP()) {
                QelLong* q = second.Pop();
                for (const LongStep* st = c.GetStart(); st != c.GetEnd(); ++st) {
                    QelLong& v = q[st->offset];
                    if (v == Exterior) {
                        v = 0;
                    } else if (v >= InBall) {
                        v = Free;
                        second.Push(q + st->offset);
                    }
                }
            }
        }
    }
    // The pixels with at least two branches are thinned twice before they are overlaid on the
    // figure.
    const QelImage<QelBool> thin = QelThinning(QelThinning(counts >= QelLong{2}));
    QelDisplay("Skeleton", figure, counts, QelOverlay(QelMaxcon(figure), thin, 255, 0, 0),
               euclidean);
}
