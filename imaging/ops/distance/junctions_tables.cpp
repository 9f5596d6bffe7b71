// Skeleton experiments 8 to 10: balls from the exact skeleton points, and balls as prefixes of a
// table of offsets sorted by squared length.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>

#include "imaging/core/array.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/arith/compare.h"
#include "imaging/ops/arith/imif.h"
#include "imaging/ops/distance/euclidean.h"
#include "imaging/ops/distance/junctions_balls.h"
#include "imaging/ops/distance/junctions_experiments.h"
#include "imaging/ops/distance/skeleton.h"
#include "imaging/ops/distance/vector_map.h"
#include "imaging/ops/drawing/compose.h"
#include "imaging/ops/drawing/display.h"
#include "imaging/ops/morphology/box.h"
#include "imaging/ops/pointwise/logical.h"
#include "imaging/ops/pointwise/maxcon.h"
#include "imaging/ops/pointwise/sqr.h"
#include "imaging/ops/stats/extrema.h"
#include "services/kernel/exception.h"

namespace {

using detail::SkeletonBallWork;

// One offset of the square around a centre: its element offset in the work image and its
// squared length.
struct TableEntry {
    std::int64_t offset;
    QelLong value;
};

// Three-way comparison for QelArray::Sort. It returns negative, zero or positive as a's squared
// length is below, equal to or above b's. Subtracting two bools keeps the result in -1..1,
// whatever the size of the difference between the values.
int ByValue(const TableEntry* a, const TableEntry* b) {
    return (a->value > b->value) - (a->value < b->value);
}

// Without a false pixel every distance is the map's infinity, and the square would hold some
// 8.6e9 offsets.
void RefuseWithoutBackground(const QelImage<QelBool>& figure, const char* name) {
    // Each run of the region is scanned, and the function returns at the first false pixel it
    // finds. So the throw is reached only when every run is all true, or when the region has no
    // runs.
    for (QelGenericSweep1 s(figure.GetRoD(), figure.GetRaster()); s.GetStart1(); s.Next()) {
        const auto* b = static_cast<const QelBool*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<QelBool>(b, s.GetEnd1());
        if (std::find(b, b + n, false) != b + n) return;
    }
    throw KvException("%s: the image has no background pixel", name);
}

// The offsets of the square of half side rad = trunc(sqrt(max of d) + 5) around the origin,
// sorted by squared length, and a work image whose frame holds every read around them.
struct OffsetTable {
    int rad;
    QelArray<TableEntry> entries;
    QelLong maxVal;
};

// The root of the largest squared distance, padded by 5 and truncated. A maximum of 100 gives
// trunc(10 + 5) = 15, and a maximum of 50 gives trunc(7.07 + 5) = 12.
int TableRadius(const QelImage<QelLong>& d) {
    return static_cast<int>(std::trunc(std::sqrt(double(QelMax<QelLong>(d))) + 5.0));
}

// f supplies only the raster, so each offset is meant for pointers into f. Entries are filled in
// the raster order of the square and then sorted by squared length.
OffsetTable BuildTable(int rad, const QelImage<QelLong>& f) {
    QelImage<QelBool> origin(QelRect{-rad, -rad, 0, 0, rad, rad, 0, 0}, 1, false);
    origin(0, 0, 0, 0, 0) = true;
    const QelImage<QelLong> squares = QelSqrEuclideanDistMap(origin);
    // The side and its square are computed in 64 bits. For example, rad 15 gives a side of 31 and
    // 961 entries.
    const std::int64_t side = 2 * std::int64_t{rad} + 1;
    OffsetTable table{rad, QelArray<TableEntry>(static_cast<unsigned>(side * side)), 0};
    TableEntry* e = table.entries.GetStart();
    for (int y = -rad; y <= rad; ++y)
        for (int x = -rad; x <= rad; ++x)
            *e++ = {f.GetRaster().Displacement(x, y, 0, 0, 0), squares(x, y, 0, 0, 0)};
    table.entries.Sort(ByValue);
    // After the ascending sort, the last entry holds the largest squared length. Skeleton9 uses it
    // as its "no background met yet" limit.
    table.maxVal = (table.entries.GetEnd() - 1)->value;
    return table;
}

// The frame of a table's work image: the square, the ring around it and the ring's neighbours.
int TableFrame(int rad) {
    return rad + 3;
}

}  // namespace

