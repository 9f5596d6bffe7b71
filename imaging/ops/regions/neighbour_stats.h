// Neighbour statistics: what happens across the borders between the labels of a label image,
// for every ordered pair of labels that touch under a connectivity image (a one-channel bool
// image whose region holds the origin; its true pixels are the displacements d from a pixel p
// to its neighbour q = p + d, taken as given, in the element's sweep order).
//
// Every value of the label image is a label here, 0 and negative values too, and the results
// cover the range of all its values: mn..mx, the smallest and the largest (`QelMinMax`; an empty
// label image throws its message). Each operation works on a copy of the labels framed by the
// connectivity's reach whose frame holds -1, so a neighbour labelled -1 (beyond the swept region,
// or a -1 inside the image) is never counted; a pixel labelled -1 still counts as an own pixel.
// Everything runs on the calling thread. Integer sums are 32-bit and wrap; the long results
// of byte and short values add them zero- and sign-extended.
//
// Every operation refuses a connectivity whose region lacks the origin or which has more than one
// channel, "<name>: Dimensions of the connectivity image are not allowed", after its own checks;
// one without a true pixel throws the displacement array's message, and an empty swept region
// the framed raster's.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_NEIGHBOUR_PIXELS QelByte, QelShort, QelLong, QelReal
using QelNeighbourPixels = QelPixelList<QEL_NEIGHBOUR_PIXELS>;
// R: long for the integer types, double for double.
template <class T, class R>
concept QelNeighbourSumPixel =
    QelPixelOf<T, QelNeighbourPixels> && std::is_same_v<R, QelSumResult<T>>;

// The label-pair matrix over x, y = mn..mx: at (a, b) the sum of value(p) + value(q) over every
// pixel p of label a and displacement d whose neighbour q has label b, on the intersection of
// the two images' regions, channel c with channel c. The diagonal is 0. Refuses unequal channel
// counts: "QelRegionNeighbourSum: Images with different number of channels are not allowed".
template <class R, QelNeighbourSumPixel<R> T>
QelImage<R> QelRegionNeighbourSum(const QelImage<QelLong>& labels, const QelImage<T>& values,
                                  const QelImage<QelBool>& connectivity);

// The label-pair matrix of border gradient strength over x, y = mn..mx: at (a, b), over the same
// pairs, |gx ux + gy uy| at q plus the same at p, with (ux, uy) = (dx, dy) / sqrt(dx^2 + dy^2)
// (the 32-bit sum of squares; a pure z or t neighbour gives NaN). The gradient has two channels,
// gx then gy; the diagonal stays 0.0. Refuses, in order, labels of more than one channel
// ("QelRegionNeighbourGradient: multichannel labeled images are not allowed") and a gradient of
// other than two ("QelRegionNeighbourGradient: It only allows gradient images with two
// channels").
template <class R, QelPixelOf<QelNeighbourPixels> T>
requires std::is_same_v<R, QelReal> QelImage<R> QelRegionNeighbourGradient(
    const QelImage<QelLong>& labels, const QelImage<T>& gradient,
    const QelImage<QelBool>& connectivity);

// Over x = mn..mx, y = 0..20: at (a, j) the sum of value(q) - value(p) over the pairs from a to
// the j-th label of a's neighbour list (`QelRegionNeighbour2`: at most 19 labels in the order
// first met, so rows 0 and 20 stay 0). Swept over the label image's own region, in its
// channels: the value image must have at least as many channels ("QelRegionNeighbourGradient2:
// Images with different number of channels are not allowed") and cover the label image's region
// ("QelRegionNeighbourGradient2: The value image does not cover the label image").
template <class R, QelNeighbourSumPixel<R> T>
QelImage<R> QelRegionNeighbourGradient2(const QelImage<QelLong>& labels, const QelImage<T>& values,
                                        const QelImage<QelBool>& connectivity);
