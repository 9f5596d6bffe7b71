#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <queue>
#include <random>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/ops/watershed/dynamics.h"
#include "imaging/ops/watershed/tests/flood_reference.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;
using namespace flood_test;

namespace {

template <class T>
constexpr T Top = std::numeric_limits<T>::max();

template <class T>
std::vector<T> MinDynamicsOf(const std::vector<T>& image, const std::vector<QelLong>& markers,
                             const QelImage<QelBool>& con = LeftRight()) {
    return Read(QelMinDynamics<T>(Row<T>(image), Row<QelLong>(markers), con));
}

// One marker: the largest value of T minus its darkest pixel. Labels 1, 2, 5: label 2 is
// absorbed by 1 at 20, label 5 by the merged region at 30; 3 and 4 carry no pixel.
template <class T>
void ExpectMinDynamicsFacts() {
    EXPECT_EQ(MinDynamicsOf<T>({9, 3, 7, 5}, {0, 1, 1, 0}), std::vector<T>{T(Top<T> - 3)});
    EXPECT_EQ(MinDynamicsOf<T>({10, 1, 20, 2, 30, 3}, {0, 1, 0, 2, 0, 5}),
              (std::vector<T>{T(Top<T> - 1), 18, 0, 0, 27}));
    // Equal minima: the region of the served pixel's first labelled neighbour survives.
    EXPECT_EQ(MinDynamicsOf<T>({5, 9, 5}, {1, 0, 2}), (std::vector<T>{T(Top<T> - 5), 4}));
    EXPECT_EQ(MinDynamicsOf<T>({5, 9, 5}, {2, 0, 1}), (std::vector<T>{4, T(Top<T> - 5)}));
    // Barriers cut the flood: two markers that never meet keep the largest value.
    EXPECT_EQ(MinDynamicsOf<T>({5, 9, 9, 7}, {1, 0, -1, 2}),
              (std::vector<T>{T(Top<T> - 5), T(Top<T> - 7)}));
    // No positive marker: an empty row.
    const auto none = QelMinDynamics<T>(Row<T>({1, 2, 3}), Row<QelLong>({0, -1, 0}), LeftRight());
    EXPECT_EQ(none.GetRoD().NPixels(), 0);
}

TEST(QelMinDynamics, FactsOfEachType) {
    ExpectMinDynamicsFacts<QelByte>();
    ExpectMinDynamicsFacts<QelShort>();
    ExpectMinDynamicsFacts<QelLong>();
    ExpectMinDynamicsFacts<QelReal>();
    // A meeting darker than the absorbed region's minimum: 50 - 100 wraps in bytes.
    EXPECT_EQ(MinDynamicsOf<QelByte>({10, 50, 100}, {1, 0, 2}), (std::vector<QelByte>{245, 206}));
    EXPECT_EQ(MinDynamicsOf<QelShort>({10, 50, 100}, {1, 0, 2}),
              (std::vector<QelShort>{32757, -50}));
    EXPECT_EQ(MinDynamicsOf<QelLong>({-2147483647, 5, 100}, {1, 0, 2}),
              (std::vector<QelLong>{-2, -95}));
}

// A lopsided connectivity (only the right neighbour): a served pixel without a labelled
// neighbour stays unlabelled and is not queued again, so the flood ends.
TEST(QelMinDynamics, LopsidedConnectivityEnds) {
    const auto right =
        QelImage<QelBool>(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 1,
                          reinterpret_cast<const QelBool*>(Pixels<QelBool>{0, 1}.data()));
    EXPECT_EQ(MinDynamicsOf<QelByte>({1, 2, 3, 4}, {0, 1, 0, 2}, right),
              (std::vector<QelByte>{253, 251}));
    EXPECT_EQ(MinDynamicsOf<QelLong>({1, 2, 3, 4}, {0, 1, 0, 2}, right),
              (std::vector<QelLong>{2147483645, 2147483643}));
}

// NaN and infinities in a double image: the keys still leave the queue once each and the
// flood ends, one value per label.
TEST(QelMinDynamics, NotANumberAndInfinitiesFinish) {
    const OddCase odd = OddPixels(30, 20, 10, 3);
    for (const auto& con : {QelCon4, QelCon8})
        EXPECT_EQ(QelMinDynamics<QelReal>(odd.image, odd.markers, con).GetRoD().NPixels(), 4);
}

template <class D, class T>
std::vector<D> MinDistOf(const std::vector<T>& image, const std::vector<QelLong>& markers) {
    return Read(QelMinDistDynamics<D, T>(Row<T>(image), Row<QelLong>(markers), LeftRight()));
}

template <class D, class T>
void ExpectMinDistFacts() {
    constexpr D top = Top<D>;
    // Two touching markers meet at once, at distance 0: the higher reference (7) loses.
    EXPECT_EQ((MinDistOf<D, T>({5, 7, 3}, {1, 2, 0})), (std::vector<D>{D(top - 5), -7}));
    // The reference is the smallest value under the label's seeds (4 for label 1, 2 for label
    // 3): label 1 loses where its flood meets 3's, at distance 8. A label without seeds keeps
    // T's largest value as its reference.
    const D unseeded = D(top - D(Top<T>));
    EXPECT_EQ((MinDistOf<D, T>({9, 4, 8, 8, 2}, {1, 1, 0, 0, 3})),
              (std::vector<D>{8 - 4, unseeded, D(top - 2)}));
    // A negative seed grows but has no record: it meets nothing.
    EXPECT_EQ((MinDistOf<D, T>({1, 1, 6, 2}, {-3, 1, 0, 0})), (std::vector<D>{D(top - 1)}));
    // No positive seed: an empty row.
    EXPECT_EQ((MinDistOf<D, T>({1, 1, 6, 2}, {-3, 0, -1, 0})), std::vector<D>{});
}

TEST(QelMinDistDynamics, FactsOfEachType) {
    ExpectMinDistFacts<QelLong, QelByte>();
    ExpectMinDistFacts<QelLong, QelShort>();
    ExpectMinDistFacts<QelLong, QelLong>();
    ExpectMinDistFacts<QelReal, QelReal>();
    // Distances past the 32-bit range wrap: 1000 + 2147483000 reaches the second pixel below
    // 0, and label 2's flood meets label 1's seed at that distance.
    EXPECT_EQ((MinDistOf<QelLong, QelLong>({0, 2147483000, 1000, 0}, {1, 0, 0, 2})),
              (std::vector<QelLong>{-2147483296, 2147483647}));
}

// Costs below 0 (minus infinity too) are refused before anything is built; a negative pixel
// outside the markers' region is never entered and passes.
TEST(QelMinDistDynamics, NegativeCostsAreRefused) {
    const std::string text = "QelMinDistDynamics: Negative values are not allowed";
    EXPECT_EQ(ThrownMessage([] {
                  QelMinDistDynamics<QelLong, QelShort>(Row<QelShort>({1, -1}),
                                                        Row<QelLong>({1, 0}), LeftRight());
              }),
              text);
    EXPECT_EQ(ThrownMessage([] {
                  QelMinDistDynamics<QelReal, QelReal>(Row<QelReal>({1, -Inf}),
                                                       Row<QelLong>({1, 0}), LeftRight());
              }),
              text);
    EXPECT_EQ(Read(QelMinDistDynamics<QelLong, QelLong>(Row<QelLong>({1, 4, -1}),
                                                        Row<QelLong>({1, 0}), LeftRight())),
              std::vector<QelLong>{2147483646});
    // NaN never lowers a distance: the pixel behind it is not reached, the flood ends.
    EXPECT_EQ(Read(QelMinDistDynamics<QelReal, QelReal>(Row<QelReal>({1, NaN, 1, 3}),
                                                        Row<QelLong>({1, 0, 0, 2}), LeftRight())),
              (std::vector<QelReal>{Top<double> - 1, Top<double> - 3}));
}

// The label tables have one entry per label up to the largest: a marker of 2147483647 asks for
// 2^31 entries, counted in 64 bits, and ends in the out-of-memory exception. Run in a child
// whose address space is held to what it has and 64 MB more; exits 0 when both operations
// throw it.
[[noreturn]] void LargestLabelInLittleMemory() {
    std::uint64_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t limit = pages * sysconf(_SC_PAGESIZE) + (64 << 20);
    const rlimit held{limit, limit};
    setrlimit(RLIMIT_AS, &held);
    const auto image = Row<QelByte>({3, 4});
    const auto markers = Row<QelLong>({2147483647, 0});
    int thrown = 0;
    try {
        QelMinDynamics<QelByte>(image, markers, LeftRight());
    } catch (const KvExcepOutOfMemory&) {
        ++thrown;
    } catch (...) {
    }
    try {
        QelMinDistDynamics<QelLong, QelByte>(image, markers, LeftRight());
    } catch (const KvExcepOutOfMemory&) {
        ++thrown;
    } catch (...) {
    }
    _exit(thrown == 2 ? 0 : 1);
}

TEST(QelMinDynamicsDeathTest, LargestLabelEndsInOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators cannot run in so little address space";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(LargestLabelInLittleMemory(), ::testing::ExitedWithCode(0), "");
}

TEST(QelMinDynamics, RefusalsCarryTheirPrefixes) {
    const auto noOrigin = QelImage<QelBool>(QelRect{1, 0, 0, 0, 1, 0, 0, 0}, 1, QelBool{1});
    const auto markers3 = Row<QelLong>({1, 0, 0}, 3);
    const std::string dims = ": Dimensions of the connectivity image are not allowed";
    const std::string channels = ": Images with different number of channels are not allowed";
    const auto expect = [&](const std::string& prefix, const auto& image, const auto& op) {
        EXPECT_EQ(ThrownMessage([&] { op(image, markers3, noOrigin); }), prefix + dims);
        EXPECT_EQ(ThrownMessage([&] { op(image, markers3, QelCon4); }), prefix + channels);
    };
    expect("QelMinDynamics1", Row<QelByte>({1}), QelMinDynamics<QelByte>);
    expect("QelMinDynamics1", Row<QelShort>({1}), QelMinDynamics<QelShort>);
    expect("QelMinDynamics2", Row<QelLong>({1}), QelMinDynamics<QelLong>);
    expect("QelMinDynamics2", Row<QelReal>({1}), QelMinDynamics<QelReal>);
    expect("QelMinDistDynamics", Row<QelByte>({1}), QelMinDistDynamics<QelLong, QelByte>);
    expect("QelMinDistDynamics", Row<QelShort>({1}), QelMinDistDynamics<QelLong, QelShort>);
    expect("QelMinDistDynamics", Row<QelLong>({1}), QelMinDistDynamics<QelLong, QelLong>);
    expect("QelMinDistDynamics", Row<QelReal>({1}), QelMinDistDynamics<QelReal, QelReal>);
    // The negative-cost refusal comes after the two checks.
    EXPECT_EQ(ThrownMessage([&] {
                  QelMinDistDynamics<QelLong, QelShort>(Row<QelShort>({-1}), markers3, QelCon4);
              }),
              "QelMinDistDynamics" + channels);
}

// The dynamics written plainly: a priority queue on (key, push number), label records in
// vectors, merges relabelling records.
template <class T>
std::vector<T> MinDynamicsReference(const Grid<T>& g) {
    std::vector<QelLong> label = g.label;
    QelLong largest = 0;
    for (QelLong l : label) largest = std::max(largest, l);
    std::vector<T> minimum(largest + 1, Top<T>), level(largest + 1, Top<T>);
    std::vector<QelLong> rep(largest + 1);
    for (QelLong l = 0; l <= largest; ++l) rep[l] = l;
    using Item = std::tuple<T, std::uint64_t, std::size_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
    std::uint64_t order = 0;
    const auto queueZeros = [&](std::size_t p) {
        for (std::size_t k = 0; k < g.nb.size(); ++k) {
            const long long q = g.At(p, k);
            if (q >= 0 && label[q] == 0) label[q] = -2, queue.emplace(g.value[q], ++order, q);
        }
    };
    for (std::size_t p = 0; p < g.Size(); ++p)
        if (label[p] > 0) {
            minimum[label[p]] = std::min(minimum[label[p]], g.value[p]);
            queueZeros(p);
        }
    while (!queue.empty()) {
        const auto [v, o, p] = queue.top();
        queue.pop();
        QelLong first = 0;
        for (std::size_t k = 0; k < g.nb.size(); ++k) {
            const long long q = g.At(p, k);
            if (q < 0) continue;
            if (label[q] > 0 && first == 0) {
                first = label[q];
            } else if (label[q] > 0) {
                QelLong a = rep[first], b = rep[label[q]];
                if (a == b) continue;
                if (minimum[b] < minimum[a]) std::swap(a, b);
                level[b] = v;
                for (QelLong& r : rep)
                    if (r == b) r = a;
            } else if (label[q] == 0) {
                label[q] = -2, queue.emplace(g.value[q], ++order, q);
            }
        }
        if (first) label[p] = first;
    }
    std::vector<T> out;
    for (QelLong l = 1; l <= largest; ++l)
        out.push_back(std::is_integral_v<T> ? T(std::uint32_t(level[l]) - std::uint32_t(minimum[l]))
                                            : T(level[l] - minimum[l]));
    return out;
}

// The distance dynamics written plainly, with the key heaps' order (`StrictHeap`).
template <class D, class T>
std::vector<D> MinDistReference(const Grid<T>& g) {
    std::vector<QelLong> label = g.label;
    QelLong largest = 0;
    for (QelLong l : label) largest = std::max(largest, l);
    std::vector<T> reference(largest + 1, Top<T>);
    std::vector<D> level(largest + 1, Top<D>), distance(g.Size(), Top<D>);
    std::vector<QelLong> rep(largest + 1);
    for (QelLong l = 0; l <= largest; ++l) rep[l] = l;
    struct Entry {
        D key;
        std::size_t p;
        QelLong label;
    };
    StrictHeap<Entry> heap;
    for (std::size_t p = 0; p < g.Size(); ++p)
        if (label[p] != 0) {
            distance[p] = 0;
            heap.Push({0, p, label[p]});
            if (label[p] > 0) reference[label[p]] = std::min(reference[label[p]], g.value[p]);
        }
    while (!heap.Empty()) {
        const Entry e = heap.Pop();
        if (e.key != distance[e.p]) continue;
        label[e.p] = e.label;
        for (std::size_t k = 0; k < g.nb.size(); ++k) {
            const long long q = g.At(e.p, k);
            if (q < 0) continue;
            const D d = std::is_integral_v<D>
                            ? D(std::uint32_t(distance[e.p]) + std::uint32_t(g.value[q]))
                            : D(distance[e.p] + g.value[q]);
            if (distance[q] > d) distance[q] = d, heap.Push({d, std::size_t(q), e.label});
            if (e.label > 0 && label[q] > 0 && rep[e.label] != rep[label[q]]) {
                const QelLong a = rep[e.label], b = rep[label[q]];
                if (reference[a] <= reference[b])
                    level[b] = distance[e.p], rep[label[q]] = a;
                else
                    level[a] = distance[e.p], rep[e.label] = b;
            }
        }
    }
    std::vector<D> out;
    for (QelLong l = 1; l <= largest; ++l)
        out.push_back(std::is_integral_v<D>
                          ? D(std::uint32_t(level[l]) - std::uint32_t(D(reference[l])))
                          : D(level[l] - reference[l]));
    return out;
}

// Few levels, so that ties are common, never below 0.
template <class T>
Pixels<T> Relief(std::size_t n, std::mt19937& gen) {
    Pixels<T> v(n);
    for (auto& p : v) {
        const int level = int(gen() % 12);
        p = std::is_same_v<T, QelByte> ? T(level * 20) : T(level * (sizeof(T) == 2 ? 1000 : 7));
        if constexpr (std::is_same_v<T, QelReal>) p = level * 0.25;
    }
    return v;
}

// Dense seeds of a few labels, some touching, negative ones, on a marker image wider than the
// image and shifted from it.
template <class T>
void ExpectReferences(bool distances) {
    std::mt19937 gen(sizeof(T) * 7 + distances);
    const QelImage<QelBool> cons[] = {QelCon4, QelCon8, Lopsided()};
    for (const int nc : {1, 3}) {
        const int w = 31, h = 19;
        const auto image = Image<T>(w, h, nc, Relief<T>(std::size_t(w) * h * nc, gen));
        const auto markers = RandomMarkers(w, h, nc, 9, gen);
        for (const auto& con : cons) {
            SCOPED_TRACE(testing::Message()
                         << "channels " << nc << " connectivity " << &con - cons);
            const Grid<T> grid(image, markers, con);
            for (const int threads : {1, 8}) {
                PoolSize pool(threads);
                if (distances) {
                    using D = QelMinDistance<T>;
                    ASSERT_EQ(Read(QelMinDistDynamics<D, T>(image, markers, con)),
                              (MinDistReference<D, T>(grid)));
                } else {
                    ASSERT_EQ(Read(QelMinDynamics<T>(image, markers, con)),
                              MinDynamicsReference(grid));
                }
            }
        }
    }
}

TEST(QelMinDynamics, RandomImagesMatchThePlainFlood) {
    ExpectReferences<QelByte>(false);
    ExpectReferences<QelShort>(false);
    ExpectReferences<QelLong>(false);
    ExpectReferences<QelReal>(false);
}

TEST(QelMinDistDynamics, RandomImagesMatchThePlainFlood) {
    ExpectReferences<QelByte>(true);
    ExpectReferences<QelShort>(true);
    ExpectReferences<QelLong>(true);
    ExpectReferences<QelReal>(true);
}

}  // namespace
