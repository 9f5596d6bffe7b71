// The colour-distance growth of the seeded reflections on colour images (`QelSeedReflections14`
// and its relatives): from a seed pixel, pixels are accepted in order of their colour distance to
// the seed colour (a min-heap), while after every accepted pixel the frontier (the reached pixels
// not yet accepted and closer than a counting bound) is summed up: its count, the mean and
// deviation of its distances, and of its gradients (how steeply the distance rises from an
// accepted neighbour into a frontier pixel), their extremes, and the nearest reached distance.
// The growth is then cut at the step where a criterion on those series is first largest.
//
// Label cells during a growth: 0 free, -1 reached (and the frame), -2 accepted; positive labels
// belong to earlier regions. `ResetTouched` returns every negative cell of the growth to 0 by
// walking only the pixels the growth touched (the accepted list, the heap and the pixel that
// stopped it), which is the same image as a sweep over the whole label image.
//
// C is the colour pixel type (channels 0, 1, 2 one channel stride apart). The heap, the pixel
// list, the gradient multiset and the step series are made once per call and reused per seed;
// all of them live on counted memory and are released by the destructor.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "imaging/core/array.h"
#include "imaging/core/image.h"
#include "imaging/ops/reflections/seed_flood.h"
#include "imaging/ops/spots/pixel_heap.h"
#include "services/kernel/exception.h"
#include "services/kernel/memory.h"

// One pixel of the growth: its label cell, channel 0 of its colour, its colour distance to the
// seed colour (the heap key) and its frontier gradient (-1e99 when it is not counted).
template <class C = QelByte>
struct QelSeedHeapEntry {
    QelLong* labelPixel;
    const C* colourPixel;
    double distance;
    double gradient;
};

namespace detail::seed_heap {

// A standard allocator over the counted memory (KvMAlloc raises KvExcepOutOfMemory).
template <class T>
struct CountedAllocator {
    using value_type = T;
    CountedAllocator() = default;
    template <class U>
    CountedAllocator(const CountedAllocator<U>&) {}
    T* allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw KvExcepOutOfMemory("OutOfMemory (%zu)", SIZE_MAX);
        return static_cast<T*>(KvMAlloc(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t) { KvFree(p); }
    template <class U>
    bool operator==(const CountedAllocator<U>&) const {
        return true;
    }
};

constexpr double NotCounted = -1e99;
constexpr QelLong Reached = -1;
constexpr QelLong Accepted = -2;

// The frontier after the k-th accepted pixel (entry 0 all zero).
struct Step {
    std::int32_t frontierSize = 0;
    double minFrontierDistance = 0.0;
    double meanFrontierDistance = 0.0;
    double sdFrontierDistance = 0.0;
    double meanGrad = 0.0;
    double sdGrad = 0.0;
    double minGrad = 0.0;
    double maxGrad = 0.0;
};

// The cut criterion of variants 14 and 15.
inline double MeanGradOrNearest(const Step& s) {
    return std::min(s.meanGrad, s.minFrontierDistance);
}

template <class C>
class HeapGrowth {
public:
    using Entry = QelSeedHeapEntry<C>;
    using Heap = QelPixelHeap<double, Entry, QelKeyIn<&Entry::distance>>;

    // labels: the framed label image (frame -1); colour: the colour image whose channel 0
    // the entries point into.
    HeapGrowth(QelImage<QelLong>& labels, const QelImage<C>& colour, int maxSize)
        : m_MaxSize(maxSize) {
        seed_flood::Con8Offsets(labels.GetRaster(), m_LabOff);
        seed_flood::Con8Offsets(colour.GetRaster(), m_ColOff);
        stride = colour.GetRaster().Displacement(0, 0, 0, 0, 1);
        const unsigned room = maxSize > 0 ? unsigned(maxSize) : 0u;
        heap.Init(std::uint64_t(room) + 1, Entry{nullptr, nullptr, 0.0, 0.0});
        if (room > 0) pixels.Reserve(room);
        steps.resize(std::size_t(room) + 1);
    }
    ~HeapGrowth() { QelFreeWorkStack(&heap); }
    HeapGrowth(const HeapGrowth&) = delete;
    HeapGrowth& operator=(const HeapGrowth&) = delete;

    // The colour distance of the pixel at c to the seed colour.
    double Distance(const C* c) const {
        const double d0 = double(c[0]) - seed[0];
        const double d1 = double(c[1 * stride]) - seed[1];
        const double d2 = double(c[2 * stride]) - seed[2];
        return std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
    }

