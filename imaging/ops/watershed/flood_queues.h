// The queues that serve the pixels of the watershed floods, lowest key first. Each belongs to one
// call of one operation on one thread: made after the checks and the result, filled by the
// start-up sweep, drained by the flood, released before the call returns (or by its guard when
// an exception leaves it). Memory comes from the counted allocator.
//
//   `QelBucketQueue<Entry>`   grey levels of one or two bytes: one first-in first-out queue per
//                             level of [lo, hi], the entries' level given at the push
//   `QelFloodHeap<K, Entry>`  32-bit and double keys with a push order: among equal keys the
//                             entry pushed first comes first
//   `QelKeyHeap<K, Entry>`    32-bit and double keys without a push order: among equal keys the
//                             sifting rules of `QelPixelHeap` decide
//
// The two heaps are `QelPixelHeap`s (spots/pixel_heap.h), released with `QelWorkGuard` or
// `QelFreeWorkStack`; the bucket queue releases its blocks itself.
//
// Keys the order cannot place (a NaN, or minus infinity below a sentinel's key) never rise past
// slot 1; where they land is left to the sifting, and every entry pushed is still popped once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "imaging/core/pixel_type.h"
#include "imaging/ops/regions/work_stack.h"
#include "imaging/ops/spots/pixel_heap.h"
#include "services/kernel/exception.h"
#include "services/kernel/memory.h"

// One level queue per grey level, each a chain of blocks of 100 entries: a block is chained
// behind the level's write block as soon as its 100th entry is written, and leaves the chain
// when its 100th entry is taken. The current level starts at hi and only a push lowers it;
// a take raises it past empty levels, so it always serves the lowest level that holds an entry,
// and within a level the entries in the order they came.
//
// Blocks are taken when a level first needs one, and a block that leaves a chain (or a level
// that empties) goes to a spare list for the next level that needs one, so memory follows the
// entries waiting, not the width of [lo, hi]; the spare blocks go back at the end.
template <class Entry>
class QelBucketQueue {
    static_assert(std::is_trivially_copyable_v<Entry>, "queue entries are plain records");

public:
    static constexpr int BlockEntries = 100;

    // An empty queue over the levels lo..hi (lo <= hi).
    QelBucketQueue(int lo, int hi) : m_Lo(lo), m_Top(hi - lo), m_Current(hi - lo) {
        const std::size_t n = static_cast<std::size_t>(m_Top) + 1;
        m_Levels = static_cast<Level*>(KvMAlloc(n * sizeof(Level)));
        for (std::size_t i = 0; i < n; ++i) m_Levels[i] = Level{};
    }
    QelBucketQueue(const QelBucketQueue&) = delete;
    QelBucketQueue& operator=(const QelBucketQueue&) = delete;
    ~QelBucketQueue() {
        for (int i = 0; i <= m_Top; ++i) {
            for (Block* b = m_Levels[i].readBlock; b;) {
                Block* next = b->next;
                KvFree(b);
                b = next;
            }
        }
        KvFree(m_Levels);
        while (m_Spare) {
            Block* next = m_Spare->next;
            KvFree(m_Spare);
            m_Spare = next;
        }
    }

    // Appends the entry to its level's queue; level is a value of [lo, hi].
    void Push(const Entry& entry, int level) {
        const int i = level - m_Lo;
        Level& l = m_Levels[i];
        if (!l.write) {
            Block* b = TakeBlock();
            l.readBlock = l.writeBlock = b;
            l.read = l.write = b->slots;
        }
        if (l.write + 1 == l.writeBlock->slots + BlockEntries) {
            // The 100th entry: its successor is taken first, so that a failed allocation leaves
            // the queue as it was.
            Block* b = TakeBlock();
            *l.write = entry;
            l.writeBlock->next = b;
            l.writeBlock = b;
            l.write = b->slots;
        } else {
            *l.write++ = entry;
        }
        if (i < m_Current) m_Current = i;
    }

    // The first entry of the lowest level that holds one, removed; false when the queue is
    // empty.
    bool Take(Entry& entry) {
        Level* l = &m_Levels[m_Current];
        while (l->read == l->write) {
            if (m_Current == m_Top) return false;
            l = &m_Levels[++m_Current];
        }
        entry = *l->read++;
        if (l->read == l->readBlock->slots + BlockEntries) {
            Block* next = l->readBlock->next;
            GiveBlock(l->readBlock);
            l->readBlock = next;
            l->read = next->slots;
        }
        if (l->read == l->write) {
            // Emptied: its one block goes spare, and the level starts afresh at its next push.
            GiveBlock(l->readBlock);
            *l = Level{};
        }
        return true;
    }

    bool EmptyP() const {
        for (int i = m_Current; i <= m_Top; ++i)
            if (m_Levels[i].read != m_Levels[i].write) return false;
        return true;
    }

