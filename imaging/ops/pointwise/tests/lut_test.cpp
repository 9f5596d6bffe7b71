#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/pointwise/lut.h"
#include "imaging/testing/image_test_util.h"
#include "services/kernel/exception.h"
#include "services/kernel/task.h"

namespace {

using qel_test::PoolSize;
using qel_test::Row;
using qel_test::ThrownMessage;

// A one-channel table on x = begin..end holding f(x).
template <class R, class F>
QelImage<R> Table(int begin, int end, F f) {
    QelImage<R> lut(QelRect{begin, 0, 0, 0, end, 0, 0, 0}, 1, QelUndefinedPixels<R>());
    for (int x = begin; x <= end; ++x) lut(x, 0, 0, 0, 0) = f(x);
    return lut;
}

template <class R>
std::vector<R> Pixels(const QelImage<R>& image, int c = 0) {
    std::vector<R> out;
    const QelRoDRef& r = image.GetRoD();
    for (int y = r.BeginY(); y <= r.EndY(); ++y)
        for (int x = r.BeginX(); x <= r.EndX(); ++x) out.push_back(image(x, y, 0, 0, c));
    return out;
}

TEST(QelLut, OneChannelTables) {
    const auto invert = Table<QelByte>(0, 255, [](int x) { return 255 - x; });
    const auto image = Row<QelByte>({0, 1, 200, 255});
    EXPECT_EQ(Pixels(QelLut(image, invert, QelByte{7})), (std::vector<QelByte>{255, 254, 55, 0}));
    // A partial table: values under 10 or over 20 take the default.
    const auto part = Table<QelLong>(10, 20, [](int x) { return x * 1000; });
    EXPECT_EQ(Pixels(QelLut(Row<QelByte>({9, 10, 15, 20, 21}), part, -1)),
              (std::vector<QelLong>{-1, 10000, 15000, 20000, -1}));
    // Signed values select negative x; nothing is offset by the table's begin.
    const auto centred = Table<QelReal>(-100, 100, [](int x) { return x / 2.0; });
    EXPECT_EQ(Pixels(QelLut(Row<QelShort>({-101, -100, -1, 100, 101}), centred, 99.0)),
              (std::vector<QelReal>{99.0, -50.0, -0.5, 50.0, 99.0}));
    EXPECT_EQ(Pixels(QelLut(Row<QelLong>({INT32_MIN, -100, INT32_MAX}), centred, 99.0)),
              (std::vector<QelReal>{99.0, -50.0, 99.0}));
    // Bool images select x = 0 and 1.
    const bool flags[] = {true, false};
    const auto names =
        Table<QelShort>(0, 1, [](int x) { return static_cast<QelShort>(x ? -5 : 5); });
    EXPECT_EQ(Pixels(QelLut(QelImage<QelBool>(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 1, flags), names,
                            QelShort{0})),
              (std::vector<QelShort>{-5, 5}));
}

TEST(QelLut, ChannelsOfTheTableAndOfTheImage) {
    // A three-channel palette over a one-channel image: a three-channel result.
    QelImage<QelComplex> palette(QelRect{0, 0, 0, 0, 3, 0, 0, 0}, 3, QelComplex{});
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 3; ++c) palette(x, 0, 0, 0, c) = QelComplex(x, c);
    const QelComplex none(-1, -1);
    const auto out = QelLut(Row<QelByte>({3, 0, 9}), palette, none);
    ASSERT_EQ(out.GetCSz(), 3);
    EXPECT_EQ(Pixels(out, 2), (std::vector<QelComplex>{{3, 2}, {0, 2}, none}));
    EXPECT_EQ(Pixels(out, 0), (std::vector<QelComplex>{{3, 0}, {0, 0}, none}));

    // Two channels address (x, y) of a plane at z = 0; the result has the table's one channel.
    QelImage<QelLong> grid(QelRect{0, -2, 0, 0, 3, 2, 0, 0}, 1, QelLong{0});
    for (int y = -2; y <= 2; ++y)
        for (int x = 0; x <= 3; ++x) grid(x, y, 0, 0, 0) = 10 * x + y;
    const auto pairs = Row<QelShort>({1, 3, 0, 4, -2, 2, -1, 0}, 2);  // (1,-2) (3,2) (0,-1) (4,0)
    const auto mapped = QelLut(pairs, grid, -99);
    EXPECT_EQ(mapped.GetCSz(), 1);
    EXPECT_EQ(Pixels(mapped), (std::vector<QelLong>{8, 32, -1, -99}));

