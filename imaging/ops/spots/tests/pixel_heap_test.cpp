#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "imaging/core/pixel_type.h"
#include "imaging/ops/regions/work_stack.h"
#include "imaging/ops/spots/pixel_heap.h"

namespace {

using ByteHeap = QelPixelHeap<QelByte>;
using ByteEntry = QelPixelEntry<QelByte>;

// Pops every entry of a heap, in pop order.
template <class Heap, class Pop>
std::vector<std::size_t> Drain(Heap& heap, const QelByte* pixels, Pop pop) {
    std::vector<std::size_t> order;
    while (!heap.EmptyP()) {
        order.push_back(heap.Top().pixel - pixels);
        (heap.*pop)();
    }
    return order;
}

TEST(QelPixelHeap, GrowsAtThe101stPushAndPopsInKeyOrder) {
    std::mt19937 gen(5);
    std::vector<QelByte> pixels(300);
    for (auto& v : pixels) v = static_cast<QelByte>(gen() % 40);
    for (bool larger : {true, false}) {
        const QelByte far = larger ? 255 : 0;
        ByteHeap heap;
        heap.Init({&far, nullptr});
        QelWorkGuard guard(heap);
        for (int i = 0; i < 100; ++i)
            larger ? heap.PushMax({&pixels[i], nullptr}) : heap.PushMin({&pixels[i], nullptr});
        EXPECT_EQ(heap.capacity, 100u);
        larger ? heap.PushMax({&pixels[100], nullptr}) : heap.PushMin({&pixels[100], nullptr});
        EXPECT_EQ(heap.capacity, 200u);
        EXPECT_EQ(heap.entries[0].pixel, &far);
        for (int i = 101; i < 300; ++i)
            larger ? heap.PushMax({&pixels[i], nullptr}) : heap.PushMin({&pixels[i], nullptr});
        EXPECT_EQ(heap.capacity, 400u);
        EXPECT_EQ(heap.count, 300u);

        const auto order =
            Drain(heap, pixels.data(), larger ? &ByteHeap::PopMax : &ByteHeap::PopMin);
        ASSERT_EQ(order.size(), 300u);
        for (std::size_t k = 1; k < order.size(); ++k) {
            if (larger)
                ASSERT_GE(pixels[order[k - 1]], pixels[order[k]]);
            else
                ASSERT_LE(pixels[order[k - 1]], pixels[order[k]]);
        }
    }
}

TEST(QelPixelHeap, TieRules) {
    const QelByte far = 255;
    const QelByte v[] = {5, 5, 5, 9, 1};
    ByteHeap heap;
    heap.Init({&far, nullptr});
    QelWorkGuard guard(heap);

    // Equal keys: each stops below its equal parent.
    for (int i = 0; i < 3; ++i) heap.PushMax({&v[i], nullptr});
    EXPECT_EQ(heap.entries[1].pixel, &v[0]);
    EXPECT_EQ(heap.entries[2].pixel, &v[1]);
    EXPECT_EQ(heap.entries[3].pixel, &v[2]);

    // 9 rises to the top. Popping it sinks the last entry (5 from slot 3) no further than an
    // equal child: v[2] comes out before v[1], not first-in first-out.
    heap.Clear();
    heap.PushMax({&v[3], nullptr});
    heap.PushMax({&v[1], nullptr});
    heap.PushMax({&v[2], nullptr});
    heap.PopMax();
    EXPECT_EQ(heap.Top().pixel, &v[2]);

    // Between equal siblings the left one rises: heap 9, 5 (v[1]), 5 (v[2]), 1.
    heap.Clear();
    for (int i : {3, 1, 2, 4}) heap.PushMax({&v[i], nullptr});
    heap.PopMax();
    EXPECT_EQ(heap.Top().pixel, &v[1]);
    EXPECT_EQ(heap.entries[2].pixel, &v[4]);
}

TEST(QelPixelHeap, SmallHeapsAndTheSentinelValue) {
    const QelByte far = 255;
    const QelByte v[] = {255, 255, 3};
    ByteHeap heap;
    heap.Init({&far, nullptr});
    QelWorkGuard guard(heap);
    heap.PushMax({&v[0], nullptr});
    heap.PushMax({&v[1], nullptr});
    EXPECT_EQ(heap.entries[0].pixel, &far);
    EXPECT_EQ(heap.entries[1].pixel, &v[0]);
    EXPECT_EQ(heap.entries[2].pixel, &v[1]);
    heap.PopMax();
    EXPECT_EQ(heap.count, 1u);
    EXPECT_EQ(heap.Top().pixel, &v[1]);
    heap.PopMax();
    EXPECT_TRUE(heap.EmptyP());
    // The top slot still holds the entry popped last.
    EXPECT_EQ(heap.Top().pixel, &v[1]);
}

TEST(QelPixelHeap, NoRoomGrowsToOneSlot) {
    // Twice no capacity is no capacity: a heap made without room grows to 1, then 2, then 4.
    const QelByte far = 255, v[] = {1, 2, 3};
    ByteHeap heap;
    heap.Init(0, {&far, nullptr});
    QelWorkGuard guard(heap);
    std::vector<std::uint64_t> capacities;
    for (const QelByte& x : v) heap.PushMax({&x, nullptr}), capacities.push_back(heap.capacity);
    EXPECT_EQ(capacities, (std::vector<std::uint64_t>{1, 2, 4}));
    EXPECT_EQ(heap.Top().pixel, &v[2]);
}

TEST(QelPixelHeap, DoubleKeysBeyondTheSentinelStopAtTheTop) {
    // +inf and NaN pass no test against the largest finite sentinel the same way: each push
    // ends, and the heap stays a heap for the ordered keys.
    const double far = DBL_MAX;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double v[] = {1.0, INFINITY, 2.0, nan, 3.0, INFINITY};
    QelPixelHeap<double> heap;
    heap.Init({&far, nullptr});
    QelWorkGuard guard(heap);
    for (const double& x : v) heap.PushMax({&x, nullptr});
    EXPECT_EQ(heap.entries[0].pixel, &far);
    EXPECT_EQ(heap.count, 6u);
    EXPECT_EQ(*heap.Top().pixel, INFINITY);
    int popped = 0;
    while (!heap.EmptyP()) heap.PopMax(), ++popped;
    EXPECT_EQ(popped, 6);
}

// The volume operators' 24-byte entry, keyed on its second pointer, and the seeded growth's
// record, keyed on a distance stored in it.
struct VolumeEntry {
    const short* input;
    const short* work;
    unsigned char* status;
};
struct SeedEntry {
    void* label;
    void* colour;
    double distance;
    double gradient;
};

TEST(QelPixelHeap, KeyAccessOfOtherOwners) {
    const short far = -32768;
    const short input[] = {9, 9, 9};
    const short work[] = {4, -2, 7};
    QelPixelHeap<short, VolumeEntry, QelKeyThrough<&VolumeEntry::work>> volume;
    volume.Init({nullptr, &far, nullptr});
    QelWorkGuard volumeGuard(volume);
    for (int i = 0; i < 3; ++i) volume.PushMin({&input[i], &work[i], nullptr});
    EXPECT_EQ(volume.Top().work, &work[1]);

    QelPixelHeap<double, SeedEntry, QelKeyIn<&SeedEntry::distance>> seeds;
    seeds.Init(3, {nullptr, nullptr, 0.0, 0.0});
    QelWorkGuard seedGuard(seeds);
    for (double d : {4.0, 1.5, 8.0, 0.5, 2.0}) seeds.PushMin({nullptr, nullptr, d, -1e99});
    EXPECT_EQ(seeds.capacity, 6u);
    std::vector<double> out;
    while (!seeds.EmptyP()) out.push_back(seeds.Top().distance), seeds.PopMin();
    EXPECT_EQ(out, (std::vector<double>{0.5, 1.5, 2.0, 4.0, 8.0}));
    seeds.PushMin({nullptr, nullptr, 3.0, 0.0});
    seeds.Clear();
    EXPECT_TRUE(seeds.EmptyP());
}

}  // namespace
