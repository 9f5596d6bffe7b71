// Per-label geometry: every region of a label image measured at once. A pixel belongs to the region
// of its label when the label is above 0; every channel is swept and a pixel counts at its x, y,
// z, t whatever its channel.
//
// Each result is indexed by label: the entry of label L stands at x = L over the box x = lo..hi,
// y = z = t = 0, lo and hi the smallest and largest positive label (`QelLabelInterval`); a label
// of that range without pixels keeps the initial value given below. A label image without a
// positive label gives an empty image. Counts and coordinate sums are 32-bit integers that wrap.
// The range, `QelLabelInterval`, is a reduction of exact least and greatest labels: parts on the
// pool for a large image, one sweep on the calling thread for a small one. The measures then sweep
// the image once on the calling thread, but QelRegionMeasures2D, which takes the range part by
// part itself, measures those parts on the pool and merges their records label by label (one
// sweep when its range ran as one part).
#pragma once

#include "imaging/core/image.h"

// Channels 0..3: the mean x, y, z, t of the label's pixels, each sum divided by the count in
// double; 0.0 for a label without pixels.
QelImage<QelReal> QelRegionGravityCenter(const QelImage<QelLong>& labels);

// Seven channels: smallest x, smallest y, largest x, largest y, pixel count, sum of x, sum of y.
// A label without pixels keeps EndX, EndY, BeginX, BeginY of the label image's region (an
// inverted box) and 0, 0, 0.
QelImage<QelLong> QelRegionMeasures2D(const QelImage<QelLong>& labels);

// Largest minus smallest coordinate along one axis, at least 0 (0 for one pixel, 0 without any).
QelImage<QelLong> QelRegionSizeX(const QelImage<QelLong>& labels);
QelImage<QelLong> QelRegionSizeY(const QelImage<QelLong>& labels);
QelImage<QelLong> QelRegionSizeZ(const QelImage<QelLong>& labels);
QelImage<QelLong> QelRegionSizeT(const QelImage<QelLong>& labels);

// The sum of one coordinate over the label's pixels; 0 without any.
QelImage<QelLong> QelRegionSumX(const QelImage<QelLong>& labels);
QelImage<QelLong> QelRegionSumY(const QelImage<QelLong>& labels);
QelImage<QelLong> QelRegionSumZ(const QelImage<QelLong>& labels);
QelImage<QelLong> QelRegionSumT(const QelImage<QelLong>& labels);

// The number of the label's pixels; 0 without any.
QelImage<QelLong> QelRegionArea(const QelImage<QelLong>& labels);

// The Feret diameters of every label: at (L, k), k = 0..n-1 along y, the largest minus the
// smallest x cos a - y sin a over L's pixels, a = k (pi / n). Minus infinity for a label without
// pixels; n <= 0 gives an empty image.
QelImage<QelReal> QelRegionFeretDiameters(const QelImage<QelLong>& labels, int n);
