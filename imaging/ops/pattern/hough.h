// The generalised Hough transform: a pattern located under translation and rotation by voting.
// Pattern and image are vector fields, two-channel images holding a direction (for instance a
// gradient's x and y components) at every edge pixel; a pixel whose two components are both
// zero carries no vector. Every pattern pixel (x, y) with a vector of direction theta is kept,
// in the pattern's sweep order, as the vector to the origin (-x, -y) rotated by -theta, with
// -theta; every image pixel with a vector of direction beta then votes once per kept entry for
// the origin it implies and for the rotation beta - theta in n bins (origin_votes.h). The
// result counts votes over the image's x-y box and the bins 0..n-1 on z; its maxima give the
// pattern's position and rotation. Only x and y take part (pixels of other planes vote with
// their x and y); the number of votes is the product of the two vector counts, none selected
// by direction.
//
// Refusals: "GeneralizedHoughTransform: only a two channel feature image is allowed" (image,
// then pattern), then "GeneralizedHoughTransform: the number of angle bins must be at least 1".
// Runs on the calling thread. Exported for unsigned char, short, long and double
// (hough_inst.cpp).
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_HOUGH_PIXELS QelByte, QelShort, QelLong, QelReal
using QelHoughPixels = QelPixelList<QEL_HOUGH_PIXELS>;

template <QelPixelOf<QelHoughPixels> T>
QelImage<QelLong> GeneralizedHoughTransform(const QelImage<T>& image, const QelImage<T>& pattern,
                                            int n);
