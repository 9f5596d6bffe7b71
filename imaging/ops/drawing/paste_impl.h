// The pasting operations of paste.h; only paste_inst.cpp includes this file.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "imaging/core/convert.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/drawing/lines.h"
#include "imaging/ops/drawing/paste.h"
#include "imaging/ops/geometry/translate.h"
#include "services/platform/cpu.h"

namespace detail {

// Sweeps the overlap of dst and a source (or mask) whose channel j lands on dst channel c + j,
// handing run(o, x, n) the dst run, the source run and their length.
template <class T, class S, class Run>
void PasteRuns(QelImage<T>& dst, const QelGenericImage& src, int c, Run&& run) {
    // Only the intersection of the two regions is swept: destination pixels outside the source,
    // and source pixels outside the destination, are left alone.
    const QelRoDRef overlap = QelRoDIntersection(dst.GetRoD(), src.GetRoD());
    // No overlap writes nothing, and Channel(c) is then never reached.
    if (overlap.EmptyP()) return;
    // The one-channel view of channel c; the sweep, led by the source, reaches the channels
    // after it through the shared raster.
    const QelImage<T> first = dst.Channel(c);
    using P = QelStoredPixel<T>;
    // Each step yields one run: start1/end1 bound it in the source raster and start2 is the same
    // position in the destination channel. The length is counted in S units from the source run,
    // and the loop stops when GetStart1 becomes null.
    for (QelGenericSweep2 s(overlap, src.GetRaster(), first.GetRaster()); s.GetStart1(); s.Next())
        run(static_cast<P*>(s.GetStart2()), static_cast<const S*>(s.GetStart1()),
            QelRunPixels<S>(s.GetStart1(), s.GetEnd1()));
}

// Here S is the stored destination type, so each run is copied as raw stored pixels.
template <class T>
void PasteImage(QelImage<T>& dst, const QelImage<T>& src, int c) {
    using P = QelStoredPixel<T>;
    // memmove: a source that is a view of the destination's own raster may overlap it.
    PasteRuns<T, P>(dst, src, c, [](P* o, const P* x, std::ptrdiff_t n) {
        // The byte count is the pixel count times the stored size; 10 short pixels move 20 bytes.
        std::memmove(o, x, static_cast<std::size_t>(n) * sizeof(P));
    });
}

template <class T>
void PasteMask(QelImage<T>& dst, const QelImage<QelBool>& mask, T value, int c) {
    using P = QelStoredPixel<T>;
    // The value is converted to the stored type once, not per pixel.
    const P v = static_cast<P>(value);
    if constexpr (std::is_integral_v<P>) {
        // A select written with a bit mask: the compiler keeps it a blend that vectorises (a
        // plain ?: becomes a branch around the store).
        using U = std::make_unsigned_t<P>;
        // The value's raw bit pattern as unsigned, so the and/or below work on bits; a short value
        // of -1 becomes 0xFFFF.
        const U bits = static_cast<U>(v);
        PasteRuns<T, unsigned char>(
            dst, mask, c, [bits](P* o, const unsigned char* m, std::ptrdiff_t n) {
                RunVectorLoop([=]() KV_VECTOR_BODY {
                    // Locals, not the closure's members, which byte stores could alias.
                    U* __restrict out = reinterpret_cast<U*>(o);
                    const unsigned char* __restrict in = m;
                    const std::ptrdiff_t count = n;
                    const U with = bits;
                    for (std::ptrdiff_t k = 0; k < count; ++k) {
                        // in[k] != 0 is 0 or 1, and 0 - 1 wraps in unsigned arithmetic to all
                        // ones. So select is all ones where the mask is set and 0 elsewhere; for a
                        // one-byte U, mask 3 gives 0xFF.
                        const U select = static_cast<U>(U(0) - U(in[k] != 0));
                        // Keeps out's bits where select is 0 and takes with's where it is all
                        // ones. Every pixel of the run is stored, and the unmasked ones are
                        // rewritten with their own value.
                        out[k] = static_cast<U>((out[k] & ~select) | (with & select));
                    }
                });
            });
    } else {
        // The non-integral stored types take a plain test per pixel; unmasked pixels are not
        // stored.
        PasteRuns<T, unsigned char>(dst, mask, c,
                                    [v](P* o, const unsigned char* m, std::ptrdiff_t n) {
                                        for (std::ptrdiff_t k = 0; k < n; ++k)
                                            if (m[k]) o[k] = v;
                                    });
    }
}

// p(1 - a) + v·a with the two factors taken once.
template <class T>
void BlendMask(QelImage<T>& dst, const QelImage<QelBool>& mask, T value, double a, int c) {
    using P = QelStoredPixel<T>;
    // With a = 0.25, keep is 0.75, so each blended pixel keeps three quarters of its old value.
    const double keep = 1 - a;
    if constexpr (std::is_same_v<T, QelComplex>) {
        // Both parts of the value are scaled by a once, and each part of the pixel is blended
        // separately.
        const double re = value.real() * a, im = value.imag() * a;
        PasteRuns<T, unsigned char>(
            dst, mask, c, [=](P* o, const unsigned char* m, std::ptrdiff_t n) {
                for (std::ptrdiff_t k = 0; k < n; ++k)
                    if (m[k]) o[k] = QelComplex(re + keep * o[k].real(), im + keep * o[k].imag());
            });
    } else {
        // v·a is taken once; a bool value counts as 1 or 0. For a byte value of 200 and a = 0.25,
        // add is 50, so a pixel of 100 becomes 100·0.75 + 50 = 125.
        const double add = (std::is_same_v<T, QelBool> ? (value ? 1.0 : 0.0) : double(value)) * a;
        PasteRuns<T, unsigned char>(
            dst, mask, c, [=](P* o, const unsigned char* m, std::ptrdiff_t n) {
                for (std::ptrdiff_t k = 0; k < n; ++k) {
                    if (!m[k]) continue;
                    if constexpr (std::is_same_v<T, QelBool>)
                        o[k] = NonZero((o[k] ? 1.0 : 0.0) * keep + add);
                    else
                        o[k] = QelConvertPixel<T>(double(o[k]) * keep + add);
                }
            });
    }
}

}  // namespace detail

