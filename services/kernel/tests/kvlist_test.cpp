/*
 * Exercises two list templates: KvRefList, which links element pointers without owning them, and
 * KvList, which stores copies made through the element's virtual Copy and deletes them on removal.
 * Item counts its live instances in a static, and the fixture resets it before each test and
 * requires it back at zero afterwards, so a leak or a double delete fails the test that caused it.
 * copiesUntilFailure makes a chosen Copy throw, which drives the owning list's failure paths. Most
 * tests are tables of cases checked after each change.
 */
#include "services/kernel/kvlist.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "services/testing/thrown_message.h"

namespace {

// An element that counts the live objects of its kind and copies itself through Copy().
struct Item {
    // Objects constructed minus objects destroyed, Special included; KvListTest checks it is zero
    // once each test body has returned.
    static int live;
    static int copiesUntilFailure;  // a Copy throws when this reaches 0 (negative: never)

    explicit Item(int k = 0) : key(k) { ++live; }
    Item(const Item& other) : key(other.key) { ++live; }
    virtual ~Item() { --live; }
    // With copiesUntilFailure at 2 the first two copies pass, taking it to 0, and the third
    // throws, which is how FailingCopiesLeakNothing breaks a copy midway.
    virtual Item* Copy() const {
        if (copiesUntilFailure == 0) throw KvException("copy failed");
        if (copiesUntilFailure > 0) --copiesUntilFailure;
        return new Item(*this);
    }
    virtual const char* Kind() const { return "item"; }

    int key;
};
int Item::live = 0;
int Item::copiesUntilFailure = -1;

struct Special : Item {
    using Item::Item;
    // Returns a Special, so an owning list's copy keeps the derived class; this override never
    // consults copiesUntilFailure.
    Item* Copy() const override { return new Special(*this); }
    const char* Kind() const override { return "special"; }
};

class KvListTest : public ::testing::Test {
protected:
    void SetUp() override {
        Item::live = 0;
        Item::copiesUntilFailure = -1;
    }
    void TearDown() override { EXPECT_EQ(Item::live, 0) << "elements leaked or deleted twice"; }
};

template <class List>
std::vector<Item*> Items(const List& list) {
    return std::vector<Item*>(list.begin(), list.end());
}

std::string Hex(const void* p) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", detail::ListAddress(p));
    return text;
}

}  // namespace

// Every operation that adds or removes the last node leaves the tail where a following
// PushBack appends.
TEST_F(KvListTest, TailFollowsEveryChangeOfTheLastNode) {
    // Each case fills a new list from before, applies change and then pushes q; a tail left
    // pointing at a removed or moved node would put q in the wrong place.
    Item a(1), b(2), p(3), q(4);
    struct Case {
        const char* name;
        std::vector<Item*> before;
        std::function<void(KvRefList<Item>&)> change;
        std::vector<Item*> after;  // after the change and PushBack(&q)
    };
    const std::vector<Case> cases = {
        {"InsertAt(Length())", {&a, &b}, [&](auto& l) { l.InsertAt(&p, 2); }, {&a, &b, &p, &q}},
        {"InsertAt(1)", {&a, &b}, [&](auto& l) { l.InsertAt(&p, 1); }, {&a, &p, &b, &q}},
        {"InsertAt(0) empty", {}, [&](auto& l) { l.InsertAt(&p, 0); }, {&p, &q}},
        {"InsertAt(-5) empty", {}, [&](auto& l) { l.InsertAt(&p, -5); }, {&p, &q}},
        {"PushFront empty", {}, [&](auto& l) { l.PushFront(&p); }, {&p, &q}},
        {"PopFront of one", {&a}, [&](auto& l) { l.PopFront(); }, {&q}},
        {"DelByIndex last", {&a, &b}, [&](auto& l) { l.DelByIndex(1); }, {&a, &q}},
        {"DelP last", {&a, &b}, [&](auto& l) { EXPECT_TRUE(l.DelP(&b)); }, {&a, &q}},
        {"Del predicate",
         {&a, &b},
         [&](auto& l) { l.Del([](Item* e, void*) { return e->key == 2; }, nullptr); },
         {&a, &q}},
        {"Del predicate all",
         {&a, &b},
         [&](auto& l) { l.Del([](Item*, void*) { return true; }, nullptr); },
         {&q}},
        {"Clean", {&a, &b}, [&](auto& l) { l.Clean(); }, {&q}},
        {"Sort",
         {&b, &a},
         [&](auto& l) { l.Sort([](Item& x, Item& y) { return x.key - y.key; }); },
         {&a, &b, &q}},
        {"Concat",
         {&a},
         [&](auto& l) {
             // Concat moves b out of other; the lines below check that other's own tail was reset
             // along with its head.
             KvRefList<Item> other;
             other.PushBack(&b);
             l.Concat(other);
             EXPECT_TRUE(other.EmptyP());
             other.PushBack(&p);  // the emptied source appends at its head again
             EXPECT_EQ(Items(other), std::vector<Item*>{&p});
         },
         {&a, &b, &q}},
        {"Concat with empty",
         {&a},
         [&](auto& l) {
             KvRefList<Item> e;
             l.Concat(e);
         },
         {&a, &q}},
        {"Append itself", {&a, &b}, [&](auto& l) { l.Append(l); }, {&a, &b, &a, &b, &q}},
        {"Assign", {&a}, [&](auto& l) { l = KvRefList<Item>(l); }, {&a, &q}},
    };
    for (const Case& c : cases) {
        KvRefList<Item> list;
        for (Item* e : c.before) list.PushBack(e);
        c.change(list);
        list.PushBack(&q);
        EXPECT_EQ(Items(list), c.after) << c.name;
        // Length is checked as well, since a count that drifted would not show in the iteration.
        EXPECT_EQ(list.Length(), static_cast<int>(c.after.size())) << c.name;
    }
}

