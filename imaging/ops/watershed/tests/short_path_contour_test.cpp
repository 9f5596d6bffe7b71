#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "imaging/ops/watershed/short_path_contour.h"
#include "imaging/ops/watershed/tests/failing_collector.h"
#include "imaging/testing/image_test_util.h"
#include "services/kernel/memory.h"

using namespace qel_test;

namespace {

constexpr QelLong A = 7, B = 3, C = 5;

struct Case {
    const char* name;
    int w, h;
    Pixels<QelLong> labels;
    Pixels<QelLong> expected;
    Pixels<QelByte> costs = {};  // ones when empty
};

// The closing over byte costs.
Pixels<QelLong> Close(const Case& c) {
    const Pixels<QelByte> costs = c.costs.empty() ? Pixels<QelByte>(c.w * c.h, 1) : c.costs;
    return Read(QelShortPathContour(Image<QelLong>(c.w, c.h, 1, c.labels),
                                    Image<QelByte>(c.w, c.h, 1, costs)));
}

TEST(QelShortPathContour, StatedCases) {
    const Case cases[] = {
        {"no unlabelled pixel", 3, 2, {A, B, -4, C, A, 1}, {A, B, -4, C, A, 1}},
        {"all unlabelled", 3, 2, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
        // Each gap pixel meets B at itself: A everywhere, no contour.
        {"gap column", 3, 3, {A, 0, B, A, 0, B, A, 0, B}, {A, A, B, A, A, B, A, A, B}},
        // The cut is the first pixel's east neighbour; the far end pops first, meets A and
        // marks its chain back to the cut.
        {"gap row",
         5,
         3,
         {A, A, A, A, A, 0, 0, 0, 0, 0, B, B, B, B, B},
         {A, A, A, A, A, A, -1, -1, -1, -1, B, B, B, B, B}},
        // Two gap rows: the flood meets B first below the seed, last below the seed's east
        // neighbour, and that last meeting makes the cut (the east neighbour and the pixel
        // below it). The chains back to the cut run along the lower gap row.
        {"two gap rows",
         5,
         4,
         {A, A, A, A, A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, B, B, B, B, B},
         {A, A, A, A, A, A, A, A, A, A, -1, -1, -1, -1, -1, B, B, B, B, B}},
        // The seed (1, 1) meets 1 above it, then its south neighbour meets 2: that last
        // meeting cuts at (1, 2), which grows with 2, meets 3 and becomes contour. Had the
        // first meeting stood, the seed's cell would be null and the pass over.
        {"last meeting stands", 2, 3, {0, 1, 3, 0, 2, 0}, {0, 1, 3, 3, 2, -1}, {2, 2, 2, 4, 1, 4}},
        // Three passes. The first marks (2, 1) and (1, 2); the third cuts at (1, 4) and (2, 4),
        // and the chain of (0, 0) runs up the left column, through (1, 2), marked by the first
        // pass, and on through (1, 3), labelled 2 by the second pass's seed, to the cut: all
        // of it contour.
        {"chain through an earlier contour",
         3,
         5,
         {0, 1, 0, 0, 2, 0, 0, 0, 2, 2, 0, 3, 0, 0, 0},
         {-1, 1, 1, -1, 2, -1, -1, -1, 2, 2, -1, 3, 2, -1, 3}},
        // No meeting: each row's first unlabelled pixel takes A, the rest of the row is skipped.
        {"area touching one region",
         4,
         3,
         {A, 0, 0, 0, A, 0, 0, 0, A, 0, 0, 0},
         {A, A, 0, 0, A, A, 0, 0, A, A, 0, 0}},
        {"west label before north", 2, 2, {B, B, A, 0}, {B, B, A, A}},
        {"north label without west", 2, 2, {B, B, 0, 0}, {B, B, B, 0}},
        // The obstacle column is never crossed: B is never met, the far column stays 0.
        {"obstacles",
         5,
         3,
         {A, 0, -3, 0, B, A, 0, -3, 0, B, A, 0, -3, 0, B},
         {A, A, -3, 0, B, A, A, -3, 0, B, A, A, -3, 0, B}},
    };
    for (const Case& c : cases) EXPECT_EQ(Close(c), c.expected) << c.name;
}

// The gap row with a NaN step cost in it: the NaN pixel and what lies behind it are never
// improved, keep the largest cost, grow first and meet A at once. Same contour.
TEST(QelShortPathContour, NaNStepCostNeverImproves) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Pixels<QelReal> costs{1, 1, 1, 1, 1, 1, 1, 1, nan, 1, 1, 1, 1, 1, 1};
    const Pixels<QelLong> labels{A, A, A, A, A, 0, 0, 0, 0, 0, B, B, B, B, B};
    EXPECT_EQ(
        Read(QelShortPathContour(Image<QelLong>(5, 3, 1, labels), Image<QelReal>(5, 3, 1, costs))),
        (Pixels<QelLong>{A, A, A, A, A, A, -1, -1, -1, -1, B, B, B, B, B}));
}

// A flood across more than 46340 pixels: squared distances past 32 bits count as the farthest
// one, and the flood still meets B. The cut is the whole gap but the seed; B grows back along
// it to the pixel beside the seed, which meets A and is contour.
TEST(QelShortPathContour, FloodFartherThan32BitSquares) {
    const int w = 46404;
    Pixels<QelLong> labels(w, 0);
    labels[0] = A;
    labels[w - 1] = B;
    Pixels<QelLong> expected(w, B);
    expected[0] = expected[1] = A;
    expected[2] = -1;
    EXPECT_EQ(Close({"wide", w, 1, labels, {}}), expected);
}

// Costs read through another raster: an image on a larger box, offset, gives the result of the
// same pixels cut to the labels' box; the result lies on the intersection.
TEST(QelShortPathContour, ImageOnAnotherBox) {
    const int w = 9, h = 7;
    const QelRect box{2, 3, 0, 0, 2 + w - 1, 3 + h - 1, 0, 0};
    Pixels<QelLong> labels(w * h, 0);
    for (int y = 0; y < h; ++y) {
        labels[y * w] = A;
        labels[y * w + w - 1] = B;
    }
    labels[3 * w + 4] = C;
    const Pixels<QelShort> wide = Random<QelShort>(13 * 12, 3);
    Pixels<QelShort> costs(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) costs[i] = static_cast<QelShort>(wide[i] & 63);
    const QelImage<QelShort> image = Image<QelShort>(13, 12, 1, costs, 0, 1);
    Pixels<QelShort> cut;
    for (int y = box.BeginY; y <= box.EndY; ++y)
        for (int x = box.BeginX; x <= box.EndX; ++x) cut.push_back(image(x, y, 0, 0, 0));

    const QelImage<QelLong> got = QelShortPathContour(Image<QelLong>(box, 1, labels), image);
    EXPECT_EQ(Bounds(got.GetRoD()), Bounds(QelRoDRef(box)));
    EXPECT_EQ(got.GetCSz(), 1);
    const QelImage<QelLong> same =
        QelShortPathContour(Image<QelLong>(box, 1, labels), Image<QelShort>(box, 1, cut));
    EXPECT_EQ(Read(got), Read(same));
    EXPECT_NE(Read(got), labels);
}

TEST(QelShortPathContour, RefusalsInOrder) {
    const auto labels = [](const QelRect& box, int c) { return QelImage<QelLong>(box, c, 0); };
    const auto image = [](const QelRect& box, int c) { return QelImage<QelByte>(box, c, 1); };
    const QelRect plane{0, 0, 0, 0, 3, 3, 0, 0};
    const QelRect volume{0, 0, 0, 0, 3, 3, 1, 0};
    const QelRect frames{0, 0, 0, 0, 3, 3, 0, 2};
    const QelRect apart{10, 0, 0, 0, 12, 3, 0, 0};
    const QelRect below{0, 10, 0, 0, 3, 12, 0, 0};
    const QelRect otherPlane{0, 0, 4, 0, 3, 3, 4, 0};
    const std::string channels =
        "QelShortPathContour: Images with different number of channels are not allowed";
    const std::string flat = "QelShortPathContour: only allows two dimensional images";
    const std::string empty =
        "QelRaster: It is not allowed create a framed raster with an empty RoD";
    const struct {
        QelRect l;
        int lc;
        QelRect i;
        int ic;
        std::string message;
    } cases[] = {
        {volume, 1, volume, 2, channels},  // before the dimension check
        {volume, 1, volume, 1, flat},
        {frames, 1, frames, 1, flat},
        {plane, 1, otherPlane, 1, flat},  // no common z plane
        {plane, 2, plane, 2, "out of channel range"},
        {plane, 1, apart, 1, empty},
        {plane, 1, below, 1, empty},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThrownMessage([&] { QelShortPathContour(labels(c.l, c.lc), image(c.i, c.ic)); }),
                  c.message);
}

// Any negative pixel on the intersection is refused, minus infinity included, wherever it lies;
// -0.0 and NaN pass, and pixels outside the intersection are not looked at.
TEST(QelShortPathContour, NegativeStepCosts) {
    const std::string refused = "QelShortPathContour: Negative values are not allowed";
    const Pixels<QelLong> labels{A, 0, 0, B};
    const auto close = [&](const auto& costs) {
        using T = typename std::decay_t<decltype(costs)>::value_type;
        return ThrownMessage([&] {
            QelShortPathContour(Image<QelLong>(4, 1, 1, labels), Image<T>(4, 1, 1, costs));
        });
    };
    EXPECT_EQ(close(Pixels<QelShort>{0, -1, 3, 0}), refused);
    EXPECT_EQ(close(Pixels<QelLong>{0, 3, -2147483647 - 1, 0}), refused);
    EXPECT_EQ(close(Pixels<QelReal>{0, -1e-300, 3, 0}), refused);
    EXPECT_EQ(close(Pixels<QelReal>{0, 1, -Inf, 0}), refused);
    EXPECT_EQ(close(Pixels<QelShort>{-5, 1, 1, 0}), refused);
    EXPECT_EQ(close(Pixels<QelReal>{0, 1, 1, -Inf}), refused);
    EXPECT_EQ(close(Pixels<QelReal>{0, -0.0, NaN, 1}), "(nothing thrown)");
    EXPECT_EQ(
        ThrownMessage([&] {
            QelImage<QelShort> wide = Image<QelShort>(5, 1, 1, Pixels<QelShort>{1, 2, 3, 4, -9});
            QelShortPathContour(Image<QelLong>(4, 1, 1, labels), wide);
        }),
        "(nothing thrown)");
    // Nothing is refused before the channel and dimension checks.
    EXPECT_EQ(ThrownMessage([&] {
                  QelShortPathContour(Image<QelLong>(4, 1, 1, labels),
                                      Image<QelShort>(2, 1, 2, Pixels<QelShort>{-1, -1, -1, -1}));
              }),
              "QelShortPathContour: Images with different number of channels are not allowed");
}

// Regions of a few labels on a grid of cells, their borders and a few spots unlabelled, a few
// obstacle pixels.
Pixels<QelLong> RandomLabels(int w, int h, unsigned seed) {
    std::mt19937 gen(seed);
    struct Site {
        int x, y;
        QelLong label;
    };
    std::vector<Site> sites;
    for (QelLong l = 1; l <= 6; ++l)
        sites.push_back({static_cast<int>(gen() % w), static_cast<int>(gen() % h), l});
    Pixels<QelLong> voronoi(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int best = std::numeric_limits<int>::max();
            for (const Site& s : sites) {
                const int d = (x - s.x) * (x - s.x) + (y - s.y) * (y - s.y);
                if (d < best) best = d, voronoi[y * w + x] = s.label;
            }
        }
    Pixels<QelLong> labels = voronoi;
    const int band = static_cast<int>(gen() % 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int v = std::max(0, y - band); v <= std::min(h - 1, y + band + 1); ++v)
                for (int u = std::max(0, x - band); u <= std::min(w - 1, x + band + 1); ++u)
                    if (voronoi[v * w + u] != voronoi[y * w + x]) labels[y * w + x] = 0;
    for (int spot = 0; spot < 8; ++spot) {
        const int x = static_cast<int>(gen() % w), y = static_cast<int>(gen() % h);
        for (int v = y; v < std::min(h, y + 3); ++v)
            for (int u = x; u < std::min(w, x + 2); ++u) labels[v * w + u] = 0;
    }
    for (auto& l : labels)
        if (gen() % 60 == 0) l = -static_cast<QelLong>(gen() % 3) - 1;
    return labels;
}

template <class T>
class ShortPathContourRandom : public ::testing::Test {};
using CostTypes = ::testing::Types<QelByte, QelShort, QelLong, QelReal>;
TYPED_TEST_SUITE(ShortPathContourRandom, CostTypes);

// Input labels other than 0 unchanged, every 0 pixel positive (a label of the input), -1 or 0,
// no -2 left; the same costs give the same result in every pixel type.
TYPED_TEST(ShortPathContourRandom, InvariantsAndSameResultForEveryType) {
    using T = TypeParam;
    const int w = 40, h = 32;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        const Pixels<QelLong> labels = RandomLabels(w, h, seed);
        std::mt19937 gen(seed * 7919);
        Pixels<T> costs(w * h);
        Pixels<QelByte> bytes(w * h);
        for (std::size_t i = 0; i < costs.size(); ++i) {
            bytes[i] = static_cast<QelByte>(gen() % 40);
            costs[i] = static_cast<T>(bytes[i]);
        }
        const Pixels<QelLong> got =
            Read(QelShortPathContour(Image<QelLong>(w, h, 1, labels), Image<T>(w, h, 1, costs)));
        const std::set<QelLong> present(labels.begin(), labels.end());
        ASSERT_EQ(got.size(), labels.size());
        int contour = 0, grown = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (labels[i] != 0) {
                ASSERT_EQ(got[i], labels[i]) << "seed " << seed << " pixel " << i;
            } else {
                ASSERT_TRUE(got[i] == 0 || got[i] == -1 || (got[i] > 0 && present.count(got[i])))
                    << "seed " << seed << " pixel " << i << " holds " << got[i];
                contour += got[i] == -1;
                grown += got[i] > 0;
            }
        }
        EXPECT_GT(grown, 0) << seed;
        if constexpr (!std::is_same_v<T, QelByte>) {
            EXPECT_EQ(got, Read(QelShortPathContour(Image<QelLong>(w, h, 1, labels),
                                                    Image<QelByte>(w, h, 1, bytes))))
                << seed;
        } else {
            EXPECT_GT(contour, 0) << seed;
        }
    }
}

