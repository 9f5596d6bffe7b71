// The largest neighbour differences.
#include "imaging/ops/morphology/neighbour_diff.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/morphology/window_geometry.h"
#include "services/kernel/exception.h"
#include "services/platform/cpu.h"

namespace {

// bool pixels are read as their bytes.
template <class T>
using Stored = std::conditional_t<std::is_same_v<T, QelBool>, unsigned char, T>;

// The 32-bit difference a - b, wrapping.
inline std::int32_t Difference(std::int32_t a, std::int32_t b) {
    // Subtracting as unsigned wraps modulo 2^32 instead of overflowing; e.g. a = 2147483647, b =
    // -1 gives -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// The absolute value as unsigned, so -2147483648 gives 2147483648 without signed overflow.
inline std::uint32_t Magnitude(std::int32_t e) {
    const auto u = static_cast<std::uint32_t>(e);
    return e < 0 ? 0u - u : u;
}

// L1 distance: the integer form sums the magnitudes in 32 unsigned bits and wraps, and the double
// form serves double results.
struct L1 {
    static constexpr const char* Name = "QelMaxL1Diff";
    static std::int32_t Distance(std::int32_t e0, std::int32_t e1, std::int32_t e2) {
        return static_cast<std::int32_t>(Magnitude(e0) + Magnitude(e1) + Magnitude(e2));
    }
    static double Distance(double e0, double e1, double e2) {
        return std::fabs(e0) + std::fabs(e1) + std::fabs(e2);
    }
};

// L2 has only a double Distance, so it is used with double results only.
struct L2 {
    static constexpr const char* Name = "QelMaxL2Diff";
    static double Distance(double e0, double e1, double e2) {
        return std::sqrt(e0 * e0 + e1 * e1 + e2 * e2);
    }
};

// Checks the element, builds its offsets, sizes the result, checks the image, then for each result
// run keeps the largest norm of the colour differences to each neighbour.
template <class Norm, class R, class T>
QelImage<R> MaxDiff(const QelImage<T>& image, const QelImage<QelBool>& element) {
    if (element.GetCSz() != 1)
        throw KvException("%s: Multichannel structuring elements are not allowed", Norm::Name);
    QelDisplacementArray offsets;
    // Each offset is a raster step into the image, added to a pixel's address to reach that
    // neighbour.
    offsets.SymmetricFromNonZeroPixels(image.GetRaster(), element);
    const detail::Bounds4 eb = detail::BoundsOf(element.GetRoD());
    const std::int64_t db[4] = {eb.end[0], eb.end[1], eb.end[2], eb.end[3]};
    const std::int64_t de[4] = {eb.begin[0], eb.begin[1], eb.begin[2], eb.begin[3]};
    QelImage<R> result(detail::MovedSides(image.GetRoD(), db, de), 1, QelUndefinedPixels<R>());
    // Checked after the element's channel and pixel checks, which keeps the refusal order of
    // element channels, empty element, then image channels.
    if (image.GetCSz() != 3)
        throw KvException("%s: images with %d channels are not allowed", Norm::Name,
                          image.GetCSz());
    // An empty result returns before any pixel is read.
    if (result.GetRoD().EmptyP()) return result;

    using S = Stored<T>;
    const std::int64_t* first = offsets.GetStart();
    const std::int64_t* last = first + offsets.GetLength();
    // Channel stride in stored elements: a pixel's three channels sit at p, p + channel and p + 2
    // * channel.
    const std::int64_t channel = image.GetRaster().GetChannelSz();
    for (QelGenericSweep2 s(result.GetRoD(), result.GetRaster(), image.GetRaster()); s.GetStart1();
         s.Next()) {
        R* r = static_cast<R*>(s.GetStart1());
        const S* p = static_cast<const S*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<R>(r, s.GetEnd1());
        // One neighbour at a time along the run (vectorised); the largest distance does not
        // depend on the order of the neighbours, and the origin's distance never raises it.
        std::fill(r, r + n, R{0});
        for (const std::int64_t* o = first; o != last; ++o) {
            // A zero offset is the pixel itself, whose distance 0 cannot raise a result that
            // starts at 0.
            if (*o == 0) continue;
            const S* a0 = p;
            const S* a1 = p + channel;
            const S* a2 = p + 2 * channel;
            const S* b0 = p + *o;
            const S* b1 = b0 + channel;
            const S* b2 = b0 + 2 * channel;
            detail::RunVectorLoop([&]() KV_VECTOR_BODY {
                for (std::ptrdiff_t i = 0; i < n; ++i) {
                    R dist;
                    // Double images take their differences in double, with no wrapping.
                    if constexpr (std::is_same_v<T, QelReal>) {
                        dist = Norm::Distance(a0[i] - b0[i], a1[i] - b1[i], a2[i] - b2[i]);
                    } else {
                        const std::int32_t e0 = Difference(a0[i], b0[i]);
                        const std::int32_t e1 = Difference(a1[i], b1[i]);
                        const std::int32_t e2 = Difference(a2[i], b2[i]);
                        // Long results use the wrapping integer norm, and double results from
                        // integer images take the norm of the wrapped differences. E.g. L1 of
                        // bytes (10, 20, 30) and (13, 18, 30) is 3 + 2 + 0 = 5.
                        if constexpr (std::is_same_v<R, QelLong>)
                            dist = Norm::Distance(e0, e1, e2);
                        else
                            dist = Norm::Distance(double(e0), double(e1), double(e2));
                    }
                    r[i] = dist > r[i] ? dist : r[i];
                }
            });
        }
    }
    return result;
}

}  // namespace

template <class R, class T>
QelImage<R> QelMaxL1Diff(const QelImage<T>& image, const QelImage<QelBool>& element) {
    return MaxDiff<L1, R>(image, element);
}

template <class R, class T>
QelImage<R> QelMaxL2Diff(const QelImage<T>& image, const QelImage<QelBool>& element) {
    return MaxDiff<L2, R>(image, element);
}

// Explicitly instantiates F for result type R and pixel type T: L1 pairs long with bool and
// integer pixels and double with double, while L2 gives double for every pixel type.
#define QEL_MAX_DIFF(F, R, T) \
    template QelImage<R> F<R, T>(const QelImage<T>&, const QelImage<QelBool>&);
QEL_MAX_DIFF(QelMaxL1Diff, QelLong, QelBool)
QEL_MAX_DIFF(QelMaxL1Diff, QelLong, QelByte)
QEL_MAX_DIFF(QelMaxL1Diff, QelLong, QelShort)
QEL_MAX_DIFF(QelMaxL1Diff, QelLong, QelLong)
QEL_MAX_DIFF(QelMaxL1Diff, QelReal, QelReal)
QEL_MAX_DIFF(QelMaxL2Diff, QelReal, QelBool)
QEL_MAX_DIFF(QelMaxL2Diff, QelReal, QelByte)
QEL_MAX_DIFF(QelMaxL2Diff, QelReal, QelShort)
QEL_MAX_DIFF(QelMaxL2Diff, QelReal, QelLong)
QEL_MAX_DIFF(QelMaxL2Diff, QelReal, QelReal)