// Each call must throw exactly the given text, mixing Spanish and English, and leave both lists
// unchanged; IndexOf and Del name the element by its hex address.
TEST_F(KvListTest, FailuresThrowVerbatimAndChangeNothing) {
    Item a(1), b(2), absent(3);
    KvRefList<Item> empty;
    KvRefList<Item> two;
    two.PushBack(&a);
    two.PushBack(&b);
    const struct {
        std::function<void()> call;
        std::string message;
    } cases[] = {
        {[&] { empty.GetFront(); }, "GetFront: List empty"},
        {[&] { empty.PopFront(); }, "PopFront: Empty list"},
        {[&] { empty.PopFrontElement(); }, "PopFront: Empty list"},
        {[&] { empty.GetByIndex(0); }, "Indice fuera de rango"},
        {[&] { two.InsertAt(&absent, 3); }, "Index out of range"},
        {[&] { two.GetByIndex(2); }, "Indice fuera de rango"},
        {[&] { two.GetByIndex(-1); }, "Indice fuera de rango"},
        {[&] { two.DelByIndex(2); }, "Indice fuera de rango"},
        {[&] { two.DelByIndex(-1); }, "Indice fuera de rango"},
        {[&] { two.IndexOf(&absent); }, "No se ha podido encontrar el indice de " + Hex(&absent)},
        {[&] { two.Del(&absent, true); }, "No se ha podido borrar " + Hex(&absent)},
    };
    // Rechecking both lists after every case catches a call that changed a list before it threw.
    for (const auto& c : cases) {
        EXPECT_EQ(ThrownMessage(c.call), c.message);
        EXPECT_TRUE(empty.EmptyP());
        EXPECT_EQ(Items(two), (std::vector<Item*>{&a, &b}));
    }
    two.Del(&absent, false);  // quietly
    EXPECT_EQ(two.Length(), 2);

    // Del of a list stops at the first missing element; those before it stay removed.
    KvRefList<Item> some;
    some.PushBack(&a);
    some.PushBack(&absent);
    some.PushBack(&b);
    EXPECT_EQ(ThrownMessage([&] { two.Del(some, true); }),
              "No se ha podido borrar " + Hex(&absent));
    // a was removed before absent threw, and b, which follows absent in some, was never reached.
    EXPECT_EQ(Items(two), std::vector<Item*>{&b});
}

// SetEqualP compares membership in both directions, while == and != compare element by element,
// length included.
TEST_F(KvListTest, LookupsAndComparisons) {
    Item a(1), b(2), c(3);
    auto make = [](std::vector<Item*> items) {
        KvRefList<Item> l;
        for (Item* e : items) l.PushBack(e);
        return l;
    };
    const KvRefList<Item> aab = make({&a, &a, &b});
    EXPECT_TRUE(aab.SetEqualP(make({&a, &b, &b})));  // membership only
    EXPECT_FALSE(make({&a, &b}).SetEqualP(make({&a, &b, &c})));
    EXPECT_FALSE(make({&a, &c}).SetEqualP(make({&a, &b})));
    EXPECT_TRUE(aab == make({&a, &a, &b}));
    EXPECT_TRUE(aab != make({&a, &b, &b}));
    // aa matches aab at every common position, so only the length difference makes them unequal.
    EXPECT_TRUE(aab != make({&a, &a}));
    EXPECT_EQ(aab.IndexOf(&b), 2);
    EXPECT_EQ(aab.IndexOf(&a), 0);
    EXPECT_EQ(aab.GetByIndex(1), &a);
    EXPECT_EQ(aab.GetFront(), &a);
    EXPECT_TRUE(aab.MemberP(&b));
    EXPECT_FALSE(aab.MemberP(&c));

    // Copies share the elements.
    KvRefList<Item> copy(aab);
    EXPECT_TRUE(copy == aab);
    copy.PopFront();
    EXPECT_EQ(aab.Length(), 3);

    std::vector<int> seen;
    // The lambda passed to Apply captures nothing, so it reaches seen through this static pointer.
    static std::vector<int>* sink;
    sink = &seen;
    aab.Apply([](Item* e) { sink->push_back(e->key); });
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 2}));
}

