#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/drawing/lines.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Read;
using qel_test::ThrownMessage;
using Pt = QelBasePoint<int>;
using XY = std::vector<std::pair<int, int>>;

// The pixels holding a non-zero value, in raster order.
template <class T>
XY SetPixels(const QelImage<T>& image) {
    XY out;
    const QelRoDRef& r = image.GetRoD();
    for (int y = r.BeginY(); y <= r.EndY(); ++y)
        for (int x = r.BeginX(); x <= r.EndX(); ++x)
            if (image(x, y, 0, 0, 0) != T(0)) out.emplace_back(x, y);
    return out;
}

// A long image whose pixel (x, y) holds 100·x + y: reading along a line tells which pixels
// the walk visited, in order.
QelImage<QelLong> CoordinateImage(int w, int h) {
    QelImage<QelLong> image(QelRect{0, 0, 0, 0, w - 1, h - 1, 0, 0}, 1, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image(x, y, 0, 0, 0) = 100 * x + y;
    return image;
}

struct DrawCase {
    Pt p0, p1;
    XY pixels;  // in raster order
};

TEST(QelDrawLine, SetsTheBresenhamPixelsInEitherOrder) {
    const DrawCase cases[] = {
        {{0, 0}, {4, 1}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
        {{2, 5}, {7, 5}, {{2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}}},
        {{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {{1, 0}, {2, 4}, {{1, 0}, {1, 1}, {2, 2}, {2, 3}, {2, 4}}},
        {{3, 3}, {3, 3}, {{3, 3}}},
        // Half outside the box: drawn up to the border only.
        {{-3, 2}, {2, 2}, {{0, 2}, {1, 2}, {2, 2}}},
        // Wholly outside: nothing.
        {{-3, -1}, {9, -1}, {}},
    };
    for (const DrawCase& c : cases)
        for (bool reversed : {false, true}) {
            QelImage<QelByte> image(QelRect{0, 0, 0, 0, 7, 5, 0, 0}, 1, QelByte(0));
            if (reversed)
                QelDrawLine(image, c.p1, c.p0, 9, 0);
            else
                QelDrawLine(image, c.p0, c.p1, 9, 0);
            EXPECT_EQ(SetPixels(image), c.pixels) << c.p0.x << ',' << c.p0.y << " - " << c.p1.x
                                                  << ',' << c.p1.y << (reversed ? " reversed" : "");
        }
}

TEST(QelDrawLine, ChecksComeFirstAndOtherPlanesDrawNothing) {
    QelImage<QelReal> image(QelRect{0, 0, 0, 0, 3, 3, 1, 0}, 2, 0.0);
    EXPECT_EQ(ThrownMessage([&] {
                  QelDrawLine(image, Pt{0, 0}, Pt{1, 1}, 1.0, 2);
              }),
              "QelDrawLine: Out of channel range");
    EXPECT_EQ(ThrownMessage([&] {
                  QelAddLine(image, Pt{0, 0}, Pt{1, 1}, 1.0, -1);
              }),
              "QelAddLine: Out of channel range");
    // The plane message even with both ends outside the image.
    EXPECT_EQ(ThrownMessage([&] {
                  QelDrawLine(image, Pt{-9, -9, 0}, Pt{-8, -8, 1}, 1.0, 0);
              }),
              "QelDrawLine only draws line on a X-Y plane");
    EXPECT_EQ(ThrownMessage([&] {
                  QelAddLine(image, Pt{0, 0, 0, 0}, Pt{1, 1, 0, 1}, 1.0, 0);
              }),
              "QelAddLine only draws line on a X-Y plane");
    QelDrawLine(image, Pt{0, 0, 2, 0}, Pt{3, 3, 2, 0}, 1.0, 0);
    QelAddLine(image, Pt{0, 0, 0, 1}, Pt{3, 3, 0, 1}, 1.0, 0);
    for (double v : Read(image)) EXPECT_EQ(v, 0.0);
    // The plane z = 1 of channel 1.
    QelDrawLine(image, Pt{0, 1, 1, 0}, Pt{3, 1, 1, 0}, 5.0, 1);
    EXPECT_EQ(image(2, 1, 1, 0, 1), 5.0);
    EXPECT_EQ(image(2, 1, 0, 0, 1), 0.0);
}

// Adding walks from P0: reversed, the tie at the middle steps y one pixel earlier.
TEST(QelAddLine, WalksFromTheFirstEnd) {
    QelImage<QelLong> image(QelRect{0, 0, 0, 0, 4, 1, 0, 0}, 1, 0);
    QelAddLine(image, Pt{4, 1}, Pt{0, 0}, 1, 0);
    EXPECT_EQ(SetPixels(image), (XY{{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}}));
    QelImage<QelLong> coords = CoordinateImage(5, 2);
    const QelImage<QelLong> walked = QelGetLine(coords, Pt{4, 1}, Pt{0, 0}, 0);
    EXPECT_EQ(Read(walked), (qel_test::Pixels<QelLong>{401, 301, 200, 100, 0}));
}

TEST(QelAddLine, AddsPerType) {
    QelImage<QelByte> bytes(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 1, QelByte(100));
    QelAddLine(bytes, Pt{0, 0}, Pt{0, 0}, 200, 0);
    EXPECT_EQ(Read(bytes), (qel_test::Pixels<QelByte>{44, 100})) << "wraps modulo 256";
    QelImage<QelLong> longs(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, INT_MAX);
    QelAddLine(longs, Pt{0, 0}, Pt{0, 0}, 1, 0);
    EXPECT_EQ(longs(0, 0, 0, 0, 0), INT_MIN);
    QelImage<QelShort> shorts(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, QelShort(-32768));
    QelAddLine(shorts, Pt{0, 0}, Pt{0, 0}, -1, 0);
    EXPECT_EQ(shorts(0, 0, 0, 0, 0), 32767);
    QelImage<QelBool> bools(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 1, true);
    QelAddLine(bools, Pt{0, 0}, Pt{1, 0}, false, 0);
    EXPECT_EQ(Read(bools), (qel_test::Pixels<QelBool>{1, 1})) << "adding never clears";
    QelImage<QelComplex> complexes(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, QelComplex(1, 2));
    QelAddLine(complexes, Pt{0, 0}, Pt{0, 0}, QelComplex(10, 20), 0);
    EXPECT_EQ(complexes(0, 0, 0, 0, 0), QelComplex(11, 22));
}

TEST(QelGetLine, ReadsUnclippedBetweenEndsInTheBox) {
    QelImage<QelLong> coords = CoordinateImage(8, 8);
    EXPECT_EQ(Read(QelGetLine(coords, Pt{5, 5}, Pt{1, 3}, 0)),
              (qel_test::Pixels<QelLong>{505, 404, 304, 203, 103}));
    const QelImage<QelLong> one = QelGetLine(coords, Pt{2, 2}, Pt{2, 2}, 0);
    EXPECT_EQ(one.GetRoD().Rect(), (QelRect{0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ThrownMessage([&] {
                  QelGetLine(coords, Pt{5, 5}, Pt{8, 3}, 0);
              }),
              "QelGetLine: Line out of image P1(8,3,0,0)");
    EXPECT_EQ(ThrownMessage([&] {
                  QelGetLine(coords, Pt{5, 5, 1}, Pt{8, 3, 1});
              }),
              "QelGetLine: Line out of image P0(5,5,1,0)");
    EXPECT_EQ(ThrownMessage([&] {
                  QelGetLine(coords, Pt{0, 0}, Pt{1, 1, 0, 1}, 0);
              }),
              "QelGetLine only reads lines on a X-Y plane");
    EXPECT_EQ(ThrownMessage([&] {
                  QelGetLine(coords, Pt{0, 0}, Pt{1, 1}, 1);
              }),
              "QelGetLine: Out of channel range (1)");

    // Every channel: channel c of sample k from channel c of the image.
    QelImage<QelShort> two(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 2, QelShort(0));
    for (int x = 0; x <= 2; ++x) two(x, 0, 0, 0, 0) = x, two(x, 0, 0, 0, 1) = 10 + x;
    const QelImage<QelShort> all = QelGetLine(two, Pt{2, 0}, Pt{0, 0});
    EXPECT_EQ(all.GetCSz(), 2);
    EXPECT_EQ(Read(all), (qel_test::Pixels<QelShort>{2, 1, 0, 12, 11, 10}));
}

struct ClipCase {
    int e[4];
    int box[4];  // xmin, ymin, xmax, ymax
    bool hit;
    int clipped[4];
};

TEST(QelClipLine, CohenSutherlandOnIntegers) {
    const ClipCase cases[] = {
        // Inside: unchanged.
        {{1, 1, 3, 2}, {0, 0, 9, 9}, true, {1, 1, 3, 2}},
        // Both ends beyond the same edge: missed.
        {{-5, 1, -1, 8}, {0, 0, 9, 9}, false, {}},
        // Crossing left and right edges: y = 0 + (0 - -10)·(10 - 0)/(20 - -10) = 3 (3.33
        // truncated), then from the new end y = 3 + (9 - 0)·7/20 = 6 (6.15).
        {{-10, 0, 20, 10}, {0, 0, 9, 9}, true, {0, 3, 9, 6}},
        // An end beyond a corner below the box goes onto the edge y = ymin first.
        {{-4, -4, 4, 4}, {0, 0, 9, 9}, true, {0, 0, 4, 4}},
        // Beyond the bottom-right corner: x > xmax is tried before y > ymax.
        {{5, 5, 20, 12}, {0, 0, 9, 9}, true, {5, 5, 9, 6}},
        // Products beyond 32 bits: (0 - -60000)·(60000 - -60000) = 7.2e9.
        {{-60000, -60000, 60000, 60000}, {0, 0, 9, 9}, true, {0, 0, 9, 9}},
        // Four moves: (-1, 0), (0, 1), then (9, 10) and (8, 9).
        {{-60000, -59999, 60000, 60001}, {0, 0, 9, 9}, true, {0, 1, 8, 9}},
    };
    for (const ClipCase& c : cases) {
        int x0 = c.e[0], y0 = c.e[1], x1 = c.e[2], y1 = c.e[3];
        const bool hit = QelClipLine(x0, y0, x1, y1, c.box[0], c.box[1], c.box[2], c.box[3]);
        EXPECT_EQ(hit, c.hit) << c.e[0] << ',' << c.e[1] << ',' << c.e[2] << ',' << c.e[3];
        if (hit && c.hit) {
            EXPECT_EQ(x0, c.clipped[0]);
            EXPECT_EQ(y0, c.clipped[1]);
            EXPECT_EQ(x1, c.clipped[2]);
            EXPECT_EQ(y1, c.clipped[3]);
        }
    }
}

TEST(QelDrawLine, LongSegmentsFarOutsideAreClippedExactly) {
    QelImage<QelByte> image(QelRect{0, 0, 0, 0, 9, 9, 0, 0}, 1, QelByte(0));
    QelDrawLine(image, Pt{-100000, -100000}, Pt{100000, 100000}, 1, 0);
    XY diagonal;
    for (int i = 0; i <= 9; ++i) diagonal.emplace_back(i, i);
    EXPECT_EQ(SetPixels(image), diagonal);
}

TEST(QelAddGradientLine, DecaysWhereTheGradientOpposes) {
    const auto run = [](double gx, double gy, Pt p0, Pt p1) {
        QelImage<QelReal> acc(QelRect{0, 0, 0, 0, 5, 0, 0, 0}, 1, 0.0);
        QelImage<QelReal> gradient(QelRect{0, 0, 0, 0, 5, 0, 0, 0}, 2, 0.0);
        for (int x = 0; x <= 5; ++x) gradient(x, 0, 0, 0, 0) = gx, gradient(x, 0, 0, 0, 1) = gy;
        QelAddGradientLine(acc, gradient, p0, p1, 3);
        return Read(acc);
    };
    EXPECT_EQ(run(0, 0, Pt{0, 0}, Pt{5, 0}), (qel_test::Pixels<QelReal>{3, 3, 3, 3, 3, 3}));
    // Projection -1 on the direction +x: 3, 2, 1 and the strength is used up.
    EXPECT_EQ(run(-1, 7, Pt{0, 0}, Pt{5, 0}), (qel_test::Pixels<QelReal>{3, 2, 1, 0, 0, 0}));
    // A positive projection never strengthens it; walked the other way the same field opposes.
    EXPECT_EQ(run(1, 0, Pt{0, 0}, Pt{5, 0}), (qel_test::Pixels<QelReal>{3, 3, 3, 3, 3, 3}));
    EXPECT_EQ(run(1, 0, Pt{5, 0}, Pt{3, 0}), (qel_test::Pixels<QelReal>{0, 0, 0, 1, 2, 3}));
    // Clipped: the walk starts at x = 0, the direction stays that of the whole segment.
    EXPECT_EQ(run(-1, 0, Pt{-4, 0}, Pt{5, 0}), (qel_test::Pixels<QelReal>{3, 2, 1, 0, 0, 0}));

    QelImage<QelReal> acc(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 1, 0.0);
    QelImage<QelReal> g1(acc.GetRoD(), 1, 0.0), g2(acc.GetRoD(), 2, 0.0);
    QelImage<QelReal> acc2(acc.GetRoD(), 2, 0.0);
    EXPECT_EQ(ThrownMessage([&] {
                  QelAddGradientLine(acc, g2, Pt{0, 0}, Pt{1, 1, 1}, 1);
              }),
              "QelAddGradientLine only draws line on a X-Y plane");
    EXPECT_EQ(ThrownMessage([&] {
                  QelAddGradientLine(acc2, g2, Pt{0, 0}, Pt{1, 1}, 1);
              }),
              "QelAddGradientLine only allows images with one channel");
    EXPECT_EQ(ThrownMessage([&] {
                  QelAddGradientLine(acc, g1, Pt{0, 0}, Pt{1, 1}, 1);
              }),
              "QelAddGradientLine only allows gradient images with two channels");
}

}  // namespace
