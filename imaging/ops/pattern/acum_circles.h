// Circle centres in a vector field (a gradient: x in channel 0, y in channel 1), by the points of
// a ring around each candidate centre.
//
// The ring holds the positions at distances R1 to R2 from the centre, cut into
// nSectors = trunc(2 pi R1) angular sectors of one pixel of arc at radius R1. At each pixel of
// the image's region shrunk by R2 in x and y, every sector gives its best position: the one whose
// vector, projected on the outward direction, is largest (the first in dy-then-dx order among
// equals). The strong ones (at least minValue) are the candidate set; while it holds at least
// minCount = trunc(nSectors fraction) points, the point farthest from the mean distance leaves
// it unless that deviation is within maxDeviation, in which case the pixel is a centre. The mean
// distance comes from an integer running sum that drops the fraction at every step (1.5 + 1.5
// sums to 2).
//  - QelSearchAcumCircles: the centres in raster order, as a list of `QelAcumCircle` owned by the
//    caller. Prints "BARRIDO", then the y of each row run and a space.
//  - QelAcumCirclesCenters: the same as a four-channel double image over the image's region,
//    0 where there is no centre, at a centre (plane z = 0, t = 0) the radius, the fraction, the
//    mean response and the maximum deviation. Prints "Buscar circulos" and "FIN Buscar circulos"
//    around the search.
// Consistency checks go through KvVerifyFun (source "circles"); after OK an empty sector has no
// point strong enough.
//
// Refusals: "QelSearchAcumCircles: it only allows images with two channels" (fewer),
// "QelSearchAcumCircles: R1 must be at least 1", "QelSearchAcumCircles: fraction too small"
// (minCount below 1).
#pragma once

#include <cstdint>

#include "imaging/core/image.h"
#include "services/kernel/simple_list.h"

struct QelAcumCircle {
    std::int32_t x, y;
    double radius;        // the mean distance of the points kept
    double fraction;      // the points kept over nSectors
    double maxDeviation;  // the largest |distance - radius| among them
    double meanResponse;  // their mean projected value
};

KvSimpleList<QelAcumCircle> QelSearchAcumCircles(const QelImage<QelReal>& image, double minValue,
                                                 double fraction, int R1, int R2,
                                                 double maxDeviation);

QelImage<QelReal> QelAcumCirclesCenters(const QelImage<QelReal>& image, double minValue,
                                        double fraction, int R1, int R2, double maxDeviation);
