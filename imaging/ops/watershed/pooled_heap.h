// The priority queues of the shortest-path contour closing (short_path_contour.h).
//
// `QelPooledHeap<N>`: a least-key-first 1-based heap of pointers to nodes N that live in blocks
// of a pool, recycled through a free list, so a flood of many short-lived nodes takes no
// allocation per node and its sifts move pointers, not records. N is a plain record whose first
// field is its key.
//
// Layout and invariants (owners may work on it inline):
//   heap      one block from the counted allocator: capacity + 1 slots (slot 0 points to the
//             sentinel node, slots 1..count to the queued nodes; the children of slot i are 2i
//             and 2i + 1), followed by the block list
//   blocks    the block list: nblocks pointers to node blocks, in the order they were made
//   nblocks   node blocks held; the first has 101 nodes (node 0 the sentinel), the later ones
//             100, 200, 400, ... nodes
//   free      the first free node, or null; a free node's first pointer-sized word holds the
//             next free node
//   capacity  nodes besides the sentinel: 100, 200, 400, ...
//   count     queued nodes
// Every node is queued, free or held by the owner (taken with NewNode or popped and not yet
// given back with FreeNode). The pool grows only in NewNode, when no node is free: a heap
// block of twice the slots plus one more block pointer (the slots 0..count and the block list
// copied over), then a block of capacity new nodes linked in address order ahead of the free
// list. So pushes never grow the heap array: queued nodes never outnumber the capacity.
//
// The sifts are the pixel heap's (spots/pixel_heap.h): a push climbs while its key is strictly
// smaller than its parent's and never above slot 1 (so an equal parent stays above it, and a
// key below the sentinel's cannot leave the array); a pop sinks the last node towards the
// strictly smaller child (the left one on a tie) and stops where that child is not smaller.
//
// No destructor: the owner calls Release at the end and on every exit by exception, or guards
// the heap with `QelWorkGuard` (regions/work_stack.h). A failed growth leaves every block
// reachable from the heap, so Release still frees them all.
//
// `QelGrowthHeap`: the largest-first pixel heap of `QelGrowthEntry` records, keyed by the cost
// that the entry's cost pointer reaches at each comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "imaging/core/pixel_type.h"
#include "imaging/ops/spots/pixel_heap.h"
#include "services/kernel/exception.h"
#include "services/kernel/memory.h"

// A pixel of a distance flood: its squared distance to the flood's origin (the key), its
// label-plane pixel, its predecessor cell and its offset from the origin.
struct QelDistanceNode {
    QelLong key;
    QelLong* lab;
    void** pred;
    QelLong dx, dy;
};

// A pixel of a cost propagation: its accumulated cost (the key), its label-plane pixel, its
// predecessor cell, its cost pixel and its pixel of the input image.
struct QelCostNode {
    double key;
    QelLong* lab;
    void** pred;
    double* cost;
    const void* in;
};

template <class N>
struct QelPooledHeap {
    static_assert(std::is_trivially_copyable_v<N>, "pool nodes are plain records");
    static_assert(sizeof(N) >= sizeof(N*), "a free node holds the next one in its first word");

    using Key = std::remove_cv_t<decltype(N::key)>;

    // Nodes of the first block besides the sentinel.
    static constexpr std::uint64_t FirstCapacity = 100;

    N** heap;
    N** blocks;
    std::uint64_t nblocks;
    N* free;
    std::uint64_t capacity;
    std::uint64_t count;

    // The first heap block of 101 slots and one block pointer, and the first node block: node 0
    // the sentinel (slot 0), nodes 1..100 free in address order.
    void Init(const N& sentinel) {
        N** h = AllocateSlots(FirstCapacity + 1, 1);
        N* block;
        try {
            block = AllocateNodes(FirstCapacity + 1);
        } catch (...) {
            KvFree(h);
            throw;
        }
        heap = h;
        blocks = h + FirstCapacity + 1;
        blocks[0] = block;
        nblocks = 1;
        capacity = FirstCapacity;
        count = 0;
        block[0] = sentinel;
        heap[0] = block;
        free = LinkFree(block + 1, FirstCapacity, nullptr);
    }

    bool EmptyP() const { return count == 0; }
    N* Top() const { return heap[1]; }

