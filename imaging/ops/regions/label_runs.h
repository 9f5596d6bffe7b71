// Labelling by runs, for the connectivities of the 4 and the 8 neighbours in the x-y plane: the
// same labels as the flood of `QelRegionLabel`, found by union-find over runs of true pixels in
// bands of rows on the task pool.
//
// Each band extracts its rows' runs (indexed in raster order) and joins every run with the runs
// it touches in the row above; a union keeps the smaller index as the root, so a component's
// root is its first run, the one holding its first pixel. The calling thread then joins the runs
// across the bands' borders, the roots are numbered in index order band by band, and each band
// writes its rows of labels (0 between runs). With the roots numbered in index order, every
// component gets the number the flood gives it: components in the order of their first pixels.
#pragma once

#include "imaging/core/image.h"

namespace detail {

// The true pixels of the displacements (x, y) other than the origin, as a neighbourhood that
// labelling by runs handles: 4 or 8; 0 for any other connectivity.
int RunNeighbourhood(const QelImage<QelBool>& connectivity);

// Labels every x-y plane of the image into the label image (whose region's box the image's
// region is, with the same channels, its frame already 0), planes in sweep order (channel, t,
// z), numbering from the counter on; leaves the counter one past the last label. Throws
// "RegionLabel: The label -1 can not be given", with the counter at -1, when the numbering would
// reach -1.
void LabelByRuns(const QelImage<QelBool>& image, const QelImage<QelLong>& labels, int neighbours,
                 QelLong& counter);

}  // namespace detail
