/*
 * QelBelongFunction gives each pixel a set of grey-level classes (value >> 3, eight levels per
 * class) as QelLong bits, namely every class reached within radius by a grey value in its
 * neighbourhood. The two by-belong searches compare a byte pattern with a byte search image
 * through such sets. BelongLists builds the offset lists once per call, and Screen counts class
 * misses in both directions, rejecting past k. Survivors are costed by nearest grey matches plus
 * neighbourhood weights, also in both directions. QelPatternSearchByBelong writes every
 * placement's cost, while QelPatternSearchPlaceByBelong ranks survivors by misses and keeps the
 * cheapest, stopping each one early. FiltroDataMatrix sharpens against an 11 by 11 mean.
 */
#include "imaging/ops/pattern/membership.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "imaging/core/array.h"
#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/arith/additive.h"
#include "imaging/ops/arith/divide.h"
#include "imaging/ops/arith/multiply.h"
#include "imaging/ops/convolution/window_sum.h"
#include "imaging/ops/pattern/placement.h"
#include "imaging/ops/pointwise/maxcon.h"
#include "services/kernel/exception.h"

namespace {

// The cost a rejected placement gets, the bound a place-search winner must beat, and each
// coordinate of the point returned when none does.
constexpr QelLong Rejected = 134217727;
// The starting value of each nearest-match minimum, above any term.
constexpr QelLong NoMatch = std::numeric_limits<QelLong>::max();
// Fills the frame around the pattern copy. Being negative, frame pixels are left out of the pixel
// list, and a frame pixel read by NearestInPattern differs from any byte by at least 32000.
constexpr QelShort Outside = -32000;

// The classes that grey level v reaches within the radius, as a set of bits.
std::uint32_t ClassSpan(int v, int radius) {
    // Covers the levels v - radius to v + radius, clipped to 0..255. For example, v 20 with radius
    // 5 covers 15 to 25, which is classes 1 to 3, and (2 << 3) - (1 << 1) = 14 sets bits 1, 2 and
    // 3. Shifting 2 in 64 bits keeps class 31 from overflowing.
    const std::int64_t lo = std::max<std::int64_t>(std::int64_t(v) - radius, 0) >> 3;
    const std::int64_t hi = std::min<std::int64_t>(std::int64_t(v) + radius, 255) >> 3;
    return static_cast<std::uint32_t>((std::uint64_t(2) << hi) - (std::uint64_t(1) << lo));
}

bool HasClass(QelLong set, unsigned cls) {
    // Tests bit cls of the set's low 32 bits.
    return (static_cast<std::uint32_t>(set) >> cls) & 1u;
}

// What both searches build once per call: the placements over S and SB, the framed pattern
// and the five offset lists (offsets of the pattern lists from the anchor pixel).
struct BelongLists {
    detail::Placement search, belong;
    QelImage<QelShort> framed;
    QelDisplacementValueArray<QelByte> classes;      // in SB: P(q)
    QelDisplacementValueArray<QelLong> masks;        // in S: PB(q)
    QelDisplacementAddressArray<QelShort> pixels;    // in S: the framed pattern's pixel
    QelDisplacementValueArray<QelLong> searchNear;   // in S: the neighbours and weights
    QelDisplacementValueArray<QelLong> patternNear;  // in the framed pattern

    // The box the pattern's neighbourhood reads: the pattern's widened by N's and the origin's,
    // so that the screening's own reads at p + q also stay inside S.
    static QelRoDRef Reach(const QelRoDRef& p, const QelRect& n) {
        return QelRoDRef(p.BeginX() + n.BeginX, p.BeginY() + n.BeginY, p.BeginZ() + n.BeginZ,
                         p.BeginT() + n.BeginT, p.EndX() + n.EndX, p.EndY() + n.EndY,
                         p.EndZ() + n.EndZ, p.EndT() + n.EndT);
    }
    // The neighbourhood box stretched to hold offset 0, so an N box of x 1..2 becomes 0..2.
    static QelRect WithOrigin(const QelRoDRef& n) {
        return QelRect{std::min(n.BeginX(), 0), std::min(n.BeginY(), 0), std::min(n.BeginZ(), 0),
                       std::min(n.BeginT(), 0), std::max(n.EndX(), 0),   std::max(n.EndY(), 0),
                       std::max(n.EndZ(), 0),   std::max(n.EndT(), 0)};
    }

