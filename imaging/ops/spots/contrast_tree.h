// The component tree of the bright structures of an image with the contrast along each
// component's border, and the bright spots chosen by contrast times area over it.
//
// `QelBrightSpotsGen` floods `image` over R, the intersection of its region and `contrast`'s,
// from its regional maxima (seeds numbered as 8-connected components whatever the
// connectivity), brightest first (component_flood.h). Every component met is a `CRegionGen`
// node holding its pixel count, value sums and, over its border pixels (those that still touch
// a pixel of no component), the value sums and the sum of the contrast image. A node's component
// is the connected set of pixels at or above `m_Level` around `m_pIn`; counts and sums cover
// the whole component. `labels` is replaced by the label image (R on a raster framed by the
// connectivity's reach, -2 in the frame, elsewhere the seed label the pixel joined). Returns the
// tree of seed label 1 (parents set, selections cleared), which the caller deletes; when R falls
// apart under the connectivity one check box says so and the other trees are released. Traces
// ">>QelBrightSpotsGen" and "<<QelBrightSpotsGen" on the standard output, each flushed.
//
// `QelBrightSpotsContrast` takes the 3 x 3 dilation of the image minus the image as contrast,
// scores each node by its pixel count times its mean border contrast, selects a node whose
// score reaches the threshold and its ancestors' scores and is not below what its subtree's
// selections total (`RegionGenSelect`), and paints the selected nodes in pre-order with labels
// 1, 2, ... (a descendant painted later takes its pixels over). It shows the image, the labels
// in colour and each label's mean contrast in a window titled "QelBrightSpotsContrast" and
// returns the label image, 0 off the spots. One thread; every walk runs without recursion.
//
// Refusals of `QelBrightSpotsGen`, after the entry trace and before `labels` is touched:
// "QelBrightSpotsGen: Dimensions of the connectivity image are not allowed" (no origin, several
// channels), "QelBrightSpotsGen: Different number of channels", "QelBrightSpotsGen: It only
// accepts images with one channel (%d)", then those of the seed step (an empty intersection, a
// connectivity without a true pixel).
#pragma once

#include <utility>

#include "imaging/core/displacement.h"
#include "imaging/core/image.h"
#include "imaging/ops/spots/seed_labels.h"

template <class T>
struct CRegionGen {
    T m_Level;
    QelLong m_NPixels;
    double m_Sum;
    double m_Sum2;
    QelLong m_NBorder;
    double m_BorderSum;
    double m_BorderSum2;
    double m_BorderContrast;
    const T* m_pIn;   // a seed pixel of the component
    QelLong* m_pLab;  // its label cell
    CRegionGen* m_pChild;
    CRegionGen* m_pSibling;
    CRegionGen* m_pParent;
    double m_MeanContrast;  // set by RegionGenMeanContrast
    CSeedLabel<CRegionGen>* m_pFirstLabel;
    CSeedLabel<CRegionGen>** m_ppLabelTail;
    bool m_Selected;
    QelLong m_Label;       // set when a selected node is painted
    QelLong m_LabelCount;  // seed labels on the list, while the node is being built

    CRegionGen() = default;
    CRegionGen(const CRegionGen&) = delete;
    CRegionGen& operator=(const CRegionGen&) = delete;
    // Deletes the subtree (without recursion, however deep).
    ~CRegionGen() { detail::spot_tree::DeleteChildren(this); }

