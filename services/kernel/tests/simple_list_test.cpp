#include "services/kernel/simple_list.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include "services/testing/thrown_message.h"

namespace {

template <class T>
std::vector<T> Items(const KvSimpleList<T>& list) {
    return std::vector<T>(list.begin(), list.end());
}

constexpr const char* ByAddress =
    "KvSimpleList::Del No se ha podido borrar el elemento por direccion";
constexpr const char* ByValue = "KvSimpleList::Del No se ha podido borrar el elemento por igualdad";

TEST(KvSimpleList, GetFrontThrowsOnAnEmptyList) {
    KvSimpleList<int> list;
    EXPECT_EQ(ThrownMessage([&] { list.GetFront(); }), "GetFront: List empty");
    list.Append(4), list.Append(5);
    EXPECT_EQ(list.GetFront(), 4);
    list.GetFront() = 7;
    EXPECT_EQ(Items(list), (std::vector<int>{7, 5}));
}

TEST(KvSimpleList, DeletesByAddressKeepingTheOtherAddresses) {
    KvSimpleList<int> list;
    int* a = &list.Append(1);
    int* b = &list.Append(2);
    int* c = &list.Append(3);
    list.Del(b);
    EXPECT_EQ(Items(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(&list.GetFront(), a);
    // An address that is not an element of the list, and one already freed.
    int elsewhere = 1;
    EXPECT_EQ(ThrownMessage([&] { list.Del(&elsewhere); }), ByAddress);
    EXPECT_EQ(ThrownMessage([&] { list.Del(b); }), ByAddress);
    // The last node goes: the next append must land at the end, after 1.
    list.Del(static_cast<const int*>(c));
    int* d = &list.Append(4);
    EXPECT_EQ(Items(list), (std::vector<int>{1, 4}));
    list.Del(a);
    list.Del(d);
    EXPECT_TRUE(list.EmptyP());
    list.Append(5);
    EXPECT_EQ(Items(list), (std::vector<int>{5}));
}

TEST(KvSimpleList, DeletesTheFirstEqualElement) {
    KvSimpleList<int> list;
    for (const int v : {3, 1, 3, 2}) list.Append(v);
    list.Del(3);
    EXPECT_EQ(Items(list), (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(ThrownMessage([&] { list.Del(9); }), ByValue);
    EXPECT_EQ(Items(list), (std::vector<int>{1, 3, 2}));
    list.Del(2);  // the last node
    list.Append(6);
    EXPECT_EQ(Items(list), (std::vector<int>{1, 3, 6}));

    // Lists of pointers delete the pointer, never the thing pointed at.
    int x = 0, y = 0;
    KvSimpleList<int*> pointers;
    pointers.Append(&x), pointers.Append(&y);
    pointers.Del(&y);
    pointers.Append(&x);
    EXPECT_EQ(Items(pointers), (std::vector<int*>{&x, &x}));
    EXPECT_EQ(ThrownMessage([&] { pointers.Del(&y); }), ByValue);
}

TEST(KvSimpleList, WalksWithMutableAccess) {
    KvSimpleList<int> list;
    for (const int v : {1, 2, 3}) list.Append(v);
    for (int& v : list) v *= 10;
    EXPECT_EQ(Items(list), (std::vector<int>{10, 20, 30}));
    KvSimpleList<int>::ConstIterator first = list.begin();
    EXPECT_EQ(*first, 10);
}

TEST(KvSimpleList, InsertionSortRelinksNodesStably) {
    // Pairs (key, tag): an element goes before the first one whose key is strictly smaller, so
    // equal keys keep their order.
    KvSimpleList<std::pair<int, int>> list;
    for (const auto& v : {std::pair{1, 0}, {3, 1}, {1, 2}, {2, 3}, {3, 4}}) list.Append(v);
    std::vector<const std::pair<int, int>*> addresses;
    for (const auto& v : list) addresses.push_back(&v);
    list.InsertionSort([](const auto& a, const auto& b) { return a.first > b.first; });
    EXPECT_EQ(Items(list),
              (std::vector<std::pair<int, int>>{{3, 1}, {3, 4}, {2, 3}, {1, 0}, {1, 2}}));
    EXPECT_EQ(&list.Front(), addresses[1]);  // relinked, not copied
    list.Append({0, 5});                     // the last link follows the new last node
    EXPECT_EQ(Items(list).back(), (std::pair{0, 5}));

    KvSimpleList<int> empty;
    empty.InsertionSort([](int, int) { return true; });
    empty.Append(7);
    EXPECT_EQ(Items(empty), (std::vector<int>{7}));
}

TEST(KvSimpleList, ReorderRelinksNodesByPosition) {
    KvSimpleList<int> list;
    for (const int v : {10, 11, 12, 13}) list.Append(v);
    const int* twelve = &*std::next(list.begin(), 2);
    list.Reorder({2, 0, 3, 1});
    EXPECT_EQ(Items(list), (std::vector<int>{12, 10, 13, 11}));
    EXPECT_EQ(&list.Front(), twelve);  // relinked, not copied
    list.Append(14);                   // the last link follows the new last node
    EXPECT_EQ(Items(list), (std::vector<int>{12, 10, 13, 11, 14}));

    // Anything but a permutation is refused before a link moves.
    const char* refused = "KvSimpleList::Reorder: not a permutation of the list";
    for (const std::vector<std::size_t>& bad :
         {std::vector<std::size_t>{0, 1, 2, 3}, {0, 1, 2, 3, 3}, {0, 1, 2, 3, 5}})
        EXPECT_EQ(ThrownMessage([&] { list.Reorder(bad); }), refused);
    EXPECT_EQ(Items(list), (std::vector<int>{12, 10, 13, 11, 14}));

    KvSimpleList<int> empty;
    empty.Reorder({});
    empty.Append(7);
    EXPECT_EQ(Items(empty), (std::vector<int>{7}));
}

TEST(KvSimpleList, DelIfFreesMatchesInOneWalk) {
    KvSimpleList<int> list;
    for (int v : {1, 2, 3, 4, 5, 6}) list.Append(v);
    const int* kept = &*std::next(list.begin(), 4);                  // the 5
    EXPECT_EQ(list.DelIf([](int v) { return v % 2 == 0; }, 2), 2u);  // stops after the 4
    EXPECT_EQ(Items(list), (std::vector<int>{1, 3, 5, 6}));
    EXPECT_EQ(&*std::next(list.begin(), 2), kept);
    EXPECT_EQ(list.DelIf([](int v) { return v >= 5; }), 2u);  // the last node too
    list.Append(9);                                           // the last link follows
    EXPECT_EQ(Items(list), (std::vector<int>{1, 3, 9}));
    EXPECT_EQ(list.DelIf([](int) { return false; }), 0u);
}

}  // namespace
