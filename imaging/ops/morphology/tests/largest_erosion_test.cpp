/*
 * Checks QelMaxErode on bool images with a QelLong grade element. Each result pixel gets the
 * lowest nonzero grade whose shifted pixel is false, or 0 where no such pixel exists. The result
 * covers only the region where the whole element fits. Hand-built boxes and rows, a per-pixel scan
 * over random images, the comparator that orders grades, and refused elements are each tested.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

#include "imaging/ops/morphology/largest_erosion.h"
#include "imaging/ops/morphology/tests/morph_test_util.h"
#include "imaging/testing/image_test_util.h"

namespace {

using morph_test::Same;
using qel_test::Image;
using qel_test::Read;
using qel_test::ThrownMessage;

// Builds a one-channel bool image w by h with its top-left corner at (x0, y0), reading bits row by
// row.
QelImage<QelBool> Bools(int w, int h, const std::vector<int>& bits, int x0 = 0, int y0 = 0) {
    return morph_test::Bools(QelRect{x0, y0, 0, 0, x0 + w - 1, y0 + h - 1, 0, 0}, 1, bits);
}

TEST(QelMaxErode, GradesOfABox) {
    // Origin 1, its eight neighbours 2: 1 on false pixels, 2 on true pixels next to a false one,
    // 0 (no false pixel met) deep inside.
    const auto box = Image<QelLong>(3, 3, 1, {2, 2, 2, 2, 1, 2, 2, 2, 2}, -1, -1);
    const auto image = Bools(5, 5, {1, 1, 1, 1, 1,  //
                                    1, 1, 1, 1, 1,  //
                                    1, 1, 1, 1, 0,  //
                                    1, 1, 1, 1, 1,  //
                                    1, 1, 1, 1, 1});
    const auto r = QelMaxErode(image, box);
    EXPECT_EQ(r.GetRoD().Rect(), (QelRect{1, 1, 0, 0, 3, 3, 0, 0}));
    // Only the false pixel at (4, 2) counts. Column x 3 reaches it through bx = -1 at each y from
    // 1 to 3, each time with grade 2.
    EXPECT_EQ(Read(r), (qel_test::Pixels<QelLong>{0, 0, 2, 0, 0, 2, 0, 0, 2}));

    // Negative grades come first; equal grades give that grade when any of them meets false.
    const auto row = Bools(5, 1, {1, 0, 1, 1, 1});
    const auto graded = Image<QelLong>(3, 1, 1, {7, -3, 7}, -1, 0);
    // The result spans x 1..3. x 1 meets the false x 1 through the origin (grade -3), x 2 meets it
    // through bx = 1 (grade 7), and x 3 reads only true pixels.
    EXPECT_EQ(Read(QelMaxErode(row, graded)), (qel_test::Pixels<QelLong>{-3, 7, 0}));
    // Grades far apart: sorted by comparison, not by a difference that wraps.
    const auto far = Image<QelLong>(2, 1, 1, {2000000000, -2000000000}, 0, 0);
    EXPECT_EQ(Read(QelMaxErode(Bools(3, 1, {0, 0, 0}), far)),
              (qel_test::Pixels<QelLong>{-2000000000, -2000000000}));
    // An element larger than the image: an empty result.
    EXPECT_TRUE(QelMaxErode(Bools(2, 1, {0, 0}), graded).GetRoD().EmptyP());
}

TEST(QelMaxErode, CompareDisplacementValues) {
    const QelDisplacementValue<QelReal> a{0, 1.0}, b{5, 1.4}, c{-2, 1.0};
    EXPECT_LT(QelCompareDisplacementValues(&a, &b), 0);
    EXPECT_GT(QelCompareDisplacementValues(&b, &a), 0);
    // Only the values are compared, so a and c compare equal despite different displacements.
    EXPECT_EQ(QelCompareDisplacementValues(&a, &c), 0);
    const QelDisplacementValue<QelLong> big{0, 2000000000}, small{0, -2000000000};
    EXPECT_GT(QelCompareDisplacementValues(&big, &small), 0);
    EXPECT_LT(QelCompareDisplacementValues(&small, &big), 0);
    EXPECT_EQ(QelCompareDisplacementValues(&big, &big), 0);
}

TEST(QelMaxErode, RandomImagesAgainstTheLowestGrade) {
    std::mt19937 gen(31);
    const QelRect ebox{-2, -1, 0, 0, 1, 2, 0, 0};
    qel_test::Pixels<QelLong> grades(4 * 4);
    // About a third of the grades are 0, which the reference skips as outside the element. The
    // rest fall in -3..7.
    for (auto& g : grades) g = gen() % 3 == 0 ? 0 : static_cast<QelLong>(gen() % 11) - 3;
    grades[2 + 4 * 1] = 1;  // the origin
    const QelImage<QelLong> element(ebox, 1, grades.data());
    for (int c : {1, 3}) {
        const auto image =
            morph_test::RandomImage<QelBool>(QelRect{3, -4, 0, 0, 20, 9, 0, 0}, c, c);
        const auto result = QelMaxErode(image, element);
        const QelRect r = result.GetRoD().Rect();
        // The input spans x 3..20, y -4..9. The pixel x - bx stays inside for every bx in -2..1
        // only when x is in 4..18, and y - by stays inside only when y is in -2..8.
        EXPECT_EQ(r, (QelRect{4, -2, 0, 0, 18, 8, 0, 0}));
        for (int k = 0; k < c; ++k)
            for (int y = r.BeginY; y <= r.EndY; ++y)
                for (int x = r.BeginX; x <= r.EndX; ++x) {
                    // An empty value means no false pixel was met, and the result then holds 0.
                    std::optional<QelLong> low;
                    for (int by = ebox.BeginY; by <= ebox.EndY; ++by)
                        for (int bx = ebox.BeginX; bx <= ebox.EndX; ++bx) {
                            const QelLong v = element(bx, by, 0, 0, 0);
                            if (v && !image(x - bx, y - by, 0, 0, k) && (!low || v < *low)) low = v;
                        }
                    ASSERT_EQ(result(x, y, 0, 0, k), low.value_or(0)) << x << "," << y << "," << k;
                }
    }
}

TEST(QelMaxErode, Refusals) {
    const auto image = Bools(3, 1, {1, 0, 1});
    const std::string message =
        "QelMaxErode: Dimensions of the structuring element are not allowed";
    // A one-pixel element at (1, 0), off the origin, and a two-channel element both draw the
    // dimensions message. All-zero grades fail instead when their nonzero pixels are listed.
    EXPECT_EQ(ThrownMessage([&] { QelMaxErode(image, Image<QelLong>(1, 1, 1, {1}, 1, 0)); }),
              message);
    EXPECT_EQ(ThrownMessage([&] {
                  QelMaxErode(image, QelImage<QelLong>(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 2, 1));
              }),
              message);
    EXPECT_EQ(ThrownMessage([&] {
                  QelMaxErode(image, Image<QelLong>(3, 1, 1, {0, 0, 0}, -1, 0));
              }),
              "QelDisplacementValueArray<PixT>::FromNonZeroPixels Un elemento estructurante ha de "
              "tener como mínimo un pixel");
}

}  // namespace
