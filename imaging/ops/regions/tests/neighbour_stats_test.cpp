#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/regions/neighbour_stats.h"
#include "imaging/ops/regions/region_adjacency.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Bounds;
using qel_test::Image;
using qel_test::Pixels;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;
using Longs = std::vector<QelLong>;
using Reals = std::vector<double>;

// The first rows of a 21-row neighbour-slot image of width w, and whether the rest is all 0.
template <class T>
std::vector<T> FirstRows(const QelImage<T>& image, int w, int rows, bool& restZero) {
    const auto v = Read(image);
    restZero = std::all_of(v.begin() + w * rows, v.end(), [](T x) { return x == 0; });
    return std::vector<T>(v.begin(), v.begin() + w * rows);
}

TEST(QelRegionNeighbour, SumsGradientsAndSlotsOfTwoLabels) {
    const auto labels = Row<QelLong>({1, 1, 2, 2});
    const auto values = Row<QelLong>({10, 20, 30, 40});
    const QelImage<QelLong> sums = QelRegionNeighbourSum<QelLong>(labels, values, QelCon4);
    EXPECT_EQ(Bounds(sums.GetRoD()), (std::vector<int>{1, 1, 0, 0, 2, 2, 0, 0}));
    EXPECT_EQ(Read(sums), (Longs{0, 50, 50, 0}));
    // gx = 3, gy = 4 everywhere: along (1, 0) and (-1, 0) each pixel gives 3.
    const auto gradient = Row<QelLong>({3, 3, 3, 3, 4, 4, 4, 4}, 2);
    EXPECT_EQ(Read(QelRegionNeighbourGradient<QelReal>(labels, gradient, QelCon4)),
              (Reals{0, 6, 6, 0}));
    const QelImage<QelLong> slots = QelRegionNeighbourGradient2<QelLong>(labels, values, QelCon4);
    EXPECT_EQ(Bounds(slots.GetRoD()), (std::vector<int>{1, 0, 0, 0, 2, 20, 0, 0}));
    bool restZero = false;
    EXPECT_EQ(FirstRows(slots, 2, 2, restZero), (Longs{0, 0, 10, -10}));
    EXPECT_TRUE(restZero);
}

TEST(QelRegionNeighbour, DiagonalDirectionsAndPureZNeighbours) {
    // Label 1 above label 2, one column: under the 8 neighbours only (0, +-1) meet; with a wider
    // picture the diagonals do too, along (+-1, +-1) / sqrt 2.
    const auto labels = Image<QelLong>(2, 2, 1, {1, 7, 7, 2});
    const auto gradient = Image<QelReal>(2, 2, 2, {1, 1, 1, 1, 0, 0, 0, 0});
    const QelImage<QelReal> pairs = QelRegionNeighbourGradient<QelReal>(labels, gradient, QelCon8);
    // (1, 2) and (2, 1): the diagonal pair, |1 / sqrt 2| at each end.
    const double r = 1.0 / std::sqrt(2.0);
    const auto v = Read(pairs);  // x = 1..7, y = 1..7
    EXPECT_EQ(v[(2 - 1) * 7 + (1 - 1)], r + r);
    EXPECT_EQ(v[(1 - 1) * 7 + (2 - 1)], r + r);
    // (7, 1): label 7 at (1, 0) sees 1 along (-1, 0), label 7 at (0, 1) along (0, -1).
    EXPECT_EQ(v[(1 - 1) * 7 + (7 - 1)], 2.0 + 0.0);
    // A neighbour along z alone has no direction in the plane: NaN.
    const auto zLabels = Image<QelLong>(QelRect{0, 0, 0, 0, 0, 0, 1, 0}, 1, {1, 2});
    const auto zGradient = Image<QelReal>(QelRect{0, 0, 0, 0, 0, 0, 1, 0}, 2, {1, 1, 1, 1});
    const auto up = Image<QelBool>(QelRect{0, 0, 0, 0, 0, 0, 1, 0}, 1, {0, 1});
    const auto z = Read(QelRegionNeighbourGradient<QelReal>(zLabels, zGradient, up));
    EXPECT_TRUE(std::isnan(z[2]));  // (1, 2)
}

TEST(QelRegionNeighbour, BackgroundAndMinusOne) {
    // 0 is a label like any other; a pixel of -1 is never a neighbour but counts as own pixel.
    const auto labels = Row<QelLong>({0, 1, -1});
    const auto values = Row<QelByte>({1, 2, 4});
    const QelImage<QelLong> sums = QelRegionNeighbourSum<QelLong>(labels, values, QelCon4);
    EXPECT_EQ(Bounds(sums.GetRoD()), (std::vector<int>{-1, -1, 0, 0, 1, 1, 0, 0}));
    // Rows y = -1, 0, 1; columns x = -1, 0, 1. Column -1 (own pixels of -1) fills at y = 1.
    EXPECT_EQ(Read(sums), (Longs{0, 0, 0,  //
                                 0, 0, 3,  //
                                 6, 3, 0}));
    // A single label: a 1 x 1 matrix of 0.
    EXPECT_EQ(
        Read(QelRegionNeighbourSum<QelReal>(Row<QelLong>({4, 4}), Row<QelReal>({1, 2}), QelCon8)),
        (Reals{0}));
}

