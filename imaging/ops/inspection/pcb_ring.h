// The first-in-first-out ring of the breadth-first fiducial fills (PCBFiducials2): one block of
// n slots from the counted allocator, with a read and a write position.
//
//   put     advances the write position (wrapping from the last slot to the first), then stores
//   get     advances the read position the same way, then reads
//   empty   read = write
//   full    advancing the write position would make it equal the read position, so a ring of
//           n slots holds n - 1 entries; a put into a full ring first doubles it
//   double  a block of 2n slots: the slots from the block start to the write position keep
//           their place, the slots from the read position to the old end move to the end of the
//           new block and the read position moves with them, and the old block is freed.
//           When the entries do not wrap (the read position at the block start, the write
//           position at its end) every slot keeps its place: moving them too would leave a
//           second copy of them to be read.
// A failed doubling (KvExcepOutOfMemory) leaves the ring as it was. The destructor frees the
// block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "services/kernel/exception.h"
#include "services/kernel/memory.h"

namespace detail {

template <class T>
class PcbRing {
    static_assert(std::is_trivially_copyable_v<T>, "ring entries are plain records");

public:
    // n slots (at least two, so that one entry fits).
    explicit PcbRing(std::size_t n) : m_Slots(n < 2 ? 2 : n) {
        m_Base = Allocate(m_Slots);
        m_Read = m_Write = m_Base;
    }
    PcbRing(const PcbRing&) = delete;
    PcbRing& operator=(const PcbRing&) = delete;
    ~PcbRing() { KvFree(m_Base); }

    bool EmptyP() const { return m_Read == m_Write; }
    // Slots of the block, one more than the entries it can hold.
    std::size_t Capacity() const { return m_Slots; }
    std::size_t Size() const {
        const std::ptrdiff_t d = m_Write - m_Read;
        return static_cast<std::size_t>(d >= 0 ? d : d + static_cast<std::ptrdiff_t>(m_Slots));
    }

    void Put(const T& entry) {
        T* next = Advance(m_Write);
        if (next == m_Read) {
            Double();
            next = m_Write + 1;  // the new block has free slots right after the write position
        }
        m_Write = next;
        *m_Write = entry;
    }
    // The oldest entry, removed. The caller has tested EmptyP.
    T Get() {
        m_Read = Advance(m_Read);
        return *m_Read;
    }

private:
    static T* Allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw KvExcepOutOfMemory("OutOfMemory (%zu)", SIZE_MAX);
        return static_cast<T*>(KvMAlloc(n * sizeof(T)));
    }
    T* Advance(T* p) const { return p + 1 == m_Base + m_Slots ? m_Base : p + 1; }

    void Double() {
        if (m_Slots > SIZE_MAX / 2) throw KvExcepOutOfMemory("OutOfMemory (%zu)", SIZE_MAX);
        const std::size_t slots = 2 * m_Slots;
        T* block = Allocate(slots);
        const std::size_t write = static_cast<std::size_t>(m_Write - m_Base);
        const std::size_t read = static_cast<std::size_t>(m_Read - m_Base);
        std::memcpy(block, m_Base, (write + 1) * sizeof(T));
        std::size_t newRead = read;
        if (read > write) {
            const std::size_t tail = m_Slots - read;
            newRead = slots - tail;
            std::memcpy(block + newRead, m_Base + read, tail * sizeof(T));
        }
        KvFree(m_Base);
        m_Base = block;
        m_Slots = slots;
        m_Write = block + write;
        m_Read = block + newRead;
    }

    std::size_t m_Slots;
    T* m_Base;
    T* m_Read;   // the slot read last
    T* m_Write;  // the slot written last
};

}  // namespace detail
