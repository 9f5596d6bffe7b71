/*
 * Finds bright spots by cutting each branch of the byte image's level-set tree at a histogram
 * valley, then painting the chosen nodes into a label image. QelBrightSpotsValley builds the tree
 * and its label image, clears the labels, and passes the root to RegionLSValleyHistograms. That
 * pass analyses each leaf and records the choice in the tree itself, through m_Selected and m_Thr
 * on one node of the branch. RegionLSPaint reads only those two fields, so it must run after the
 * histogram pass. The optional book gets one page per analysed leaf and is handed to a detached
 * window.
 */
#include "imaging/ops/spots/valley_spots.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>

#include "imaging/core/globals.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/arith/compare.h"
#include "imaging/ops/drawing/compose.h"
#include "imaging/ops/drawing/display.h"
#include "imaging/ops/regions/region_label.h"
#include "imaging/ops/regions/region_tree.h"
#include "imaging/ops/regions/work_stack.h"
#include "services/book/kvdisplay.h"
#include "services/book/kvgraphbook.h"
#include "services/book/kvgraphbookimage.h"
#include "services/book/kvgraphbookprimitives.h"
#include "services/kernel/exception.h"

namespace {

using Node = CRegionLS<QelByte>;
using Histogram = std::array<QelLong, 256>;

// The branch histogram of a leaf: its records, then each ancestor's, a later record of a value
// replacing an earlier one.
Histogram BranchHistogram(const Node* leaf) {
    // Bins that no node of the branch records stay zero.
    Histogram h{};
    for (const Node* x = leaf; x != nullptr; x = x->m_pParent)
        for (const CLevelLS<QelByte>* r = x->m_pLevel; r != nullptr; r = r->m_pNext)
            h[r->m_Value] = r->m_Area;
    return h;
}

// The valley threshold of a histogram, before it is moved to a populated bin; 1 when no
// candidate was accepted (bins 1 to 254 all empty).
int ValleyThreshold(const Histogram& h) {
    // Every ratio is at least 0, so a candidate equal to the starting best still reaches the
    // distance tie-break below.
    double bestRatio = 0;
    double bestDistance = std::numeric_limits<double>::lowest();
    int thr = -1;
    for (int t = 1; t < 255; ++t) {
        // Class sums in 64 bits: a 32-bit moment overflows past 8 M pixels of one branch.
        std::int64_t maxL = 0, sumL = 0, momL = 0, maxR = 0, sumR = 0, momR = 0;
        for (int i = 0; i < t; ++i) {
            if (h[i] > maxL) maxL = h[i];
            sumL += h[i];
            momL += std::int64_t{h[i]} * i;
        }
        for (int i = t; i < 255; ++i) {
            if (h[i] > maxR) maxR = h[i];
            sumR += h[i];
            momR += std::int64_t{h[i]} * i;
        }
        // The ratio of the weaker class peak to the candidate's own bin, which counts as 1 when it
        // is 0 or 1. For example, maxL = 500, maxR = 300 and h[t] = 10 give 30; with h[t] = 0 they
        // give 300.
        const double r = static_cast<double>(maxL < maxR ? maxL : maxR) /
                         static_cast<double>(h[t] > 1 ? h[t] : 1);
        // Candidates below the best ratio are skipped; equal ones fall through to the distance
        // test.
        if (!(r >= bestRatio)) continue;
        // An empty class has a mean that is not a number: then, as whenever the first distance
        // is not strictly smaller, the second one counts.
        const double dl = t - static_cast<double>(momL) / static_cast<double>(sumL);
        const double dr = static_cast<double>(momR) / static_cast<double>(sumR) - t;
        const double d = dl < dr ? dl : dr;
        if (r > bestRatio) {
            thr = t;
            bestRatio = r;
            bestDistance = d;
        } else {
            // On a tie, thr moves only for a strictly larger distance, so the first of equal
            // candidates is kept. bestDistance still takes d whenever it is not smaller, including
            // when either value is NaN.
            if (d > bestDistance) thr = t;
            if (!(bestDistance > d)) bestDistance = d;
        }
    }
    return thr < 0 ? 1 : thr;
}

// The page of a leaf: the histogram, the threshold and the seed's component over the image.
void AddPage(KvGraphBook& book, const Node* leaf, const Histogram& h, int thr,
             const QelImage<QelByte>& image) {
    const QelBasePoint<int> seed = image.GetRaster().AddressCoord(leaf->m_pIn);
    char title[64];
    std::snprintf(title, sizeof title, "Histograma de (%d,%d) Thr=%d", seed.x, seed.y, thr);
    KvGraphPage* page = book.NewPage(title, nullptr, false, true);

    auto plot = std::make_unique<KvGEPolyLine>(256, KvGLineStyle::Default);
    // Counts are shown divided by 4 and capped at 800; 3200 / 4 is exactly 800, so the cap joins
    // the scaled curve. For example, 2000 plots at 500 and 5000 plots at 800.
    for (int i = 0; i < 256; ++i) plot->Put(i, h[i] < 3200 ? h[i] / 4 : 800);
    // The plot is released into the page; this function no longer deletes it.
    page->PushBack(plot.release());
    page->PushBack(new KvGELine(thr, 0, thr, 800, KvGLineStyle(255, 1, 0), false, false));

    // The 8-connected components of pixels at or above thr; the seed's label then picks out its
    // own component for the overlay.
    const QelImage<QelLong> parts = QelRegionLabel(image >= static_cast<QelByte>(thr), QelCon8);
    const QelLong part = parts(seed.x, seed.y, seed.z, seed.t, 0);
    QelImage<QelByte> overlay =
        QelOverlay<QelByte>(image, QelPointEqual<QelLong>(parts, part), 0, 255, 0, 0.25);
    const QelRoDRef& r = overlay.GetRoD();
    // A 7 x 7 square centred on the seed, clipped to the overlay's region by InP.
    for (int y = seed.y - 3; y <= seed.y + 3; ++y)
        for (int x = seed.x - 3; x <= seed.x + 3; ++x) {
            if (!r.InP(x, y, seed.z, seed.t)) continue;
            overlay.SetPixel(x, y, seed.z, seed.t, 0, 255);
            overlay.SetPixel(x, y, seed.z, seed.t, 1, 0);
            overlay.SetPixel(x, y, seed.z, seed.t, 2, 0);
        }

    // The same pixels with the region moved to begin at (0, 0).
    const int bx = r.BeginX(), by = r.BeginY();
    // The region is translated to start at the origin, and the raster is moved by the same amount,
    // so the view still addresses the same pixels.
    const QelRoDRef moved(r.RoD().Translate(-bx, -by, 0, 0));
    QelRaster view = overlay.GetRaster();
    view.SubMP(QelBasePoint<int>{bx, by, 0, 0});
    const QelImage<QelByte> shifted(moved, view);
    std::unique_ptr<KvImage> picture(QelImageToKvImage(shifted));
    // The picture is placed 260 units right, clear of the 256-bin plot. EndY is passed before
    // BeginY.
    page->PushFront(new KvGEEImage(moved.BeginX() + 260, moved.EndY(), moved.EndX() + 260,
                                   moved.BeginY(), picture.release()));
}

}  // namespace

