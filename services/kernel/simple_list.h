// KvSimpleList<T>: a singly linked list that owns copies of its elements, kept in insertion
// order. It holds the head and the address of the last node's link field (the head itself when
// the list is empty), so appending costs one allocation and no walk. Copies are deep: every
// element is copied, in order, into nodes of the copy. Nodes come from the ordinary heap.
// An element keeps its address until its own node is deleted, so callers may hold and compare
// element addresses (graphs address their vertices and edges that way).
//
//     KvSimpleList<int> list;
//     list.Append(1), list.Append(2);
//     for (const int& v : list) ...   // 1, then 2
#pragma once

#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

#include "services/kernel/exception.h"

template <class T>
class KvSimpleList {
    struct Node {
        T value;
        Node* next = nullptr;
    };

public:
    // Forward iterators over the elements, read-only or mutable.
    template <bool Const>
    class BasicIterator {
        using NodePtr = std::conditional_t<Const, const Node*, Node*>;

    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const T*, T*>;
        using reference = std::conditional_t<Const, const T&, T&>;

        BasicIterator() = default;
        // A mutable iterator converts to a read-only one.
        operator BasicIterator<true>() const requires(!Const) {
            return BasicIterator<true>(m_Node);
        }
        reference operator*() const { return m_Node->value; }
        pointer operator->() const { return &m_Node->value; }
        BasicIterator& operator++() {
            m_Node = m_Node->next;
            return *this;
        }
        BasicIterator operator++(int) {
            BasicIterator old = *this;
            m_Node = m_Node->next;
            return old;
        }
        friend bool operator==(const BasicIterator&, const BasicIterator&) = default;

    private:
        friend class KvSimpleList;
        template <bool>
        friend class BasicIterator;
        explicit BasicIterator(NodePtr node) : m_Node(node) {}
        NodePtr m_Node = nullptr;
    };
    using ConstIterator = BasicIterator<true>;
    using Iterator = BasicIterator<false>;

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
    // The first element; throws "GetFront: List empty" on an empty list.
    const T& GetFront() const { return CheckedHead()->value; }
    T& GetFront() { return CheckedHead()->value; }

    // Unlinks and frees the node whose element lies at the address; throws "KvSimpleList::Del No
    // se ha podido borrar el elemento por direccion" when no element of this list lies there.
    void Del(const T* address) {
        Node** link = &m_Head;
        while (*link && &(*link)->value != address) link = &(*link)->next;
        if (!*link)
            throw KvException("KvSimpleList::Del No se ha podido borrar el elemento por direccion");
        Unlink(link);
    }
    // Unlinks and frees the first node whose element equals the value; throws "KvSimpleList::Del
    // No se ha podido borrar el elemento por igualdad" when none does.
    void Del(const T& value) {
        Node** link = &m_Head;
        while (*link && !((*link)->value == value)) link = &(*link)->next;
        if (!*link)
            throw KvException("KvSimpleList::Del No se ha podido borrar el elemento por igualdad");
        Unlink(link);
    }

    // Unlinks and frees, in one walk from the front, the nodes whose element satisfies pred,
    // stopping once `most` are gone; the other elements keep their order and addresses. Returns
    // how many were freed.
    template <class Pred>
    std::size_t DelIf(Pred pred, std::size_t most = std::size_t(-1)) {
        std::size_t n = 0;
        for (Node** link = &m_Head; *link && n < most;) {
            if (pred(std::as_const((*link)->value)))
                Unlink(link), ++n;
            else
                link = &(*link)->next;
        }
        return n;
    }

    // Rebuilds the order by insertion: each element, taken in the old order, is relinked just
    // before the first element c of the new order with before(element, c), or at the back when
    // there is none. Nodes are relinked, never copied, so element addresses stay valid.
    template <class Before>
    void InsertionSort(Before before) {
        Node* node = m_Head;
        m_Head = nullptr;
        m_Tail = &m_Head;
        while (node) {
            Node* next = node->next;
            Node** link = &m_Head;
            while (*link && !before(node->value, (*link)->value)) link = &(*link)->next;
            node->next = *link;
            *link = node;
            if (!node->next) m_Tail = &node->next;
            node = next;
        }
    }

    // Relinks the nodes so that the element at position order[k] of the present order comes k-th;
    // order must name every position exactly once ("KvSimpleList::Reorder: not a permutation of
    // the list", the list unchanged). Nodes are relinked, never copied.
    void Reorder(const std::vector<std::size_t>& order) {
        std::vector<Node*> nodes;
        for (Node* node = m_Head; node; node = node->next) nodes.push_back(node);
        std::vector<bool> named(nodes.size(), false);
        if (order.size() != nodes.size()) throw KvException(NotPermutation);
        for (const std::size_t k : order) {
            if (k >= nodes.size() || named[k]) throw KvException(NotPermutation);
            named[k] = true;
        }
        m_Head = nullptr;
        m_Tail = &m_Head;
        for (const std::size_t k : order) {
            nodes[k]->next = nullptr;
            Link(nodes[k]);
        }
    }

    ConstIterator begin() const { return ConstIterator(m_Head); }
    ConstIterator end() const { return ConstIterator(); }
    Iterator begin() { return Iterator(m_Head); }
    Iterator end() { return Iterator(); }

private:
    static constexpr const char* NotPermutation =
        "KvSimpleList::Reorder: not a permutation of the list";

    Node* CheckedHead() const {
        if (!m_Head) throw KvException("GetFront: List empty");
        return m_Head;
    }
    // Removes the node that *link points at; the last link follows when it was the last node.
    void Unlink(Node** link) noexcept {
        Node* node = *link;
        *link = node->next;
        if (m_Tail == &node->next) m_Tail = link;
        delete node;
    }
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
