// `QelLevelQueue<T>`: the bucket queue of the floods over byte levels, one first-in first-out
// `QelWorkQueue<T>` (regions/work_queue.h) for each level 0..255, of 100-entry blocks taken as
// entries arrive and freed as soon as they have been read. Entries are the owner's plain records
// (a pixel and its label cell for the level-set tree; other records for other floods).
//
//   Init         every level gets its empty queue (one block each)
//   Push(v, e)   e joins the back of level v
//   EmptyP(v)    whether level v holds nothing
//   Front(v)     the oldest entry of level v, still queued (the caller has tested EmptyP)
//   Pop(v)       removes that entry
//   Clear        empties every level, keeping only its newest block; `topLevel` stays (the
//                next EmptyP() lowers it) and the entries' pixels are not touched
//   Release      frees every block and the level array; the queue must not be used again
//   GetLength    the entries queued over all levels: a count kept by Push, Pop and Clear, apart
//                from the blocks, so that a walk over the entries can be checked against it
//
// The floods that always serve the highest grey level first use the forms without a level:
// `topLevel` is the highest level that may still hold entries. Push raises it, only EmptyP()
// lowers it (past empty levels), and Front()/Pop() then act on that level, oldest entry first.
//
// No destructor, like the other work structures: the owner calls Release when done and on every
// exit by exception (`QelWorkGuard` of regions/work_stack.h does it). Levels are not checked:
// the owner passes 0..255.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "imaging/ops/regions/work_queue.h"
#include "services/kernel/memory.h"

template <class T>
struct QelLevelQueue {
    static constexpr unsigned BlockEntries = 100;
    static constexpr int Levels = 256;

    QelWorkQueue<T>* levels;  // the level array, in one block from the counted allocator
    int low;                  // 0
    int high;                 // 255
    int topLevel;             // no level above it holds an entry
    std::int64_t length;      // entries queued over all levels

    void Init() {
        low = 0;
        high = Levels - 1;
        topLevel = low;
        length = 0;
        levels = static_cast<QelWorkQueue<T>*>(KvMAlloc(Levels * sizeof(QelWorkQueue<T>)));
        int made = 0;
        try {
            for (; made < Levels; ++made) ::new (levels + made) QelWorkQueue<T>(BlockEntries);
        } catch (...) {
            for (int v = 0; v < made; ++v) QelFreeWorkQueue(levels + v);
            KvFree(levels);
            levels = nullptr;
            throw;
        }
    }

    void Push(int v, const T& e) {
        levels[v].Append(e);
        ++length;
        if (v > topLevel) topLevel = v;
    }
    bool EmptyP(int v) const { return levels[v].EmptyP(); }
    const T& Front(int v) const { return *levels[v].read; }
    void Pop(int v) {
        levels[v].Remove();
        --length;
    }

    // Whether the whole queue is empty; settles `topLevel` on the highest non-empty level.
    bool EmptyP() {
        while (topLevel > low && levels[topLevel].EmptyP()) --topLevel;
        return levels[topLevel].EmptyP();
    }
    // The oldest entry of the highest non-empty level (after EmptyP() gave false).
    const T& Front() const { return *levels[topLevel].read; }
    T& Front() { return *levels[topLevel].read; }
    void Pop() {
        levels[topLevel].Remove();
        --length;
    }

    void Clear() {
        for (int v = low; v <= high; ++v) levels[v].Reset();
        length = 0;
    }

    std::int64_t GetLength() const { return length; }

    void Release() {
        if (levels == nullptr) return;
        for (int v = low; v <= high; ++v) QelFreeWorkQueue(levels + v);
        KvFree(levels);
        levels = nullptr;
    }
};

// Lets `QelWorkGuard` release a level queue.
template <class T>
void QelFreeWorkQueue(QelLevelQueue<T>* queue) {
    queue->Release();
}
