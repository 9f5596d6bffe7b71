/*
 * Tests for KvSimpleCircularDblList holding integer 2D points. They cover pushing and popping at
 * both ends, insertion and deletion around a node, Concat and Append, copies, equality, membership
 * tests and the messages thrown on an empty list. Every listing goes through Xs, which also checks
 * that the next and prev links form one consistent ring.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "imaging/core/circular_list.h"
#include "services/kernel/exception.h"
#include "services/testing/thrown_message.h"

namespace {

using Pt = QelBasePoint2D<int>;
using List = KvSimpleCircularDblList<Pt>;

// Builds a list of points (x, 0) in the given order with PushBack.
List Of(std::initializer_list<int> xs) {
    List l;
    for (int x : xs) l.PushBack({x, 0});
    return l;
}

// The xs from the head, checking that the chain closes both ways.
std::vector<int> Xs(const List& l) {
    std::vector<int> forward, backward;
    const List::Node* head = l.GetHeadNode();
    if (!head) return forward;
    const List::Node* n = head;
    do forward.push_back(n->element.x), n = n->next;
    while (n != head);
    // The backward walk starts at the tail and follows prev, inserting at the front so it reads
    // head to tail. For the ring 1,2,3 it visits 3, 2, 1 and stops when it comes back to 3.
    n = head->prev;
    do backward.insert(backward.begin(), n->element.x), n = n->prev;
    while (n != head->prev);
    EXPECT_EQ(forward, backward);
    return forward;
}

TEST(KvSimpleCircularDblList, PushAndPop) {
    List one;
    one.PushBack({4, 4});
    // A single node is its own next, so the head is also the back.
    EXPECT_EQ(one.GetHeadNode()->next, one.GetHeadNode());
    EXPECT_EQ(&one.GetHead(), &one.GetBack());
    one.PopBack();
    EXPECT_TRUE(one.EmptyP());

    List front;
    // Pushing each value at the front reverses the order.
    for (int x : {1, 2, 3}) front.PushFront({x, 0});
    EXPECT_EQ(Xs(front), (std::vector<int>{3, 2, 1}));
    List back = Of({1, 2, 3});
    EXPECT_EQ(Xs(back), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(back.GetBack().x, 3);
    EXPECT_EQ(back.Length(), 3);
    EXPECT_EQ(back.PopFrontElement().x, 1);
    EXPECT_EQ(Xs(back), (std::vector<int>{2, 3}));
    EXPECT_EQ(back.GetHead().x, 2);
    EXPECT_EQ(back.PopBackElement().x, 3);
    back.PopFront();
    EXPECT_TRUE(back.EmptyP());
}

TEST(KvSimpleCircularDblList, InsertAndDelete) {
    List l = Of({1, 2});
    // In a ring, the slot before the head is the tail, so 9 ends up last while 1 stays the head.
    l.InsertBefore({9, 0}, l.GetHeadNode());
    EXPECT_EQ(Xs(l), (std::vector<int>{1, 2, 9}));
    l.InsertAfter({5, 0}, l.GetHeadNode());
    EXPECT_EQ(Xs(l), (std::vector<int>{1, 5, 2, 9}));
    // Deleting the head makes the following node the new head.
    l.Del(l.GetHeadNode());
    EXPECT_EQ(Xs(l), (std::vector<int>{5, 2, 9}));
    l.Del(l.GetHeadNode()->next);
    EXPECT_EQ(Xs(l), (std::vector<int>{5, 9}));
}

TEST(KvSimpleCircularDblList, ConcatAppendAndCopies) {
    List a = Of({1, 2}), b = Of({3, 4});
    const List::Node* bHead = b.GetHeadNode();
    a.Concat(b);
    EXPECT_EQ(Xs(a), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(b.EmptyP());
    // b's former head node is now a's third node, which proves Concat relinks b's nodes rather
    // than copying them.
    EXPECT_EQ(a.GetHeadNode()->next->next, bHead) << "nodes are moved, not copied";
    List empty, c = Of({7, 8});
    empty.Concat(c);
    EXPECT_EQ(Xs(empty), (std::vector<int>{7, 8}));
    // Concatenating an emptied list leaves the length at 4.
    a.Concat(c);  // c is empty now: nothing happens
    EXPECT_EQ(a.Length(), 4);

    List d = Of({0});
    // Append copies the elements, leaving its argument unchanged.
    d.Append(empty);
    EXPECT_EQ(Xs(d), (std::vector<int>{0, 7, 8}));
    EXPECT_EQ(Xs(empty), (std::vector<int>{7, 8}));
    const List copy(d);
    EXPECT_EQ(Xs(copy), Xs(d));
    // A copy has its own nodes, even though its points are equal.
    EXPECT_NE(copy.GetHeadNode(), d.GetHeadNode());
    List assigned = Of({5});
    assigned = d;
    EXPECT_EQ(Xs(assigned), Xs(d));
    EXPECT_TRUE(List(List()).EmptyP());
}

TEST(KvSimpleCircularDblList, EqualityComparesPointsOnly) {
    List a, b, c;
    a.PushBack({1, 2}), a.PushBack({3, 4});
    b.PushBack({1, 5}), b.PushBack({3, 4});
    c.PushBack({1, 2});
    // The lists differ only in the y of their first point, so y takes part in the comparison.
    // Lists of different lengths are unequal in either order.
    EXPECT_NE(a, b);
    EXPECT_NE(c, a);
    EXPECT_NE(a, c);
    EXPECT_EQ(List(), List());
    EXPECT_NE(List(), c);
    EXPECT_EQ(a, List(a));

    KvSimpleCircularDblList<QelPointCurvature> k1, k2;
    k1.PushBack({{1, 1}, 0.5, 0, 0, 0, 0, true});
    k2.PushBack({{1, 1}, -2.0, 1, 1, 1, 1, false});
    // Curvature points compare equal when their coordinates match, even though every other field
    // differs. MemberP by value matches the same way.
    EXPECT_EQ(k1, k2);
    EXPECT_TRUE(k1.MemberP(QelPointCurvature{{1, 1}}));
}

TEST(KvSimpleCircularDblList, MemberByIdentityAndByValue) {
    List l = Of({1, 2});
    // The pointer overload tests node identity. A point with an equal value elsewhere is found
    // only by the value overload.
    EXPECT_TRUE(l.MemberP(&l.GetHead()));
    const Pt outside{2, 0};
    EXPECT_FALSE(l.MemberP(&outside));
    EXPECT_TRUE(l.MemberP(outside));
    EXPECT_FALSE(l.MemberP(Pt{2, 1}));
}

TEST(KvSimpleCircularDblList, EmptyListErrors) {
    List l;
    // Each access to an empty list throws with its own message, and the failed pops leave the list
    // empty.
    EXPECT_EQ(ThrownMessage([&] { l.GetHead(); }), "GetHead: List empty");
    EXPECT_EQ(ThrownMessage([&] { l.GetBack(); }), "GetBack: List empty");
    EXPECT_EQ(ThrownMessage([&] { l.PopFront(); }), "PopFront: Empty list");
    EXPECT_EQ(ThrownMessage([&] { l.PopBack(); }), "PopBack: Empty list");
    EXPECT_EQ(ThrownMessage([&] { l.PopFrontElement(); }), "PopFrontElement: Empty list");
    EXPECT_EQ(ThrownMessage([&] { l.PopBackElement(); }), "PopBackElement: Empty list");
    EXPECT_TRUE(l.EmptyP());
}

}  // namespace
