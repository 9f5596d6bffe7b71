// KvRefList<T> and KvList<T>: the services library's singly linked lists of element pointers.
//
// KvRefList<T> owns only its nodes; the elements it points to belong to someone else, and it
// asks nothing of T but pointer identity. KvList<T> derives from it and also owns the elements:
// it copies them through T's virtual Copy() (a new T* equal to the object, of the same dynamic
// class) and deletes them through T's virtual destructor. Every container of a display book
// keeps its elements in a KvList<KvGraphElement> (services/book/kvgraphbook.h), whose instantiation
// Kvbase exports.
//
// Layout and invariant: a node is {element, next}, allocated one by one. The list holds its head
// and its tail, the address of the link that ends the list: the head field itself while the
// list is empty, else the next field of the last node. Following next links from the head
// always reaches the link the tail designates, and that link holds null. Appending writes into
// the tail link, so PushBack and Concat cost no walk; lengths, indices and searches walk.
//
// Failures throw KvException before anything is changed (Del of a list stops at the first
// missing element, the ones before it staying removed). Messages with an element name it by the
// low 32 bits of its address in lower-case hexadecimal.
//
// Neither class has virtual operations: a KvList deleted as a KvRefList leaks its elements.
//
//     KvList<KvGraphElement> list;
//     KvGraphElement* copy = list.PushBack(line);   // a copy, owned by the list
//     for (KvGraphElement* e : list) ...            // front to back
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <ostream>
#include <vector>

#include "services/kernel/exception.h"

namespace detail {
// The low 32 bits of an address, as the lists' messages print it.
inline unsigned ListAddress(const void* p) {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p));
}
}  // namespace detail

template <class T>
class KvRefList {
public:
    struct Node {
        T* element;
        Node* next;
    };

    // Walks the element pointers front to back. Removing the node under the iterator
    // invalidates it.
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T*;
        using difference_type = std::ptrdiff_t;
        using pointer = T* const*;
        using reference = T* const&;

        Iterator() = default;
        explicit Iterator(Node* node) : m_Node(node) {}
        T* const& operator*() const { return m_Node->element; }
        Iterator& operator++() {
            m_Node = m_Node->next;
            return *this;
        }
        Iterator operator++(int) {
            Iterator old = *this;
            m_Node = m_Node->next;
            return old;
        }
        bool operator==(const Iterator& other) const { return m_Node == other.m_Node; }

