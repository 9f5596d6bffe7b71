// The small gradient and smoothing operators, every exported pair.
#include <cstdint>
#include <cstdlib>

#include "imaging/core/convert.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/gaussian/gradient.h"
#include "services/kernel/exception.h"

namespace {

// How a pair computes: A is the arithmetic (wrapping unsigned 32 bits for long results, double
// for double), Load reads a stored input pixel into it, Store writes a result.
template <class R, class T>
struct Arith {
    using S = QelStoredPixel<T>;
    using A = std::conditional_t<std::is_same_v<R, QelReal>, double, std::uint32_t>;
    // For long results an integer pixel goes through int32 into uint32, so short -3 becomes
    // 4294967293 and every sum wraps modulo 2^32; a double pixel (QelSmooth only) is truncated to
    // an integer first.
    static A Load(S v) {
        if constexpr (std::is_same_v<A, double>)
            return v;
        else if constexpr (std::is_same_v<T, QelReal>)
            return static_cast<std::uint32_t>(detail::TruncateToLong(v));
        else
            return static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    }
    // Converting back to the 32-bit long is modular in C++20, so 4294967293 is stored as -3 and
    // the wrapped sums come out as two's-complement results.
    static R Store(A v) { return static_cast<R>(v); }
};

// Takes one pixel off each x and y side and leaves z and t alone; a region 2 pixels wide or less
// becomes empty.
QelRoDRef Shrunk(const QelRoDRef& region) {
    return QelRoDDisplaceSides(region, 1, 1, 0, 0, -1, -1, 0, 0);
}

// f(in, out) along one run. The result never overlaps the input, and saying so lets the
// compiler vectorise the loop.
template <class R, class S, class F>
void RunPixels(R* __restrict out, const S* __restrict in, std::ptrdiff_t n, const F& f) {
    for (std::ptrdiff_t k = 0; k < n; ++k) f(in + k, out + k);
}

// Runs f(in, out) at every pixel of out's region in the task pattern, in pointing at the input
// pixel at the same place; out may be a channel view of a larger result. Each pixel reads only
// its own window of the input, so the cut changes nothing.
template <class R, class T, class F>
void EachPixel(const QelImage<R>& out, const QelImage<T>& in, const F& f) {
    using S = QelStoredPixel<T>;
    // Parts of out's region go to the pool; the parts never overlap, so no two tasks write the
    // same pixel.
    QelRunCutIndependentParts(out.GetRoD(), [&](const QelRoDRef& part) {
        // The sweep walks the part in runs through both rasters at once, and the loop ends when it
        // gives no first start.
        for (QelGenericSweep2 s(part, out.GetRaster(), in.GetRaster()); s.GetStart1(); s.Next()) {
            R* o = static_cast<R*>(s.GetStart1());
            const S* i = static_cast<const S*>(s.GetStart2());
            // The run length comes from the output side; the input pointer covers the same pixels,
            // as both rasters are swept over the same part.
            RunPixels(o, i, QelRunPixels<R>(o, s.GetEnd1()), f);
        }
    });
}

// A two-channel result on the region: f(in, out0, out1) with out1 one channel plane further.
template <class R, class T, class F>
QelImage<R> TwoChannels(const QelRoDRef& region, const QelImage<T>& in, const F& f) {
    const QelImage<R> result(region, 2, QelUndefinedPixels<R>());
    // plane is the channel size, so o + plane is the same pixel in channel 1; only channel 0's
    // view is swept, and channel 1 is written through the offset.
    const std::int64_t plane = result.GetRaster().GetChannelSz();
    EachPixel(result.Channel(0), in, [&](const auto* i, R* o) { f(i, o, o + plane); });
    return result;
}

// line is the input raster's line size, so offsets of plus or minus line reach the rows below and
// above the centre pixel p[0].
template <class R, class T>
struct SobelMasks {
    using M = Arith<R, T>;
    std::int64_t line;
    typename M::A X(const QelStoredPixel<T>* p) const {
        const auto l = [p](std::int64_t k) { return M::Load(p[k]); };
        // Right column minus left column, middle row weighted 2: a step from 0 on the left to 1 on
        // the right over all three rows gives 1 + 2 + 1 = 4.
        return (l(-line + 1) - l(-line - 1)) + 2 * (l(1) - l(-1)) + (l(line + 1) - l(line - 1));
    }
    typename M::A Y(const QelStoredPixel<T>* p) const {
        const auto l = [p](std::int64_t k) { return M::Load(p[k]); };
        // Row below minus row above, middle column weighted 2; for the same step that gives 0.
        return (l(line - 1) - l(-line - 1)) + 2 * (l(line) - l(-line)) +
               (l(line + 1) - l(-line + 1));
    }
};

// One Sobel pass into a one-channel image: x when alongX, else y.
template <class R, class T>
QelImage<R> SobelPass(const QelImage<T>& image, bool alongX) {
    using M = Arith<R, T>;
    // Each pass writes a fresh one-channel image one pixel smaller on every x and y side, so k
    // passes shrink the region by k.
    const QelImage<R> result(Shrunk(image.GetRoD()), 1, QelUndefinedPixels<R>());
    // The offsets must use the input's line size, because the mask reads through pointers into the
    // input raster.
    const SobelMasks<R, T> masks{image.GetRaster().GetLineSz()};
    if (alongX)
        EachPixel(result, image, [&](const auto* i, R* o) { *o = M::Store(masks.X(i)); });
    else
        EachPixel(result, image, [&](const auto* i, R* o) { *o = M::Store(masks.Y(i)); });
    return result;
}

template <class R, class T>
QelImage<R> Converted(const QelImage<T>& image) {
    // For the (long, long) and (double, double) pairs QelCopy gives the result; for the others the
    // conversion cast does.
    if constexpr (std::is_same_v<R, T>)
        return QelCopy(image);
    else
        return static_cast<QelImage<R>>(image);
}

template <class A>
A Magnitude(A v) {
    // Integers are read as int32 and a negative one is negated in unsigned arithmetic: 0xFFFFFFFB
    // (-5) gives 5, while 0x80000000 stays 0x80000000 and is stored as -2^31.
    if constexpr (std::is_same_v<A, double>)
        return std::fabs(v);
    else
        return static_cast<std::int32_t>(v) < 0 ? 0u - v : v;
}

template <class A>
bool NotNegative(A v) {
    // The sign comes from the int32 view of the wrapped value; for double, NaN gives false.
    if constexpr (std::is_same_v<A, double>)
        return v >= 0;
    else
        return static_cast<std::int32_t>(v) >= 0;
}

}  // namespace

