// Closed 4-connected digital circles around the origin, from the radius r (n = trunc(r + 0.5)):
// 8n points where consecutive ones, and the last and the first, differ by one unit in exactly
// one coordinate, none repeated. Index 0 is (n, 0), 2n is (0, n), 4n is (-n, 0), 6n is (0, -n);
// the points run counter-clockwise in x-y coordinates (from +x towards +y). One error term
// decides the steps, and r enters it, so radii of the same n may give different rings.
//
// A radius below 0.5 gives no point. A NaN radius, or one whose 8n points would pass the array
// limit, is refused before anything is made: "<function>: radius not allowed".
#pragma once

#include "imaging/core/array.h"
#include "imaging/core/image.h"

// The 8n points in order, in one block of exactly 8n (the caller owns the array).
QelArray<QelBasePoint<int>> QelCircleContinuous4ConCoordinates(double r);

// A one-channel bool image over the box (-c, -c)-(c, c) in the plane z = t = 0, c = ceil(r) + 1
// (c = 1 or 2 below r = 0.5), true on the circle's points. Writes the report
// "radius=" r " cnt=" <points written> " " 8n " rep=" <points found already set>, then
// "error de seguimiento en " i " " <point i-1> <point i> " " <squared step> for every step
// that is not one unit and "error de seguimiento en cierre" when the closing step is not,
// each line ended, on standard output.
QelImage<QelBool> QelDrawCircleContinuous4Con(double r);
