/*
 * Tests QelValleyAreaEx and QelValleyExpandTrans. The area walks radius steps both ways along the
 * angle; the top is the lower of the two sides' maxima. Each side adds top minus its running
 * maximum, capped at the top, and the pixel itself counts on both sides. Hand rows, a random
 * profile walk, the expansion step and the refusals are checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "imaging/ops/morphology/tests/morph_test_util.h"
#include "imaging/ops/morphology/valley.h"
#include "imaging/testing/image_test_util.h"

namespace {

using morph_test::Same;
using qel_test::Image;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;

TEST(QelValley, RowsAndDirections) {
    const auto row = Row<QelByte>({9, 9, 2, 9, 9});
    // At the 2, both sides reach 9 and each adds 9 - 2 = 7 at step 0, giving 14. Every 9 tops
    // itself and gives 0.
    EXPECT_EQ(Read(QelValleyAreaEx(row, 0.0, 2)), (qel_test::Pixels<QelLong>{0, 0, 14, 0, 0}));
    // The two sides swap at angle pi: the same areas.
    EXPECT_EQ(Read(QelValleyAreaEx(row, std::numbers::pi, 2)), Read(QelValleyAreaEx(row, 0.0, 2)));
    // A slope and a flat row: nothing.
    EXPECT_EQ(Read(QelValleyAreaEx(Row<QelByte>({1, 2, 3, 4, 5}), 0.0, 3)),
              (qel_test::Pixels<QelLong>(5, 0)));
    // On the slope, each pixel is its lower side's maximum, so fills start at the top and add 0.
    // At angle 0.3, y steps that round to 1 leave the row and are skipped.
    EXPECT_EQ(Read(QelValleyAreaEx(Row<QelByte>({4, 4, 4}), 0.3, 2)),
              (qel_test::Pixels<QelLong>(3, 0)));
    // Angle pi/2 measures along y: the same column gives the row's areas.
    const auto column = Image<QelByte>(1, 5, 1, {9, 9, 2, 9, 9});
    // At pi/2, the x offsets round to 0 and y moves by i.
    EXPECT_EQ(Read(QelValleyAreaEx(column, std::numbers::pi / 2, 2)),
              (qel_test::Pixels<QelLong>{0, 0, 14, 0, 0}));
    // Near the border the missing steps add nothing: 9, 2, 5 gives T = 5 at the 2 (3 on each
    // side at step 0, the 9 beyond and the 5 fill the rest).
    EXPECT_EQ(Read(QelValleyAreaEx(Row<QelByte>({9, 2, 5}), 0.0, 1)),
              (qel_test::Pixels<QelLong>{0, 6, 0}));
}

// A reference of the fill written per pixel along the line.
TEST(QelValley, RandomImagesAgainstAProfileWalk) {
    std::mt19937 gen(5);
    qel_test::Pixels<QelByte> pixels(23 * 17);
    for (auto& p : pixels) p = static_cast<QelByte>(gen() % 40);
    const auto image = Image<QelByte>(23, 17, 1, pixels, -4, 3);
    for (double angle : {0.0, std::numbers::pi / 6, 2.0, -0.7, std::numbers::pi / 4})
        for (int radius : {1, 3, 8}) {
            SCOPED_TRACE(::testing::Message() << angle << " " << radius);
            const double s = std::sin(angle), c = std::cos(angle);
            // Rounds half away from zero toward d's sign, so a near-zero component such as sin pi
            // rounds to 0.
            const auto step = [](double v, double d) { return int(v + (d > 0 ? 0.5 : -0.5)); };
            const auto result = QelValleyAreaEx(image, angle, radius);
            const QelRect r = image.GetRoD().Rect();
            const auto in = [&](int x, int y) {
                return x >= r.BeginX && x <= r.EndX && y >= r.BeginY && y <= r.EndY;
            };
            for (int y = r.BeginY; y <= r.EndY; ++y)
                for (int x = r.BeginX; x <= r.EndX; ++x) {
                    // side[1] collects the maximum going to p - step and side[0] going to p +
                    // step. Both include the pixel at i = 0 and skip points outside the region.
                    int side[2] = {0, 0};
                    for (int sign : {1, -1})
                        for (int i = 0; i <= radius; ++i) {
                            const int px = x - sign * step(i * c, c),
                                      py = y - sign * step(i * s, s);
                            if (in(px, py))
                                side[sign > 0] =
                                    std::max<int>(side[sign > 0], image(px, py, 0, 0, 0));
                        }
                    // Once a side's running maximum reaches the top, that side adds nothing more.
                    const int top = std::min(side[0], side[1]);
                    long area = 0;
                    for (int sign : {1, -1}) {
                        int fill = 0;
                        for (int i = 0; i <= radius; ++i) {
                            const int px = x - sign * step(i * c, c),
                                      py = y - sign * step(i * s, s);
                            if (!in(px, py)) continue;
                            fill = std::min(top, std::max<int>(fill, image(px, py, 0, 0, 0)));
                            area += top - fill;
                        }
                    }
                    ASSERT_EQ(result(x, y, 0, 0, 0), area) << x << "," << y;
                }
        }
}

TEST(QelValley, ExpandTransWorksOnTheCommonRegion) {
    const QelImage<QelLong> acc(QelRect{0, 0, 0, 0, 3, 0, 0, 0}, 1, QelLong{10});
    auto level = Row<QelByte>({5, 5, 5, 5});
    const auto top = Row<QelByte>({8, 8, 8, 8});
    // Candidate below, between and above the level and the top; the accumulator's pixels change
    // through its const handle.
    QelValleyExpandTrans(acc, level, top, Row<QelByte>({3, 6, 9, 5}));
    // The expected values follow level = min(top, max(level, candidate)) and acc += top - level.
    // So 3 adds 3, 6 raises the level to 6 and adds 2, 9 is capped at 8 and adds 0, and 5 adds 3.
    EXPECT_EQ(Read(level), (qel_test::Pixels<QelByte>{5, 6, 8, 5}));
    EXPECT_EQ(Read(acc), (qel_test::Pixels<QelLong>{13, 12, 10, 13}));
    // A level and top on x 1..2 only, and a region 2..9: only x = 2 is touched.
    QelImage<QelByte> shortLevel(QelRect{1, 0, 0, 0, 2, 0, 0, 0}, 1, QelByte{0});
    const QelImage<QelByte> shortTop(QelRect{1, 0, 0, 0, 2, 0, 0, 0}, 1, QelByte{4});
    // Level and top cover x 1..2 and the region x 2..9, so only x = 2 changes: its level becomes 1
    // and its acc gains 4 - 1 = 3.
    QelValleyExpandTrans(acc, shortLevel, shortTop, Row<QelByte>({1, 1, 1, 1}),
                         QelRoDRef(QelRect{2, 0, 0, 0, 9, 0, 0, 0}));
    EXPECT_EQ(Read(acc), (qel_test::Pixels<QelLong>{13, 12, 13, 13}));
    EXPECT_EQ(Read(shortLevel), (qel_test::Pixels<QelByte>{0, 1}));
}

TEST(QelValley, Refusals) {
    EXPECT_EQ(ThrownMessage([] {
                  QelValleyAreaEx(Row<QelByte>({1, 2}), 0.0, 0);
              }),
              "QelValleyAreaEx: Valley radius is too small");
    EXPECT_EQ(ThrownMessage([] {
                  QelValleyAreaEx(Row<QelByte>({1, 2}), 1.0, -3);
              }),
              "QelValleyAreaEx: Valley radius is too small");
    const QelImage<QelLong> acc(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 2, QelLong{0});
    QelImage<QelByte> level(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 2, QelByte{0});
    const QelImage<QelByte> one(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 1, QelByte{0});
    // The top has one channel while the accumulator has two, so the call is refused.
    EXPECT_EQ(ThrownMessage([&] { QelValleyExpandTrans(acc, level, one, level); }),
              "QelValleyExpandTrans: The images must have at least the channels of the "
              "accumulator");
}

}  // namespace
