// Branch counts by geodesic walks and by balls grown on a chamfer map.
#include "imaging/ops/distance/junctions.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iostream>

#include "imaging/core/displacement.h"
#include "imaging/core/file_bmp.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/arith/compare.h"
#include "imaging/ops/distance/chamfer.h"
#include "imaging/ops/distance/chamfer_passes.h"
#include "imaging/ops/distance/junctions_work.h"
#include "imaging/ops/drawing/compose.h"
#include "imaging/ops/drawing/display.h"
#include "imaging/ops/pointwise/bitwise.h"
#include "imaging/ops/pointwise/logical.h"
#include "imaging/ops/pointwise/maxcon.h"
#include "imaging/ops/regions/work_queue.h"
#include "imaging/ops/regions/work_stack.h"
#include "services/kernel/exception.h"

namespace {

// Sums of the 32-bit codes wrap, as the work image's arithmetic does.
QelLong Add32(QelLong a, QelLong b) {
    // The operands are added as unsigned 32-bit values, so an overflowing sum wraps instead of
    // being undefined; the ball's starting code 0 - (dc + maxW) is formed the same way.
    return static_cast<QelLong>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

// For every Idle pixel of the work image, counts branches. A breadth-first walk by the conn moves
// labels pixels with their level, up to the radius. Then, from each dead end or last-level pixel,
// a flood runs down or along levels until it meets pixels an earlier flood has already returned to
// Idle. A descent of more than minimum levels counts as one branch. Every other pixel of the
// result stays 0.
QelImage<QelLong> QelJunctions(const QelImage<QelBool>& in, int minimum, int radius,
                               const QelImage<QelBool>& conn) {
    detail::CheckStepImage(conn,
                           "QelJunctions: Dimensions of the connectivity image are not allowed");
    // Marks are level + radius + 1, told from levels only from radius 1 on.
    if (radius < 1) throw KvException("QelJunctions: the radius must be at least 1");
    // Both codes are negative, so levels (0 to r) and flood marks (above r) are the only
    // non-negative values, and `*f < 0` skips Outside pixels and already-reset pixels alike.
    constexpr QelLong Outside = -2, Idle = -1;
    const QelRect frame = detail::ChamferFrame(conn.GetRoD());
    // The work image carries the connectivity's frame, so a move from a pixel on the region's edge
    // still lands inside its raster.
    const QelImage<QelLong> w = detail::JunctionWorkImage(in, frame, Idle, Outside);
    QelImage<QelLong> result(in.GetRoD(), in.GetCSz(), QelLong{0});
    QelDisplacementArray offsets;
    // The moves are element offsets in w's raster, so they are applied only as pointer offsets
    // into w.
    offsets.FromNonZeroPixels(w.GetRaster(), conn);
    const std::int64_t* const first = offsets.GetStart();
    const std::int64_t* const last = offsets.GetEnd();
    // No level passes the number of pixels of a plane, so a larger radius walks the same and
    // keeps the marks within 32 bits.
    const QelLong r =
        static_cast<QelLong>(std::min<std::int64_t>(radius, w.GetRaster().GetChannelSz()));

    // The queue holds one level at a time, closed by a null separator; the stacks hold dead ends
    // and the pixels of one flood.
    QelWorkQueue<QelLong*> queue(500);
    QelWorkStack<QelLong*> frontier(500), flood(500);
    QelWorkGuard guardQueue(queue);
    QelWorkGuard guardFrontier(frontier), guardFlood(flood);
    for (QelGenericSweep2 s(in.GetRoD(), result.GetRaster(), w.GetRaster()); s.GetStart1();
         s.Next()) {
        auto* rp = static_cast<QelLong*>(s.GetStart1());
        auto* wp = static_cast<QelLong*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(rp, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            QelLong* start = wp + k;
            // Each flood resets every pixel it takes back to Idle, and every labelled pixel is
            // taken by some flood, so pixels walked for an earlier start are Idle again and start
            // walks of their own.
            if (*start != Idle) continue;
            // The walk, level by level up to the radius; dead ends wait on the frontier.
            queue.Append(start);
            // The null after the start closes level 0. When a null comes out, the whole next level
            // is already queued behind it, so one new null closes that level.
            queue.Append(nullptr);
            *start = 0;
            QelLong level = 1;
            for (;;) {
                QelLong* q = queue.Remove();
                if (!q) {
                    // Stops once level r is labelled or nothing was added. For r = 2: level 1 is
                    // labelled, the second null is appended, level 2 is labelled, and the loop
                    // breaks at the third null with the level-2 pixels still queued.
                    if (++level > r || queue.EmptyP()) break;
                    queue.Append(nullptr);
                    continue;
                }
                bool grew = false;
                for (const std::int64_t* o = first; o != last; ++o)
                    if (q[*o] == Idle) {
                        q[*o] = level;
                        queue.Append(q + *o);
                        grew = true;
                    }
                // A pixel with no Idle neighbour left, including one whose neighbours were all
                // labelled already, is a dead end.
                if (!grew) frontier.Push(q);
            }
            // The last level, never expanded.
            while (!queue.EmptyP()) {
                QelLong* q = queue.Remove();
                // A null cannot be left here: the loop breaks right after removing the only
                // separator and appends no other.
                if (q)
                    frontier.Push(q);
                else
                    KvVerifyFun("frontier.Top()", "junctions", 134, nullptr);
            }
            // Each descent floods down to where it meets the ones counted before.
            QelLong count = 0;
            while (!frontier.EmptyP()) {
                QelLong* f = frontier.Pop();
                // Skips pixels that an earlier flood has already returned to Idle.
                if (*f < 0) continue;
                const QelLong d0 = *f;
                QelLong m = d0;
                *f = d0 + r + 1;
                flood.Push(f);
                while (!flood.EmptyP()) {
                    QelLong* q = flood.Pop();
                    // m keeps the lowest level reached, read back from the mark.
                    m = std::min(m, *q - r - 1);
                    for (const std::int64_t* o = first; o != last; ++o)
                        if (0 <= q[*o] && q[*o] < *q - r) {
                            q[*o] += r + 1;
                            flood.Push(q + *o);
                        }
                    *q = Idle;
                }
                // For minimum = 2, a descent from level 5 to level 1 counts (4 > 2); one stopped
                // at level 3 by Idle pixels does not.
                if (std::int64_t{d0} - m > minimum) ++count;
            }
            // The count is stored at the start pixel of this walk.
            rp[k] = count;
        }
    }
    return result;
}

namespace {

// Codes of the ball junctions' work image; values between are ball reach, piece and growth.
constexpr QelLong NotVisited = 134217727;
constexpr QelLong Background = -134217727;
constexpr QelLong FrontierMark = detail::JunctionFrontierMark;

// MaximalCentres and Figures keep only centres that pass NotMaximal; EveryCentre keeps every
// centre at a finite distance. Figures also shortens the ball's reach to dc and shows and writes
// images.
enum class BallMode { MaximalCentres, EveryCentre, Figures };

using Steps = QelDisplacementValueArray<QelLong>;
using Step = QelDisplacementValue<QelLong>;

// Whether a centre fails the maximal-ball test: a neighbour's ball holds its own, or a
// neighbour farther than its step sees a centre no deeper than the smallest weight.
bool NotMaximal(const QelLong* d, const Steps& steps, QelLong minW) {
    for (const Step* s = steps.GetStart(); s != steps.GetEnd(); ++s) {
        const std::int64_t n = d[s->offset];
        // With weights 3 and 4, a centre at 3 beside a step-3 neighbour at 6 satisfies 3 <= 6 - 3:
        // the neighbour's ball holds this one, so the centre is not maximal.
        if (*d <= n - s->value || (n > s->value && *d <= minW)) return true;
    }
    return false;
}

// Paints, in the three channels of the figure, the pixels whose work code is a growth length or
// a frontier mark and that are still white.
void PaintGrowth(const QelImage<QelByte>& figure, const QelImage<QelLong>& w, QelByte r, QelByte g,
                 QelByte b) {
    const QelImage<QelByte> red = figure.Channel(0), green = figure.Channel(1),
                            blue = figure.Channel(2);
    for (QelGenericSweep4 s(w.GetRoD(), w.GetRaster(), red.GetRaster(), green.GetRaster(),
                            blue.GetRaster());
         s.GetStart1(); s.Next()) {
        const auto* wp = static_cast<const QelLong*>(s.GetStart1());
        auto* rp = static_cast<QelByte*>(s.GetStart2());
        auto* gp = static_cast<QelByte*>(s.GetStart3());
        auto* bp = static_cast<QelByte*>(s.GetStart4());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(wp, s.GetEnd1());
        // The white test keeps the colours already painted for the ball, the frontier, the centre
        // and earlier pieces.
        for (std::ptrdiff_t k = 0; k < n; ++k)
            if (0 < wp[k] && wp[k] < NotVisited && rp[k] == 255 && gp[k] == 255 && bp[k] == 255)
                rp[k] = r, gp[k] = g, bp[k] = b;
    }
}

// Counts, at each accepted centre, the pieces of the frontier around its ball whose growth outward
// passes trunc(dc * factor). Every other pixel of the result ends 0.
QelImage<QelLong> BallJunctions(const QelImage<QelBool>& in, double factor,
                                const QelImage<QelLong>& weights, BallMode mode) {
    // d, a chamfer map of !in by the weights, gives each centre its depth dc.
    const QelImage<QelLong> d = QelDistMap(!in, weights);
    // True pixels are the only candidates; a rejected one is set to 0.
    QelImage<QelLong> result = in.operator QelImage<QelLong>();
    const QelRect frame = detail::ChamferFrame(weights.GetRoD());
    const QelImage<QelLong> w = detail::JunctionWorkImage(in, frame, NotVisited, Background);
    Steps steps;
    steps.FromGreaterPixels(d.GetRaster(), weights, 0);
    // Sorted ascending, so minW and maxW are the first and last weights.
    std::sort(steps.GetStart(), steps.GetEnd(),
              [](const Step& a, const Step& b) { return a.value < b.value; });
    const QelLong minW = steps.GetStart()->value;
    const QelLong maxW = (steps.GetEnd() - 1)->value;
    const bool figures = mode == BallMode::Figures;
    const int verifyLine = mode == BallMode::MaximalCentres ? 267
                           : mode == BallMode::EveryCentre  ? 1629
                                                            : 504;
    // Rejects a pixel whose distance is the chamfer infinity, or, outside EveryCentre, one that
    // fails the maximal-ball test.
    const auto rejected = [&](const QelLong* dc) {
        return *dc == detail::ChamferInfinity<QelLong>() ||
               (mode != BallMode::EveryCentre && NotMaximal(dc, steps, minW));
    };

    QelImage<QelByte> grey;
    if (figures) {
        std::cout << "[" << minW << "," << maxW << "]" << std::endl;
        // Figures prunes up front so that the candidates image shows only kept centres; the main
        // loop's test then passes them again.
        for (QelGenericSweep2 s(in.GetRoD(), result.GetRaster(), d.GetRaster()); s.GetStart1();
             s.Next()) {
            auto* rp = static_cast<QelLong*>(s.GetStart1());
            const auto* dp = static_cast<const QelLong*>(s.GetStart2());
            const std::ptrdiff_t n = QelRunPixels<QelLong>(rp, s.GetEnd1());
            for (std::ptrdiff_t k = 0; k < n; ++k)
                if (rp[k] != 0 && rejected(dp + k)) rp[k] = 0;
        }
        grey = QelMaxcon(in);
        const QelImage<QelByte> candidates = QelOverlay(grey, result > QelLong{0}, 255, 0, 0);
        QelDisplay("Candidatos a bolas maximales", candidates, in, d);
        QelWriteBMP(candidates, "Figuras/bolas maximales.bmp");
    }

    QelWorkQueue<QelLong*> queue(1000);
    QelWorkStack<QelLong*> frontier(10000), second(10000), edges(10000);
    QelWorkGuard guardQueue(queue);
    QelWorkGuard guardFrontier(frontier), guardSecond(second), guardEdges(edges);
    // Returns every pixel connected to start whose code passes take to the not-visited code.
    const auto reset = [&](QelLong* start, auto take) {
        second.Push(start);
        while (!second.EmptyP()) {
            QelLong* q = second.Pop();
            for (const Step* s = steps.GetStart(); s != steps.GetEnd(); ++s)
                if (take(q[s->offset])) {
                    q[s->offset] = NotVisited;
                    second.Push(q + s->offset);
                }
        }
    };

    // Numbers the accepted centres; the number appears in the figure file names.
    int candidate = 0;
    for (QelGenericSweep3 s(in.GetRoD(), result.GetRaster(), d.GetRaster(), w.GetRaster());
         s.GetStart1(); s.Next()) {
        auto* rp = static_cast<QelLong*>(s.GetStart1());
        const auto* dp = static_cast<const QelLong*>(s.GetStart2());
        auto* wp = static_cast<QelLong*>(s.GetStart3());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(rp, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            if (rp[k] == 0) continue;
            if (rejected(dp + k)) {
                rp[k] = 0;
                continue;
            }
            ++candidate;
            QelLong* centre = wp + k;
            const QelLong dc = dp[k];

            // The ball: codes count up from minus its reach; the first pixels reached at 0 or
            // beyond are its frontier (in the figures, its edge, and the frontier next to it).
            *centre = Add32(0, -Add32(dc, figures ? 0 : maxW));
            // The centre holds minus the reach. With dc = 6 and maxW = 4 it is -10: a pixel
            // reached with step sum 9 gets -1 and stays inside; one reached at 10 or more becomes
            // frontier.
            queue.Append(centre);
            // Only NotVisited pixels are taken, so each pixel gets the first code that reaches it.
            detail::JunctionWaves(queue, steps, verifyLine, [&](QelLong* q, const Step& st) {
                QelLong* p = q + st.offset;
                if (*p != NotVisited) return false;
                const QelLong v = Add32(*q, st.value);
                if (v < 0) {
                    *p = v;
                    queue.Append(p);
                } else if (figures) {
                    *p = 0;
                    edges.Push(p);
                } else {
                    *p = FrontierMark;
                    frontier.Push(p);
                }
                return false;
            });
            // In figures, the frontier lies one step outside the ball's edge, whose pixels hold 0.
            while (!edges.EmptyP()) {
                QelLong* e = edges.Pop();
                for (const Step* st = steps.GetStart(); st != steps.GetEnd(); ++st)
                    if (e[st->offset] == NotVisited) {
                        e[st->offset] = FrontierMark;
                        frontier.Push(e + st->offset);
                    }
            }
            // For dc = 6 and factor = 1.5, the limit is 9.
            const double limit = std::trunc(double(dc) * factor);

            QelImage<QelByte> figure;
            if (figures) {
                // The figure shows the ball and its edge in green, frontier marks in blue and the
                // centre in red, over the grey image.
                figure = QelOverlay(grey, (w > Background) & (w <= QelLong{0}), 0, 255, 0);
                figure = QelOverlay(figure, QelPointEqual(w, FrontierMark), 0, 0, 255);
                figure = QelOverlay(figure, QelPointEqual(w, *centre), 255, 0, 0);
            }

            QelLong count = 0;
            while (!frontier.EmptyP()) {
                QelLong* f = frontier.Pop();
                // Marks already taken into an earlier piece now hold 0 and are skipped.
                if (*f != FrontierMark) continue;
                // The piece: the frontier marks connected to f, as one run of the queue.
                *f = 0;
                // A piece is grown as one source, so two touching marks count at most as one
                // piece.
                second.Push(f);
                queue.Append(f);
                while (!second.EmptyP()) {
                    QelLong* q = second.Pop();
                    for (const Step* st = steps.GetStart(); st != steps.GetEnd(); ++st)
                        if (q[st->offset] == FrontierMark) {
                            q[st->offset] = 0;
                            second.Push(q + st->offset);
                            queue.Append(q + st->offset);
                        }
                }
                // Beyond it: a branch once the growth passes the limit.
                const bool branch = detail::JunctionWaves(queue, steps, verifyLine,
                                                          [&](QelLong* q, const Step& st) {
                                                              QelLong* p = q + st.offset;
                                                              if (*p != NotVisited) return false;
                                                              const QelLong v = Add32(*q, st.value);
                                                              // A growth value above the limit, e.g. 7 + 3 = 10 >
                                                              // 9, adds to count and returns true. Values at or
                                                              // below the limit are stored and grown further.
                                                              if (double(v) > limit) {
                                                                  ++count;
                                                                  return true;
                                                              }
                                                              *p = v;
                                                              queue.Append(p);
                                                              return false;
                                                          });
                if (figures) {
                    if (branch)
                        PaintGrowth(figure, w, 64, 128,
                                    static_cast<QelByte>((-56 * std::int64_t{count}) & 255));
                    else
                        PaintGrowth(figure, w, 255, 128, 0);
                }
                // Clears entries left in the queue when the growth ended on a branch.
                queue.Reset();
                // Growth values return to NotVisited for the next piece. Piece pixels keep 0 until
                // the centre's final reset, so no later piece grows across them.
                reset(f, [](QelLong v) { return 0 < v && v < NotVisited; });
            }
            rp[k] = count;
            // Figures are written and shown only for centres with more than two branches.
            if (figures && count > 2) {
                char name[64];
                std::snprintf(name, sizeof name, "Figuras/%d Bola_ramas.bmp", candidate);
                QelWriteBMP(figure, name);
                QelDisplay(name, figure);
            }
            *centre = NotVisited;
            // Returns the ball, the pieces, the marks and any leftover growth around this centre
            // to NotVisited before the next centre.
            reset(centre, [](QelLong v) { return v != NotVisited && v > Background; });
        }
    }
    return result;
}

}  // namespace

// Balls on maximal centres only, reaching dc + maxW.
QelImage<QelLong> QelJunctions2(const QelImage<QelBool>& in, double factor,
                                const QelImage<QelLong>& weights) {
    return BallJunctions(in, factor, weights, BallMode::MaximalCentres);
}

// Every true pixel at a finite distance is a centre, reaching dc + maxW.
QelImage<QelLong> QelJunctions4(const QelImage<QelBool>& in, double factor,
                                const QelImage<QelLong>& weights) {
    return BallJunctions(in, factor, weights, BallMode::EveryCentre);
}

// Maximal centres with reach dc, writing and showing a figure for each centre with more than two
// branches.
QelImage<QelLong> QelJunctions2Figures(const QelImage<QelBool>& in, double factor,
                                       const QelImage<QelLong>& weights) {
    return BallJunctions(in, factor, weights, BallMode::Figures);
}
