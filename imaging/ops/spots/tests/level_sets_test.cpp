/*
 * Checks the level-set trees that QelBrightSpotsLevelSetsByte and QelBrightSpotsLevelSets<T>
 * build. Each CRegionLS node keeps a list of CLevelLS records of value and area, its parent and
 * children, and a seed pixel with its label cell. Small rows and plateaus pin the exact records,
 * child order and labels, and ExpectLevelSets compares random images' trees with plain floods of
 * their level sets. The byte and heap forms must agree on images of distinct values, and refusals,
 * NaN or infinite values and a half-million-deep chain are covered. The fixture connects a
 * recording display server so the windows each build opens can be read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/ops/spots/level_sets.h"
#include "imaging/ops/spots/tests/spot_checks.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/recording_display_server.h"
#include "services/testing/captured_stdout.h"

namespace {

using qel_test::Image;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;

template <class T>
using Records = std::vector<std::pair<double, QelLong>>;

// A node's records, newest first, as (value, area).
template <class T>
Records<T> RecordsOf(const CRegionLS<T>* node) {
    Records<T> out;
    for (const CLevelLS<T>* r = node->m_pLevel; r != nullptr; r = r->m_pNext)
        out.emplace_back(static_cast<double>(r->m_Value), r->m_Area);
    return out;
}

template <class T>
std::vector<const CRegionLS<T>*> Children(const CRegionLS<T>* node) {
    std::vector<const CRegionLS<T>*> out;
    for (const CRegionLS<T>* c = node->m_pChild; c != nullptr; c = c->m_pSibling) out.push_back(c);
    return out;
}

// Byte and Heap fail the test if the build's entry and exit trace differs.
class LevelSets : public testing::Test {
protected:
    void SetUp() override { KvConnectIOWinServer(&server); }
    void TearDown() override { KvDisconnectIOServer(); }

    // Both forms' trees, the traces checked; labels receive the byte form's label image.
    std::unique_ptr<CRegionLS<QelByte>> Byte(const QelImage<QelByte>& image,
                                             QelImage<QelLong>& labels,
                                             const QelImage<QelBool>& con = QelCon8) {
        kvtest::CapturedStdout out;
        std::unique_ptr<CRegionLS<QelByte>> root(QelBrightSpotsLevelSetsByte(image, labels, con));
        EXPECT_EQ(out.Take(), ">>QelBrightSpotsLevelSetsByte\n<<QelBrightSpotsLevelSetsByte\n");
        return root;
    }
    template <class T>
    std::unique_ptr<CRegionLS<T>> Heap(const QelImage<T>& image, QelImage<QelLong>& labels,
                                       const QelImage<QelBool>& con = QelCon8) {
        kvtest::CapturedStdout out;
        std::unique_ptr<CRegionLS<T>> root(QelBrightSpotsLevelSets<T>(image, labels, con));
        EXPECT_EQ(out.Take(), ">>QelBrightSpotsLevelSets\n<<QelBrightSpotsLevelSets\n");
        return root;
    }
    qel_test::RecordingServer server;
};

TEST_F(LevelSets, ConstantImageIsOneNode) {
    const auto image = Image<QelByte>(4, 3, 1, std::vector<QelByte>(12, 77));
    QelImage<QelLong> labels;
    const auto root = Byte(image, labels);
    // A constant image yields one record: value 77, area 12.
    EXPECT_EQ(RecordsOf(root.get()), (Records<QelByte>{{77, 12}}));
    EXPECT_EQ(root->m_pChild, nullptr);
    EXPECT_EQ(root->m_pParent, nullptr);
    EXPECT_FALSE(root->m_Selected);
    EXPECT_EQ(Read(labels), std::vector<QelLong>(12, 1));
    EXPECT_EQ(labels(-1, -1, 0, 0, 0), -2);
    EXPECT_EQ(labels(4, 3, 0, 0, 0), -2);
    // The last pixel in raster order.
    EXPECT_EQ(root->m_pIn, &image(3, 2, 0, 0, 0));
    EXPECT_EQ(root->m_pLab, &labels(3, 2, 0, 0, 0));

    const auto shorts = Image<QelShort>(4, 3, 1, std::vector<QelShort>(12, -5));
    QelImage<QelLong> shortLabels;
    // The heap form gives the same single record for a signed value, -5 over 12 pixels.
    const auto heapRoot = Heap<QelShort>(shorts, shortLabels);
    EXPECT_EQ(RecordsOf(heapRoot.get()), (Records<QelShort>{{-5, 12}}));
    EXPECT_EQ(Read(shortLabels), std::vector<QelLong>(12, 1));

    // The labels in colour, the byte form with its input after them.
    ASSERT_EQ(server.opened.size(), 2u);
    EXPECT_EQ(server.opened[0].title, "Labels");
    // Each form opens one Labels window, the byte form's with two pages and the heap form's with
    // one.
    EXPECT_EQ(server.opened[0].pages, (std::vector<std::string>{"4 x 3", "4 x 3"}));
    EXPECT_EQ(server.opened[1].title, "Labels");
    EXPECT_EQ(server.opened[1].pages, (std::vector<std::string>{"4 x 3"}));
}

TEST_F(LevelSets, ThreePixelRow) {
    const auto image = Row<QelByte>({200, 10, 180});
    QelImage<QelLong> labels;
    const auto root = Byte(image, labels);
    // The root's single record counts only its own pixel, the 10; each 1-pixel peak is a child
    // with one record.
    EXPECT_EQ(RecordsOf(root.get()), (Records<QelByte>{{10, 1}}));
    const auto children = Children(root.get());
    ASSERT_EQ(children.size(), 2u);
    // In the byte form the 200 leaf comes first among the children, and the 180 leaf's seed pixel
    // is pixel 2.
    EXPECT_EQ(RecordsOf(children[0]), (Records<QelByte>{{200, 1}}));
    EXPECT_EQ(RecordsOf(children[1]), (Records<QelByte>{{180, 1}}));
    EXPECT_EQ(children[0]->m_pParent, root.get());
    EXPECT_EQ(children[1]->m_pParent, root.get());
    EXPECT_EQ(root->m_pIn, &image(0, 0, 0, 0, 0));
    EXPECT_EQ(children[1]->m_pIn, &image(2, 0, 0, 0, 0));
    EXPECT_EQ(Read(labels), (std::vector<QelLong>{1, 1, 2}));

    const auto doubles = Row<QelReal>({200, 10, 180});
    QelImage<QelLong> heapLabels;
    const auto heapRoot = Heap<QelReal>(doubles, heapLabels);
    EXPECT_EQ(RecordsOf(heapRoot.get()), (Records<QelReal>{{10, 1}}));
    EXPECT_EQ(Children(heapRoot.get()).size(), 2u);
    // The heap form over doubles gives the same records and labels.
    EXPECT_EQ(Read(heapLabels), (std::vector<QelLong>{1, 1, 2}));
}

TEST_F(LevelSets, SingleNodeAdoptsTheOtherWithoutANewNode) {
    // At 10 the pixel between 200 and 180 makes a new node (10, 1) over both leaves; the next
    // pixel of 10 finds that node holding only its record of 10 and the leaf of 150 with
    // records above: the node adopts the leaf as its first child.
    const auto image = Row<QelByte>({200, 10, 180, 10, 150});
    QelImage<QelLong> labels;
    const auto root = Byte(image, labels);
    // Both pixels of 10 share one record of area 2, and the root has three children, with the
    // adopted 150 leaf first.
    EXPECT_EQ(RecordsOf(root.get()), (Records<QelByte>{{10, 2}}));
    const auto children = Children(root.get());
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(RecordsOf(children[0]), (Records<QelByte>{{150, 1}}));
    EXPECT_EQ(RecordsOf(children[1]), (Records<QelByte>{{200, 1}}));
    EXPECT_EQ(RecordsOf(children[2]), (Records<QelByte>{{180, 1}}));
    // The 10 at pixel 3 carries label 2 and the 150 peak carries label 3.
    EXPECT_EQ(Read(labels), (std::vector<QelLong>{1, 1, 2, 2, 3}));
}

TEST_F(LevelSets, DiagonalMaximaShareOneLeafUnderFourConnectivity) {
    // Under 4-connectivity 9 and 7 touch only diagonally, so they are one seed and the whole image
    // carries label 1.
    const auto image = Image<QelByte>(2, 2, 1, {9, 0, 0, 7});
    QelImage<QelLong> labels;
    const auto root = Byte(image, labels, QelCon4);
    // The one node holds both records, newest first: the 0 record of area 2, then the 7 record of
    // area 2, and it has no child.
    EXPECT_EQ(RecordsOf(root.get()), (Records<QelByte>{{0, 2}, {7, 2}}));
    EXPECT_EQ(root->m_pChild, nullptr);
    EXPECT_EQ(Read(labels), (std::vector<QelLong>{1, 1, 1, 1}));
}

// Each refused connectivity, the origin-only one included, is reported under the
// QelBrightSpotsLevelSets name even by the byte form. That form is given two-channel images, so
// the connectivity is checked before the channels; labels and stdout show nothing past the entry
// line.
TEST_F(LevelSets, Refusals) {
    const auto image = Row<QelByte>({1, 2});
    const auto two = Image<QelByte>(2, 1, 2, {1, 2, 3, 4});
    const QelImage<QelBool> noOrigin = Image<QelBool>(QelRect{1, 0, 0, 0, 1, 0, 0, 0}, 1, {1});
    const QelImage<QelBool> twoChannels =
        Image<QelBool>(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 2, {1, 0, 1, 1, 0, 1});
    const QelImage<QelBool> originOnly = Image<QelBool>(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, {1});
    const std::string text =
        "QelBrightSpotsLevelSets: Dimensions of the connectivity image are not allowed";
    const QelImage<QelLong> before = Row<QelLong>({5});
    for (const auto* con : {&noOrigin, &twoChannels, &originOnly}) {
        QelImage<QelLong> labels = before;
        std::string message;
        const std::string out = kvtest::StdoutOf([&] {
            message = ThrownMessage([&] { QelBrightSpotsLevelSetsByte(two, labels, *con); });
        });
        EXPECT_EQ(message, text);
        EXPECT_EQ(out, ">>QelBrightSpotsLevelSetsByte\n");
        EXPECT_EQ(labels.GetData(), before.GetData());  // untouched
        kvtest::CapturedStdout quiet;
        EXPECT_EQ(ThrownMessage([&] {
                      QelBrightSpotsLevelSets<QelLong>(Row<QelLong>({1, 2}), labels, *con);
                  }),
                  text);
    }
    kvtest::CapturedStdout quiet;
    QelImage<QelLong> labels;
    // The channel refusal, unlike the connectivity one, names each form by its own name.
    EXPECT_EQ(ThrownMessage([&] { QelBrightSpotsLevelSetsByte(two, labels, QelCon8); }),
              "QelBrightSpotsLevelSetsByte: It only accepts images with one channel (2)");
    EXPECT_EQ(ThrownMessage([&] { QelBrightSpotsLevelSets<QelByte>(two, labels, QelCon8); }),
              "QelBrightSpotsLevelSets: It only accepts images with one channel (2)");
    EXPECT_TRUE(server.opened.empty());
}

// The tree's facts: the records count every pixel once and parents are set; under
// 8-connectivity besides, the pixels of a node's subtree at or above one of its record values v
// are the connected set of pixels at or above v around its seed pixels, and children lie
// strictly above their parent's highest record. (Under 4-connectivity a seed may join diagonal
// maxima of different values, whose record then holds the last one's value.)
template <class T>
void ExpectLevelSets(const CRegionLS<T>* root, const QelImage<T>& image, const std::vector<T>& v,
                     const QelImage<QelLong>& labels, int w, int h, const QelImage<QelBool>& con,
                     const std::string& what) {
    // The exact checks (record order, level-set sizes and child levels) run only under
    // 8-connectivity; the area total is checked under both.
    const bool exact = &con == &QelCon8;
    const spot_test::Steps steps = spot_test::StepsOf(con);
    const std::vector<QelLong> lab = Read(labels);
    long long total = 0;
    // Each stack entry pairs a node with the parent it was reached from, so m_pParent is checked
    // against the walk.
    std::vector<std::pair<const CRegionLS<T>*, const CRegionLS<T>*>> pending{{root, nullptr}};
    while (!pending.empty()) {
        const auto [node, parent] = pending.back();
        pending.pop_back();
        ASSERT_EQ(node->m_pParent, parent) << what;
        ASSERT_NE(node->m_pLevel, nullptr) << what;
        // The subtree's nodes and the seed labels of its leaves.
        std::vector<const CRegionLS<T>*> subtree{node};
        std::vector<QelLong> seedLabels;
        // Appending while indexing collects the whole subtree breadth first; the label at each
        // leaf's seed cell gives the seed labels below the node.
        for (std::size_t i = 0; i < subtree.size(); ++i) {
            if (subtree[i]->m_pChild == nullptr) seedLabels.push_back(*subtree[i]->m_pLab);
            for (const CRegionLS<T>* c = subtree[i]->m_pChild; c != nullptr; c = c->m_pSibling)
                subtree.push_back(c);
        }
        for (const CLevelLS<T>* r = node->m_pLevel; r != nullptr; r = r->m_pNext) {
            total += r->m_Area;
            if (!exact) continue;
            // Along the list values rise, so the newest record has the lowest value.
            if (r->m_pNext) {
                ASSERT_LT(r->m_Value, r->m_pNext->m_Value) << what;
            }
            // above sums the areas of every subtree record at or above r's value.
            long long above = 0;
            for (const CRegionLS<T>* x : subtree)
                for (const CLevelLS<T>* s = x->m_pLevel; s != nullptr; s = s->m_pNext)
                    if (s->m_Value >= r->m_Value) above += s->m_Area;
            // The flood starts from every pixel at or above r's value that carries one of the
            // subtree's seed labels. The flooded count must equal above and include the node's
            // seed pixel.
            std::vector<int> starts;
            for (int i = 0; i < w * h; ++i)
                if (v[i] >= r->m_Value &&
                    std::find(seedLabels.begin(), seedLabels.end(), lab[i]) != seedLabels.end())
                    starts.push_back(i);
            ASSERT_EQ(node->m_pIn - &image(0, 0, 0, 0, 0) >= 0, true);
            const auto set = spot_test::Component(w, h, steps, starts,
                                                  [&](int j) { return v[j] >= r->m_Value; });
            ASSERT_EQ(above, std::count(set.begin(), set.end(), 1)) << what;
            ASSERT_TRUE(set[node->m_pIn - &image(0, 0, 0, 0, 0)]) << what;
        }
        // top is the last record, the highest value, and every child's first record must exceed
        // it.
        const CLevelLS<T>* top = node->m_pLevel;
        while (top->m_pNext) top = top->m_pNext;
        for (const CRegionLS<T>* c = node->m_pChild; c != nullptr; c = c->m_pSibling) {
            if (exact) {
                ASSERT_GT(c->m_pLevel->m_Value, top->m_Value) << what;
            }
            pending.emplace_back(c, node);
        }
    }
    // Every pixel lies in exactly one record, so the areas sum to the image size.
    ASSERT_EQ(total, static_cast<long long>(w) * h) << what;
}

// The random check runs for byte, short, long and real pixels.
template <class T>
class LevelSetsTyped : public LevelSets {};
using LevelSetTypes = ::testing::Types<QelByte, QelShort, QelLong, QelReal>;
TYPED_TEST_SUITE(LevelSetsTyped, LevelSetTypes);

TYPED_TEST(LevelSetsTyped, TreesOfRandomImagesAreTheirLevelSets) {
    using T = TypeParam;
    const int w = 17, h = 11;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        // Six plateau images of 17 x 11 under both connectivities; for bytes the byte form is
        // checked as well.
        const auto v = spot_test::Plateaus<T>(w * h, 6, seed);
        const auto image = Image<T>(w, h, 1, v);
        for (const auto* con : {&QelCon4, &QelCon8}) {
            QelImage<QelLong> labels;
            const auto root = this->template Heap<T>(image, labels, *con);
            ExpectLevelSets<T>(
                root.get(), image, v, labels, w, h, *con,
                "seed " + std::to_string(seed) + (con == &QelCon4 ? " con4" : " con8"));
            if constexpr (std::is_same_v<T, QelByte>) {
                QelImage<QelLong> byteLabels;
                const auto byteRoot = this->Byte(image, byteLabels, *con);
                ExpectLevelSets<T>(byteRoot.get(), image, v, byteLabels, w, h, *con,
                                   "byte seed " + std::to_string(seed));
            }
        }
    }
}

// The same tree from both forms: records, child order and seed pixels.
void ExpectSameTree(const CRegionLS<QelByte>* a, const CRegionLS<QelByte>* b) {
    // Walks both trees in step; equal records, seed pixels and child counts at every pair mean the
    // same tree with the same child order.
    std::vector<std::pair<const CRegionLS<QelByte>*, const CRegionLS<QelByte>*>> pending{{a, b}};
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        ASSERT_EQ(RecordsOf(x), RecordsOf(y));
        ASSERT_EQ(x->m_pIn, y->m_pIn);
        const auto cx = Children(x), cy = Children(y);
        ASSERT_EQ(cx.size(), cy.size());
        for (std::size_t i = 0; i < cx.size(); ++i) pending.emplace_back(cx[i], cy[i]);
    }
}

TEST_F(LevelSets, ByteAndHeapFormsAgreeOnDistinctValues) {
    // A fixed generator seed keeps the eight shuffles of 0..255 the same from run to run, and with
    // every value distinct no plateau arises.
    std::mt19937 gen(7);
    for (int round = 0; round < 8; ++round) {
        std::vector<QelByte> v(16 * 16);
        std::iota(v.begin(), v.end(), 0);
        std::shuffle(v.begin(), v.end(), gen);
        const auto image = Image<QelByte>(16, 16, 1, v);
        for (const auto* con : {&QelCon4, &QelCon8}) {
            QelImage<QelLong> l1, l2;
            const auto a = Byte(image, l1, *con);
            const auto b = Heap<QelByte>(image, l2, *con);
            ExpectSameTree(a.get(), b.get());
            // Both forms must also write the same label image.
            EXPECT_EQ(Read(l1), Read(l2));
        }
    }
}

TEST_F(LevelSets, NanAndInfinitiesEnd) {
    const double nan = qel_test::NaN, inf = qel_test::Inf;
    // NaN, +inf and -inf are mixed with finite values; the test asks only that each build ends
    // with a root.
    const auto image = Image<QelReal>(4, 2, 1, {nan, 1, inf, -inf, 3, nan, 2, 0});
    for (const auto* con : {&QelCon4, &QelCon8}) {
        QelImage<QelLong> labels;
        const auto root = Heap<QelReal>(image, labels, *con);
        EXPECT_NE(root, nullptr);
    }
}

TEST_F(LevelSets, DeepChainEndsAndIsReleased) {
    // Peaks falling and valleys rising along one row of a million pixels: each valley makes a
    // node over the peak before it and everything beyond, a chain half a million deep running
    // through the last children. Deleting the root releases it.
    const int n = 1000000;
    std::vector<QelLong> v(n);
    // Even x holds 2000000 - x and odd x holds x, so every even pixel is a strict peak over its
    // neighbours: n / 2 seeds.
    for (int x = 0; x < n; ++x) v[x] = x % 2 == 0 ? 2000000 - x : x;
    const auto image = Image<QelLong>(n, 1, 1, v);
    QelImage<QelLong> labels;
    auto root = Heap<QelLong>(image, labels);
    int depth = 0;
    // Following the last child at each step measures the chain's length, the root included.
    for (const CRegionLS<QelLong>* x = root.get(); x != nullptr; ++depth) {
        const CRegionLS<QelLong>* last = x->m_pChild;
        while (last != nullptr && last->m_pSibling != nullptr) last = last->m_pSibling;
        x = last;
    }
    EXPECT_EQ(depth, n / 2);
    // Pixel 1, a valley, carries label 1, and the last pixel, also a valley, carries label n / 2,
    // the number of peaks.
    EXPECT_EQ(labels(1, 0, 0, 0, 0), 1);
    EXPECT_EQ(labels(n - 1, 0, 0, 0, 0), n / 2);
    // Releasing the root deletes the half-million-deep chain.
    root.reset();
}

}  // namespace