template <class R, class T>
requires QelGradientPair<R, T> QelImage<R> QelSobel(const QelImage<T>& image) {
    using M = Arith<R, T>;
    // The channel check is the only check, and it comes before anything is allocated.
    if (image.GetCSz() != 1) throw KvException("QelSobel: Multichannel images are not allowed");
    using S = QelStoredPixel<T>;
    const SobelMasks<R, T> masks{image.GetRaster().GetLineSz()};
    // Channels 0 and 1 of one result hold gx and gy; the two views below address them separately
    // for the three-raster sweep.
    const QelImage<R> result(Shrunk(image.GetRoD()), 2, QelUndefinedPixels<R>());
    const QelImage<R> gx = result.Channel(0), gy = result.Channel(1);
    // Channel by channel within each part, so that each loop writes one stream; each pixel from
    // its own window, whatever the cut.
    QelRunCutIndependentParts(result.GetRoD(), [&](const QelRoDRef& part) {
        for (QelGenericSweep3 s(part, gx.GetRaster(), gy.GetRaster(), image.GetRaster());
             s.GetStart1(); s.Next()) {
            R* ox = static_cast<R*>(s.GetStart1());
            R* oy = static_cast<R*>(s.GetStart2());
            const S* i = static_cast<const S*>(s.GetStart3());
            // One run length serves both channels and the input, as all three rasters are swept
            // over the same part.
            const std::ptrdiff_t n = QelRunPixels<R>(ox, s.GetEnd1());
            RunPixels(ox, i, n, [&](const S* p, R* o) { *o = M::Store(masks.X(p)); });
            // Both loops read the same input run i; only the output stream differs.
            RunPixels(oy, i, n, [&](const S* p, R* o) { *o = M::Store(masks.Y(p)); });
        }
    });
    return result;
}

template <class R, class T>
requires QelGradientPair<R, T> QelImage<R> QelSobelDXY(const QelImage<T>& image, int dx, int dy) {
    // The channel count is checked before the orders, so a multichannel image with a negative dx
    // reports the channel error.
    if (image.GetCSz() != 1) throw KvException("QelSobelDXY: number of chanels is not allowed");
    if (dx < 0 || dy < 0) throw KvException("QelSobelDXY: dx or dy are not allowed");
    // With no pass requested, no region is shrunk.
    if (dx == 0 && dy == 0) return Converted<R>(image);
    // The first pass already counts toward dx when dx is positive, otherwise toward dy.
    QelImage<R> last = dx > 0 ? SobelPass<R>(image, true) : SobelPass<R>(image, false);
    // The remaining dx - 1 x passes, each reading the previous R image.
    for (int k = 1; k < dx; ++k) last = SobelPass<R>(last, true);
    // When the first pass was a y pass the count starts at 1: dx = 0, dy = 2 gives one more y
    // pass, two in all, and the region shrinks by 2 on each side.
    for (int k = dx > 0 ? 0 : 1; k < dy; ++k) last = SobelPass<R>(last, false);
    return last;
}

