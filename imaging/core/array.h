// `QelArray<T>`: the image library's growable array of plain elements, one contiguous block
// from the counted allocator with a write end that advances as elements are appended, and a
// first index that need not be 0.
//
// Four pointers hold it: base (where index 0 is, or would be: element i is base[i]), end (one
// past the last element, where appending writes), data (the block and first element) and the
// capacity end. data <= end <= capacity end; base moves with the block, so indices survive a
// reallocation while element pointers do not. Elements are moved as bytes: nothing constructs
// or destroys them one by one. No member checks an index.
//
// Growth: when full, the capacity becomes 2 x capacity + 1000 (so the first Put allocates 1000);
// `Reserve` allocates exactly. Sizes are counted in 64 bits and a block beyond `MaxElements`
// is refused with KvExcepOutOfMemory before anything changes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "services/kernel/exception.h"
#include "services/kernel/memory.h"

// How `Put(v)` and `UnsafePut(v)` store an element: unchanged, unless an element type provides
// its own overload (found by argument-dependent lookup).
template <class T>
T QelArrayStored(const T& v) {
    return v;
}

namespace detail {
// The calling thread's comparison of the sort in progress (qsort passes no context).
void (*&QelSortSlot())();
}  // namespace detail

template <class T>
class QelArray {
    static_assert(std::is_trivially_copyable_v<T>, "array elements are moved as bytes");

public:
    // The most elements a block may hold: lengths and indices stay 32-bit quantities.
    static constexpr std::int64_t MaxElements = 0x7FFFFFFF;

    QelArray() = default;
    // n elements, uninitialised; first index 0.
    explicit QelArray(unsigned int n) { Allocate(0, n); }
    // Indices first to last, uninitialised; last = first - 1 gives an empty block.
    QelArray(int first, int last) { Allocate(first, std::int64_t(last) - first + 1); }
    // A block of exactly the other's length, its elements and first index.
    QelArray(const QelArray& other) { CopyFrom(other); }
    ~QelArray() { Free(); }

    QelArray& operator=(const QelArray& other) {
        // The same block (this includes two arrays without one): nothing to do.
        if (m_Data == other.m_Data) return *this;
        Free();
        CopyFrom(other);
        return *this;
    }

    // Exchanges the blocks of two arrays.
    void Swap(QelArray& other) noexcept {
        std::swap(m_Base, other.m_Base);
        std::swap(m_End, other.m_End);
        std::swap(m_Data, other.m_Data);
        std::swap(m_CapacityEnd, other.m_CapacityEnd);
    }

    T& operator[](int i) { return m_Base[i]; }
    T& operator[](unsigned int i) { return m_Base[i]; }
    T& operator[](std::int64_t i) { return m_Base[i]; }
    T& operator[](std::uint64_t i) { return m_Base[i]; }
    const T& operator[](int i) const { return m_Base[i]; }
    const T& operator[](unsigned int i) const { return m_Base[i]; }
    const T& operator[](std::int64_t i) const { return m_Base[i]; }
    const T& operator[](std::uint64_t i) const { return m_Base[i]; }

    T* GetBaseElements() { return m_Base; }
    const T* GetBaseElements() const { return m_Base; }
    T* GetStart() { return m_Data; }
    const T* GetStart() const { return m_Data; }
    T* GetEnd() { return m_End; }
    const T* GetEnd() const { return m_End; }
    int GetFirstIndex() const { return static_cast<int>(m_Data - m_Base); }
    int GetLastIndex() const { return static_cast<int>(m_End - m_Base - 1); }
    unsigned int GetLength() const { return static_cast<unsigned int>(m_End - m_Data); }
    // Elements the block holds, used or not.
    unsigned int GetCapacity() const { return static_cast<unsigned int>(m_CapacityEnd - m_Data); }
    int ElementIndex(const T* p) const { return static_cast<int>(p - m_Base); }

    // Appends an uninitialised element, growing when full; the caller fills it.
    T* Put() {
        if (m_End == m_CapacityEnd) Extend();
        return m_End++;
    }
    T* Put(const T& v) {
        // v may live in this array: take it before a growth moves it.
        const T stored = QelArrayStored(v);
        T* p = Put();
        *p = stored;
        return p;
    }
    // For loops that reserved their worst case: no capacity test.
    T* UnsafePut() { return m_End++; }
    T* UnsafePut(const T& v) {
        *m_End = QelArrayStored(v);
        return m_End++;
    }

