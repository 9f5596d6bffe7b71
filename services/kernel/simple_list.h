// KvSimpleList<T>: a singly linked list that owns copies of its elements, kept in insertion
// order. It holds the head and the address of the last node's link field (the head itself when
// the list is empty), so appending costs one allocation and no walk. Copies are deep: every
// element is copied, in order, into nodes of the copy. Nodes come from the ordinary heap.
//
//     KvSimpleList<int> list;
//     list.Append(1), list.Append(2);
//     for (const int& v : list) ...   // 1, then 2
#pragma once

#include <cstddef>
#include <iterator>
#include <utility>

template <class T>
class KvSimpleList {
    struct Node {
        T value;
        Node* next = nullptr;
    };

public:
    class ConstIterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        ConstIterator() = default;
        const T& operator*() const { return m_Node->value; }
        const T* operator->() const { return &m_Node->value; }
        ConstIterator& operator++() {
            m_Node = m_Node->next;
            return *this;
        }
        ConstIterator operator++(int) {
            ConstIterator old = *this;
            m_Node = m_Node->next;
            return old;
        }
        friend bool operator==(const ConstIterator&, const ConstIterator&) = default;

    private:
        friend class KvSimpleList;
        explicit ConstIterator(const Node* node) : m_Node(node) {}
        const Node* m_Node = nullptr;
    };

    KvSimpleList() = default;
    KvSimpleList(const KvSimpleList& other) { AppendAll(other); }
    // Moves the nodes; the other list is left empty.
    KvSimpleList(KvSimpleList&& other) noexcept { Take(other); }
    ~KvSimpleList() { Clear(); }

    KvSimpleList& operator=(const KvSimpleList& other) {
        if (this != &other) {
            // Built aside first, so a failed copy leaves this list as it was.
            KvSimpleList copy(other);
            Clear();
            Take(copy);
        }
        return *this;
    }
    KvSimpleList& operator=(KvSimpleList&& other) noexcept {
        if (this != &other) {
            Clear();
            Take(other);
        }
        return *this;
    }

    // Appends a copy of the value at the back; returns the stored element.
    T& Append(const T& value) { return Link(new Node{value}); }
    T& Append(T&& value) { return Link(new Node{std::move(value)}); }

    // Frees every node, front to back; the list is left empty.
    void Clear() noexcept {
        Node* node = m_Head;
        m_Head = nullptr;
        m_Tail = &m_Head;
        while (node) {
            Node* next = node->next;
            delete node;
            node = next;
        }
    }

    bool EmptyP() const { return m_Head == nullptr; }
    // Counts by walking the list.
    std::size_t Size() const {
        std::size_t n = 0;
        for (const Node* node = m_Head; node; node = node->next) ++n;
        return n;
    }
    // The first element; the list must not be empty.
    const T& Front() const { return m_Head->value; }
    T& Front() { return m_Head->value; }

    ConstIterator begin() const { return ConstIterator(m_Head); }
    ConstIterator end() const { return ConstIterator(); }

private:
    T& Link(Node* node) {
        *m_Tail = node;
        m_Tail = &node->next;
        return node->value;
    }
    void AppendAll(const KvSimpleList& other) {
        try {
            for (const T& v : other) Append(v);
        } catch (...) {
            Clear();
            throw;
        }
    }
    // Takes the other list's nodes; it is left empty.
    void Take(KvSimpleList& other) noexcept {
        m_Head = std::exchange(other.m_Head, nullptr);
        m_Tail = m_Head ? std::exchange(other.m_Tail, &other.m_Head) : &m_Head;
        other.m_Tail = &other.m_Head;
    }

    Node* m_Head = nullptr;
    Node** m_Tail = &m_Head;  // the link field the next node goes into
};
