// Circles in edge images.
//  - QelCircumcircle: the circle through three integer points. A vertical chord P1P2 followed by
//    a horizontal one P2P3 (a right angle at P2) gives the centre by floor halving, ((x3 + x2) >>
//    1, (y2 + y1) >> 1); otherwise the chords' slopes ma and mb give it, truncated, and slopes
//    within 1e-9 of each other give radius -1 with the centre left as it was. The radius is the
//    truncated distance from the centre to P1.
//  - QelHoughCircleTransform: an accumulator over x, y of the edge image's box and z = radius from
//    rmin to rmax, counting the circumcircle of every triple of edge points within
//    D = trunc(2.84 rmax) of each other (x span plus y span). Prints the number of points, then
//    "(x,y)" per point as it starts on it.
// The gradient operations pair edge points whose gradients (channels 0 and 1 of a two-channel
// double image) are roughly opposite. Points are kept in trunc(2 pi / step + 1) angular sectors
// (angle pi in sector 0, newest point first in each); each point of a sector meets the points of
// the six sectors opposite to it. A pair P, Q passes when |PQ| = d >= 2 rmin and each gradient
// points away from the other point within the step angle of the chord (either sense for
// QelBisectors).
//  - QelSearchCircles: a vote for the circle of diameter PQ (centre the truncated midpoint, radius
//    trunc(d / 2)); circles with at least r fraction pi votes and no strictly stronger circle
//    among their 26 neighbours (cx, cy, r each +-1; a dropped circle counts 0 from then on) are
//    returned as a list of `QelCircle` nodes from the counted allocator, which the caller frees
//    node by node with KvFree.
//  - QelBisectors: pi / d added at the midpoint of every passing pair.
//  - QelHorseshoe: pi / d added at the midpoint once per third edge point near the quarter point
//    of the circle (within d tolerance) whose gradient points outward.
// The two images lie over the intersection of the edge and gradient regions, written in plane
// z = 0, t = 0 only (nothing is written when the region lacks that plane).
//
// Refusals: "QelHoughCircleTransform: only a one channel 2D image is allowed";
// "QelSearchCircles: Edge image has more than one channel", "QelSearchCircles: It allows only
// normGrad image with two channels" ("QelBisector: ..." for the two images); a step that gives
// fewer than four sectors (0 or below, above 2 pi / 3, NaN): "QelSearchCircles: the angle step
// must give at least four sectors" (likewise "QelBisectors: ...", "QelHorseshoe: ...").
#pragma once

#include <cstdint>

#include "imaging/core/image.h"

struct QelCircle {
    QelCircle* next;
    std::int32_t x, y, r;
};

void QelCircumcircle(const QelBasePoint2D<int>& p1, const QelBasePoint2D<int>& p2,
                     const QelBasePoint2D<int>& p3, int& cx, int& cy, int& r);

QelImage<QelLong> QelHoughCircleTransform(const QelImage<QelBool>& edges, int rmin, int rmax);

QelCircle* QelSearchCircles(const QelImage<QelBool>& edges, const QelImage<QelReal>& gradient,
                            double rmin, double fraction, double step);

QelImage<QelReal> QelBisectors(const QelImage<QelBool>& edges, const QelImage<QelReal>& gradient,
                               double rmin, double step);

QelImage<QelReal> QelHorseshoe(const QelImage<QelBool>& edges, const QelImage<QelReal>& gradient,
                               double rmin, double step, double tolerance);
