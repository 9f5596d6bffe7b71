// Bright spots cut where Otsu's criterion separates them best from the rest of the image.
//
// `QelOtsuBrightSpots` floods `image` from its regional maxima (seeds numbered as 8-connected
// components whatever the connectivity), brightest first, and builds a tree of the components
// met on the way: a `CRegionOtsu` node per seed and per meeting of two components that both
// existed above the level they meet at. A node keeps a `CLevelOtsu` record for each grey value
// it grew at (newest, lowest first) with the pixel count and value sum of its component at that
// threshold.
//
// Scoring: the root's population is the whole image; a child's is its parent's without the
// components of its siblings. For every record whose component is smaller than the population,
// the between-class variance of the split (component against the rest) is taken; a node keeps
// its best one (the higher level on a tie) and that level, or -1 when no record qualifies.
// Marking: a node wins over its subtree when its best variance is at least every descendant's
// (a tie goes to the node); a winner loses its subtree and is painted when its best variance
// reaches `threshold`. Winners are painted in pre-order with labels 1, 2, ... as the connected
// set of pixels at or above their best level around their seed pixel.
//
// The result is a long image over the image's region on a raster framed by the connectivity's
// reach, -2 in the frame, 0 off the spots. Only the tree of seed label 1 is scored and painted
// when the region falls apart under the connectivity (after one check box saying so); every
// tree is released. Trace lines on the standard output, each flushed: ">>QelOtsuBrightSpots",
// "RegionsMaxOtsu", "MarkRegionsOtsu", "DrawMarkedBrightRegionsOtsu", "<<QelOtsuBrightSpots".
// One thread. Doubles holding NaN or infinities are queued like other values and the flood
// ends.
//
// Refusals, after the entry trace: "QelMaxMeanGradientHighlights: Dimensions of the
// connectivity image are not allowed" (no origin, or several channels), "QelOtsuBrightSpots: It
// only accepts images with one channel (%d)", then those of the seed step (an empty image, a
// connectivity without a true pixel).
#pragma once

#include <utility>

#include "imaging/core/displacement.h"
#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"
#include "imaging/ops/spots/seed_labels.h"

#define QEL_OTSU_SPOT_PIXELS QelByte, QelShort, QelLong, QelReal
using QelOtsuSpotPixels = QelPixelList<QEL_OTSU_SPOT_PIXELS>;

// The component of a node at one threshold.
template <class T>
struct CLevelOtsu {
    T m_Value;
    QelLong m_Area;
    double m_Sum;
    CLevelOtsu* m_pNext;  // the next, older (higher) record
};

template <class T>
struct CRegionOtsu {
    const T* m_pIn;   // a seed pixel of the component
    QelLong* m_pLab;  // its label cell
    CRegionOtsu* m_pChild;
    CRegionOtsu* m_pSibling;
    CLevelOtsu<T>* m_pLevel;  // the records, newest (lowest value) first
    double m_BestVariance;    // -1 when no record qualifies
    T m_BestLevel;
    CSeedLabel<CRegionOtsu>* m_pFirstLabel;
    CSeedLabel<CRegionOtsu>** m_ppLabelTail;
    bool m_Marked;
    QelLong m_LabelCount;  // seed labels on the list, while the node is being built

    CRegionOtsu() = default;
    CRegionOtsu(const CRegionOtsu&) = delete;
    CRegionOtsu& operator=(const CRegionOtsu&) = delete;
    // Deletes the subtree (without recursion, however deep), then the records.
    ~CRegionOtsu() {
        detail::spot_tree::DeleteChildren(this);
        while (CLevelOtsu<T>* r = m_pLevel) {
            m_pLevel = r->m_pNext;
            delete r;
        }
    }

    // Every field but the label list's (see seed_labels.h).
    friend void SwapContents(CRegionOtsu& a, CRegionOtsu& b) {
        std::swap(a.m_pIn, b.m_pIn);
        std::swap(a.m_pLab, b.m_pLab);
        std::swap(a.m_pChild, b.m_pChild);
        std::swap(a.m_pSibling, b.m_pSibling);
        std::swap(a.m_pLevel, b.m_pLevel);
        std::swap(a.m_BestVariance, b.m_BestVariance);
        std::swap(a.m_BestLevel, b.m_BestLevel);
        std::swap(a.m_Marked, b.m_Marked);
    }
};

template <QelPixelOf<QelOtsuSpotPixels> T>
QelImage<QelLong> QelOtsuBrightSpots(const QelImage<T>& image, double threshold,
                                     const QelImage<QelBool>& connectivity);

// Best variance and level of node and every descendant; TArea and TSum are node's population.
template <QelPixelOf<QelOtsuSpotPixels> T>
void RegionsMaxOtsu(CRegionOtsu<T>* node, int TArea, double TSum);
// Marks the winners below node, deleting the subtrees they lose; returns the largest best
// variance of the subtree (0 when none is above 0).
template <QelPixelOf<QelOtsuSpotPixels> T>
double MarkRegionsOtsu(CRegionOtsu<T>* node, double threshold);
// Paints the marked nodes below node with counter, counter + 1, ...; the offsets are the
// connectivity's in the label and the image rasters.
template <QelPixelOf<QelOtsuSpotPixels> T>
void DrawMarkedBrightRegionsOtsu(const QelDisplacementArray& labOffsets,
                                 const QelDisplacementArray& imageOffsets, CRegionOtsu<T>* node,
                                 int& counter);
