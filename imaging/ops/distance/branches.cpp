// Branch counts by bounded balls, and the centres of maximal balls.
#include "imaging/ops/distance/branches.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>

#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/arith/imif.h"
#include "imaging/ops/distance/euclidean.h"
#include "imaging/ops/distance/skeleton.h"
#include "imaging/ops/distance/vector_map.h"
#include "imaging/ops/drawing/display.h"
#include "imaging/ops/drawing/paste.h"
#include "imaging/ops/pointwise/logical.h"
#include "imaging/ops/regions/work_stack.h"
#include "services/kernel/memory.h"

namespace {

// Codes of the branch count's work image; any other value is a path length from the centre.
constexpr double Unvisited = 1e10;  // a true pixel
constexpr double Wall = 1e11;       // a false pixel or the frame
constexpr double Queued = 1e12;
constexpr double Boundary = 1e13;  // just beyond the ball

// A circular first-in-first-out buffer of pixel addresses that doubles, keeping its order, when
// full. The write position advances before each store; read is the slot last taken.
class PixelRing {
public:
    PixelRing() : m_Block(Allocate(1000)), m_Size(1000) {}
    ~PixelRing() { KvFree(m_Block); }
    PixelRing(const PixelRing&) = delete;
    PixelRing& operator=(const PixelRing&) = delete;

    bool Empty() const { return m_Read == m_Write; }
    void Append(double* p) {
        if (++m_Write == m_Size) m_Write = 0;
        if (m_Write == m_Read) Grow();
        m_Block[m_Write] = p;
    }
    double* Remove() {
        if (++m_Read == m_Size) m_Read = 0;
        return m_Block[m_Read];
    }

private:
    static double** Allocate(std::size_t n) {
        if (n > SIZE_MAX / 2 / sizeof(double*))
            throw KvExcepOutOfMemory("OutOfMemory (%zu)", SIZE_MAX);
        return static_cast<double**>(KvMAlloc(n * sizeof(double*)));
    }
    // The write position has come round to the read slot: the entries after it, up to the end,
    // move to the end of a block twice as long, the ones from the start stay where they are.
    void Grow() {
        double** block = Allocate(2 * m_Size);
        const std::size_t tail = m_Size - m_Read - 1;
        std::memcpy(block, m_Block, m_Write * sizeof(double*));
        std::memcpy(block + 2 * m_Size - tail, m_Block + m_Read + 1, tail * sizeof(double*));
        KvFree(m_Block);
        m_Block = block;
        m_Read = 2 * m_Size - tail - 1;
        m_Size *= 2;
    }

    double** m_Block;
    std::size_t m_Size;
    std::size_t m_Read = 0, m_Write = 0;
};

// Turns every pixel connected to start through the steps whose value passes `take` into
// `value`; start itself is the caller's.
template <class Take>
void Flood(QelWorkStack<double*>& stack, const QelDisplacementValueArray<QelReal>& steps,
           double* start, double value, const Take& take) {
    stack.Push(start);
    while (!stack.EmptyP()) {
        double* q = stack.Pop();
        for (const auto* s = steps.GetStart(); s != steps.GetEnd(); ++s)
            if (take(q[s->offset])) {
                q[s->offset] = value;
                stack.Push(q + s->offset);
            }
    }
}

}  // namespace

QelImage<QelLong> QelBranchs(const QelImage<QelBool>& in) {
    detail::CheckPlanarImage(in, "QelBranchs");
    const QelImage<QelReal> dist = QelEuclideanDistMap(!in);
    QelImage<QelLong> result(in.GetRoD(), 1, QelLong{0});
    const QelRect frame = detail::VectorMapFrame;
    QelImage<QelReal> w(in.GetRoD(), frame, 1, QelUndefinedPixels<QelReal>());
    in.GetRoD().RoD().DrawOutFrame(w, frame, Wall);
    QelDrawImage(w, QelImIf<QelReal>(in, Unvisited, Wall), 0);

    const double d = std::sqrt(2.0);
    const QelReal weights[9] = {d, 1, d, 1, 0, 1, d, 1, d};
    QelDisplacementValueArray<QelReal> steps;
    steps.FromGreaterPixels(w.GetRaster(),
                            QelImage<QelReal>(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, weights), 0.0);

    PixelRing queue;
    QelWorkStack<double*> a(10000), b(10000);
    QelWorkGuard guardA(a), guardB(b);
    const auto enqueueUnvisited = [&](double* q) {
        for (const auto* s = steps.GetStart(); s != steps.GetEnd(); ++s)
            if (q[s->offset] == Unvisited) {
                q[s->offset] = Queued;
                queue.Append(q + s->offset);
            }
    };
    for (QelGenericSweep3 s(in.GetRoD(), w.GetRaster(), dist.GetRaster(), result.GetRaster());
         s.GetStart1(); s.Next()) {
        auto* wp = static_cast<double*>(s.GetStart1());
        const auto* dp = static_cast<const double*>(s.GetStart2());
        auto* rp = static_cast<QelLong*>(s.GetStart3());
        const std::ptrdiff_t n = QelRunPixels<QelReal>(wp, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            double* p = wp + k;
            if (*p != Unvisited) continue;
            // The ball: path lengths below R, the first pixels at R or beyond its boundary.
            const double reach = dp[k] + 1;
            *p = 0;
            enqueueUnvisited(p);
            while (!queue.Empty()) {
                double* q = queue.Remove();
                double m = std::numeric_limits<double>::max();
                for (const auto* st = steps.GetStart(); st != steps.GetEnd(); ++st)
                    if (q[st->offset] < Unvisited) m = std::min(m, q[st->offset] + st->value);
                if (m >= reach) {
                    *q = Boundary;
                    a.Push(q);
                } else {
                    *q = m;
                    enqueueUnvisited(q);
                }
            }
            QelLong count = 0;
            while (!a.EmptyP()) {
                double* f = a.Pop();
                if (*f != Boundary) continue;
                ++count;
                *f = Unvisited;
                Flood(b, steps, f, Unvisited, [](double v) { return v == Boundary; });
            }
            rp[k] = count;
            // Back to unvisited for the next centre.
            *p = Unvisited;
            Flood(b, steps, p, Unvisited, [](double v) { return v != Unvisited && v != Wall; });
        }
    }
    return result;
}