template <class R, class T>
requires QelGradientPair<R, T> QelImage<R> QelPrewitt(const QelImage<T>& image) {
    using M = Arith<R, T>;
    if (image.GetCSz() != 1) throw KvException("QelPrewitt: number of chanels is not allowed");
    // Same window as Sobel, but with the middle row and column weighted 1 instead of 2.
    const std::int64_t line = image.GetRaster().GetLineSz();
    return TwoChannels<R>(Shrunk(image.GetRoD()), image, [&](const auto* p, R* gx, R* gy) {
        const auto l = [p](std::int64_t k) { return M::Load(p[k]); };
        *gx =
            M::Store((l(-line + 1) - l(-line - 1)) + (l(1) - l(-1)) + (l(line + 1) - l(line - 1)));
        *gy = M::Store((l(line - 1) - l(-line - 1)) + (l(line) - l(-line)) +
                       (l(line + 1) - l(-line + 1)));
    });
}

template <class R, class T>
requires QelGradientPair<R, T> QelImage<R> QelRoberts(const QelImage<T>& image) {
    using M = Arith<R, T>;
    if (image.GetCSz() != 1) throw KvException("QelRoberts: number of chanels is not allowed");
    const std::int64_t line = image.GetRaster().GetLineSz();
    // Only the x and y ends move in, since each 2x2 window reaches right and down from p[0].
    const QelRoDRef region = QelRoDDisplaceSides(image.GetRoD(), 0, 0, 0, 0, -1, -1, 0, 0);
    // p[1] is I(x+1, y), p[line] is I(x, y+1) and p[line + 1] is I(x+1, y+1).
    return TwoChannels<R>(region, image, [&](const auto* p, R* d0, R* d1) {
        *d0 = M::Store(M::Load(p[1]) - M::Load(p[line]));
        *d1 = M::Store(M::Load(p[0]) - M::Load(p[line + 1]));
    });
}

template <class R, class T>
requires QelCompassPair<R, T> QelImage<R> QelCompassFilter(const QelImage<T>& image,
                                                           QelImage<QelByte>* direction) {
    using M = Arith<R, T>;
    using A = typename M::A;
    using S = QelStoredPixel<T>;
    if (image.GetCSz() != 1)
        throw KvException("QelCompassFilter: multichannel images are not allowed");
    const std::int64_t line = image.GetRaster().GetLineSz();
    const QelRoDRef region = Shrunk(image.GetRoD());
    const QelImage<R> result(region, 1, QelUndefinedPixels<R>());
    // The code image shares the result's region, so the sweep walks both outputs and the input in
    // step.
    const QelImage<QelByte> codes(region, 1, QelUndefinedPixels<QelByte>());
    // Each pixel's response and code from its own window, whatever the cut.
    QelRunCutIndependentParts(region, [&](const QelRoDRef& part) {
        for (QelGenericSweep3 s(part, result.GetRaster(), codes.GetRaster(), image.GetRaster());
             s.GetStart1(); s.Next()) {
            R* o = static_cast<R*>(s.GetStart1());
            QelByte* code = static_cast<QelByte*>(s.GetStart2());
            const S* p = static_cast<const S*>(s.GetStart3());
            const std::ptrdiff_t n = QelRunPixels<R>(o, s.GetEnd1());
            // k indexes both output runs while p moves through the input run one pixel per step.
            for (std::ptrdiff_t k = 0; k < n; ++k, ++p) {
                const auto l = [p](std::int64_t j) { return M::Load(p[j]); };
                const A a = l(1) - l(-1);
                const A b = l(line + 1) - l(-line - 1);
                const A c = l(line) - l(-line);
                const A d = l(line - 1) - l(-line + 1);
                // Integer responses wrap modulo 2^32; Magnitude then reads them as signed.
                const A r1 = a + b - d, r2 = a + b + c, r3 = b + c + d, r4 = c + d - a;
                const A m1 = Magnitude(r1), m2 = Magnitude(r2), m3 = Magnitude(r3),
                        m4 = Magnitude(r4);
                // w12 and w34 by >=; then S/N keeps ties against w12, SW/NE loses them.
                const bool first12 = m1 >= m2;
                const A w12 = first12 ? r1 : r2, mw12 = first12 ? m1 : m2;
                const int k12 = first12 ? 1 : 2;
                A winner, magnitude;
                int base;
                // Example: r1 = 3, r2 = -3, r3 = 3, r4 = 0 gives w12 = r1, and since 3 > 3 fails,
                // S/N wins with code 4.
                if (m3 >= m4) {
                    const bool take12 = mw12 > m3;
                    winner = take12 ? w12 : r3, magnitude = take12 ? mw12 : m3;
                    base = take12 ? k12 : 4;
                } else {
                    const bool take12 = mw12 >= m4;
                    winner = take12 ? w12 : r4, magnitude = take12 ? mw12 : m4;
                    base = take12 ? k12 : 8;
                }
                // The magnitude is stored, not the signed winner; its sign survives only in the
                // code.
                o[k] = M::Store(magnitude);
                // A negative winner multiplies its code by 16: SW/NE gives 128, which still fits
                // the byte.
                code[k] = static_cast<QelByte>(NotNegative(winner) ? base : 16 * base);
            }
        }
    });
    // direction is assigned only after every part has finished, and only when a pointer is given.
    if (direction) *direction = codes;
    return result;
}

