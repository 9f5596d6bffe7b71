/*
 * Finds circle centres in a two-channel vector field by testing a ring of positions around every
 * pixel. RingTable builds the ring once, grouped by angular sector with each group closed by a
 * zero-offset entry. QelSearchAcumCircles walks that whole table at each pixel, keeps the
 * strongest outward projection per sector, then trims the strong set by distance until it is tight
 * enough or too small. QelAcumCirclesCenters runs the search and writes each centre's four
 * measures into a new image.
 */
#include "imaging/ops/pattern/acum_circles.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <vector>

#include "imaging/core/convert.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/reflections/grow_array.h"
#include "services/kernel/exception.h"

namespace {

// One ring position: its offset in the image's storage, dx, dy, its distance and unit vector.
struct CRingOffset {
    // dy * rowLength + dx, added to a channel-0 pixel pointer, reaches this position; it is 0 only
    // in sector terminators.
    std::int64_t offset;
    std::int32_t dx, dy;
    // ux, uy is (dx, dy) / distance, the outward direction the field is projected on.
    double distance, ux, uy;
};

// The best ring position of a sector at one pixel.
struct CRingPoint {
    std::int32_t dx, dy;
    // value starts at -1e99, so the first finite projection of a sector always replaces it.
    double distance, ux, uy, value;
};

QelLong Truncated(double v) {
    return QelConvertPixel<QelLong>(v);
}

// A failed condition is reported to KvVerifyFun under the source "circles"; callers still guard
// the case they checked, so the code holds if the report returns.
void Verify(bool holds, const char* condition, int line) {
    if (!holds) KvVerifyFun(condition, "circles", line, nullptr);
}

// The ring flattened in sector order, each sector closed by an entry of offset 0 (no ring
// position has it: the centre is closer than R1 >= 1).
QelGrowArray<CRingOffset> RingTable(int R1, int R2, int nSectors, std::int64_t rowLength) {
    // Positions are appended in dy-then-dx order, and that order decides ties in each sector's
    // maximum.
    std::vector<KvSimpleList<CRingOffset>> pSectors(static_cast<std::size_t>(nSectors));
    unsigned count = 0;
    for (int dy = -R2; dy <= R2; ++dy)
        for (int dx = -R2; dx <= R2; ++dx) {
            const double d = std::sqrt(double(std::int64_t(dx) * dx + std::int64_t(dy) * dy));
            // Keeps the annulus R1 <= d <= R2; with R2 below R1, or negative, no position passes
            // and every sector stays empty.
            if (!(R1 <= d && d <= R2)) continue;
            const double ux = dx * (1 / d), uy = dy * (1 / d);
            // atan2 lies in (-pi, pi], so adding pi and scaling by R1 gives an arc length at
            // radius R1 in (0, 2 pi R1]. Example: R1 = 3 gives 18 sectors, and a position straight
            // left (angle pi) gets trunc(18.85) = 18, which the next line clamps to 17.
            QelLong sector = Truncated(R1 * (std::atan2(uy, ux) + 3.141592653589793));
            if (sector >= nSectors) sector = nSectors - 1;
            Verify(sector >= 0, "sector>=0", 687);
            Verify(sector < nSectors, "sector<nSectors", 688);
            if (sector < 0) continue;
            pSectors[sector].Append({dy * rowLength + dx, dx, dy, d, ux, uy});
            ++count;
        }
    // Capacity is exactly every ring position plus one terminator per sector.
    QelGrowArray<CRingOffset> table(static_cast<unsigned>(nSectors) + count);
    for (const auto& sector : pSectors) {
        Verify(!sector.EmptyP(), "!pSectors[s].EmptyP()", 703);
        for (const CRingOffset& e : sector) *table.AppendSlot() = e;
        *table.AppendSlot() = CRingOffset{0, 0, 0, 0, 0, 0};
    }
    return table;
}

}  // namespace

