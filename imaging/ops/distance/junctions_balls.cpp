// Skeleton experiments 5 to 7 and the ball-and-branch machinery they share with 8 to 10.
#include "imaging/ops/distance/junctions_balls.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>

#include "imaging/core/globals.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/arith/compare.h"
#include "imaging/ops/arith/imif.h"
#include "imaging/ops/distance/junctions_experiments.h"
#include "imaging/ops/distance/junctions_work.h"
#include "imaging/ops/distance/vector_map.h"
#include "imaging/ops/drawing/compose.h"
#include "imaging/ops/drawing/display.h"
#include "imaging/ops/pointwise/logical.h"
#include "imaging/ops/pointwise/maxcon.h"
#include "imaging/ops/pointwise/sqr.h"
#include "imaging/ops/regions/region_label.h"

namespace detail {

namespace {

// Three-way comparison of step weights (-1, 0 or 1), so the sort puts the weight-2 edge steps
// ahead of the weight-3 corner steps.
int ByWeight(const QelDisplacementValue<QelLong>* a, const QelDisplacementValue<QelLong>* b) {
    return (a->value > b->value) - (a->value < b->value);
}

}  // namespace

SkeletonBallWork::SkeletonBallWork(const QelImage<QelBool>& figure, int frame)
    : f(JunctionWorkImage(figure, QelRect{frame, frame, 0, 0, frame, frame, 0, 0}, 1, 0)) {
    // A 3x3 box centred on the origin. The chamfer weights give 2 to edge steps and 3 to corner
    // steps, and 0 to the centre.
    const QelRect box{-1, -1, 0, 0, 1, 1, 0, 0};
    const double chamfer[9] = {3, 2, 3, 2, 0, 2, 3, 2, 3};
    const QelImage<QelLong> weights = QelImage<QelReal>(box, 1, chamfer);
    // Only weights above 0 become steps, so the centre is left out and v holds the eight neighbour
    // steps with their weights.
    v.FromGreaterPixels(f.GetRaster(), weights, 0);
    v.Sort(ByWeight);
    c4.FromNonZeroPixels(f.GetRaster(), QelCon4);
    c8.FromNonZeroPixels(f.GetRaster(), QelCon8);
    // The offsets follow BallSteps, so the four edge steps come first (up, left, right, down).
    // GrowBall's k < 4 test for background contacts depends on that order.
    for (int k = 0; k < 8; ++k)
        ballOffsets[k] = f.GetRaster().Displacement(BallSteps[k][0], BallSteps[k][1], 0, 0, 0);
}

// Drains g. Contacts pushed more than once are handled once per push.
void SkeletonBallWork::BackgroundContacts(bool mark) {
    const std::int64_t* const c4First = c4.GetStart();
    const std::int64_t* const c4Last = c4.GetEnd();
    const auto touchesBall = [&](const QelLong* n) {
        return std::any_of(c4First, c4Last, [&](std::int64_t o) { return n[o] == 2; });
    };
    while (!g.EmptyP()) {
        QelLong* b = g.Pop();
        if (mark) *b = -1;
        int m = 0;
        for (const std::int64_t* o = c4First; o != c4Last; ++o) {
            QelLong* n = b + *o;
            // A frontier pixel with no ball pixel among its 4 neighbours touches the ball only by
            // a corner, so it goes back to untouched (1).
            if (*n == 3 && !touchesBall(n))
                *n = 1;
            else if (*n == 2)
                ++m;
        }
        // m counts ball 4-neighbours (0 to 4). At 3 the first frontier 4-neighbour is freed, at 4
        // the first frontier 8-neighbour, and below 3 nothing.
        const QelDisplacementArray* around = m == 3 ? &c4 : m == 4 ? &c8 : nullptr;
        if (!around) continue;
        for (const std::int64_t* o = around->GetStart(); o != around->GetEnd(); ++o)
            if (b[*o] == 3) {
                b[*o] = 1;
                break;
            }
    }
}

// Empties a. Frontier pixels that lead on to untouched figure become entrances (4); the rest stay
// 3.
void SkeletonBallWork::ChooseEntrances(QelWorkStack<QelLong*>& d) {
    while (!a.EmptyP()) {
        QelLong* p = a.Pop();
        if (std::any_of(c8.GetStart(), c8.GetEnd(), [&](std::int64_t o) { return p[o] == 1; })) {
            *p = 4;
            d.Push(p);
        }
    }
}

// A depth-first walk relabels the connected pixels still at `entrance` to `piece`. Each untouched
// neighbour of a piece pixel is marked queued and becomes a seed of the distance flood.
bool SkeletonBallWork::Explore(QelLong* e, QelLong entrance, QelLong piece,
                               const QelDisplacementArray& pieceSteps,
                               const QelDisplacementArray& seedSteps, QelLong minLength,
                               QelLong& maxDist) {
    *e = piece;
    c.Push(e);
    while (!c.EmptyP()) {
        QelLong* p = c.Pop();
        for (const std::int64_t* o = pieceSteps.GetStart(); o != pieceSteps.GetEnd(); ++o)
            if (p[*o] == entrance) {
                p[*o] = piece;
                c.Push(p + *o);
            }
        for (const std::int64_t* o = seedSteps.GetStart(); o != seedSteps.GetEnd(); ++o)
            if (p[*o] == 1) {
                p[*o] = BallQueued;
                q8.Append(p + *o);
            }
    }
    // maxDist starts at the piece code, so an exploration with no seeds reports the piece code
    // itself.
    maxDist = piece;
    return Distances(4, minLength, maxDist);
}

// Breadth-first over q8. Each removed pixel takes the smallest neighbour value (at least
// `sources`) plus the step weight. It is fixed when removed and not revised by pixels settled
// later. Queued neighbours (BallQueued) never lower it, because their sum exceeds BallQueued.
// Example: next to a piece pixel at 4, an edge seed gets 6 and a corner seed gets 7.
bool SkeletonBallWork::Distances(QelLong sources, std::int64_t limit, QelLong& maxDist) {
    while (!q8.EmptyP()) {
        QelLong* p = q8.Remove();
        for (const QelDisplacementValue<QelLong>* st = v.GetStart(); st != v.GetEnd(); ++st) {
            QelLong* n = p + st->offset;
            if (*n == 1) {
                *n = BallQueued;
                q8.Append(n);
            } else if (*n >= sources && *n + st->value < *p) {
                *p = *n + st->value;
            }
        }
        maxDist = std::max(maxDist, *p);
        // Stops at the first value above the limit. What is left in q8 is discarded by the
        // caller's q8.Reset.
        if (*p > limit) return true;
    }
    return false;
}

// Depth-first. Each pixel is set to 1 when pushed, so no pixel is pushed twice.
void SkeletonBallWork::Release(QelLong* start, QelLong above) {
    c.Push(start);
    while (!c.EmptyP()) {
        QelLong* p = c.Pop();
        for (const QelDisplacementValue<QelLong>* st = v.GetStart(); st != v.GetEnd(); ++st)
            if (p[st->offset] > above) {
                p[st->offset] = 1;
                c.Push(p + st->offset);
            }
    }
}

// The centre is cleared first, so the flood cannot return to it. Background contacts at -1 or -2
// become 0 and are not followed; codes of 2 and above become 1 and are followed.
void SkeletonBallWork::Reset(QelLong* centre) {
    *centre = 1;
    c.Push(centre);
    while (!c.EmptyP()) {
        QelLong* p = c.Pop();
        for (const QelDisplacementValue<QelLong>* st = v.GetStart(); st != v.GetEnd(); ++st) {
            QelLong& n = p[st->offset];
            if (n <= -1) {
                n = 0;
            } else if (n >= 2) {
                n = 1;
                c.Push(p + st->offset);
            }
        }
    }
}

void BallXydmapWindow(const QelImage<QelBool>& figure, const QelImage<QelLong>& map) {
    // Channel 3 is the centre type. Pixels with a non-zero type show blue over the figure.
    const QelImage<QelLong> type = map.Channel(3);
    QelDisplay("XYDMAP", QelOverlay(QelMaxcon(figure), type > QelLong{0}, 0, 0, 255), type, figure,
               map.Channel(1), map.Channel(2), map.Channel(0));
}

void PrintBranch(int k, QelLong maxDist, QelLong minLength) {
    std::cout << "Branch " << k << ": maxDist =" << maxDist << " minBranchLength=" << minLength
              << std::endl;
}

void BallTmpWindow(const QelImage<QelBool>& figure, const QelImage<QelLong>& f) {
    QelDisplay("TMP", QelOverlay(QelMaxcon(figure), QelPointEqual(f, QelLong{2}), 255, 0, 0), f,
               figure);
}

void BallEntranceWindow(int k, const QelImage<QelLong>& f) {
    char title[32];
    // "Branch " plus any int fits well inside 32 bytes.
    std::snprintf(title, sizeof title, "Branch %d", k);
    QelDisplay(title, QelImIf<QelLong>(QelPointEqual(f, BallQueued), 1, f), QelLabelColor(f));
}

void BallSkeletonWindow(const QelImage<QelBool>& figure, const QelImage<QelBool>& centres,
                        const QelImage<QelLong>& counts, const QelImage<QelReal>* distance) {
    // Both overlays start from the figure with the centres in blue. Counts then mark red at 2 or
    // more in one window and 3 or more in the other.
    const QelImage<QelByte> base = QelOverlay(QelMaxcon(figure), centres, 0, 0, 255);
    const QelImage<QelByte> two = QelOverlay(base, counts >= QelLong{2}, 255, 0, 0);
    const QelImage<QelByte> three = QelOverlay(base, counts >= QelLong{3}, 255, 0, 0);
    if (distance)
        QelDisplay("Skeleton", two, three, figure, *distance);
    else
        QelDisplay("Skeleton", two, three, figure);
}

}  // namespace detail

