// Skeleton experiments: research routines on a binary figure that return nothing and report
// through image windows (`QelDisplay`) and lines on the standard output stream. All run on the
// calling thread. Fixed test coordinates (seeds, end points, traced pixels) are part of each
// routine; positions outside the figure's region read as background.
//
// `QelPathFinder(start, targets, d)` follows the ridge of the distance image d: from start it
// floods the pixels with d > 0, always going on from the highest distance queued, each pixel
// keeping a link to the one it was reached from; then it walks back from every reached true
// target to the start (the start itself is never marked). Result: a one-channel bool image over
// d's region. Lines ">>QelPathFinder", the start "(x, y, z, t)", "Expandir con miguitas",
// "Vuelta atras", "<<QelPathFinder"; one "Default" window (the map stretched with the targets in
// green, d > 0). A start outside d's region is refused before anything is written:
// "QelPathFinder: the point (x, y, z, t) is outside the image".
//
// `Skeleton1`: the same flood over the figure's pixels on its 2-3 chamfer map from (225, 125),
// back from (116, 116); "FINAL  L=" and the entries left queued (0); two "Default" windows. Both
// points must lie in the figure's region: "Skeleton1: the point (225, 125, 0, 0) is outside the
// image" (the end point alike).
// `Skeleton2`: junction centres (`QelJunctions2` >= 3, gravity centres of their 8-connected
// groups, one line l ":(" gx "," gy ")" each), paths between them by `QelPathFinder`, their
// geodesic distance over the figure and its local maxima; three "Default" windows besides the
// path finder's.
// `Skeleton3`: the chamfer map and `QelJunctions2`, one "Default" window.
// `Skeleton4`: branch counts around the Euclidean maximal balls (0 where the ball test fails);
// traced pixel (287, 125): windows "TMP" and "Branch %d", the exterior points' farthest-point
// lines and "radius= " dp " branches= " n; then the counts >= 2 thinned twice, window "Skeleton".
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/point_list.h"

QelImage<QelBool> QelPathFinder(const QelBasePoint<int>& start, const QelImage<QelBool>& targets,
                                const QelImage<QelLong>& d);
void Skeleton1(const QelImage<QelBool>& figure);
void Skeleton2(const QelImage<QelBool>& figure);
void Skeleton3(const QelImage<QelBool>& figure);
void Skeleton4(const QelImage<QelBool>& figure);

// `Skeleton5` to `Skeleton10` work on the vector map `QelSqrEuclideanDistMap3(!B)` of a
// two-dimensional one-channel figure B and a framed work image of it.
// `Skeleton5`: pixels whose upper neighbour shares their nearest background pixel within 45
// degrees below are removed; windows "XYDMAP" and "Skeleton".
// `Skeleton6`: every pixel of non-zero centre type is a centre; a Euclidean ball grown by a queue,
// its frontier explored branch by branch with chamfer 2-3 distances, a branch counted past the
// radius plus 4. Trace centre (393, 415). `Skeleton7`: entrances are frontier pixels touching
// an object pixel outside the ball. Trace centre (149, 244).
// `Skeleton8`: centres from the skeleton points of `QelEuclideanSkeleton`, balls from their exact
// centres. Trace point (125, 42).
// `Skeleton9`: balls as prefixes of a table of offsets sorted by squared length, centre types
// widened over 7 x 7. Trace centre (326, 76).
// `Skeleton10`: the ball's outer ring split into runs at background contacts and separator
// patterns, each run one candidate branch. No trace.
// `Skeleton9` and `Skeleton10` refuse a figure without a false pixel (its table would be beyond
// any memory): "Skeleton9: the image has no background pixel" ("Skeleton10: ...").
void Skeleton5(const QelImage<QelBool>& figure);
void Skeleton6(const QelImage<QelBool>& figure);
void Skeleton7(const QelImage<QelBool>& figure);
void Skeleton8(const QelImage<QelBool>& figure);
void Skeleton9(const QelImage<QelBool>& figure);
void Skeleton10(const QelImage<QelBool>& figure);

namespace detail {
// `Skeleton4`'s report of the points (taken and released): "(" cx "," cy ") Diferencia= " e
// " en " and the first point of the largest distance e from (cx, cy), its z and t as 0; e = 0
// and (0, 0, 0, 0) when no point lies farther than 0.
void FarthestPointReport(QelPointList points, double cx, double cy);
}  // namespace detail
