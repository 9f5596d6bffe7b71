// The floods from regional extrema shared by the area opening and closing and the volume
// erosion and dilation (area_open.cpp, volume.cpp), and by the area benchmark, which counts
// the pixels popped through a rule of its own. Nothing else includes this file.
//
// From each regional maximum (`Down`) or minimum (`Up`), in raster order, one flood over a working
// copy W of the image takes pixels highest (lowest) first. The level is the lowest (highest) W
// value taken. The flood ends when its queue is empty, at once when a neighbour lies beyond the
// level (that neighbour is left alone), or when the rule says it has grown enough; every pixel
// taken then gets the rule's final level, every pixel still queued its status back (a queued
// seed floods later). Floods read W as earlier ones left it.
//
// A rule tells the flood when to stop:
//   bool Active() const               whether to grow at all
//   void Start(T level)               a new flood begins at the seed's level
//   void Take(const T* input, T level_before, T level)   a pixel popped (its input value)
//   bool Enough(T level)              after the neighbours of a popped pixel were queued
//   T Final(T level) const            the level written, on every way out
// and whether it reads the input (`UsesInput`); otherwise the input pointer of the entries is
// not kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "imaging/core/displacement.h"
#include "imaging/core/image.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/regions/work_stack.h"
#include "imaging/ops/spots/pixel_heap.h"
#include "imaging/ops/stats/local_extrema.h"
#include "services/kernel/exception.h"

namespace detail::extremum_flood {

// Status of a pixel during the floods, one byte per pixel over a raster framed by the
// connectivity's reach.
enum : unsigned char {
    Free = 0,     // not a waiting seed, not in the current flood
    Seed = 1,     // a pixel of a regional extremum that no flood has taken yet
    Frame = 2,    // outside the region
    Flooded = 3,  // taken by the current flood
    Queued = 4,   // added to Free or Seed while the current flood holds the pixel in its queue
};

// The key is the W pixel.
template <class T>
struct Entry {
    const T* input;
    T* pixel;
    unsigned char* status;
};

// Highest first, levels going down (opening, erosion).
struct Down : detail::HeapDown {
    template <class T>
    static bool Beyond(T a, T b) {  // a lies past b against the flood's direction
        return a > b;
    }
    template <class T>
    static QelImage<QelBool> Seeds(const QelImage<T>& image, const QelImage<QelBool>& con) {
        return QelLocalMax<T>(image, con);
    }
};

// Lowest first, levels going up (closing, dilation).
struct Up : detail::HeapUp {
    template <class T>
    static bool Beyond(T a, T b) {
        return a < b;
    }
    template <class T>
    static QelImage<QelBool> Seeds(const QelImage<T>& image, const QelImage<QelBool>& con) {
        return QelLocalMin<T>(image, con);
    }
};

template <class Dir, class T, class Rule>
QelImage<T> Flood(const char* name, const QelImage<T>& image, Rule rule,
                  const QelImage<QelBool>& connectivity) {
    const QelRoDRef& con = connectivity.GetRoD();
    if (!con.InP(0, 0, 0, 0) || connectivity.GetCSz() != 1)
        throw KvException("%s: Dimensions of the connectivity image are not allowed", name);
    const QelRect margins{-con.BeginX(), -con.BeginY(), -con.BeginZ(), -con.BeginT(),
                          con.EndX(),    con.EndY(),    con.EndZ(),    con.EndT()};

    QelImage<QelByte> status(image.GetRoD(), margins, image.GetCSz(),
                             QelUndefinedPixels<QelByte>());
    image.GetRoD().RoD().DrawOutFrame(status, margins, QelByte{Frame});
    {
        const QelImage<QelBool> seeds = Dir::Seeds(image, connectivity);
        for (QelGenericSweep2 s(image.GetRoD(), status.GetRaster(), seeds.GetRaster());
             s.GetStart1(); s.Next()) {
            auto* st = static_cast<unsigned char*>(s.GetStart1());
            const auto* seed = static_cast<const unsigned char*>(s.GetStart2());
            const std::ptrdiff_t n = QelRunPixels<QelByte>(st, s.GetEnd1());
            for (std::ptrdiff_t i = 0; i < n; ++i) st[i] = seed[i] ? Seed : Free;
        }
    }

    QelImage<T> work = QelCopy<T>(image);
    // Entry k of every list is the same neighbour.
    QelDisplacementArray inputOffsets, valueOffsets, statusOffsets;
    if constexpr (Rule::UsesInput) inputOffsets.FromNonZeroPixels(image.GetRaster(), connectivity);
    valueOffsets.FromNonZeroPixels(work.GetRaster(), connectivity);
    statusOffsets.FromNonZeroPixels(status.GetRaster(), connectivity);
    const std::int64_t* from = Rule::UsesInput ? inputOffsets.GetStart() : nullptr;
    const std::int64_t* in = valueOffsets.GetStart();
    const std::int64_t* out = statusOffsets.GetStart();
    const int k = static_cast<int>(valueOffsets.GetLength());

    using E = Entry<T>;
    static T sentinel = Dir::template Sentinel<T>();
    QelPixelHeap<T, E, QelKeyThrough<&E::pixel>> heap;
    heap.Init(E{nullptr, &sentinel, nullptr});
    QelWorkGuard heapGuard(heap);
    QelWorkStack<E> stack(10000);
    QelWorkGuard stackGuard(stack);

    for (QelGenericSweep3 s(work.GetRoD(), work.GetRaster(), status.GetRaster(), image.GetRaster());
         s.GetStart1(); s.Next()) {
        T* w = static_cast<T*>(s.GetStart1());
        auto* st = static_cast<unsigned char*>(s.GetStart2());
        const T* src = static_cast<const T*>(s.GetStart3());
        const std::ptrdiff_t run = QelRunPixels<T>(w, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < run; ++i) {
            if (st[i] != Seed) continue;
            const E p{src + i, w + i, st + i};
            heap.Clear();
            Dir::Push(heap, p);
            T level = *p.pixel;
            rule.Start(level);
            while (rule.Active() && !heap.EmptyP()) {
                const E q = heap.Top();
                Dir::Pop(heap);
                *q.status = Flooded;
                const T before = level;
                if (Dir::Beyond(level, *q.pixel)) level = *q.pixel;
                rule.Take(q.input, before, level);
                bool blocked = false;
                for (int j = 0; j < k; ++j) {
                    unsigned char* rs = q.status + out[j];
                    if (*rs >= Frame) continue;
                    T* r = q.pixel + in[j];
                    if (Dir::Beyond(*r, level)) {
                        blocked = true;
                        break;
                    }
                    if constexpr (Rule::UsesInput)
                        Dir::Push(heap, E{q.input + from[j], r, rs});
                    else
                        Dir::Push(heap, E{nullptr, r, rs});
                    *rs += Queued;
                }
                if (blocked || rule.Enough(level)) break;
            }
            level = rule.Final(level);
            // Write-back: every flooded pixel takes the level, every queued one its status back.
            *p.pixel = level;
            *p.status = Free;
            stack.Clear();
            stack.Push(p);
            while (!stack.EmptyP()) {
                const E q = stack.Pop();
                for (int j = 0; j < k; ++j) {
                    unsigned char* rs = q.status + out[j];
                    if (*rs == Flooded) {
                        T* r = q.pixel + in[j];
                        *r = level;
                        *rs = Free;
                        stack.Push(E{nullptr, r, rs});
                    } else if (*rs >= Queued) {
                        *rs -= Queued;
                    }
                }
            }
        }
    }
    return work;
}

}  // namespace detail::extremum_flood