// Only skeleton points whose pixel lies in the region are marked and counted. For each one, a ball
// is grown in the shared work image and entrances are chosen on its frontier. The branch count
// that Entrances returns is stored at that pixel. Reset(f) runs before the next point is taken.
void Skeleton8(const QelImage<QelBool>& figure) {
    const QelArray<CSkeletonPoint> points = QelEuclideanSkeleton<QelArray<CSkeletonPoint>>(!figure);
    const QelRegionOfDefinition& region = figure.GetRoD().RoD();
    QelImage<QelBool> marks(figure.GetRoD(), 1, false);
    for (const CSkeletonPoint* p = points.GetStart(); p != points.GetEnd(); ++p)
        if (region.InP(p->pixelX, p->pixelY, 0, 0)) marks(p->pixelX, p->pixelY, 0, 0, 0) = true;
    QelDisplay("Euclidean Skeleton", QelOverlay(QelMaxcon(figure), marks, 255, 0, 0));

    QelImage<QelLong> counts(figure.GetRoD(), 1, QelLong{0});
    SkeletonBallWork work(figure, 2);
    for (const CSkeletonPoint* p = points.GetStart(); p != points.GetEnd(); ++p) {
        if (!region.InP(p->pixelX, p->pixelY, 0, 0)) continue;
        QelLong* const f = work.At(p->pixelX, p->pixelY);
        const double r = p->radius;
        // A step continues while its squared distance dn is at most r² - r/2. For r = 4 this gives
        // r2p = 14, so dn 14 joins the ball and dn 15 does not.
        const double r2p = r * r - 0.5 * r;
        // The exact centre's offset from its pixel and its squared length seed the queue entry.
        const double ox = p->centreX - p->pixelX, oy = p->centreY - p->pixelY;
        // Only one fixed pixel prints its trace and opens the debug windows.
        const bool trace = p->pixelX == 125 && p->pixelY == 42;
        // The seed is queued, and its pixel is then marked 2, the in-ball mark that the growth and
        // the entrance choice read.
        work.q.Append({ox, oy, ox * ox + oy * oy, f});
        *f = 2;
        // The first step drops the fractional part of the exact centre's offset.
        work.GrowBall(false, SkeletonBallWork::TruncatedStep,
                      [&](QelLong dn) { return !(double(dn) > r2p); });
        // Each point gets a fresh entrance stack, released by the guard when the iteration ends.
        QelWorkStack<QelLong*> chosen(10000);
        QelWorkGuard guardChosen(chosen);
        work.ChooseEntrances(chosen);
        if (trace) detail::BallTmpWindow(figure, work.f);
        // 0.5 * r * 2 + 4 is r + 4, truncated: r = 3.6 gives 7.
        const auto minLength = static_cast<QelLong>(std::trunc(0.5 * r * 2 + 4.0));
        const QelLong count = work.Entrances(chosen, 4, 5, work.c4, work.c4, minLength,
                                             [&](int branch, QelLong maxDist) {
                                                 if (!trace) return;
                                                 detail::PrintBranch(branch, maxDist, minLength);
                                                 detail::BallEntranceWindow(branch, work.f);
                                             });
        if (trace) {
            std::cout << "Pixel= (" << p->pixelX << ", " << p->pixelY << ")" << std::endl;
            std::cout << "Centro= (" << p->centreX << ", " << p->centreY << ")" << std::endl;
            std::cout << "radius= " << r << " branches= " << count << std::endl;
        }
        // counts stays 0 everywhere except at skeleton points inside the region.
        counts(p->pixelX, p->pixelY, 0, 0, 0) = count;
        work.Reset(f);
    }
    detail::BallSkeletonWindow(figure, marks, counts, nullptr);
}