    private:
        Node* m_Node = nullptr;
    };

    KvRefList() = default;
    KvRefList(const KvRefList& other) {
        try {
            Append(other);
        } catch (...) {
            Clean();
            throw;
        }
    }
    ~KvRefList() { Clean(); }

    // Frees every node; the elements are untouched.
    void Clean() {
        Node* node = m_Head;
        m_Head = nullptr;
        m_Tail = &m_Head;
        while (node != nullptr) {
            Node* next = node->next;
            delete node;
            node = next;
        }
    }

    KvRefList& operator=(const KvRefList& other) {
        if (&other == this) return *this;
        Clean();
        Append(other);
        return *this;
    }

    bool operator==(const KvRefList& other) const {
        const Node* a = m_Head;
        const Node* b = other.m_Head;
        for (; a != nullptr && b != nullptr; a = a->next, b = b->next)
            if (a->element != b->element) return false;
        return a == nullptr && b == nullptr;
    }
    bool operator!=(const KvRefList& other) const { return !(*this == other); }

    int Length() const {
        int n = 0;
        for (const Node* node = m_Head; node != nullptr; node = node->next) ++n;
        return n;
    }
    bool EmptyP() const { return m_Head == nullptr; }

    T* GetFront() const {
        if (m_Head == nullptr) throw KvException("GetFront: List empty");
        return m_Head->element;
    }
    Node* GetFrontNode() const { return m_Head; }

    Iterator begin() const { return Iterator(m_Head); }
    Iterator end() const { return Iterator(); }

    void PushBack(T* element) { Link(m_Tail, element); }
    void PushFront(T* element) { Link(&m_Head, element); }

    // Index 0 or below inserts at the front, an index equal to the length appends, a larger one
    // throws "Index out of range".
    void InsertAt(T* element, int index) {
        Node** link = &m_Head;
        for (int i = 0; i < index; ++i) {
            if (*link == nullptr) throw KvException("Index out of range");
            link = &(*link)->next;
        }
        Link(link, element);
    }

    void PopFront() { PopFrontElement(); }
    T* PopFrontElement() {
        if (m_Head == nullptr) throw KvException("PopFront: Empty list");
        return Unlink(&m_Head);
    }

    T* GetByIndex(int index) const { return (*IndexLink(index))->element; }

    int IndexOf(T* element) const {
        int i = 0;
        for (const Node* node = m_Head; node != nullptr; node = node->next, ++i)
            if (node->element == element) return i;
        throw KvException("No se ha podido encontrar el indice de %x",
                          detail::ListAddress(element));
    }

    bool MemberP(const T* element) const { return FindLink(element) != nullptr; }

    // Same length and every element of this list a member of the other (multiplicities are not
    // compared).
    bool SetEqualP(const KvRefList& other) const {
        if (Length() != other.Length()) return false;
        for (const Node* node = m_Head; node != nullptr; node = node->next)
            if (!other.MemberP(node->element)) return false;
        return true;
    }

    // Unlinks the first node holding the element; false when there is none.
    bool DelP(T* element) {
        Node** link = FindLink(element);
        if (link == nullptr) return false;
        Unlink(link);
        return true;
    }
    void Del(T* element, bool mustExist) {
        if (!DelP(element) && mustExist)
            throw KvException("No se ha podido borrar %x", detail::ListAddress(element));
    }
    void Del(const KvRefList& other, bool mustExist) {
        for (T* element : Snapshot(other)) Del(element, mustExist);
    }
    // Unlinks every node whose element satisfies the predicate, front to back in one pass.
    void Del(bool (*predicate)(T*, void*), void* data) {
        Node** link = &m_Head;
        while (*link != nullptr) {
            if (predicate((*link)->element, data))
                Unlink(link);
            else
                link = &(*link)->next;
        }
    }

    void DelByIndex(int index) { Unlink(IndexLink(index)); }

    // Appends the other's element pointers in order (the list itself: its elements once more).
    void Append(const KvRefList& other) {
        int n = other.Length();
        for (const Node* node = other.m_Head; n > 0; node = node->next, --n)
            PushBack(node->element);
    }

    // Moves all the other's nodes to the end of this list; the other becomes empty.
    void Concat(KvRefList& other) {
        if (&other == this || other.m_Head == nullptr) return;
        *m_Tail = other.m_Head;
        m_Tail = other.m_Tail;
        other.m_Head = nullptr;
        other.m_Tail = &other.m_Head;
    }

    // Stable insertion sort by relinking the nodes: each node, in its order before the sort,
    // goes before the first placed node s with cmp(*s, *node) > 0, or at the end.
    void Sort(int (*cmp)(T&, T&)) {
        Node* pending = m_Head;
        Node* sorted = nullptr;
        while (pending != nullptr) {
            Node* node = pending;
            pending = pending->next;
            Node** link = &sorted;
            while (*link != nullptr && cmp(*(*link)->element, *node->element) <= 0)
                link = &(*link)->next;
            node->next = *link;
            *link = node;
        }
        m_Head = sorted;
        m_Tail = &m_Head;
        while (*m_Tail != nullptr) m_Tail = &(*m_Tail)->next;
    }

    void Apply(void (*function)(T*)) const {
        for (const Node* node = m_Head; node != nullptr; node = node->next) function(node->element);
    }

    void Print(std::ostream& os) const {
        os << "LIST " << std::endl;
        for (const Node* node = m_Head; node != nullptr; node = node->next)
            os << static_cast<const void*>(node->element) << " ";
        os << std::endl;
        os.flush();
    }

