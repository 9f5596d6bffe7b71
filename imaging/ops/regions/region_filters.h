// Region filters built on connected-region labelling (region_label.h): the largest region, the
// regions within an area range, and hole filling. Each is a short composition of labelling with
// pixel value counts, comparisons and look-ups, and passes on their failures (a bad connectivity
// image gives "RegionLabel: Dimensions of the connectivity image are not allowed").
#pragma once

#include "imaging/core/image.h"

// True exactly on the largest connected region of true pixels (labels 1..n, the background's
// count taken as 0); among regions of the same size, the one whose first pixel comes first in the
// sweep. An image without a true pixel gives all false.
QelImage<QelBool> QelBigRegion(const QelImage<QelBool>& image,
                               const QelImage<QelBool>& connectivity);

// True on the regions whose pixel count lies in [smallest, largest]. The background counts as a
// region of 0 pixels: a smallest area of 0 or less makes every background pixel true as well.
QelImage<QelBool> QelAreaFilter(const QelImage<QelBool>& image, int smallest, int largest,
                                const QelImage<QelBool>& connectivity);

// The image with its holes filled: the false pixels not connected, under the connectivity of the
// background, to the outside of the image (reached through a frame of one false pixel around it
// in x and y). With `QelCon4` a hole that meets the outside only at a corner stays a hole. Meant
// for one-channel, one-plane images: the background of a further channel or plane is labelled
// apart from the outside and so is filled. An empty image throws "QelAddFrame: It is not allowed
// add a frame to an empty image".
QelImage<QelBool> QelFillRegion(const QelImage<QelBool>& image,
                                const QelImage<QelBool>& connectivity);
