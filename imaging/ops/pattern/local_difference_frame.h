// The frame that every operation comparing a pixel of one image with a neighbourhood of pixels
// of another shares (the minimum local differences and their threshold, weighted and angle
// forms):
//  - the neighbourhood: a one-channel bool image whose true pixels d are the displacements; its
//    box (not the box of its true pixels) must hold the origin on every axis, else a neighbour
//    loop would read the first image (or a mask) outside its region. A neighbourhood of other
//    channels would reach into the second image's further channel planes. Both are refused
//    before anything is made (`CheckNeighbourhood`); an empty box passes, and the offset
//    builder refuses it for having no true pixel;
//  - the result region: the intersection of the images' regions with every side moved inward by
//    the neighbourhood's box, so that p + d lies in the intersection for every result pixel p
//    and every d of the box, and no border rule is needed; empty when the box is longer than
//    the intersection;
//  - the offsets: the neighbourhood's true pixels as offsets in the second image's storage,
//    in the neighbourhood's sweep order (`QelDisplacementArray::FromNonZeroPixels`);
//  - channels: a and b have the same count C; channel c of a pixel lies c channel planes
//    further in its own image's storage (each image its own plane size); the task bodies run a
//    loop written out for each count they support (`WithChannels`), any other count thrown by
//    every task before it touches a pixel;
//  - the walk: the task's part swept in row runs over the result, a and b (and a mask) at the
//    same coordinates (`SweepNeighbourRuns`).
// Long results are formed in 32-bit two's complement that wraps: `AbsDifference` forms |a - b|
// in unsigned arithmetic, so the difference of long pixels far apart wraps, never overflows.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "imaging/core/image.h"
#include "imaging/core/sweep.h"
#include "services/kernel/exception.h"
#include "services/platform/cpu.h"

namespace detail {

// Throws message unless the neighbourhood has one channel and its box, when not empty, holds
// the origin.
void CheckNeighbourhood(const QelImage<QelBool>& neighbourhood, const char* message);

// The region of the result pixels whose whole neighbourhood box lies in `inside`.
QelRoDRef NeighbourhoodInner(const QelRoDRef& inside, const QelRoDRef& neighbourhood);

// The result region of the frame: a's and b's regions intersected (and the mask's when given),
// then shrunk by the neighbourhood's box.
QelRoDRef LocalDifferenceRegion(const QelRoDRef& a, const QelRoDRef& b,
                                const QelRoDRef& neighbourhood);
QelRoDRef LocalDifferenceRegion(const QelRoDRef& a, const QelRoDRef& b, const QelRoDRef& mask,
                                const QelRoDRef& neighbourhood);

// Calls body(std::integral_constant<int, C>{}) for a channel count C of 1, 2 or 3; any other
// count throws message.
template <class Body>
void WithChannels(int channels, const char* message, const Body& body) {
    switch (channels) {
        case 1:
            return body(std::integral_constant<int, 1>{});
        case 2:
            return body(std::integral_constant<int, 2>{});
        case 3:
            return body(std::integral_constant<int, 3>{});
        default:
            throw KvException("%s", message);
    }
}

// A row run of the walk: n pixels of a from a and of b from b, each in its channel 0; pixel x
// of channel c lies at a[x + c * aPlane] and b[x + c * bPlane], and b's pixel p + d_k at
// b[x + offset_k].
template <class T>
struct NeighbourRun {
    const T* a;
    const T* b;
    std::int64_t aPlane, bPlane;
    std::ptrdiff_t n;
};

// Walks the part in row runs over the result (one channel, leading) and a and b at the same
// coordinates: run(out, NeighbourRun) per run, out the run's first result pixel of type O.
// Inlined into the caller's build of the hot loops (RunVectorLoop).
template <class O, class T, class Run>
KV_VECTOR_BODY inline void SweepNeighbourRuns(const QelRoDRef& part, const QelRaster& result,
                                              const QelImage<T>& a, const QelImage<T>& b,
                                              const Run& run) {
    const std::int64_t aPlane = a.GetRaster().GetChannelSz(), bPlane = b.GetRaster().GetChannelSz();
    for (QelGenericSweep3 s(part, result, a.GetRaster(), b.GetRaster()); s.GetStart1(); s.Next()) {
        O* out = static_cast<O*>(s.GetStart1());
        run(out, NeighbourRun<T>{static_cast<const T*>(s.GetStart2()),
                                 static_cast<const T*>(s.GetStart3()), aPlane, bPlane,
                                 QelRunPixels<O>(out, s.GetEnd1())});
    }
}

// The same with a fourth image at the same coordinates (a mask, a second output):
// run(out, NeighbourRun, its pixels from its channel 0).
template <class O, class T, class E, class Run>
KV_VECTOR_BODY inline void SweepNeighbourRuns(const QelRoDRef& part, const QelRaster& result,
                                              const QelImage<T>& a, const QelImage<T>& b,
                                              const QelImage<E>& extra, const Run& run) {
    const std::int64_t aPlane = a.GetRaster().GetChannelSz(), bPlane = b.GetRaster().GetChannelSz();
    for (QelGenericSweep4 s(part, result, a.GetRaster(), b.GetRaster(), extra.GetRaster());
         s.GetStart1(); s.Next()) {
        O* out = static_cast<O*>(s.GetStart1());
        run(out,
            NeighbourRun<T>{static_cast<const T*>(s.GetStart2()),
                            static_cast<const T*>(s.GetStart3()), aPlane, bPlane,
                            QelRunPixels<O>(out, s.GetEnd1())},
            static_cast<E*>(s.GetStart4()));
    }
}

// |a - b| in R: 32-bit two's complement for the integer pixels (wrapping for long pixels far
// apart, |-2^31| staying -2^31), double for double.
template <class R, class T>
KV_VECTOR_BODY inline R AbsDifference(T a, T b) {
    if constexpr (std::is_floating_point_v<R>) {
        return std::fabs(R(a) - R(b));
    } else {
        const std::uint32_t d = std::uint32_t(std::int32_t(a)) - std::uint32_t(std::int32_t(b));
        return static_cast<R>(std::int32_t(d) < 0 ? 0u - d : d);
    }
}

// The sum in R, wrapping for long.
template <class R>
KV_VECTOR_BODY inline R WrappingSum(R a, R b) {
    if constexpr (std::is_floating_point_v<R>)
        return a + b;
    else
        return static_cast<R>(std::uint32_t(a) + std::uint32_t(b));
}

// D(x, k): the L1 distance over C channels between a's pixel x and b's pixel x + offset, the
// channel terms summed in channel order.
template <class R, int C, class T>
KV_VECTOR_BODY inline R L1Distance(const NeighbourRun<T>& r, std::ptrdiff_t x,
                                   std::int64_t offset) {
    R d = AbsDifference<R>(r.a[x], r.b[x + offset]);
    for (int c = 1; c < C; ++c)
        d = WrappingSum(d, AbsDifference<R>(r.a[x + c * r.aPlane], r.b[x + offset + c * r.bPlane]));
    return d;
}

}  // namespace detail
