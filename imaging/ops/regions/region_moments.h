// Region moments and shape factors of every labelled region at once: raw and centred geometric
// moments up to order two in x and in y, circularity and elongation. The label image is read as
// by the per-label geometry (label_geometry.h): labels above 0 name regions, every channel is
// swept, and each result is a one-channel double image with label L's value at x = L over the
// positive labels lo..hi; a label image without a positive label gives an empty image at once,
// before any argument is checked. Everything runs on the calling thread; the composed measures
// call the point-wise operators, which may use the pool.
#pragma once

#include "imaging/core/image.h"

// M_pq: the sum over the label's pixels of x^p y^q, each term a 32-bit integer product (that
// wraps) converted to double; p and q from 0, 1, 2, else "QelRegionMoment: it only calcules
// moments of order 0,1 and 2".
QelImage<QelReal> QelRegionMoment(const QelImage<QelLong>& labels, int p, int q);

// mu_pq about the label's centre, from the raw moments with D = max(A, 1), A the pixel count, so
// labels without pixels give 0: mu00 = M00; mu10 = mu01 = 0; mu20 = M20 - (M10 / D) M10;
// mu02 = M02 - (M01 / D) M01; mu11 = M11 - (M10 / D) M01; with xb = M10 / D, yb = M01 / D,
// mu21 = M21 - 2 xb M11 - yb M20 + 2 xb xb M01 and mu12 = M12 - 2 yb M11 - xb M02 + 2 yb yb M10.
// (2, 2) and orders outside 0..2 throw "QelRegionCenteredMoment: it only calcules moments of
// order 0,1 and 2".
QelImage<QelReal> QelRegionCenteredMoment(const QelImage<QelLong>& labels, int p, int q);

// 4 pi A / P^2, P the label's border pixels: those whose 3 x 3 neighbourhood (the label image
// framed by one pixel of 0 in x and y) holds a smaller value than their own, that is a pixel of
// background, of the image border, or of a smaller label, each counted for its own label; P is
// at least 1. A filled 3 x 3 square gives 4 pi 9 / 64, a single pixel 4 pi.
QelImage<QelReal> QelRegionCircularity(const QelImage<QelLong>& labels);

// sqrt(1 - l2 / l1) of the eigenvalues l1 >= l2 of the centred second moments divided by A: 0 for
// a region of the same spread in every direction, 1 for a straight line. Not a number for one
// pixel and for labels without pixels (0 / 0).
QelImage<QelReal> QelRegionElongation(const QelImage<QelLong>& labels);
