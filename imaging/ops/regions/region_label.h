// Connected-region labelling: every connected component of true pixels of a bool image, under a
// connectivity image, gets its own label; false pixels get 0.
//
// The connectivity is a one-channel bool image whose region holds the origin; each true pixel at
// d makes p + d a neighbour of p, as given (not made symmetric): with only (1, 0) a component is
// the run reached rightwards from its first pixel. Any extent in x, y, z and t.
//
// The result is a long image on the input's region with its channels, over a raster widened by
// the connectivity's reach whose frame holds 0 (callers walk neighbours of labels through raw
// offsets and rely on it). Components are numbered in the sweep order of their first pixels (x
// fastest, then y, z, t, channel); each channel is labelled by itself and the numbering runs on
// from one channel to the next. An image with an empty region gives an empty label image.
//
// Each component is flooded from its first pixel on a work stack (10,000 addresses at first);
// a pixel is labelled when it is pushed, so none is pushed twice.
//
// Refusals: "RegionLabel: Dimensions of the connectivity image are not allowed", a connectivity
// without a true pixel (the displacement array's message), and "RegionLabel: The label -1 can
// not be given" when the counter reaches -1, the mark of pixels not yet labelled.
#pragma once

#include "imaging/core/image.h"

// Labels from the counter on: each component takes the counter's value, which then goes up by
// one, so on return it is one past the last label given (unchanged without components). After
// a failure it keeps the value it had reached.
QelImage<QelLong> QelRegionLabel(const QelImage<QelBool>& image,
                                 const QelImage<QelBool>& connectivity, QelLong& counter);

// Labels 1..n.
QelImage<QelLong> QelRegionLabel(const QelImage<QelBool>& image,
                                 const QelImage<QelBool>& connectivity);
