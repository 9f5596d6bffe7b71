// Connected-region labelling: every connected component of true pixels of a bool image, under a
// connectivity image, gets its own label; false pixels get 0. Also the label images' helpers:
// renumbering to 1..k, the range of positive labels and pseudo-colours for display.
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
// Under the 4 or the 8 neighbours of the x-y plane (`QelCon4`, `QelCon8`, or any connectivity
// with the same displacements) the components are found by union-find over runs of true pixels,
// in bands of rows on the task pool (label_runs.h); under any other, each component is flooded
// from its first pixel on a work stack (10,000 addresses at first), a pixel labelled when it is
// pushed, so none is pushed twice. Both give the same labels.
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

// The positive values renumbered 1, 2, ... in ascending order of the old values; 0 and negative
// values are kept. A look-up over the range of values that occur (`QelPixelValueCnt`, then
// `QelLut` with default 0), so an empty image fails in the count ("QelMinMax:Valor indefinido
// por imagen vacia"). One channel only: "QelRelabel: It only accepts label images with one
// channel (%d)" otherwise.
QelImage<QelLong> QelRelabel(const QelImage<QelLong>& labels);

// The smallest and the largest positive value over every pixel and channel; (1, 0), an empty
// range, when there is none. The per-label measures index their results over this range.
void QelLabelInterval(const QelImage<QelLong>& labels, QelLong& smallest, QelLong& largest);

// Pseudo-colours: a three-channel byte image on the labels' region (channels red, green, blue).
// Label L takes entry (L - smallest) modulo 10,002 of a fixed table of distinct colours (smallest
// over every value, negative ones included); when the values span 0, label 0 is black. The table
// starts (181, 201, 148), (65, 205, 5), (9, 104, 3) and ends black. An empty image throws
// "QelMax:Valor indefinido por imagen vacia"; one channel only, as `QelRelabel`.
QelImage<QelByte> QelLabelColor(const QelImage<QelLong>& labels);
