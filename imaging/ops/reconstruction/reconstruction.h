// Morphological reconstruction of a marker under a mask, with the neighbourhood given by a
// connectivity image (a one-channel bool image whose region holds the origin; each true pixel
// at d makes p + d a neighbour of p: `QelCon8`, `QelCon4`, or a 3-D or 4-D neighbourhood).
//
// `QelRecons` is the reconstruction by dilation: min(marker, mask) dilated again and again, each
// time capped by the mask, until nothing changes. `QelNegRecons` is the reconstruction by
// erosion: max(marker, mask) eroded again and again, each time floored by the mask. Each channel
// is reconstructed by itself; bool pixels compare as 0 and 1 (the minimum is an and, the maximum
// an or).
//
// The result lives on the intersection of the marker's and the mask's regions, with the
// marker's channel count, over a raster widened by the connectivity's reach. Its frame holds the
// frame value: false, 0, -32768, the 32-bit minimum or minus infinity for `QelRecons`, the
// marker's largest value (`QelMax`) for `QelNegRecons`. An empty intersection gives an empty
// image.
//
// Method (one thread, no tasks): a raster scan and an anti-raster scan, each pixel taking the
// best of its already visited neighbours within its mask, then a propagation from a stack of the
// pixels the backward scan found able to change a later neighbour. A pixel that has already
// reached its mask (is at or beyond it) is never changed. Doubles: a NaN pixel is never changed
// and changes nothing. Bool images under `QelCon8` or `QelCon4` (any 3 x 3 connectivity of the
// eight or the four neighbours) are flood-filled along rows instead, with the same result.
//
// Refusals, in this order: "QelRecons: the images have diferent number of channels",
// "QelRecons: Dimensions of the connectivity image are not allowed" ("QelNegRecons: ..." for
// the erosion), a connectivity without a true pixel (the displacement array's message), and for
// `QelNegRecons` an empty marker ("QelMax:Valor indefinido por imagen vacia").
//
// Exported for bool, unsigned char, short, long and double (reconstruction_inst_*.cpp).
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_RECONS_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal
using QelReconsPixels = QelPixelList<QEL_RECONS_PIXELS>;

template <QelPixelOf<QelReconsPixels> T>
QelImage<T> QelRecons(const QelImage<T>& marker, const QelImage<T>& mask,
                      const QelImage<QelBool>& connectivity);

template <QelPixelOf<QelReconsPixels> T>
QelImage<T> QelNegRecons(const QelImage<T>& marker, const QelImage<T>& mask,
                         const QelImage<QelBool>& connectivity);
