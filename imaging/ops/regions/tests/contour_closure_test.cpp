/*
 * Tests QelContourClosure, which grows the labelled seeds over free pixels (label 0) in order of
 * cost, never entering pixels labelled -1. Where two different seeds meet, it marks their path in
 * a boolean result and prints a line naming the pair between its fixed opening and closing lines.
 * The cases check which pairs close, which pixels are drawn, an infinitely negative cost and the
 * refusals. The file also checks what QelEdgeEndPoints keeps of lines and blocks, and what it
 * refuses.
 */
#include "imaging/ops/regions/contour_closure.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "imaging/core/globals.h"
#include "imaging/testing/image_test_util.h"
#include "services/testing/captured_stdout.h"

namespace {

using qel_test::Image;
using qel_test::Pixels;
using qel_test::Read;
using qel_test::ThrownMessage;

// Each run prints its entry line and both phase lines before any pair, and the exit line after
// them.
const std::string Head = "<<QelContourClosure\nInicializar\nCrecimiento\n";
const std::string Tail = ">>QelContourClosure\n";

// A constant-cost w by h image; the rectangle's ends are inclusive, hence w - 1 and h - 1.
QelImage<QelReal> Costs(int w, int h, double v) {
    return QelImage<QelReal>(QelRect{0, 0, 0, 0, w - 1, h - 1, 0, 0}, 1, v);
}

TEST(QelContourClosure, JoinsTwoSeedsAcrossAFreePixel) {
    const auto labels = Image<QelLong>(3, 1, 1, {1, 0, 2});
    QelImage<QelBool> result;
    const std::string out =
        kvtest::StdoutOf([&] { result = QelContourClosure(labels, Costs(3, 1, 5), QelCon8); });
    // The expected result marks the free pixel and seed 2's pixel, but not seed 1's.
    EXPECT_EQ(out, Head + "Cerrar camino con etiqueta 1:2\n" + Tail);
    EXPECT_EQ(Read(result), (Pixels<QelBool>{0, 1, 1}));
}

TEST(QelContourClosure, CheapestPathsAndPairs) {
    // Seed 3 floods the free rows for nothing and reaches (3, 1) at cost 1; seed 2, entering
    // (3, 0) at cost 9, meets it there before 1 and 2 meet along the costly top row. Both are
    // retired, and 1 is left without a partner.
    const auto labels = Image<QelLong>(5, 4, 1, {1,  0,  0,  0, 2,   //
                                                 -1, -1, -1, 0, -1,  //
                                                 0,  0,  0,  0, 0,   //
                                                 0,  0,  3,  0, 0});
    // Row 1 is closed by -1 labels except at x = 3, so every way between the top seeds and seed 3
    // passes that pixel of cost 1.
    auto cost = Image<QelReal>(5, 4, 1, {0, 9, 9, 9, 0,  //
                                         0, 0, 0, 1, 0,  //
                                         0, 0, 0, 0, 0,  //
                                         0, 0, 0, 0, 0});
    QelImage<QelBool> result;
    const std::string out =
        kvtest::StdoutOf([&] { result = QelContourClosure(labels, cost, QelCon4); });
    EXPECT_EQ(out, Head + "Cerrar camino con etiqueta 2:3\n" + Tail);
    EXPECT_TRUE(result(3, 0, 0, 0, 0));
    EXPECT_TRUE(result(3, 1, 0, 0, 0));
    EXPECT_TRUE(result(3, 2, 0, 0, 0));
    // Seeds are not drawn unless met; nothing of 1's growth is.
    EXPECT_FALSE(result(4, 0, 0, 0, 0));
    EXPECT_FALSE(result(1, 0, 0, 0, 0));
    EXPECT_FALSE(result(2, 0, 0, 0, 0));
}

TEST(QelContourClosure, NoSeedsNoFreePixelsAndTouchingSeeds) {
    QelImage<QelBool> result;
    EXPECT_EQ(
        kvtest::StdoutOf([&] {
            // With no seeds nothing grows, and only the fixed lines are printed.
            result = QelContourClosure(Image<QelLong>(3, 1, 1, {0, 0, 0}), Costs(3, 1, 1), QelCon8);
        }),
        Head + Tail);
    EXPECT_EQ(Read(result), (Pixels<QelBool>{0, 0, 0}));
    // Seeds side by side never meet: no free pixel lies between them.
    EXPECT_EQ(kvtest::StdoutOf([&] {
                  result = QelContourClosure(Image<QelLong>(3, 1, 1, {1, 2, -1}), Costs(3, 1, 1),
                                             QelCon8);
              }),
              Head + Tail);
    EXPECT_EQ(Read(result), (Pixels<QelBool>{0, 0, 0}));
}

// A pixel of infinitely negative cost goes through the queue like any other: the heap's rise
// stops at the top, below the sentinel.
TEST(QelContourClosure, MinusInfiniteCostStaysQueued) {
    const double inf = std::numeric_limits<double>::infinity();
    const auto labels = Image<QelLong>(5, 1, 1, {1, 0, 0, 0, 2});
    const auto cost = Image<QelReal>(5, 1, 1, {0, -inf, 1, 1, 0});
    QelImage<QelBool> result;
    const std::string out =
        kvtest::StdoutOf([&] { result = QelContourClosure(labels, cost, QelCon8); });
    // 1 grows through both cheap pixels first; 2, entering (3, 0), meets it there.
    EXPECT_EQ(out, Head + "Cerrar camino con etiqueta 2:1\n" + Tail);
    // The three free pixels make up the path; neither seed pixel is marked.
    EXPECT_EQ(Read(result), (Pixels<QelBool>{0, 1, 1, 1, 0}));
}

TEST(QelContourClosure, Refusals) {
    const auto labels = Image<QelLong>(2, 1, 1, {1, 0});
    const QelImage<QelBool> twoChannels(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 2, true);
    std::string message;
    // The connectivity is refused after the entry line is printed but before the phase lines.
    const std::string out = kvtest::StdoutOf([&] {
        message = ThrownMessage([&] { QelContourClosure(labels, Costs(2, 1, 1), twoChannels); });
    });
    EXPECT_EQ(out, "<<QelContourClosure\n");
    EXPECT_EQ(message, "QelContourClosure: Dimensions of the connectivity image are not allowed");
    const auto twoLabels = Image<QelLong>(2, 1, 2, {1, 0, 0, 0});
    kvtest::CapturedStdout quiet;
    // Given both a two-channel label image and a two-channel connectivity, the connectivity
    // message is the one thrown.
    EXPECT_EQ(ThrownMessage([&] { QelContourClosure(twoLabels, Costs(2, 1, 1), twoChannels); }),
              "QelContourClosure: Dimensions of the connectivity image are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelContourClosure(twoLabels, Costs(2, 1, 1), QelCon8); }),
              "QelContourClosure: It only allows monochannel images");
    const QelImage<QelReal> twoCosts(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 2, 1.0);
    EXPECT_EQ(ThrownMessage([&] { QelContourClosure(labels, twoCosts, QelCon8); }),
              "QelContourClosure: It only allows monochannel images");
}

TEST(QelEdgeEndPoints, EndsOfLinesOnly) {
    const auto image = Image<QelBool>(7, 5, 1, {0, 0, 0, 0, 0, 0, 0,  //
                                                1, 1, 1, 1, 0, 0, 1,  //
                                                0, 0, 0, 0, 0, 0, 0,  //
                                                0, 0, 0, 0, 1, 1, 1,  //
                                                0, 0, 0, 0, 1, 1, 1});
    // The line keeps its two end pixels and loses its inner ones, the lone pixel at (6, 1) is
    // cleared, and every pixel of the 3 by 2 block stays set.
    EXPECT_EQ(Read(QelEdgeEndPoints(image, QelCon8)), (Pixels<QelBool>{0, 0, 0, 0, 0, 0, 0,  //
                                                                       1, 0, 0, 1, 0, 0, 0,  //
                                                                       0, 0, 0, 0, 0, 0, 0,  //
                                                                       0, 0, 0, 0, 1, 1, 1,  //
                                                                       0, 0, 0, 0, 1, 1, 1}));
}

TEST(QelEdgeEndPoints, Refusals) {
    const QelImage<QelBool> noOrigin(QelRect{1, 0, 0, 0, 2, 0, 0, 0}, 1, true);
    // Both messages come from QelAddFrame: an empty image is refused, and a connectivity whose
    // domain starts at x = 1, right of the origin, gives the negative-frame message.
    EXPECT_EQ(ThrownMessage([] { QelEdgeEndPoints(QelImage<QelBool>(), QelCon8); }),
              "QelAddFrame: It is not allowed add a frame to an empty image");
    EXPECT_EQ(ThrownMessage([&] { QelEdgeEndPoints(Image<QelBool>(1, 1, 1, {1}), noOrigin); }),
              "QelAddFrame: It is not allowed add a negative frame to an image");
    // This connectivity spans x from -1 to 1 with only the west offset set and the origin clear.
    // It passes the frame checks and fails in SurroundPath.
    const QelImage<QelBool> westOnly = Image<QelBool>(3, 1, 1, {1, 0, 0}, -1, 0);
    EXPECT_EQ(ThrownMessage([&] { QelEdgeEndPoints(Image<QelBool>(1, 1, 1, {1}), westOnly); }),
              "SurroundPath: path start not found");
}

}  // namespace
