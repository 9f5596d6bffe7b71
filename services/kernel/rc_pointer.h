// KvRCPointer<T>: an intrusive reference-counting pointer to a record from the counted
// allocator. The count is the record's first field, a signed 32-bit integer, so that scripts,
// which hold the record's address and nothing else, can take and drop references too (through
// the record's own plain functions). Taking the pointer over a record and copying it raise the
// count; destroying or reassigning it lowers the count, and the holder that brings it to 0
// destroys the record and frees it with KvFree. The count is not atomic: a record is held from
// one thread at a time.
//
//     KvRCPointer<QelBlob> p(new (KvMAlloc(sizeof(QelBlob))) QelBlob);  // count 1
//     KvRCPointer<QelBlob> q = p;                                       // count 2
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "services/kernel/memory.h"

template <class T>
class KvRCPointer {
    static_assert(std::is_standard_layout_v<T>, "the count must be the record's first field");

public:
    KvRCPointer() = default;
    // Takes a reference to the record (null holds nothing).
    explicit KvRCPointer(T* record) : m_Record(record) { Raise(); }
    KvRCPointer(const KvRCPointer& other) : m_Record(other.m_Record) { Raise(); }
    KvRCPointer(KvRCPointer&& other) noexcept : m_Record(std::exchange(other.m_Record, nullptr)) {}
    ~KvRCPointer() { Lower(); }

    KvRCPointer& operator=(const KvRCPointer& other) {
        // Raised first, so assigning a pointer to itself never frees the record.
        KvRCPointer copy(other);
        std::swap(m_Record, copy.m_Record);
        return *this;
    }
    KvRCPointer& operator=(KvRCPointer&& other) noexcept {
        if (this != &other) {
            Lower();
            m_Record = std::exchange(other.m_Record, nullptr);
        }
        return *this;
    }

    T* Get() const { return m_Record; }
    T* operator->() const { return m_Record; }
    T& operator*() const { return *m_Record; }
    explicit operator bool() const { return m_Record != nullptr; }

    // The count of a record (not null).
    static std::int32_t& Count(T* record) { return *reinterpret_cast<std::int32_t*>(record); }

private:
    void Raise() {
        if (m_Record) ++Count(m_Record);
    }
    void Lower() {
        if (!m_Record) return;
        T* record = std::exchange(m_Record, nullptr);
        if (--Count(record) == 0) {
            record->~T();
            KvFree(record);
        }
    }

    T* m_Record = nullptr;
};
