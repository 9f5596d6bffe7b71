// The synthetic chessboards that the calibration tests are built on: their corner lists and
// marks must match their pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imaging/ops/inspection/chess_grid.h"
#include "imaging/testing/chessboard.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Chessboard;
using qel_test::ChessMark;
using qel_test::DrawChessboard;

int Level(const QelImage<QelByte>& image, double x, double y) {
    return image(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), 0, 0, 0);
}

// The image point a board offset (along the columns, along the rows) away from (x, y).
void Offset(const Chessboard& b, double x, double y, double u, double v, double& px, double& py) {
    px = x + std::cos(b.angle) * u - std::sin(b.angle) * v;
    py = y + std::sin(b.angle) * u + std::cos(b.angle) * v;
}

Chessboard Board(double angle, double blur, double pitch, int columns, int rows) {
    Chessboard b;
    b.angle = angle, b.blur = blur, b.pitch = pitch, b.columns = columns, b.rows = rows;
    return b;
}

TEST(Chessboard, CornersSitWhereFourSquaresMeet) {
    const Chessboard boards[] = {Board(0, 0, 24, 8, 6), Board(0.08, 0, 24, 8, 6),
                                 Board(-0.05, 1, 13, 12, 9), Board(0.03, 1.5, 20, 5, 4)};
    for (const Chessboard& b : boards) {
        const qel_test::ChessboardPicture p = DrawChessboard(b);
        ASSERT_EQ(p.corners.size(), std::size_t(b.columns - 1) * (b.rows - 1));
        EXPECT_EQ(p.corners[0].column, 1);
        EXPECT_EQ(p.corners[0].row, 1);
        EXPECT_EQ(p.corners[1].column, 2);
        // A quarter pitch into each of the four squares: dark where column + row is even.
        for (const qel_test::ChessCornerTruth& c : p.corners)
            for (const int sx : {-1, 1})
                for (const int sy : {-1, 1}) {
                    double x, y;
                    Offset(b, c.x, c.y, sx * b.pitch / 4, sy * b.pitch / 4, x, y);
                    const int square = c.column + (sx < 0 ? -1 : 0) + c.row + (sy < 0 ? -1 : 0);
                    EXPECT_NEAR(Level(p.image, x, y), square % 2 == 0 ? b.dark : b.bright, 3)
                        << c.column << "," << c.row << " " << sx << "," << sy;
                }
    }
    const qel_test::ChessboardPicture straight = DrawChessboard(Board(0, 0, 24, 8, 6));
    EXPECT_EQ(straight.corners[0].x, 64);
    EXPECT_EQ(straight.corners[0].y, 54);
    // Edges at whole coordinates cut the pixels there in halves.
    EXPECT_EQ(straight.image(62, 60, 0, 0, 0), 210);
    EXPECT_EQ(straight.image(64, 60, 0, 0, 0), 125);
    EXPECT_EQ(straight.image(66, 60, 0, 0, 0), 40);
}

TEST(Chessboard, SubPixelSearchFindsTheCorners) {
    // On a blurred, turned board the search over a patch round each corner lands within 0.15
    // pixels of the corner (the patch cannot be centred on it, which costs about a tenth).
    Chessboard b = Board(0.06, 1.2, 22, 6, 5);
    const qel_test::ChessboardPicture p = DrawChessboard(b);
    const QelImage<QelReal> g = qel_test::CentralGradient(p.image);
    for (const qel_test::ChessCornerTruth& c : p.corners) {
        const int x = static_cast<int>(std::lround(c.x)), y = static_cast<int>(std::lround(c.y));
        const QelImage<QelReal> patch = g.Cut(QelRect{x - 8, y - 8, 0, 0, x + 8, y + 8, 0, 0});
        const QelBasePoint<double> found = QelFindChessCornerSubPixel(
            patch, QelRect{x - 1, y - 1, 0, 0, x + 1, y + 1, 0, 0}, 0.05);
        EXPECT_NEAR(found.x, c.x, 0.15) << c.column << "," << c.row;
        EXPECT_NEAR(found.y, c.y, 0.15) << c.column << "," << c.row;
    }
}

TEST(Chessboard, Marks) {
    Chessboard b = Board(0.04, 0, 24, 8, 6);
    b.mark = ChessMark::Stripe, b.markColumn = 3, b.markRow = 1;  // a dark square
    const qel_test::ChessboardPicture stripe = DrawChessboard(b);
    double cx, cy, x, y;
    Offset(b, 40, 30, 3.5 * 24, 1.5 * 24, cx, cy);
    EXPECT_NEAR(stripe.markX, cx, 1e-12);
    EXPECT_NEAR(stripe.markY, cy, 1e-12);
    // Bright along the stripe, dark beside it and beyond its ends.
    for (const double v : {-5.0, 0.0, 5.0}) {
        Offset(b, cx, cy, 0, v, x, y);
        EXPECT_NEAR(Level(stripe.image, x, y), b.bright, 3) << v;
        Offset(b, cx, cy, 4, v, x, y);
        EXPECT_NEAR(Level(stripe.image, x, y), b.dark, 3) << v;
    }
    Offset(b, cx, cy, 0, 9, x, y);
    EXPECT_NEAR(Level(stripe.image, x, y), b.dark, 3);

    for (const int column : {2, 3}) {  // a dark and a bright square
        b.mark = ChessMark::RingDot, b.markColumn = column, b.markRow = 2;
        const qel_test::ChessboardPicture ring = DrawChessboard(b);
        EXPECT_NEAR(Level(ring.image, ring.markX, ring.markY), b.dark, 3) << column;
        for (const double r : {4.0, 6.0}) {
            Offset(b, ring.markX, ring.markY, r, 0, x, y);
            EXPECT_NEAR(Level(ring.image, x, y), b.bright, 3) << column << " " << r;
            Offset(b, ring.markX, ring.markY, 0, -r, x, y);
            EXPECT_NEAR(Level(ring.image, x, y), b.bright, 3) << column << " " << r;
        }
        Offset(b, ring.markX, ring.markY, 10.5, 0, x, y);
        EXPECT_NEAR(Level(ring.image, x, y), column == 2 ? b.dark : b.bright, 3) << column;
    }
}

TEST(Chessboard, MarginAndBackground) {
    Chessboard b;
    b.margin = 6, b.background = 90, b.dark = 20, b.bright = 230;
    const QelImage<QelByte> image = DrawChessboard(b).image;
    EXPECT_EQ(image(37, 45, 0, 0, 0), 230);  // in the margin, left of a dark square
    EXPECT_EQ(image(30, 45, 0, 0, 0), 90);
    EXPECT_EQ(image(41, 45, 0, 0, 0), 20);
    EXPECT_EQ(image(40 + 8 * 24 + 2, 100, 0, 0, 0), 230);
    EXPECT_EQ(image(300, 200, 0, 0, 0), 90);
    // Without a background level the board lies on the bright level.
    EXPECT_EQ(DrawChessboard(Chessboard{}).image(5, 5, 0, 0, 0), 210);
}

}  // namespace
