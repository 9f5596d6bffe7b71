// The feature record of one kept region of the colour-distance seeded reflections: label, size,
// seed colour, the frontier series of its growth at the cut, colour statistics of its pixels,
// and three measures comparing its seed with the seeds of the regions it touches. Records are
// plain (they live in a `QelArray`); each record's neighbour labels are kept beside it, one set
// per record, in the same order.
//
// The table handed back to the caller has one column per record and one row per numeric field,
// in the order of the fields below (integers as doubles).
#pragma once

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "imaging/core/array.h"
#include "imaging/core/image.h"
#include "imaging/ops/reflections/seed_heap_growth.h"

// S is the seed colour's type: the input's bytes as int32, or linear colour as double.
template <class S = std::int32_t>
struct QelSeedRegionRecord {
    std::int32_t m_Label;
    std::int32_t m_Area;
    S m_MaxR;
    S m_MaxG;
    S m_MaxB;
    double m_MeanRegionR;
    double m_MeanRegionG;
    double m_MeanRegionB;
    double m_MeanRegionSat;
    double m_StdDevRegionDistance;
    std::int32_t m_FrontierSize;
    double m_MeanFrontierDistance;
    double m_StandarDeviationFrontierDistance;
    double m_MinFrontierDistance;
    double m_MeanGrad;
    double m_StandarDeviationGrad;
    double m_MinGrad;
    double m_MaxGrad;
    double m_MeanNeighboursSeedDiference;
    double m_MaxNeighboursSeedDiference;
    double m_MinNeighboursSeedDiference;
};

