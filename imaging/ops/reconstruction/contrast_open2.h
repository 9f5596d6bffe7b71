// The contrast-driven area opening judged by a second image (a gradient): picks out bright
// structures of a grey image, each at the grey level where the mean of the gradient over its
// perimeter is largest.
//
// Everything lives on W, the intersection of the image's and the gradient's regions. The
// regional maxima of the image on W (labelled as 8-connected components whatever the
// connectivity) seed one flood in decreasing grey order; the flooded regions grow and merge into
// a tree of `CRegionContrast2` nodes. A node's perimeter is its pixels that still have a
// neighbour in no region (the frame outside W counts as such). Each time the flood reaches a node
// at a new level the mean gradient over its perimeter is measured, and the node keeps its best
// mean with the lowest level its pixels had then. Where two regions meet at a level both were
// made at, they become one node (the other's children move over, the other leaves the tree).
//
// A walk of the tree holding seed 1 from its root down goes below a node when some node under it
// has a strictly better best mean; otherwise it paints the node, when its best reaches
// `minGradient`, as the pixels at or above its best level joined to its seed (less those already
// painted), with the labels 1, 2, ... in walk order. `area` is accepted and not read. The result
// is a long image on W with a raster framed by the connectivity's reach, whose frame holds -2.
// No traces; one thread, no tasks. Doubles holding NaN or infinities give some result and
// always end. Any number of neighbours is counted.
//
// Refusals, in this order: "QelOpeningAreaMaxContrast2: Dimensions of the connectivity image
// are not allowed", "QelOpeningAreaMaxContrast2: Different number of channels",
// "QelOpeningAreaMaxContrast2: It only accepts images with one channel (%d)", then those of the
// regional maxima (W empty, a connectivity without a true pixel).
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"
#include "imaging/ops/reconstruction/contrast_open.h"
#include "services/kernel/kvlist.h"

// A node of the region tree: a seed region (with a seed pixel) or a merge node made where
// regions met (no seed). Children, front first, are not owned; the operation keeps every node it
// makes in one owning list. The snapshot fields are written with every new best and read by
// nothing here.
template <class T>
struct CRegionContrast2 {
    const T* m_pIn;       // a seed pixel in the image; null in merge nodes
    QelLong* m_pLab;      // the same pixel in the label image; null in merge nodes
    int m_Area;           // pixels of the region
    double m_Sum;         // their values
    double m_SqrSum;      // their squared values
    double m_Contrast;    // the contrast (mean minus deviation) at the best level
    T m_BestLevel;        // the lowest level of the region when the best mean was measured
    T m_CreationLevel;    // the seed's value, or the level a merge node was made at
    int m_BestArea;       // m_Area at the best level
    double m_BestSum;     // m_Sum then
    double m_BestSqrSum;  // m_SqrSum then
    T m_LastLevel;        // the level at which the node was last measured
    KvRefList<CRegionContrast2<T>> m_Children;
    double m_GradSum;          // the gradient over all the node's pixels
    double m_FrontierGradSum;  // the gradient over the perimeter
    int m_FrontierSize;        // perimeter pixels
    int m_BestFrontierSize;    // m_FrontierSize at the best level
    double m_BestMeanGrad;     // the best perimeter mean measured
};

template <QelPixelOf<QelContrastOpenPixels> T>
QelImage<QelLong> QelOpeningAreaMaxContrast2(const QelImage<T>& image,
                                             const QelImage<QelReal>& gradient, int area,
                                             double minGradient,
                                             const QelImage<QelBool>& connectivity);

// The best perimeter mean of the node and every node below it: the node's own, then each
// child's in list order, the larger kept.
template <QelPixelOf<QelContrastOpenPixels> T>
double QelSubtreeBestGradient(const CRegionContrast2<T>* node);
