// `KvRefDblList<T>`: a doubly linked list of references to T that owns its cells but never the
// objects they refer to. The region-adjacency graphs link each region to its edges with it:
// cells are added at the tail and taken out anywhere, and the graph's tie rules depend on that
// order, so it is kept exactly.
#pragma once

#include <cinttypes>
#include <cstddef>
#include <cstdint>

#include "services/kernel/exception.h"

template <class T>
class KvRefDblList {
public:
    struct Cell {
        T* ref;
        Cell* next;
        Cell* previous;
    };

    KvRefDblList() = default;
    KvRefDblList(const KvRefDblList&) = delete;
    KvRefDblList& operator=(const KvRefDblList&) = delete;
    ~KvRefDblList() { Clear(); }

    void PushBack(T* ref) {
        Cell* cell = new Cell{ref, nullptr, m_Last};
        if (m_Last != nullptr)
            m_Last->next = cell;
        else
            m_First = cell;
        m_Last = cell;
        ++m_Length;
    }

    bool MemberP(const T* ref) const { return Find(ref) != nullptr; }

    std::int32_t Length() const { return m_Length; }
    bool EmptyP() const { return m_First == nullptr; }

    // Takes out the first cell holding the reference. A reference the list does not hold means
    // the graph lost its invariant: that is an error, not a no-op.
    void Del(const T* ref) {
        Cell* cell = Find(ref);
        if (cell == nullptr)
            throw KvException("No se ha podido borrar %" PRIxPTR,
                              reinterpret_cast<std::uintptr_t>(ref));
        (cell->previous != nullptr ? cell->previous->next : m_First) = cell->next;
        (cell->next != nullptr ? cell->next->previous : m_Last) = cell->previous;
        delete cell;
        --m_Length;
    }

    // Frees every cell.
    void Clear() {
        while (m_First != nullptr) {
            Cell* next = m_First->next;
            delete m_First;
            m_First = next;
        }
        m_Last = nullptr;
        m_Length = 0;
    }

    Cell* First() const { return m_First; }

private:
    Cell* Find(const T* ref) const {
        for (Cell* c = m_First; c != nullptr; c = c->next)
            if (c->ref == ref) return c;
        return nullptr;
    }

    Cell* m_First = nullptr;
    Cell* m_Last = nullptr;
    std::int32_t m_Length = 0;
};
