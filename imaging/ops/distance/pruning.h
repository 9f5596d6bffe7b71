// Clean-up of skeletons.
//
// `QelPruning`: on a one-pixel-wide skeleton, the end branches are traced from their end points
// (the last end point found first) and erased when they are shorter than factor times dist at
// the pixel where the trace stopped, next to the rest of the skeleton. Steps count 1 along the
// axes and 1.4142135623730951 on the diagonals. A pixel with more than two 8-neighbour runs is a
// junction, where traces stop. A curve without junction is traced from one end to the other; its
// second end then finds the chain traced already (length 0) and erases the whole curve whenever
// dist times factor is positive there. dist must cover the skeleton's box and both must be one
// channel: "QelPruning: the distance image does not cover the skeleton", "QelPruning: it don't
// allow multichannel images", before any work.
//
// `QelThinningReal`: thins the pixels of a double image holding 0 < v < 100 with eleven fixed
// 3x3 masks, each pass deciding every pixel on the image as the previous pass left it (as a sweep
// reading one image and writing the other would), cycle after cycle until a cycle removes
// nothing; "modificado" is written (and flushed) after every cycle that removed something. After
// the first cycle a pass examines only the pixels next to a removal of the last eleven passes,
// the only ones it can decide otherwise, so a thin curve eaten from its ends costs a few pixels
// per cycle instead of the whole image. Values of 100 and above, 0 and negative values never
// change, the non-zero ones counting as object around the others. The result is one channel over
// in's region, on a raster framed by one pixel holding 100.0. A multi-channel in is refused by
// the copy into it.
//
// Both run on the calling thread.
#pragma once

#include "imaging/core/image.h"

QelImage<QelBool> QelPruning(const QelImage<QelBool>& skeleton, const QelImage<QelReal>& dist,
                             double factor);
QelImage<QelReal> QelThinningReal(const QelImage<QelReal>& in);
