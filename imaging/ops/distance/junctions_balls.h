// The machinery of the ball-and-branch skeleton experiments (`Skeleton6` to `Skeleton10`): the
// framed work image F of a figure and its codes, the step lists, the ball queue, the branch
// exploration and the resets.
//
// F codes while a centre is worked: 0 background or frame, 1 object pixel not touched, 2 in the
// ball, 3 frontier (object next to the ball, outside it), 4 and 5 frontier pieces (explored or
// chosen as entrances), 16,777,215 queued for an exploration, 6 .. 16,777,214 chamfer distances
// given by an exploration, -1 and -2 background touched by the ball. Neighbours are reached by
// element offsets without bounds tests: the frame is wide enough for every read the caller
// makes, and reads as background.
#pragma once

#include <cstdint>

#include "imaging/core/displacement.h"
#include "imaging/core/image.h"
#include "imaging/ops/regions/work_queue.h"
#include "imaging/ops/regions/work_stack.h"

namespace detail {

inline constexpr QelLong BallQueued = 16777215;

// A ball queue entry: offsets from the centre (whole numbers but for a first entry), squared
// distance, place in F.
struct BallRecord {
    double x, y, d;
    QelLong* p;
};

class SkeletonBallWork {
public:
    // F over the figure's region with a frame of the given width in x and y.
    SkeletonBallWork(const QelImage<QelBool>& figure, int frame);
    SkeletonBallWork(const SkeletonBallWork&) = delete;
    SkeletonBallWork& operator=(const SkeletonBallWork&) = delete;

    QelLong* At(int x, int y) const { return &f(x, y, 0, 0, 0); }

    // The ball grown by the queue from the centre, whose first entry is already queued with F
    // = 2. Neighbours in the order up, left, right, down, up-left, up-right, down-left,
    // down-right; only those with F = 1 take part. inBall(x', y', d') for a neighbour at the
    // entry's offsets plus the step (x', y' as enter(x, y, step) gives them) says whether it
    // joins the ball (F = 2, queued) or is frontier (F = 3, pushed on a). Background edge
    // neighbours (F = 0) are pushed on g when contacts is set.
    template <class Offsets, class InBall>
    void GrowBall(bool contacts, const Offsets& enter, const InBall& inBall) {
        while (!q.EmptyP()) {
            const BallRecord e = q.Remove();
            for (int k = 0; k < 8; ++k) {
                QelLong* n = e.p + ballOffsets[k];
                if (*n == 1) {
                    double x, y;
                    enter(e.x, e.y, k, x, y);
                    const QelLong d = static_cast<QelLong>(static_cast<std::uint32_t>(
                        static_cast<std::int64_t>(x) * static_cast<std::int64_t>(x) +
                        static_cast<std::int64_t>(y) * static_cast<std::int64_t>(y)));
                    if (inBall(d)) {
                        q.Append({x, y, double(d), n});
                        *n = 2;
                    } else {
                        *n = 3;
                        a.Push(n);
                    }
                } else if (*n == 0 && contacts && k < 4) {
                    g.Push(n);
                }
            }
        }
    }
    // The whole-number step of the ball order.
    static void WholeStep(double x, double y, int k, double& nx, double& ny) {
        nx = x + BallSteps[k][0];
        ny = y + BallSteps[k][1];
    }

    // The step from an exact centre: fractional offsets are dropped (toward zero).
    static void TruncatedStep(double x, double y, int k, double& nx, double& ny) {
        nx = static_cast<double>(static_cast<std::int64_t>(x + BallSteps[k][0]));
        ny = static_cast<double>(static_cast<std::int64_t>(y + BallSteps[k][1]));
    }

    // Background contacts of the ball pushed on g: frontier pixels that touch them and no ball
    // pixel go back to 1; a contact with 3 or 4 ball pixels among its 4 neighbours releases its
    // first frontier 4-neighbour (3) or 8-neighbour (4). mark sets each contact to -1.
    void BackgroundContacts(bool mark);
    // Frontier pixels popped from a with an object pixel (1) among their 8 neighbours become 4
    // and go on d; the others stay 3.
    void ChooseEntrances(QelWorkStack<QelLong*>& d);

