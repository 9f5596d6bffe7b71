// Bright spots of a byte image, each regional maximum cut at the deepest valley of the
// histogram of its branch of the level-set tree (level_sets.h).
//
// `QelBrightSpotsValley` builds the tree with `QelBrightSpotsLevelSetsByte` (its "Labels"
// window and trace lines included), then for every leaf, in pre-order: the branch histogram
// (the level records of the leaf and its ancestors, an ancestor's record of a value replacing
// the leaf's); the valley threshold among 1..254, the candidate whose bin is lowest relative to
// the smaller of the two class peaks (left bins below it, right bins from it to 254), ties going
// to the larger distance from the nearer class mean, then to the first; the threshold raised to
// the next populated bin (never past 255); the first node up the branch holding that value is
// selected with it. Each leaf gets a page "Histograma de (x,y) Thr=t" in a display book with its
// y axis up: the histogram (counts / 4, 800 from 3200 on), the threshold as a red line and, to
// the right of the plot (x + 260), the component of the seed at that threshold in green over
// the image with a red 7 x 7 square on the seed. The book is shown in a window "Histogramas"
// that is left to the user. The selected nodes are painted, in pre-order with labels 1, 2, ...,
// as the connected set of pixels at or above their threshold around their seed, later labels
// taking pixels over; the rest of the region is 0 and the frame -2. The double argument is not
// read. One thread.
//
// Refusals: those of `QelBrightSpotsLevelSetsByte`.
#pragma once

#include "imaging/core/displacement.h"
#include "imaging/core/image.h"
#include "imaging/ops/spots/level_sets.h"

class KvGraphBook;

QelImage<QelLong> QelBrightSpotsValley(const QelImage<QelByte>& image, double unused,
                                       const QelImage<QelBool>& connectivity);

// The per-leaf analysis below node (a page for each leaf in book when there is one).
void RegionLSValleyHistograms(CRegionLS<QelByte>* node, const QelImage<QelByte>& image,
                              KvGraphBook* book);
// Paints the selected nodes below node with counter, counter + 1, ...; the offsets are the
// connectivity's in the label and the image rasters.
void RegionLSPaint(const QelDisplacementArray& labelOffsets,
                   const QelDisplacementArray& imageOffsets, CRegionLS<QelByte>* node,
                   int& counter);