    // Both placements use the same reach, so the anchor pixels of S and SB line up. The pattern
    // copy is framed by -Begin before and End after in each axis. These widths are never negative,
    // because WithOrigin keeps Begin at most 0 and End at least 0.
    BelongLists(const QelImage<QelByte>& p, const QelImage<QelLong>& pb, const QelImage<QelByte>& s,
                const QelImage<QelLong>& sb, const QelImage<QelLong>& n, const QelRect& box)
        : search(s, Reach(p.GetRoD(), box)),
          belong(sb, Reach(p.GetRoD(), box)),
          framed(detail::FramedCopy(QelImage<QelShort>(p),
                                    QelRect{-box.BeginX, -box.BeginY, -box.BeginZ, -box.BeginT,
                                            box.EndX, box.EndY, box.EndZ, box.EndT},
                                    Outside)) {
        // Each list is rebased on its placement right after it is filled, so all pattern offsets
        // count from the anchor pixel.
        classes.FromPixels(belong.View(), p);
        belong.Rebase(classes);
        masks.FromPixels(search.View(), pb);
        search.Rebase(masks);
        pixels.FromGreaterEqPixels(search.View(), framed, 0);
        search.Rebase(pixels);
        // Neighbourhood offsets are made twice, once in the search raster's steps and once in the
        // framed pattern's. Only weights of 0 or more are kept, so a negative weight drops its
        // offset.
        searchNear.FromGreaterEqPixels(s.GetRaster(), n, 0);
        patternNear.FromGreaterEqPixels(framed.GetRaster(), n, 0);
    }

    // The misses at the placement whose anchor pixels are s and sb, stopping at the (k + 1)-th:
    // false when the placement is rejected.
    bool Screen(const QelByte* s, const QelLong* sb, int k, QelLong& misses) const {
        // misses++ >= k lets k misses pass and rejects on the next one. With k 2 the third miss
        // returns false, and with k 0 or less the first miss does.
        misses = 0;
        // First each pattern pixel's class must be in the search set at its place, then each
        // search pixel's class must be in the pattern set. Both kinds of miss count toward the
        // same k.
        for (const auto* e = classes.GetStart(); e != classes.GetEnd(); ++e)
            if (!HasClass(sb[e->offset], e->value >> 3) && misses++ >= k) return false;
        for (const auto* e = masks.GetStart(); e != masks.GetEnd(); ++e)
            if (!HasClass(e->value, s[e->offset] >> 3) && misses++ >= k) return false;
        return true;
    }

    // m1 and m2 of one pattern pixel, the terms formed by add(|difference|, weight) and the
    // smallest kept from 2147483647.
    template <class V, class Add>
    V Nearest(const QelByte* s, const QelDisplacementAddress<QelShort>& e, const Add& add) const {
        // g is the framed pattern's pixel, and the minimum runs over every kept neighbourhood
        // offset around the search position.
        const int g = *e.address;
        V m = NoMatch;
        for (const auto* o = searchNear.GetStart(); o != searchNear.GetEnd(); ++o) {
            const int d = int(s[e.offset + o->offset]) - g;
            const V v = add(d < 0 ? -d : d, o->value);
            if (v < m) m = v;
        }
        return m;
    }
    template <class V, class Add>
    V NearestInPattern(const QelByte* s, const QelDisplacementAddress<QelShort>& e,
                       const Add& add) const {
        // The reverse match: the search pixel at the place against the framed pattern around the
        // pattern pixel, where frame pixels may be read.
        const int v0 = s[e.offset];
        V m = NoMatch;
        for (const auto* o = patternNear.GetStart(); o != patternNear.GetEnd(); ++o) {
            const int d = v0 - int(e.address[o->offset]);
            const V v = add(d < 0 ? -d : d, o->value);
            if (v < m) m = v;
        }
        return m;
    }
};

QelRect CheckedBox(const QelImage<QelByte>& p, const QelImage<QelLong>& pb,
                   const QelImage<QelByte>& s, const QelImage<QelLong>& sb,
                   const QelImage<QelLong>& n) {
    // The checks run in order: channel counts, pattern and pattern-belong RoD, search and
    // search-belong RoD, then a single-channel neighbourhood.
    if (p.GetCSz() != pb.GetCSz() || s.GetCSz() != sb.GetCSz() || p.GetCSz() != s.GetCSz())
        throw KvException(
            "QelPatternSearchByBelong: it only allows images with the same number of channels");
    if (!(p.GetRoD().RoD() == pb.GetRoD().RoD()))
        throw KvException("QelPatternSearchByBelong: It only allows pattern images with same RoD");
    if (!(s.GetRoD().RoD() == sb.GetRoD().RoD()))
        throw KvException("QelPatternSearchByBelong: It only allows search images with same RoD");
    if (n.GetCSz() > 1)
        throw KvException("QelPatternSearchByBelong: Multichannel neighborhoots are not allowed");
    return BelongLists::WithOrigin(n.GetRoD());
}

// |difference| + weight in 32 bits that wrap, or exactly.
QelLong WrappingTerm(int d, QelLong w) {
    // Both operands go to unsigned 32 bits, so the sum wraps instead of overflowing.
    return static_cast<QelLong>(std::uint32_t(d) + std::uint32_t(w));
}
std::int64_t ExactTerm(int d, QelLong w) {
    // Exact in 64 bits, for the place search's comparisons.
    return std::int64_t(d) + w;
}

}  // namespace

