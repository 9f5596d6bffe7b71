#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/pattern/extreme_search.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Image;
using qel_test::PoolSize;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;
using Point = QelBasePoint<int>;

Point Pt(int x, int y, int z = 0, int t = 0) {
    return Point{x, y, z, t};
}

void ExpectPoint(const Point& p, const Point& q) {
    EXPECT_EQ(std::vector<int>({p.x, p.y, p.z, p.t}), std::vector<int>({q.x, q.y, q.z, q.t}));
}

TEST(QelSearchMaxMin, OnePixelAndConstantImages) {
    for (int threads : {1, 8}) {
        const PoolSize pool(threads);
        const QelImage<QelShort> one(QelRect{4, -2, 1, 3, 4, -2, 1, 3}, 1, QelShort{-7});
        ExpectPoint(QelSearchMax(one), Pt(4, -2, 1, 3));
        ExpectPoint(QelSearchMin(one), Pt(4, -2, 1, 3));
        const QelImage<QelReal> flat(QelRect{-3, 5, 0, 0, 40, 30, 2, 0}, 1, 1.5);
        ExpectPoint(QelSearchMax(flat), Pt(-3, 5));
        ExpectPoint(QelSearchMin(flat), Pt(-3, 5));
    }
}

TEST(QelSearchMaxMin, TiesGoToTheLowestPart) {
    const PoolSize pool(8);
    // 3-D, cut into bands of rows: the maximum in band 0 at z = 3 wins over the same value in
    // band 7 at z = 0, which comes first in raster order.
    QelImage<QelByte> volume(QelRect{0, 0, 0, 0, 9, 15, 4, 0}, 1, QelByte{1});
    volume(6, 1, 3, 0, 0) = 200, volume(2, 15, 0, 0, 0) = 200;
    volume(7, 0, 4, 0, 0) = 0, volume(1, 14, 0, 0, 0) = 0;
    ExpectPoint(QelSearchMax(volume), Pt(6, 1, 3));
    ExpectPoint(QelSearchMin(volume), Pt(7, 0, 4));
    // Rows enough for the cut: the first extreme in raster order.
    QelImage<QelLong> plane(QelRect{0, 0, 0, 0, 9, 15, 0, 0}, 1, 0);
    plane(8, 3, 0, 0, 0) = 5, plane(1, 4, 0, 0, 0) = 5, plane(0, 9, 0, 0, 0) = 5;
    ExpectPoint(QelSearchMax(plane), Pt(8, 3));
    // Three rows and no z or t: cut along x, ties go to the leftmost band whatever the row.
    QelImage<QelLong> wide(QelRect{0, 0, 0, 0, 79, 2, 0, 0}, 1, 0);
    wide(70, 0, 0, 0, 0) = -9, wide(3, 2, 0, 0, 0) = -9;
    ExpectPoint(QelSearchMin(wide), Pt(3, 2));
    const PoolSize single(1);
    ExpectPoint(QelSearchMin(wide), Pt(70, 0));
}

TEST(QelSearchMaxMin, PixelTypes) {
    const PoolSize pool(4);
    ExpectPoint(QelSearchMax(Row<QelBool>({0, 0, 1, 1})), Pt(2, 0));
    ExpectPoint(QelSearchMin(Row<QelBool>({1, 1, 0, 0})), Pt(2, 0));
    ExpectPoint(QelSearchMax(Row<QelBool>({0, 0, 0})), Pt(0, 0));
    ExpectPoint(QelSearchMin(Row<QelBool>({1, 1})), Pt(0, 0));
    ExpectPoint(QelSearchMax(Row<QelByte>({3, 250, 7})), Pt(1, 0));
    ExpectPoint(QelSearchMin(Row<QelShort>({3, -250, 7})), Pt(1, 0));
    ExpectPoint(QelSearchMax(Row<QelLong>({INT32_MIN, -1, INT32_MIN})), Pt(1, 0));
    // NaN pixels are passed over; an image of NaN only gives its first pixel.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ExpectPoint(QelSearchMax(Row<QelReal>({nan, 2.0, nan, 3.0})), Pt(3, 0));
    ExpectPoint(QelSearchMin(Row<QelReal>({nan, 2.0, -INFINITY, 3.0})), Pt(2, 0));
    ExpectPoint(QelSearchMax(Row<QelReal>({nan, nan})), Pt(0, 0));
}

TEST(QelSearchMaxMin, RandomImagesAgainstARasterScan) {
    // Images with enough rows for every part: the first extreme in raster order at any pool size.
    const auto pixels = qel_test::Random<QelByte>(333 * 97, 17);
    const QelImage<QelByte> image = Image<QelByte>(333, 97, 1, pixels, -100, 50);
    std::size_t max = 0, min = 0;
    for (std::size_t i = 1; i < pixels.size(); ++i) {
        if (pixels[i] > pixels[max]) max = i;
        if (pixels[i] < pixels[min]) min = i;
    }
    for (int threads : {1, 3, 8, 32}) {
        const PoolSize pool(threads);
        ExpectPoint(QelSearchMax(image), Pt(int(max % 333) - 100, int(max / 333) + 50));
        ExpectPoint(QelSearchMin(image), Pt(int(min % 333) - 100, int(min / 333) + 50));
    }
}

