#include "imaging/ops/watershed/wsh_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/ops/regions/region_label.h"
#include "imaging/ops/watershed/tests/flood_reference.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/recording_display_server.h"
#include "services/kernel/display_link.h"
#include "services/kernel/memory.h"

using namespace qel_test;
using namespace flood_test;

namespace {

// The labels' raster row y = 0 with its frame of one pixel on each side.
std::vector<QelLong> FramedRow(const QelImage<QelLong>& labels) {
    const QelRect b = labels.GetRoD().Rect();
    std::vector<QelLong> out;
    for (int x = b.BeginX - 1; x <= b.EndX + 1; ++x) out.push_back(labels(x, 0, 0, 0, 0));
    return out;
}

template <class T>
std::vector<QelLong> MeanOf(const std::vector<T>& row, const std::vector<QelLong>& markers) {
    return Read(QelWshRegionsMean<T>(Row<T>(row), Row<QelLong>(markers), LeftRight()));
}
template <class T>
std::vector<QelLong> DijkstraOf(const std::vector<T>& row, const std::vector<QelLong>& markers) {
    return Read(QelWshRegionsDijkstra<T>(Row<T>(row), Row<QelLong>(markers), LeftRight()));
}

template <class T>
void ExpectFloodFacts() {
    // The seed at 9 waits at key 9; the flood from 1 offers it the mean 5 first and takes it.
    // In cost it offers 16 + 9 = 25, above the seed's own 24.
    EXPECT_EQ(MeanOf<T>({1, 9}, {1, 2}), (std::vector<QelLong>{1, 1}));
    EXPECT_EQ(DijkstraOf<T>({1, 9}, {1, 2}), (std::vector<QelLong>{1, 2}));
    // Nothing positive: 0 over the region, -1 in the frame; no marker value is copied.
    for (const auto& labels :
         {QelWshRegionsMean<T>(Row<T>({4, 5, 6}), Row<QelLong>({0, -3, 0}), LeftRight()),
          QelWshRegionsDijkstra<T>(Row<T>({4, 5, 6}), Row<QelLong>({0, -3, 0}), LeftRight())})
        EXPECT_EQ(FramedRow(labels), (std::vector<QelLong>{-1, 0, 0, 0, -1}));
    // Negative markers are no barrier; several pixels of one label are seeds of their own.
    EXPECT_EQ(MeanOf<T>({3, 3, 3, 3}, {1, -1, 0, 1}), (std::vector<QelLong>(4, 1)));
    EXPECT_EQ(DijkstraOf<T>({3, 3, 3, 3}, {1, -1, 0, 1}), (std::vector<QelLong>(4, 1)));
    // Equal keys leave in the key heap's order: after the first of three equal seeds the third
    // comes before the second, and takes the pixel between them (first in, first out would
    // give 1, 1, 2, 2, 3).
    EXPECT_EQ(MeanOf<T>({0, 0, 0, 0, 0}, {1, 0, 2, 0, 3}), (std::vector<QelLong>{1, 1, 2, 3, 3}));
    EXPECT_EQ(DijkstraOf<T>({0, 0, 0, 0, 0}, {1, 0, 2, 0, 3}),
              (std::vector<QelLong>{1, 1, 2, 3, 3}));
    // A second row that no marker reaches under left-right neighbours keeps 0.
    const auto image = Image<T>(3, 2, 1, {5, 1, 7, 2, 2, 2});
    const auto markers = Image<QelLong>(3, 2, 1, {0, 4, 0, 0, 0, 0});
    EXPECT_EQ(Read(QelWshRegionsMean<T>(image, markers, LeftRight())),
              (std::vector<QelLong>{4, 4, 4, 0, 0, 0}));
    EXPECT_EQ(Read(QelWshRegionsDijkstra<T>(image, markers, LeftRight())),
              (std::vector<QelLong>{4, 4, 4, 0, 0, 0}));
    if constexpr (!std::is_same_v<T, QelByte>) {
        // A negative seed lowers its neighbour's cost below that seed's own start.
        EXPECT_EQ(DijkstraOf<T>({-20, 0}, {1, 2}), (std::vector<QelLong>{1, 1}));
    }
}

TEST(PathFloods, FactsOfEachType) {
    ExpectFloodFacts<QelByte>();
    ExpectFloodFacts<QelShort>();
    ExpectFloodFacts<QelLong>();
    ExpectFloodFacts<QelReal>();
}

// Floods meet where the sums along the paths say, not where the darker marker lies: the 4 is
// 21 + 4 = 25 from the seed of 6 and 15 + 9 + 4 = 28 from the seed of 0 behind the 9, but
// 15 + 2 + 4 = 21 behind a 2.
TEST(PathFloods, LeastCostFollowsTheSumOfThePath) {
    EXPECT_EQ(DijkstraOf<QelLong>({0, 9, 4, 6}, {1, 0, 0, 2}), (std::vector<QelLong>{1, 1, 2, 2}));
    EXPECT_EQ(DijkstraOf<QelLong>({0, 2, 4, 6}, {1, 0, 0, 2}), (std::vector<QelLong>{1, 1, 1, 2}));
}

// Integer costs past 2147483647 wrap as 32-bit values, without overflow: the first seed's key
// wraps below every other and its cost below the second seed's, which it takes.
TEST(PathFloods, IntegerCostsWrap) {
    EXPECT_EQ(DijkstraOf<QelLong>({2147483640, 0}, {1, 2}), (std::vector<QelLong>{1, 1}));
    EXPECT_EQ(DijkstraOf<QelLong>({-2147483640, 0}, {1, 2}), (std::vector<QelLong>{1, 1}));
}

// The region is the markers' cut by the image's, whichever is larger.
TEST(PathFloods, RegionIsTheMarkersCutByTheImage) {
    const auto image = Image<QelReal>(5, 3, 1, std::vector<double>(15, 1.0), -1, -1);
    const auto markers = Image<QelLong>(2, 1, 1, {0, 7});
    for (const auto& labels : {QelWshRegionsMean<QelReal>(image, markers, QelCon8),
                               QelWshRegionsDijkstra<QelReal>(image, markers, QelCon8)}) {
        EXPECT_EQ(Bounds(labels.GetRoD()), (std::vector<int>{0, 0, 0, 0, 1, 0, 0, 0}));
        EXPECT_EQ(Read(labels), (std::vector<QelLong>{7, 7}));
    }
}

TEST(PathFloods, RefusalsCarryTheirName) {
    const auto noOrigin = QelImage<QelBool>(QelRect{1, 0, 0, 0, 1, 0, 0, 0}, 1, QelBool{1});
    const auto twoChannels = QelImage<QelBool>(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 2, QelBool{1});
    const auto image = Row<QelShort>({1, 2, 3});
    const auto markers = Row<QelLong>({1, 0, 0});
    const auto markers2 = Row<QelLong>({1, 0, 0, 1, 0, 0}, 2);
    const struct {
        std::string prefix;
        QelImage<QelLong> (*flood)(const QelImage<QelShort>&, const QelImage<QelLong>&,
                                   const QelImage<QelBool>&);
    } cases[] = {{"QelWshRegionsMean", &QelWshRegionsMean<QelShort>},
                 {"WshRegionDijkstra", &QelWshRegionsDijkstra<QelShort>},
                 {"QelWshRegionsMean", [](const QelImage<QelShort>& i, const QelImage<QelLong>& m,
                                          const QelImage<QelBool>& c) {
                      QelMeanContourCloser<QelShort>(i, m, c);
                      return QelImage<QelLong>();
                  }}};
    for (const auto& c : cases) {
        const std::string dims =
            c.prefix + ": Dimensions of the connectivity image are not allowed";
        EXPECT_EQ(ThrownMessage([&] { c.flood(image, markers, noOrigin); }), dims);
        EXPECT_EQ(ThrownMessage([&] { c.flood(image, markers, twoChannels); }), dims);
        // The connectivity is looked at first.
        EXPECT_EQ(ThrownMessage([&] { c.flood(image, markers2, noOrigin); }), dims);
        EXPECT_EQ(ThrownMessage([&] { c.flood(image, markers2, LeftRight()); }),
                  c.prefix + ": Images with different number of channels are not allowed");
        EXPECT_EQ(
            ThrownMessage([&] { c.flood(image, Image<QelLong>(1, 1, 1, {1}, 9), LeftRight()); }),
            "QelRaster: It is not allowed create a framed raster with an empty RoD");
    }
}

// NaN and infinities: every seed ends labelled, every label is one of the markers' or 0, and
// the floods end.
TEST(PathFloods, NotANumberAndInfinitiesFinish) {
    const OddCase odd = OddPixels(30, 20, 10, 5);
    for (const auto& labels : {QelWshRegionsMean<QelReal>(odd.image, odd.markers, QelCon8),
                               QelWshRegionsDijkstra<QelReal>(odd.image, odd.markers, QelCon8)}) {
        const auto r = Read(labels);
        for (std::size_t i = 0; i < r.size(); ++i) {
            ASSERT_GE(r[i], 0);
            ASSERT_LE(r[i], 4);
            if (odd.seeds[i] > 0) {
                ASSERT_GT(r[i], 0);
            }
        }
    }
}

// The floods written plainly over the plain grid, with the key heaps' order (`StrictHeap`):
// the mean flood (best means starting at the largest double, or at the pixel's own value as the
// closer does) and the least-cost one.
struct MeanReference {
    std::vector<QelLong> labels;
    std::vector<double> best;
};
template <class T>
MeanReference MeanFloodReference(const Grid<T>& g, bool ownStart) {
    struct Entry {
        std::size_t p;
        QelLong label, length;
        double sum, key;
    };
    MeanReference r{std::vector<QelLong>(g.Size(), 0), std::vector<double>(g.Size())};
    StrictHeap<Entry> heap;
    for (std::size_t p = 0; p < g.Size(); ++p) {
        const double v = g.value[p];
        r.best[p] = g.label[p] > 0 || ownStart ? v : std::numeric_limits<double>::max();
        if (g.label[p] > 0) heap.Push({p, g.label[p], 1, v, v});
    }
    while (!heap.Empty()) {
        const Entry e = heap.Pop();
        if (r.labels[e.p] != 0) continue;
        r.labels[e.p] = e.label;
        for (std::size_t k = 0; k < g.nb.size(); ++k) {
            const long long q = g.At(e.p, k);
            if (q < 0 || r.labels[q] != 0) continue;
            const double sum = double(g.value[q]) + e.sum;
            const double key = sum / (e.length + 1);
            if (!(key < r.best[q])) continue;
            r.best[q] = key;
            heap.Push({std::size_t(q), e.label, e.length + 1, sum, key});
        }
    }
    return r;
}

template <class T>
std::vector<QelLong> CostFloodReference(const Grid<T>& g) {
    using K = std::conditional_t<std::is_same_v<T, QelReal>, double, QelLong>;
    const auto add = [](K a, K b) {
        if constexpr (std::is_same_v<K, double>)
            return a + b;
        else
            return K(std::uint32_t(a) + std::uint32_t(b));
    };
    struct Entry {
        std::size_t p;
        QelLong label;
        K key;
    };
    std::vector<QelLong> labels(g.Size(), 0);
    std::vector<K> cost(g.Size(), std::numeric_limits<K>::max());
    StrictHeap<Entry> heap;
    for (std::size_t p = 0; p < g.Size(); ++p)
        if (g.label[p] > 0) {
            cost[p] = add(K(g.value[p]), 15);
            heap.Push({p, g.label[p], add(K(g.value[p]), 10)});
        }
    while (!heap.Empty()) {
        const Entry e = heap.Pop();
        if (labels[e.p] != 0) continue;
        labels[e.p] = e.label;
        for (std::size_t k = 0; k < g.nb.size(); ++k) {
            const long long q = g.At(e.p, k);
            if (q < 0 || labels[q] != 0) continue;
            const K c = add(cost[e.p], K(g.value[q]));
            if (!(c < cost[q])) continue;
            cost[q] = c;
            heap.Push({std::size_t(q), e.label, c});
        }
    }
    return labels;
}

// Random images of T (levels of 8 with many ties, a third of them negative but for bytes),
// random markers (barriers included, which these floods take as ordinary pixels).
template <class T>
QelImage<T> RandomImage(int w, int h, int nc, std::mt19937& gen) {
    Pixels<T> values(std::size_t(w) * h * nc);
    for (auto& v : values) {
        const int level = int(gen() % 12) - (std::is_same_v<T, QelByte> ? 0 : 4);
        v = std::is_same_v<T, QelReal> ? T(level * 0.375) : T(level * (sizeof(T) == 2 ? 900 : 7));
    }
    return Image<T>(w, h, nc, values);
}

template <class T>
void ExpectFloodsMatchReference() {
    std::mt19937 gen(sizeof(T) * 31);
    const QelImage<QelBool> cons[] = {QelCon4, QelCon8, Lopsided()};
    for (const int nc : {1, 3}) {
        const auto image = RandomImage<T>(29, 23, nc, gen);
        const auto markers = RandomMarkers(29, 23, nc, 6, gen);
        for (const auto& con : cons) {
            SCOPED_TRACE(testing::Message()
                         << "channels " << nc << " connectivity " << &con - cons);
            const Grid<T> grid(image, markers, con);
            const std::vector<QelLong> mean = MeanFloodReference(grid, false).labels;
            const std::vector<QelLong> cost = CostFloodReference(grid);
            for (const int threads : {1, 8}) {
                PoolSize pool(threads);
                ASSERT_EQ(Read(QelWshRegionsMean<T>(image, markers, con)), mean);
                ASSERT_EQ(Read(QelWshRegionsDijkstra<T>(image, markers, con)), cost);
            }
        }
    }
}

TEST(PathFloods, RandomImagesMatchThePlainFloods) {
    ExpectFloodsMatchReference<QelByte>();
    ExpectFloodsMatchReference<QelShort>();
    ExpectFloodsMatchReference<QelLong>();
    ExpectFloodsMatchReference<QelReal>();
}

// Each channel of a three-channel flood is the flood of that channel alone: channels share the
// heap but never a neighbour (values without ties, so that the heap's order of equal keys across
// channels plays no part).
TEST(PathFloods, ChannelsFloodApart) {
    std::mt19937 gen(3);
    Pixels<QelReal> values(17 * 13 * 3);
    for (auto& v : values) v = std::uniform_real_distribution<double>(-50, 50)(gen);
    const auto image = Image<QelReal>(17, 13, 3, values);
    const auto markers = RandomMarkers(17, 13, 3, 5, gen);
    const auto mean = QelWshRegionsMean<QelReal>(image, markers, QelCon8);
    const auto cost = QelWshRegionsDijkstra<QelReal>(image, markers, QelCon8);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(Read(mean.Channel(c)),
                  Read(QelWshRegionsMean<QelReal>(image.Channel(c), markers.Channel(c), QelCon8)));
        EXPECT_EQ(Read(cost.Channel(c)), Read(QelWshRegionsDijkstra<QelReal>(
                                             image.Channel(c), markers.Channel(c), QelCon8)));
    }
}