    // Three channels address (x, y, z) at t = 0; four channels accept any box.
    QelImage<QelByte> cube(QelRect{0, 0, 0, 0, 1, 1, 1, 0}, 2, QelByte{0});
    cube(1, 0, 1, 0, 0) = 11, cube(1, 0, 1, 0, 1) = 12;
    const auto rgb = QelLut(Row<QelByte>({1, 0, 0, 1, 1, 2}, 3), cube, QelByte{200});
    EXPECT_EQ(Pixels(rgb, 0), (std::vector<QelByte>{11, 200}));
    EXPECT_EQ(Pixels(rgb, 1), (std::vector<QelByte>{12, 200}));
    QelImage<QelBool> hyper(QelRect{0, 0, 0, -3, 0, 0, 0, -3}, 1, true);
    const auto four = QelLut(Row<QelLong>({0, 0, 0, 0, 0, 0, -3, 3}, 4), hyper, false);
    EXPECT_EQ(Pixels(four), (std::vector<QelBool>{true, false}));
}

TEST(QelLut, ChecksAndTheirOrder) {
    const auto table = Table<QelByte>(-100, 100, [](int) { return QelByte{1}; });
    const auto five = QelImage<QelShort>(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 5, QelShort{0});
    EXPECT_EQ(ThrownMessage([&] { QelLut(five, table, QelByte{0}); }),
              "QelLut: Number of channels of the imagen not allowed");
    // Also with an empty table.
    const QelImage<QelByte> emptyTable(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 1, QelByte{0});
    EXPECT_EQ(ThrownMessage([&] { QelLut(five, emptyTable, QelByte{0}); }),
              "QelLut: Number of channels of the imagen not allowed");
    // A bound must be 0 itself: a table on row y = 1 is refused.
    const QelImage<QelByte> row1(QelRect{0, 1, 0, 0, 255, 1, 0, 0}, 1, QelByte{0});
    EXPECT_EQ(ThrownMessage([&] { QelLut(Row<QelByte>({1}), row1, QelByte{0}); }),
              "QelLut: Only 1D lut is allowed with monochrome image");
    const QelImage<QelByte> thick(QelRect{0, 0, 0, 0, 9, 9, 1, 0}, 1, QelByte{0});
    EXPECT_EQ(ThrownMessage([&] {
                  QelLut(Row<QelByte>({1, 1}, 2), thick, QelByte{0});
              }),
              "QelLut: Only 2D lut is allowed with two channels image");
    const QelImage<QelByte> late(QelRect{0, 0, 0, 2, 9, 9, 9, 2}, 1, QelByte{0});
    EXPECT_EQ(ThrownMessage([&] {
                  QelLut(Row<QelByte>({1, 1, 1}, 3), late, QelByte{0});
              }),
              "QelLut: Only 3D lut is allowed with three channels image");
    // An image without pixels is still checked.
    EXPECT_EQ(ThrownMessage([&] { QelLut(QelImage<QelByte>(), row1, QelByte{0}); }),
              "QelLut: Only 1D lut is allowed with monochrome image");
}

// A region of another class than the box is refused first, whatever else is wrong.
class OtherBox : public QelRoDRect {
public:
    using QelRoDRect::QelRoDRect;
};

TEST(QelLut, OnlyBoxTablesComeFirst) {
    const QelImage<QelLong> odd(QelRoDRef(new OtherBox(0, 0, 0, 0, 255, 0, 0, 0)), 1, QelLong{0});
    const QelImage<QelByte> five(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 5, QelByte{0});
    EXPECT_EQ(ThrownMessage([&] { QelLut(five, odd, 0); }),
              "QelLut: Only LUTs with rectangular RoD are allowed");
    EXPECT_EQ(ThrownMessage([&] { QelUnsafeLut(five, odd); }),
              "QelUnsafeLut: Only LUTs with rectangular RoD are allowed");
}