// The map's channel 0 is read as the squared distance and channel 3 as the centre type. Each
// object pixel whose boxed type in t is non-zero gets three things: a ball made of a prefix of the
// sorted table, a frontier of object pixels touching that ball, and a branch count from Entrances.
// The count is written back into t in place.
void Skeleton9(const QelImage<QelBool>& figure) {
    const QelImage<QelLong> map = QelSqrEuclideanDistMap3(!figure);
    // This runs on the figure itself, so a figure with no false pixel is refused before the table
    // is sized from d.
    RefuseWithoutBackground(figure, "Skeleton9");
    const QelImage<QelLong> d = map.Channel(0), type = map.Channel(3);
    detail::BallXydmapWindow(figure, map);
    const QelImage<QelReal> e = QelSqrt<QelLong>(d);
    const int rad = TableRadius(d);
    SkeletonBallWork work(figure, TableFrame(rad));
    const OffsetTable table = BuildTable(rad, work.f);
    const TableEntry* const first = table.entries.GetStart();
    const TableEntry* const last = table.entries.GetEnd();
    // Every object pixel takes the largest centre type of the 7 x 7 box around it.
    QelImage<QelLong> t = QelImIf<QelLong>(
        figure, QelDilateEx<QelLong>(QelCopy<QelLong>(type), QelRect{-3, -3, 0, 0, 3, 3, 0, 0}), 0);

    // t and work.f are swept together: tp[k] holds the pixel's boxed type, and fp + k is the work
    // pixel the ball is centred on.
    for (QelGenericSweepCoords2 s(figure.GetRoD(), t.GetRaster(), work.f.GetRaster());
         s.GetStart1(); s.Next()) {
        auto* tp = static_cast<QelLong*>(s.GetStart1());
        auto* fp = static_cast<QelLong*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(tp, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            // QelImIf put 0 outside the figure, so those pixels, and object pixels whose box had
            // no centre type, are skipped.
            if (tp[k] == 0) continue;
            QelLong* const f = fp + k;
            const bool trace =
                s.GetX() + k == 326 && s.GetY() == 76 && s.GetZ() == 0 && s.GetT() == 0;
            // The ball: the table's prefix closer than the first background pixel met.
            QelLong lim = table.maxVal;
            const TableEntry* o = first;
            for (; o != last && o->value < lim; ++o) {
                // Object pixels (1) join the ball as 2. Any other value is left as it is.
                QelLong* p = f + o->offset;
                if (*p == 1) {
                    *p = 2;
                } else if (*p == 0) {
                    *p = -1;
                    work.g.Push(p);
                    if (lim == table.maxVal) lim = o->value;
                }
            }
            // v is the squared radius for minLength: the first background's length, or maxVal if
            // no background was met.
            const QelLong v = lim;
            // The frontier: object pixels up to about two pixels farther that touch the ball.
            if (o != last) {
                // o is the first entry outside the ball. With o->value 25, reach is 7, so entries
                // below 49 are examined.
                const double reach = std::sqrt(double(o->value)) + 2.0;
                const auto r2b = static_cast<std::int64_t>(std::trunc(reach * reach));
                for (; o != last && o->value < r2b; ++o) {
                    QelLong* p = f + o->offset;
                    // An object pixel with an 8-neighbour in the ball becomes 3 and is stacked.
                    // The break ends the neighbour scan either way, so a pixel is stacked at most
                    // once.
                    for (const std::int64_t* c = work.c8.GetStart(); c != work.c8.GetEnd(); ++c)
                        if (p[*c] == 2) {
                            if (*p == 1) {
                                *p = 3;
                                work.a.Push(p);
                            }
                            break;
                        }
                }
            }
            QelWorkStack<QelLong*> chosen(10000);
            QelWorkGuard guardChosen(chosen);
            // Each frontier pixel is re-marked 4 and moved to chosen, the entrance list that
            // Entrances takes.
            while (!work.a.EmptyP()) {
                QelLong* p = work.a.Pop();
                *p = 4;
                chosen.Push(p);
            }
            if (trace) detail::BallTmpWindow(figure, work.f);
            // This is sqrt(v) + 4, truncated: v = 25 gives 9.
            const auto minLength =
                static_cast<QelLong>(std::trunc(0.5 * std::sqrt(double(v)) * 2 + 4.0));
            const QelLong count = work.Entrances(
                chosen, 4, 5, work.c8, work.c8, minLength, [&](int branch, QelLong maxDist) {
                    if (!trace) return;
                    std::cout << "Tipo de centro " << tp[k] << std::endl;
                    detail::PrintBranch(branch, maxDist, minLength);
                    detail::BallEntranceWindow(branch, work.f);
                });
            if (trace) std::cout << "radius= " << v << " branches= " << count << std::endl;
            // Only this pixel's entry in t is overwritten. Later pixels of the sweep read their
            // own entries, which still hold the boxed type.
            tp[k] = count;
            // After Reset(f), the pixels pushed to g, marked -1, are put back to 0.
            work.Reset(f);
            while (!work.g.EmptyP()) *work.g.Pop() = 0;
        }
    }
    detail::BallSkeletonWindow(figure, type, t, &e);
}