// The closer shows its labels on every call: a recording display server takes the windows.
class MeanContourCloser : public testing::Test {
protected:
    void SetUp() override {
        server.keepPictures = true;
        KvConnectIOWinServer(&server);
    }
    void TearDown() override { KvDisconnectIOServer(); }
    qel_test::RecordingServer server;
};

template <class T>
std::vector<double> CloserOf(const std::vector<T>& row, const std::vector<QelLong>& markers) {
    return Read(QelMeanContourCloser<T>(Row<T>(row), Row<QelLong>(markers), LeftRight()));
}

template <class T>
void ExpectCloserFacts() {
    // The dark gap between two bright seeds takes the mean of seed and gap.
    EXPECT_EQ(CloserOf<T>({200, 50, 200}, {1, 0, 2}), (std::vector<double>{200, 125, 200}));
    // A pixel brighter than the path arriving keeps its value, also between markers; no
    // positive marker: the image.
    EXPECT_EQ(CloserOf<T>({100, 150, 100}, {1, 0, 2}), (std::vector<double>{100, 150, 100}));
    EXPECT_EQ(CloserOf<T>({100, 20, 100}, {0, -1, 0}), (std::vector<double>{100, 20, 100}));
    // Each path carries its mean: 200, 50 and 20 give 125, then (200 + 50 + 20) / 3 = 90.
    EXPECT_EQ(CloserOf<T>({200, 50, 20, 100}, {1, 0, 0, 0}),
              (std::vector<double>{200, 125, 90, 100}));
}

