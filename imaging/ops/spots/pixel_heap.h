// `QelPixelHeap<T, Entry, Key>`: the priority queue through which floods visit pixels in grey
// order (the region trees of spot detection, the volume and contrast-driven openings, the
// seeded reflection growth). A 1-based binary heap of small plain records copied by value.
//
//   T      the key's type: unsigned char, short and long compare as integers, double as IEEE
//   Entry  the owner's record: a pointer to the key pixel and one to three payload pointers, or
//          whatever the owner keeps; the heap copies it whole and reads only its key
//   Key    how the key is read from an entry, afresh at every comparison: `QelKeyThrough<&E::f>`
//          reads the pixel that field f points to (the first field for the region trees, the
//          second for the volume operators), `QelKeyIn<&E::f>` a value stored in the entry
//
// Layout (the owner may read it inline): `entries` is one block from the counted allocator of
// capacity + 1 slots; slot 0 holds the owner's sentinel, slots 1..count the queued entries (the
// children of slot i are 2i and 2i + 1). The sentinel's key is the far end of the heap's order
// (a larger-first heap gets the largest value of T), so a rising entry normally stops below it;
// the rise also ends at slot 1 whatever the key, so a key beyond the sentinel (an infinity, a
// NaN) is queued like any other instead of climbing out of the block.
//
// One heap keeps one order for its life: push and pop with PushMax/PopMax (largest key on top)
// or PushMin/PopMin (smallest key on top).
//   push  when count = capacity, the block grows to 2 x capacity + 1 slots (slot 0 and the entries
//         copied, capacity doubled); the entry goes to slot count + 1 and rises while its key is
//         strictly better than its parent's, so it stops below an equal parent
//   pop   the last entry sinks from slot 1, each level towards the child whose key comes first
//         (the right child only when strictly first, so the left one wins a tie) and stops at the
//         first level where that child's key is not strictly better than its own
// There is no insertion counter: among equal keys the order is whatever these rules give.
// The rise and the sink (`detail::HeapRise`, `detail::HeapSink`) also order the node pointers
// of the pooled heaps (watershed/pooled_heap.h).
//
// No destructor: the owner releases the block with `QelFreeWorkStack` (the block is the first
// field, as in a work stack), or guards it with `QelWorkGuard` (regions/work_stack.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "services/kernel/exception.h"
#include "services/kernel/memory.h"

// Key access: the value that an entry's pointer field points to.
template <auto Field>
struct QelKeyThrough {
    template <class Entry>
    static auto Get(const Entry& e) {
        return *(e.*Field);
    }
};

// Key access: a value stored in the entry.
template <auto Field>
struct QelKeyIn {
    template <class Entry>
    static auto Get(const Entry& e) {
        return e.*Field;
    }
};

// The region trees' 16-byte entry: the key pixel and one payload pointer (a label cell).
template <class T>
struct QelPixelEntry {
    const T* pixel;
    void* data;
};

