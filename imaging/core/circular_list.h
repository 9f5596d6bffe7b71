// `KvSimpleCircularDblList<T>`: the circular doubly linked list that holds closed contours.
// A closed contour has no natural first point, so the list has no end: one head pointer (null
// when empty), the node after the last is the head again and the head's previous is the back.
// Nodes hold their element by value and come from the ordinary heap.
//
// Element equality (`MemberP` by value, `==`) compares x and y only: two curvature points at
// the same place are equal whatever their curvature data.
#pragma once

#include <utility>

#include "imaging/core/image.h"
#include "services/kernel/exception.h"

// One point of a curvature contour: the point, then its curvature measures.
struct QelPointCurvature {
    QelBasePoint2D<int> point;
    double curvature = 0;          // signed turning angle, radians
    double minimum = 0;            // smallest curvature in the point's window
    double maximum = 0;            // largest curvature in the point's window
    double deviation = 0;          // standard deviation of the window's curvatures
    double lateralDifference = 0;  // smaller distance to the mean curvature on either side
    bool marked = false;
};

namespace detail {
inline bool SamePoint(const QelBasePoint2D<int>& a, const QelBasePoint2D<int>& b) {
    return a.x == b.x && a.y == b.y;
}
inline bool SamePoint(const QelPointCurvature& a, const QelPointCurvature& b) {
    return SamePoint(a.point, b.point);
}
}  // namespace detail

template <class T>
class KvSimpleCircularDblList {
public:
    class Node {
    public:
        T element;
        Node* next;
        Node* prev;
    };

    KvSimpleCircularDblList() = default;
    KvSimpleCircularDblList(const KvSimpleCircularDblList& other) {
        try {
            Append(other);
        } catch (...) {
            Clean();
            throw;
        }
    }
    KvSimpleCircularDblList(KvSimpleCircularDblList&& other) noexcept
        : m_Head(std::exchange(other.m_Head, nullptr)) {}
    // A deep copy: the list takes copies of the other's elements.
    KvSimpleCircularDblList& operator=(const KvSimpleCircularDblList& other) {
        if (this != &other) {
            KvSimpleCircularDblList copy(other);
            std::swap(m_Head, copy.m_Head);
        }
        return *this;
    }
    KvSimpleCircularDblList& operator=(KvSimpleCircularDblList&& other) noexcept {
        if (this != &other) {
            Clean();
            m_Head = std::exchange(other.m_Head, nullptr);
        }
        return *this;
    }
    ~KvSimpleCircularDblList() { Clean(); }

    void Clean() {
        if (!m_Head) return;
        Node* n = m_Head;
        do {
            Node* next = n->next;
            delete n;
            n = next;
        } while (n != m_Head);
        m_Head = nullptr;
    }

    bool EmptyP() const { return m_Head == nullptr; }
    int Length() const {
        int n = 0;
        ForEachNode([&n](const Node*) { ++n; });
        return n;
    }
    Node* GetHeadNode() const { return m_Head; }
    T& GetHead() {
        if (!m_Head) throw KvException("GetHead: List empty");
        return m_Head->element;
    }
    T& GetBack() {
        if (!m_Head) throw KvException("GetBack: List empty");
        return m_Head->prev->element;
    }

    T& PushBack(const T& v) {
        if (!m_Head) return Start(v)->element;
        return Link(v, m_Head->prev, m_Head)->element;
    }
    T& PushFront(const T& v) {
        T& element = PushBack(v);
        m_Head = m_Head->prev;
        return element;
    }
    // n must be a node of this list.
    void InsertAfter(const T& v, Node* n) { Link(v, n, n->next); }
    // Before the head: at the back, the head stays.
    void InsertBefore(const T& v, Node* n) { Link(v, n->prev, n); }

    void Del(Node* n) {
        if (n->next == n) {
            m_Head = nullptr;
        } else {
            n->prev->next = n->next;
            n->next->prev = n->prev;
            if (n == m_Head) m_Head = n->next;
        }
        delete n;
    }
    void PopFront() {
        if (!m_Head) throw KvException("PopFront: Empty list");
        Del(m_Head);
    }
    void PopBack() {
        if (!m_Head) throw KvException("PopBack: Empty list");
        Del(m_Head->prev);
    }
    T PopFrontElement() {
        if (!m_Head) throw KvException("PopFrontElement: Empty list");
        T element = m_Head->element;
        Del(m_Head);
        return element;
    }
    T PopBackElement() {
        if (!m_Head) throw KvException("PopBackElement: Empty list");
        T element = m_Head->prev->element;
        Del(m_Head->prev);
        return element;
    }

    // Whether p is the address of an element of the list (identity).
    bool MemberP(const T* p) const {
        bool found = false;
        ForEachNode([&](const Node* n) { found = found || &n->element == p; });
        return found;
    }
    // Whether an element is at v's point.
    bool MemberP(const T& v) const {
        bool found = false;
        ForEachNode([&](const Node* n) { found = found || detail::SamePoint(n->element, v); });
        return found;
    }

    // The same length and equal elements at equal distances from the heads.
    bool operator==(const KvSimpleCircularDblList& other) const {
        const Node* a = m_Head;
        const Node* b = other.m_Head;
        if (!a || !b) return a == b;
        do {
            if (!detail::SamePoint(a->element, b->element)) return false;
            a = a->next, b = b->next;
            if (a == m_Head) return b == other.m_Head;
        } while (b != other.m_Head);
        return false;
    }
    bool operator!=(const KvSimpleCircularDblList& other) const { return !(*this == other); }

    // Moves all of other's nodes, in order, to the back; other ends empty. other is another
    // list than this one.
    void Concat(KvSimpleCircularDblList& other) {
        Node* head = std::exchange(other.m_Head, nullptr);
        if (!head) return;
        if (!m_Head) {
            m_Head = head;
            return;
        }
        Node* a = m_Head->prev;
        Node* b = head->prev;
        a->next = head;
        head->prev = a;
        b->next = m_Head;
        m_Head->prev = b;
    }
    // Copies of other's elements at the back; other is another list than this one.
    void Append(const KvSimpleCircularDblList& other) {
        other.ForEachNode([this](const Node* n) { PushBack(n->element); });
    }

private:
    template <class F>
    void ForEachNode(F&& f) const {
        if (!m_Head) return;
        const Node* n = m_Head;
        do {
            f(n);
            n = n->next;
        } while (n != m_Head);
    }
    Node* Start(const T& v) {
        Node* n = new Node{v, nullptr, nullptr};
        n->next = n->prev = n;
        m_Head = n;
        return n;
    }
    // A new node between two adjacent nodes.
    static Node* Link(const T& v, Node* before, Node* after) {
        Node* n = new Node{v, after, before};
        before->next = n;
        after->prev = n;
        return n;
    }

    Node* m_Head = nullptr;
};

extern template class KvSimpleCircularDblList<QelBasePoint2D<int>>;
extern template class KvSimpleCircularDblList<QelPointCurvature>;
