// The laser calibration from one camera image of a chessboard target: the calibration image
// (two double channels on the input's region, world X in channel 0 and world Y in channel 1 in
// millimetres, -1e90 where no grid cell reaches) of every camera pixel inside the board's grid.
//
// The board's inner corners are the saddle points of the locally normalised image (the saddle
// measure S = Gxy² - Gxx·Gyy of Gaussian derivatives of sigma 2), refined by one Newton step,
// linked into a four-neighbour grid, and the corner to the left of and below a mark on the
// board gets the world origin (X0, Y0); ExtendCoords spreads world coordinates over the grid
// (X + dx per step right, Y + dy per step up) and every cell whose corner c has c.right,
// c.right.down, c.down and c.down.right is filled by DrawInterpolationRect (chess_grid.h).
//
// Two forms, which differ in their constants and rules:
//  - without a page: a disc of radius 40 and a range floor of 32 for the normalisation, S >= 25
//    with a relative drop below 0.9 in a radius-10 disc, corners more than 3 pixels inside the
//    image, links by the mean derivative along the segment (above 10.0; right neighbours only
//    closer than √750 pixels), the mark a thin bright vertical stripe. It shows the image window
//    "Norm" (norm, S, the marked candidates, the relative-drop mask) and the display book
//    "Calibration" with the detected grid, both left to the user;
//  - with a page: a disc of radius 10 and a floor of 64, S >= 120, nearest neighbours (right
//    closer than 15 pixels, down closer than 13), the mark a dark dot in a bright ring of radius
//    2 to 6 (half the widest pitch linked: wider rings leave the mark's square); the grid is
//    drawn on the caller's page and no window opens.
//
// The grid is drawn, and the windows opened, before the checks: the first corner without any
// neighbour (newest first) fails the call with "Vertice desconectado en %f %f" (its x and y),
// then a missing origin with "Image selected not valid for calibration. Please try again.".
// A null page is refused with "QelLaserCalibration: the page is null". Failures of the image
// operations used pass through. Corners are released on every exit. Without a display server
// the windows are skipped.
//
// The second method, QelLaserCalibration2, finds the corners as peaks (above 0.8, 9 x 9
// maxima where the local contrast exceeds 32) of the best correlation with synthetic corner
// models (chess_corner_response.h), each at the 5 x 5 mean of the response about its blob;
// links corners 30 to 100 pixels apart by the mean Sobel derivative normalised by the largest
// magnitude nearby (above 0.3); takes as origin the corner left of and below the pixel
// (originX, originY) that the caller names ((0, 0) names none), and turns the world coordinates
// by angle about (X0, Y0). It raises nothing of its own: progress and problems go to the
// standard output stream ("Pixel resolution to subpixel resolution", "Create grid", "Search grid
// origin", "Gird origin not found", "Disconnected vertex at (x, y)", "Asignar cordenadas
// reales", and the two "Calibration granularity: MX|MY <mean>mm MAX <max>mm" lines of world X
// steps between neighbouring pixels), and one display book "Calibración triangulacion" shows
// the grid, the image, the candidates and the X and Y coordinates. Without an origin the result
// stays -1e90. Only cells whose four corners closed (c.right.down is c.down.right) and got world
// coordinates from the origin are filled.
//
// Everything runs on the calling thread; the image operations it calls use the task pool.
#pragma once

#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/inspection/chess_grid.h"
#include "services/book/geometry.h"
#include "services/book/kvgraphbookstyles.h"

class KvGraphPage;

QelImage<QelReal> QelLaserCalibration(const QelImage<QelByte>& image, double dx, double dy,
                                      double X0, double Y0);
QelImage<QelReal> QelLaserCalibration(const QelImage<QelByte>& image, double dx, double dy,
                                      double X0, double Y0, KvGraphPage* page);
QelImage<QelReal> QelLaserCalibration2(const QelImage<QelByte>& image, double dx, double dy,
                                       double X0, double Y0, double angle, int originX,
                                       int originY);

