/*
 * Scores a binary pattern at every placement over a bool feature image, using chamfer distance
 * maps built once per call. PartialSearch holds the image's distance map and the zone's depth map.
 * It also holds the pattern points as offsets into the first map and the zone pixels with their
 * depths as offsets into the image, all counted from a placement's anchor. ForEachPlacement sweeps
 * the placements run by run and hands each anchor to a callback that fills the channels. The fast
 * form adds Flood, which marks still-undecided neighbours of a rejected placement so the sweep
 * skips them.
 */
#include "imaging/ops/pattern/partial_binary.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "imaging/core/displacement.h"
#include "imaging/core/globals.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/distance/chamfer.h"
#include "imaging/ops/pattern/placement.h"
#include "imaging/ops/pointwise/logical.h"
#include "imaging/ops/regions/work_queue.h"
#include "services/kernel/exception.h"

namespace {

constexpr QelLong Undecided = -1;
constexpr QelLong Marked = 268435455;
constexpr int HistogramBins = 250;

void Check(const QelImage<QelBool>& image, const QelImage<QelBool>& pattern,
           const QelImage<QelBool>& noPattern, int maxDistance) {
    if (image.GetCSz() != 1 || pattern.GetCSz() != 1 || noPattern.GetCSz() != 1)
        throw KvException("QelSearchBinaryPattern: only a one channel feature image are allowed");
    if (!(pattern.GetRoD().RoD() == noPattern.GetRoD().RoD()))
        throw KvException("QelSearchBinaryPattern: pattern and no parttern has differen RoD");
    if (maxDistance < 0) throw KvException("QelSearchBinaryPattern: negative maxDistance");
}

// The distance maps and offset lists of one call, and the evaluation of a placement.
class PartialSearch {
public:
    // m_AtDI is built from the member m_DI, so m_DI must stay declared before it.
    PartialSearch(const QelImage<QelBool>& image, const QelImage<QelBool>& pattern,
                  const QelImage<QelBool>& noPattern, int maxDistance)
        // 16 map units a pixel; a limit past the largest long would wrap.
        : m_Thr(static_cast<QelLong>(std::min<std::int64_t>(std::int64_t(maxDistance) * 16,
                                                            std::numeric_limits<QelLong>::max()))),
          m_DI(QelDistMap(image, QelChamferWeights)),
          m_DZ(QelDistMap(!noPattern, QelChamferWeights)),
          m_AtDI(m_DI, pattern.GetRoD()),
          m_AtImage(image, pattern.GetRoD()) {
        // Offsets of the pattern's true pixels in the distance map's raster, then rebased so they
        // count from a placement's anchor.
        m_Points.FromNonZeroPixels(m_DI.GetRaster(), pattern);
        m_AtDI.Rebase(m_Points);
        // Only pixels where the depth map is non-zero, that is the zone, are listed. Their offsets
        // are taken in the image's raster and their depths are kept as values.
        m_Zone.FromNonZeroPixels(image.GetRaster(), m_DZ);
        m_AtImage.Rebase(m_Zone);
    }

    const QelRoDRef& Region() const { return m_AtImage.Region(); }
    QelLong Thr() const { return m_Thr; }
    QelRaster DistanceView() const { return m_AtDI.ChannelView(); }
    QelRaster ImageView() const { return m_AtImage.ChannelView(); }
    const QelDisplacementArray& Points() const { return m_Points; }

    // Channels 2 and 3 at the placement whose anchor pixel of the image is at `at`.
    void Intrusion(const QelBool* at, QelLong* out, std::int64_t plane) const {
        QelLong intruders = 0;
        std::uint32_t depth = 0;
        for (const auto* e = m_Zone.GetStart(); e != m_Zone.GetEnd(); ++e)
            if (reinterpret_cast<const unsigned char*>(at)[e->offset]) {
                // A depth equal to thr is summed, not counted as an intruder.
                if (e->value > m_Thr)
                    ++intruders;
                else
                    depth += std::uint32_t(e->value);
            }
        out[2 * plane] = intruders;
        // Channel c lies c planes past channel 0. The 32-bit sum is shifted down to whole pixels:
        // depths 16 + 22 = 38 give 2.
        out[3 * plane] = static_cast<QelLong>(depth) >> 4;
    }

private:
    QelLong m_Thr;
    QelImage<QelLong> m_DI, m_DZ;
    detail::Placement m_AtDI, m_AtImage;
    QelDisplacementArray m_Points;
    QelDisplacementValueArray<QelLong> m_Zone;
};

// Calls f(out, distances, image) for every placement, each the first pixel of its run.
template <class F>
void ForEachPlacement(const PartialSearch& search, const QelImage<QelLong>& result, const F& f) {
    const QelImage<QelLong> missing = result.Channel(0);
    for (QelGenericSweep3 s(search.Region(), missing.GetRaster(), search.DistanceView(),
                            search.ImageView());
         s.GetStart1(); s.Next()) {
        auto* out = static_cast<QelLong*>(s.GetStart1());
        const auto* d = static_cast<const QelLong*>(s.GetStart2());
        const auto* b = static_cast<const QelBool*>(s.GetStart3());
        // Anchors along a run are consecutive in all three rasters, so the one index x serves the
        // output, the distance view and the image view.
        const std::ptrdiff_t n = QelRunPixels<QelLong>(out, s.GetEnd1());
        for (std::ptrdiff_t x = 0; x < n; ++x) f(out + x, d + x, b + x);
    }
}

// Marks with 268435455 the undecided placements up to `levels` four-connected steps from p,
// level by level: a null entry separates two levels in the queue.
void Flood(QelLong* p, QelLong levels, const QelDisplacementArray& neighbours,
           QelWorkQueue<QelLong*>& queue) {
    // Only undecided placements are marked and queued, so decided placements and the margin stop
    // the flood.
    const auto expand = [&](QelLong* at) {
        for (const std::int64_t* o = neighbours.GetStart(); o != neighbours.GetEnd(); ++o)
            if (at[*o] == Undecided) {
                at[*o] = Marked;
                queue.Append(at + *o);
            }
    };
    // The null put first ends level one: levels 0 or 1 mark only the direct neighbours, levels 2
    // also their neighbours, and so on.
    queue.Append(nullptr);
    expand(p);
    bool separatorLast = false;
    while (!queue.EmptyP()) {
        QelLong* at = queue.Remove();
        if (at) {
            separatorLast = false;
            expand(at);
            continue;
        }
        // Two separators in a row mean a level added nothing, so the flood is over.
        if (--levels <= 0 || separatorLast) break;
        separatorLast = true;
        queue.Append(nullptr);
    }
    // A break can leave entries behind; the reset empties the queue for the next flood.
    queue.Reset();
}

}  // namespace