// Infinite and NaN step costs among the finite ones: the passes end, the invariants hold.
TEST(QelShortPathContour, InfiniteAndNaNCostsEnd) {
    const int w = 40, h = 32;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const Pixels<QelLong> labels = RandomLabels(w, h, seed);
        std::mt19937 gen(seed);
        Pixels<QelReal> costs(w * h);
        for (auto& c : costs) {
            const unsigned r = gen() % 10;
            c = r == 0 ? NaN : r == 1 ? Inf : static_cast<double>(gen() % 1000) / 7;
        }
        const Pixels<QelLong> got = Read(
            QelShortPathContour(Image<QelLong>(w, h, 1, labels), Image<QelReal>(w, h, 1, costs)));
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_TRUE(labels[i] != 0 ? got[i] == labels[i] : got[i] >= -1) << seed;
    }
}

// Every counted allocation refused in turn, the heaps' growths in mid-pass among them: the
// failure passes to the caller and every block comes back.
TEST(QelShortPathContour, EveryFailedAllocationGivesEverythingBack) {
    const int w = 64, h = 64;
    Pixels<QelLong> labels(w * h, 0);
    for (int y = 0; y < h; ++y) {
        labels[y * w] = A;
        labels[y * w + w - 1] = B;
    }
    const Pixels<QelByte> costs = Random<QelByte>(w * h, 5);
    const QelImage<QelLong> lab = Image<QelLong>(w, h, 1, labels);
    const QelImage<QelByte> image = Image<QelByte>(w, h, 1, costs);
    const Pixels<QelLong> expected = Read(QelShortPathContour(lab, image));

    const auto allocations = [&](const QelImage<QelLong>& l) {
        FailingCollector count(0);
        QelShortPathContour(l, image);
        return FailingCollector::Calls();
    };
    const int all = allocations(lab);
    // The same images without a pass take only the preparation's blocks.
    EXPECT_GT(all, allocations(Image<QelLong>(w, h, 1, Pixels<QelLong>(w * h, A))));

    const std::size_t before = KvGetMemSz();
    for (int k = 1; k <= all; ++k) {
        {
            FailingCollector refuse(k);
            EXPECT_EQ(ThrownMessage([&] { QelShortPathContour(lab, image); }),
                      "allocation " + std::to_string(k) + " refused");
        }
        ASSERT_EQ(KvGetMemSz(), before) << "refused at " << k;
    }
    EXPECT_EQ(Read(QelShortPathContour(lab, image)), expected);
}

}  // namespace
