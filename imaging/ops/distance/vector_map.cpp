// The vector distance maps and their passes.
#include "imaging/ops/distance/vector_map.h"

#include <cstddef>
#include <cstdint>

#include "imaging/core/sweep.h"
#include "services/kernel/exception.h"

namespace {

using detail::VectorMapPlanes;
using detail::VectorTies;

// Absolute value taken in unsigned arithmetic, so even the most negative value has a defined
// magnitude.
std::uint32_t Magnitude(QelLong v) {
    return v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
}
// Converts the unsigned sums back, so the sums in Offer wrap instead of overflowing a signed type.
QelLong Wrapped(std::uint32_t v) {
    return static_cast<QelLong>(v);
}
// Absolute difference in 64 bits, so two QelLong components can never overflow it.
std::int64_t Gap(std::int64_t a, std::int64_t b) {
    const std::int64_t d = a - b;
    return d < 0 ? -d : d;
}

// The code a losing offer may write into the flag plane: none, 2 from the right neighbour, or 4
// from the lower one.
enum class Jump { None, Right, Lower };

// Neighbour j offers pixel i its distance and its vector plus the step (sx, sy) from it to i.
template <VectorTies Ties, Jump JumpCode>
inline void Offer(const VectorMapPlanes& m, std::ptrdiff_t i, std::ptrdiff_t j, int sx, int sy) {
    const QelLong nx = m.dx[j], ny = m.dy[j];
    // The squared distance grows from the neighbour's: each axis the step moves along adds 2|n|+1
    // for that component. Example: a neighbour with vector (3,0) and d 9, stepped one right, gives
    // 9 + 6 + 1 = 16.
    std::uint32_t sum = static_cast<std::uint32_t>(m.d[j]);
    if (sx != 0 && sy != 0)
        sum += 2u * (Magnitude(nx) + Magnitude(ny) + 1u);
    else
        sum += 2u * Magnitude(sx != 0 ? nx : ny) + 1u;
    // The candidate vector is the neighbour's vector plus the step. A frame neighbour has infinite
    // d and vector (0,0), so its candidate exceeds infinity by 1 or 2 and never wins.
    const QelLong candidate = Wrapped(sum);
    const QelLong cx = Wrapped(static_cast<std::uint32_t>(nx) + static_cast<std::uint32_t>(sx));
    const QelLong cy = Wrapped(static_cast<std::uint32_t>(ny) + static_cast<std::uint32_t>(sy));
    const QelLong d = m.d[i];
    // A strictly nearer site replaces distance and vector and clears any earlier tie or jump code.
    // With Ignored ties the flag plane is never read or written.
    if (candidate < d) {
        m.d[i] = candidate, m.dx[i] = cx, m.dy[i] = cy;
        if constexpr (Ties != VectorTies::Ignored) m.flag[i] = 0;
    } else if (candidate == d) {
        // On equal distance, AnyDifference marks 1 whenever the vectors differ. TwoOrMore marks 1
        // only when a part differs by at least 2.
        if constexpr (Ties == VectorTies::AnyDifference) {
            if (cx != m.dx[i] || cy != m.dy[i]) m.flag[i] = 1;
        } else if constexpr (Ties == VectorTies::TwoOrMore) {
            if (Gap(cx, m.dx[i]) >= 2 || Gap(cy, m.dy[i]) >= 2) m.flag[i] = 1;
        }
    } else if constexpr (JumpCode != Jump::None) {
        // A losing offer marks a jump only when pixel i is not a site, neither pixel holds tie
        // code 1, and a vector part differs by more than 2. A later offer in the same pass can
        // overwrite the code.
        if (d >= 1 && m.flag[i] != 1 && m.flag[j] != 1 &&
            (Gap(m.dx[i], cx) > 2 || Gap(m.dy[i], cy) > 2))
            m.flag[i] = JumpCode == Jump::Right ? 2 : 4;
    }
}

// Raster order, taking offers from the four neighbours already visited: left and the three above.
// The frame makes i-1 and i-w±1 valid at region edges. Indices are offsets from channel 0's first
// pixel and are reused for dx, dy and flag.
template <VectorTies Ties>
void Forward(const QelImage<QelLong>& d, const VectorMapPlanes& m) {
    const std::ptrdiff_t w = m.line;
    for (QelGenericSweep1 s(d.GetRoD(), d.GetRaster()); s.GetStart1(); s.Next()) {
        const std::ptrdiff_t first = static_cast<QelLong*>(s.GetStart1()) - m.d;
        const std::ptrdiff_t end = first + QelRunPixels<QelLong>(s.GetStart1(), s.GetEnd1());
        for (std::ptrdiff_t i = first; i < end; ++i) {
            Offer<Ties, Jump::None>(m, i, i - 1, 1, 0);
            Offer<Ties, Jump::None>(m, i, i - w - 1, 1, 1);
            Offer<Ties, Jump::None>(m, i, i - w, 0, 1);
            Offer<Ties, Jump::None>(m, i, i - w + 1, -1, 1);
        }
    }
}

// Reverse raster order, right to left, taking offers from the right and the three pixels below.
// The right offer comes before the lower one, so where both mark a jump the Lower code 4 stays.
template <VectorTies Ties, bool JumpCodes>
void Backward(const QelImage<QelLong>& d, const VectorMapPlanes& m) {
    constexpr Jump right = JumpCodes ? Jump::Right : Jump::None;
    constexpr Jump lower = JumpCodes ? Jump::Lower : Jump::None;
    const std::ptrdiff_t w = m.line;
    for (QelGenericInvSweep1 s(d.GetRoD(), d.GetRaster()); s.GetEnd1(); s.Previous()) {
        const std::ptrdiff_t first = static_cast<QelLong*>(s.GetStart1()) - m.d;
        for (std::ptrdiff_t i = static_cast<QelLong*>(s.GetEnd1()) - m.d; i >= first; --i) {
            Offer<Ties, right>(m, i, i + 1, -1, 0);
            Offer<Ties, Jump::None>(m, i, i + w + 1, -1, -1);
            Offer<Ties, lower>(m, i, i + w, 0, -1);
            Offer<Ties, Jump::None>(m, i, i + w - 1, 1, -1);
        }
    }
}

// Map 3's jump passes: the pixel and its neighbour at `toNeighbour` (left or upper), whose
// vector plus the step to the pixel is (sx, sy) off, both get the code.
void JumpPass(const QelImage<QelLong>& d, const VectorMapPlanes& m, std::ptrdiff_t toNeighbour,
              int sx, int sy, QelLong code) {
    // Runs only after propagation has finished, comparing each pixel with one neighbour.
    for (QelGenericSweep1 s(d.GetRoD(), d.GetRaster()); s.GetStart1(); s.Next()) {
        const std::ptrdiff_t first = static_cast<QelLong*>(s.GetStart1()) - m.d;
        const std::ptrdiff_t end = first + QelRunPixels<QelLong>(s.GetStart1(), s.GetEnd1());
        for (std::ptrdiff_t i = first; i < end; ++i) {
            const std::ptrdiff_t j = i - toNeighbour;
            // Pixels already coded are skipped. This keeps the upper pass away from pixels the
            // left pass coded, such as the corner.
            if (m.flag[i] != 0 || m.flag[j] != 0) continue;
            // Example: with one site at (5,5), pixel (0,5) has vector (-5,0). Its left frame pixel
            // offers (0,0) + (1,0) = (1,0), a gap of 6, so both pixels, the frame one included,
            // get code 2.
            if (Gap(m.dx[i], std::int64_t{m.dx[j]} + sx) >= 2 ||
                Gap(m.dy[i], std::int64_t{m.dy[j]} + sy) >= 2)
                m.flag[i] = m.flag[j] = code;
        }
    }
}

}  // namespace