void RegionLSValleyHistograms(CRegionLS<QelByte>* node, const QelImage<QelByte>& image,
                              KvGraphBook* book) {
    detail::region_tree::WalkLinked(node, [&](Node* leaf) {
        if (leaf->m_pChild != nullptr) return true;
        const Histogram h = BranchHistogram(leaf);
        // The threshold then climbs to the next non-empty bin. It stops at 255 even if that bin is
        // empty too.
        int thr = ValleyThreshold(h);
        while (h[thr] == 0 && thr < 255) ++thr;
        // Only the nearest node up the branch whose level records contain thr is selected. If no
        // node holds it, this leaf selects nothing.
        for (Node* x = leaf; x != nullptr; x = x->m_pParent) {
            bool holds = false;
            for (const CLevelLS<QelByte>* r = x->m_pLevel; r != nullptr && !holds; r = r->m_pNext)
                holds = r->m_Value == thr;
            if (holds) {
                // RegionLSPaint reads these two fields: it paints this node's pixels that are at
                // or above m_Thr.
                x->m_Selected = true;
                x->m_Thr = static_cast<QelByte>(thr);
                break;
            }
        }
        if (book != nullptr) AddPage(*book, leaf, h, thr, image);
        return false;
    });
}

void RegionLSPaint(const QelDisplacementArray& labelOffsets,
                   const QelDisplacementArray& imageOffsets, CRegionLS<QelByte>* node,
                   int& counter) {
    // Pixels already holding another label, or 0, can be taken over; negative label pixels are
    // never overwritten.
    detail::spot_tree::PaintChosen<QelByte>(
        labelOffsets, imageOffsets, node, counter, true, detail::spot_tree::PaintChecks{3332, 3333},
        [](Node* x) { return x->m_Selected; }, [](QelByte v, Node* x) { return v >= x->m_Thr; },
        [](QelLong l, QelLong label) { return l != label && l >= 0; });
}

QelImage<QelLong> QelBrightSpotsValley(const QelImage<QelByte>& image, double /*unused*/,
                                       const QelImage<QelBool>& connectivity) {
    QelImage<QelLong> result;
    // The builder fills result and returns the tree root, which this unique_ptr now deletes.
    std::unique_ptr<Node> root(QelBrightSpotsLevelSetsByte(image, result, connectivity));
    // The builder's labels are cleared, so only nodes painted below carry a label.
    result.SetPixels(QelLong{0});

    auto book = std::make_unique<KvGraphBook>(true);
    // This pass must come before RegionLSPaint, because it sets the fields that painting reads.
    RegionLSValleyHistograms(root.get(), image, book.get());
    detail::ShowBookDetached(std::move(book), "Histogramas", "Histogramas", -1, -1, -1, -1, false,
                             true);

    QelDisplacementArray labOffsets, inOffsets;
    // Offsets are built once per raster, since the label and image rasters each need their own
    // memory offsets for the same neighbours.
    labOffsets.FromNonZeroPixels(result.GetRaster(), connectivity);
    inOffsets.FromNonZeroPixels(image.GetRaster(), connectivity);
    // Labels start at 1, so 0 is left for unpainted pixels.
    int counter = 1;
    RegionLSPaint(labOffsets, inOffsets, root.get(), counter);
    return result;
}