    // For tests: the blocks in the chain of a level, and the blocks spare.
    int LevelBlocks(int level) const {
        int n = 0;
        for (const Block* b = m_Levels[level - m_Lo].readBlock; b; b = b->next) ++n;
        return n;
    }
    int SpareBlocks() const {
        int n = 0;
        for (const Block* b = m_Spare; b; b = b->next) ++n;
        return n;
    }

private:
    struct Block {
        Block* next;
        Entry slots[BlockEntries];
    };
    // A level without a block has every field null.
    struct Level {
        Block* readBlock;
        Entry* read;
        Block* writeBlock;
        Entry* write;
    };

    Block* TakeBlock() {
        Block* b = m_Spare;
        if (b)
            m_Spare = b->next;
        else
            b = static_cast<Block*>(KvMAlloc(sizeof(Block)));
        b->next = nullptr;
        return b;
    }
    void GiveBlock(Block* b) {
        b->next = m_Spare;
        m_Spare = b;
    }

    Level* m_Levels;
    Block* m_Spare = nullptr;
    int m_Lo;
    int m_Top;      // hi - lo
    int m_Current;  // the current level - lo
};

// The key of a flood-heap entry: its value and its push number, in that order of importance.
// Push numbers are unique within a heap, so two entries never compare equal.
template <class K, class N = std::uint64_t>
struct QelFloodOrder {
    K key;
    N order;
    friend bool operator<(const QelFloodOrder& a, const QelFloodOrder& b) {
        return a.key < b.key || (a.key == b.key && a.order < b.order);
    }
};

// How a flood heap reads, numbers and makes its entries. This one uses the fields `key` (K) and
// `order` (an unsigned integer wide enough for the call's pushes); an owner that packs its
// entries gives a class of its own with the same three members (see wsh_inst.cpp).
template <class K>
struct QelFloodFields {
    // The entry's place in the order: a value with <, unique per entry.
    template <class Entry>
    static auto Get(const Entry& e) {
        return QelFloodOrder<K, decltype(e.order)>{e.key, e.order};
    }
    // Gives the entry its push number.
    template <class Entry>
    static void Number(Entry& e, std::uint64_t n) {
        e.order = static_cast<decltype(e.order)>(n);
    }
    // No pixel, the lowest key of K, number 1.
    template <class Entry>
    static Entry Sentinel() {
        Entry s{};
        s.key = std::numeric_limits<K>::lowest();
        s.order = 1;
        return s;
    }
};

namespace detail {
template <class Entry, class Order>
using FloodPlace = decltype(Order::Get(std::declval<const Entry&>()));
}

// A smaller-first `QelPixelHeap` over (key, push number): slot 0 holds the sentinel (no pixel,
// the lowest key of K, number 1), the first block holds 1000 entries and doubles when full. The
// push counter starts at the given value and is incremented before each push, whose entry takes
// it as its number: from 1 the first entry gets 2 (the watersheds), from 0 it gets 1 (the
// dynamics). Entry: by default a plain record with the fields `key` (K) and `order`
// (std::uint64_t, or narrower where the call's pushes fit).
template <class K, class Entry, class Order = QelFloodFields<K>>
struct QelFloodHeap : QelPixelHeap<detail::FloodPlace<Entry, Order>, Entry, Order> {
    using Base = QelPixelHeap<detail::FloodPlace<Entry, Order>, Entry, Order>;
    static constexpr std::uint64_t FirstCapacity = 1000;

    std::uint64_t counter;

    void Init(std::uint64_t firstCounter = 1) {
        Base::Init(FirstCapacity, Order::template Sentinel<Entry>());
        counter = firstCounter;
    }
    // Numbers the entry and queues it.
    void Push(Entry entry) {
        Order::Number(entry, ++counter);
        this->PushMin(entry);
    }
    // Removes slot 1; the caller has copied it (`Top`) and tested EmptyP.
    void Pop() { this->PopMin(); }
};

// The five-field entry of the key heaps: the label pixel, the input pixel, the pixel of the
// owner's working image (a cost, level or distance), the key and a label.
template <class K, class T = K>
struct QelKeyEntry {
    QelLong* labelPixel;
    const T* pixel;
    K* workPixel;
    K key;
    QelLong label;
};

// A smaller-first `QelPixelHeap` whose key is stored in the entry (`QelKeyIn`), without push
// numbers: strict comparisons, so equal keys leave in whatever order the sifting gives. K is
// QelLong (compared as 32-bit signed values) or double. `Init` makes the first block of 100
// entries and the sentinel (null pixels, the lowest key of K).
template <class K, class Entry = QelKeyEntry<K>, class Key = QelKeyIn<&Entry::key>>
struct QelKeyHeap : QelPixelHeap<K, Entry, Key> {
    void Init() {
        Entry sentinel{};
        sentinel.key = std::numeric_limits<K>::lowest();
        this->QelPixelHeap<K, Entry, Key>::Init(sentinel);
    }
    static void Push(QelKeyHeap& heap, const Entry& entry) { heap.PushMin(entry); }
    // Removes slot 1 after the caller has read it.
    static void Pop(QelKeyHeap& heap) { heap.PopMin(); }
};