namespace detail::seed_region {

constexpr int TableRows = 21;

using NeighbourSet = std::set<std::int32_t>;

// The record at the cut: label, kept size, seed colour and the frontier at step area.
template <class S>
void MakeRecord(QelSeedRegionRecord<S>& r, QelLong label, int area, const S (&seed)[3],
                const seed_heap::Step& s) {
    r = QelSeedRegionRecord<S>{};
    r.m_Label = std::int32_t(label);
    r.m_Area = area;
    r.m_MaxR = seed[0];
    r.m_MaxG = seed[1];
    r.m_MaxB = seed[2];
    r.m_FrontierSize = s.frontierSize;
    r.m_MeanFrontierDistance = s.meanFrontierDistance;
    r.m_StandarDeviationFrontierDistance = s.sdFrontierDistance;
    r.m_MinFrontierDistance = s.minFrontierDistance;
    r.m_MeanGrad = s.meanGrad;
    r.m_StandarDeviationGrad = s.sdGrad;
    r.m_MinGrad = s.minGrad;
    r.m_MaxGrad = s.maxGrad;
}

// Labels the first area accepted pixels of g and fills r's colour statistics from them. The
// channel sums are integers for integer colours (64-bit, so no count of pixels overflows them).
template <class S, class C>
void CommitRegion(QelSeedRegionRecord<S>& r, const seed_heap::HeapGrowth<C>& g, int area,
                  QelLong label) {
    using Sum = std::conditional_t<std::is_integral_v<C>, std::int64_t, double>;
    Sum sum[3] = {0, 0, 0};
    double sat = 0.0, dist = 0.0, dist2 = 0.0;
    const auto* p = g.pixels.GetStart();
    for (int i = 0; i < area; ++i) {
        *p[i].labelPixel = label;
        const C* c = p[i].colourPixel;
        const C c0 = c[0], c1 = c[g.stride], c2 = c[2 * g.stride];
        sum[0] += c0;
        sum[1] += c1;
        sum[2] += c2;
        const C mx = std::max(c0, std::max(c1, c2));
        const C mn = std::min(c0, std::min(c1, c2));
        if (mx > 0) sat += 1.0 - double(mn) / double(mx);
        const double e0 = g.seed[0] - double(c0), e1 = g.seed[1] - double(c1),
                     e2 = g.seed[2] - double(c2);
        const double d2 = e0 * e0 + e1 * e1 + e2 * e2;
        dist += std::sqrt(d2);
        dist2 += d2;
    }
    const double w = 1.0 / area;
    r.m_MeanRegionR = double(sum[0]) * w;
    r.m_MeanRegionG = double(sum[1]) * w;
    r.m_MeanRegionB = double(sum[2]) * w;
    r.m_MeanRegionSat = sat * w;
    r.m_StdDevRegionDistance = std::sqrt(std::max(0.0, dist2 * w - (dist * w) * (dist * w)));
}

// The distance of a record's seed colour to the reference colour.
template <class S>
double ReferenceDistance(const QelSeedRegionRecord<S>& r, const double (&ref)[3]) {
    const double d0 = ref[0] - double(r.m_MaxR), d1 = ref[1] - double(r.m_MaxG),
                 d2 = ref[2] - double(r.m_MaxB);
    return std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
}

// Fills every record's neighbour set from the finished label image: in sweep order, each pixel
// labelled 1 .. N enters every other label 1 .. N among its 8 neighbours (background, frame
// and any other value take no part); then the three seed measures against the reference
// colour. A record without neighbours gets r - 0/0, r + 1e99 and r - 1e99.
template <class S>
void NeighbourPass(QelArray<QelSeedRegionRecord<S>>& records, std::vector<NeighbourSet>& sets,
                   const QelImage<QelLong>& labels, const double (&ref)[3]) {
    const QelLong n = QelLong(records.GetLength());
    std::int64_t off[8];
    seed_flood::Con8Offsets(labels.GetRaster(), off);
    for (QelGenericSweepCoords1 s(labels.GetRoD(), labels.GetRaster()); s.GetStart1(); s.Next()) {
        const auto* l = static_cast<const QelLong*>(s.GetStart1());
        const std::ptrdiff_t count = QelRunPixels<QelLong>(l, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < count; ++k) {
            const QelLong lp = l[k];
            if (lp < 1 || lp > n) continue;
            for (int i = 0; i < 8; ++i) {
                const QelLong lq = l[k + off[i]];
                if (lq != lp && lq >= 1 && lq <= n) sets[std::size_t(lp - 1)].insert(lq);
            }
        }
    }
    for (QelLong i = 0; i < n; ++i) {
        double sum = 0.0, count = 0.0, largest = -1e99, smallest = 1e99;
        for (const std::int32_t j : sets[std::size_t(i)]) {
            const double e = ReferenceDistance(records[j - 1], ref);
            sum += e;
            count += 1.0;
            largest = std::max(largest, e);
            smallest = std::min(smallest, e);
        }
        QelSeedRegionRecord<S>& r = records[i];
        const double own = ReferenceDistance(r, ref);
        r.m_MeanNeighboursSeedDiference = own - sum / count;
        r.m_MaxNeighboursSeedDiference = own - largest;
        r.m_MinNeighboursSeedDiference = own - smallest;
    }
}

// Field row of record r (0 .. 20).
template <class S>
double Field(const QelSeedRegionRecord<S>& r, int row) {
    switch (row) {
        case 0:
            return r.m_Label;
        case 1:
            return r.m_Area;
        case 2:
            return double(r.m_MaxR);
        case 3:
            return double(r.m_MaxG);
        case 4:
            return double(r.m_MaxB);
        case 5:
            return r.m_MeanRegionR;
        case 6:
            return r.m_MeanRegionG;
        case 7:
            return r.m_MeanRegionB;
        case 8:
            return r.m_MeanRegionSat;
        case 9:
            return r.m_StdDevRegionDistance;
        case 10:
            return r.m_FrontierSize;
        case 11:
            return r.m_MeanFrontierDistance;
        case 12:
            return r.m_StandarDeviationFrontierDistance;
        case 13:
            return r.m_MinFrontierDistance;
        case 14:
            return r.m_MeanGrad;
        case 15:
            return r.m_StandarDeviationGrad;
        case 16:
            return r.m_MinGrad;
        case 17:
            return r.m_MaxGrad;
        case 18:
            return r.m_MeanNeighboursSeedDiference;
        case 19:
            return r.m_MaxNeighboursSeedDiference;
        default:
            return r.m_MinNeighboursSeedDiference;
    }
}

// The table: column x holds record x, rows 0 .. 20 its fields; no record gives the empty box
// x = 0 .. -1.
template <class S>
QelImage<QelReal> Table(const QelArray<QelSeedRegionRecord<S>>& records) {
    const int n = int(records.GetLength());
    QelImage<QelReal> out(QelRect{0, 0, 0, 0, n - 1, TableRows - 1, 0, 0}, 1, 0.0);
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < TableRows; ++y) out(x, y, 0, 0, 0) = Field(records[x], y);
    return out;
}

}  // namespace detail::seed_region