namespace {

// Separator patterns over the eight neighbours in `QelCon8`'s order: 0 background-like (-2, -1,
// 0), 1 object outside the ball (1, or 3 and above), 2 in the ball, 9 anything.
constexpr int Separators[12][8] = {
    {1, 0, 1, 9, 9, 9, 2, 9}, {9, 2, 9, 9, 9, 1, 0, 1}, {1, 9, 9, 0, 2, 1, 9, 9},
    {9, 9, 1, 2, 0, 9, 9, 1}, {9, 0, 0, 9, 1, 9, 2, 9}, {0, 0, 9, 1, 9, 9, 2, 9},
    {9, 2, 9, 9, 1, 9, 0, 0}, {9, 2, 9, 1, 9, 0, 0, 9}, {0, 1, 9, 0, 2, 9, 9, 9},
    {9, 9, 9, 0, 2, 0, 1, 9}, {9, 1, 0, 2, 0, 9, 9, 9}, {9, 9, 9, 2, 0, 9, 1, 0}};

// 2 means in the ball. 1, or 3 and above, means object outside the ball. -2..0 means
// background-like. Anything below -2 returns -1, which no pattern digit equals, so only a 9
// accepts it.
int SeparatorCode(QelLong v) {
    if (v == 2) return 2;
    if (v == 1 || v >= 3) return 1;
    if (-2 <= v && v <= 0) return 0;
    return -1;
}

// True when any of the twelve rows matches w's eight neighbours, read in c8's order. A row stops
// checking at its first mismatch.
bool SeparatorP(const QelLong* w, const QelDisplacementArray& c8) {
    const std::int64_t* o = c8.GetStart();
    for (const auto& row : Separators) {
        bool match = true;
        for (int k = 0; k < 8 && match; ++k)
            match = row[k] == 9 || row[k] == SeparatorCode(w[o[k]]);
        if (match) return true;
    }
    return false;
}

}  // namespace