    // Explores the entrances popped from `from` whose code is still `entrance`: each grows into
    // its piece of `entrance` pixels (through pieceSteps, set to piece; each piece pixel's
    // seedSteps neighbours at 1 are queued) and the queue is flooded with chamfer distances
    // from sources of 4 or more; a distance above minLength counts a branch and ends that
    // exploration. after(k, maxDist) runs after exploration k (from 1), before the queue is
    // emptied and the explored pixels (above 4) go back to 1. Returns the count.
    template <class After>
    QelLong Entrances(QelWorkStack<QelLong*>& from, QelLong entrance, QelLong piece,
                      const QelDisplacementArray& pieceSteps, const QelDisplacementArray& seedSteps,
                      QelLong minLength, const After& after) {
        QelLong count = 0;
        int k = 0;
        while (!from.EmptyP()) {
            QelLong* e = from.Pop();
            if (*e != entrance) continue;
            ++k;
            QelLong maxDist = piece;
            if (Explore(e, entrance, piece, pieceSteps, seedSteps, minLength, maxDist)) ++count;
            after(k, maxDist);
            q8.Reset();
            Release(e, 4);
        }
        return count;
    }
    // One exploration; true when it counted a branch.
    bool Explore(QelLong* e, QelLong entrance, QelLong piece,
                 const QelDisplacementArray& pieceSteps, const QelDisplacementArray& seedSteps,
                 QelLong minLength, QelLong& maxDist);
    // Floods the queue q8 with chamfer distances from sources of at least `sources`; true once
    // a distance passes limit (the rest of the queue is left).
    bool Distances(QelLong sources, std::int64_t limit, QelLong& maxDist);
    // From start, every pixel reachable through values above `above` back to 1 (start itself
    // only when reached from a neighbour).
    void Release(QelLong* start, QelLong above);
    // After a centre: F(c) = 1, and the flood from it through values of 2 or more sets them to
    // 1 and the background contacts (-1, and -2 where below) it meets to 0.
    void Reset(QelLong* centre);

    static constexpr int BallSteps[8][2] = {{0, -1},  {-1, 0}, {1, 0},  {0, 1},
                                            {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};

    QelImage<QelLong> f;
    QelDisplacementValueArray<QelLong> v;  // chamfer 2-3 steps, edges before corners
    QelDisplacementArray c4, c8;
    std::int64_t ballOffsets[8];
    QelWorkQueue<BallRecord> q{1000};
    QelWorkGuard<QelWorkQueue<BallRecord>> qGuard{q};
    QelWorkQueue<QelLong*> q8{1000};
    QelWorkGuard<QelWorkQueue<QelLong*>> q8Guard{q8};
    QelWorkStack<QelLong*> a{10000};
    QelWorkGuard<QelWorkStack<QelLong*>> aGuard{a};
    QelWorkStack<QelLong*> c{10000};
    QelWorkGuard<QelWorkStack<QelLong*>> cGuard{c};
    QelWorkStack<QelLong*> g{10000};
    QelWorkGuard<QelWorkStack<QelLong*>> gGuard{g};
};

// The windows of the experiments: "XYDMAP" (the figure with the centre types in blue, the centre
// types, the figure, the vector map's x, y and squared distance), "TMP" (the figure with F = 2 in
// red, F, the figure), the entrance window "Branch %d" (F with queued pixels as 1, F's label
// colours), and "Skeleton" with the overlays of counts >= 2 and >= 3 over the figure with the
// centres in blue, then the figure and, when given, the distance image.
void BallXydmapWindow(const QelImage<QelBool>& figure, const QelImage<QelLong>& map);
void BallTmpWindow(const QelImage<QelBool>& figure, const QelImage<QelLong>& f);
void BallEntranceWindow(int k, const QelImage<QelLong>& f);
void BallSkeletonWindow(const QelImage<QelBool>& figure, const QelImage<QelBool>& centres,
                        const QelImage<QelLong>& counts, const QelImage<QelReal>* distance);

// The trace line of an explored entrance: "Branch " k ": maxDist =" maxDist " minBranchLength=" L.
void PrintBranch(int k, QelLong maxDist, QelLong minLength);

}  // namespace detail
