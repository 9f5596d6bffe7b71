// The small entries of the floods served by (key, push number): a 32-bit index that finds the
// pixel in every image of the call (they are laid out alike, see detail::flood::LaidOutAs), the
// key and the push number packed so that they order as the pair does. The heap is sifted
// through at every push and pop, so 16 bytes an entry instead of pixel references and a key
// read through them; rasters hold fewer than 2^31 pixels and a flood pushes a pixel at most
// once, so index and push number both fit 32 bits.
//
//   `IndexHeap<K>`  a `QelFloodHeap` of these entries for K = QelLong or double, its push
//                   counter from the given start (1 for the watersheds, 0 for the dynamics)
//   `KeyEntry<K>`   key, index and label: the entries of the key heaps (`IndexKeyHeap<K>`)
#pragma once

#include <bit>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "imaging/core/pixel_type.h"
#include "imaging/ops/watershed/flood_queues.h"

namespace detail::flood {

// 32-bit keys: the key and the push number in one 64-bit word, which orders as the pair does.
// The label rides along in the room the word leaves.
struct LongEntry {
    std::uint64_t place;
    std::uint32_t index;
    QelLong label;

    static LongEntry Make(QelLong key, std::uint32_t index, QelLong label) {
        return {std::uint64_t(std::uint32_t(key) ^ 0x80000000u) << 32, index, label};
    }
    std::uint32_t Index() const { return index; }
};
struct LongOrder {
    static std::uint64_t Get(const LongEntry& e) { return e.place; }
    static void Number(LongEntry& e, std::uint64_t n) { e.place |= n; }
    template <class Entry>
    static Entry Sentinel() {  // the lowest key, number 1
        return {1, 0, 0};
    }
};

// Double keys: the key's bits turned so that they order as unsigned integers (-0 taken as +0,
// so that the two stay equal; a NaN lands beyond an infinity, a negative one below minus
// infinity), then the push number and the index in one word; the two words order as one
// 128-bit integer, without branches. There is no room for a label.
struct DoubleEntry {
    std::uint64_t key;
    std::uint64_t orderIndex;

    static std::uint64_t Ordered(double key) {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(key + 0.0);
        return bits ^ (bits >> 63 ? ~std::uint64_t{0} : std::uint64_t{1} << 63);
    }
    static DoubleEntry Make(double key, std::uint32_t index, QelLong = 0) {
        return {Ordered(key), index};
    }
    std::uint32_t Index() const { return static_cast<std::uint32_t>(orderIndex); }
};
struct DoubleOrder {
    static unsigned __int128 Get(const DoubleEntry& e) {
        return (static_cast<unsigned __int128>(e.key) << 64) | e.orderIndex;
    }
    static void Number(DoubleEntry& e, std::uint64_t n) { e.orderIndex |= n << 32; }
    template <class Entry>
    static Entry Sentinel() {  // the lowest finite key, number 1
        return {DoubleEntry::Ordered(std::numeric_limits<double>::lowest()),
                std::uint64_t{1} << 32};
    }
};

// Lowest key first, and among equal keys the entry pushed first. The label given to a push is
// kept for 32-bit keys only (Label); double floods keep their labels elsewhere.
template <class K>
class IndexHeap {
    static constexpr bool Long = std::is_same_v<K, QelLong>;
    using Entry = std::conditional_t<Long, LongEntry, DoubleEntry>;
    using Order = std::conditional_t<Long, LongOrder, DoubleOrder>;

public:
    explicit IndexHeap(std::uint64_t firstCounter) { m_Heap.Init(firstCounter); }
    IndexHeap(const IndexHeap&) = delete;
    IndexHeap& operator=(const IndexHeap&) = delete;
    ~IndexHeap() { QelFreeWorkStack(&m_Heap); }

    void Push(std::uint32_t index, K key, QelLong label = 0) {
        m_Heap.Push(Entry::Make(key, index, label));
    }
    bool EmptyP() const { return m_Heap.EmptyP(); }
    std::uint32_t TopIndex() const { return m_Heap.Top().Index(); }
    QelLong TopLabel() const requires Long { return m_Heap.Top().label; }
    // Removes the top entry; the caller has read it and tested EmptyP.
    void Pop() { m_Heap.Pop(); }

private:
    QelFloodHeap<K, Entry, Order> m_Heap;
};

// The entry of the key heaps (`QelKeyHeap`, no push number) of the floods that re-queue a
// pixel when its key drops: the key, the pixel's index and the label it spreads.
template <class K>
struct KeyEntry {
    K key;
    std::uint32_t index;
    QelLong label;
};
template <class K>
using IndexKeyHeap = QelKeyHeap<K, KeyEntry<K>, QelKeyIn<&KeyEntry<K>::key>>;

}  // namespace detail::flood
