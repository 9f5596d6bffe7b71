// Branch counts at the pixels of a thin binary figure (as a rule a skeleton): 1 at the end of a
// line, 2 inside it, 3 or more at a junction, 0 on the background. Each returns a new long image
// over the input's region with its channel count, every channel worked as a plane of its own,
// on the calling thread; working images, queues and stacks belong to the call.
//
// `QelJunctions(in, minimum, radius, conn)`: from every object pixel a breadth-first walk under
// the connectivity image up to the geodesic radius; its dead ends and the pixels of the last
// level are followed back down, and each descent longer than minimum (measured from where it
// joins the descents already counted) is a branch. Refusals: a connectivity image without the
// origin or with more than one channel, "QelJunctions: Dimensions of the connectivity image are
// not allowed"; a radius below 1, "QelJunctions: the radius must be at least 1".
//
// `QelJunctions2(in, factor, weights)`: on the chamfer map of the figure (`QelDistMap` with the
// weights, which checks them), only centres of maximal balls are examined: around each, a ball
// of its distance plus the largest weight is grown over the figure in waves of ascending step
// weight; the object pixels just outside it are split into connected pieces, and a piece counts
// when the figure goes on beyond it for more than trunc(distance x factor). Pixels that fail the
// ball test hold 0. A centre with no background in its region (its distance is the map's
// infinity) holds 0 as well. A weights image without a value above 0 is refused by the weight
// list's builder.
// `QelJunctions4`: the same without the ball test, every object pixel a centre.
// `QelJunctions2Figures`: the same count with a ball of the centre's own distance, for looking
// at: it writes "[" minW "," maxW "]" on standard output, shows the maximal-ball candidates (red
// over the figure, then the figure and the map) in a window "Candidatos a bolas maximales",
// writes that overlay to "Figuras/bolas maximales.bmp", and for every centre of more than two
// branches writes and shows its figure (ball green, frontier blue, centre red, counted branches
// (64, 128, 200), (64, 128, 144), ..., uncounted growth (255, 128, 0)) as "Figuras/<n>
// Bola_ramas.bmp", n the candidate's number from 1 in sweep order. The folder "Figuras" must
// exist in the current folder: the writer's failure propagates. The figures are made for a
// one-channel figure.
//
// Internal consistency checks go through KvVerifyFun and the work goes on after OK:
// "frontier.Top()" (junctions, 134), "*p!=0xFFFFFFL" (junctions, 267; 1629 in `QelJunctions4`,
// 504 in `QelJunctions2Figures`).
#pragma once

#include "imaging/core/image.h"

QelImage<QelLong> QelJunctions(const QelImage<QelBool>& in, int minimum, int radius,
                               const QelImage<QelBool>& conn);
QelImage<QelLong> QelJunctions2(const QelImage<QelBool>& in, double factor,
                                const QelImage<QelLong>& weights);
QelImage<QelLong> QelJunctions4(const QelImage<QelBool>& in, double factor,
                                const QelImage<QelLong>& weights);
QelImage<QelLong> QelJunctions2Figures(const QelImage<QelBool>& in, double factor,
                                       const QelImage<QelLong>& weights);

// `QelEuclideanJunctions(in, factor)`: branch counts with Euclidean geometry, on a two-dimensional
// one-channel figure. The squared distances and nearest-background offsets come from the vector
// passes on a raster widened by 3 pixels (outside the region is background); a pixel is a
// skeleton pixel when the bisector of two of its candidate background pixels passes within half
// a pixel of its centre. Around every skeleton pixel of squared distance D a closed 4-connected
// circle of radius sqrt(D) + sqrt(2) is split into the arcs that lie on the figure (circle points
// outside the region are off it); an arc counts when a best-first search over skeleton pixels,
// from the arc's skeleton points and then only outside the circle, reaches a key (distance from
// the centre plus the pixel's own distance) of at least sqrt(D) x factor; the searches never
// leave the region (its band holds no skeleton pixel), so a factor beyond every search, infinity
// included, counts no branch. A circle wholly on or wholly off the figure gives 1; other pixels
// hold 0. Refusals, before anything is made: "QelEuclideanSkeleton: it only allows
// bidimensional images", "QelEuclideanSkeleton: it don't allow multichannel images",
// "QelEuclideanJunctions: the length factor is not a number". A candidate whose background pixel is
// not background is reported
// ("pDist[-y0 * distance.GetLineSz() - x0] == 0.0", skeleton, 3741) and the work goes on.
QelImage<QelLong> QelEuclideanJunctions(const QelImage<QelBool>& in, double factor);
