// The weighted and gradient accumulations QelDilateWMAcum, QelDilateWMAcum2, QelDilateGradAcum.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/core/sweep.h"
#include "imaging/ops/morphology/accumulate.h"
#include "imaging/ops/morphology/accumulate_groups.h"
#include "imaging/ops/morphology/window_geometry.h"
#include "imaging/ops/stats/extrema.h"
#include "services/kernel/exception.h"
#include "services/platform/cpu.h"

// Orders records by ascending group for qsort. The two compares return -1, 0 or 1 without a
// subtraction that could overflow.
int QelCompareGroups(const void* a, const void* b) {
    const std::int32_t ga = static_cast<const QelGroupEntry*>(a)->group;
    const std::int32_t gb = static_cast<const QelGroupEntry*>(b)->group;
    return (ga > gb) - (ga < gb);
}

namespace detail {
namespace {

// The selections' order of doubles: IEEE total order (-0 below +0, NaN beyond the infinity of
// its sign), so the k-th smallest is one value whatever the selection's path.
inline std::int64_t TotalKey(double v) {
    const auto bits = std::bit_cast<std::int64_t>(v);
    // Negative doubles have their 63 low bits flipped, so a larger magnitude gives a smaller key,
    // while positive doubles keep their bits. Example: -0 (bits INT64_MIN) becomes -1, just below
    // +0 at 0. The map is one-to-one on bit patterns, so equal keys mean the same double.
    return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

// The k-th smallest (from 0) of the n values at v, which are reordered.
inline double Select(double* v, int n, int k) {
    // nth_element puts the k-th smallest in the TotalKey order at v[k] and moves the other values
    // around it.
    std::nth_element(v, v + k, v + n, [](double a, double b) { return TotalKey(a) < TotalKey(b); });
    return v[k];
}

// Along a piece of n pixels: out[i] = the k-th smallest (from 0) of the count rows' keys at
// i, given as the value of the same row. A row's rank is the number of rows whose key comes
// before its own, equal keys of earlier rows counting as before, so exactly one row has rank
// k and its key is the k-th smallest. No branch depends on the pixels: the loops vectorise.
template <class Key>
inline void RankSelect(const Key* const* keys, const double* const* values, int count, int k,
                       std::ptrdiff_t n, std::int64_t* rank, double* out) {
    // Example with count 3, k 1 and keys 3, 1, 3 at a pixel: row 0 has rank 1 (only row 1 is
    // smaller, and row 2's equal key comes later), row 1 has rank 0, and row 2 has rank 2, so row
    // 0's value is taken.
    for (int q = 0; q < count; ++q) {
        const Key* mine = keys[q];
        std::fill(rank, rank + n, std::int64_t{0});
        for (int r = 0; r < count; ++r) {
            const Key* other = keys[r];
            if (r < q)
                for (std::ptrdiff_t i = 0; i < n; ++i) rank[i] += other[i] <= mine[i];
            else if (r > q)
                for (std::ptrdiff_t i = 0; i < n; ++i) rank[i] += other[i] < mine[i];
        }
        const double* v = values[q];
        // Only the row of rank k changes out[i]. Exactly one row has that rank, so each out[i] is
        // written once and out needs no starting value.
        for (std::ptrdiff_t i = 0; i < n; ++i) out[i] = rank[i] == k ? v[i] : out[i];
    }
}

// Storage offset of the shift (x, y, z, t) in the raster.
inline std::int64_t OffsetOf(const QelRaster& raster, std::int64_t x, std::int64_t y,
                             std::int64_t z, std::int64_t t) {
    // x is taken with step 1 and the other axes with the raster's steps.
    return x + y * AxisStep(raster, 1) + z * AxisStep(raster, 2) + t * AxisStep(raster, 3);
}

// The region whose reads at p - b (reflected) or p + b stay inside the image.
QelRoDRef ShrunkRegion(const QelImage<QelReal>& image, const QelImage<QelLong>& element,
                       bool reflected) {
    const Bounds4 eb = BoundsOf(element.GetRoD());
    std::int64_t db[4], de[4];
    for (int a = 0; a < 4; ++a) {
        // Reads at p - b need b's end bound of room before p and its begin bound after p, hence
        // the crossed bounds; reads at p + b use the negated bounds the other way round.
        db[a] = reflected ? eb.end[a] : -eb.begin[a];
        de[a] = reflected ? eb.begin[a] : -eb.end[a];
    }
    return MovedSides(image.GetRoD(), db, de);
}

QelImage<QelReal> WeightedAccumulation(const QelImage<QelReal>& image,
                                       const QelImage<QelLong>& element, int halfWidth,
                                       double penalty, const char* name) {
    if (element.GetCSz() > 1)
        throw KvException("%s: Multichannel structuring elements are not allowed", name);
    const QelLong groupCount = QelMax(element);
    const GroupScan scan = ScanGroups(element);
    if (scan.negative) throw KvException("%s: The structuring element has negative values", name);
    if (groupCount < 1) throw KvException("%s: The structuring element has no group", name);
    // Every present value is at most the maximum, and the maximum itself is present, so fewer
    // present values than groupCount means a gap. The loop finds the smallest gap: present {1, 2,
    // 4} with groupCount 4 steps missing through 1, 2 and 3, then reports group 3.
    if (static_cast<QelLong>(scan.present.size()) != groupCount) {
        QelLong missing = 1;
        for (QelLong g : scan.present)
            if (g == missing) ++missing;
        throw KvException("%s: Group %d of the structuring element has no pixel", name,
                          int(missing));
    }
    // A halfWidth of at most groupCount keeps g - halfWidth at or above -groups, so Execute's
    // single wrap brings the window's first row into range. A window of 2 * halfWidth + 1 can
    // exceed the group count, and then it repeats rows.
    if (halfWidth < 0 || halfWidth > groupCount)
        throw KvException("%s: The half width %d must lie between 0 and the number of groups %d",
                          name, halfWidth, int(groupCount));

    QelImage<QelReal> result(ShrunkRegion(image, element, true), image.GetCSz(),
                             QelUndefinedPixels<QelReal>());
    std::vector<QelGroupEntry> entries;
    const QelRaster& raster = image.GetRaster();
    for (QelGenericSweepCoords1 s(element.GetRoD(), element.GetRaster()); s.GetStart1(); s.Next()) {
        const auto* v = static_cast<const QelLong*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(v, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            if (!v[i]) continue;
            const std::int64_t x = s.GetX() + i, y = s.GetY(), z = s.GetZ(), t = s.GetT();
            const std::int64_t squares = x * x + y * y + z * z + t * t;
            // Each nonzero element pixel becomes one record: the negated storage offset (a read at
            // p - b), the Euclidean length of its shift, and its group counted from 0.
            entries.push_back({-OffsetOf(raster, x, y, z, t),
                               std::sqrt(static_cast<double>(squares)),
                               static_cast<std::int32_t>(v[i] - 1)});
        }
    }
    // Sorting by group puts each group's records in one contiguous run. qsort is not stable, so
    // the order inside a run is not kept.
    std::qsort(entries.data(), entries.size(), sizeof(QelGroupEntry), QelCompareGroups);
    // The sentinel's group -1 matches no group, so Execute's scan for run starts stops after the
    // last group.
    entries.push_back({0, 0, -1});
    QelRunTasks<CTaskDilateWMAcum>(result.GetRoD(), [&](CTaskDilateWMAcum& task) {
        task.result = &result, task.source = &image, task.entries = entries.data();
        task.groupCount = static_cast<std::int32_t>(groupCount), task.halfWidth = halfWidth;
        task.penalty = penalty;
    });
    return result;
}

}  // namespace
}  // namespace detail

// Per run of a row, the group maxima and their distances in pieces of the row (vectorised along
// x), then per pixel the reference distances, the penalties and the median: by ranks along the
// piece (vectorised) while the compares per pixel stay few, else one pixel at a time.
void CTaskDilateWMAcum::Execute() {
    const QelRoDRef& part = GetPart();
    if (part.EmptyP()) return;
    const int groups = groupCount, window = 2 * halfWidth + 1;
    // The ranked form costs about window² compares per reference and groups² per median. Example:
    // 8 groups with halfWidth 2 give 8 * (25 + 8) = 264 and use ranks, while 40 groups with
    // halfWidth 10 give 40 * 481 = 19240 and go pixel by pixel.
    const bool ranked = std::int64_t{groups} * (std::int64_t{window} * window + groups) <= 4096;
    constexpr std::ptrdiff_t Piece = 128;
    // Maxima and distances each hold one row of Piece doubles per group, with row g starting at g
    // * Piece.
    std::vector<double> maxima(std::size_t(groups) * Piece), distances(maxima.size());
    // The ranked form's reference distances, keys and rows.
    std::vector<double> references(ranked ? maxima.size() : 0);
    std::vector<std::int64_t> keys(references.size()), rank(Piece);
    std::vector<const double*> windowRows(window), valueRows(groups);
    std::vector<const std::int64_t*> keyRows(groups);
    for (int g = 0; g < groups; ++g)
        valueRows[g] = maxima.data() + g * Piece, keyRows[g] = keys.data() + g * Piece;
    // The scalar form's values of one pixel.
    std::vector<double> m(groups), d(groups), reference(groups), w(window);
    // Where each group's records start in the table.
    std::vector<const QelGroupEntry*> runs(groups + 1);
    {
        // WeightedAccumulation refuses gaps, so every group has records, each run is non-empty,
        // and runs[g + 1] is where group g ends; runs[groups] is the sentinel.
        const QelGroupEntry* e = entries;
        for (int g = 0; g < groups; ++g) {
            runs[g] = e;
            while (e->group == g) ++e;
        }
        runs[groups] = e;
    }
    for (QelGenericSweep2 s(part, result->GetRaster(), source->GetRaster()); s.GetStart1();
         s.Next()) {
        auto* out = static_cast<QelReal*>(s.GetStart1());
        const auto* in = static_cast<const QelReal*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<QelReal>(out, s.GetEnd1());
        for (std::ptrdiff_t i0 = 0; i0 < n; i0 += Piece) {
            // k is the piece's length: a run of 300 pixels gives pieces of 128, 128 and 44.
            const std::ptrdiff_t k = std::min(Piece, n - i0);
            const QelReal* at = in + i0;
            detail::RunVectorLoop([&]() KV_VECTOR_BODY {
                for (int g = 0; g < groups; ++g) {
                    double* mg = maxima.data() + g * Piece;
                    double* dg = distances.data() + g * Piece;
                    const QelGroupEntry* e = runs[g];
                    const QelReal* first = at + e->offset;
                    // The run's first record seeds the maximum and its radius. Later records
                    // replace them only when strictly larger, so among equal maxima the earliest
                    // record's distance stays, and a NaN seed is never replaced.
                    for (std::ptrdiff_t i = 0; i < k; ++i) mg[i] = first[i], dg[i] = e->radius;
                    for (++e; e != runs[g + 1]; ++e) {
                        const QelReal* r = at + e->offset;
                        const double radius = e->radius;
                        for (std::ptrdiff_t i = 0; i < k; ++i) {
                            const bool take = r[i] > mg[i];
                            mg[i] = take ? r[i] : mg[i];
                            dg[i] = take ? radius : dg[i];
                        }
                    }
                }
            });
            if (ranked) {
                detail::RunVectorLoop([&]() KV_VECTOR_BODY {
                    // Distances are square roots, never NaN or -0: compared as they are.
                    for (int g = 0; g < groups; ++g) {
                        int j = g - halfWidth;
                        // The window is cyclic over the groups and centred on g: 5 groups with
                        // halfWidth 1 give rows 4, 0 and 1 for g = 0.
                        if (j < 0) j += groups;
                        for (int q = 0; q < window; ++q) {
                            windowRows[q] = distances.data() + j * Piece;
                            if (++j == groups) j = 0;
                        }
                        // Rank halfWidth among 2 * halfWidth + 1 rows is the window's median
                        // distance. The distance rows serve as both keys and values.
                        detail::RankSelect(windowRows.data(), windowRows.data(), window, halfWidth,
                                           k, rank.data(), references.data() + g * Piece);
                    }
                    for (int g = 0; g < groups; ++g) {
                        double* mg = maxima.data() + g * Piece;
                        const double* dg = distances.data() + g * Piece;
                        const double* rg = references.data() + g * Piece;
                        std::int64_t* kg = keys.data() + g * Piece;
                        for (std::ptrdiff_t i = 0; i < k; ++i) {
                            // The penalty is relative to the reference, but the division is never
                            // by less than 1. Example: maximum 10, distance 3, reference 2 and
                            // penalty 1 give scale 2 and divisor 1 + 1/2 = 1.5, so the result is
                            // 6.67.
                            const double scale = rg[i] > 1 ? rg[i] : 1.0;
                            mg[i] = mg[i] / (1 + penalty * std::fabs(dg[i] - rg[i]) / scale);
                            // Penalised maxima may be NaN or -0, so their keys go through
                            // TotalKey, the same order the scalar form's Select uses.
                            kg[i] = detail::TotalKey(mg[i]);
                        }
                    }
                    // Rank (groups - 1) / 2 is the lower median: 4 groups take the second
                    // smallest, 5 groups the third.
                    detail::RankSelect(keyRows.data(), valueRows.data(), groups, (groups - 1) / 2,
                                       k, rank.data(), out + i0);
                });
                continue;
            }
            // The scalar form copies the pixel's column of maxima and distances and selects with
            // nth_element. Both forms use TotalKey's order, and equal keys are the same double, so
            // this form gives the ranked form's values.
            for (std::ptrdiff_t i = 0; i < k; ++i) {
                for (int g = 0; g < groups; ++g)
                    m[g] = maxima[g * Piece + i], d[g] = distances[g * Piece + i];
                for (int g = 0; g < groups; ++g) {
                    int j = g - halfWidth;
                    if (j < 0) j += groups;
                    for (int q = 0; q < window; ++q) {
                        w[q] = d[j];
                        if (++j == groups) j = 0;
                    }
                    reference[g] = detail::Select(w.data(), window, halfWidth);
                }
                for (int g = 0; g < groups; ++g) {
                    const double scale = reference[g] > 1 ? reference[g] : 1.0;
                    m[g] = m[g] / (1 + penalty * std::fabs(d[g] - reference[g]) / scale);
                }
                out[i0 + i] = detail::Select(m.data(), groups, (groups - 1) / 2);
            }
        }
    }
}

QelImage<QelReal> QelDilateWMAcum(const QelImage<QelReal>& image, const QelImage<QelLong>& element,
                                  int halfWidth, double penalty) {
    return detail::WeightedAccumulation(image, element, halfWidth, penalty, "QelDilateWMAcum");
}

// QelDilateWMAcum with the penalty fixed at 1.
QelImage<QelReal> QelDilateWMAcum2(const QelImage<QelReal>& image, const QelImage<QelLong>& element,
                                   int halfWidth) {
    return detail::WeightedAccumulation(image, element, halfWidth, 1.0, "QelDilateWMAcum2");
}

// Per pixel, each group's largest component along its pixels' unit vectors, from 0; the sum
// of the groups in ascending order over G.
void CTaskDilateGradAcum::Execute() {
    const QelRoDRef& part = GetPart();
    if (part.EmptyP()) return;
    // Channel 1's pixels lie one channel size past channel 0's, so at[channel] is the component
    // paired with uy and at[0] the one paired with ux.
    const std::int64_t channel = source->GetRaster().GetChannelSz();
    std::vector<double> best(slotCount);
    for (QelGenericSweep2 s(part, result->GetRaster(), source->GetRaster()); s.GetStart1();
         s.Next()) {
        auto* out = static_cast<QelReal*>(s.GetStart1());
        const auto* x0 = static_cast<const QelReal*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<QelReal>(out, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            // Each slot starts at 0 and only rises, so a group's value is its largest projection
            // floored at 0.
            std::fill(best.begin(), best.end(), 0.0);
            for (std::int32_t k = 0; k < entryCount; ++k) {
                const QelGradEntry& e = entries[k];
                const QelReal* at = x0 + i + e.offset;
                // The dot product of the source's two channels with the record's unit vector.
                const double v = at[channel] * e.uy + at[0] * e.ux;
                double& b = best[slots[k]];
                if (v > b) b = v;
            }
            double sum = 0;
            for (const double b : best)
                if (b > 0) sum += b;
            // The divisor is groupCount, the largest group number, not the count of present
            // groups: with groups {1, 3} present, the sum is divided by 3.
            out[i] = sum / static_cast<double>(groupCount);
        }
    }
}

QelImage<QelReal> QelDilateGradAcum(const QelImage<QelReal>& image,
                                    const QelImage<QelLong>& element) {
    if (element.GetCSz() > 1)
        throw KvException("QelDilateGradAcum: Multichannel structuring elements are not allowed");
    const QelRoDRef& er = element.GetRoD();
    // Only element regions one plane deep in z and in t pass; an empty element passes this check.
    if (!er.EmptyP() && (er.EndZ() != er.BeginZ() || er.EndT() != er.BeginT()))
        throw KvException("CTaskDilateGradAcum: if only alows bidimensional structuring elements");
    if (image.GetCSz() != 2)
        throw KvException("QelDilateGradAcum: it only allows two channels images");
    const QelLong groupCount = QelMax(element);
    const detail::GroupScan scan = detail::ScanGroups(element);
    if (scan.negative)
        throw KvException("QelDilateGradAcum: The structuring element has negative values");
    if (groupCount < 1)
        throw KvException("QelDilateGradAcum: The structuring element has no group");

    // The groups present get slots in ascending order; a group without a pixel adds 0.
    const std::vector<QelLong> present(scan.present.begin(), scan.present.end());
    std::vector<QelGradEntry> entries;
    std::vector<std::int32_t> slots;
    const QelRaster& raster = image.GetRaster();
    for (QelGenericSweepCoords1 s(er, element.GetRaster()); s.GetStart1(); s.Next()) {
        const auto* v = static_cast<const QelLong*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(v, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            if (!v[i]) continue;
            const std::int64_t x = s.GetX() + i, y = s.GetY();
            // The length is taken in float precision and then widened to double.
            const double norm = static_cast<double>(std::sqrt(static_cast<float>(x * x + y * y)));
            // The unit vector points from the shift toward the origin: shift (3, 4) has norm 5 and
            // gives -0.6 and -0.8.
            entries.push_back({detail::OffsetOf(raster, x, y, s.GetZ(), s.GetT()),
                               static_cast<std::int32_t>(v[i]),
                               -static_cast<double>(x) * (1 / norm),
                               -static_cast<double>(y) * (1 / norm)});
            // A record's slot is its group's index in the ascending present list: present {2, 5,
            // 9} puts group 5 in slot 1.
            slots.push_back(static_cast<std::int32_t>(
                std::lower_bound(present.begin(), present.end(), v[i]) - present.begin()));
        }
    }
    // One channel, on the unreflected region, because this task reads at p + b.
    QelImage<QelReal> result(detail::ShrunkRegion(image, element, false), 1,
                             QelUndefinedPixels<QelReal>());
    QelRunTasks<CTaskDilateGradAcum>(result.GetRoD(), [&](CTaskDilateGradAcum& task) {
        task.result = &result, task.source = &image, task.entries = entries.data();
        task.groupCount = static_cast<std::int32_t>(groupCount);
        task.entryCount = static_cast<std::int32_t>(entries.size());
        task.slots = slots.data();
        task.slotCount = static_cast<std::int32_t>(present.size());
    });
    return result;
}