template <class R, class T>
requires QelGradientPair<R, T> QelImage<R> QelLaplacian(const QelImage<T>& image) {
    using M = Arith<R, T>;
    const std::int64_t line = image.GetRaster().GetLineSz();
    // The result keeps the input's channel count, so every channel is filtered, not just one.
    const QelImage<R> result(Shrunk(image.GetRoD()), image.GetCSz(), QelUndefinedPixels<R>());
    EachPixel(result, image, [&](const auto* p, R* o) {
        const auto l = [p](std::int64_t k) { return M::Load(p[k]); };
        // Eight neighbours minus 8 times the centre: a flat area of value 5 gives 40 - 40 = 0.
        const auto ring = l(-line - 1) + l(-line) + l(-line + 1) + l(-1) + l(1) + l(line - 1) +
                          l(line) + l(line + 1);
        *o = M::Store(ring - 8 * l(0));
    });
    return result;
}

template <class R, class T>
requires QelSmoothPair<R, T> QelImage<R> QelSmooth(const QelImage<T>& image) {
    using M = Arith<R, T>;
    const std::int64_t line = image.GetRaster().GetLineSz();
    const QelImage<R> result(Shrunk(image.GetRoD()), image.GetCSz(), QelUndefinedPixels<R>());
    EachPixel(result, image, [&](const auto* p, R* o) {
        const auto l = [p](std::int64_t k) { return M::Load(p[k]); };
        // Each row is weighted 1 2 1, and the rows are combined as 1 2 1, for a total weight of 16
        // with no division: a flat area of 5 gives 80.
        const auto row = [&](std::int64_t k) { return l(k - 1) + 2 * l(k) + l(k + 1); };
        *o = M::Store(row(-line) + 2 * row(0) + row(line));
    });
    return result;
}

// The four gradient operators and the Laplacian share the five pairs below.
#define QEL_INSTANTIATE_GRADIENT(R, T)                                    \
    template QelImage<R> QelSobel<R, T>(const QelImage<T>&);              \
    template QelImage<R> QelSobelDXY<R, T>(const QelImage<T>&, int, int); \
    template QelImage<R> QelPrewitt<R, T>(const QelImage<T>&);            \
    template QelImage<R> QelRoberts<R, T>(const QelImage<T>&);            \
    template QelImage<R> QelLaplacian<R, T>(const QelImage<T>&);
// Integer inputs give long results, and only double gives double.
QEL_INSTANTIATE_GRADIENT(QelLong, QelBool)
QEL_INSTANTIATE_GRADIENT(QelLong, QelByte)
QEL_INSTANTIATE_GRADIENT(QelLong, QelShort)
QEL_INSTANTIATE_GRADIENT(QelLong, QelLong)
QEL_INSTANTIATE_GRADIENT(QelReal, QelReal)

#define QEL_INSTANTIATE_COMPASS(R, T) \
    template QelImage<R> QelCompassFilter<R, T>(const QelImage<T>&, QelImage<QelByte>*);
QEL_INSTANTIATE_COMPASS(QelLong, QelByte)
QEL_INSTANTIATE_COMPASS(QelLong, QelShort)
QEL_INSTANTIATE_COMPASS(QelLong, QelLong)
QEL_INSTANTIATE_COMPASS(QelReal, QelReal)

#define QEL_INSTANTIATE_SMOOTH(T) \
    template QelImage<QelLong> QelSmooth<QelLong, T>(const QelImage<T>&);
QEL_INSTANTIATE_SMOOTH(QelBool)
QEL_INSTANTIATE_SMOOTH(QelByte)
QEL_INSTANTIATE_SMOOTH(QelShort)
QEL_INSTANTIATE_SMOOTH(QelLong)
QEL_INSTANTIATE_SMOOTH(QelReal)
