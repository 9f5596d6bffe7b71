// The two raster passes of a chamfer distance map, shared by the distance maps, the in-place
// erosion and dilation by distance, and the skeleton and junction code that measures distances
// inside shapes.
//
// A map is a raster whose region pixels hold starting distances (0 at the sources, an infinity
// elsewhere) and whose frame, as wide as the weights image reaches, holds the infinity, so that
// no step ever leaves the raster. A step is a weights pixel: the neighbour at its displacement
// offers its distance plus the pixel's value. The forward pass visits the region in raster order
// with the steps whose displacement precedes the origin in raster order (negative offsets); the
// backward pass visits it in exactly the reverse order with the others. The origin is never a
// step.
//
// Each pixel takes the minimum of its value and every candidate, a rule that does not depend on
// the order in which the candidates come. So a pass works a whole run of the region at a time:
// first the steps that reach into other rows, which are already final, each as one loop over
// the run that the compiler vectorises; then the steps within the run's own row, as a chain
// along it. That is the same map as taking every step pixel by pixel.
//
// Arithmetic by pixel type: unsigned char distances are summed in 32-bit integers and the
// minimum stored back, so a distance never passes 255; long distances are summed modulo 2^32
// (a sum beyond the 32-bit range wraps, as it always has, and may then win the minimum);
// double distances replace the current value only when strictly smaller (a NaN never wins).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "imaging/core/displacement.h"
#include "imaging/core/image.h"
#include "imaging/core/sweep.h"
#include "services/kernel/exception.h"