TEST(QelRegionNeighbour, OnesGiveTwiceThePairCounts) {
    const int w = 19, h = 13;
    std::mt19937 gen(8);
    Longs labels(std::size_t(w) * h);
    for (QelLong& l : labels) l = QelLong(gen() % 5) - 1;
    const auto l = Image<QelLong>(w, h, 1, labels);
    const auto ones = Image<QelByte>(w, h, 1, Pixels<QelByte>(labels.size(), 1));
    const Longs pairs = Read(QelRegionNeighbour(l, QelCon8));
    Longs twice;
    for (const QelLong p : pairs) twice.push_back(2 * p);
    EXPECT_EQ(Read(QelRegionNeighbourSum<QelLong>(l, ones, QelCon8)), twice);
    // With values of ones the slot sums are 0, and the slots are those of the neighbour lists.
    bool restZero = false;
    const Longs slots =
        FirstRows(QelRegionNeighbourGradient2<QelLong>(l, ones, QelCon8), 5, 21, restZero);
    EXPECT_TRUE(std::all_of(slots.begin(), slots.end(), [](QelLong s) { return s == 0; }));
}

TEST(QelRegionNeighbour, AtMostNineteenSlots) {
    // Label 0 between 21 other labels: its first 19, in sweep order, get slots; 20 and 21 none.
    Longs labels;
    Pixels<QelLong> values;
    for (int k = 1; k <= 21; ++k) {
        labels.insert(labels.end(), {0, k});
        values.insert(values.end(), {0, k});
    }
    const QelImage<QelLong> slots =
        QelRegionNeighbourGradient2<QelLong>(Row<QelLong>(labels), Row<QelLong>(values), QelCon4);
    const int w = 22;  // x = 0..21
    const Longs v = Read(slots);
    for (int j = 1; j <= 19; ++j) {
        // Label j is met by the 0 on its left and the 0 on its right: 2 (j - 0).
        EXPECT_EQ(v[j * w + 0], 2 * j) << j;
    }
    EXPECT_EQ(v[20 * w + 0], 0);
    EXPECT_EQ(v[0 * w + 0], 0);
}

TEST(QelRegionNeighbour, Refusals) {
    const auto labels = Row<QelLong>({1, 2});
    const auto values = Row<QelShort>({1, 2});
    const auto noOrigin = Image<QelBool>(QelRect{1, 0, 0, 0, 1, 0, 0, 0}, 1, {1});
    const auto twoPlanes = Image<QelBool>(1, 1, 2, {1, 1});
    EXPECT_EQ(ThrownMessage([&] {
                  QelRegionNeighbourSum<QelLong>(labels, Row<QelShort>({1, 2}, 2), noOrigin);
              }),
              "QelRegionNeighbourSum: Images with different number of channels are not allowed");
    EXPECT_EQ(ThrownMessage([&] {
                  QelRegionNeighbourGradient<QelReal>(Row<QelLong>({1, 2}, 2), Row<QelShort>({1}),
                                                      noOrigin);
              }),
              "QelRegionNeighbourGradient: multichannel labeled images are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelRegionNeighbourGradient<QelReal>(labels, values, noOrigin); }),
              "QelRegionNeighbourGradient: It only allows gradient images with two channels");
    const auto gradient = Row<QelShort>({1, 2, 3, 4}, 2);
    for (const auto* c : {&noOrigin, &twoPlanes}) {
        EXPECT_EQ(ThrownMessage([&] { QelRegionNeighbourSum<QelLong>(labels, values, *c); }),
                  "QelRegionNeighbourSum: Dimensions of the connectivity image are not allowed");
        EXPECT_EQ(
            ThrownMessage([&] { QelRegionNeighbourGradient<QelReal>(labels, gradient, *c); }),
            "QelRegionNeighbourGradient: Dimensions of the connectivity image are not allowed");
        EXPECT_EQ(
            ThrownMessage([&] { QelRegionNeighbourGradient2<QelLong>(labels, values, *c); }),
            "QelRegionNeighbourGradient2: Dimensions of the connectivity image are not allowed");
    }
    // The slot sums read the values at every label position, in every label channel.
    EXPECT_EQ(ThrownMessage([&] {
                  QelRegionNeighbourGradient2<QelLong>(Row<QelLong>({1, 2}, 2), values, QelCon4);
              }),
              "QelRegionNeighbourGradient2: Images with different number of channels are not "
              "allowed");
    EXPECT_EQ(ThrownMessage([&] {
                  QelRegionNeighbourGradient2<QelLong>(labels, Row<QelShort>({1}), QelCon4);
              }),
              "QelRegionNeighbourGradient2: The value image does not cover the label image");
    // More value channels than label channels are fine.
    EXPECT_EQ(Read(QelRegionNeighbourGradient2<QelLong>(labels, gradient, QelCon4))[2], 1);
    EXPECT_EQ(ThrownMessage([&] {
                  QelRegionNeighbourSum<QelLong>(QelImage<QelLong>(), QelImage<QelShort>(),
                                                 QelCon4);
              }),
              "QelMinMax:Valor indefinido por imagen vacia");
    EXPECT_EQ(ThrownMessage([&] {
                  QelRegionNeighbourSum<QelLong>(labels, Image<QelShort>(1, 1, 1, {1}, 7), QelCon4);
              }),
              "QelRaster: It is not allowed create a framed raster with an empty RoD");
    const auto falseOnly = Image<QelBool>(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 1, {0, 0, 0});
    EXPECT_EQ(
        ThrownMessage([&] { QelRegionNeighbourGradient2<QelLong>(labels, values, falseOnly); }),
        "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener "
        "como mínimo un pixel");
}

}  // namespace