TEST(QelLut, EmptyTablesAndEmptyImages) {
    // An empty table is exempt from the shape checks and gives the default: with one channel,
    // as many channels as the image has.
    const QelImage<QelShort> none(QelRect{0, 5, 0, 0, -1, 5, 0, 0}, 1, QelShort{0});
    const auto three = QelLut(Row<QelByte>({1, 2, 3, 4, 5, 6}, 3), none, QelShort{-4});
    EXPECT_EQ(three.GetCSz(), 3);
    EXPECT_EQ(Pixels(three, 2), (std::vector<QelShort>{-4, -4}));
    const QelImage<QelShort> none2(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 2, QelShort{0});
    EXPECT_EQ(QelLut(Row<QelByte>({1, 2, 3}, 3), none2, QelShort{-4}).GetCSz(), 2);
    // An image without pixels gives an empty result with the table's channels.
    QelImage<QelByte> palette(QelRect{0, 0, 0, 0, 255, 0, 0, 0}, 3, QelByte{0});
    const auto empty = QelLut(QelImage<QelByte>(), palette, QelByte{0});
    EXPECT_TRUE(empty.GetRoD().EmptyP());
    EXPECT_EQ(empty.GetCSz(), 3);
}

TEST(QelLut, ViewsOfImagesAndTables) {
    // Table cut from a larger image: values outside the cut take the default although its
    // raster holds pixels there. Image cut: the result lies on the cut's region only.
    const auto whole = Table<QelLong>(0, 99, [](int x) { return x + 1000; });
    const QelImage<QelLong> cut = whole.Cut(QelRect{20, 0, 0, 0, 29, 0, 0, 0});
    QelImage<QelLong> image(QelRect{0, 0, 0, 0, 5, 3, 0, 0}, 1, QelLong{25});
    image(1, 1, 0, 0, 0) = 19;
    image(2, 1, 0, 0, 0) = 30;
    const auto out = QelLut(image.Cut(QelRect{1, 1, 0, 0, 3, 1, 0, 0}), cut, -1);
    EXPECT_EQ(out.GetRoD().Rect(), (QelRect{1, 1, 0, 0, 3, 1, 0, 0}));
    EXPECT_EQ(Pixels(out), (std::vector<QelLong>{-1, -1, 1025}));
    // A channel view of a palette is a one-channel table.
    QelImage<QelByte> palette(QelRect{0, 0, 0, 0, 255, 0, 0, 0}, 3, QelByte{0});
    palette(9, 0, 0, 0, 1) = 77;
    EXPECT_EQ(Pixels(QelLut(Row<QelByte>({9}), palette.Channel(1), QelByte{0})),
              (std::vector<QelByte>{77}));
}

// The tasks of one-channel images agree with the single pass of every pool size, whatever the
// shape of the image.
TEST(QelLut, PartsAgreeWithOneThread) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> value(-40, 300);
    std::vector<QelShort> values(37 * 23);
    for (QelShort& v : values) v = static_cast<QelShort>(value(rng));
    const QelImage<QelShort> image(QelRect{-5, -5, 0, 0, 31, 17, 0, 0}, 1, values.data());
    QelImage<QelShort> palette(QelRect{-20, 0, 0, 0, 255, 0, 0, 0}, 2, QelShort{0});
    for (int x = -20; x <= 255; ++x)
        palette(x, 0, 0, 0, 0) = static_cast<QelShort>(x * 3), palette(x, 0, 0, 0, 1) = -x;
    std::vector<QelShort> expected0, expected1;
    for (const QelShort v : values) {
        const bool in = v >= -20 && v <= 255;
        expected0.push_back(in ? static_cast<QelShort>(v * 3) : QelShort{1});
        expected1.push_back(in ? static_cast<QelShort>(-v) : QelShort{1});
    }
    for (const int threads : {1, 5, 8}) {
        const PoolSize pool(threads);
        const auto out = QelLut(image, palette, QelShort{1});
        EXPECT_EQ(Pixels(out, 0), expected0) << threads;
        EXPECT_EQ(Pixels(out, 1), expected1) << threads;
    }
}