TEST_F(MeanContourCloser, FactsOfEachType) {
    ExpectCloserFacts<QelByte>();
    ExpectCloserFacts<QelShort>();
    ExpectCloserFacts<QelLong>();
    ExpectCloserFacts<QelReal>();
    // One window per call, the coloured labels, then the overlay.
    ASSERT_EQ(server.opened.size(), 16u);
    for (const auto& w : server.opened) {
        EXPECT_EQ(w.title, "Etiquetas");
        EXPECT_EQ(w.name, "Etiquetas");
        EXPECT_EQ(w.pages.size(), 2u);
    }
}

// One grey level: no flood enters a pixel that is not a seed, the result is the image; the
// window shows the labels (1 at the seed, 0 elsewhere) and the image with the one pixel whose
// 3 x 3 window sees both labels in green.
TEST_F(MeanContourCloser, OneGreyLevelGivesTheImageAndItsBoundary) {
    const auto image = Image<QelShort>(4, 3, 1, Pixels<QelShort>(12, 700), 2, 5);
    const auto markers = Image<QelLong>(4, 3, 1, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2, 5);
    const auto result = QelMeanContourCloser<QelShort>(image, markers, QelCon8);
    EXPECT_EQ(Bounds(result.GetRoD()), Bounds(image.GetRoD()));
    EXPECT_EQ(Read(result), std::vector<double>(12, 700.0));
    ASSERT_EQ(server.opened.size(), 1u);
    const auto& shown = server.opened[0];
    ASSERT_EQ(shown.pictures.size(), 2u);
    const auto labels = Image<QelLong>(4, 3, 1, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2, 5);
    EXPECT_EQ(Read(shown.pictures[0]), Read(QelLabelColor(labels)));
    // A flat short image stretches to 0; the boundary is (3, 6) alone: (4, 6)'s window misses
    // the seed.
    Pixels<QelByte> overlay(36, 0);
    overlay[12 + 5] = 255;  // channel 1 (green) of the pixel (3, 6)
    EXPECT_EQ(Read(shown.pictures[1]), overlay);
}