TEST(QelSearchMaxMin, Refusals) {
    const QelImage<QelByte> two(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 2, QelByte{0});
    EXPECT_EQ(ThrownMessage([&] { QelSearchMax(two); }),
              "QelSearchMax: It only allows single channel images");
    EXPECT_EQ(ThrownMessage([&] { QelSearchMin(two); }),
              "QelSearchMin: It only allows images of a one channel");
    EXPECT_EQ(ThrownMessage([] { QelSearchMax(QelImage<QelReal>()); }),
              "QelSearchMax: It not works width empty images");
    EXPECT_EQ(ThrownMessage([] { QelSearchMin(QelImage<QelReal>()); }),
              "QelSearchMin: It not works width empty images");
    // A one-channel view of channel 1: coordinates without the channel.
    QelImage<QelByte> view = two.Channel(1);
    view(2, 3, 0, 0, 0) = 9;
    ExpectPoint(QelSearchMax(view), Pt(2, 3));
}

TEST(QelSearchEqual, FirstMatchInThePlane) {
    QelImage<QelShort> volume(QelRect{1, 1, 0, 0, 4, 3, 3, 0}, 1, QelShort{0});
    volume(3, 2, 2, 0, 0) = -4;
    Point p = Pt(9, 9, 9, 9);
    EXPECT_TRUE(QelSearchEqual(volume, QelShort{-4}, p));
    ExpectPoint(p, Pt(3, 2, 0, 0));
    p = Pt(9, 9, 9, 9);
    EXPECT_FALSE(QelSearchEqual(volume, QelShort{5}, p));
    ExpectPoint(p, Pt(9, 9, 9, 9));
    EXPECT_FALSE(QelSearchEqual(QelImage<QelReal>(), 0.0, p));
    EXPECT_TRUE(QelSearchEqual(Row<QelReal>({1.0, 0.5, 0.5}), 0.5, p));
    ExpectPoint(p, Pt(1, 0));
    EXPECT_EQ(ThrownMessage([&] {
                  QelSearchEqual(QelImage<QelByte>(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 3, QelByte{0}),
                                 QelByte{0}, p);
              }),
              "QelSearchEqual: only it allows images of a one channel");
}

using Box = std::vector<int>;

TEST(BinningByMax, BlocksAnchoredAtTheBegin) {
    // x 1..10, size 2: x 0..5, blocks [1, 2] .. [9, 10] at 0..4, position 5 keeps 0.
    const QelImage<QelShort> row = Image<QelShort>(10, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1, 0);
    const QelImage<QelShort> binned = BinningByMax(row, 2);
    EXPECT_EQ(qel_test::Bounds(binned.GetRoD()), (Box{0, 0, 0, 0, 5, 0, 0, 0}));
    EXPECT_EQ(Read(binned), (std::vector<QelShort>{2, 4, 6, 8, 10, 0}));
    // 10 x 10 at the origin, size 3: 4 x 4, the last column and row from one-pixel-wide blocks.
    std::vector<QelLong> pixels(100);
    for (int i = 0; i < 100; ++i) pixels[i] = i;
    const QelImage<QelLong> square = BinningByMax(Image<QelLong>(10, 10, 1, pixels), 3);
    EXPECT_EQ(qel_test::Bounds(square.GetRoD()), (Box{0, 0, 0, 0, 3, 3, 0, 0}));
    EXPECT_EQ(Read(square), (std::vector<QelLong>{22, 25, 28, 29, 52, 55, 58, 59, 82, 85, 88, 89,
                                                  92, 95, 98, 99}));
    // Size 1: the image with negative values raised to 0; all-negative blocks give 0.
    EXPECT_EQ(Read(BinningByMax(Row<QelReal>({-1.5, 2.5, -0.0}), 1)),
              (std::vector<QelReal>{0.0, 2.5, 0.0}));
    EXPECT_EQ(Read(BinningByMax(Row<QelLong>({-3, -4, 5, -1}), 2)), (std::vector<QelLong>{0, 5}));
    // Bool: the logical or of each block.
    EXPECT_EQ(Read(BinningByMax(Row<QelBool>({0, 0, 0, 1, 0}), 2)),
              (std::vector<std::uint8_t>{0, 1, 0}));
}

TEST(BinningByMax, AxesChannelsAndEdges) {
    // An axis of extent 1 keeps extent 1 at begin / size; channels are binned apart.
    const QelImage<QelByte> image(QelRect{0, 7, 0, 0, 3, 7, 0, 0}, 2, QelByte{0});
    QelImage<QelByte> source = image;
    source(1, 7, 0, 0, 0) = 9, source(2, 7, 0, 0, 1) = 4;
    const QelImage<QelByte> binned = BinningByMax(source, 2);
    EXPECT_EQ(qel_test::Bounds(binned.GetRoD()), (Box{0, 3, 0, 0, 1, 3, 0, 0}));
    EXPECT_EQ(binned.GetCSz(), 2);
    EXPECT_EQ(Read(binned), (std::vector<QelByte>{9, 0, 0, 4}));
    // Negative begins: x -5..5 with size 2 is -2..2, six blocks from -5 for five positions; the
    // block [5] has no position and is dropped.
    std::vector<QelShort> values(11);
    for (int i = 0; i < 11; ++i) values[i] = static_cast<QelShort>(i + 1);
    const QelImage<QelShort> negative = BinningByMax(Image<QelShort>(11, 1, 1, values, -5, 0), 2);
    EXPECT_EQ(qel_test::Bounds(negative.GetRoD()), (Box{-2, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(Read(negative), (std::vector<QelShort>{2, 4, 6, 8, 10}));
    // An empty box whose divided bounds form a box: one pixel of 0.
    const QelImage<QelByte> empty =
        BinningByMax(QelImage<QelByte>(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 1, QelByte{0}), 2);
    EXPECT_EQ(qel_test::Bounds(empty.GetRoD()), (Box{0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Read(empty), (std::vector<QelByte>{0}));
    EXPECT_EQ(ThrownMessage([] { BinningByMax(Row<QelByte>({1}), 0); }),
              "BinningByMax only accepts size greater than zero");
}

}  // namespace