KvSimpleList<QelAcumCircle> QelSearchAcumCircles(const QelImage<QelReal>& image, double minValue,
                                                 double fraction, int R1, int R2,
                                                 double maxDeviation) {
    if (image.GetCSz() < 2)
        throw KvException("QelSearchAcumCircles: it only allows images with two channels");
    if (R1 < 1) throw KvException("QelSearchAcumCircles: R1 must be at least 1");
    // R1 = 1 gives 6 sectors and R1 = 5 gives trunc(31.4) = 31.
    const int nSectors = Truncated(R1 * 6.283185307179586);
    // Example: 31 sectors and fraction 0.5 need trunc(15.5) = 15 strong sectors.
    const int minCount = Truncated(nSectors * fraction);
    if (minCount < 1) throw KvException("QelSearchAcumCircles: fraction too small");

    const QelRaster& raster = image.GetRaster();
    const QelGrowArray<CRingOffset> table = RingTable(R1, R2, nSectors, raster.GetXSz());
    KvSimpleList<QelAcumCircle> result;
    QelGrowArray<CRingPoint> points(static_cast<unsigned>(nSectors));
    // Every ring position of a pixel of the shrunk region lies in the image; a negative R2 has no
    // ring, and must not widen the sweep beyond the image either.
    const QelRoDRef region = QelRoDIntersection(
        image.GetRoD(), QelRoDDisplaceSides(image.GetRoD(), R2, R2, 0, 0, -R2, -R2, 0, 0));
    std::cout << "BARRIDO" << std::endl;
    // q + S is channel 1 at the same pixel, since ring offsets are taken from channel 0.
    const std::int64_t S = raster.GetChannelSz();
    const QelImage<QelReal> channel0 = image.Channel(0);
    std::vector<const CRingPoint*> set;
    for (QelGenericSweepCoords1 sw(region, channel0.GetRaster()); sw.GetStart1(); sw.Next()) {
        std::cout << sw.GetY() << " " << std::flush;
        const auto* run = static_cast<const QelReal*>(sw.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<QelReal>(run, sw.GetEnd1());
        for (std::ptrdiff_t x = 0; x < n; ++x) {
            const QelReal* q = run + x;
            points.Clear();
            const CRingOffset* e = table.GetStart();
            // e walks the table once per pixel; the ++e in this header steps over each sector's
            // terminator.
            for (int s = 0; s < nSectors; ++s, ++e) {
                CRingPoint* best = points.AppendSlot();
                *best = CRingPoint{0, 0, 0, 0, 0, -1e99};
                for (; e->offset != 0; ++e) {
                    // The projection of the field at the ring position on the outward unit vector.
                    const double v = q[e->offset] * e->ux + q[e->offset + S] * e->uy;
                    // Strict > keeps the first position met among equal values.
                    if (v > best->value) *best = {e->dx, e->dy, e->distance, e->ux, e->uy, v};
                }
            }
            Verify(points.GetLength() <= unsigned(nSectors), "points.GetLength()<=nSectors", 760);

            set.clear();
            double sumValue = 0;
            QelLong sumDist = 0;
            for (const CRingPoint* p = points.GetStart(); p != points.GetEnd(); ++p)
                if (p->value >= minValue) {
                    set.push_back(p);
                    sumValue += p->value;
                    // The running sum is truncated at each step: distances 2.9 and 3.9 give
                    // trunc(2.9) = 2, then trunc(5.9) = 5.
                    sumDist = Truncated(sumDist + p->distance);
                }
            int kept = static_cast<int>(set.size());
            while (kept >= minCount) {
                // Example: sumDist 5 over 2 kept points gives a mean of 2.5.
                const double mean = sumDist * (1.0 / kept);
                // At least one non-null entry remains here because kept >= minCount >= 1, so worst
                // always becomes a real deviation.
                double worst = -1.0;
                std::size_t at = 0;
                // Removed points are nulled, not erased, so the scan skips them; strict > keeps
                // the first of equal deviations.
                for (std::size_t i = 0; i < set.size(); ++i)
                    if (set[i] && std::fabs(set[i]->distance - mean) > worst)
                        worst = std::fabs(set[i]->distance - mean), at = i;
                if (worst <= maxDeviation) {
                    // x is the run's start x plus the index within the run.
                    result.Append({static_cast<std::int32_t>(sw.GetX() + x), sw.GetY(), mean,
                                   double(kept) / nSectors, worst, sumValue * (1.0 / kept)});
                    break;
                }
                --kept;
                // The sum is truncated again after the removed point's distance is taken off.
                sumDist = Truncated(sumDist - set[at]->distance);
                sumValue -= set[at]->value;
                set[at] = nullptr;
            }
        }
    }
    return result;
}

QelImage<QelReal> QelAcumCirclesCenters(const QelImage<QelReal>& image, double minValue,
                                        double fraction, int R1, int R2, double maxDeviation) {
    // Four channels, all 0 where no centre is written.
    QelImage<QelReal> result(image.GetRoD(), 4, 0.0);
    std::cout << "Buscar circulos" << std::endl;
    KvSimpleList<QelAcumCircle> circles =
        QelSearchAcumCircles(image, minValue, fraction, R1, R2, maxDeviation);
    std::cout << "FIN Buscar circulos" << std::endl;
    for (const QelAcumCircle& c : circles) {
        // A region without the plane z = 0, t = 0 has nowhere to hold them.
        if (!image.GetRoD().InP(c.x, c.y, 0, 0)) continue;
        result(c.x, c.y, 0, 0, 0) = c.radius;
        result(c.x, c.y, 0, 0, 1) = c.fraction;
        result(c.x, c.y, 0, 0, 2) = c.meanResponse;
        result(c.x, c.y, 0, 0, 3) = c.maxDeviation;
    }
    circles.Clear();
    return result;
}
