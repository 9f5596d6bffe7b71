// `QelWorkStack<T>`: the last-in-first-out stack on which flood fills and region walks keep the
// pixels still to visit (labelling, region growing, blobs, regional extrema, the volume and
// area operators, the region trees, skeletons and junctions...). Entries are the owner's plain
// records: a pixel address, an address and its coordinates, a few pointers.
//
// Layout and invariants, which owners may also work on inline:
//   base  first slot of one block from the counted allocator
//   end   one past the block's last slot
//   top   the last pushed entry; base - 1 when the stack is empty
//   base <= top + 1 <= end, and the entries base..top are live.
// A push that would move top onto end first grows the block: a new block of twice the slots
// (at least one), the whole old block copied to its start, top kept at the same index, the old
// block freed. There is no shrinking; a drained stack keeps its block until it is released.
//
// The structure has no destructor: whoever owns it releases it with `QelFreeWorkStack` when done
// and on every exit by exception. `QelWorkGuard` does both for a stack, a `QelWorkQueue` or a
// `QelPixelHeap`:
//
//     QelWorkStack<LocalPosition<T>> stack(10000);
//     QelWorkGuard guard(stack);
//     stack.Push({p, mark});
//     while (!stack.EmptyP()) { LocalPosition<T> u = stack.Pop(); ... }
//
// A failed growth (KvExcepOutOfMemory) leaves the stack as it was before that push.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

#include "services/kernel/exception.h"
#include "services/kernel/memory.h"

template <class T>
struct QelWorkStack {
    static_assert(std::is_trivially_destructible_v<T>, "work stack entries are plain records");

    T* base;
    T* end;
    T* top;

    // A block of n slots, empty.
    explicit QelWorkStack(unsigned int n) {
        base = Allocate(n);
        end = base + n;
        top = base - 1;
    }

    bool EmptyP() const { return top < base; }
    std::size_t Size() const { return static_cast<std::size_t>(top + 1 - base); }
    std::size_t Capacity() const { return static_cast<std::size_t>(end - base); }

    void Push(const T& entry) { ::new (static_cast<void*>(PushSlot())) T(entry); }
    // One slot more on top, for the caller to fill; valid until the next push.
    T* PushSlot() {
        if (top + 1 >= end) Grow();
        return ++top;
    }
    // Room for n more entries without a growth; grows by doubling as pushes would. Lets an owner
    // write up to n entries above top before moving top over them.
    void Reserve(std::size_t n) {
        while (Capacity() - Size() < n) Grow();
    }
    // The top entry, removed. The caller has tested EmptyP.
    T Pop() { return *top--; }
    T& Top() { return *top; }
    // Drops every entry, keeping the block.
    void Clear() { top = base - 1; }

private:
    static T* Allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw KvExcepOutOfMemory("OutOfMemory (%zu)", SIZE_MAX);
        return static_cast<T*>(KvMAlloc(n * sizeof(T)));
    }
    void Grow() {
        const std::size_t slots = Capacity();
        const std::size_t grown = slots ? 2 * slots : 1;
        T* block = Allocate(grown);
        std::uninitialized_copy(base, end, block);
        const std::ptrdiff_t index = top - base;
        KvFree(base);
        base = block;
        end = block + grown;
        top = block + index;
    }
};

// Releases a work stack's block (a null block is ignored); the stack must not be used again.
template <class T>
void QelFreeWorkStack(QelWorkStack<T>* stack) {
    KvFree(stack->base);
    stack->base = stack->end = stack->top = nullptr;
}

// Releases a work structure when the scope it was made in ends, by return or by exception:
// `QelFreeWorkStack` for a work stack or a pixel heap, `QelFreeWorkQueue` for a work queue.
template <class S>
class QelWorkGuard {
public:
    explicit QelWorkGuard(S& work) : m_Work(work) {}
    QelWorkGuard(const QelWorkGuard&) = delete;
    QelWorkGuard& operator=(const QelWorkGuard&) = delete;
    ~QelWorkGuard() {
        if constexpr (requires { QelFreeWorkQueue(&m_Work); })
            QelFreeWorkQueue(&m_Work);
        else
            QelFreeWorkStack(&m_Work);
    }

private:
    S& m_Work;
};
