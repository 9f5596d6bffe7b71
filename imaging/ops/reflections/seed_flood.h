// The frame of the floods that grow bright regions downhill from seeds on a byte image, always
// taking the brightest queued pixel first (the reflection segmentations, the local sorts, the
// min-max gradient).
//
// A label image (32-bit, one channel) lies on the flood's region in a raster framed by one pixel
// in x and y, whose frame holds a value no rule admits, so the eight neighbours of any region
// pixel can be read without a bounds test. Label cells: 0 free, -1 queued, -2 member, > 0 a final
// label (or, in the min-max gradient, a painted height). Queued and member marks are transient:
// every seed's growth ends with `Drain` and `ResetMembers`.
//
// Entries of the level queue and of the two lists are plain records: the label cell, the grey
// pixel, and (three-field form) the contrast pixel. A neighbour's entry is the same entry moved
// by that neighbour's offset in each raster.
//
// Everything allocated here (queue blocks, lists) is released by the destructor, so every exit,
// also by exception, gives it back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/core/array.h"
#include "imaging/core/displacement.h"
#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/spots/level_queue.h"

namespace detail::seed_flood {

constexpr QelLong Free = 0;
constexpr QelLong Queued = -1;
constexpr QelLong Member = -2;

struct GreyEntry {
    QelLong* lab;
    QelByte* grey;
};
struct ContrastEntry {
    QelLong* lab;
    QelByte* grey;
    QelByte* con;
};

template <class E>
constexpr bool HasContrast = requires(E e) {
    e.con;
};

// An entry's label cell and grey pixel: the fields `lab` and `grey`, or `labelPixel` and
// `greyPixel` (the growth entries of the rim variants).
template <class E>
constexpr auto& LabOf(E& e) {
    if constexpr (requires { e.labelPixel; })
        return e.labelPixel;
    else
        return e.lab;
}
template <class E>
constexpr auto& GreyOf(E& e) {
    if constexpr (requires { e.greyPixel; })
        return e.greyPixel;
    else
        return e.grey;
}

// The label image on region: 0 inside, frame cells set to frame.
inline QelImage<QelLong> LabelImage(const QelRoDRef& region, QelLong frame) {
    const QelRect margins{1, 1, 0, 0, 1, 1, 0, 0};
    QelImage<QelLong> lab(region, margins, 1, Free);
    region.RoD().DrawOutFrame(lab, margins, frame);
    return lab;
}

// The grey image the floods read: channel 0 of img.
inline QelImage<QelByte> GreyChannel0(const QelImage<QelByte>& img) {
    return img.GetCSz() == 1 ? img : img.Channel(0);
}

// The 8-neighbour offsets of one raster, in the connectivity's order.
inline void Con8Offsets(const QelRaster& raster, std::int64_t (&out)[8]) {
    QelDisplacementArray a;
    a.FromNonZeroPixels(raster, QelCon8);
    for (int k = 0; k < 8; ++k) out[k] = a.GetStart()[k];
}

template <class E>
class SeedFlood {
public:
    // The label image on region with its frame value; grey (and contrast) are the images the
    // entries point into; members gets room for memberRoom entries.
    SeedFlood(const QelRoDRef& region, QelLong frame, const QelImage<QelByte>& grey,
              const QelImage<QelByte>* contrast, int memberRoom)
        : lab(LabelImage(region, frame)), m_Grey(grey) {
        Con8Offsets(lab.GetRaster(), m_LabOff);
        Con8Offsets(grey.GetRaster(), m_GreyOff);
        if constexpr (HasContrast<E>) {
            m_Con = *contrast;
            Con8Offsets(m_Con.GetRaster(), m_ConOff);
        }
        if (memberRoom > 0) members.Reserve(static_cast<unsigned>(memberRoom));
        queue.Init();
    }
    SeedFlood(const SeedFlood&) = delete;
    SeedFlood& operator=(const SeedFlood&) = delete;
    ~SeedFlood() { queue.Release(); }

    // The entry of pixel (x, y, z, t) of the region.
    E At(int x, int y, int z = 0, int t = 0) {
        E e{};
        LabOf(e) = &lab(x, y, z, t, 0);
        GreyOf(e) = &m_Grey(x, y, z, t, 0);
        if constexpr (HasContrast<E>) e.con = &m_Con(x, y, z, t, 0);
        return e;
    }

    // Neighbour k of e (only the label cell may be read before it is known to be in the region).
    E Neighbour(const E& e, int k) const {
        E n = e;
        LabOf(n) = LabOf(e) + m_LabOff[k];
        GreyOf(n) = GreyOf(e) + m_GreyOff[k];
        if constexpr (HasContrast<E>) n.con = e.con + m_ConOff[k];
        return n;
    }

