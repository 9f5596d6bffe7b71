// The level-set tree of the bright structures of an image.
//
// From the regional maxima (seeds numbered as 8-connected components whatever the
// connectivity), the image is flooded downwards in grey order; every connected component of an
// upper level set that the flood meets is a `CRegionLS` node, whose `CLevelLS` records count
// how many pixels of each value joined it (newest, lowest value first). Leaves are the seeds;
// a node is made where two components that both existed above the level they meet at come
// together, and a component that meets another at a level below its own history becomes a
// child. So the pixels of a node's subtree at or above one of its record values v are the
// connected set of pixels at or above v around `m_pIn`.
//
// `QelBrightSpotsLevelSetsByte` floods through one first-in first-out queue per grey level
// (`QelLevelQueue`), `QelBrightSpotsLevelSets<T>` through the pixel heap (pixel_heap.h), whose
// tie rules decide among pixels of one value. Both replace `labels` with the label image (the
// image's region on a raster framed by the connectivity's reach: -2 in the frame, elsewhere the
// seed label that flooded the pixel), show it in colour in an image window titled "Labels"
// (the Byte form with the input after it), and write ">>" and "<<" trace lines with their name
// on the standard output. The tree of seed label 1 is returned, parents set and selections
// cleared; the caller deletes its root, which releases it all (without recursion, however deep).
// Trees of other seeds, left when the region falls apart under the connectivity, are released.
// One thread. Doubles holding NaN or infinities are queued like other values and the flood
// ends.
//
// Refusals, after the entry trace and before `labels` is touched: "QelBrightSpotsLevelSets:
// Dimensions of the connectivity image are not allowed" (both forms: a connectivity without its
// origin, of several channels, or whose only true pixel is the origin), then "<name>: It only
// accepts images with one channel (%d)", then those of the seed step (an empty image, a
// connectivity without a true pixel).
#pragma once

#include <utility>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"
#include "imaging/ops/spots/seed_labels.h"

#define QEL_LEVEL_SET_PIXELS QelByte, QelShort, QelLong, QelReal
using QelLevelSetPixels = QelPixelList<QEL_LEVEL_SET_PIXELS>;

// How many pixels of one value joined a node.
template <class T>
struct CLevelLS {
    T m_Value;
    QelLong m_Area;
    CLevelLS* m_pNext;  // the next, older (higher) record
};

template <class T>
struct CRegionLS {
    const T* m_pIn;   // a seed pixel of the subtree
    QelLong* m_pLab;  // its label cell
    CRegionLS* m_pChild;
    CRegionLS* m_pSibling;
    CRegionLS* m_pParent;   // set once the tree is finished
    CLevelLS<T>* m_pLevel;  // the records, newest (lowest value) first
    T m_Thr;                // the valley threshold chosen for the node (valley_spots.h)
    CSeedLabel<CRegionLS>* m_pFirstLabel;
    CSeedLabel<CRegionLS>** m_ppLabelTail;
    bool m_Selected;
    QelLong m_LabelCount;  // seed labels on the list, while the node is being built

    CRegionLS() = default;
    CRegionLS(const CRegionLS&) = delete;
    CRegionLS& operator=(const CRegionLS&) = delete;
    // Deletes the subtree, then the records.
    ~CRegionLS() {
        detail::spot_tree::DeleteChildren(this);
        while (CLevelLS<T>* r = m_pLevel) {
            m_pLevel = r->m_pNext;
            delete r;
        }
    }

    // Every field but the label list's (see seed_labels.h).
    friend void SwapContents(CRegionLS& a, CRegionLS& b) {
        std::swap(a.m_pIn, b.m_pIn);
        std::swap(a.m_pLab, b.m_pLab);
        std::swap(a.m_pChild, b.m_pChild);
        std::swap(a.m_pSibling, b.m_pSibling);
        std::swap(a.m_pParent, b.m_pParent);
        std::swap(a.m_pLevel, b.m_pLevel);
        std::swap(a.m_Thr, b.m_Thr);
        std::swap(a.m_Selected, b.m_Selected);
    }
};

CRegionLS<QelByte>* QelBrightSpotsLevelSetsByte(const QelImage<QelByte>& image,
                                                QelImage<QelLong>& labels,
                                                const QelImage<QelBool>& connectivity);
template <QelPixelOf<QelLevelSetPixels> T>
CRegionLS<T>* QelBrightSpotsLevelSets(const QelImage<T>& image, QelImage<QelLong>& labels,
                                      const QelImage<QelBool>& connectivity);

// Clears the selection of node and its subtree and points every child at its parent.
template <QelPixelOf<QelLevelSetPixels> T>
void RegionLSResetSelection(CRegionLS<T>* node);
