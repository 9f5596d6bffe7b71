/*
 * Tests the point list: a FIFO queue of 4D points stored in linked chunks, 1000 points each unless
 * a size is given. KvGetMemSz measures the chunks being allocated as writing fills them and freed
 * as reading passes them. The tests also cover copying, filling from the nonzero pixels of an
 * image, the farthest-point search, the Disarrange reordering and the printed form of a point.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/core/point_list.h"
#include "services/kernel/memory.h"

namespace {

using Point = QelBasePoint<int>;

// Empties the list in the order Get returns, which is first in, first out.
std::vector<Point> Drain(QelPointList& list) {
    std::vector<Point> points;
    while (!list.EmptyP()) points.push_back(list.Get());
    return points;
}

Point P(int i) {
    return {i, -i, 0, 0};
}

// Constructing the list allocates one chunk straight away. 1000 points of 16 bytes is 16000, and
// the bound allows 8 more.
TEST(QelPointList, ChunksAreLinkedAndFreedAtTheirEnds) {
    const std::size_t before = KvGetMemSz();
    QelPointList list;
    const std::size_t chunk = KvGetMemSz() - before;
    EXPECT_GE(chunk, 16008u);
    EXPECT_TRUE(list.EmptyP());
    EXPECT_EQ(list.GetLength(), 0);
    for (int i = 0; i < 999; ++i) list.Put(P(i));
    EXPECT_EQ(KvGetMemSz() - before, chunk);
    // Filling the last slot of a chunk already allocates the next one, before any further Put.
    list.Put(P(999));  // the 1000th fills the chunk and links the next
    EXPECT_EQ(KvGetMemSz() - before, 2 * chunk);
    EXPECT_EQ(list.GetLength(), 1000);
    for (int i = 0; i < 999; ++i) ASSERT_EQ(list.Get(), P(i));
    EXPECT_EQ(KvGetMemSz() - before, 2 * chunk);
    EXPECT_EQ(list.Get(), P(999));  // passing the chunk frees it
    EXPECT_EQ(KvGetMemSz() - before, chunk);
    EXPECT_TRUE(list.EmptyP());
    EXPECT_EQ(list.GetLength(), 0);
}

// 2500 points fill three chunks. Reading 1200 frees the first and leaves 1300 points.
TEST(QelPointList, LengthAndClearAcrossChunks) {
    const std::size_t before = KvGetMemSz();
    {
        QelPointList list;
        const std::size_t chunk = KvGetMemSz() - before;
        for (int i = 0; i < 2500; ++i) list.Put(P(i));
        for (int i = 0; i < 1200; ++i) list.Get();
        EXPECT_EQ(list.GetLength(), 1300);
        // Points span the chunks of 1000..1999 and 2000..2999: Clear keeps the write chunk.
        list.Clear();
        EXPECT_TRUE(list.EmptyP());
        EXPECT_EQ(list.GetLength(), 0);
        EXPECT_EQ(KvGetMemSz() - before, chunk);
        list.Put(P(1));
        EXPECT_EQ(list.Get(), P(1));
    }
    // Destruction returns every chunk, so the memory count is back where it started.
    EXPECT_EQ(KvGetMemSz(), before);
}

TEST(QelPointList, CopyHoldsTheRemainingPoints) {
    // Eleven points in chunks of 4; after five Gets the six left (5..10) sit across several
    // chunks.
    QelPointList list(4);  // small chunks, so the copy crosses several
    for (int i = 0; i < 11; ++i) list.Put({i, i, i, i});
    for (int i = 0; i < 5; ++i) list.Get();
    QelPointList copy(list);
    // Copying does not consume the source; both hold the same six points.
    EXPECT_EQ(copy.GetLength(), 6);
    EXPECT_EQ(list.GetLength(), 6);
    const std::vector<Point> points = Drain(copy);
    ASSERT_EQ(points.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(points[i], (Point{i + 5, i + 5, i + 5, i + 5}));
}

TEST(QelPointList, FromNonZeroPixelsInSweepOrderPerChannel) {
    // A 3 x 2 region starting at (-1, 2) with two channels.
    QelImage<QelBool> image(QelRect{-1, 2, 0, 0, 1, 3, 0, 0}, 2, false);
    QelPointList list;
    list.Put(P(5));
    list.FromNonZeroPixels(image);
    EXPECT_TRUE(list.EmptyP()) << "earlier points are discarded";
    image(1, 3, 0, 0, 0) = true;
    image(-1, 3, 0, 0, 0) = true;
    image(0, 2, 0, 0, 0) = true;
    image(1, 3, 0, 0, 1) = true;
    // Channel 0 is read in full before channel 1, each in y-then-x order. Points carry no channel,
    // so (1, 3) appears twice.
    list.FromNonZeroPixels(image);
    EXPECT_EQ(Drain(list),
              (std::vector<Point>{{0, 2, 0, 0}, {-1, 3, 0, 0}, {1, 3, 0, 0}, {1, 3, 0, 0}}));
}

// (1,0,0,0) and (0,1,0,0) are equally far from the origin, and the earlier one is returned. The
// search does not remove the point, so the length stays 3.
TEST(QelPointList, FarthestPointOldestAmongEquals) {
    QelPointList list;
    for (const Point& p : {Point{1, 0, 0, 0}, Point{0, 1, 0, 0}, Point{0, 0, 0, 0}}) list.Put(p);
    EXPECT_EQ(list.FarthestPoint({0, 0, 0, 0}), (Point{1, 0, 0, 0}));
    EXPECT_EQ(list.GetLength(), 3);
    list.Put({0, 0, 0, 2});
    // The t coordinate counts in the distance, so (0,0,0,2) wins.
    EXPECT_EQ(list.FarthestPoint({0, 0, 0, 0}), (Point{0, 0, 0, 2}));
}

// Chunks of 3, so the longer cases cross chunk boundaries. Each case lists the x values in the
// order Disarrange leaves them, e.g. five points become 0, 3, 4, 2, 1.
TEST(QelPointList, DisarrangePlacesAlongTheSpreadOutOrder) {
    const struct {
        int n;
        std::vector<int> order;
    } cases[] = {
        {1, {0}}, {2, {0, 1}}, {3, {0, 2, 1}}, {5, {0, 3, 4, 2, 1}}, {8, {0, 3, 4, 5, 6, 7, 2, 1}},
    };
    for (const auto& c : cases) {
        QelPointList list(3);
        for (int i = 0; i < c.n; ++i) list.Put(P(i));
        list.Disarrange();
        std::vector<int> got;
        for (const Point& p : Drain(list)) got.push_back(p.x);
        EXPECT_EQ(got, c.order) << c.n;
    }
    // An empty list must come through Disarrange unchanged.
    QelPointList empty;
    empty.Disarrange();
    EXPECT_TRUE(empty.EmptyP());
}

// Points print as x, y, z, t in parentheses, separated by a comma and a space.
TEST(QelPointList, PrintedPoint) {
    std::ostringstream s;
    s << Point{10, 20, 0, 0} << ' ' << Point{1, -2, 0, 3};
    EXPECT_EQ(s.str(), "(10, 20, 0, 0) (1, -2, 0, 3)");
}

}  // namespace