// Keys 3,1,3,2,1 for a to e must sort to b,e,d,a,c: equal keys keep their input order, b before e
// and a before c.
TEST_F(KvListTest, SortIsStableAndComparesThePlacedElementFirst) {
    Item a(3), b(1), c(3), d(2), e(1);
    KvRefList<Item> list;
    for (Item* i : {&a, &b, &c, &d, &e}) list.PushBack(i);
    list.Sort([](Item& placed, Item& added) { return placed.key - added.key; });
    EXPECT_EQ(Items(list), (std::vector<Item*>{&b, &e, &d, &a, &c}));

    list.Sort([](Item&, Item&) { return 0; });
    EXPECT_EQ(Items(list), (std::vector<Item*>{&b, &e, &d, &a, &c}));
}

TEST_F(KvListTest, PrintWritesTheAddresses) {
    Item a, b;
    KvRefList<Item> list;
    list.PushBack(&a);
    list.PushBack(&b);
    std::ostringstream os;
    list.Print(os);
    std::ostringstream expected;
    expected << "LIST \n" << static_cast<void*>(&a) << " " << static_cast<void*>(&b) << " \n";
    EXPECT_EQ(os.str(), expected.str());
}

TEST_F(KvListTest, OwningListCopiesAndDeletesItsElements) {
    Item original(7);
    {
        KvList<Item> list;
        // PushBack of a reference stores a Copy and returns it, so the list never holds the
        // caller's object.
        Item* copy = list.PushBack(original);
        EXPECT_NE(copy, &original);
        EXPECT_EQ(copy->key, 7);
        // The temporary Special is copied through its virtual Copy, so the stored element stays a
        // Special after the temporary is destroyed.
        EXPECT_EQ(list.PushFront(Special(5))->Kind(), std::string("special"));
        list.PushBack(new Item(9));  // adopted
        // The original, its copy, the stored Special and the adopted Item; the temporary Special
        // is already gone.
        EXPECT_EQ(Item::live, 4);

        // Copies are deep and keep each element's class.
        KvList<Item> deep(list);
        EXPECT_EQ(Item::live, 7);
        EXPECT_EQ(deep.GetFront()->Kind(), std::string("special"));
        EXPECT_NE(deep.GetFront(), list.GetFront());

        deep.PopFront();
        // After the pop deep holds the copies of 7 and 9; DelP removes the 9 at index 1 and
        // DelByIndex the 7, so with the pop three elements are deleted, back to 4 live.
        EXPECT_TRUE(deep.DelP(deep.GetByIndex(1)));
        deep.DelByIndex(0);
        EXPECT_TRUE(deep.EmptyP());
        EXPECT_EQ(Item::live, 4);

        // Assignment copies list's three again, back to 7 live, and the self-assignment below must
        // neither free nor duplicate them.
        deep = list;
        deep = deep;  // nothing
        EXPECT_EQ(deep.Length(), 3);
        deep.Append(deep);  // copies of the three it held
        EXPECT_EQ(deep.Length(), 6);
        EXPECT_EQ(Item::live, 10);
        // Two elements have key 9, so both are deleted: 10 - 2 = 8.
        deep.Del([](Item* e, void*) { return e->key == 9; }, nullptr);
        EXPECT_EQ(Item::live, 8);

        // Ownership passes on.
        std::unique_ptr<Item> taken(deep.PopFrontElement());
        // Concat moves list's three nodes without copying: deep goes from 3 to 6 and live stays 8.
        deep.Concat(list);
        EXPECT_TRUE(list.EmptyP());
        EXPECT_EQ(deep.Length(), 6);
        EXPECT_EQ(Item::live, 8);

        // refs holds deep's own pointers, so Del removes and deletes all six; refs itself deletes
        // nothing when it is destroyed.
        KvRefList<Item> refs(deep);
        deep.Del(refs, true);
        EXPECT_TRUE(deep.EmptyP());
        EXPECT_EQ(Item::live, 2);  // the original and `taken`
    }
    EXPECT_EQ(Item::live, 1);
}

TEST_F(KvListTest, FailingCopiesLeakNothing) {
    KvList<Item> list;
    for (int i = 0; i < 3; ++i) list.PushBack(new Item(i));

    Item::copiesUntilFailure = 2;
    EXPECT_EQ(ThrownMessage([&] { KvList<Item> copy(list); }), "copy failed");
    // The partly built copy must have deleted the two copies it made, leaving only list's three.
    EXPECT_EQ(Item::live, 3);

    KvList<Item> target;
    Item::copiesUntilFailure = 1;
    EXPECT_EQ(ThrownMessage([&] { target.Append(list); }), "copy failed");
    EXPECT_EQ(target.Length(), 1);  // the copies made before the failure stay

    Item::copiesUntilFailure = 0;
    EXPECT_EQ(ThrownMessage([&] { target.PushBack(*list.GetFront()); }), "copy failed");
    EXPECT_EQ(target.Length(), 1);
    Item::copiesUntilFailure = -1;
}