QelImage<QelLong> QelBelongFunction(const QelImage<QelByte>& grey, int radius,
                                    const QelImage<QelBool>& neighbourhood) {
    if (neighbourhood.GetCSz() != 1)
        throw KvException("QelBelongFunction: it only allows neighborhoots with one channel");
    if (radius < 0) throw KvException("QelBelongFunction: negative radius is not allowed");
    // The class spans of all 256 grey levels, made once per call.
    std::uint32_t span[256];
    for (int v = 0; v < 256; ++v) span[v] = ClassSpan(v, radius);
    // result starts at 0 and only gains bits by OR.
    QelImage<QelLong> result(grey.GetRoD(), grey.GetCSz(), QelLong(0));
    const QelRect box = neighbourhood.GetRoD().Rect();
    for (int t = box.BeginT; t <= box.EndT; ++t)
        for (int z = box.BeginZ; z <= box.EndZ; ++z)
            for (int y = box.BeginY; y <= box.EndY; ++y)
                for (int x = box.BeginX; x <= box.EndX; ++x) {
                    // Only the true offsets of the neighbourhood's channel 0 count.
                    if (!neighbourhood(x, y, z, t, 0)) continue;
                    // The grey image seen moved by d: its pixel c - d named c.
                    QelRaster moved(grey.GetRaster());
                    moved.AddMP({x, y, z, t});
                    // Only pixels where c - d lies inside the grey image are updated; the others
                    // keep what other offsets gave them.
                    const QelRoDRef where = QelRoDIntersection(
                        result.GetRoD(), grey.GetRoD().RoD().Translate(x, y, z, t));
                    for (QelGenericSweep2 s(where, result.GetRaster(), moved); s.GetStart1();
                         s.Next()) {
                        auto* o = static_cast<QelLong*>(s.GetStart1());
                        const auto* g = static_cast<const QelByte*>(s.GetStart2());
                        const std::ptrdiff_t n = QelRunPixels<QelLong>(o, s.GetEnd1());
                        for (std::ptrdiff_t k = 0; k < n; ++k)
                            o[k] = static_cast<QelLong>(std::uint32_t(o[k]) | span[g[k]]);
                    }
                }
    return result;
}

QelImage<QelLong> QelPatternSearchByBelong(const QelImage<QelByte>& pattern,
                                           const QelImage<QelLong>& patternBelong,
                                           const QelImage<QelByte>& search,
                                           const QelImage<QelLong>& searchBelong,
                                           const QelImage<QelLong>& neighbourhood, int k) {
    const QelRect box = CheckedBox(pattern, patternBelong, search, searchBelong, neighbourhood);
    const BelongLists lists(pattern, patternBelong, search, searchBelong, neighbourhood, box);
    // One cost per placement of the search region, in a single channel.
    QelImage<QelLong> result(lists.search.Region(), 1, QelUndefinedPixels<QelLong>());
    const QelRaster sView = lists.search.ChannelView(), sbView = lists.belong.ChannelView();
    for (QelGenericSweep3 sw(result.GetRoD(), result.GetRaster(), sView, sbView); sw.GetStart1();
         sw.Next()) {
        auto* out = static_cast<QelLong*>(sw.GetStart1());
        const auto* s = static_cast<const QelByte*>(sw.GetStart2());
        const auto* sb = static_cast<const QelLong*>(sw.GetStart3());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(out, sw.GetEnd1());
        for (std::ptrdiff_t x = 0; x < n; ++x) {
            QelLong misses;
            // A rejected placement gets 134217727 and is not costed.
            if (!lists.Screen(s + x, sb + x, k, misses)) {
                out[x] = Rejected;
                continue;
            }
            std::uint32_t cost = 0;
            // For each pattern pixel, both nearest terms are added in 32 bits that wrap.
            for (const auto* e = lists.pixels.GetStart(); e != lists.pixels.GetEnd(); ++e)
                cost += std::uint32_t(lists.Nearest<QelLong>(s + x, *e, WrappingTerm)) +
                        std::uint32_t(lists.NearestInPattern<QelLong>(s + x, *e, WrappingTerm));
            out[x] = static_cast<QelLong>(cost);
        }
    }
    return result;
}