    // One growth from the seed pixel; accepts pixels up to nonAcceptable, counts the reached
    // ones closer than bound. Returns K, the number accepted.
    int Grow(QelLong* seedLabel, const C* seedColour, double nonAcceptable, double bound) {
        pixels.Clear();
        heap.Clear();
        grads.clear();
        m_HasStop = false;
        std::int32_t n = 0;
        double sd = 0.0, sd2 = 0.0, sg = 0.0, sg2 = 0.0;
        for (int c = 0; c < 3; ++c) seed[c] = double(seedColour[c * stride]);
        heap.PushMin(Entry{seedLabel, seedColour, 0.0, NotCounted});
        K = 0;
        if (m_MaxSize < 1) {
            heap.Clear();
            return 0;
        }
        do {
            if (heap.EmptyP()) break;
            const Entry e = heap.Top();
            heap.PopMin();
            if (e.distance > nonAcceptable) {
                m_Stop = e;
                m_HasStop = true;
                break;
            }
            if (e.gradient > NotCounted) {
                --n;
                sg -= e.gradient;
                sg2 -= e.gradient * e.gradient;
                sd -= e.distance;
                sd2 -= e.distance * e.distance;
                grads.erase(grads.find(e.gradient));
            }
            *e.labelPixel = Accepted;
            ++K;
            for (int i = 0; i < 8; ++i) {
                QelLong* q = e.labelPixel + m_LabOff[i];
                if (*q != 0) continue;
                *q = Reached;
                const C* qc = e.colourPixel + m_ColOff[i];
                const double d = Distance(qc);
                double g = NotCounted;
                if (d < bound) {
                    ++n;
                    for (int j = 0; j < 8; ++j) {
                        if (q[m_LabOff[j]] > Accepted) continue;
                        const double rise = d - Distance(qc + m_ColOff[j]);
                        if (rise > g) g = rise;
                    }
                    sg += g;
                    sg2 += g * g;
                    sd += d;
                    sd2 += d * d;
                    grads.insert(g);
                }
                heap.PushMin(Entry{q, qc, d, g});
            }
            pixels.Put(e);
            const double m = n > 1 ? double(n) : 1.0;
            Step& s = steps[std::size_t(K)];
            s.frontierSize = n;
            s.minFrontierDistance = heap.Top().distance;
            s.meanFrontierDistance = sd / m;
            s.sdFrontierDistance = std::sqrt(std::max(0.0, n * sd2 - sd * sd)) * (1.0 / m);
            s.meanGrad = sg / m;
            s.sdGrad = std::sqrt(std::max(0.0, n * sg2 - sg * sg)) * (1.0 / m);
            s.minGrad = n == 0 ? 0.0 : *grads.begin();
            s.maxGrad = n == 0 ? 0.0 : *grads.rbegin();
        } while (K < m_MaxSize);
        return K;
    }

    // The first step 1 .. K whose criterion is strictly largest (0 when K = 0).
    template <class Criterion>
    int Cut(Criterion criterion) const {
        if (K == 0) return 0;
        int best = 1;
        double top = criterion(steps[1]);
        for (int k = 2; k <= K; ++k) {
            const double v = criterion(steps[std::size_t(k)]);
            if (v > top) {
                top = v;
                best = k;
            }
        }
        return best;
    }

    // The first count accepted pixels get value.
    void Label(int count, QelLong value) {
        const Entry* p = pixels.GetStart();
        for (int i = 0; i < count; ++i) *p[i].labelPixel = value;
    }

    // Every negative label cell of this growth back to 0: the accepted pixels after the first
    // kept ones, the reached ones still queued, and the one that stopped the growth.
    void ResetTouched(int kept) {
        const Entry* p = pixels.GetStart();
        const int length = int(pixels.GetLength());
        for (int i = kept; i < length; ++i) *p[i].labelPixel = 0;
        for (std::uint64_t i = 1; i <= heap.count; ++i) *heap.entries[i].labelPixel = 0;
        if (m_HasStop && *m_Stop.labelPixel < 0) *m_Stop.labelPixel = 0;
    }

    const Step& At(int k) const { return steps[std::size_t(k)]; }

    Heap heap{};
    QelArray<Entry> pixels;
    std::multiset<double, std::less<double>, CountedAllocator<double>> grads;
    std::vector<Step, CountedAllocator<Step>> steps;
    double seed[3] = {0.0, 0.0, 0.0};
    std::int64_t stride = 0;
    int K = 0;

private:
    int m_MaxSize;
    std::int64_t m_LabOff[8]{};
    std::int64_t m_ColOff[8]{};
    Entry m_Stop{};
    bool m_HasStop = false;
};

}  // namespace detail::seed_heap