QelImage<QelBool> QelEuclideanMaximalBalls(const QelImage<QelBool>& in) {
    detail::CheckPlanarImage(in, "QelEuclideanMaximalBalls");
    const QelRect frame = detail::VectorMapFrame;
    const detail::SkeletonMap map = detail::BuildSkeletonMap(in, frame);
    // M shares the map's geometry: at a background pixel the largest D among the pixels that
    // reach it as their nearest, at a true pixel its count of exact neighbours.
    QelImage<QelLong> counts(in.GetRoD(), frame, 1, QelLong{0});
    in.GetRoD().RoD().DrawOutFrame(counts, frame, QelLong{0});
    const detail::VectorMapPlanes m = detail::VectorMapPlanesOf(map.d, map.dx, map.dy, &counts);
    QelLong* const top = m.flag;

    std::cout << "Calcular las distancias máximas asociadas a la frontera" << std::endl;
    const std::ptrdiff_t w = m.line;
    struct Neighbour {
        std::ptrdiff_t offset;
        bool alongX, alongY;
    };
    const Neighbour neighbours[8] = {
        {-1, true, false}, {-w - 1, true, true}, {-w, false, true}, {-w + 1, true, true},
        {1, true, false},  {w + 1, true, true},  {w, false, true},  {w - 1, true, true}};
    const auto abs64 = [](QelLong v) { return v < 0 ? -std::int64_t{v} : std::int64_t{v}; };
    for (QelGenericSweep1 s(in.GetRoD(), map.d.GetRaster()); s.GetStart1(); s.Next()) {
        const std::ptrdiff_t first = static_cast<QelLong*>(s.GetStart1()) - m.d;
        const std::ptrdiff_t n = QelRunPixels<QelLong>(s.GetStart1(), s.GetEnd1());
        for (std::ptrdiff_t i = first; i < first + n; ++i) {
            const QelLong d = m.d[i];
            if (d <= 0) continue;
            QelLong count = 0;
            for (const Neighbour& nb : neighbours) {
                const std::ptrdiff_t j = i + nb.offset;
                const std::int64_t offered =
                    nb.alongX && nb.alongY
                        ? m.d[j] + 2 * (abs64(m.dx[j]) + abs64(m.dy[j]) + 1)
                        : m.d[j] + 2 * (nb.alongX ? abs64(m.dx[j]) : abs64(m.dy[j])) + 1;
                if (offered != d) continue;
                QelLong& site = top[j - std::int64_t{m.dy[j]} * w - m.dx[j]];
                site = std::max(site, d);
                ++count;
            }
            top[i] = count;
        }
    }

    QelImage<QelBool> result = QelCopy(in);
    std::cout << "Eliminar pixeles no maximales" << std::endl;
    for (QelGenericSweep2 s(in.GetRoD(), map.d.GetRaster(), result.GetRaster()); s.GetStart1();
         s.Next()) {
        const std::ptrdiff_t first = static_cast<QelLong*>(s.GetStart1()) - m.d;
        auto* r = static_cast<unsigned char*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(s.GetStart1(), s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            const std::ptrdiff_t i = first + k;
            if (m.d[i] < top[i - std::int64_t{m.dy[i]} * w - m.dx[i]]) r[k] = false;
        }
    }
    QelDisplay("CNTS", QelImIf<QelLong>(in, counts, 0));
    return result;
}
