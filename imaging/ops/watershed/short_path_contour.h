// Shortest-path contour closing: the unlabelled pixels (0) of a label image divided among its
// regions (labels > 0), with dividing contours (-1) drawn along least-cost paths over an image
// whose values are the costs of stepping into its pixels. Negative labels are obstacles: never
// crossed, never changed.
//
// It works in passes. A raster scan finds a seed: an unlabelled pixel whose west (else north)
// neighbour has a positive label A; the seed takes A. A Euclidean distance flood from there
// finds a pixel touching another region; the chain of flood predecessors from it back to the
// seed is the cut. Least accumulated cost is propagated from the cut through the unlabelled
// band (recording each pixel's predecessor); then the regions grow into the band, greatest cost
// first, and where two different regions meet, the least-cost chain from the meeting pixel back
// to the cut becomes contour. A flood that meets no other region labels only its seed, and the
// scan goes on with the next row. Distances, costs and predecessors persist across passes.
//
// The result lies on the intersection of the two regions (labels first), one channel, sharing
// a work image's raster: input labels other than 0 unchanged; a pixel of label 0 ends with a
// positive label, -1 or 0 (never reached).
//
// Checks, in order: "QelShortPathContour: Images with different number of channels are not
// allowed"; "QelShortPathContour: only allows two dimensional images" (the intersection spans
// more than one z or t plane, or none); "QelShortPathContour: Negative values are not allowed"
// for any image value below 0 (minus infinity included) on the intersection, since negative
// step costs would be lowered by turns without end; then the work images' own: an intersection
// empty in x or y cannot be framed, and labels of several channels do not fit the one-channel
// label plane ("out of channel range"). A NaN step cost never improves a pixel.
//
// Runs on the calling thread. Exported for unsigned char, short, 32-bit long and double.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_SHORT_PATH_PIXELS QelByte, QelShort, QelLong, QelReal
using QelShortPathPixels = QelPixelList<QEL_SHORT_PATH_PIXELS>;

template <QelPixelOf<QelShortPathPixels> T>
QelImage<QelLong> QelShortPathContour(const QelImage<QelLong>& labels, const QelImage<T>& image);
