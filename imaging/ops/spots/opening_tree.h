// The component tree of the bright structures of an image with the gradient summed along each
// component's border, and the area-bounded opening by mean border gradient over it.
//
// `QelBrightSpotsMGOA` floods `image` over its region from its regional maxima, numbered as
// components under the connectivity itself, brightest first (component_flood.h). Every
// component met is a `CRegionMGOA` node with its peak value, pixel count and the gradient
// summed over its border pixels (those that still touch a pixel of no component); a node's
// component is the connected set of pixels at or above `m_Level` around `m_pIn`. `labels` is
// replaced by the label image (the region on a raster framed by the connectivity's reach, -2 in
// the frame, elsewhere the seed label the pixel joined). Returns the tree of seed label 1
// (parents set, selections cleared), which the caller deletes; the trees of other seeds, left
// when the region falls apart under the connectivity, are released. Prints nothing.
//
// `QelMaxGradOpeningArea` cuts both images to their common region, gives each node whose pixel
// count lies in [minArea, maxArea] its mean border gradient (others the lowest finite double),
// selects bottom-up every node whose mean is at least the average of what its children return
// and reaches `threshold`, and paints the topmost selected nodes with labels 1, 2, ... in
// pre-order. The result is a long image over the common region, framed (-2), 0 off the spots.
// One thread; every walk runs without recursion.
//
// Refusals: `QelBrightSpotsMGOA` "QelBrightSpotsMGOA: the gradient image does not cover the
// image" (a gradient whose region or channels do not reach over the image's), then those of
// the seed step ("LocalMax: Dimensions of the connectivity image are not allowed", an empty
// image). `QelMaxGradOpeningArea` "QelMaxGradOpeningArea: Dimensions of the connectivity image
// are not allowed" (no origin, several channels), then "QelMaxGradOpeningArea: mutichannel
// images are not allowed" (the image, then the gradient), then those of the seed step.
//
// Exported for T = unsigned char, short, long, double with R = long or double (gradients are
// read as doubles).
#pragma once

#include <utility>

#include "imaging/core/displacement.h"
#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"
#include "imaging/ops/spots/seed_labels.h"

#define QEL_OPENING_TREE_PIXELS QelByte, QelShort, QelLong, QelReal
using QelOpeningTreePixels = QelPixelList<QEL_OPENING_TREE_PIXELS>;
#define QEL_OPENING_TREE_GRADIENTS QelLong, QelReal
using QelOpeningTreeGradients = QelPixelList<QEL_OPENING_TREE_GRADIENTS>;

template <class T, class R>
struct CRegionMGOA {
    T m_Max;  // the component's largest value
    T m_Level;
    QelLong m_NPixels;
    QelLong m_NBorder;
    double m_BorderGrad;
    const T* m_pIn;   // a seed pixel of the component
    QelLong* m_pLab;  // its label cell
    CRegionMGOA* m_pChild;
    CRegionMGOA* m_pSibling;
    CRegionMGOA* m_pParent;
    double m_MeanGrad;  // set by RegionMGOAMeanGradient
    CSeedLabel<CRegionMGOA>* m_pFirstLabel;
    CSeedLabel<CRegionMGOA>** m_ppLabelTail;
    bool m_Selected;
    QelLong m_Label;       // set when the node is painted
    QelLong m_LabelCount;  // seed labels on the list, while the node is being built

    CRegionMGOA() = default;
    CRegionMGOA(const CRegionMGOA&) = delete;
    CRegionMGOA& operator=(const CRegionMGOA&) = delete;
    // Deletes the subtree (without recursion, however deep).
    ~CRegionMGOA() { detail::spot_tree::DeleteChildren(this); }

    // The flood's steps (component_flood.h).
    void Seed(T v) { m_Max = m_Level = v; }
    void AddPixel(T, double gradient, bool border) {
        ++m_NPixels;
        if (!border) return;
        ++m_NBorder;
        m_BorderGrad += gradient;
    }
    void LeaveBorder(T, double gradient) {
        --m_NBorder;
        m_BorderGrad -= gradient;
    }
    void CopyCounts(const CRegionMGOA& o) {
        m_Max = o.m_Max;
        m_NPixels = o.m_NPixels;
        m_NBorder = o.m_NBorder;
        m_BorderGrad = o.m_BorderGrad;
    }
    void AddCounts(const CRegionMGOA& o) {
        if (o.m_Max > m_Max) m_Max = o.m_Max;
        m_NPixels += o.m_NPixels;
        m_NBorder += o.m_NBorder;
        m_BorderGrad += o.m_BorderGrad;
    }

    // Every field but the label list's (see seed_labels.h).
    friend void SwapContents(CRegionMGOA& a, CRegionMGOA& b) {
        std::swap(a.m_Max, b.m_Max);
        std::swap(a.m_Level, b.m_Level);
        std::swap(a.m_NPixels, b.m_NPixels);
        std::swap(a.m_NBorder, b.m_NBorder);
        std::swap(a.m_BorderGrad, b.m_BorderGrad);
        std::swap(a.m_pIn, b.m_pIn);
        std::swap(a.m_pLab, b.m_pLab);
        std::swap(a.m_pChild, b.m_pChild);
        std::swap(a.m_pSibling, b.m_pSibling);
        std::swap(a.m_pParent, b.m_pParent);
        std::swap(a.m_MeanGrad, b.m_MeanGrad);
        std::swap(a.m_Selected, b.m_Selected);
        std::swap(a.m_Label, b.m_Label);
    }
};

template <QelPixelOf<QelOpeningTreePixels> T, QelPixelOf<QelOpeningTreeGradients> R>
CRegionMGOA<T, R>* QelBrightSpotsMGOA(const QelImage<T>& image, const QelImage<R>& gradient,
                                      QelImage<QelLong>& labels,
                                      const QelImage<QelBool>& connectivity);
template <QelPixelOf<QelOpeningTreePixels> T, QelPixelOf<QelOpeningTreeGradients> R>
QelImage<QelLong> QelMaxGradOpeningArea(const QelImage<T>& image, const QelImage<R>& gradient,
                                        int minArea, int maxArea, double threshold,
                                        const QelImage<QelBool>& connectivity);

// Mean border gradient of node and every descendant whose pixel count lies in [minArea,
// maxArea] (bounds included); the lowest finite double for the others.
template <QelPixelOf<QelOpeningTreePixels> T, QelPixelOf<QelOpeningTreeGradients> R>
void RegionMGOAMeanGradient(CRegionMGOA<T, R>* node, int minArea, int maxArea);
// Selects bottom-up below node: a leaf when its mean reaches t; an inner node when its mean m
// is not below a, the average of what its children return, and reaches t. Returns m for a
// leaf, else the larger of m and a.
template <QelPixelOf<QelOpeningTreePixels> T, QelPixelOf<QelOpeningTreeGradients> R>
double RegionMGOASelect(CRegionMGOA<T, R>* node, double t);
// Paints the topmost selected nodes below node in pre-order with counter, counter + 1, ...; the
// offsets are the connectivity's in the label and the image rasters.
template <QelPixelOf<QelOpeningTreePixels> T, QelPixelOf<QelOpeningTreeGradients> R>
void RegionMGOAPaint(const QelDisplacementArray& labelOffsets,
                     const QelDisplacementArray& imageOffsets, CRegionMGOA<T, R>* node,
                     int& counter);
// Clears the selection of node and its subtree and points every child at its parent.
template <QelPixelOf<QelOpeningTreePixels> T, QelPixelOf<QelOpeningTreeGradients> R>
void RegionMGOAResetSelection(CRegionMGOA<T, R>* node);
