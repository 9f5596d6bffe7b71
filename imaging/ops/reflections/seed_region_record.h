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
#include <iostream>
#include <ostream>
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
    // An empty region (area 0) gets not-a-number means and deviation: only a negative rounding
    // result is clamped.
    const double w = 1.0 / area;
    r.m_MeanRegionR = double(sum[0]) * w;
    r.m_MeanRegionG = double(sum[1]) * w;
    r.m_MeanRegionB = double(sum[2]) * w;
    r.m_MeanRegionSat = sat * w;
    const double variance = dist2 * w - (dist * w) * (dist * w);
    r.m_StdDevRegionDistance = std::sqrt(variance < 0.0 ? 0.0 : variance);
}

// The distance of a record's seed colour to the reference colour.
template <class S>
double ReferenceDistance(const QelSeedRegionRecord<S>& r, const double (&ref)[3]) {
    const double d0 = ref[0] - double(r.m_MaxR), d1 = ref[1] - double(r.m_MaxG),
                 d2 = ref[2] - double(r.m_MaxB);
    return std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
}

// Whether background has a record of its own in the neighbour pass.
//  - Excluded: record L is entry L - 1; only labels 1 .. N take part, on either side; every
//    record gets the measures, and an empty set gives r - 0/0, r + 1e99 and r - 1e99.
//  - ZeroRecord: entry 0 is the background's record (label 0) and record L is entry L; every
//    label 0 .. N - 1 takes part, so background collects its neighbours into entry 0 and a
//    region that touches background gets 0 in its set. Entry 0 keeps its zero measures, and an
//    empty set gives zeros.
// The frame, and any label that names no record, never take part.
enum class Background { Excluded, ZeroRecord };

// Fills every record's neighbour set from the finished label image, in sweep order with the 8
// neighbours of each pixel, then the three seed measures against the reference colour, walking
// each set in ascending label order.
template <class S>
void NeighbourPass(QelArray<QelSeedRegionRecord<S>>& records, std::vector<NeighbourSet>& sets,
                   const QelImage<QelLong>& labels, const double (&ref)[3],
                   Background background = Background::Excluded) {
    const bool zero = background == Background::ZeroRecord;
    const QelLong first = zero ? 0 : 1;
    const QelLong last = first + QelLong(records.GetLength()) - 1;
    std::int64_t off[8];
    seed_flood::Con8Offsets(labels.GetRaster(), off);
    // The label last entered into each set: along a border the same pair comes again and
    // again, and this spares the set's search for it.
    std::vector<QelLong> lastEntered(records.GetLength(), first - 1);
    for (QelGenericSweepCoords1 s(labels.GetRoD(), labels.GetRaster()); s.GetStart1(); s.Next()) {
        const auto* l = static_cast<const QelLong*>(s.GetStart1());
        const std::ptrdiff_t count = QelRunPixels<QelLong>(l, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < count; ++k) {
            const QelLong lp = l[k];
            if (lp < first || lp > last) continue;
            QelLong& entered = lastEntered[std::size_t(lp - first)];
            for (int i = 0; i < 8; ++i) {
                const QelLong lq = l[k + off[i]];
                if (lq == lp || lq == entered || lq < first || lq > last) continue;
                sets[std::size_t(lp - first)].insert(lq);
                entered = lq;
            }
        }
    }
    const QelLong n = QelLong(records.GetLength());
    for (QelLong i = zero ? 1 : 0; i < n; ++i) {
        QelSeedRegionRecord<S>& r = records[i];
        const NeighbourSet& set = sets[std::size_t(i)];
        if (zero && set.empty()) {
            r.m_MeanNeighboursSeedDiference = 0.0;
            r.m_MaxNeighboursSeedDiference = 0.0;
            r.m_MinNeighboursSeedDiference = 0.0;
            continue;
        }
        double sum = 0.0, count = 0.0, largest = -1e99, smallest = 1e99;
        for (const std::int32_t j : set) {
            const double e = ReferenceDistance(records[j - first], ref);
            sum += e;
            count += 1.0;
            largest = std::max(largest, e);
            smallest = std::min(smallest, e);
        }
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

// Whether the record print shows the record labelled label: debugLabel itself, or with a
// negative -M every label up to M (background's record 0 among them).
inline bool PrintsRecord(QelLong debugLabel, std::int32_t label) {
    return debugLabel != 0 &&
           (label == debugLabel || (debugLabel < 0 && label <= -std::int64_t(debugLabel)));
}

// The record's 21 fields, one "name=value" line each in row order; integers as integers, the
// seed colour in its own type.
template <class S>
void PrintRecord(std::ostream& os, const QelSeedRegionRecord<S>& r) {
    os << "m_Label=" << r.m_Label << std::endl;
    os << "m_Area=" << r.m_Area << std::endl;
    os << "m_MaxR=" << r.m_MaxR << std::endl;
    os << "m_MaxG=" << r.m_MaxG << std::endl;
    os << "m_MaxB=" << r.m_MaxB << std::endl;
    os << "m_MeanRegionR=" << r.m_MeanRegionR << std::endl;
    os << "m_MeanRegionG=" << r.m_MeanRegionG << std::endl;
    os << "m_MeanRegionB=" << r.m_MeanRegionB << std::endl;
    os << "m_MeanRegionSat=" << r.m_MeanRegionSat << std::endl;
    os << "m_StdDevRegionDistance=" << r.m_StdDevRegionDistance << std::endl;
    os << "m_FrontierSize=" << r.m_FrontierSize << std::endl;
    os << "m_MeanFrontierDistance=" << r.m_MeanFrontierDistance << std::endl;
    os << "m_StandarDeviationFrontierDistance=" << r.m_StandarDeviationFrontierDistance
       << std::endl;
    os << "m_MinFrontierDistance=" << r.m_MinFrontierDistance << std::endl;
    os << "m_MeanGrad=" << r.m_MeanGrad << std::endl;
    os << "m_StandarDeviationGrad=" << r.m_StandarDeviationGrad << std::endl;
    os << "m_MinGrad=" << r.m_MinGrad << std::endl;
    os << "m_MaxGrad=" << r.m_MaxGrad << std::endl;
    os << "m_MeanNeighboursSeedDiference=" << r.m_MeanNeighboursSeedDiference << std::endl;
    os << "m_MaxNeighboursSeedDiference=" << r.m_MaxNeighboursSeedDiference << std::endl;
    os << "m_MinNeighboursSeedDiference=" << r.m_MinNeighboursSeedDiference << std::endl;
}

// The table: column x holds record x, rows 0 .. 20 its fields; no record gives the empty box
// x = 0 .. -1. With a debugLabel, each record that PrintsRecord selects is printed on the
// standard output stream as its column is written.
template <class S>
QelImage<QelReal> Table(const QelArray<QelSeedRegionRecord<S>>& records, QelLong debugLabel = 0) {
    const int n = int(records.GetLength());
    QelImage<QelReal> out(QelRect{0, 0, 0, 0, n - 1, TableRows - 1, 0, 0}, 1, 0.0);
    for (int x = 0; x < n; ++x) {
        for (int y = 0; y < TableRows; ++y) out(x, y, 0, 0, 0) = Field(records[x], y);
        if (PrintsRecord(debugLabel, records[x].m_Label)) PrintRecord(std::cout, records[x]);
    }
    return out;
}

}  // namespace detail::seed_region