namespace detail {

// "a comes strictly before b" in each order of a heap.
template <class T>
struct HeapLarger {
    static bool Before(T a, T b) { return a > b; }
};
template <class T>
struct HeapSmaller {
    static bool Before(T a, T b) { return a < b; }
};

// The rules of the 1-based heaps, on slots whose entries are whatever the owner keeps (records,
// node pointers); key(entry) reads an entry's key afresh.
//
// The rise of a push: e, the new entry of slot hole (the new count), climbs while its key comes
// strictly before its parent's, never above slot 1.
template <class Order, class Entry, class KeyOf>
inline void HeapRise(Entry* slots, std::uint64_t hole, const Entry& e, KeyOf key) {
    const auto k = key(e);
    while (hole > 1 && Order::Before(k, key(slots[hole / 2]))) {
        slots[hole] = slots[hole / 2];
        hole /= 2;
    }
    slots[hole] = e;
}

// The sink of a pop: slot 1 has been taken and count lowered; the entry of slot count + 1 (the
// last one before the pop) sinks from slot 1.
template <class Order, class Entry, class KeyOf>
inline void HeapSink(Entry* slots, std::uint64_t count, KeyOf key) {
    const Entry last = slots[count + 1];
    std::uint64_t hole = 1;
    if (count >= 2) {
        const auto k = key(last);
        for (std::uint64_t child = 2; child <= count; child *= 2) {
            // The next level's pair is among this pair's four children: asking for them now
            // overlaps the misses of a heap larger than the caches with this level's work.
            const std::uint64_t next = 2 * child;
            if (next <= count) {
                __builtin_prefetch(slots + next);
                __builtin_prefetch(slots + std::min(next + 3, count));
            }
            // The right child without a branch on the keys: slot count + 1 still holds the entry
            // being placed, so reading it stays inside the block.
            const bool right = Order::Before(key(slots[child + 1]), key(slots[child]));
            child += static_cast<std::uint64_t>(right & (child != count));
            if (!Order::Before(key(slots[child]), k)) break;
            slots[hole] = slots[child];
            hole = child;
        }
    }
    slots[hole] = last;
}

// The two orders as floods use them: a larger-first heap whose sentinel is the largest value of
// T (floods going down from maxima), a smaller-first one whose sentinel is the lowest.
struct HeapDown {
    template <class H, class E>
    static void Push(H& h, const E& e) {
        h.PushMax(e);
    }
    template <class H>
    static void Pop(H& h) {
        h.PopMax();
    }
    template <class T>
    static constexpr T Sentinel() {
        return std::numeric_limits<T>::max();
    }
};
struct HeapUp {
    template <class H, class E>
    static void Push(H& h, const E& e) {
        h.PushMin(e);
    }
    template <class H>
    static void Pop(H& h) {
        h.PopMin();
    }
    template <class T>
    static constexpr T Sentinel() {
        return std::numeric_limits<T>::lowest();
    }
};

}  // namespace detail

template <class T, class Entry = QelPixelEntry<T>, class Key = QelKeyThrough<&Entry::pixel>>
struct QelPixelHeap {
    static_assert(std::is_trivially_copyable_v<Entry>, "heap entries are plain records");

    // The first block's capacity of the floods.
    static constexpr std::uint64_t DefaultCapacity = 100;

    Entry* entries;
    std::uint64_t capacity;
    std::uint64_t count;

    // An empty heap of the given capacity (at least one) with the sentinel in slot 0.
    void Init(std::uint64_t n, const Entry& sentinel) {
        n = n ? n : 1;
        entries = Allocate(n + 1);
        capacity = n;
        count = 0;
        entries[0] = sentinel;
    }
    void Init(const Entry& sentinel) { Init(DefaultCapacity, sentinel); }

    bool EmptyP() const { return count == 0; }
    // Slot 1, queued or not: after the last pop it still holds the entry popped last.
    const Entry& Top() const { return entries[1]; }
    void Clear() { count = 0; }

    void PushMax(const Entry& e) { Push<detail::HeapLarger<T>>(e); }
    void PushMin(const Entry& e) { Push<detail::HeapSmaller<T>>(e); }
    // Remove slot 1; the caller has copied it and tested EmptyP.
    void PopMax() { Pop<detail::HeapLarger<T>>(); }
    void PopMin() { Pop<detail::HeapSmaller<T>>(); }

    static T KeyOf(const Entry& e) { return static_cast<T>(Key::Get(e)); }

private:
    static Entry* Allocate(std::uint64_t slots) {
        if (slots > SIZE_MAX / sizeof(Entry))
            throw KvExcepOutOfMemory("OutOfMemory (%zu)", SIZE_MAX);
        return static_cast<Entry*>(KvMAlloc(slots * sizeof(Entry)));
    }

    struct KeyReader {
        T operator()(const Entry& e) const { return KeyOf(e); }
    };

    template <class Order>
    void Push(const Entry& e) {
        if (count >= capacity) {
            Entry* block = Allocate(2 * capacity + 1);
            std::memcpy(static_cast<void*>(block), entries, (count + 1) * sizeof(Entry));
            KvFree(entries);
            entries = block;
            capacity *= 2;
        }
        detail::HeapRise<Order>(entries, ++count, e, KeyReader{});
    }

    template <class Order>
    void Pop() {
        --count;
        detail::HeapSink<Order>(entries, count, KeyReader{});
    }
};

// Releases a pixel heap's block; the heap must not be used again.
template <class T, class Entry, class Key>
void QelFreeWorkStack(QelPixelHeap<T, Entry, Key>* heap) {
    KvFree(heap->entries);
    heap->entries = nullptr;
    heap->capacity = heap->count = 0;
}