template <QelPixelOf<QelPastePixels> T>
void QelDrawImage(QelImage<T>& dst, const QelImage<T>& src, int c) {
    // The check runs before any write. With a destination of 3 channels, a source of 2 and c = 2,
    // 3 < 4 throws "out of channel range".
    detail::CheckPasteChannels(dst.GetCSz(), src.GetCSz(), c);
    detail::PasteImage(dst, src, c);
}

template <QelPixelOf<QelPastePixels> T>
void QelDrawImage(QelImage<T>& dst, const QelImage<T>& src, const QelBasePoint<int>& offset,
                  int c) {
    detail::CheckPasteChannels(dst.GetCSz(), src.GetCSz(), c);
    // The check reads the untranslated source's channel count; only the translated view is pasted.
    detail::PasteImage(dst, QelTranslate(src, offset), c);
}

template <QelPixelOf<QelPastePixels> T>
void QelDrawMask(QelImage<T>& dst, const QelImage<QelBool>& mask, std::type_identity_t<T> value,
                 int c) {
    detail::CheckPasteChannels(dst.GetCSz(), mask.GetCSz(), c);
    detail::PasteMask(dst, mask, value, c);
}

template <QelPixelOf<QelPastePixels> T>
void QelDrawMask(QelImage<T>& dst, const QelImage<QelBool>& mask, const QelBasePoint<int>& offset,
                 std::type_identity_t<T> value, int c) {
    // This form checks nothing itself: the plain form runs the checks on the translated mask.
    QelDrawMask(dst, QelTranslate(mask, offset), value, c);
}

template <QelPixelOf<QelPastePixels> T>
void QelDrawMask(QelImage<T>& dst, const QelImage<QelBool>& mask, std::type_identity_t<T> value,
                 double opacity, int c) {
    detail::CheckPasteChannels(dst.GetCSz(), mask.GetCSz(), c);
    detail::BlendMask(dst, mask, value, opacity, c);
}

template <QelPixelOf<QelPastePixels> T>
void QelDrawMask(QelImage<T>& dst, const QelImage<QelBool>& mask, const QelBasePoint<int>& offset,
                 std::type_identity_t<T> value, double opacity, int c) {
    // As with the opaque form, the translated mask goes to the plain opacity form, which checks
    // and blends.
    QelDrawMask(dst, QelTranslate(mask, offset), value, opacity, c);
}

template <QelPixelOf<QelDrawRectPixels> T>
void QelDrawRect(QelImage<T>& dst, const QelRect& r, std::type_identity_t<T> value, int c) {
    // Top and left both start at begin, and right and bottom both end at (EndX, EndY), so the
    // corners are written twice with the same value.
    const QelBasePoint<int> begin{r.BeginX, r.BeginY, r.BeginZ, r.BeginT};
    // Each line runs from the begin z and t to the end z and t, which is how a rectangle spanning
    // several planes reaches the line's refusal.
    QelDrawLine(dst, begin, {r.EndX, r.BeginY, r.EndZ, r.EndT}, value, c);
    QelDrawLine(dst, begin, {r.BeginX, r.EndY, r.EndZ, r.EndT}, value, c);
    QelDrawLine(dst, {r.EndX, r.BeginY, r.BeginZ, r.BeginT}, {r.EndX, r.EndY, r.EndZ, r.EndT},
                value, c);
    QelDrawLine(dst, {r.BeginX, r.EndY, r.BeginZ, r.BeginT}, {r.EndX, r.EndY, r.EndZ, r.EndT},
                value, c);
}

template <QelPixelOf<QelPastePixels> T>
void QelDrawFilledRect(QelImage<T>& dst, const QelRect& rect, std::type_identity_t<T> value,
                       int c) {
    using P = QelStoredPixel<T>;
    // Channel(c) runs before the empty test, so a bad channel is refused even when the rectangle
    // misses the image.
    const QelImage<T> channel = dst.Channel(c);
    // Only pixels in both the image's region and the rectangle are written.
    const QelRoDRef inside = QelRoDIntersection(dst.GetRoD(), QelRoDRef(rect));
    if (inside.EmptyP()) return;
    const P v = static_cast<P>(value);
    for (QelGenericSweep1 s(inside, channel.GetRaster()); s.GetStart1(); s.Next()) {
        P* o = static_cast<P*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<P>(o, s.GetEnd1());
        // One-byte types are filled with memset and wider ones with std::fill; both write n pixels
        // of v.
        if constexpr (sizeof(P) == 1)
            std::memset(o, v, static_cast<std::size_t>(n));
        else
            std::fill(o, o + n, v);
    }
}