    // Room for n more elements: when the free room is smaller, a block of exactly length + n.
    void Reserve(unsigned int n) {
        if (static_cast<unsigned int>(m_CapacityEnd - m_End) >= n) return;
        Reallocate(std::int64_t(GetLength()) + n);
    }

    // Length 0; the block and its capacity stay.
    void Clear() { m_End = m_Data; }
    // The caller moves the write end within the block.
    void SetEnd(T* p) { m_End = p; }

    // Sorts the elements in place with the C library's qsort (not stable).
    void Sort(int (*compare)(const T*, const T*)) {
        if (m_End == m_Data) return;
        // qsort takes no context: the comparison goes through this thread's slot.
        using Compare = int (*)(const T*, const T*);
        struct Trampoline {
            static int Call(const void* a, const void* b) {
                const auto f = reinterpret_cast<Compare>(detail::QelSortSlot());
                return f(static_cast<const T*>(a), static_cast<const T*>(b));
            }
        };
        void (*&slot)() = detail::QelSortSlot();
        void (*const previous)() = slot;
        slot = reinterpret_cast<void (*)()>(compare);
        std::qsort(m_Data, GetLength(), sizeof(T), &Trampoline::Call);
        slot = previous;
    }

protected:
    // Releases the block; the array is then without one.
    void Free() {
        if (m_Data) KvFree(m_Data);
        m_Base = m_End = m_Data = m_CapacityEnd = nullptr;
    }

    // Grows the full block to 2 x capacity + 1000 elements.
    void Extend() { Reallocate(2 * std::int64_t(GetCapacity()) + 1000); }

private:
    static T* NewBlock(std::int64_t n) {
        if (n < 0 || n > MaxElements)
            throw KvExcepOutOfMemory("QelArray: %lld elements exceed the array limit",
                                     static_cast<long long>(n));
        return static_cast<T*>(KvMAlloc(static_cast<std::size_t>(n) * sizeof(T)));
    }

    void Allocate(int first, std::int64_t n) {
        m_Data = NewBlock(n);
        m_Base = m_Data - first;
        m_End = m_CapacityEnd = m_Data + n;
    }

    void CopyFrom(const QelArray& other) {
        if (!other.m_Data) return;
        const unsigned int n = other.GetLength();
        Allocate(other.GetFirstIndex(), n);
        if (n) std::memcpy(m_Data, other.m_Data, std::size_t(n) * sizeof(T));
    }

    // A new block of the capacity with the elements; first index and length kept.
    void Reallocate(std::int64_t capacity) {
        T* block = NewBlock(capacity);
        const std::ptrdiff_t length = m_End - m_Data;
        const std::ptrdiff_t first = m_Data - m_Base;
        if (length) std::memcpy(block, m_Data, std::size_t(length) * sizeof(T));
        if (m_Data) KvFree(m_Data);
        m_Data = block;
        m_Base = block - first;
        m_End = block + length;
        m_CapacityEnd = block + capacity;
    }

    T* m_Base = nullptr;
    T* m_End = nullptr;
    T* m_Data = nullptr;
    T* m_CapacityEnd = nullptr;
};

namespace detail {

// The spread-out order of n positions: calls visit(i, position) for i = 0 .. n-1, visiting each
// position once. Steps start at n - 1 and halve each time they wrap past the end; a taken
// position moves on to the next free one. Arrays gather along it and point lists place along it.
template <class Visit>
void QelSpreadOutOrder(std::uint32_t n, Visit&& visit) {
    if (n == 0) return;
    QelArray<bool> taken(n);
    std::memset(taken.GetStart(), 0, n);
    std::uint32_t step = n - 1, position = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        while (taken[position]) position = position + 1 == n ? 0 : position + 1;
        taken[position] = true;
        visit(i, position);
        const std::uint64_t sum = std::uint64_t(position) + step;
        if (sum >= n) {
            position = static_cast<std::uint32_t>(sum % n);
            step /= 2;
        } else {
            position = static_cast<std::uint32_t>(sum);
        }
    }
}

}  // namespace detail

extern template class QelArray<bool>;
extern template class QelArray<unsigned char>;
extern template class QelArray<short>;
extern template class QelArray<std::int32_t>;
extern template class QelArray<double>;
extern template class QelArray<std::int64_t>;