// The result lies on the markers' region cut by the image's, also when the image is larger.
TEST_F(MeanContourCloser, RegionIsTheMarkersCutByTheImage) {
    const auto image = Image<QelByte>(5, 1, 1, {9, 200, 50, 200, 9}, -1, 0);
    const auto markers = Row<QelLong>({1, 0, 2});
    const auto result = QelMeanContourCloser<QelByte>(image, markers, LeftRight());
    EXPECT_EQ(Bounds(result.GetRoD()), (std::vector<int>{0, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(Read(result), (std::vector<double>{200, 125, 200}));
}

// A three-channel image floods its channels apart and shows one window: the labels of channel 0
// coloured, and the image with the boundaries of every channel in green.
TEST_F(MeanContourCloser, ThreeChannelsFloodApartAndShowEveryBoundary) {
    const Pixels<QelByte> planes[3] = {{200, 50, 200, 90, 90, 90, 200, 200, 200, 9, 9, 9},
                                       {100, 100, 100, 100, 150, 100, 40, 40, 40, 40, 40, 40},
                                       {30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30}};
    const Pixels<QelLong> seeds[3] = {{1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3},
                                      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    Pixels<QelByte> image;
    Pixels<QelLong> markers;
    for (int c = 0; c < 3; ++c) {
        image.insert(image.end(), planes[c].begin(), planes[c].end());
        markers.insert(markers.end(), seeds[c].begin(), seeds[c].end());
    }
    const auto result = QelMeanContourCloser<QelByte>(Image<QelByte>(4, 3, 3, image),
                                                      Image<QelLong>(4, 3, 3, markers), QelCon8);
    ASSERT_EQ(server.opened.size(), 1u);
    const auto shown = server.opened[0];
    ASSERT_EQ(shown.pictures.size(), 2u);

    // Each channel as its own one-channel call.
    Pixels<QelReal> expected;
    Pixels<QelByte> overlay = image;
    for (int c = 0; c < 3; ++c) {
        const auto one = Read(QelMeanContourCloser<QelByte>(
            Image<QelByte>(4, 3, 1, planes[c]), Image<QelLong>(4, 3, 1, seeds[c]), QelCon8));
        expected.insert(expected.end(), one.begin(), one.end());
        const auto& alone = server.opened.back().pictures;
        if (c == 0) {
            EXPECT_EQ(Read(shown.pictures[0]), Read(alone[0]));
        }
        const auto green = Read(alone[1]);
        for (int p = 0; p < 12; ++p) {
            if (green[p] == 0 && green[12 + p] == 255 && green[24 + p] == 0) {
                overlay[p] = 0, overlay[12 + p] = 255, overlay[24 + p] = 0;
            }
        }
    }
    EXPECT_EQ(Read(result), expected);
    EXPECT_EQ(Read(shown.pictures[1]), overlay);
    // Channels 0 and 1 each have a boundary of their own; channel 2 has none.
    EXPECT_NE(Read(shown.pictures[1]), image);
}

// A two-channel image floods, then fails at the overlay; nothing is shown and the work images
// and the heap are given back.
TEST_F(MeanContourCloser, TwoChannelsFailAtTheOverlay) {
    const auto image = Row<QelLong>({200, 50, 200, 1, 2, 3}, 2);
    const auto markers = Row<QelLong>({1, 0, 2, 0, 0, 1}, 2);
    const std::size_t before = KvGetMemSz();
    EXPECT_EQ(ThrownMessage([&] { QelMeanContourCloser<QelLong>(image, markers, LeftRight()); }),
              "QelOverlay: it only accepts one o three channels image");
    EXPECT_EQ(KvGetMemSz(), before);
    EXPECT_TRUE(server.opened.empty());
    // An empty image is refused by the maximum, before anything is built.
    const QelImage<QelLong> empty(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 2, QelLong{0});
    EXPECT_EQ(ThrownMessage([&] { QelMeanContourCloser<QelLong>(empty, markers, LeftRight()); }),
              "QelMax:Valor indefinido por imagen vacia");
}

// The closer's flood against the plain mean flood from own starts on the inverted image: the
// result is the maximum minus the best means.
template <class T>
void ExpectCloserMatchesReference() {
    std::mt19937 gen(sizeof(T) * 7 + 1);
    const auto image = RandomImage<T>(31, 19, 1, gen);
    const auto markers = RandomMarkers(31, 19, 1, 6, gen);
    for (const auto& con : {QelCon4, QelCon8, Lopsided()}) {
        Grid<T> grid(image, markers, con);
        const auto all = Read(image);
        const T top = *std::max_element(all.begin(), all.end());
        for (T& v : grid.value) v = T(top - v);
        std::vector<double> expected = MeanFloodReference(grid, true).best;
        for (double& v : expected) v = double(top) - v;
        for (const int threads : {1, 8}) {
            PoolSize pool(threads);
            ASSERT_EQ(Read(QelMeanContourCloser<T>(image, markers, con)), expected);
        }
    }
}

TEST_F(MeanContourCloser, RandomImagesMatchThePlainFlood) {
    ExpectCloserMatchesReference<QelByte>();
    ExpectCloserMatchesReference<QelShort>();
    ExpectCloserMatchesReference<QelLong>();
    ExpectCloserMatchesReference<QelReal>();
}

}  // namespace
