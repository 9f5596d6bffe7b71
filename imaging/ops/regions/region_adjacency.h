// Region adjacency: how the regions of a label image touch each other under a connectivity image
// (a one-channel bool image whose region holds the origin; its true pixels, in raster order, are
// the displacements d from a pixel p to its neighbour p + d, as given, not made symmetric).
//
// Each operation works on a private copy of the label image framed by the connectivity's reach,
// so neighbours are read through raw offsets; the frame holds 0 for the external frontier and -1
// for the others. A neighbour holding -1 (the frame, or a -1 inside the image) is never counted,
// so pixels beyond the image border count for nothing. Every pixel of the region is visited,
// in every channel, whatever its value. Everything runs on the calling thread.
//
// Every operation first refuses a connectivity whose region lacks the origin or which has more
// than one channel: "<name>: Dimensions of the connectivity image are not allowed" with the
// operation's name; then one without a true pixel (the displacement array's message). An empty
// label image makes the three pair operations fail in `QelMinMax` ("QelMinMax:Valor indefinido
// por imagen vacia").
#pragma once

#include "imaging/core/image.h"

// Per positive label, over x = lo..hi (`QelLabelInterval`): the number of pixels outside the
// label (background or another label) with a neighbour in it; a pixel touching a region through
// several neighbours counts once for it. No positive label: an empty image.
QelImage<QelLong> QelRegionExtFrontierArea(const QelImage<QelLong>& labels,
                                           const QelImage<QelBool>& connectivity);

// Over x = mn..mx, y = mn..mx, the smallest and largest values of the image (background and
// negative values included): at (a, b) the number of pairs of a pixel of value a and a
// displacement reaching a neighbour of value b; 0 on the diagonal.
QelImage<QelLong> QelRegionNeighbour(const QelImage<QelLong>& labels,
                                     const QelImage<QelBool>& connectivity);

// The neighbour lists, over x = mn..mx, y = 0..20: column a holds in row 0 how many distinct
// neighbour values a has listed, in rows 1..19 those values in the order first met in the sweep;
// a 20th and later new neighbours are left out, and row 20 stays 0.
QelImage<QelLong> QelRegionNeighbour2(const QelImage<QelLong>& labels,
                                      const QelImage<QelBool>& connectivity);

// Over the same box: at (a, k), k = 1..19, the number of pixel-displacement pairs from a to the
// neighbour in row k of a's list of `QelRegionNeighbour2`; row 0 stays 0.
QelImage<QelLong> QelRegionNeighbourFrontier2(const QelImage<QelLong>& labels,
                                              const QelImage<QelBool>& connectivity);