    // A node to fill, taken from the free list (grown when empty). The node is held, not
    // queued: PushNode queues it, FreeNode gives it back.
    N* NewNode() {
        if (free == nullptr) Grow();
        N* n = free;
        free = NextFree(n);
        return n;
    }
    // Queues a node taken with NewNode, whose key is set.
    void PushNode(N* n) { detail::HeapRise<Order>(heap, ++count, n, KeyReader{}); }
    void Push(const N& value) {
        N* n = NewNode();
        *n = value;
        PushNode(n);
    }
    // Takes the node of slot 1 out of the heap; it stays held until FreeNode. The caller has
    // tested EmptyP.
    N* Pop() {
        N* n = heap[1];
        --count;
        detail::HeapSink<Order>(heap, count, KeyReader{});
        return n;
    }
    // Back to the head of the free list.
    void FreeNode(N* n) {
        std::memcpy(static_cast<void*>(n), &free, sizeof free);
        free = n;
    }

    // Frees the node blocks in the order they were made, then the heap block (which holds the
    // block list). The heap must not be used again.
    void Release() {
        for (std::uint64_t i = 0; i < nblocks; ++i) KvFree(blocks[i]);
        KvFree(heap);
        heap = blocks = nullptr;
        nblocks = capacity = count = 0;
        free = nullptr;
    }

private:
    using Order = detail::HeapSmaller<Key>;
    struct KeyReader {
        Key operator()(const N* n) const { return n->key; }
    };

    static N* NextFree(const N* n) {
        N* next;
        std::memcpy(&next, static_cast<const void*>(n), sizeof next);
        return next;
    }
    // Links n nodes from first on in address order, the last to tail; returns first.
    static N* LinkFree(N* first, std::uint64_t n, N* tail) {
        for (std::uint64_t i = 0; i + 1 < n; ++i) {
            N* next = first + i + 1;
            std::memcpy(static_cast<void*>(first + i), &next, sizeof next);
        }
        std::memcpy(static_cast<void*>(first + n - 1), &tail, sizeof tail);
        return first;
    }

    static N** AllocateSlots(std::uint64_t slots, std::uint64_t pointers) {
        if (slots > SIZE_MAX / sizeof(N*) - pointers)
            throw KvExcepOutOfMemory("OutOfMemory (%zu)", SIZE_MAX);
        return static_cast<N**>(KvMAlloc((slots + pointers) * sizeof(N*)));
    }
    static N* AllocateNodes(std::uint64_t n) {
        if (n > SIZE_MAX / sizeof(N)) throw KvExcepOutOfMemory("OutOfMemory (%zu)", SIZE_MAX);
        return static_cast<N*>(KvMAlloc(n * sizeof(N)));
    }

    // Doubles the capacity: the new heap block first (the old one freed once copied), then the
    // node block. If the node block cannot be had, the heap keeps the larger array, the old
    // capacity and every block, and the next NewNode tries again.
    void Grow() {
        if (capacity > (SIZE_MAX - 1) / 2) throw KvExcepOutOfMemory("OutOfMemory (%zu)", SIZE_MAX);
        const std::uint64_t slots = 2 * capacity + 1;
        N** h = AllocateSlots(slots, nblocks + 1);
        std::memcpy(static_cast<void*>(h), heap, (count + 1) * sizeof(N*));
        std::memcpy(static_cast<void*>(h + slots), blocks, nblocks * sizeof(N*));
        KvFree(heap);
        heap = h;
        blocks = h + slots;
        N* block = AllocateNodes(capacity);
        blocks[nblocks] = block;
        ++nblocks;
        free = LinkFree(block, capacity, free);
        capacity *= 2;
    }
};

// Releases a pooled heap, so that `QelWorkGuard` guards it like the other work structures.
template <class N>
void QelFreeWorkStack(QelPooledHeap<N>* heap) {
    heap->Release();
}

// A pixel queued for growth: its label-plane pixel, its cost pixel (the key is read through
// it) and the label it will take.
struct QelGrowthEntry {
    QelLong* lab;
    const double* cost;
    QelLong label;
};

using QelGrowthHeap = QelPixelHeap<double, QelGrowthEntry, QelKeyThrough<&QelGrowthEntry::cost>>;
