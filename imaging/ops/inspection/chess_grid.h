// The chessboard corner grid of the laser calibrations: the corner record, the spreading of
// world coordinates over linked corners, the filling of one grid cell of a calibration image
// (a two-channel double image of world X and Y per camera pixel, -1e90 where unknown), and a
// sub-pixel corner search on a gradient image. All run on the calling thread.
//
// Messages: "QelFindChessCornerSubPixel: the gradient image needs two channels",
// "QelFindChessCornerSubPixel: step not allowed (%g)", "QelFindChessCornerSubPixel: no
// candidate in the window"; the cell filling prints "Discriminante negativo " disc " (" ix ","
// iy ")" and "a fuera de margen " a " (" ix "," iy ")" on the standard output stream.
//
// The search is exported for long and double (chess_grid_inst.cpp), the rest in chess_grid.cpp.
#pragma once

#include <cstddef>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

// A chessboard corner: its image position, its world coordinates in millimetres and its four
// grid neighbours. Scripts and the calibrations share it as 13 consecutive 8-byte fields, so
// the layout is fixed. Links are made in pairs (a.right = b with b.left = a, a.down = b with
// b.up = a), but a later link may overwrite one side, so the grid need not be symmetric.
// World X grows with the column; world Y grows upwards in the image (towards smaller rows).
struct CChessCorner {
    // The value of X and Y before a corner gets its world coordinates; only X is tested.
    static constexpr double Unassigned = -1e90;

    double x, y, z, t;      // image position (sub-pixel); z = t = 0 for the calibrations' corners
    double X, Y;            // world coordinates, Unassigned until given
    double spare0, spare1;  // 0 whenever a corner is made or given its coordinates; never read
    CChessCorner* next;     // the calibration's corner list, null at its end
    CChessCorner* up;       // neighbour one row of squares up: world Y + dy
    CChessCorner* down;     // one down: world Y - dy
    CChessCorner* left;     // one left: world X - dx
    CChessCorner* right;    // one right: world X + dx
};
static_assert(sizeof(void*) == 8 && sizeof(CChessCorner) == 13 * 8);
static_assert(offsetof(CChessCorner, x) == 0 && offsetof(CChessCorner, y) == 8 &&
              offsetof(CChessCorner, z) == 16 && offsetof(CChessCorner, t) == 24 &&
              offsetof(CChessCorner, X) == 32 && offsetof(CChessCorner, Y) == 40 &&
              offsetof(CChessCorner, spare0) == 48 && offsetof(CChessCorner, spare1) == 56 &&
              offsetof(CChessCorner, next) == 64 && offsetof(CChessCorner, up) == 72 &&
              offsetof(CChessCorner, down) == 80 && offsetof(CChessCorner, left) == 88 &&
              offsetof(CChessCorner, right) == 96);

#define QEL_CHESS_CORNER_PIXELS QelLong, QelReal
using QelChessCornerPixels = QelPixelList<QEL_CHESS_CORNER_PIXELS>;

// The point (cx, cy, 0, 0) of the window that minimises the sum, over every pixel (x, y) of the
// gradient's region (all planes), of |(x - cx) g0 + (y - cy) g1|, g0 and g1 the pixel's values
// in channels 0 and 1 (derivatives along x and y): at a corner every gradient is perpendicular
// to the vector from the corner. Candidates: cx from BeginX by repeated addition of step while
// cx <= EndX, and for each, cy from BeginY the same way (the window's z and t are not used).
// Each sum is taken in sweep order; a candidate replaces the best only with a strictly smaller
// sum (ties keep the earlier one) and the first must be below 1e99. The long form converts
// every value to double. Refuses a gradient of one channel, a step that is not positive or too
// small to move a coordinate of the window, and a window where no candidate qualifies.
template <QelPixelOf<QelChessCornerPixels> T>
QelBasePoint<double> QelFindChessCornerSubPixel(const QelImage<T>& gradient, const QelRect& window,
                                                double step);

// Gives world coordinates to every corner reachable from corner (which holds its own) through
// neighbour links whose X is still Unassigned: right X + dx, left X - dx, up Y + dy, down Y - dy,
// the other coordinate copied and both spares 0. Depth first, in the order right, left, up,
// down, the first path to reach a corner fixing it; a corner whose X holds any other value is
// neither changed nor entered. Runs on a work stack of its own, so long chains need no deep
// recursion. A null corner does nothing.
void ExtendCoords(CChessCorner* corner, double dx, double dy);

// Fills one grid cell of the calibration image: the quadrilateral with sides p1-p2 and p3-p4
// (the two sampled ones, p1-p3 and p2-p4 the others; the calibrations pass c, c.right, c.down,
// c.down.right). The cell is sampled every half pixel along both sides; each sample's pixel
// (ix, iy) is mapped back to the cell's parameters (a along p1-p3, b along P-Q) and receives the
// bilinear interpolation of the corners' world X in channel 0 and world Y in channel 1 at
// (ix, iy, 0, 0). Samples that cannot be inverted print one of the two diagnostic lines and are
// skipped. Only pixels of the image's region are written, only into an image of two channels
// or more, and only with finite parameters; a cell whose corners are not finite ends its
// sampling instead of looping. Never throws.
void DrawInterpolationRect(QelImage<QelReal>& calibration, const CChessCorner& p1,
                           const CChessCorner& p2, const CChessCorner& p3, const CChessCorner& p4);

namespace detail {

// The calibrations' corners: made one at a time at the head of a list through `next` (so the
// list runs newest first) and all released, from the counted allocator, when the list goes.
class ChessCornerList {
public:
    ChessCornerList() = default;
    ChessCornerList(const ChessCornerList&) = delete;
    ChessCornerList& operator=(const ChessCornerList&) = delete;
    ~ChessCornerList();

    // A new head corner at (x, y, 0, 0), without world coordinates or neighbours.
    CChessCorner* Add(double x, double y);
    CChessCorner* Head() const { return m_Head; }

private:
    CChessCorner* m_Head = nullptr;
};

}  // namespace detail
