/*
 * Checks the region-adjacency operations on label images against hand-counted small cases and
 * against plain reference loops. QelRegionNeighbour gives a square of pair counts indexed by
 * label. QelRegionNeighbour2 and QelRegionNeighbourFrontier2 give one column per label, with
 * neighbour labels and frontier lengths down the rows. QelRegionExtFrontierArea counts, per
 * positive label, the distinct pixels outside it that touch it. Each operation takes a
 * connectivity image whose true pixels are the neighbour offsets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/regions/region_adjacency.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Bounds;
using qel_test::Image;
using qel_test::Read;
using qel_test::ThrownMessage;
using Longs = std::vector<QelLong>;

// Two 2 x 2 squares of labels 1 and 2 side by side on a background of 0.
QelImage<QelLong> TwoSquares() {
    // Label 1 covers x 1..2 and label 2 covers x 3..4 on rows 1..2, so the two squares share a
    // two-pixel edge.
    return Image<QelLong>(6, 4, 1, {0, 0, 0, 0, 0, 0,  //
                                    0, 1, 1, 2, 2, 0,  //
                                    0, 1, 1, 2, 2, 0,  //
                                    0, 0, 0, 0, 0, 0});
}

TEST(QelRegionNeighbour, PairCountsUnderFourNeighbours) {
    // Label 0 to 1 gives 6 pairs: two pixels above the square, two to its left and two below, each
    // with one 4-neighbour in it. Label 1 to 2 gives 2 pairs across the shared edge.
    const QelImage<QelLong> pairs = QelRegionNeighbour(TwoSquares(), QelCon4);
    // The square runs from the smallest to the largest label on both axes, here 0..2.
    EXPECT_EQ(Bounds(pairs.GetRoD()), (std::vector<int>{0, 0, 0, 0, 2, 2, 0, 0}));
    // Row y = b, column x = a: the pairs from a pixel of a to a neighbour of b.
    EXPECT_EQ(Read(pairs), (Longs{0, 6, 6,  //
                                  6, 0, 2,  //
                                  6, 2, 0}));
}

TEST(QelRegionNeighbour, ListsAndFrontierLengthsInTheOrderFirstMet) {
    const QelImage<QelLong> lists = QelRegionNeighbour2(TwoSquares(), QelCon4);
    // x runs over labels 0..2; y runs 0..20, with row 0 for the count and rows 1..19 for at most
    // 19 neighbours.
    EXPECT_EQ(Bounds(lists.GetRoD()), (std::vector<int>{0, 0, 0, 0, 2, 20, 0, 0}));
    // Columns 0, 1, 2 of rows 0..3; every other row is 0.
    const Longs v = Read(lists);
    // Label 2 meets 0 before 1 because the sweep reaches the background above (3,1) before the
    // square on its left.
    EXPECT_EQ(Longs(v.begin(), v.begin() + 9), (Longs{2, 2, 2,  //
                                                      1, 0, 0,  //
                                                      2, 2, 1}));
    EXPECT_TRUE(std::all_of(v.begin() + 9, v.end(), [](QelLong l) { return l == 0; }));
    // Row 0 is left at 0; row k holds the pair count towards the k-th listed neighbour, e.g. 6
    // from label 0 to label 1.
    const Longs f = Read(QelRegionNeighbourFrontier2(TwoSquares(), QelCon4));
    EXPECT_EQ(Longs(f.begin(), f.begin() + 9), (Longs{0, 0, 0,  //
                                                      6, 6, 6,  //
                                                      6, 2, 2}));
    EXPECT_TRUE(std::all_of(f.begin() + 9, f.end(), [](QelLong l) { return l == 0; }));
}

TEST(QelRegionExtFrontierArea, OutsidePixelsCountOncePerRegion) {
    // The background pixel between 1 and 2 touches both diagonally; the border counts nothing.
    const auto labels = Image<QelLong>(4, 3, 1,
                                       {1, 1, 0, 0,  //
                                        0, 0, 0, 0,  //
                                        0, 0, 3, 0});
    // Under 8-connectivity label 1 is touched by (2,0), (0,1), (1,1) and (2,1). Label 3 at (2,2)
    // is touched by five pixels, and (2,1) counts once for each region.
    EXPECT_EQ(Read(QelRegionExtFrontierArea(labels, QelCon8)), (Longs{4, 0, 5}));
    EXPECT_EQ(Read(QelRegionExtFrontierArea(labels, QelCon4)), (Longs{3, 0, 3}));
    // Pixels of another region count too; label 3 is touched by pixels of 1.
    EXPECT_EQ(Read(QelRegionExtFrontierArea(TwoSquares(), QelCon4)), (Longs{8, 8}));
    // The origin (5,5) only shifts coordinates; each corner label still has three 8-neighbours
    // inside the image.
    const auto diagonal = Image<QelLong>(3, 2, 1, {1, 0, 0, 0, 0, 2}, 5, 5);
    EXPECT_EQ(Read(QelRegionExtFrontierArea(diagonal, QelCon8)), (Longs{3, 3}));
    // With no positive label the result has an empty region of definition.
    EXPECT_TRUE(QelRegionExtFrontierArea(
                    QelImage<QelLong>(QelRect{0, 0, 0, 0, 2, 2, 0, 0}, 1, QelLong{0}), QelCon8)
                    .GetRoD()
                    .EmptyP());
}

TEST(QelRegionNeighbour, NineteenNeighboursAtMost) {
    // Label 100 in the middle of a row of 25 distinct labels under a connectivity that reaches
    // the whole row.
    const int n = 25;
    // The row spans x = 0..25; x = 0 holds label 100 and x = 1..25 hold labels 1..25.
    QelImage<QelLong> labels(QelRect{0, 0, 0, 0, n, 0, 0, 0}, 1, QelLong{0});
    labels(0, 0, 0, 0, 0) = 100;
    for (int x = 1; x <= n; ++x) labels(x, 0, 0, 0, 0) = x;
    // Offsets 0..25 along x: from x = 0 every other pixel of the row is in reach.
    const QelImage<QelBool> reach(QelRect{0, 0, 0, 0, n, 0, 0, 0}, 1, true);
    const QelImage<QelLong> lists = QelRegionNeighbour2(labels, reach);
    // Of the 25 labels reached, only the first 19 met are kept, and row 20 stays 0.
    EXPECT_EQ(lists(100, 0, 0, 0, 0), 19);
    for (int k = 1; k <= 19; ++k) EXPECT_EQ(lists(100, k, 0, 0, 0), k);
    EXPECT_EQ(lists(100, 20, 0, 0, 0), 0);
    const QelImage<QelLong> lengths = QelRegionNeighbourFrontier2(labels, reach);
    for (int k = 1; k <= 19; ++k) EXPECT_EQ(lengths(100, k, 0, 0, 0), 1);
    EXPECT_EQ(lengths(100, 20, 0, 0, 0), 0);
}

TEST(RegionAdjacency, ConnectivityRefusedBeforeAnythingElse) {
    const QelImage<QelBool> twoChannels(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 2, true);
    // The region starts at x = 1, so the offset (0,0) lies outside it; this is refused like two
    // channels.
    const QelImage<QelBool> noOrigin(QelRect{1, 0, 0, 0, 2, 0, 0, 0}, 1, true);
    const QelImage<QelBool> none(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, false);
    using Op = std::function<QelImage<QelLong>(const QelImage<QelLong>&, const QelImage<QelBool>&)>;
    const std::map<std::string, Op> ops = {
        {"QelRegionExtFrontierArea", QelRegionExtFrontierArea},
        {"QelRegionNeighbour", QelRegionNeighbour},
        {"QelRegionNeighbour2", QelRegionNeighbour2},
        {"QelRegionNeighbourFrontier2", QelRegionNeighbourFrontier2}};
    for (const auto& [name, op] : ops) {
        const std::string message = name + ": Dimensions of the connectivity image are not allowed";
        EXPECT_EQ(ThrownMessage([&] { op(TwoSquares(), twoChannels); }), message);
        EXPECT_EQ(ThrownMessage([&] { op(TwoSquares(), noOrigin); }), message);
        // The connectivity is checked before the label image, since an empty label image still
        // gets the connectivity message.
        EXPECT_EQ(ThrownMessage([&] { op(QelImage<QelLong>(), noOrigin); }), message);
        EXPECT_EQ(ThrownMessage([&] { op(TwoSquares(), none); }),
                  "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener "
                  "como mínimo un pixel");
        // Only the three neighbour-list operations are expected to throw on an empty label image.
        if (name != "QelRegionExtFrontierArea") {
            EXPECT_EQ(ThrownMessage([&] { op(QelImage<QelLong>(), QelCon8); }),
                      "QelMinMax:Valor indefinido por imagen vacia");
        }
    }
}

// Every operation on random labels (two channels, negative values) against plain loops with
// bounds tests.
TEST(RegionAdjacency, MatchesPlainLoopsOnRandomLabels) {
    std::mt19937 gen(8);
    constexpr int W = 23, H = 17, C = 2;
    const QelRect box{4, -6, 0, 0, 4 + W - 1, -6 + H - 1, 0, 0};
    QelImage<QelLong> labels(box, C, QelLong{0});
    for (int c = 0; c < C; ++c)
        for (int y = box.BeginY; y <= box.EndY; ++y)
            for (int x = box.BeginX; x <= box.EndX; ++x)
                labels(x, y, 0, 0, c) = QelLong(gen() % 12) - 2;  // -2..9
    // An asymmetric connectivity: not made symmetric.
    QelImage<QelBool> con(QelRect{-1, -2, 0, 0, 2, 1, 0, 0}, 1, false);
    const std::vector<std::pair<int, int>> offsets = {{0, -2}, {-1, 0}, {1, 0}, {2, 0}, {1, 1}};
    for (const auto& [dx, dy] : offsets) con(dx, dy, 0, 0, 0) = true;

    std::map<QelLong, std::set<int>> touched;  // region -> the outside pixels touching it
    std::map<std::pair<QelLong, QelLong>, QelLong> pairs;
    std::map<QelLong, std::vector<QelLong>> lists;
    std::map<std::pair<QelLong, QelLong>, QelLong> lengths;
    for (int c = 0; c < C; ++c)
        for (int y = box.BeginY; y <= box.EndY; ++y)
            for (int x = box.BeginX; x <= box.EndX; ++x) {
                const QelLong a = labels(x, y, 0, 0, c);
                for (const auto& [dx, dy] : offsets) {
                    // Neighbours outside the label region are skipped; there is no wrapping, and
                    // no neighbour in another channel.
                    if (!labels.GetRoD().InP(x + dx, y + dy, 0, 0)) continue;
                    const QelLong b = labels(x + dx, y + dy, 0, 0, c);
                    // The key is a unique index of the pixel (x, y, c), so a pixel touching region
                    // b through several offsets counts once.
                    if (b >= 1 && b != a)
                        touched[b].insert((c * H + y - box.BeginY) * W + x - box.BeginX);
                    // A neighbour labelled -1 counts for no pair, list or length. It can still
                    // touch nothing, because touched needs b >= 1.
                    if (b == -1) continue;
                    ++pairs[{a, b}];
                    if (b == a) continue;
                    std::vector<QelLong>& list = lists[a];
                    // New neighbours are kept in the order first met, up to 19, matching the
                    // operation's list cap.
                    if (std::find(list.begin(), list.end(), b) == list.end() && list.size() < 19)
                        list.push_back(b);
                    ++lengths[{a, b}];
                }
            }
    const QelImage<QelLong> ext = QelRegionExtFrontierArea(labels, con);
    // The area image covers labels 1..9, the largest value the generator can draw.
    EXPECT_EQ(Bounds(ext.GetRoD()), (std::vector<int>{1, 0, 0, 0, 9, 0, 0, 0}));
    for (QelLong l = 1; l <= 9; ++l) EXPECT_EQ(ext(l, 0, 0, 0, 0), QelLong(touched[l].size())) << l;
    const QelImage<QelLong> square = QelRegionNeighbour(labels, con);
    const QelImage<QelLong> list2 = QelRegionNeighbour2(labels, con);
    const QelImage<QelLong> frontier = QelRegionNeighbourFrontier2(labels, con);
    EXPECT_EQ(Bounds(square.GetRoD()), (std::vector<int>{-2, -2, 0, 0, 9, 9, 0, 0}));
    for (QelLong a = -2; a <= 9; ++a) {
        for (QelLong b = -2; b <= 9; ++b)
            EXPECT_EQ(square(a, b, 0, 0, 0), (a == b ? 0 : pairs[{a, b}])) << a << " " << b;
        const std::vector<QelLong>& list = lists[a];
        EXPECT_EQ(list2(a, 0, 0, 0, 0), QelLong(list.size())) << a;
        for (std::size_t k = 0; k < list.size(); ++k) {
            EXPECT_EQ(list2(a, int(k) + 1, 0, 0, 0), list[k]) << a << " " << k;
            EXPECT_EQ(frontier(a, int(k) + 1, 0, 0, 0), (lengths[{a, list[k]}])) << a << " " << k;
        }
        // Row 0 of the frontier image holds no length.
        EXPECT_EQ(frontier(a, 0, 0, 0, 0), 0);
    }
}

}  // namespace
