/*
 * Tests `QelWshRegionsDynamics`. In this flood each positive marker starts at its own pixel value
 * plus the dynamic, and every other pixel enters at its own value. Short hand-made rows pin down
 * single cases for each pixel type, including barriers, clamped integer start keys and error
 * messages. Random images are then checked against `DynamicsReference`, a plain heap flood, with
 * pools of one and eight threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/ops/watershed/tests/flood_reference.h"
#include "imaging/ops/watershed/wsh_dynamics.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;
using namespace flood_test;

namespace {

// Runs the flood on one row with left-right neighbours and reads the labels back as a flat vector.
template <class T>
std::vector<QelLong> DynamicsOf(const std::vector<T>& image, T dynamic,
                                const std::vector<QelLong>& markers) {
    return Read(
        QelWshRegionsDynamics<T>(Row<T>(image), dynamic, Row<QelLong>(markers), LeftRight()));
}

template <class T>
void ExpectDynamicsFacts() {
    const std::vector<T> row = {0, 5, 3, 5, 9};
    const std::vector<QelLong> markers = {1, 0, 2, 0, 0};
    // Dynamic 1: marker 2 starts at 4, before marker 1 gets over the 5. Dynamic 3: marker 1
    // gets over the 5 at key 5 and takes the 3 (key 3) before its own start at 6.
    EXPECT_EQ(DynamicsOf<T>(row, 1, markers), (std::vector<QelLong>{1, 1, 2, 2, 2}));
    EXPECT_EQ(DynamicsOf<T>(row, 3, markers), (std::vector<QelLong>{1, 1, 1, 1, 1}));
    // 0 or less: every marker keeps its pixels.
    EXPECT_EQ(DynamicsOf<T>(row, 0, markers), (std::vector<QelLong>{1, 1, 2, 2, 2}));
    // Bytes are unsigned, so T(-4) would become a large dynamic instead of a negative one.
    if constexpr (!std::is_same_v<T, QelByte>) {
        EXPECT_EQ(DynamicsOf<T>(row, T(-4), markers), (std::vector<QelLong>{1, 1, 2, 2, 2}));
    }
    // Barriers stay, -1 included, and nothing crosses them; no marker: all 0.
    EXPECT_EQ(DynamicsOf<T>(row, 2, {1, 0, -1, 0, -5}), (std::vector<QelLong>{1, 1, -1, 0, -5}));
    EXPECT_EQ(DynamicsOf<T>(row, 2, {0, 0, 0, 0, 0}), (std::vector<QelLong>(5, 0)));
    // A pixel of the largest key is never queued: it and what lies behind it stay 0.
    constexpr T top = std::is_same_v<T, QelReal>   ? T(1.7976931348623157e308)
                      : std::is_same_v<T, QelLong> ? T(2147483647)
                                                   : T(0);
    // `top` is 0 for types with no key here that the flood refuses; for the others it equals the
    // start level, and the strict "lower than level" test never lets that pixel in.
    if constexpr (top != T(0)) {
        EXPECT_EQ(DynamicsOf<T>({1, top, 1}, 0, {1, 0, 0}), (std::vector<QelLong>{1, 0, 0}));
    }
}

TEST(QelWshRegionsDynamics, FactsOfEachType) {
    ExpectDynamicsFacts<QelByte>();
    ExpectDynamicsFacts<QelShort>();
    ExpectDynamicsFacts<QelLong>();
    ExpectDynamicsFacts<QelReal>();
    // Bytes widen without sign: 200 + 250 is 450, not 194.
    EXPECT_EQ(DynamicsOf<QelByte>({200, 220, 0}, 250, {1, 0, 2}), (std::vector<QelLong>{2, 2, 2}));
}

// A long marker's value + dynamic is summed in 64 bits and held at 2147483647: the marker of
// 2147483000 starts last and is taken over (a wrapped key would have started it first).
TEST(QelWshRegionsDynamics, LongStartKeysAreHeldToTheRange) {
    // Marker 1 starts at 2147483000 + 1000, held at 2147483647. Marker 2 starts at 1000, takes the
    // 5 and then pixel 0 at its value 2147483000, before marker 1's own start comes out of the
    // heap.
    EXPECT_EQ(DynamicsOf<QelLong>({2147483000, 5, 0}, 1000, {1, 0, 2}),
              (std::vector<QelLong>{2, 2, 2}));
    // -2147483000 - 1000 is held at -2147483648, so marker 1 leaves first and queues the 5 at key
    // 5. Marker 2 starts at -1000, but 5 is not below the 5 already recorded, so the middle pixel
    // goes to 1.
    EXPECT_EQ(DynamicsOf<QelLong>({-2147483000, 5, 0}, -1000, {1, 0, 2}),
              (std::vector<QelLong>{1, 1, 2}));
}

TEST(QelWshRegionsDynamics, RefusalsCarryTheirName) {
    const auto noOrigin = QelImage<QelBool>(QelRect{1, 0, 0, 0, 1, 0, 0, 0}, 1, QelBool{1});
    const auto markers3 = Row<QelLong>({1, 0, 0}, 3);
    // The connectivity is refused before the channel mismatch between the one-channel image and
    // the three-channel markers.
    EXPECT_EQ(ThrownMessage([&] {
                  QelWshRegionsDynamics<QelReal>(Row<QelReal>({1}), 1.0, markers3, noOrigin);
              }),
              "QelWshRegionMinDynamics: Dimensions of the connectivity image are not allowed");
    EXPECT_EQ(ThrownMessage(
                  [&] { QelWshRegionsDynamics<QelByte>(Row<QelByte>({1}), 1, markers3, QelCon4); }),
              "QelWshRegionMinDynamics: Images with different number of channels are not "
              "allowed");
}

// NaN and infinities: every marker pixel still ends labelled and the flood ends.
TEST(QelWshRegionsDynamics, NotANumberAndInfinitiesFinish) {
    const OddCase odd = OddPixels(30, 20, 10, 9);
    // Each dynamic, whether finite, infinite or NaN, must still end the flood with every seed
    // labelled.
    for (const double dynamic : {2.0, Inf, NaN}) {
        const auto r =
            Read(QelWshRegionsDynamics<QelReal>(odd.image, dynamic, odd.markers, QelCon8));
        for (std::size_t i = 0; i < r.size(); ++i) {
            ASSERT_GE(r[i], 0);
            if (odd.seeds[i] > 0) {
                ASSERT_GT(r[i], 0);
            }
        }
    }
}

// The flood written plainly, with the key heaps' order (`StrictHeap`).
template <class T>
std::vector<QelLong> DynamicsReference(const Grid<T>& g, T dynamic) {
    using K = std::conditional_t<std::is_same_v<T, QelReal>, double, QelLong>;
    struct Entry {
        K key;
        std::size_t p;
        QelLong label;
    };
    std::vector<QelLong> result(g.Size());
    // Every level starts at the largest K, so any pixel below it can be queued once its level
    // drops.
    std::vector<K> level(g.Size(), std::numeric_limits<K>::max());
    StrictHeap<Entry> heap;
    for (std::size_t p = 0; p < g.Size(); ++p) {
        const QelLong m = g.label[p];
        // Barriers keep their negative value and, being non-zero, are never entered. Every other
        // pixel starts at 0.
        result[p] = m < 0 ? m : 0;
        if (m <= 0) continue;
        // Doubles add the dynamic unclamped. Integers add in long long and are held to the 32-bit
        // range, as in LongStartKeysAreHeldToTheRange.
        if constexpr (std::is_same_v<T, QelReal>)
            level[p] = g.value[p] + dynamic;
        else
            level[p] = K(std::clamp<long long>((long long)g.value[p] + dynamic, -2147483648LL,
                                               2147483647LL));
        heap.Push({level[p], p, m});
    }
    while (!heap.Empty()) {
        const Entry e = heap.Pop();
        // A pixel may hold several entries, and only the first one popped labels it. An unlabelled
        // marker pixel can still be taken by a neighbour whose key comes first.
        if (result[e.p] != 0) continue;
        result[e.p] = e.label;
        for (std::size_t k = 0; k < g.nb.size(); ++k) {
            const long long q = g.At(e.p, k);
            // A neighbour is queued at its own value, and only when that value lowers its recorded
            // level. This keeps repeats down and keeps a top-valued pixel out.
            if (q >= 0 && result[q] == 0 && K(g.value[q]) < level[q])
                level[q] = g.value[q], heap.Push({level[q], std::size_t(q), e.label});
        }
    }
    return result;
}

template <class T>
void ExpectDynamicsReference() {
    // The seed depends on sizeof(T), so each type gets its own fixed random sequence.
    std::mt19937 gen(sizeof(T) * 17);
    const QelImage<QelBool> cons[] = {QelCon4, QelCon8, Lopsided()};
    for (const int nc : {1, 3}) {
        const int w = 33, h = 21;
        Pixels<T> values(std::size_t(w) * h * nc);
        for (auto& v : values) {
            // The levels run 0..11 for bytes and -4..7 otherwise, scaled by 900 for two-byte types
            // and by 7 otherwise. Doubles are replaced below by level * 0.25.
            const int level = int(gen() % 12) - (std::is_same_v<T, QelByte> ? 0 : 4);
            v = T(level * (sizeof(T) == 2 ? 900 : 7));
            if constexpr (std::is_same_v<T, QelReal>) v = level * 0.25;
        }
        const auto image = Image<T>(w, h, nc, values);
        const auto markers = RandomMarkers(w, h, nc, 6, gen);
        for (const auto& con : cons) {
            const Grid<T> grid(image, markers, con);
            // For integer T, 0.75 becomes 0. For bytes, 2 * 900 reduces modulo 256 to 8.
            for (const T dynamic : {T(0), T(3 * 7), T(2 * 900), T(0.75)}) {
                SCOPED_TRACE(testing::Message() << "channels " << nc << " connectivity "
                                                << &con - cons << " dynamic " << +dynamic);
                const auto expected = DynamicsReference(grid, dynamic);
                // The result must not depend on the number of threads.
                for (const int threads : {1, 8}) {
                    PoolSize pool(threads);
                    ASSERT_EQ(Read(QelWshRegionsDynamics<T>(image, dynamic, markers, con)),
                              expected);
                }
            }
        }
    }
}

TEST(QelWshRegionsDynamics, RandomImagesMatchThePlainFlood) {
    ExpectDynamicsReference<QelByte>();
    ExpectDynamicsReference<QelShort>();
    ExpectDynamicsReference<QelLong>();
    ExpectDynamicsReference<QelReal>();
}

}  // namespace
