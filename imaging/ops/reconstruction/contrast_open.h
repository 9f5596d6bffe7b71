// The contrast-driven area opening: picks out bright structures, each at the grey level where
// the mean of its values minus their standard deviation (its contrast) is largest.
//
// The regional maxima under the connectivity (labelled as 8-connected components whatever the
// connectivity) seed one flood over the whole image in decreasing grey order. The flooded
// regions grow and merge into a tree of `CRegionContrast` nodes; a region is measured each time
// the flood reaches it at a new level, and keeps its best contrast and the level it showed it
// at. A walk of the tree holding seed 1 from its root down paints each node whose contrast
// reaches `minContrast` (the pixels above its contrast level connected to its seed, less those
// already painted) with the labels 1, 2, ... in walk order, and does not descend below it.
// `area` is accepted and not read. The result is a long image with the image's region and a
// raster framed by the connectivity's reach, whose frame holds -2.
//
// The progress traces go to the standard output; their words and order are part of the
// behaviour. A popped pixel next to no region (only a connectivity that is not symmetric makes
// one) is reported through `KvVerifyFun` ("pRegion!=NULL") and left out after an OK. One
// thread, no tasks. Doubles holding NaN or infinities give some result and always end.
//
// Refusals, in this order: "QelOpeningAreaMaxContrast: Dimensions of the connectivity image are
// not allowed", "QelOpeningAreaMaxContrast: It only accepts images with one channel (%d)", then
// those of the regional maxima (an empty image, a connectivity without a true pixel).
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"
#include "services/kernel/kvlist.h"

#define QEL_CONTRAST_OPEN_PIXELS QelByte, QelShort, QelLong, QelReal
using QelContrastOpenPixels = QelPixelList<QEL_CONTRAST_OPEN_PIXELS>;

// A node of the region tree: a seed region (with a seed pixel) or a merge node made where
// regions met (no seed). Children, newest first, are not owned; the operation keeps every node
// it makes in one owning list.
template <class T>
struct CRegionContrast {
    const T* m_pIn;      // a seed pixel in the image; null in merge nodes
    QelLong* m_pLab;     // the same pixel in the label image; null in merge nodes
    int m_Area;          // pixels of the region
    double m_Sum;        // their values
    double m_SqrSum;     // their squared values
    double m_Contrast;   // the largest contrast measured
    T m_ContrastLevel;   // the level it was measured at
    int m_ContrastArea;  // m_Area then
    T m_CreationLevel;   // the seed's value, or the level a merge node was made at
    T m_LastLevel;       // the level at which the node was last measured
    KvRefList<CRegionContrast<T>> m_Children;
};

template <QelPixelOf<QelContrastOpenPixels> T>
QelImage<QelLong> QelOpeningAreaMaxContrast(const QelImage<T>& image, int area, double minContrast,
                                            const QelImage<QelBool>& connectivity);
