// The maximal paths and frontier distances: one breadth-first search per pixel over a state
// raster framed by the connectivity's box, so that no search tests coordinates, with a work
// queue of 1,000 slots per block (reused from one search to the next) and a work stack of the
// state bytes each search changed, restored after it.
#include "imaging/ops/stats/paths.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/arith/imif.h"
#include "imaging/ops/drawing/paste.h"
#include "imaging/ops/regions/work_queue.h"
#include "imaging/ops/regions/work_stack.h"
#include "services/kernel/exception.h"

namespace {

constexpr unsigned QueueSlots = 1000;
constexpr unsigned ResetSlots = 10000;

// With the origin inside the connectivity's region, every Begin is at most 0 and every End at
// least 0, so every margin is non-negative.
void CheckArguments(const char* name, const QelGenericImage& image,
                    const QelImage<QelBool>& connectivity) {
    if (image.GetCSz() > 1) throw KvException("%s: Multichannel images are not allowed", name);
    if (connectivity.GetCSz() != 1 || !connectivity.GetRoD().InP(0, 0, 0, 0))
        throw KvException("%s: Dimensions of the connectivity image are not allowed", name);
}

// The frame that holds every neighbour of the region's pixels.
QelRect Margins(const QelImage<QelBool>& connectivity) {
    // For example, a connectivity spanning x from -2 to 1 frames the region with 2 pixels before
    // it in x and 1 after it.
    const QelRoDRef& c = connectivity.GetRoD();
    return {-c.BeginX(), -c.BeginY(), -c.BeginZ(), -c.BeginT(),
            c.EndX(),    c.EndY(),    c.EndZ(),    c.EndT()};
}

// A byte image over the region framed by the margins, the frame set to frameValue.
QelImage<QelByte> StateRaster(const QelRoDRef& region, const QelRect& margins, QelByte inside,
                              QelByte frameValue) {
    // The frame value makes neighbours outside the region look already queued (max paths) or false
    // (frontier), so the searches never need bounds tests.
    QelImage<QelByte> state(region, margins, 1, inside);
    region.RoD().DrawOutFrame(state, margins, frameValue);
    return state;
}

// Puts every byte the search changed back to value.
void Restore(QelWorkStack<QelByte*>& changed, QelByte value) {
    while (!changed.EmptyP()) *changed.Pop() = value;
}

// One queued pixel, given as its addresses in the value image, the path image and the state
// raster.
struct PathItem {
    const double* v;
    double* path;
    QelByte* state;  // null: the end of a level
};

// One reached pixel, given as its state byte and its x and y offsets from the search's start.
struct FrontierItem {
    QelByte* state;
    std::int32_t dx, dy;
};

}  // namespace