namespace {

using detail::SkeletonBallWork;

// Frame of the work image for balls grown by the queue: a background contact in the frame has
// neighbours one pixel farther out.
constexpr int QueueFrame = 2;

// BackgroundContacts takes the frontier pixels (3) left after the contact filter as entrances.
// ObjectNeighbours takes the frontier pixels chosen by ChooseEntrances (4).
enum class Entrances { BackgroundContacts, ObjectNeighbours };

// Skeleton6 and Skeleton7: every pixel of non-zero centre type is a centre.
void CentreTypeBalls(const QelImage<QelBool>& figure, Entrances mode,
                     const QelBasePoint<int>& traced) {
    const QelImage<QelLong> map = QelSqrEuclideanDistMap3(!figure);
    const QelImage<QelLong> d = map.Channel(0), type = map.Channel(3);
    detail::BallXydmapWindow(figure, map);
    const QelImage<QelReal> e = QelSqrt<QelLong>(d);
    // Counts are written over this copy of the type, so pixels of type 0 keep 0.
    QelImage<QelLong> t = QelCopy<QelLong>(type);
    SkeletonBallWork work(figure, QueueFrame);
    const bool contacts = mode == Entrances::BackgroundContacts;

    // The sweep runs over the figure's region, so each position in t and d meets the matching
    // pixel inside F's frame.
    for (QelGenericSweepCoords3 s(figure.GetRoD(), t.GetRaster(), d.GetRaster(),
                                  work.f.GetRaster());
         s.GetStart1(); s.Next()) {
        auto* tp = static_cast<QelLong*>(s.GetStart1());
        const auto* dp = static_cast<const QelLong*>(s.GetStart2());
        auto* fp = static_cast<QelLong*>(s.GetStart3());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(tp, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            if (tp[k] == 0) continue;
            const QelLong r2 = dp[k];
            QelLong* const centre = fp + k;
            const bool trace = s.GetX() + k == traced.x && s.GetY() == traced.y &&
                               s.GetZ() == traced.z && s.GetT() == traced.t;
            // The first entry has offsets 0 and is set to 2, so GrowBall never takes the centre as
            // a neighbour.
            work.q.Append({0, 0, 0, centre});
            *centre = 2;
            // Only offsets with squared length strictly below r2 join the ball. Example with r2 =
            // 4: the offset (1, 1), squared length 2, joins; the offset (0, 2), squared length 4,
            // becomes frontier.
            work.GrowBall(contacts, SkeletonBallWork::WholeStep,
                          [&](QelLong dn) { return dn < r2; });
            // In contacts mode the stack goes unused, so it is sized 1.
            QelWorkStack<QelLong*> chosen(contacts ? 1 : 10000);
            QelWorkGuard guardChosen(chosen);
            if (contacts)
                work.BackgroundContacts(trace);
            else
                work.ChooseEntrances(chosen);
            if (trace) detail::BallTmpWindow(figure, work.f);
            const double radius = std::sqrt(double(r2));
            // 0.5 x radius x 2 is the radius, so the limit is trunc(radius + 4). Example: r2 = 10
            // gives radius 3.162 and limit 7. From a piece at 4, two edge steps reach 8 > 7, which
            // counts a branch.
            const auto minLength = static_cast<QelLong>(std::trunc(0.5 * radius * 2 + 4.0));
            const auto after = [&](int branch, QelLong maxDist) {
                if (!trace) return;
                std::cout << "Tipo de centro " << tp[k] << std::endl;
                detail::PrintBranch(branch, maxDist, minLength);
                detail::BallEntranceWindow(branch, work.f);
            };
            // Contacts mode grows pieces 4-connected and seeds through 8-neighbours. Object mode
            // does both through 4-neighbours. In each mode, every entrance popped here leaves its
            // stack empty for the next centre.
            const QelLong count =
                contacts ? work.Entrances(work.a, 3, 4, work.c4, work.c8, minLength, after)
                         : work.Entrances(chosen, 4, 5, work.c4, work.c4, minLength, after);
            if (trace) std::cout << "radius= " << radius << " branches= " << count << std::endl;
            tp[k] = count;
            // Clears the ball, the frontier and any leftover codes reachable from the centre, so
            // the next centre grows over untouched pixels.
            work.Reset(centre);
        }
    }
    detail::BallSkeletonWindow(figure, type, t, &e);
}

}  // namespace

