// Fiducials of printed-circuit boards: two flood fills per region over a framed byte copy of the
// image, driven by work stacks, rings or block chains.
#include "imaging/ops/inspection/pcb.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>

#include "imaging/core/array.h"
#include "imaging/core/displacement.h"
#include "imaging/core/globals.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/inspection/pcb_ring.h"
#include "imaging/ops/regions/work_queue.h"
#include "imaging/ops/regions/work_stack.h"
#include "services/kernel/memory.h"

namespace {

// Pixel states of the working image.
constexpr QelByte Background = 0;  // false pixels and the frame
constexpr QelByte Object = 1;      // true, not yet visited
constexpr QelByte Counted = 2;     // visited by the area fill
constexpr QelByte Measured = 3;    // visited by the measuring fill

// An entry of the measuring fill: a pixel and its coordinates.
struct MeasureEntry {
    QelByte* pixel;
    QelLong x, y;
};

struct Limits {
    int minArea, maxArea, minExtent, maxExtent, minBorder, maxBorder;
};

// The work lists, behind one face: Put, Get (when not EmptyP) and, where printed, Capacity in
// entries.
template <class T>
class StackList {
public:
    explicit StackList(unsigned int n) : m_Stack(n), m_Guard(m_Stack) {}
    bool EmptyP() const { return m_Stack.EmptyP(); }
    void Put(const T& entry) { *m_Stack.PushSlot() = entry; }
    T Get() { return m_Stack.Pop(); }
    std::size_t Capacity() const { return m_Stack.Capacity(); }

private:
    QelWorkStack<T> m_Stack;
    QelWorkGuard<QelWorkStack<T>> m_Guard;
};

template <class T>
class RingList {
public:
    explicit RingList(unsigned int n) : m_Ring(n) {}
    bool EmptyP() const { return m_Ring.EmptyP(); }
    void Put(const T& entry) { m_Ring.Put(entry); }
    T Get() { return m_Ring.Get(); }
    std::size_t Capacity() const { return m_Ring.Capacity(); }

private:
    detail::PcbRing<T> m_Ring;
};

template <class T>
class QueueList {
public:
    explicit QueueList(unsigned int n) : m_Queue(n), m_Guard(m_Queue) {}
    bool EmptyP() const { return m_Queue.EmptyP(); }
    void Put(const T& entry) { m_Queue.Append(entry); }
    T Get() { return m_Queue.Remove(); }

private:
    QelWorkQueue<T> m_Queue;
    QelWorkGuard<QelWorkQueue<T>> m_Guard;
};

// The 4-neighbours of a working pixel: offsets and x and y steps, above, left, right, below.
struct Neighbours {
    std::ptrdiff_t offset[4];
    QelLong dx[4], dy[4];
};

// Counts the region of seed (in state Object) into state Counted and returns its area.
template <class First>
std::int64_t AreaFill(QelByte* seed, const Neighbours& n, First& list) {
    std::int64_t area = 0;
    QelByte* p = seed;
    *p = Counted;
    for (;;) {
        for (int i = 0; i < 4; ++i) {
            QelByte* q = p + n.offset[i];
            if (*q == Object) {
                *q = Counted;
                list.Put(q);
            }
        }
        ++area;
        if (list.EmptyP()) return area;
        p = list.Get();
    }
}

// Measures the region of seed (in state Counted) into state Measured and appends its centre
// when it is accepted.
template <class Second>
void MeasureFill(QelByte* seed, QelLong x, QelLong y, std::int64_t area, const Neighbours& n,
                 const Limits& limits, Second& list, QelArray<GravityCenter>& centres) {
    std::int64_t sumX = 0, sumY = 0, border = 0;
    QelLong minX = x, maxX = x, minY = y, maxY = y;
    QelByte* p = seed;
    *p = Measured;
    for (;;) {
        sumX += x;
        sumY += y;
        bool edge = false;
        for (int i = 0; i < 4; ++i) {
            QelByte* q = p + n.offset[i];
            if (*q == Counted) {
                *q = Measured;
                list.Put({q, x + n.dx[i], y + n.dy[i]});
            } else if (*q == Background) {
                edge = true;
            }
        }
        if (edge) {
            // The seed, the region's first pixel in sweep order, always lies on the border, so
            // it may start the extremes.
            ++border;
            if (x < minX) minX = x;
            if (x > maxX) maxX = x;
            if (y < minY) minY = y;
            if (y > maxY) maxY = y;
        }
        if (list.EmptyP()) break;
        const MeasureEntry e = list.Get();
        p = e.pixel, x = e.x, y = e.y;
    }
    const std::int64_t width = std::int64_t{maxX} - minX, height = std::int64_t{maxY} - minY;
    if (border < limits.minBorder || border > limits.maxBorder) return;
    if (width < limits.minExtent || width > limits.maxExtent) return;
    if (height < limits.minExtent || height > limits.maxExtent) return;
    const double r = 1.0 / static_cast<double>(area);
    *centres.Put() = {static_cast<double>(sumX) * r, static_cast<double>(sumY) * r};
}

// A byte copy of the image, 1 for true and 0 for false, in a raster framed by 4-connectivity's
// reach and holding 0 there, with the neighbours of its pixels.
QelImage<QelByte> WorkingImage(const QelImage<QelBool>& image, Neighbours& n) {
    const QelRoDRef& con = QelCon4.GetRoD();
    const QelRect margins{-con.BeginX(), -con.BeginY(), -con.BeginZ(), -con.BeginT(),
                          con.EndX(),    con.EndY(),    con.EndZ(),    con.EndT()};
    const QelRoDRef& region = image.GetRoD();
    QelImage<QelByte> work(region, margins, image.GetCSz(), QelUndefinedPixels<QelByte>());
    region.RoD().DrawOutFrame(work, margins, Background);
    for (QelGenericSweep2 s(region, work.GetRaster(), image.GetRaster()); s.GetStart1(); s.Next()) {
        auto* w = static_cast<QelByte*>(s.GetStart1());
        const auto* in = static_cast<const unsigned char*>(s.GetStart2());
        const std::ptrdiff_t count = QelRunPixels<QelByte>(w, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < count; ++k) w[k] = in[k] ? Object : Background;
    }
    QelDisplacementVectorArray list;
    list.FromNonZeroPixels(work.GetRaster(), QelCon4);
    for (int i = 0; i < 4; ++i) {
        n.offset[i] = static_cast<std::ptrdiff_t>(list[i].offset);
        n.dx[i] = list[i].x;
        n.dy[i] = list[i].y;
    }
    return work;
}

// Every region of the working image through the fills; the centres of those accepted, in order.
template <class First, class Second>
void FindFiducials(const QelImage<QelByte>& work, const Neighbours& n, const Limits& limits,
                   First& first, Second& second, QelArray<GravityCenter>& centres) {
    for (QelGenericSweepCoords1 s(work.GetRoD(), work.GetRaster()); s.GetStart1(); s.Next()) {
        auto* const run = static_cast<QelByte*>(s.GetStart1());
        auto* const end = static_cast<QelByte*>(s.GetEnd1()) + 1;
        for (QelByte* p = run;; ++p) {
            // Most pixels are background or visited already: skip to the next seed.
            p = static_cast<QelByte*>(std::memchr(p, Object, static_cast<std::size_t>(end - p)));
            if (!p) break;
            const std::int64_t area = AreaFill(p, n, first);
            if (area < limits.minArea || area > limits.maxArea) continue;
            MeasureFill(p, s.GetX() + static_cast<QelLong>(p - run), s.GetY(), area, n, limits,
                        second, centres);
        }
    }
}

// The result block: the centres and the end record, from the low arena.
GravityCenter* ResultBlock(const QelArray<GravityCenter>& centres) {
    const std::size_t count = centres.GetLength();
    auto* out = static_cast<GravityCenter*>(KvLowMAlloc((count + 1) * sizeof(GravityCenter)));
    if (count) std::memcpy(out, centres.GetStart(), count * sizeof(GravityCenter));
    out[count] = detail::GravityCenterEnd;
    return out;
}

// The whole call with lists of the given first sizes; prints their final capacities when asked.
template <class First, class Second, bool Print>
GravityCenter* Fiducials(const QelImage<QelBool>& image, const Limits& limits,
                         unsigned int firstSize, unsigned int secondSize) {
    // An image without pixels has no region to find (and no raster to frame).
    const bool empty = image.GetRoD().EmptyP();
    Neighbours n{};
    const QelImage<QelByte> work = empty ? QelImage<QelByte>() : WorkingImage(image, n);
    First first(firstSize);
    Second second(secondSize);
    QelArray<GravityCenter> centres;
    if (!empty) FindFiducials(work, n, limits, first, second, centres);
    GravityCenter* out = ResultBlock(centres);
    if constexpr (Print)
        std::cout << first.Capacity() << std::endl << second.Capacity() << std::endl;
    return out;
}

}  // namespace

GravityCenter* PCBFiducials(const QelImage<QelBool>& image, int minArea, int maxArea, int minExtent,
                            int maxExtent, int minBorder, int maxBorder) {
    return Fiducials<StackList<QelByte*>, StackList<MeasureEntry>, true>(
        image, {minArea, maxArea, minExtent, maxExtent, minBorder, maxBorder}, 40000000, 900);
}

GravityCenter* PCBFiducials2(const QelImage<QelBool>& image, int minArea, int maxArea,
                             int minExtent, int maxExtent, int minBorder, int maxBorder) {
    return Fiducials<RingList<QelByte*>, RingList<MeasureEntry>, true>(
        image, {minArea, maxArea, minExtent, maxExtent, minBorder, maxBorder}, 5000, 200);
}

GravityCenter* PCBFiducials3(const QelImage<QelBool>& image, int minArea, int maxArea,
                             int minExtent, int maxExtent, int minBorder, int maxBorder) {
    return Fiducials<QueueList<QelByte*>, QueueList<MeasureEntry>, false>(
        image, {minArea, maxArea, minExtent, maxExtent, minBorder, maxBorder}, 5000, 5000);
}