namespace detail {

// The value of unreached pixels and of the frame.
template <class T>
constexpr T ChamferInfinity();
template <>
constexpr QelByte ChamferInfinity<QelByte>() {
    return 255;
}
template <>
constexpr QelLong ChamferInfinity<QelLong>() {
    return 0x3fffffff;
}
template <>
constexpr QelReal ChamferInfinity<QelReal>() {
    return std::numeric_limits<QelReal>::max();
}

// The smaller of the current distance and the neighbour's distance plus the step's cost.
inline QelByte ChamferMin(QelByte current, QelByte from, QelByte weight) {
    const unsigned candidate = unsigned{from} + weight;
    return candidate < current ? static_cast<QelByte>(candidate) : current;
}
inline QelLong ChamferMin(QelLong current, QelLong from, QelLong weight) {
    const auto candidate =
        static_cast<QelLong>(static_cast<std::uint32_t>(from) + static_cast<std::uint32_t>(weight));
    return candidate < current ? candidate : current;
}
inline QelReal ChamferMin(QelReal current, QelReal from, QelReal weight) {
    const QelReal candidate = from + weight;
    return candidate < current ? candidate : current;
}

// A step: the neighbour's offset in the map's raster, in elements, and the step's cost.
template <class T>
struct ChamferStep {
    std::int64_t offset;
    T weight;
};

// The steps of one pass, in the weights image's raster order: those reaching another row and
// those along the pixel's own row.
template <class T>
struct ChamferPassSteps {
    std::vector<ChamferStep<T>> rows;
    std::vector<ChamferStep<T>> inRow;
};

template <class T>
struct ChamferSteps {
    ChamferPassSteps<T> forward, backward;
};

inline constexpr const char* WeightsMessage =
    "QelDistMap: Dimensions of the pixel distance image are not allowed";

// Refuses, with the operation's message, a weights or connectivity image whose region does not
// hold the origin or that has more than one channel.
template <class T>
void CheckStepImage(const QelImage<T>& weights, const char* message) {
    if (!weights.GetRoD().InP(0, 0, 0, 0) || weights.GetCSz() != 1)
        throw KvException("%s", message);
}

// The frame a weights (or connectivity) image needs around a map: its reach on each side of the
// origin. The image's region contains the origin.
inline QelRect ChamferFrame(const QelRoDRef& weights) {
    return {-weights.BeginX(), -weights.BeginY(), -weights.BeginZ(), -weights.BeginT(),
            weights.EndX(),    weights.EndY(),    weights.EndZ(),    weights.EndT()};
}

// Whether the image's raster holds the region's box widened by the frame (the in-place forms
// draw their frame into the caller's raster).
template <class T>
bool RasterHoldsFrame(const QelImage<T>& image, const QelRect& frame) {
    const QelRoDRef& g = image.GetRoD();
    const QelRaster& r = image.GetRaster();
    const auto holds = [](int begin, int end, int before, int after, int mp, int size) {
        return std::int64_t{begin} - before >= mp &&
               std::int64_t{end} + after <= std::int64_t{mp} + size - 1;
    };
    return holds(g.BeginX(), g.EndX(), frame.BeginX, frame.EndX, r.GetMPX(), r.GetXSz()) &&
           holds(g.BeginY(), g.EndY(), frame.BeginY, frame.EndY, r.GetMPY(), r.GetYSz()) &&
           holds(g.BeginZ(), g.EndZ(), frame.BeginZ, frame.EndZ, r.GetMPZ(), r.GetZSz()) &&
           holds(g.BeginT(), g.EndT(), frame.BeginT, frame.EndT, r.GetMPT(), r.GetTSz());
}

// Splits a map's steps (built against its raster, in the weights image's raster order) into the
// two passes; the origin (offset 0) goes to neither. A step stays in its row exactly when its
// offset lies within the frame's x margins: every other row is farther than that.
template <class T>
ChamferSteps<T> SplitChamferSteps(const QelDisplacementValueArray<T>& steps, const QelRect& frame) {
    ChamferSteps<T> split;
    for (const QelDisplacementValue<T>* e = steps.GetStart(); e != steps.GetEnd(); ++e) {
        if (e->offset == 0) continue;
        ChamferPassSteps<T>& pass = e->offset < 0 ? split.forward : split.backward;
        const bool inRow = -frame.BeginX <= e->offset && e->offset <= frame.EndX;
        (inRow ? pass.inRow : pass.rows).push_back({e->offset, e->value});
    }
    return split;
}

// The steps of the map of a weights image (the pixels at or above the threshold), against the
// map's raster; the displacement array's message when there is none.
template <class T>
ChamferSteps<T> ChamferStepsFrom(const QelRaster& map, const QelImage<T>& weights, T threshold,
                                 const QelRect& frame) {
    QelDisplacementValueArray<T> values;
    values.FromGreaterEqPixels(map, weights, threshold);
    return SplitChamferSteps(values, frame);
}

// One step over a run: every pixel against the neighbour the step reaches in another row.
template <class T>
void ChamferRowStep(T* __restrict run, const T* __restrict from, std::ptrdiff_t n, T weight) {
    for (std::ptrdiff_t i = 0; i < n; ++i) run[i] = ChamferMin(run[i], from[i], weight);
}

// The steps along the row, pixel after pixel in the direction dir (+1 forward, -1 backward),
// from the run's pixel first. The usual single step to the previous pixel keeps that pixel's
// value in a register instead of reading back what was just stored.
template <class T>
void ChamferRowChain(T* first, std::ptrdiff_t n, int dir,
                     const std::vector<ChamferStep<T>>& steps) {
    if (steps.empty()) return;
    if (steps.size() == 1 && steps[0].offset == -dir) {
        const T w = steps[0].weight;
        T previous = first[-dir];
        for (std::ptrdiff_t i = 0; i < n; ++i, first += dir) {
            previous = ChamferMin(*first, previous, w);
            *first = previous;
        }
        return;
    }
    for (std::ptrdiff_t i = 0; i < n; ++i, first += dir) {
        T v = *first;
        for (const ChamferStep<T>& s : steps) v = ChamferMin(v, first[s.offset], s.weight);
        *first = v;
    }
}

// The forward pass over the region of a map.
template <class T>
void ChamferForwardPass(const QelRoDRef& region, const QelRaster& map,
                        const ChamferPassSteps<T>& steps) {
    for (QelGenericSweep1 s(region, map); s.GetStart1(); s.Next()) {
        T* run = static_cast<T*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<T>(run, s.GetEnd1());
        for (const ChamferStep<T>& step : steps.rows)
            ChamferRowStep(run, run + step.offset, n, step.weight);
        ChamferRowChain(run, n, 1, steps.inRow);
    }
}

// The backward pass: runs in reverse order, each from its end.
template <class T>
void ChamferBackwardPass(const QelRoDRef& region, const QelRaster& map,
                         const ChamferPassSteps<T>& steps) {
    for (QelGenericInvSweep1 s(region, map); s.GetEnd1(); s.Previous()) {
        T* run = static_cast<T*>(s.GetStart1());
        T* const last = static_cast<T*>(s.GetEnd1());
        const std::ptrdiff_t n = last - run + 1;
        for (const ChamferStep<T>& step : steps.rows)
            ChamferRowStep(run, run + step.offset, n, step.weight);
        ChamferRowChain(last, n, -1, steps.inRow);
    }
}

template <class T>
void ChamferPasses(const QelRoDRef& region, const QelRaster& map, const ChamferSteps<T>& steps) {
    ChamferForwardPass(region, map, steps.forward);
    ChamferBackwardPass(region, map, steps.backward);
}

// Sources where the bool image is true (0), the infinity elsewhere, over the bool image's region.
template <class T>
void ChamferSources(const QelRoDRef& region, const QelRaster& map, const QelRaster& in) {
    constexpr T inf = ChamferInfinity<T>();
    for (QelGenericSweep2 s(region, map, in); s.GetStart1(); s.Next()) {
        T* m = static_cast<T*>(s.GetStart1());
        const auto* b = static_cast<const unsigned char*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<T>(m, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < n; ++i) m[i] = b[i] ? T{0} : inf;
    }
}

}  // namespace detail
