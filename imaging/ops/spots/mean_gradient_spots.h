// Spots as nodes of a region tree, each cut where the mean gradient along its border is largest.
//
// `QelBrightSpots` (also exported as `QelBrightSpots2`) floods `image` from its regional maxima,
// brightest first, over R, the intersection of the regions of `image` and `gradient`;
// `QelDarkSpots` from its regional minima, darkest first; `QelSpots` floods `gradient` itself
// from its minima. Components met on the way form a tree of `CRegionMMG` nodes (one per seed, one
// per meeting of two components that both existed at other levels). A node's boundary pixels
// are its pixels that still touch a pixel of no node; each time the flood leaves a level the
// node spans, the mean gradient over them is taken, and the best mean is kept with its level
// (the first level on a tie; `QelSpots` the later one).
//
// Selection: the bright and dark forms keep a node when its best mean is at least what every
// subtree below it offers (a tie goes to the node), prune what lies below, and paint it when the
// best mean reaches `threshold`; `QelSpots` lets every leaf pick the node of largest best mean
// on its path to the root (a tie goes to the node nearer the root). The root's best mean counts
// as 0. Each chosen node is painted, in pre-order of the tree with labels 1, 2, ..., as the
// connected set around its representative pixel of pixels at or beyond its best level; later
// labels take pixels over. Only the tree holding seed label 1 is painted when R falls apart
// under the connectivity.
//
// The result is a long image over R with the flooded image's channel count on a raster framed by
// the connectivity's reach, whose frame holds -2. One thread; prints nothing. Doubles holding NaN
// or infinities are queued like other values and the flood ends.
//
// Refusals, in this order: "QelMaxMeanGradientHighlights: Dimensions of the connectivity image
// are not allowed" (a connectivity without its origin, of several channels, or whose only true
// pixel is the origin), "QelMaxMeanGradientHighlights: Different number of channels", then
// "QelBrightSpots: It only accepts images with one channel (%d)" (with "QelDarkSpots" for the
// dark form); `QelSpots` refuses "QelSpots: it don't allows multichannel gradient images" then
// "QelSpots: Dimensions of the connectivity image are not allowed"; then those of the seed step
// (an empty region, a connectivity without a true pixel).
#pragma once

#include <utility>

#include "imaging/core/displacement.h"
#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"
#include "imaging/ops/spots/seed_labels.h"

#define QEL_SPOT_PIXELS QelByte, QelShort, QelLong, QelReal
using QelSpotPixels = QelPixelList<QEL_SPOT_PIXELS>;

// A node of the tree. Deleting a node deletes its subtree (without recursion, however deep).
template <class T>
struct CRegionMMG {
    const T* m_pIn;   // representative pixel in the flooded image
    QelLong* m_pLab;  // its label cell
    T m_Level;        // the level the node was made at
    T m_CurLevel;     // the level its mean was last taken at
    CRegionMMG* m_pChild;
    CRegionMMG* m_pSibling;
    CRegionMMG* m_pParent;  // set by the selection of QelSpots
    double m_BoundarySum;   // gradient summed over the present boundary pixels
    QelLong m_BoundaryCount;
    double m_BestMean;
    T m_BestLevel;
    CSeedLabel<CRegionMMG>* m_pFirstLabel;
    CSeedLabel<CRegionMMG>** m_ppLabelTail;
    bool m_Selected;
    QelLong m_LabelCount;  // seed labels on the list, while the node is on top

    CRegionMMG() = default;
    CRegionMMG(const CRegionMMG&) = delete;
    CRegionMMG& operator=(const CRegionMMG&) = delete;
    ~CRegionMMG();

    // Every field but the label list's (see seed_labels.h).
    friend void SwapContents(CRegionMMG& a, CRegionMMG& b) {
        std::swap(a.m_pIn, b.m_pIn);
        std::swap(a.m_pLab, b.m_pLab);
        std::swap(a.m_Level, b.m_Level);
        std::swap(a.m_CurLevel, b.m_CurLevel);
        std::swap(a.m_pChild, b.m_pChild);
        std::swap(a.m_pSibling, b.m_pSibling);
        std::swap(a.m_pParent, b.m_pParent);
        std::swap(a.m_BoundarySum, b.m_BoundarySum);
        std::swap(a.m_BoundaryCount, b.m_BoundaryCount);
        std::swap(a.m_BestMean, b.m_BestMean);
        std::swap(a.m_BestLevel, b.m_BestLevel);
        std::swap(a.m_Selected, b.m_Selected);
    }
};

template <class T>
CRegionMMG<T>::~CRegionMMG() {
    detail::spot_tree::DeleteChildren(this);
}

template <QelPixelOf<QelSpotPixels> T>
QelImage<QelLong> QelBrightSpots(const QelImage<T>& image, const QelImage<QelReal>& gradient,
                                 double threshold, const QelImage<QelBool>& connectivity);
template <QelPixelOf<QelSpotPixels> T>
QelImage<QelLong> QelBrightSpots2(const QelImage<T>& image, const QelImage<QelReal>& gradient,
                                  double threshold, const QelImage<QelBool>& connectivity);
template <QelPixelOf<QelSpotPixels> T>
QelImage<QelLong> QelDarkSpots(const QelImage<T>& image, const QelImage<QelReal>& gradient,
                               double threshold, const QelImage<QelBool>& connectivity);
template <QelPixelOf<QelSpotPixels> T>
QelImage<QelLong> QelSpots(const QelImage<T>& gradient, double threshold,
                           const QelImage<QelBool>& connectivity);

// The selection of the bright and dark forms below node: returns the best mean the subtree
// offers (at least 0), deletes what a winning node prunes.
template <QelPixelOf<QelSpotPixels> T>
double MarkRegionsMMG(CRegionMMG<T>* node, double threshold);
// The selection of QelSpots below node; sets the parent links below it.
template <QelPixelOf<QelSpotPixels> T>
void MarkRegionsSpots(CRegionMMG<T>* node, double threshold);
// Paint the selected nodes below node (values at least / at most their best level) with
// counter, counter + 1, ...; the offsets are the connectivity's in the label and the image
// rasters.
template <QelPixelOf<QelSpotPixels> T>
void DrawMarkedBrightRegionsMMG(const QelDisplacementArray& labOffsets,
                                const QelDisplacementArray& imageOffsets, CRegionMMG<T>* node,
                                int& counter);
template <QelPixelOf<QelSpotPixels> T>
void DrawMarkedDarkRegionsMMG(const QelDisplacementArray& labOffsets,
                              const QelDisplacementArray& imageOffsets, CRegionMMG<T>* node,
                              int& counter);