    // Every seed pixel of the label image's region, in raster order, sorted by decreasing grey
    // value (qsort: equal values in no set order).
    void CollectSeeds(const QelImage<QelBool>& seeds) {
        std::uint32_t count = 0;
        ForEachSeed(lab.GetRoD(), seeds, [&](const E&) { ++count; });
        CollectSeeds(seeds, count);
    }
    // The same with room for count seeds given (at least the seeds on the label image's region).
    void CollectSeeds(const QelImage<QelBool>& seeds, std::uint32_t count) {
        const QelRoDRef& region = lab.GetRoD();
        seedList.Reserve(count);
        ForEachSeed(region, seeds, [&](const E& e) { seedList.Put(e); });
        seedList.Sort([](const E* a, const E* b) { return int(*GreyOf(*b)) - int(*GreyOf(*a)); });
    }

    void Push(const E& e) { queue.Push(*GreyOf(e), e); }

    // Every free neighbour of e is marked queued and pushed; added(neighbour) is told of each.
    template <class F>
    void QueueFreeNeighbours(const E& e, F&& added) {
        for (int k = 0; k < 8; ++k) {
            const E n = Neighbour(e, k);
            if (*LabOf(n) != Free) continue;
            *LabOf(n) = Queued;
            Push(n);
            added(n);
        }
    }
    void QueueFreeNeighbours(const E& e) {
        QueueFreeNeighbours(e, [](const E&) {});
    }

    // One step of a full-size growth: the front entry becomes a member (appended to the member
    // list) and its free neighbours are queued. The caller has tested EmptyP.
    E TakeMember() {
        const E e = queue.Front();
        queue.Pop();
        *LabOf(e) = Member;
        members.Put(e);
        QueueFreeNeighbours(e);
        return e;
    }

    // Frees every pixel still queued.
    void Drain() {
        while (!queue.EmptyP()) {
            *LabOf(queue.Front()) = Free;
            queue.Pop();
        }
    }

    // Frees every pixel still queued and empties the queue, keeping each level's newest block.
    void ResetQueued() {
        ForEachQueued([](E& q) { *LabOf(q) = Free; });
        queue.Clear();
    }

    // The first n members get value, the rest 0; the member list is emptied.
    void PaintMembers(std::uint32_t n, QelLong value) {
        LabelMembers(n, value);
        members.Clear();
    }
    // The same, keeping the member list.
    void LabelMembers(std::uint32_t n, QelLong value) {
        E* p = members.GetStart();
        E* end = members.GetEnd();
        for (std::uint32_t i = 0; p != end; ++p, ++i) *LabOf(*p) = i < n ? value : Free;
    }

    // Calls f(entry) on every queued entry, level by level, each level in list order.
    template <class F>
    void ForEachQueued(F&& f) {
        for (int v = queue.low; v <= queue.topLevel; ++v) {
            QelWorkQueue<E>& w = queue.levels[v];
            void* block = w.headBlock;
            E* p = w.read;
            E* end = w.headEnd;
            while (p != w.write) {
                if (p == end) {
                    block = QelWorkQueue<E>::Link(block);
                    p = QelWorkQueue<E>::Slots(block);
                    end = p + w.blockSlots;
                    continue;
                }
                f(*p++);
            }
        }
    }

    QelImage<QelLong> lab;
    QelArray<E> seedList;
    QelArray<E> members;
    QelLevelQueue<E> queue{};

private:
    // f(entry) for each pixel of region where seeds is true, in raster order.
    template <class F>
    void ForEachSeed(const QelRoDRef& region, const QelImage<QelBool>& seeds, F&& f) {
        for (QelGenericSweepCoords1 s(region, lab.GetRaster()); s.GetStart1(); s.Next()) {
            const auto* l = static_cast<const QelLong*>(s.GetStart1());
            const std::ptrdiff_t n = QelRunPixels<QelLong>(l, s.GetEnd1());
            const int x = s.GetX(), y = s.GetY(), z = s.GetZ(), t = s.GetT();
            const QelBool* sp = &seeds(x, y, z, t, 0);
            for (std::ptrdiff_t k = 0; k < n; ++k)
                if (sp[k]) f(At(x + int(k), y, z, t));
        }
    }

    QelImage<QelByte> m_Grey;
    QelImage<QelByte> m_Con;
    std::int64_t m_LabOff[8]{};
    std::int64_t m_GreyOff[8]{};
    std::int64_t m_ConOff[8]{};
};

// The rim of the queue: over every queued pixel q and its neighbours r, a free r adds
// grey(q) - grey(r) and a member r adds grey(r) - grey(q), each counted once.
struct RimSum {
    std::int64_t sum = 0;
    std::int64_t count = 0;
};
template <class E>
RimSum QueueRim(SeedFlood<E>& flood) {
    RimSum rim;
    flood.ForEachQueued([&](const E& q) {
        for (int k = 0; k < 8; ++k) {
            const E r = flood.Neighbour(q, k);
            if (*r.lab == Free) {
                rim.sum += int(*q.grey) - int(*r.grey);
                ++rim.count;
            } else if (*r.lab == Member) {
                rim.sum += int(*r.grey) - int(*q.grey);
                ++rim.count;
            }
        }
    });
    return rim;
}

}  // namespace detail::seed_flood
