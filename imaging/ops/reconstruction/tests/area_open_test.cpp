/*
 * Tests the grey-level and boolean area opening and closing against fixed rows, a 5 by 3 fixture
 * and a brute-force definition. Reference floods from each pixel at each candidate level and keeps
 * the first level whose connected set is big enough; the random test compares it with the library
 * for both connectivities and one or two channels. Other tests cover a large cone, infinities and
 * NaN, and the error messages.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/reconstruction/area_open.h"
#include "imaging/ops/reconstruction/tests/line_connectivity.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Image;
using qel_test::Line;
using qel_test::Pixels;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;

// The area opening by its definition, one channel at a time: a pixel takes the highest level h
// at or below its value whose connected set of pixels at or above h (below or at h for the
// closing) holds `area` pixels, or the whole image when that is smaller.
template <class T>
Pixels<T> Reference(const Pixels<T>& in, int w, int h, int c, int area, bool eight, bool opening) {
    // Each channel is a plane of n pixels, so channel ch starts at offset ch * n.
    const int n = w * h;
    // For the closing, "above" means at or below the level, so the same flood serves both filters.
    auto above = [&](T v, T level) { return opening ? v >= level : v <= level; };
    Pixels<T> out(in.size());
    std::vector<int> seen(n), queue;
    int stamp = 0;
    for (int ch = 0; ch < c; ++ch) {
        const T* f = in.data() + ch * n;
        // The distinct values of this channel are its candidate levels.
        std::vector<T> levels(f, f + n);
        std::sort(levels.begin(), levels.end());
        // The opening walks levels from the highest down; the closing walks them from the lowest
        // up.
        if (opening) std::reverse(levels.begin(), levels.end());
        levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
        // Areas larger than the image are clamped to n, so every pixel then takes the last level;
        // area 0 or less gives need <= 0, so the pixel keeps its own value.
        const int need = std::min(area, n);
        for (int p = 0; p < n; ++p) {
            // The last level admits every pixel of the channel, and the grid is connected under
            // both neighbourhoods, so the flood there reaches n >= need and the loop always breaks
            // before this default is needed.
            T best = levels.back();
            for (T level : levels) {
                // Levels beyond the pixel's own value are skipped, so the first level flooded is
                // f[p] itself.
                if (!above(f[p], level)) continue;
                // A fresh stamp marks this flood's visits, so seen never has to be cleared between
                // floods.
                ++stamp;
                queue.assign(1, p);
                seen[p] = stamp;
                for (std::size_t i = 0; i < queue.size(); ++i) {
                    const int x = queue[i] % w, y = queue[i] / w;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            // The centre is skipped, and diagonals are skipped unless eight is
                            // set.
                            if ((dx == 0 && dy == 0) || (!eight && dx != 0 && dy != 0)) continue;
                            const int nx = x + dx, ny = y + dy;
                            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                            const int q = ny * w + nx;
                            if (seen[q] == stamp || !above(f[q], level)) continue;
                            seen[q] = stamp;
                            queue.push_back(q);
                        }
                }
                // Example: peaks {1, 4, 2, 6, 1} with area 3 at x = 3 floods 1 pixel at level 6,
                // still 1 at level 4, and 3 at level 2, so the pixel becomes 2.
                if (static_cast<int>(queue.size()) >= need) {
                    best = level;
                    break;
                }
            }
            out[ch * n + p] = best;
        }
    }
    return out;
}

template <class T>
class GreyAreaTest : public ::testing::Test {};
using GreyTypes = ::testing::Types<QelByte, QelShort, QelLong, QelReal>;
TYPED_TEST_SUITE(GreyAreaTest, GreyTypes);

// Single-row cases for each grey type, including areas of 0, negative and beyond the row length.
TYPED_TEST(GreyAreaTest, RowExamples) {
    using T = TypeParam;
    const Pixels<T> peaks{1, 4, 2, 6, 1}, pits{5, 2, 4, 1, 5};
    struct Case {
        bool opening;
        int area;
        Pixels<T> in, out;
    } cases[] = {
        {true, 3, peaks, {1, 2, 2, 2, 1}},
        {true, 2, peaks, {1, 2, 2, 2, 1}},
        {true, 1, peaks, peaks},
        {true, 0, peaks, peaks},
        {true, -5, peaks, peaks},
        {true, 5, peaks, {1, 1, 1, 1, 1}},
        {true, 99, peaks, {1, 1, 1, 1, 1}},
        {false, 3, pits, {5, 4, 4, 4, 5}},
        {false, 1, pits, pits},
        {false, 99, pits, {5, 5, 5, 5, 5}},
        // A plateau of the area stays, a single peak on flat ground goes.
        {true, 2, {3, 7, 7, 3, 3}, {3, 7, 7, 3, 3}},
        {true, 2, {3, 3, 9, 3, 3}, {3, 3, 3, 3, 3}},
    };
    for (const Case& c : cases) {
        const QelImage<T> in = Row<T>(c.in);
        const QelImage<T> out = c.opening ? QelOpeningArea<T>(in, c.area, Line())
                                          : QelClosingArea<T>(in, c.area, Line());
        EXPECT_EQ(Read(out), c.out) << c.opening << " area " << c.area;
        // The input image must be left unchanged by the filter.
        EXPECT_EQ(Read(in), c.in);
    }
}

// Random images with plateaus, one and two channels (each filtered by itself), both
// connectivities, equal the definition.
TYPED_TEST(GreyAreaTest, RandomImagesEqualTheDefinition) {
    using T = TypeParam;
    // A fixed seed keeps the random images the same on every run.
    std::mt19937 gen(42);
    const int w = 9, h = 7;
    for (int round = 0; round < 12; ++round) {
        // Odd rounds use two channels, each of which must be filtered on its own.
        const int c = 1 + round % 2;
        Pixels<T> in(w * h * c);
        // A spread of 4 makes large plateaus; 40 makes mostly distinct values.
        const int spread = round < 6 ? 4 : 40;
        for (auto& v : in) {
            const int k = static_cast<int>(gen() % spread);
            // Values are scaled per type: bytes stay within 0..234, shorts within -14000..13300,
            // and longs use steps of 50,000,000 to reach large magnitudes.
            if constexpr (std::is_same_v<T, QelByte>)
                v = static_cast<T>(k * 6);
            else if constexpr (std::is_same_v<T, QelReal>)
                v = k * 0.37 - 5;
            else
                v = static_cast<T>((k - spread / 2) *
                                   (std::is_same_v<T, QelLong> ? 50000000 : 700));
        }
        const QelImage<T> image = Image<T>(w, h, c, in);
        for (bool eight : {false, true})
            for (int area : {2, 3, 5, 9, 20, 63, 70}) {
                const QelImage<QelBool>& con = eight ? QelCon8 : QelCon4;
                EXPECT_EQ(Read(QelOpeningArea<T>(image, area, con)),
                          Reference<T>(in, w, h, c, area, eight, true))
                    << round << " opening " << eight << " " << area;
                EXPECT_EQ(Read(QelClosingArea<T>(image, area, con)),
                          Reference<T>(in, w, h, c, area, eight, false))
                    << round << " closing " << eight << " " << area;
            }
    }
}

// One cone flooded over 15,000 pixels: its queue passes 100 entries and its write-back stack
// 10,000. The level is the highest one whose diamond holds the area.
TEST(GreyAreaFloodTest, LargeFloodGrowsQueueAndStack) {
    // The cone peaks at 400 at (75, 75) and falls by the city-block distance, so every set at or
    // above a level is one connected diamond.
    const int w = 151, n = w * w, area = 15000;
    Pixels<QelShort> in(n);
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x) in[y * w + x] = 400 - std::abs(x - 75) - std::abs(y - 75);
    // Lowers the level until the diamond holds at least area pixels; the opening then cuts the
    // cone flat at that level.
    QelShort level = 400;
    while (std::count_if(in.begin(), in.end(), [&](QelShort v) { return v >= level; }) < area)
        --level;
    Pixels<QelShort> want(in);
    for (auto& v : want) v = std::min(v, level);
    EXPECT_EQ(Read(QelOpeningArea<QelShort>(Image<QelShort>(w, w, 1, in), area, QelCon4)), want);
    // The same pit under the closing.
    Pixels<QelShort> pit(n), filled(n);
    // Negating both the input and the expected output turns the opening of the cone into the
    // closing of the pit.
    for (int i = 0; i < n; ++i) pit[i] = -in[i], filled[i] = -want[i];
    EXPECT_EQ(Read(QelClosingArea<QelShort>(Image<QelShort>(w, w, 1, pit), area, QelCon4)), filled);
}

// An infinite peak or pit is a single pixel and merges with its neighbour: inf and 2 make two
// pixels at level 2, and -inf and 1 make two at level 1.
TEST(GreyAreaFloodTest, InfinityAndNanEnd) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(Read(QelOpeningArea<QelReal>(Row<QelReal>({1, inf, 2, 0, 0}), 2, Line())),
              (Pixels<QelReal>{1, 2, 2, 0, 0}));
    EXPECT_EQ(Read(QelClosingArea<QelReal>(Row<QelReal>({1, -inf, 2, 3, 3}), 2, Line())),
              (Pixels<QelReal>{1, 1, 2, 3, 3}));
    const Pixels<QelReal> withNan{1, nan, 4, nan, 1, 7, 1};
    // With NaN only the output size is checked; the pixel values are not asserted.
    for (int area : {1, 2, 3, 7, 50}) {
        EXPECT_EQ(Read(QelOpeningArea<QelReal>(Row<QelReal>(withNan), area, Line())).size(), 7u);
        EXPECT_EQ(Read(QelClosingArea<QelReal>(Row<QelReal>(withNan), area, Line())).size(), 7u);
    }
}

// The two connectivity images must be refused by name even when the input is empty.
TEST(GreyAreaFloodTest, RefusesConnectivityBeforeAnyWork) {
    const QelImage<QelBool> away = Image<QelBool>(2, 2, 1, {1, 1, 1, 1}, 1, 1);
    const QelImage<QelBool> twoChannels = Image<QelBool>(3, 1, 2, {1, 0, 1, 1, 0, 1}, -1, 0);
    const QelImage<QelByte> empty;
    for (const QelImage<QelBool>* con : {&away, &twoChannels}) {
        EXPECT_EQ(ThrownMessage([&] { QelOpeningArea<QelByte>(empty, 3, *con); }),
                  "QelOpeningArea: Dimensions of the connectivity image are not allowed");
        EXPECT_EQ(ThrownMessage([&] { QelClosingArea<QelReal>(QelImage<QelReal>(), 3, *con); }),
                  "QelClosingArea: Dimensions of the connectivity image are not allowed");
    }
}

// 0 1 1 0 1
// 1 0 0 0 1
// 0 0 1 0 1
QelImage<QelBool> BoolFixture() {
    // Pixels are listed row by row, matching the picture above.
    return Image<QelBool>(5, 3, 1, {0, 1, 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 1});
}

TEST(BoolAreaTest, ComponentsKeptOrFilledByCount) {
    const QelImage<QelBool> in = BoolFixture();
    struct Case {
        bool opening;
        int area;
        const QelImage<QelBool>* con;
        Pixels<QelBool> out;
    } cases[] = {
        // True components under the four neighbours: 2, 3, 1 and 1 pixels; under the eight the
        // left pixel joins the top pair: 3, 3 and 1.
        {true, 2, &QelCon4, {0, 1, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {true, 3, &QelCon4, {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {true, 3, &QelCon8, {0, 1, 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {true, 4, &QelCon8, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {true, 1, &QelCon4, {0, 1, 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 1}},
        // False components under the four: the corner (1 pixel, touching the border) and the
        // rest (7); under the eight the corner joins the rest.
        {false, 2, &QelCon4, {1, 1, 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 1}},
        {false, 8, &QelCon4, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {false, 1, &QelCon4, {0, 1, 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 1}},
        {false, 8, &QelCon8, {0, 1, 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 1}},
        {false, 9, &QelCon8, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        // Area 0 or less removes and fills nothing.
        {true, 0, &QelCon4, {0, 1, 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 1}},
        {false, -1, &QelCon4, {0, 1, 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        const QelImage<QelBool> out = c.opening ? QelOpeningArea<QelBool>(in, c.area, *c.con)
                                                : QelClosingArea<QelBool>(in, c.area, *c.con);
        EXPECT_EQ(Read(out), c.out) << c.opening << " area " << c.area;
    }
}

// The bad connectivity is reported by RegionLabel before the channel count is checked. With a
// valid connectivity, two channels are refused by name, and an empty image fails inside QelMinMax.
TEST(BoolAreaTest, Refusals) {
    const QelImage<QelBool> away = Image<QelBool>(2, 2, 1, {1, 1, 1, 1}, 1, 1);
    const QelImage<QelBool> two = Image<QelBool>(2, 1, 2, {1, 0, 0, 1});
    EXPECT_EQ(ThrownMessage([&] { QelOpeningArea<QelBool>(two, 2, away); }),
              "RegionLabel: Dimensions of the connectivity image are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelOpeningArea<QelBool>(two, 2, QelCon4); }),
              "QelOpeningArea: It only accepts images with one channel (2)");
    EXPECT_EQ(ThrownMessage([&] { QelClosingArea<QelBool>(two, 2, QelCon4); }),
              "QelClosingArea: It only accepts images with one channel (2)");
    EXPECT_EQ(ThrownMessage([&] { QelOpeningArea<QelBool>(QelImage<QelBool>(), 2, QelCon4); }),
              "QelMinMax:Valor indefinido por imagen vacia");
}

}  // namespace