namespace detail {

// How a detected grid is drawn: a marker per corner, the origin corner's own marker, a line to
// each down and right neighbour, and a marker at the mark's point.
struct ChessGridStyles {
    KvGMarkerStyle corner, origin;
    KvGLineStyle down, right;
    KvGMarkerStyle mark;
};
// The window form's styles (also those of the other calibrations' windows), the page form's.
extern const ChessGridStyles ChessGridWindowStyles;
extern const ChessGridStyles ChessGridPageStyles;

// Appends the grid to the page: for every corner from head along `next`, its marker (the
// origin's style for origin), then a line to down and one to right where they exist; last, when
// mark is not null, a marker there at the front of the page's elements.
void DrawChessGrid(KvGraphPage* page, const CChessCorner* head, const CChessCorner* origin,
                   const ChessGridStyles& styles, const KvPoint* mark);

// The constants and rules that tell the two forms apart.
struct LaserCalibrationRules {
    int discRadius;        // of the local normalisation
    QelByte rangeFloor;    // the smallest local range divided by
    int margin;            // frame of the derivatives, and border of the candidates
    double saddleMin;      // the least saddle measure of a candidate
    bool relativeDrop;     // candidates also within 0.9 of the radius-10 maximum, dilated 3 x 3
    bool stripeMark;       // a bright thin stripe marks the origin, else a dark dot in a ring
    bool borderTest;       // corners only more than 3 pixels inside the image
    bool edgeLinks;        // links by the mean derivative along the segment, else the nearest
    double originWeightY;  // weight of Δy² in the distance to the mark
    const ChessGridStyles* styles;
    bool zeroSumCurvature = false;  // second derivatives from kernels made to add up to 0
};
extern const LaserCalibrationRules LaserCalibrationWindowRules;
extern const LaserCalibrationRules LaserCalibrationPageRules;

// What the detection finds: the corners (newest first), linked; the mark's point, when the
// image shows one; the origin corner, when one lies to the left of and below the mark.
struct ChessGridDetection {
    ChessCornerList corners;
    bool marked = false;
    KvPoint mark{0, 0};
    CChessCorner* origin = nullptr;
};

// The detection up to the choice of the origin corner; with the relative-drop rule it shows
// the "Norm" window on the way.
void DetectChessGrid(const QelImage<QelByte>& image, const LaserCalibrationRules& rules,
                     ChessGridDetection& found);

// One Newton step towards the saddle point from pixel (xi, yi, 0, 0) of the derivative images
// (channel 0): false, with nothing written, when the step is not finite.
bool SaddleStep(const QelImage<QelReal>& gx, const QelImage<QelReal>& gy,
                const QelImage<QelReal>& gxx, const QelImage<QelReal>& gxy,
                const QelImage<QelReal>& gyy, int xi, int yi, double& x, double& y);

// The page form's links: for every corner from head, the nearest corner to its right
// (Δx > 2|Δy|) when closer than 15 pixels and the nearest below it (Δy > 1.5|Δx|) when closer
// than 13, the first in the list winning a tie; each link made in pairs (right with left, down
// with up).
void LinkNearestCorners(CChessCorner* head);

// The corner with the smallest weightY·Δy² + Δx² among those with Δx = x - mark.x < 0 and
// Δy = y - mark.y > 0, in list order from head with strict improvement from 1e10 (so the first
// in the list wins a tie); null when none qualifies.
CChessCorner* ChessOriginCorner(CChessCorner* head, const KvPoint& mark, double weightY);

// The corners c, in list order from head, of the cells that the second method fills: c.right,
// c.down, c.right.down and c.down.right exist, c.right.down is c.down.right, and all four hold
// world coordinates.
std::vector<CChessCorner*> ClosedChessCells(CChessCorner* head);

// The second method's corner position: the mean position over the 5 x 5 window of best about
// (xi, yi, 0, 0), each pixel weighing its value and those not above 0 left out; false, with
// nothing written, when no pixel is above 0. Reads through the checked pixel access.
bool WeightedChessCorner(const QelImage<QelReal>& best, int xi, int yi, double& x, double& y);

}  // namespace detail
