// The maximum mean-gradient hierarchy: segments a gradient-like image into basins. It floods the
// image from its regional minima in increasing grey order, joining basins into a tree as they
// meet, and follows for every basin the mean image value over its frontier (its pixels that
// still touch unflooded ones). Each basin of the first labelling that is still a leaf of the
// tree holding basin 1 is then painted with its own label (1, 2, ... in the walk's order) over
// the pixels reached from its seed through values up to the level where that mean was largest.
// Pixels of other trees (parts of the image not connected to basin 1) stay 0; the frame of the
// returned long image holds -2.
//
// Minima come from `QelLocalMin` under the connectivity argument, their labels from
// `QelRegionLabel` under `QelCon8` whatever the argument. The flood assumes a symmetric
// connectivity (`QelCon8`, `QelCon4`): a popped pixel with no labelled neighbour is reported
// through `KvVerifyFun` ("pRegion!=NULL", mathmorph, 3164) and stays out of every basin; a
// painting that covers more pixels than its basin's area is reported the same way
// ("pRegion->m_Area>=cnt", mathmorph, 2879). Both go on after an OK.
//
// The threshold is handed to the selection and decides nothing. The progress trace goes to the
// standard output, one level per popped pixel; its words and order are part of the behaviour.
// One thread, no tasks.
//
// Refusals, in this order: "QelMaxMediaGradientHierarchy: Dimensions of the connectivity image
// are not allowed", an empty image ("QelMax:Valor indefinido por imagen vacia"), then those of
// `QelLocalMin` (a connectivity without a true pixel).
//
// Exported for unsigned char, short, long and double (gradient_hierarchy.cpp).
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"
#include "services/kernel/kvlist.h"

#define QEL_GRADIENT_HIERARCHY_PIXELS QelByte, QelShort, QelLong, QelReal
using QelGradientHierarchyPixels = QelPixelList<QEL_GRADIENT_HIERARCHY_PIXELS>;

// A node of the basin tree: a basin of the first labelling (with a seed) or a merge node made
// where two basins met (no seed). Children are not owned; the operation keeps every node it
// makes in one owning list.
template <class T>
struct CRegionMeanGradient {
    const T* m_pIn;     // a seed pixel in the image; null in merge nodes
    QelLong* m_pLab;    // the same pixel in the label image; null in merge nodes
    int m_Area;         // pixels flooded
    T m_BestLevel;      // the level at which m_BestMeanGrad was measured
    T m_CreationLevel;  // the basin's minimum, or the level a merge node was made at
    T m_LastLevel;      // the level at which the node was last measured
    KvRefList<CRegionMeanGradient<T>> m_Children;
    double m_FrontierGradSum;  // image values over the frontier pixels
    int m_FrontierSize;        // frontier pixels
    double m_BestMeanGrad;     // the largest mean frontier value measured
    bool m_Marked;             // a leaf, to be painted
};

template <QelPixelOf<QelGradientHierarchyPixels> T>
QelImage<QelLong> QelMaxMediaGradientHierarchy(const QelImage<T>& image, double threshold,
                                               const QelImage<QelBool>& connectivity);
