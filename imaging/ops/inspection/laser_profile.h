// A measured laser profile written into one row of a resampled image, whose pixel i stands for
// the position i x scale (world millimetres, for instance). Runs on the calling thread.
//
// The profile holds, for every column x of its region, at z = t = 0 in channel 0: a position p
// in row 0 (below -1e80 for a column without measurement, which is skipped) and a value in
// row 1. A measured column followed by a measured one (position q) fills the pixels from
// i0 = floor(p x (1/scale) + 0.5) to i1 = floor(q x (1/scale) + 0.5), both included, in either
// direction, with the value interpolated linearly at i x scale (the column's own value where
// q = p). Any other measured column writes one pixel, floor(p / scale + 0.5), with its value:
// a plain division there, which may round to another pixel than the product above. Only pixels
// (i, row, 0, 0) of the output's region are written, channel 0; later columns overwrite earlier
// ones, and pixels no column reaches keep their value. An index that is NaN writes nothing (nor
// does a walk with such an end); an infinite index or one beyond int lies outside the row, and
// a walk towards it writes the part of the row it crosses.
//
// "QelDrawLaserProfile: the profile needs rows 0 and 1" when a non-empty profile's region does
// not hold rows 0 and 1 at z = t = 0.
#pragma once

#include "imaging/core/image.h"

void QelDrawLaserProfile(QelImage<QelReal>& output, const QelImage<QelReal>& profile, double scale,
                         int row);