    // The flood's steps (component_flood.h).
    void Seed(T v) { m_Level = v; }
    void AddPixel(T v, double contrast, bool border) {
        const double square = static_cast<double>(int{v} * int{v});
        ++m_NPixels;
        m_Sum += v;
        m_Sum2 += square;
        if (!border) return;
        ++m_NBorder;
        m_BorderSum += v;
        m_BorderSum2 += square;
        m_BorderContrast += contrast;
    }
    void LeaveBorder(T v, double contrast) {
        --m_NBorder;
        m_BorderSum -= v;
        m_BorderSum2 -= static_cast<double>(int{v} * int{v});
        m_BorderContrast -= contrast;
    }
    void CopyCounts(const CRegionGen& o) {
        m_NPixels = o.m_NPixels;
        m_Sum = o.m_Sum;
        m_Sum2 = o.m_Sum2;
        m_NBorder = o.m_NBorder;
        m_BorderSum = o.m_BorderSum;
        m_BorderSum2 = o.m_BorderSum2;
        m_BorderContrast = o.m_BorderContrast;
    }
    void AddCounts(const CRegionGen& o) {
        m_NPixels += o.m_NPixels;
        m_Sum += o.m_Sum;
        m_Sum2 += o.m_Sum2;
        m_NBorder += o.m_NBorder;
        m_BorderSum += o.m_BorderSum;
        m_BorderSum2 += o.m_BorderSum2;
        m_BorderContrast += o.m_BorderContrast;
    }

    // Every field but the label list's (see seed_labels.h).
    friend void SwapContents(CRegionGen& a, CRegionGen& b) {
        std::swap(a.m_Level, b.m_Level);
        std::swap(a.m_NPixels, b.m_NPixels);
        std::swap(a.m_Sum, b.m_Sum);
        std::swap(a.m_Sum2, b.m_Sum2);
        std::swap(a.m_NBorder, b.m_NBorder);
        std::swap(a.m_BorderSum, b.m_BorderSum);
        std::swap(a.m_BorderSum2, b.m_BorderSum2);
        std::swap(a.m_BorderContrast, b.m_BorderContrast);
        std::swap(a.m_pIn, b.m_pIn);
        std::swap(a.m_pLab, b.m_pLab);
        std::swap(a.m_pChild, b.m_pChild);
        std::swap(a.m_pSibling, b.m_pSibling);
        std::swap(a.m_pParent, b.m_pParent);
        std::swap(a.m_MeanContrast, b.m_MeanContrast);
        std::swap(a.m_Selected, b.m_Selected);
        std::swap(a.m_Label, b.m_Label);
    }
};

// Exported for T = R = unsigned char.
template <class T, class R>
CRegionGen<T>* QelBrightSpotsGen(const QelImage<T>& image, const QelImage<R>& contrast,
                                 QelImage<QelLong>& labels, const QelImage<QelBool>& connectivity);
// Exported for T = unsigned char.
template <class T>
QelImage<QelLong> QelBrightSpotsContrast(const QelImage<T>& image, double threshold,
                                         const QelImage<QelBool>& connectivity);

// Mean border contrast of node and every descendant (not a number without border pixels).
template <class T>
void RegionGenMeanContrast(CRegionGen<T>* node);
// Selects below node: a node scoring s = pixels x mean contrast is selected when s reaches t
// and its ancestors' scores (the t its children get is the larger of s and t) and the total
// its children return is at most s (a tie to the node); it returns s, else that total.
template <class T>
double RegionGenSelect(CRegionGen<T>* node, double t);
// Paints the selected nodes below node in pre-order with counter, counter + 1, ...; the
// offsets are the connectivity's in the label and the image rasters.
template <class T>
void RegionGenPaint(const QelDisplacementArray& labelOffsets,
                    const QelDisplacementArray& imageOffsets, CRegionGen<T>* node, int& counter);
// The largest painted label among the selected nodes below node, 0 when none.
template <class T>
int RegionGenMaxLabel(CRegionGen<T>* node);
// Entry m_Label of table (x from 0) = the mean contrast of every selected node below node.
template <class T>
void RegionGenFillTable(CRegionGen<T>* node, QelImage<QelReal>& table);
// The mean contrasts by painted label (x 0 to the largest label, 0 where none), truncated.
template <class T>
QelImage<QelLong> RegionGenContrastTable(CRegionGen<T>* root);
// Clears the selection of node and its subtree and points every child at its parent.
template <class T>
void RegionGenResetSelection(CRegionGen<T>* node);