void Skeleton5(const QelImage<QelBool>& figure) {
    const QelImage<QelLong> map = QelSqrEuclideanDistMap3(!figure);
    const QelImage<QelLong> d = map.Channel(0);
    QelDisplay("XYDMAP", map.Channel(1), map.Channel(2), d, map.Channel(3), figure);
    const QelImage<QelReal> e = QelSqrt<QelLong>(d);
    QelImage<QelLong> kept = figure;
    const detail::VectorMapPlanes m = detail::VectorMapPlanesOf(map);
    for (QelGenericSweep2 s(figure.GetRoD(), kept.GetRaster(), d.GetRaster()); s.GetStart1();
         s.Next()) {
        auto* sp = static_cast<QelLong*>(s.GetStart1());
        // The index of the run's first pixel in the vector-map planes, taken against the base of
        // the distance plane. u below is the pixel one line above.
        const std::ptrdiff_t first = static_cast<const QelLong*>(s.GetStart2()) - m.d;
        const std::ptrdiff_t n = QelRunPixels<QelLong>(sp, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            const std::ptrdiff_t i = first + k, u = i - m.line;
            if (sp[k] != 1 || !(m.d[u] > m.d[i])) continue;
            // The vector from the upper pixel to its nearest background pixel, pointing within
            // 45 degrees of straight down (the frame's (0, 0) gives no number and no removal).
            const double a = -double(m.dx[u]), b = -double(m.dy[u]);
            // Example: dx = -1, dy = -3 gives a = 1, b = 3, and 3 / sqrt(10) = 0.949, so the pixel
            // is removed. dx = -3, dy = -1 gives 0.316, so it is kept.
            if (b / std::sqrt(a * a + b * b) > 0.7071067811865475) sp[k] = 0;
        }
    }
    // Surviving pixels show in green over the figure.
    QelDisplay("Skeleton", QelOverlay(QelMaxcon(figure), kept >= QelLong{1}, 0, 255, 0), figure, e);
}

void Skeleton6(const QelImage<QelBool>& figure) {
    // The traced pixel is the only one whose trace lines and windows are shown.
    CentreTypeBalls(figure, Entrances::BackgroundContacts, {393, 415, 0, 0});
}

void Skeleton7(const QelImage<QelBool>& figure) {
    // Entrances are frontier pixels with an untouched object 8-neighbour.
    CentreTypeBalls(figure, Entrances::ObjectNeighbours, {149, 244, 0, 0});
}
