// `QelWorkQueue<T>`: the first-in-first-out queue of the breadth-first walks (zones of
// influence, geodesic distances, junction counts, the skeleton experiments). Entries are pixel
// addresses or small plain records; owners often queue a null address as a separator between
// waves, which comes out in its place like any other entry.
//
// The queue is a chain of blocks from the counted allocator, each one link word (the next
// block's address, written when that block is taken) followed by n slots of T; n is the owner's
// choice (1,000 for most walks, 500 for the simplest junction count) and fixed for the queue's
// life. An entry never moves once written, so its address stays valid until it is removed.
//
//   append  stores at the write position; when that was the tail block's last slot, a new block
//           is linked behind it and writing goes on at its first slot (so n appends to a new
//           queue already link a second block)
//   remove  takes the entry at the read position; when that was the head block's last slot,
//           reading moves to the linked block and the old head block is freed
//   empty   read position = write position
//   reset   frees every block but the tail block, both positions back at its first slot
// Memory in use is the live entries rounded up to whole blocks plus the block being written.
//
// No destructor, like `QelWorkStack`: the owner releases the chain with `QelFreeWorkQueue`,
// when done and on every exit by exception (`QelWorkGuard` of work_stack.h does it). A failed
// block allocation (KvExcepOutOfMemory) leaves the queue as it was before that append.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "services/kernel/exception.h"
#include "services/kernel/memory.h"

template <class T>
struct QelWorkQueue {
    static_assert(std::is_trivially_copyable_v<T>, "work queue entries are plain records");

    // Slots are placed after the link word, aligned for T.
    static constexpr std::size_t SlotsOffset =
        (sizeof(void*) + alignof(T) - 1) / alignof(T) * alignof(T);

    std::size_t blockSlots;  // n, slots per block
    void* headBlock;         // block being read
    T* read;                 // next entry to remove
    T* headEnd;              // one past the head block's last slot
    void* tailBlock;         // block being written
    T* write;                // where the next entry goes
    T* tailEnd;              // one past the tail block's last slot

    // One block of n slots (at least one), empty.
    explicit QelWorkQueue(unsigned int n) : blockSlots(n ? n : 1) {
        headBlock = tailBlock = NewBlock();
        read = write = Slots(tailBlock);
        headEnd = tailEnd = read + blockSlots;
    }

    bool EmptyP() const { return read == write; }

    void Append(const T& entry) {
        if (write + 1 == tailEnd) {
            // The block is full after this entry: take the next one first, so that a failed
            // allocation leaves the queue unchanged.
            void* block = NewBlock();
            *write = entry;
            Link(tailBlock) = block;
            tailBlock = block;
            write = Slots(block);
            tailEnd = write + blockSlots;
        } else {
            *write++ = entry;
        }
    }

    // The oldest entry, removed. The caller has tested EmptyP.
    T Remove() {
        const T entry = *read++;
        if (read == headEnd) {
            void* next = Link(headBlock);
            KvFree(headBlock);
            headBlock = next;
            read = Slots(next);
            headEnd = read + blockSlots;
        }
        return entry;
    }

    // Empties the queue for a new walk, keeping only the tail block.
    void Reset() {
        FreeUpTo(tailBlock);
        headBlock = tailBlock;
        read = write = Slots(tailBlock);
        headEnd = tailEnd;
    }

    // Frees every block from the head up to (not including) last.
    void FreeUpTo(void* last) {
        for (void* block = headBlock; block && block != last;) {
            void* next = Link(block);
            KvFree(block);
            block = next;
        }
    }

    static void*& Link(void* block) { return *static_cast<void**>(block); }
    static T* Slots(void* block) {
        return reinterpret_cast<T*>(static_cast<unsigned char*>(block) + SlotsOffset);
    }

private:
    void* NewBlock() const {
        if (blockSlots > (SIZE_MAX - SlotsOffset) / sizeof(T))
            throw KvExcepOutOfMemory("OutOfMemory (%zu)", SIZE_MAX);
        void* block = KvMAlloc(SlotsOffset + blockSlots * sizeof(T));
        Link(block) = nullptr;
        return block;
    }
};

// Releases every block of the chain; the queue must not be used again.
template <class T>
void QelFreeWorkQueue(QelWorkQueue<T>* queue) {
    queue->FreeUpTo(nullptr);
    queue->headBlock = queue->tailBlock = nullptr;
    queue->read = queue->write = queue->headEnd = queue->tailEnd = nullptr;
}