// Unlike Skeleton9, this uses the raw centre types and a ball cut at the first background entry.
// The ball's outer ring is walked by 4-neighbours twice: once to mark it, and once to cut it into
// runs at background and separator pixels. Each run seeds a chamfer exploration, and each success
// counts a branch. The count replaces the type in t.
void Skeleton10(const QelImage<QelBool>& figure) {
    const QelImage<QelLong> map = QelSqrEuclideanDistMap3(!figure);
    RefuseWithoutBackground(figure, "Skeleton10");
    const QelImage<QelLong> d = map.Channel(0), type = map.Channel(3);
    const QelImage<QelReal> e = QelSqrt<QelLong>(d);
    // t starts as a plain copy of the types, not Skeleton9's boxed maximum.
    QelImage<QelLong> t = QelCopy<QelLong>(type);
    const int rad = TableRadius(d);
    SkeletonBallWork work(figure, TableFrame(rad));
    const OffsetTable table = BuildTable(rad, work.f);
    const TableEntry* const first = table.entries.GetStart();
    const TableEntry* const last = table.entries.GetEnd();
    QelWorkStack<QelLong*> run(10000), seeds(10000);
    QelWorkGuard guardRun(run), guardSeeds(seeds);
    const QelDisplacementArray& c4 = work.c4;
    const QelDisplacementArray& c8 = work.c8;
    const auto touchesBall = [&](const QelLong* p) {
        return std::any_of(c8.GetStart(), c8.GetEnd(), [&](std::int64_t o) { return p[o] == 2; });
    };
    // The first 4-neighbour of w that passes.
    const auto nextOf = [&](QelLong* w, auto passes) -> QelLong* {
        for (const std::int64_t* o = c4.GetStart(); o != c4.GetEnd(); ++o)
            if (passes(w + *o)) return w + *o;
        return nullptr;
    };

    for (QelGenericSweep2 s(figure.GetRoD(), t.GetRaster(), work.f.GetRaster()); s.GetStart1();
         s.Next()) {
        auto* tp = static_cast<QelLong*>(s.GetStart1());
        auto* fp = static_cast<QelLong*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(tp, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            if (tp[k] == 0) continue;
            QelLong* const f = fp + k;
            // The ball: the table's prefix up to the first background pixel g, without the
            // pixels as far as g.
            const TableEntry* g = nullptr;
            // If no background entry is met, g stays null and the pixel's count is 0.
            for (const TableEntry* o = first; o != last; ++o) {
                QelLong& p = f[o->offset];
                if (p == 1) {
                    p = 2;
                } else if (p == 0) {
                    g = o;
                    break;
                }
            }
            QelLong count = 0;
            if (g) {
                QelLong* const gp = f + g->offset;
                *gp = -1;
                // Entries before g with g's squared length are put back to 1, so the ball keeps
                // only lengths below g's. For example, with …20, 25, 25, g at 25, both 25s go back
                // to 1 and lim is 20.
                const TableEntry* back = g;
                while (back != first) {
                    --back;
                    if (back->value != g->value) break;
                    f[back->offset] = 1;
                }
                const QelLong lim = back->value;
                // The first walk marks the outer ring: background -1, object 3.
                for (QelLong* w = gp; (w = nextOf(w, [&](const QelLong* p) {
                                           return (*p == 0 || *p == 1) && touchesBall(p);
                                       }));)
                    *w = *w == 0 ? -1 : 3;
                const auto minLength =
                    static_cast<QelLong>(std::trunc(0.5 * std::sqrt(double(lim)) * 2));
                *gp = -2;
                QelLong j = 0;
                bool running = false;
                // A run ends: its chamfer exploration counts a branch past j + 6 + minLength.
                const auto endRun = [&] {
                    // Two breaks in a row leave the run empty, and an empty run counts nothing.
                    if (run.EmptyP()) return;
                    while (!run.EmptyP()) {
                        QelLong* p = run.Pop();
                        for (const std::int64_t* o = c8.GetStart(); o != c8.GetEnd(); ++o)
                            if (p[*o] == 1) {
                                p[*o] = detail::BallQueued;
                                work.q8.Append(p + *o);
                                seeds.Push(p + *o);
                            }
                    }
                    QelLong maxDist = 0;
                    if (work.Distances(6, std::int64_t{j} + 6 + minLength, maxDist)) ++count;
                    work.q8.Reset();
                    while (!seeds.EmptyP()) {
                        QelLong* p = seeds.Pop();
                        for (const auto* st = work.v.GetStart(); st != work.v.GetEnd(); ++st)
                            if (p[st->offset] > j + 6) {
                                p[st->offset] = 1;
                                seeds.Push(p + st->offset);
                            }
                    }
                };
                // The second walk splits the ring into runs.
                for (QelLong* w = gp;;) {
                    const bool previous = running;
                    QelLong* next = nextOf(w, [](const QelLong* p) { return *p == 3 || *p == -1; });
                    // When no ring pixel is left, the open run is closed before the walk ends.
                    if (!next) {
                        endRun();
                        break;
                    }
                    w = next;
                    if (*w == -1) {
                        *w = -2;
                        running = false;
                        endRun();
                    } else if (SeparatorP(w, c8)) {
                        *w = 5;
                        running = false;
                        endRun();
                    } else {
                        running = true;
                        if (!previous) ++j;
                        *w = j + 6;
                        run.Push(w);
                    }
                }
            }
            tp[k] = count;
            work.Reset(f);
        }
    }
    detail::BallSkeletonWindow(figure, type, t, &e);
}
