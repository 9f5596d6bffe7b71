#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/distance/pruning.h"
#include "imaging/ops/distance/tests/pictures.h"
#include "imaging/testing/image_test_util.h"
#include "services/testing/captured_stdout.h"

namespace {

using distance_test::Picture;
using distance_test::Text;
using qel_test::Pixels;
using qel_test::Read;
using qel_test::ThrownMessage;

const std::vector<std::string> Y = {"#.......#", ".#.....#.", "..#...#..", "...#.#...",
                                    "....#....", "....#....", "....#....", "....#....",
                                    "....#....", "....#....", "....#...."};

QelImage<QelReal> Ones(const QelImage<QelBool>& like) {
    return QelImage<QelReal>(like.GetRoD(), 1, 1.0);
}

// The short arms (4.24 long up to the junction) go, the long one (5) stays with the junction.
TEST(QelPruning, ShortArmsOfAY) {
    const QelImage<QelBool> y = Picture(Y);
    std::vector<std::string> pruned(4, ".........");
    for (int i = 4; i < 11; ++i) pruned.push_back("....#....");
    EXPECT_EQ(Text(QelPruning(y, Ones(y), 4.5)), pruned);
    EXPECT_EQ(Text(QelPruning(y, Ones(y), 0.0)), Y);
}

// A curve without junction: traced whole from one end, then erased from the other as soon as
// dist times factor is positive there.
TEST(QelPruning, CurveWithoutJunction) {
    const QelImage<QelBool> curve = Picture({".......", ".#####.", "......."});
    EXPECT_EQ(Text(QelPruning(curve, Ones(curve), 1.0)),
              (std::vector<std::string>{".......", ".......", "......."}));
    EXPECT_EQ(Text(QelPruning(curve, Ones(curve), 0.0)),
              (std::vector<std::string>{".......", ".#####.", "......."}));
}

TEST(QelPruning, Refusals) {
    const QelImage<QelBool> y = Picture(Y);
    const QelImage<QelReal> small(QelRect{0, 0, 0, 0, 8, 9, 0, 0}, 1, 1.0);
    const QelImage<QelReal> shifted(QelRect{1, 0, 0, 0, 9, 10, 0, 0}, 1, 1.0);
    for (const auto* dist : {&small, &shifted})
        EXPECT_EQ(ThrownMessage([&] { QelPruning(y, *dist, 1.0); }),
                  "QelPruning: the distance image does not cover the skeleton");
    EXPECT_EQ(ThrownMessage([&] { QelPruning(y, QelImage<QelReal>(y.GetRoD(), 2, 1.0), 1.0); }),
              "QelPruning: it don't allow multichannel images");
    EXPECT_EQ(
        ThrownMessage([&] { QelPruning(QelImage<QelBool>(y.GetRoD(), 2, true), Ones(y), 1.0); }),
        "QelPruning: it don't allow multichannel images");
    // A larger distance image is fine.
    const QelImage<QelReal> large(QelRect{-3, -3, 0, 0, 20, 20, 0, 0}, 1, 1.0);
    EXPECT_EQ(Text(QelPruning(y, large, 0.0)), Y);
}

QelImage<QelReal> Block(int size, int block) {
    Pixels<QelReal> p(size * size, 0.0);
    const int b = (size - block) / 2;
    for (int y = b; y < b + block; ++y)
        for (int x = b; x < b + block; ++x) p[y * size + x] = 1.0;
    return qel_test::Image<QelReal>(size, size, 1, p);
}

// One pixel is left: the centre of a 3x3 block.
TEST(QelThinningReal, BlocksShrinkToOnePixel) {
    for (auto [block, cycles] : {std::pair{3, 1}, std::pair{5, 2}}) {
        const int size = block + 2;
        kvtest::CapturedStdout out;
        const QelImage<QelReal> thin = QelThinningReal(Block(size, block));
        std::string expected;
        for (int i = 0; i < cycles; ++i) expected += "modificado\n";
        EXPECT_EQ(out.Take(), expected) << block;
        const Pixels<QelReal> left = Read(thin);
        EXPECT_EQ(std::count(left.begin(), left.end(), 1.0), 1) << block;
        EXPECT_EQ(std::count(left.begin(), left.end(), 0.0), size * size - 1) << block;
        if (block == 3) {
            EXPECT_EQ(thin(2, 2, 0, 0, 0), 1.0);
        }
        EXPECT_EQ(thin.GetRaster().GetXSz(), size + 2);
        EXPECT_EQ(thin(-1, -1, 0, 0, 0), 100.0);
    }
}

// Values of 100 and above, 0 and negatives stay; removed pixels become 0.
TEST(QelThinningReal, OnlyValuesBetweenZeroAndAHundredChange) {
    std::mt19937 gen(5);
    const double values[] = {-1.0, 0.0, 0.0, 0.5, 7.0, 100.0, 250.0};
    Pixels<QelReal> p(20 * 15);
    for (auto& v : p) v = values[gen() % 7];
    kvtest::CapturedStdout out;
    const Pixels<QelReal> thin = Read(QelThinningReal(qel_test::Image<QelReal>(20, 15, 1, p)));
    out.Take();
    bool removed = false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] > 0 && p[i] < 100) {
            EXPECT_TRUE(thin[i] == p[i] || thin[i] == 0.0);
            removed |= thin[i] == 0.0;
        } else {
            EXPECT_EQ(thin[i], p[i]);
        }
    }
    EXPECT_TRUE(removed);
    // Nothing between 0 and 100: no cycle changes anything.
    kvtest::CapturedStdout quiet;
    const QelImage<QelReal> big(QelRect{0, 0, 0, 0, 4, 4, 0, 0}, 1, 150.0);
    EXPECT_EQ(Read(QelThinningReal(big)), Pixels<QelReal>(25, 150.0));
    EXPECT_EQ(quiet.Take(), "");
}

}  // namespace