QelImage<QelLong> QelSearchParcialBinaryPattern(const QelImage<QelBool>& image,
                                                const QelImage<QelBool>& pattern,
                                                const QelImage<QelBool>& noPattern,
                                                int maxDistance) {
    Check(image, pattern, noPattern, maxDistance);
    const detail::Placement placements(image, pattern.GetRoD());
    QelImage<QelLong> result(placements.Region(), 4, QelUndefinedPixels<QelLong>());
    const PartialSearch search(image, pattern, noPattern, maxDistance);
    const std::int64_t plane = result.GetRaster().GetChannelSz();
    const QelLong thr = search.Thr();
    ForEachPlacement(search, result, [&](QelLong* out, const QelLong* d, const QelBool* b) {
        QelLong missing = 0;
        std::uint32_t near = 0;
        for (const std::int64_t* o = search.Points().GetStart(); o != search.Points().GetEnd();
             ++o) {
            // A distance equal to thr counts as near, not missing.
            if (d[*o] > thr)
                ++missing;
            else
                near += std::uint32_t(d[*o]);
        }
        out[0] = missing;
        out[plane] = static_cast<QelLong>(near) >> 4;
        search.Intrusion(b, out, plane);
    });
    return result;
}

QelImage<QelLong> QelFastSearchParcialBinaryPattern(const QelImage<QelBool>& image,
                                                    const QelImage<QelBool>& pattern,
                                                    const QelImage<QelBool>& noPattern,
                                                    int maxDistance, int maxMissing,
                                                    int /*unused*/) {
    Check(image, pattern, noPattern, maxDistance);
    const detail::Placement placements(image, pattern.GetRoD());
    const QelRect margin{1, 1, 0, 0, 1, 1, 0, 0};
    // Every channel starts at -1, which is what unaccepted placements keep in channels 1 to 3.
    QelImage<QelLong> result(placements.Region(), margin, 4, Undecided);
    {
        // The margin stops every flood.
        QelImage<QelLong> missing = result.Channel(0);
        result.GetRoD().RoD().DrawOutFrame(missing, margin, Marked);
    }
    const PartialSearch search(image, pattern, noPattern, maxDistance);
    QelDisplacementArray neighbours;
    // Four-connected steps as offsets in the result's raster, margin included, applied to
    // channel-0 pointers.
    neighbours.FromNonZeroPixels(result.GetRaster(), QelCon4);
    QelWorkQueue<QelLong*> queue(10000);
    struct QueueGuard {
        QelWorkQueue<QelLong*>* q;
        ~QueueGuard() { QelFreeWorkQueue(q); }
    } guard{&queue};

    const std::int64_t plane = result.GetRaster().GetChannelSz();
    const QelLong thr = search.Thr();
    ForEachPlacement(search, result, [&](QelLong* out, const QelLong* d, const QelBool* b) {
        // A placement is skipped only when an earlier flood marked it. Placements before it in
        // raster order are already decided, so floods only reach placements still ahead.
        if (out[0] != Undecided) return;
        QelLong h[HistogramBins] = {};
        QelLong missing = 0;
        std::uint32_t near = 0;
        for (const std::int64_t* o = search.Points().GetStart(); o != search.Points().GetEnd();
             ++o) {
            const QelLong v = d[*o];
            if (v > thr) {
                ++missing;
                // Excess over thr in whole pixels: thr = 32 and v = 70 give bin 2. An excess of
                // 250 pixels or more falls in no bin.
                const QelLong j = (v - thr) >> 4;
                if (j < HistogramBins) ++h[j];
            } else {
                near += std::uint32_t(v);
            }
        }
        // Accepted placements get the same four channels as the full search.
        if (missing <= maxMissing) {
            out[0] = missing;
            out[plane] = static_cast<QelLong>(near) >> 4;
            search.Intrusion(b, out, plane);
            return;
        }
        out[0] = missing;
        // How far the placement is from acceptable: the fewest whole pixels of excess that,
        // forgiven, would bring it within maxMissing.
        QelLong reach = HistogramBins, left = missing;
        for (QelLong j = 1; j <= HistogramBins; ++j) {
            left -= h[j - 1];
            if (left <= maxMissing) {
                reach = j;
                break;
            }
        }
        // About 0.92 (reach - 1) levels: reach 2 gives 0 (still one level in Flood), reach 4 gives
        // 2838 >> 10 = 2, reach 250 gives 230.
        Flood(out, ((reach * 946) - 946) >> 10, neighbours, queue);
    });
    return result;
}