QelBasePoint<int> QelPatternSearchPlaceByBelong(const QelImage<QelByte>& pattern,
                                                const QelImage<QelLong>& patternBelong,
                                                const QelImage<QelByte>& search,
                                                const QelImage<QelLong>& searchBelong,
                                                const QelImage<QelLong>& neighbourhood, int k) {
    const QelRect box = CheckedBox(pattern, patternBelong, search, searchBelong, neighbourhood);
    const BelongLists lists(pattern, patternBelong, search, searchBelong, neighbourhood, box);
    struct Candidate {
        const QelByte* place;
        QelLong misses;
    };
    QelArray<Candidate> candidates;
    candidates.Reserve(1000);
    const QelRaster sView = lists.search.ChannelView(), sbView = lists.belong.ChannelView();
    for (QelGenericSweep2 sw(lists.search.Region(), sView, sbView); sw.GetStart1(); sw.Next()) {
        const auto* s = static_cast<const QelByte*>(sw.GetStart1());
        const auto* sb = static_cast<const QelLong*>(sw.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<QelByte>(s, sw.GetEnd1());
        for (std::ptrdiff_t x = 0; x < n; ++x) {
            QelLong misses;
            // Placements that pass the screen are kept with their miss count, in raster order.
            if (lists.Screen(s + x, sb + x, k, misses)) *candidates.Put() = {s + x, misses};
        }
    }
    // The fewest misses first; equal misses keep their raster order.
    std::stable_sort(candidates.GetStart(), candidates.GetEnd(),
                     [](const Candidate& a, const Candidate& b) { return a.misses < b.misses; });
    // Costs in 64 bits, so that a large weight never wraps a cost below the best.
    std::int64_t best = Rejected;
    // Only a cost below 134217727 can win. A cost equal to the best so far does not replace it, so
    // among equal costs the first candidate in sorted order wins.
    const QelByte* winner = nullptr;
    for (const Candidate* c = candidates.GetStart(); c != candidates.GetEnd(); ++c) {
        std::int64_t cost = 0;
        bool abandoned = false;
        for (const auto* e = lists.pixels.GetStart(); e != lists.pixels.GetEnd() && !abandoned;
             ++e) {
            cost += lists.Nearest<std::int64_t>(c->place, *e, ExactTerm);
            // The sum is checked after each term, so a candidate stops as soon as it reaches the
            // best.
            abandoned = cost >= best;
            if (abandoned) break;
            cost += lists.NearestInPattern<std::int64_t>(c->place, *e, ExactTerm);
            abandoned = cost >= best;
        }
        if (!abandoned) best = cost, winner = c->place;
    }
    // When no candidate gets under the bound, winner is null and the point has 134217727 in each
    // coordinate.
    return detail::WinnerCoord(lists.search, winner, {Rejected, Rejected, Rejected, Rejected});
}

QelImage<QelByte> FiltroDataMatrix(QelImage<QelByte>& image) {
    // Sums over an 11 by 11 window in x and y, which is then divided by its 121 pixels to give the
    // mean.
    const QelImage<QelLong> sums = QelSum<QelLong>(image, QelRect{-5, -5, 0, 0, 5, 5, 0, 0});
    const QelImage<QelReal> d = image;
    const QelImage<QelReal> mean = QelImage<QelReal>(sums) / 121.0;
    // Each pixel is pushed away from its local mean by ten times the gap: d 100 with mean 90 gives
    // 200.
    const QelImage<QelReal> e = d + (d - mean) * 10.0;
    // The stretch has no range to take from an empty image.
    if (e.GetRoD().EmptyP()) return QelImage<QelByte>(e.GetRoD(), e.GetCSz(), QelByte(0));
    // QelMaxcon turns the real result back into a byte image.
    return QelMaxcon(e);
}