QelImage<QelReal> QelMaxPaths(const QelImage<QelReal>& image, int n,
                              const QelImage<QelBool>& connectivity) {
    CheckArguments("QelMaxPaths", image, connectivity);
    const QelRoDRef& region = image.GetRoD();
    // The origin is no neighbour.
    QelImage<QelBool> neighbours = QelCopy(connectivity);
    // Clearing the origin keeps a pixel out of its own neighbour list.
    neighbours.SetPixel(0, 0, 0, 0, 0, false);
    QelImage<QelReal> result(region, 1, QelUndefinedPixels<QelReal>());
    if (region.EmptyP()) return result;

    enum : QelByte { Unreached = 0, Queued = 1, Processed = 2 };
    const QelRect margins = Margins(connectivity);
    // Framing with Queued keeps outside pixels both out of the queue and out of the Processed
    // neighbours whose path values are read.
    const QelImage<QelByte> state = StateRaster(region, margins, Unreached, Queued);
    const QelImage<QelReal> path(region, 1, QelUndefinedPixels<QelReal>());
    // The three rasters have their own strides, so each gets its own offset table; all three are
    // built from the same connectivity, so ov[j], op[j] and os[j] reach the same neighbour and
    // share the length k.
    QelDisplacementArray dv, dp, ds;
    dv.FromNonZeroPixels(image.GetRaster(), neighbours);
    dp.FromNonZeroPixels(path.GetRaster(), neighbours);
    ds.FromNonZeroPixels(state.GetRaster(), neighbours);
    const std::int64_t* ov = dv.GetStart();
    const std::int64_t* op = dp.GetStart();
    const std::int64_t* os = ds.GetStart();
    const std::ptrdiff_t k = dv.GetLength();

    QelWorkQueue<PathItem> queue(QueueSlots);
    QelWorkGuard queueGuard(queue);
    QelWorkStack<QelByte*> changed(ResetSlots);
    QelWorkGuard changedGuard(changed);

    // The sweep walks result, value, path and state together, and run lengths come from the
    // result.
    for (QelGenericSweep4 s(region, result.GetRaster(), image.GetRaster(), path.GetRaster(),
                            state.GetRaster());
         s.GetStart1(); s.Next()) {
        double* out = static_cast<double*>(s.GetStart1());
        const std::ptrdiff_t w = QelRunPixels<double>(out, s.GetEnd1());
        for (std::ptrdiff_t x = 0; x < w; ++x) {
            const double* v = static_cast<const double*>(s.GetStart2()) + x;
            double* pp = static_cast<double*>(s.GetStart3()) + x;
            QelByte* ps = static_cast<QelByte*>(s.GetStart4()) + x;
            *ps = Processed;
            *pp = *v;
            // Every byte changed during a search is pushed so that Restore can undo it before the
            // next start pixel.
            changed.Push(ps);
            // The first ring enters whatever its values.
            for (std::ptrdiff_t j = 0; j < k; ++j) {
                QelByte* q = ps + os[j];
                // Skips pixels already queued or processed in this search, and frame pixels.
                if (*q != Unreached) continue;
                *q = Queued;
                changed.Push(q);
                queue.Append({v + ov[j], pp + op[j], q});
            }
            // A null item closes a breadth-first level.
            queue.Append({nullptr, nullptr, nullptr});
            int level = 0;
            double best = *v;
            while (!queue.EmptyP()) {
                const PathItem r = queue.Remove();
                if (!r.state) {
                    // Counts one level at each marker and stops after n levels or once nothing is
                    // queued; n = 1 stops after the first ring, and n ≤ 0 stops there too.
                    if (++level >= n || queue.EmptyP()) break;
                    queue.Append({nullptr, nullptr, nullptr});
                    continue;
                }
                *r.state = Processed;
                // Starting at 0 means a negative neighbour path value is never chosen.
                double m = 0.0;
                for (std::ptrdiff_t j = 0; j < k; ++j) {
                    QelByte* q = r.state + os[j];
                    if (*q == Unreached) {
                        const double* qv = r.v + ov[j];
                        // A NaN value passes this test because NaN <= 0 is false.
                        if (*qv <= 0) continue;
                        *q = Queued;
                        changed.Push(q);
                        queue.Append({qv, r.path + op[j], q});
                    } else if (*q == Processed) {
                        const double qp = r.path[op[j]];
                        // A NaN path value replaces m, since m >= NaN is false, and is itself
                        // replaced by the next neighbour's value.
                        if (!(m >= qp)) m = qp;
                    }
                }
                *r.path = m + *r.v;
                if (*r.path > best) best = *r.path;
            }
            out[x] = best;
            // The path raster is left dirty; it is only read at pixels marked Processed, and each
            // search sets those afresh.
            Restore(changed, Unreached);
            // Drops items still queued when the level limit stopped the search.
            queue.Reset();
        }
    }
    return result;
}

