/*
 * Checks QelXProduct, QelYProduct, QelZProduct and QelTProduct. Each multiplies every pixel by the
 * line's value at that pixel's coordinate on the chosen axis, channel by channel. The result is
 * the image's region narrowed on that axis to the line's extent. It keeps the image's channel
 * count even when empty, and integer products wrap at 32 bits. A line must have the image's
 * channel count, which is checked first, and must lie on its axis with the other coordinates at 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/stats/line_product.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Bits;
using qel_test::Bounds;
using qel_test::Image;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;

using Box = std::vector<int>;

TEST(LineProducts, MatchedByCoordinate) {
    // A line on x -2..10 over an image on x 0..19: columns 0..10, each times line(x).
    std::vector<QelLong> profile;
    for (int x = -2; x <= 10; ++x) profile.push_back(x * 10);
    // The origin is at x = -2, so the line's value at x is 10 * x.
    const QelImage<QelLong> line = Image<QelLong>(13, 1, 1, profile, -2, 0);
    const QelImage<QelShort> image =
        Image<QelShort>(20, 3, 1, qel_test::Random<QelShort>(60, 1), 0, 4);
    const QelImage<QelLong> r = QelXProduct(line, image);
    // Line x -2..10 and image x 0..19 overlap on 0..10, and y keeps the image's 4..6.
    EXPECT_EQ(Bounds(r.GetRoD()), (Box{0, 4, 0, 0, 10, 6, 0, 0}));
    for (int y = 4; y <= 6; ++y)
        for (int x = 0; x <= 10; ++x) EXPECT_EQ(r(x, y, 0, 0, 0), x * 10 * image(x, y, 0, 0, 0));
    // A line beyond the image: an empty result with the image's channels.
    const QelImage<QelReal> far =
        QelXProduct(Image<QelReal>(2, 1, 2, {1, 2, 3, 4}, 30, 0),
                    Image<QelByte>(5, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(far.GetRoD().EmptyP());
    EXPECT_EQ(far.GetCSz(), 2);
    // Y: one line value per row; bool pixels as 0 or 1. Three channels, each its own.
    const QelImage<QelLong> rows = QelYProduct(Image<QelLong>(1, 2, 1, {5, -7}, 0, 0),
                                               Image<QelBool>(3, 2, 1, {1, 0, 1, 0, 1, 1}));
    // Row 0 of the mask, 1, 0, 1, is multiplied by 5, and row 1, 0, 1, 1, by -7.
    EXPECT_EQ(Read(rows), (std::vector<QelLong>{5, 0, 5, 0, -7, -7}));
    // The data are channel planes: at x = 0 the line holds 2, 3, 4 and the image holds 1, 5, 7.
    const QelImage<QelReal> three =
        QelXProduct(Row<QelReal>({2, 3, 4}, 3), Row<QelByte>({1, 1, 5, 6, 7, 0}, 3));
    EXPECT_EQ(Read(three), (std::vector<double>{2 * 1, 3 * 5, 4 * 7}));  // x = 0 only
}

TEST(LineProducts, Arithmetic) {
    // 65536 * 65536 = 2^32 wraps to 0, and 2147483647 * 2 = 2^32 - 2 wraps to -2.
    EXPECT_EQ(Read(QelXProduct(Row<QelLong>({65536, 2147483647}), Row<QelLong>({65536, 2}))),
              (std::vector<QelLong>{0, -2}));
    EXPECT_EQ(Read(QelXProduct(Row<QelLong>({3}), Row<QelShort>({-2}))),
              (std::vector<QelLong>{-6}));
    const auto nan =
        Read(QelXProduct(Row<QelReal>({0.0, -1.0}), Row<QelReal>({qel_test::Inf, qel_test::Inf})));
    // Under IEEE rules, 0 * inf is NaN and -1 * inf is -inf.
    EXPECT_TRUE(std::isnan(nan[0]));
    EXPECT_EQ(nan[1], -qel_test::Inf);
}

TEST(LineProducts, LineChecks) {
    const QelImage<QelByte> image = Image<QelByte>(4, 4, 1, qel_test::Random<QelByte>(16, 2));
    // The channel test comes first.
    const QelImage<QelLong> twoChannels(QelRect{0, 5, 0, 0, 3, 5, 0, 0}, 2, QelLong{1});
    // twoChannels is also off the X axis, so getting the channel message shows that the channel
    // check runs first.
    EXPECT_EQ(ThrownMessage([&] { QelXProduct(twoChannels, image); }),
              "QelXProduct: Two images don't have same number of channels");
    EXPECT_EQ(ThrownMessage([&] { QelTProduct(twoChannels, image); }),
              "QelTProduct: Two images don't have same number of channels");
    // A row at y = 5 is no line.
    const QelImage<QelLong> row5(QelRect{0, 5, 0, 0, 3, 5, 0, 0}, 1, QelLong{1});
    EXPECT_EQ(ThrownMessage([&] { QelXProduct(row5, image); }),
              "QelXProduct: Line image isn't a  X line");
    // The default image's box fails every family; an emptied box with y, z, t at 0 passes X only.
    const QelImage<QelLong> none;
    // An end x of -1 before a begin of 0 empties x, while y, z and t stay at 0..0; only the X
    // check accepts this box.
    const QelImage<QelLong> emptied(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 1, QelLong{1});
    const char* names[] = {"X", "Y", "Z", "T"};
    for (int a = 0; a < 4; ++a) {
        const auto call = [&](const QelImage<QelLong>& line) {
            return ThrownMessage([&] {
                if (a == 0) QelXProduct(line, image);
                if (a == 1) QelYProduct(line, image);
                if (a == 2) QelZProduct(line, image);
                if (a == 3) QelTProduct(line, image);
            });
        };
        // The X message has two spaces before the axis name, so one more space is added when a ==
        // 0.
        const std::string refused = std::string("Qel") + names[a] + "Product: Line image isn't a " +
                                    (a == 0 ? " " : "") + names[a] + " line";
        EXPECT_EQ(call(none), refused);
        EXPECT_EQ(call(emptied), a == 0 ? "(nothing thrown)" : refused);
        // A single pixel at the origin is a line on every axis.
        EXPECT_EQ(call(QelImage<QelLong>(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, QelLong{1})),
                  "(nothing thrown)");
    }
    EXPECT_TRUE(QelXProduct(emptied, image).GetRoD().EmptyP());
    // A single pixel at the origin keeps column x = 0.
    EXPECT_EQ(
        Bounds(QelXProduct(QelImage<QelLong>(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, QelLong{2}), image)
                   .GetRoD()),
        (Box{0, 0, 0, 0, 0, 3, 0, 0}));
}

// Random four-dimensional images against the products by coordinates, along each axis.
TEST(LineProducts, RandomImagesAgainstCoordinates) {
    const QelRect box{-1, 0, 1, 0, 3, 2, 2, 1};  // 5 x 3 x 2 x 2
    const QelImage<QelShort> image =
        Image<QelShort>(box, 2, qel_test::Random<QelShort>(5 * 3 * 2 * 2 * 2, 9));
    const int b[4] = {-1, 0, 1, 0}, e[4] = {3, 2, 2, 1};
    for (int axis = 0; axis < 4; ++axis) {
        int lb[4] = {0, 0, 0, 0}, le[4] = {0, 0, 0, 0};
        // Along the tested axis the line runs from one before the image's begin to one before its
        // end, so the result drops the image's last slice on that axis.
        lb[axis] = b[axis] - 1, le[axis] = e[axis] - 1;  // one short at the end, one before
        const int n = le[axis] - lb[axis] + 1;
        const QelImage<QelLong> line =
            Image<QelLong>(QelRect{lb[0], lb[1], lb[2], lb[3], le[0], le[1], le[2], le[3]}, 2,
                           qel_test::Random<QelLong>(std::size_t(2 * n), 10 + axis));
        QelImage<QelLong> r;
        if (axis == 0) r = QelXProduct(line, image);
        if (axis == 1) r = QelYProduct(line, image);
        if (axis == 2) r = QelZProduct(line, image);
        if (axis == 3) r = QelTProduct(line, image);
        int rb[4], re[4];
        // The expected box is the image's box with the tested axis's end lowered by one.
        for (int a = 0; a < 4; ++a) rb[a] = b[a], re[a] = a == axis ? e[a] - 1 : e[a];
        EXPECT_EQ(Bounds(r.GetRoD()),
                  (Box{rb[0], rb[1], rb[2], rb[3], re[0], re[1], re[2], re[3]}));
        std::vector<QelLong> expected;
        // The nesting of channel, t, z, y and x matches the order in which Read returns values.
        for (int c = 0; c < 2; ++c)
            for (int t = rb[3]; t <= re[3]; ++t)
                for (int z = rb[2]; z <= re[2]; ++z)
                    for (int y = rb[1]; y <= re[1]; ++y)
                        for (int x = rb[0]; x <= re[0]; ++x) {
                            int q[4] = {0, 0, 0, 0};
                            // The line is read at the pixel's coordinate on the tested axis and at
                            // 0 on every other axis.
                            q[axis] = axis == 0 ? x : axis == 1 ? y : axis == 2 ? z : t;
                            // The uint32 product wraps modulo 2^32 without signed overflow, which
                            // gives the same wrapped values as the Arithmetic test.
                            expected.push_back(static_cast<QelLong>(
                                static_cast<std::uint32_t>(line(q[0], q[1], q[2], q[3], c)) *
                                static_cast<std::uint32_t>(std::int32_t{image(x, y, z, t, c)})));
                        }
        EXPECT_EQ(Read(r), expected) << axis;
    }
}

}  // namespace
