// The edge gradient measures, compiled once per pixel type by edge_gradient_inst.cpp. Nothing
// else includes this file.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/regions/edge_gradient.h"
#include "imaging/ops/regions/region_sweep.h"

namespace detail {

// The checks of both measures, in order (edge_gradient.cpp).
void CheckEdgeGrad(const QelImage<QelBool>& edges, const QelGenericImage& gradient,
                   const QelImage<QelBool>& element);

// |dx gy - dy gx|: in 32 bits for long, the absolute value too (so -2^31 stays negative).
template <class T>
double CrossMagnitude(std::int32_t dx, std::int32_t dy, T gx, T gy) {
    if constexpr (std::is_same_v<T, QelLong>) {
        const std::uint32_t c =
            std::uint32_t(dx) * std::uint32_t(gy) - std::uint32_t(dy) * std::uint32_t(gx);
        const std::uint32_t a = Wrapped(c) < 0 ? 0u - c : c;
        return static_cast<double>(Wrapped(a));
    } else {
        return std::fabs(dx * gy - dy * gx);
    }
}

// The measure of every edge pixel, a new Measure folding its quotients in the element's order;
// 0.0 at every pixel that is not an edge pixel.
template <class T, class Measure>
QelImage<QelReal> EdgeGrad(const QelImage<QelBool>& edges, const QelImage<T>& gradient,
                           const QelImage<QelBool>& element) {
    CheckEdgeGrad(edges, gradient, element);
    const QelRoDRef region = QelRoDIntersection(edges.GetRoD(), gradient.GetRoD());
    QelImage<QelReal> result(region, 1, QelUndefinedPixels<QelReal>());
    const QelImage<QelBool> framed = FramedOver<QelBool>(edges, region, element, false);
    // The element's true pixels twice, in the same order: as offsets in the edge copy (first, so
    // that an element without one is reported by their builder) and as vectors (dx, dy).
    QelDisplacementArray offsets;
    offsets.FromNonZeroPixels(framed.GetRaster(), element);
    QelDisplacementVectorArray vectors;
    vectors.FromNonZeroPixels(framed.GetRaster(), element);
    struct Neighbour {
        std::int64_t offset;
        std::int32_t dx, dy;
        double n;
    };
    std::vector<Neighbour> neighbours;
    const std::int64_t* offset = offsets.GetStart();
    for (const QelDisplacementVector* d = vectors.GetStart(); d != vectors.GetEnd(); ++d) {
        const std::uint32_t x = std::uint32_t(d->x), y = std::uint32_t(d->y);
        const float s = static_cast<float>(Wrapped(x * x + y * y));
        neighbours.push_back({*offset++, d->x, d->y, static_cast<double>(std::sqrt(s))});
    }
    // gy lies one channel plane after gx.
    const std::int64_t gy = gradient.GetRaster().Displacement(0, 0, 0, 0, 1);
    for (QelGenericSweep3 s(region, result.GetRaster(), framed.GetRaster(), gradient.GetRaster());
         s.GetStart1(); s.Next()) {
        auto* out = static_cast<QelReal*>(s.GetStart1());
        const auto* e = static_cast<const unsigned char*>(s.GetStart2());
        const auto* g = static_cast<const T*>(s.GetStart3());
        const std::ptrdiff_t n = QelRunPixels<QelReal>(out, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            if (!e[k]) {
                out[k] = 0.0;
                continue;
            }
            Measure m;
            for (const Neighbour& d : neighbours)
                if (e[k + d.offset]) m.Fold(CrossMagnitude(d.dx, d.dy, g[k], g[k + gy]) / d.n);
            out[k] = m.Value();
        }
    }
    return result;
}

struct MeanQuotient {
    double sum = 0.0;
    std::int32_t count = 0;
    void Fold(double q) { sum += q, ++count; }
    double Value() const { return count == 0 ? 0.0 : sum / static_cast<double>(count); }
};

struct LargestQuotient {
    double largest = 0.0;
    void Fold(double q) {
        if (q > largest) largest = q;
    }
    double Value() const { return largest; }
};

}  // namespace detail

template <QelPixelOf<QelEdgeGradPixels> T>
QelImage<QelReal> QelEdgeGradSum(const QelImage<QelBool>& edges, const QelImage<T>& gradient,
                                 const QelImage<QelBool>& structuringElement) {
    return detail::EdgeGrad<T, detail::MeanQuotient>(edges, gradient, structuringElement);
}

template <QelPixelOf<QelEdgeGradPixels> T>
QelImage<QelReal> QelEdgeGradMax(const QelImage<QelBool>& edges, const QelImage<T>& gradient,
                                 const QelImage<QelBool>& structuringElement) {
    return detail::EdgeGrad<T, detail::LargestQuotient>(edges, gradient, structuringElement);
}