namespace detail {

// Points to the region's first pixel in each plane, and all four are indexed with d's line size.
// flag may be null only when passes run with Ignored ties and no jump codes, because Offer writes
// flag otherwise.
VectorMapPlanes VectorMapPlanesOf(const QelImage<QelLong>& d, const QelImage<QelLong>& dx,
                                  const QelImage<QelLong>& dy, const QelImage<QelLong>* flag) {
    const QelBasePoint<int> b = d.GetRoD().Begin();
    const auto at = [&](const QelImage<QelLong>& image) {
        return static_cast<QelLong*>(image.GetRaster().PixelAddress(b, 0));
    };
    return {at(d), at(dx), at(dy), flag ? at(*flag) : nullptr,
            static_cast<std::ptrdiff_t>(d.GetRaster().GetLineSz())};
}

// The same planes taken from one map's channels 0 to 3: distance, dx, dy and code.
VectorMapPlanes VectorMapPlanesOf(const QelImage<QelLong>& map) {
    const QelBasePoint<int> b = map.GetRoD().Begin();
    const QelRaster& r = map.GetRaster();
    const auto at = [&](int c) { return static_cast<QelLong*>(r.PixelAddress(b, c)); };
    return {at(0), at(1), at(2), at(3), static_cast<std::ptrdiff_t>(r.GetLineSz())};
}

// The switch turns the runtime tie rule into a template instance, so the rule is not chosen again
// for each pixel.
void VectorMapForwardPass(const QelImage<QelLong>& d, const VectorMapPlanes& map, VectorTies ties) {
    switch (ties) {
        case VectorTies::Ignored:
            return Forward<VectorTies::Ignored>(d, map);
        case VectorTies::AnyDifference:
            return Forward<VectorTies::AnyDifference>(d, map);
        case VectorTies::TwoOrMore:
            return Forward<VectorTies::TwoOrMore>(d, map);
    }
}

void VectorMapBackwardPass(const QelImage<QelLong>& d, const VectorMapPlanes& map, VectorTies ties,
                           bool jumpCodes) {
    // Jump codes always use AnyDifference ties, whatever `ties` says.
    if (jumpCodes) return Backward<VectorTies::AnyDifference, true>(d, map);
    switch (ties) {
        case VectorTies::Ignored:
            return Backward<VectorTies::Ignored, false>(d, map);
        case VectorTies::AnyDifference:
            return Backward<VectorTies::AnyDifference, false>(d, map);
        case VectorTies::TwoOrMore:
            return Backward<VectorTies::TwoOrMore, false>(d, map);
    }
}

void CheckPlanarImage(const QelImage<QelBool>& in, const char* name) {
    const QelRaster& r = in.GetRaster();
    // Planes are counted only for a non-empty region. An empty image is refused later, when its
    // framed raster is built.
    if (!in.GetRoD().EmptyP() && (r.GetZSz() != 1 || r.GetTSz() != 1))
        throw KvException("%s: it only allows bidimensional images", name);
    if (in.GetCSz() != 1) throw KvException("%s: it don't allow multichannel images", name);
}

QelImage<QelLong> NewVectorMap(const QelImage<QelBool>& in) {
    const QelRoDRef& region = in.GetRoD();
    // All four channels start at 0, so every region pixel begins with a zero vector and code.
    QelImage<QelLong> map(region, VectorMapFrame, 4, QelLong{0});
    // The frame gets infinite distance and zero vector and code, so offers from outside the region
    // never lower a pixel.
    region.RoD().DrawOutFrame(map.Channel(0), VectorMapFrame, VectorMapInfinity);
    region.RoD().DrawOutFrame(map.Channels(1, 3), VectorMapFrame, QelLong{0});
    const QelImage<QelLong> d = map.Channel(0);
    for (QelGenericSweep2 s(region, d.GetRaster(), in.GetRaster()); s.GetStart1(); s.Next()) {
        auto* p = static_cast<QelLong*>(s.GetStart1());
        const auto* b = static_cast<const unsigned char*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(p, s.GetEnd1());
        // True pixels are the sites, at distance 0. Every other pixel starts at infinity until the
        // passes lower it.
        for (std::ptrdiff_t i = 0; i < n; ++i) p[i] = b[i] ? 0 : VectorMapInfinity;
    }
    return map;
}

QelImage<QelLong> PropagatedVectorMap(const QelImage<QelBool>& in, VectorTies ties,
                                      bool jumpCodes) {
    const QelImage<QelLong> map = NewVectorMap(in);
    const QelImage<QelLong> d = map.Channel(0);
    const VectorMapPlanes planes = VectorMapPlanesOf(map);
    // The backward pass needs the forward pass's results, so the two must run in this order.
    VectorMapForwardPass(d, planes, ties);
    VectorMapBackwardPass(d, planes, ties, jumpCodes);
    return map;
}

}  // namespace detail

QelImage<QelLong> QelSqrEuclideanDistMap2(const QelImage<QelBool>& in) {
    detail::CheckPlanarImage(in, "QelEuclidean2DistMap");
    // Map 2 marks any vector difference as a tie and adds jump codes during the backward pass.
    return detail::PropagatedVectorMap(in, VectorTies::AnyDifference, true);
}

QelImage<QelLong> QelSqrEuclideanDistMap3(const QelImage<QelBool>& in) {
    detail::CheckPlanarImage(in, "QelEuclidean2DistMap");
    // Map 3 propagates with TwoOrMore ties and no jump codes. Its jump codes come afterwards from
    // the two passes below.
    const QelImage<QelLong> map = detail::PropagatedVectorMap(in, VectorTies::TwoOrMore, false);
    const QelImage<QelLong> d = map.Channel(0);
    const VectorMapPlanes planes = detail::VectorMapPlanesOf(map);
    // Left neighbour, step (1,0), code 2.
    JumpPass(d, planes, 1, 1, 0, 2);
    // Upper neighbour, one line back, step (0,1), code 3. This pass runs after the left one, so
    // pixels coded 2 keep their code.
    JumpPass(d, planes, planes.line, 0, 1, 3);
    return map;
}