protected:
    // A new node for the element in the link; the tail follows when the link was the last.
    void Link(Node** link, T* element) {
        Node* node = new Node{element, *link};
        *link = node;
        if (m_Tail == link) m_Tail = &node->next;
    }
    // Frees the node in the link and returns its element; the tail follows.
    T* Unlink(Node** link) {
        Node* node = *link;
        *link = node->next;
        if (m_Tail == &node->next) m_Tail = link;
        T* element = node->element;
        delete node;
        return element;
    }
    // The link holding the node at the index; "Indice fuera de rango" outside 0..Length()-1.
    Node** IndexLink(int index) const {
        if (index >= 0) {
            Node* const* link = &m_Head;
            for (int i = 0; *link != nullptr; link = &(*link)->next, ++i)
                if (i == index) return const_cast<Node**>(link);
        }
        throw KvException("Indice fuera de rango");
    }
    // The link holding the first node with the element, or null.
    Node** FindLink(const T* element) const {
        for (Node* const* link = &m_Head; *link != nullptr; link = &(*link)->next)
            if ((*link)->element == element) return const_cast<Node**>(link);
        return nullptr;
    }
    // The other's element pointers, so that an operation over a list may change that list.
    static std::vector<T*> Snapshot(const KvRefList& other) {
        std::vector<T*> elements;
        for (const Node* node = other.m_Head; node != nullptr; node = node->next)
            elements.push_back(node->element);
        return elements;
    }

    Node* m_Head = nullptr;
    Node** m_Tail = &m_Head;
};

template <class T>
class KvList : public KvRefList<T> {
    using Base = KvRefList<T>;

public:
    using typename Base::Node;

    KvList() = default;
    // Copies of the other's elements, in order. When a Copy throws, the copies made so far are
    // deleted and the exception passes on.
    KvList(const KvList& other) : Base() {
        try {
            Append(other);
        } catch (...) {
            Clean();
            throw;
        }
    }
    ~KvList() { Clean(); }

    KvList& operator=(const KvList& other) {
        if (&other == this) return *this;
        Clean();
        Append(other);
        return *this;
    }

    // Deletes every element and frees every node.
    void Clean() {
        while (this->m_Head != nullptr) delete this->Unlink(&this->m_Head);
    }

    // Appends Copy() of each of the other's elements, in order (of the list itself: copies of
    // the elements it held before the call). A Copy that throws leaves the copies made before
    // it in the list.
    void Append(const Base& other) {
        int n = other.Length();
        for (const Node* node = other.GetFrontNode(); n > 0; node = node->next, --n)
            Adopt(this->m_Tail, *node->element);
    }

    // Takes the pointer itself: the list owns it from now on.
    void PushBack(T* element) { Base::PushBack(element); }
    void PushFront(T* element) { Base::PushFront(element); }
    // Appends (inserts) a copy of the object and returns the copy.
    T* PushBack(const T& object) { return Adopt(this->m_Tail, object); }
    T* PushFront(const T& object) { return Adopt(&this->m_Head, object); }

    void PopFront() { delete Base::PopFrontElement(); }

    bool DelP(T* element) {
        Node** link = this->FindLink(element);
        if (link == nullptr) return false;
        delete this->Unlink(link);
        return true;
    }
    void Del(T* element, bool mustExist) {
        if (!DelP(element) && mustExist)
            throw KvException("No se ha podido borrar %x", detail::ListAddress(element));
    }
    void Del(const Base& other, bool mustExist) {
        for (T* element : Base::Snapshot(other)) Del(element, mustExist);
    }
    void Del(bool (*predicate)(T*, void*), void* data) {
        Node** link = &this->m_Head;
        while (*link != nullptr) {
            if (predicate((*link)->element, data))
                delete this->Unlink(link);
            else
                link = &(*link)->next;
        }
    }

    void DelByIndex(int index) { delete this->Unlink(this->IndexLink(index)); }

    // Moves the other's nodes and the ownership of their elements to this list.
    void Concat(KvList& other) { Base::Concat(other); }

private:
    // Links a copy of the object; the copy is deleted when no node can be made for it.
    T* Adopt(Node** link, const T& object) {
        std::unique_ptr<T> copy(object.Copy());
        this->Link(link, copy.get());
        return copy.release();
    }
};