// Two-channel images through a two-channel plane against the rule read pixel by pixel.
TEST(QelLut, PlaneAgainstThePixelRule) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> value(-4, 12);
    const QelRect box{0, 0, 0, 0, 40, 6, 0, 0};
    QelImage<QelShort> image(box, 2, QelShort{0});
    for (int c = 0; c < 2; ++c)
        for (int y = 0; y <= 6; ++y)
            for (int x = 0; x <= 40; ++x) image(x, y, 0, 0, c) = static_cast<QelShort>(value(rng));
    QelImage<QelLong> table(QelRect{-2, 1, 0, 0, 9, 7, 0, 0}, 2, QelLong{0});
    for (int c = 0; c < 2; ++c)
        for (int y = 1; y <= 7; ++y)
            for (int x = -2; x <= 9; ++x) table(x, y, 0, 0, c) = 1000 * c + 10 * x + y;
    const auto out = QelLut(image, table, -1);
    ASSERT_EQ(out.GetCSz(), 2);
    for (int c = 0; c < 2; ++c)
        for (int y = 0; y <= 6; ++y)
            for (int x = 0; x <= 40; ++x) {
                const int u = image(x, y, 0, 0, 0), v = image(x, y, 0, 0, 1);
                const QelLong expected =
                    table.GetRoD().InP(u, v, 0, 0) ? table(u, v, 0, 0, c) : QelLong{-1};
                ASSERT_EQ(out(x, y, 0, 0, c), expected) << x << "," << y << "," << c;
            }
}

// Results larger than the caches are written another way: rows starting at every alignment,
// for entries of one and of eight bytes.
TEST(QelLut, LargeResults) {
    const PoolSize pool(3);
    std::vector<QelByte> values(3001 * 2800);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<QelByte>(i * 7 + i / 3001);
    const QelImage<QelByte> whole(QelRect{0, 0, 0, 0, 3000, 2799, 0, 0}, 1, values.data());
    const QelImage<QelByte> image = whole.Cut(QelRect{1, 0, 0, 0, 3000, 2799, 0, 0});
    const auto invert = Table<QelByte>(0, 255, [](int x) { return 255 - x; });
    const auto halves = Table<QelReal>(0, 255, [](int x) { return x / 2.0; });
    const auto bytes = QelUnsafeLut(image, invert);
    const auto reals = QelLut(whole, halves, -1.0);
    for (int y = 0; y < 2800; y += 7)
        for (int x = 0; x <= 3000; ++x) {
            const QelByte v = values[static_cast<std::size_t>(y) * 3001 + x];
            if (x > 0) {
                ASSERT_EQ(bytes(x, y, 0, 0, 0), 255 - v) << x << "," << y;
            }
            ASSERT_EQ(reals(x, y, 0, 0, 0), v / 2.0) << x << "," << y;
        }
}

TEST(QelUnsafeLut, MapsLikeTheCheckedTable) {
    const auto invert = Table<QelByte>(0, 255, [](int x) { return 255 - x; });
    EXPECT_EQ(Pixels(QelUnsafeLut(Row<QelByte>({0, 9, 255}), invert)),
              (std::vector<QelByte>{255, 246, 0}));
    // Values are absolute coordinates: -1 reads x = -1.
    const auto shorts = Table<QelLong>(-32768, 32767, [](int x) { return x * 2; });
    EXPECT_EQ(Pixels(QelUnsafeLut(Row<QelShort>({-1, -32768, 32767}), shorts)),
              (std::vector<QelLong>{-2, -65536, 65534}));
    // One channel through a three-channel table; two channels through a plane.
    QelImage<QelReal> palette(QelRect{0, 0, 0, 0, 255, 0, 0, 0}, 3, 0.0);
    palette(4, 0, 0, 0, 2) = 0.75;
    EXPECT_EQ(Pixels(QelUnsafeLut(Row<QelByte>({4, 5}), palette), 2),
              (std::vector<QelReal>{0.75, 0.0}));
    QelImage<QelBool> plane(QelRect{0, 0, 0, 0, 255, 255, 0, 0}, 1, false);
    plane(3, 200, 0, 0, 0) = true;
    EXPECT_EQ(Pixels(QelUnsafeLut(Row<QelByte>({3, 200, 200, 3}, 2), plane)),
              (std::vector<QelBool>{true, false}));
    // Four channels with any box.
    QelImage<QelShort> box(QelRect{-1, -1, -1, -1, 1, 1, 1, 1}, 1, QelShort{3});
    EXPECT_EQ(Pixels(QelUnsafeLut(Row<QelLong>({-1, 1, 0, -1}, 4), box)),
              (std::vector<QelShort>{3}));
}

