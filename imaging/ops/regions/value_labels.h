// Three floods over a connectivity image: labels of flat zones, regions of influence of labels,
// and the growth of a region along monotone paths of values. Each builds its result on a raster
// widened by the connectivity's reach, with a frame the flood never enters, and reaches
// neighbours by offsets without bounds tests. Every connectivity must have one channel and a
// region holding the origin; neighbours are taken within a channel.
//
// Doubles that are not a number: under value labels each such pixel is a zone of its own; as a
// label of influence it is a label (not free) and spreads; in the extensions it never passes
// the comparison, so it neither joins nor grows a region.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_VALUE_LABEL_PIXELS QelBool, QelShort, QelLong, QelReal, QelComplex
using QelValueLabelPixels = QelPixelList<QEL_VALUE_LABEL_PIXELS>;
#define QEL_INFLUENCE_PIXELS QelByte, QelShort, QelLong, QelReal
using QelInfluencePixels = QelPixelList<QEL_INFLUENCE_PIXELS>;

// Every maximal connected set of equal values gets its own label, 0, 1, ... in scan order of
// its first pixel; a long image on the image's region with its channels. Refuses a bad
// connectivity: "RegionLabel: Dimensions of the connectivity image are not allowed".
template <QelPixelOf<QelValueLabelPixels> T>
QelImage<QelLong> QelRegionValueLabel(const QelImage<T>& image,
                                      const QelImage<QelBool>& connectivity);

// The labels spread breadth-first into the free (0) pixels: each reachable free pixel takes the
// label of the nearest labelled pixel in connectivity steps (ties: the wave queued first, seeds
// in scan order). Refusal: "RegionsOfInfluence: Dimensions of the connectivity image are not
// allowed".
template <QelPixelOf<QelInfluencePixels> T>
QelImage<T> QelRegionsOfInfluence(const QelImage<T>& labels, const QelImage<QelBool>& connectivity);

// The region plus every pixel reached from it by a path whose values never decrease (Max) or
// never increase (Min), on the intersection of the two regions with the region image's
// channels. Refusals, in order: "QelExtendRegionToMax: Dimensions of the connectivity image are
// not allowed", "QelExtendRegionToMax: Images with different number of channels are not
// allowed" (QelExtendRegionToMin likewise).
template <QelPixelOf<QelInfluencePixels> T>
QelImage<QelBool> QelExtendRegionToMax(const QelImage<QelBool>& region, const QelImage<T>& values,
                                       const QelImage<QelBool>& connectivity);
template <QelPixelOf<QelInfluencePixels> T>
QelImage<QelBool> QelExtendRegionToMin(const QelImage<QelBool>& region, const QelImage<T>& values,
                                       const QelImage<QelBool>& connectivity);
