/*
 * Tests QelEdgeGradSum and QelEdgeGradMax. For each edge pixel, they combine a two-channel
 * gradient (gx, gy) with the step (dx, dy) to each edge pixel that the connectivity image selects:
 * |dx gy - dy gx| divided by the step's length. Sum gives the mean of these quotients and Max the
 * largest. Each case builds a small boolean edge picture and a gradient, reads the result and
 * compares it with values worked by hand. The cases cover straight and diagonal steps, a gradient
 * that covers part of the edges, a connectivity holding its own origin, 32-bit integer wrap, and
 * the order of refusals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/regions/edge_gradient.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Bounds;
using qel_test::Image;
using qel_test::Pixels;
using qel_test::Read;
using qel_test::ThrownMessage;
using Reals = std::vector<double>;

// A 5 x 3 picture: a horizontal line of three edge pixels on the middle row and an isolated
// edge pixel at its right end, two pixels away.
QelImage<QelBool> LineAndDot() {
    // Rows run top to bottom with x fastest; the one channel holds the edge flags. The dot at x =
    // 4 has no edge pixel among its 8 neighbours.
    return Image<QelBool>(5, 3, 1,
                          {0, 0, 0, 0, 0,  //
                           1, 1, 1, 0, 1,  //
                           0, 0, 0, 0, 0});
}

template <class T>
QelImage<T> Uniform(int w, int h, T gx, T gy) {
    // Planar layout: the first w * h values fill channel 0 with gx, and the next w * h values fill
    // channel 1 with gy.
    Pixels<T> p(std::size_t(w) * h, gx);
    p.insert(p.end(), std::size_t(w) * h, gy);
    return Image<T>(w, h, 2, p);
}

TEST(QelEdgeGrad, AcrossAndAlongALine) {
    // Gradient (0, 5) against the steps (+-1, 0) gives |1 * 5 - 0 * 0| / 1 = 5 at each of the
    // three line pixels. The dot has no neighbour and stays 0.
    const Reals across{0, 0, 0, 0, 0,  //
                       5, 5, 5, 0, 0,  //
                       0, 0, 0, 0, 0};
    EXPECT_EQ(Read(QelEdgeGradSum(LineAndDot(), Uniform<QelLong>(5, 3, 0, 5), QelCon8)), across);
    EXPECT_EQ(Read(QelEdgeGradMax(LineAndDot(), Uniform<QelReal>(5, 3, 0, 5), QelCon8)), across);
    // Gradient (5, 0) lies along the line, so 1 * 0 - 0 * 5 = 0 at every one of the 15 pixels.
    EXPECT_EQ(Read(QelEdgeGradSum(LineAndDot(), Uniform<QelReal>(5, 3, 5, 0), QelCon8)),
              Reals(15, 0.0));
}

TEST(QelEdgeGrad, DiagonalNeighbourUsesTheSinglePrecisionRoot) {
    const auto edges = Image<QelBool>(2, 2, 1, {1, 0, 0, 1});
    const auto gradient = Uniform<QelLong>(2, 2, 0, 4);
    // The divisor is the float root of 2 widened to double. EXPECT_EQ compares exactly, so a
    // double-precision root would not match.
    const double q = 4.0 / static_cast<double>(std::sqrt(2.0f));
    // (0, 0) and (1, 1) are each other's only neighbour, along (+-1, +-1): |1 * 4 - 1 * 0| / sqrt
    // 2 = q.
    EXPECT_EQ(Read(QelEdgeGradSum(edges, gradient, QelCon8)), (Reals{q, 0, 0, q}));
    EXPECT_EQ(Read(QelEdgeGradMax(edges, gradient, QelCon8)), (Reals{q, 0, 0, q}));
    // The mean of the quotients and the largest: a pixel with a diagonal and a vertical edge
    // neighbour, gradient (0, 4): 4 / sqrt 2 and 0.
    const auto three = Image<QelBool>(2, 2, 1, {1, 0, 1, 1});
    const auto sum = Read(QelEdgeGradSum(three, gradient, QelCon8));
    const auto max = Read(QelEdgeGradMax(three, gradient, QelCon8));
    EXPECT_EQ(sum[0], (0.0 + q) / 2);  // (0, 0): below (0), diagonal (q)
    EXPECT_EQ(max[0], q);
}

TEST(QelEdgeGrad, ResultOnTheIntersection) {
    // The gradient covers x = 1..4 only: the edge pixel at x = 0 is no neighbour.
    const auto gradient = Image<QelReal>(4, 3, 2, Pixels<QelReal>(24, 2.0), 1);
    const QelImage<QelReal> r = QelEdgeGradMax(LineAndDot(), gradient, QelCon8);
    // Bounds lists begin x, y, z, t and then end x, y, z, t. Here that is x 1..4 and y 0..2, the
    // overlap of the edges and the gradient.
    EXPECT_EQ(Bounds(r.GetRoD()), (std::vector<int>{1, 0, 0, 0, 4, 2, 0, 0}));
    // |dx 2 - dy 2| along (+-1, 0) is 2: x = 1 and 2 see each other only.
    EXPECT_EQ(Read(r), (Reals{0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0}));
}

TEST(QelEdgeGrad, TrueOriginGivesNaNMeansButNotMaxima) {
    // A 3 x 3 connectivity of ones starting at (-1, -1) also holds the step (0, 0), so each edge
    // pixel meets itself along a zero-length step.
    const auto withOrigin = Image<QelBool>(3, 3, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1}, -1, -1);
    const auto gradient = Uniform<QelReal>(5, 3, 0, 5);
    const auto sum = Read(QelEdgeGradSum(LineAndDot(), gradient, withOrigin));
    const auto max = Read(QelEdgeGradMax(LineAndDot(), gradient, withOrigin));
    // Indices 5, 6, 7 and 9 are the edge pixels of row 1. The zero-length term turns every mean
    // into NaN, yet the maxima still hold numbers.
    for (const int k : {5, 6, 7, 9}) {
        EXPECT_TRUE(std::isnan(sum[k])) << k;
        EXPECT_FALSE(std::isnan(max[k])) << k;
    }
    EXPECT_EQ(max[6], 5.0);
    EXPECT_EQ(sum[0], 0.0);
}

TEST(QelEdgeGrad, LongCrossProductsWrapAt32Bits) {
    // dx gy with gy = -2^31 along (1, 0): the product wraps to -2^31, whose 32-bit magnitude
    // stays -2^31.
    const auto edges = Image<QelBool>(2, 1, 1, {1, 1});
    // -2147483647 - 1 writes -2^31 without a literal outside the int range.
    const auto gradient = Image<QelLong>(2, 1, 2, {0, 0, -2147483647 - 1, 0});
    // Pixel 0 has one neighbour under QelCon4, at step (1, 0) of length 1, so its mean is the
    // wrapped product itself.
    EXPECT_EQ(Read(QelEdgeGradSum(edges, gradient, QelCon4))[0], -2147483648.0);
}

TEST(QelEdgeGrad, RefusalsInOrder) {
    const auto edges = LineAndDot();
    const auto gradient = Uniform<QelLong>(5, 3, 1, 1);
    const auto twoPlanes = Image<QelBool>(1, 1, 2, {1, 1});
    const auto twoEdges = Image<QelBool>(1, 1, 2, {1, 1});
    const auto oneChannel = Image<QelLong>(5, 3, 1, Pixels<QelLong>(15, 1));
    const auto noOrigin = Image<QelBool>(QelRect{1, 0, 0, 0, 2, 0, 0, 0}, 1, {1, 1});
    const auto falseOnly = Image<QelBool>(3, 1, 1, {0, 0, 0}, -1);
    // Each call also breaks every check named on the lines below it, so the messages show the
    // order of the checks. The structuring element's channels are checked before the edge
    // channels, which come before the gradient channels.
    EXPECT_EQ(ThrownMessage([&] { QelEdgeGradSum(twoEdges, oneChannel, twoPlanes); }),
              "QelEdgeGrad: Multichannel structuring elements are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelEdgeGradMax(twoEdges, oneChannel, noOrigin); }),
              "QelEdgeGrad: multichanel edge images are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelEdgeGradSum(edges, oneChannel, noOrigin); }),
              "QelEdgeGrad: gradient image don't have two channels");
    // noOrigin spans x 1..2 only, so it does not cover the step (0, 0).
    EXPECT_EQ(ThrownMessage([&] { QelEdgeGradMax(edges, gradient, noOrigin); }),
              "QelEdgeGrad: Dimensions of the structuring element are not allowed");
    EXPECT_EQ(ThrownMessage([&] {
                  // A gradient at x = 9 does not overlap the 5 x 3 edges, so the framed raster
                  // would have an empty region.
                  QelEdgeGradSum(edges, Image<QelReal>(1, 1, 2, {1, 1}, 9), QelCon8);
              }),
              "QelRaster: It is not allowed create a framed raster with an empty RoD");
    // falseOnly covers x -1..1, including the origin, but holds no true pixel.
    EXPECT_EQ(ThrownMessage([&] { QelEdgeGradMax(edges, gradient, falseOnly); }),
              "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener "
              "como mínimo un pixel");
}

}  // namespace