TEST(QelUnsafeLut, ChecksAndTheirOrder) {
    const auto table = Table<QelByte>(0, 255, [](int) { return QelByte{1}; });
    EXPECT_EQ(
        ThrownMessage([&] {
            QelUnsafeLut(QelImage<QelByte>(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 5, QelByte{0}), table);
        }),
        "QelUnsafeLut: Number of channels of the imagen not allowed");
    const QelImage<QelByte> tall(QelRect{0, 0, 0, 0, 255, 1, 0, 0}, 1, QelByte{0});
    EXPECT_EQ(ThrownMessage([&] { QelUnsafeLut(Row<QelByte>({1}), tall); }),
              "QelUnsafeLut: Only 1D lut is allowed with monochrome image");
    const QelImage<QelByte> deep(QelRect{0, 0, 0, 0, 9, 9, 1, 0}, 1, QelByte{0});
    EXPECT_EQ(ThrownMessage([&] {
                  QelUnsafeLut(Row<QelByte>({1, 1}, 2), deep);
              }),
              "QelUnsafeLut: Only 2D lut is allowed with two channels image");
    const QelImage<QelByte> late(QelRect{0, 0, 0, 1, 9, 9, 9, 1}, 1, QelByte{0});
    EXPECT_EQ(ThrownMessage([&] {
                  QelUnsafeLut(Row<QelByte>({1, 1, 1}, 3), late);
              }),
              "QelUnsafeLut: Only 3D lut is allowed with three channels image");
    // An image without pixels gives an empty result, even through an empty table.
    const QelImage<QelByte> emptyTable(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 4, QelByte{0});
    const auto empty = QelUnsafeLut(QelImage<QelByte>(), emptyTable);
    EXPECT_TRUE(empty.GetRoD().EmptyP());
    EXPECT_EQ(empty.GetCSz(), 4);
}

// A value outside the table is never read from beyond it: the call throws, naming the first
// such value in sweep order.
TEST(QelUnsafeLut, ValuesOutsideTheTableThrow) {
    const PoolSize pool(8);
    const auto table = Table<QelLong>(0, 9, [](int x) { return x; });
    std::vector<QelByte> values(64 * 64, 3);
    values[40 * 64 + 7] = 10;
    values[50 * 64 + 7] = 200;
    const QelImage<QelByte> image(QelRect{0, 0, 0, 0, 63, 63, 0, 0}, 1, values.data());
    EXPECT_EQ(ThrownMessage([&] { QelUnsafeLut(image, table); }),
              "QelUnsafeLut: Value 10 of channel 0 lies outside the LUT (0..9)");
    const auto negative = Row<QelShort>({0, 0, 5, -1}, 2);
    QelImage<QelReal> plane(QelRect{0, 0, 0, 0, 9, 9, 0, 0}, 1, 0.0);
    EXPECT_EQ(ThrownMessage([&] { QelUnsafeLut(negative, plane); }),
              "QelUnsafeLut: Value -1 of channel 1 lies outside the LUT (0..9)");
    // A bool pixel is its stored byte.
    const QelByte raw[] = {1, 2};
    QelImage<QelBool> flags(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 1, false);
    std::memcpy(flags.GetData(), raw, 2);
    const auto bools = Table<QelByte>(0, 1, [](int x) { return QelByte(x); });
    EXPECT_EQ(ThrownMessage([&] { QelUnsafeLut(flags, bools); }),
              "QelUnsafeLut: Value 2 of channel 0 lies outside the LUT (0..1)");
    // A non-empty image through an empty table.
    const QelImage<QelByte> emptyTable(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 1, QelByte{0});
    EXPECT_EQ(ThrownMessage([&] { QelUnsafeLut(Row<QelByte>({0}), emptyTable); }),
              "QelUnsafeLut: The LUT is empty and the image is not");
}

}  // namespace