QelImage<QelReal> QelFrontierDistance(const QelImage<QelBool>& image, double radius,
                                      const QelImage<QelBool>& connectivity) {
    CheckArguments("QelFrontierDistance", image, connectivity);
    const QelRoDRef& region = image.GetRoD();
    QelImage<QelReal> result(region, 4, QelUndefinedPixels<QelReal>());
    if (region.EmptyP()) return result;

    enum : QelByte { Background = 0, Foreground = 1, Reached = 2 };
    // A Background frame makes pixels on the region's edge frontier pixels.
    QelImage<QelByte> state = StateRaster(region, Margins(connectivity), Background, Background);
    // Copies the bool image into the state raster as Foreground or Background bytes.
    QelDrawImage(state, QelImIf<QelByte>(image, Foreground, Background), 0);
    QelDisplacementVectorArray neighbours;
    neighbours.FromNonZeroPixels(state.GetRaster(), connectivity);
    const QelDisplacementVector* table = neighbours.GetStart();
    const std::ptrdiff_t k = neighbours.GetLength();

    QelWorkQueue<FrontierItem> queue(QueueSlots);
    QelWorkGuard queueGuard(queue);
    QelWorkStack<QelByte*> changed(ResetSlots);
    QelWorkGuard changedGuard(changed);

    // plane is the distance between channels, so o[0], o[plane], o[2·plane] and o[3·plane] are one
    // pixel's four outputs; the sweep walks channel 0 only.
    const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(result.GetRaster().GetChannelSz());
    const QelRaster result0(result.GetRaster(), 0, 1);
    // Squared distances in 64 bits: offsets beyond 46,340 pixels square past 2^31.
    const auto squared = [](std::int64_t x, std::int64_t y) { return x * x + y * y; };
    for (QelGenericSweep2 s(region, result0, state.GetRaster()); s.GetStart1(); s.Next()) {
        double* out = static_cast<double*>(s.GetStart1());
        const std::ptrdiff_t w = QelRunPixels<double>(out, s.GetEnd1());
        for (std::ptrdiff_t x = 0; x < w; ++x) {
            QelByte* ps = static_cast<QelByte*>(s.GetStart2()) + x;
            double* o = out + x;
            int count = 0;
            double sum = 0.0, sumsq = 0.0, maxd = 0.0, mind = 1e99;
            if (*ps == Foreground) {
                queue.Append({ps, 0, 0});
                changed.Push(ps);
                *ps = Reached;
                while (!queue.EmptyP()) {
                    const FrontierItem r = queue.Remove();
                    bool frontier = false;
                    for (std::ptrdiff_t j = 0; j < k; ++j) {
                        QelByte* q = r.state + table[j].offset;
                        if (*q == Foreground) {
                            const std::int32_t ex = r.dx + table[j].x, ey = r.dy + table[j].y;
                            // A neighbour's offset from p does not depend on the route to it, so a
                            // pixel rejected here stays Foreground and is never admitted in this
                            // search.
                            if (std::sqrt(static_cast<double>(squared(ex, ey))) > radius) continue;
                            queue.Append({q, ex, ey});
                            *q = Reached;
                            changed.Push(q);
                        } else if (*q == Background) {
                            frontier = true;
                        }
                    }
                    // The pixel touched a Background neighbour; for example, an offset of (3, 4)
                    // adds 5 to sum and 25 to sumsq.
                    if (frontier) {
                        const std::int64_t d2 = squared(r.dx, r.dy);
                        const double dist = std::sqrt(static_cast<double>(d2));
                        sum += dist;
                        sumsq += static_cast<double>(d2);
                        ++count;
                        maxd = dist > maxd ? dist : maxd;
                        mind = dist < mind ? dist : mind;
                    }
                }
                // Puts every reached byte back to Foreground before the next start pixel.
                Restore(changed, Foreground);
                queue.Reset();
            }
            // Covers false pixels and searches that reached no frontier pixel.
            if (count == 0) {
                o[0] = o[plane] = o[2 * plane] = o[3 * plane] = 0.0;
            } else {
                const double inv = 1.0 / count;
                o[0] = mind;
                o[plane] = maxd;
                o[2 * plane] = inv * sum;
                // For example, distances 1 and 3 give count 2, sum 4 and sumsq 10, so sqrt(20 -
                // 16) / 2 = 1.
                o[3 * plane] = std::sqrt(count * sumsq - sum * sum) * inv;
            }
        }
    }
    return result;
}
