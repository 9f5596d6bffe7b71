#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <queue>
#include <random>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/ops/watershed/tests/flood_reference.h"
#include "imaging/ops/watershed/wsh_diff.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;
using namespace flood_test;

namespace {

template <class T>
std::vector<QelLong> DiffOf(bool lines, const std::vector<T>& image,
                            const std::vector<QelLong>& markers) {
    const auto op = lines ? &QelWshDiff<T> : &QelWshRegionsDiff<T>;
    return Read(op(Row<T>(image), Row<QelLong>(markers), LeftRight()));
}

template <class T>
void ExpectDiffFacts() {
    // The pixel of 12 goes to marker 2 (mean 30, key 18) while marker 1 (mean 10) waits behind
    // the 40 (key 30); the 40, served last beside label 2, is the line.
    EXPECT_EQ(DiffOf<T>(true, {10, 40, 12, 30, 30}, {1, 0, 0, 0, 2}),
              (std::vector<QelLong>{1, -1, 2, 2, 2}));
    EXPECT_EQ(DiffOf<T>(false, {10, 40, 12, 30, 30}, {1, 0, 0, 0, 2}),
              (std::vector<QelLong>{1, 1, 2, 2, 2}));
    // Touching markers on a flat row: 1 has no 0-neighbour and keeps its label; 2 waits, and
    // served beside 1 it is a line that spreads nothing.
    EXPECT_EQ(DiffOf<T>(true, {4, 4, 4, 4}, {1, 2, 0, 0}), (std::vector<QelLong>{1, -1, 0, 0}));
    EXPECT_EQ(DiffOf<T>(false, {4, 4, 4, 4}, {1, 2, 0, 0}), (std::vector<QelLong>{1, 2, 2, 2}));
    // Barriers stay, -1 included, and cut the flood; nothing positive: the markers over the
    // region, in a frame of -1.
    EXPECT_EQ(DiffOf<T>(true, {1, 2, 3, 4, 5}, {1, 0, -1, 0, -7}),
              (std::vector<QelLong>{1, 1, -1, 0, -7}));
    for (const auto& con : {LeftRight(), OriginOnly()}) {
        const auto r = QelWshDiff<T>(Row<T>({1, 2, 3}), Row<QelLong>({-3, 0, -1}), con);
        EXPECT_EQ(Read(r), (std::vector<QelLong>{-3, 0, -1}));
        const QelImage<QelLong> whole(QelRoDRef(QelRect{-1, 0, 0, 0, 3, 0, 0, 0}), r.GetRaster());
        EXPECT_EQ(whole(-1, 0, 0, 0, 0), -1);
        EXPECT_EQ(whole(3, 0, 0, 0, 0), -1);
    }
}

TEST(QelWshDiff, FactsOfEachType) {
    ExpectDiffFacts<QelByte>();
    ExpectDiffFacts<QelShort>();
    ExpectDiffFacts<QelLong>();
    ExpectDiffFacts<QelReal>();
}

// Long differences are taken in 64 bits and held at 2147483647: the 2000000000 next to marker
// 1 (mean -2000000000) waits behind every other key, so marker 2 takes the middle first (a
// wrapped key, 294967296, would have let marker 1 go first).
TEST(QelWshDiff, LongDifferencesAreHeldAtTheLargestKey) {
    const std::vector<QelLong> image = {-2000000000, 2000000000, 2000000000, 2000000000,
                                        1000000000};
    EXPECT_EQ(DiffOf<QelLong>(false, image, {1, 0, 0, 0, 2}),
              (std::vector<QelLong>{1, 1, 2, 2, 2}));
}

TEST(QelWshDiff, RefusalsNameTheFamily) {
    const auto noOrigin = QelImage<QelBool>(QelRect{1, 0, 0, 0, 1, 0, 0, 0}, 1, QelBool{1});
    const auto markers3 = Row<QelLong>({1, 0, 0}, 3);
    for (const auto op : {&QelWshDiff<QelShort>, &QelWshRegionsDiff<QelShort>}) {
        EXPECT_EQ(ThrownMessage([&] { op(Row<QelShort>({1}), markers3, noOrigin); }),
                  "QelWshDiff: Dimensions of the connectivity image are not allowed");
        EXPECT_EQ(ThrownMessage([&] { op(Row<QelShort>({1}), markers3, QelCon4); }),
                  "QelWshDiff: Images with different number of channels are not allowed");
    }
}

// NaN and infinities: keys that do not order still leave the heap once each, no claim mark
// remains.
TEST(QelWshDiff, NotANumberAndInfinitiesFinish) {
    const OddCase odd = OddPixels(30, 20, 10, 5);
    for (const bool lines : {false, true}) {
        const auto op = lines ? &QelWshDiff<QelReal> : &QelWshRegionsDiff<QelReal>;
        for (QelLong v : Read(op(odd.image, odd.markers, QelCon8))) ASSERT_GE(v, lines ? -1 : 1);
    }
}

// The flood written plainly: means summed per label and truncated for the integer types, a
// priority queue on (key, push number), the claim marks of the operation.
template <class T>
std::vector<QelLong> DiffReference(bool lines, const Grid<T>& g) {
    std::vector<QelLong> label = g.label;
    std::vector<double> sum(100, 0.0), count(100, 0.0);
    for (std::size_t p = 0; p < g.Size(); ++p)
        if (label[p] > 0) sum[label[p]] += double(g.value[p]), count[label[p]] += 1;
    const auto key = [&](QelLong l, T v) -> double {
        const double mean = sum[l] / count[l];
        if constexpr (std::is_same_v<T, QelReal>)
            return std::fabs(mean - v);
        else
            return double(
                std::min<long long>(std::llabs((long long)std::trunc(mean) - v), 2147483647));
    };
    using Item = std::tuple<double, std::uint64_t, std::size_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
    std::uint64_t order = 1;
    for (std::size_t p = 0; p < g.Size(); ++p) {
        if (label[p] <= 0) continue;
        for (std::size_t k = 0; k < g.nb.size(); ++k) {
            const long long q = g.At(p, k);
            if (q >= 0 && label[q] == 0) {
                queue.emplace(key(label[p], g.value[p]), ++order, p);
                label[p] = ~label[p];
                break;
            }
        }
    }
    while (!queue.empty()) {
        const std::size_t p = std::get<2>(queue.top());
        queue.pop();
        const QelLong l = ~label[p];
        label[p] = l;
        bool line = false;
        for (std::size_t k = 0; k < g.nb.size(); ++k) {
            const long long q = g.At(p, k);
            line |= q >= 0 && label[q] > 0 && label[q] != l;
        }
        if (lines && line) {
            label[p] = -1;
            continue;
        }
        for (std::size_t k = 0; k < g.nb.size(); ++k) {
            const long long q = g.At(p, k);
            if (q >= 0 && label[q] == 0) {
                label[q] = ~l;
                queue.emplace(key(l, g.value[q]), ++order, q);
            }
        }
    }
    return label;
}

// Few levels, so that equal keys are common; dense seeds, some touching, and barriers.
template <class T>
void ExpectReference() {
    std::mt19937 gen(sizeof(T) * 13);
    const QelImage<QelBool> cons[] = {QelCon4, QelCon8, Lopsided()};
    for (const int nc : {1, 3}) {
        const int w = 33, h = 21;
        Pixels<T> values(std::size_t(w) * h * nc);
        for (auto& v : values) {
            const int level = int(gen() % 12) - 4;
            v = std::is_same_v<T, QelByte> ? T(level + 100) : T(level * (sizeof(T) == 2 ? 900 : 7));
            if constexpr (std::is_same_v<T, QelReal>) v = level * 0.25;
        }
        const auto image = Image<T>(w, h, nc, values);
        const auto markers = RandomMarkers(w, h, nc, 6, gen);
        for (const auto& con : cons) {
            const Grid<T> grid(image, markers, con);
            for (const bool lines : {false, true}) {
                SCOPED_TRACE(testing::Message() << "channels " << nc << " lines " << lines
                                                << " connectivity " << &con - cons);
                const auto expected = DiffReference(lines, grid);
                const auto op = lines ? &QelWshDiff<T> : &QelWshRegionsDiff<T>;
                for (const int threads : {1, 8}) {
                    PoolSize pool(threads);
                    ASSERT_EQ(Read(op(image, markers, con)), expected);
                }
            }
        }
    }
}

TEST(QelWshDiff, RandomImagesMatchThePlainFlood) {
    ExpectReference<QelByte>();
    ExpectReference<QelShort>();
    ExpectReference<QelLong>();
    ExpectReference<QelReal>();
}

}  // namespace
