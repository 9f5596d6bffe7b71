// The line products, compiled per image type by line_product_inst_*.cpp. Nothing else includes
// this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "imaging/core/convert.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/stats/line_product.h"
#include "services/kernel/exception.h"

namespace detail {

// L x v: long products keep the low 32 bits; bool pixels come as their stored bytes.
template <class R, class S>
inline R LineProduct(R l, S v) {
    // Integer products are multiplied as unsigned 32-bit values so that overflow wraps. The pixel
    // is first narrowed to int32 so a negative value keeps its two's-complement bits: 3 x -1 gives
    // 0xFFFFFFFD, which is -3 once cast back to R.
    if constexpr (std::is_floating_point_v<R>)
        return l * static_cast<R>(v);
    else
        return static_cast<R>(static_cast<std::uint32_t>(l) *
                              static_cast<std::uint32_t>(static_cast<std::int32_t>(v)));
}

// The product along axis A (0 x, 1 y, 2 z, 3 t) of the family called name.
template <int A, class R, class T>
QelImage<R> LineProductAlong(const char* name, const QelImage<R>& line, const QelImage<T>& image) {
    using S = QelStoredPixel<T>;
    // The channel count is checked before the line's shape, which gives the documented order of
    // the two messages.
    if (line.GetCSz() != image.GetCSz())
        throw KvException("%s: Two images don't have same number of channels", name);
    const QelRoDRef& l = line.GetRoD();
    const int lb[4] = {l.BeginX(), l.BeginY(), l.BeginZ(), l.BeginT()};
    const int le[4] = {l.EndX(), l.EndY(), l.EndZ(), l.EndT()};
    // Only a box passes: the dynamic_cast rejects any other kind of region, and the loop then
    // requires begin = end = 0 on every axis but A.
    bool isLine = dynamic_cast<const QelRoDRect*>(&l.RoD()) != nullptr;
    for (int axis = 0; axis < 4; ++axis)
        if (axis != A) isLine = isLine && le[axis] == lb[axis] && lb[axis] == 0;
    if (!isLine) {
        constexpr char Axes[] = "XYZT";
        // For X the extra " " produces the two spaces of "isn't a  X line". The other axes get an
        // empty string.
        throw KvException("%s: Line image isn't a %s%c line", name, A == 0 ? " " : "", Axes[A]);
    }
    const QelRoDRef& im = image.GetRoD();
    int b[4] = {im.BeginX(), im.BeginY(), im.BeginZ(), im.BeginT()};
    int e[4] = {im.EndX(), im.EndY(), im.EndZ(), im.EndT()};
    // The box takes the image's bounds on the other axes and the line's bounds on A. For example,
    // an image with x in [0, 99] and a line with x in [10, 19] give x in [10, 19].
    b[A] = lb[A], e[A] = le[A];
    const QelRoDRef region =
        QelRoDIntersection(QelRoDRef(QelRect{b[0], b[1], b[2], b[3], e[0], e[1], e[2], e[3]}), im);
    // Every pixel of the region is written by the sweep below, so the result can start undefined.
    QelImage<R> result(region, image.GetCSz(), QelUndefinedPixels<R>());
    for (int c = 0; c < image.GetCSz(); ++c) {
        const QelImage<R> out = result.Channel(c);
        const QelImage<T> in = image.Channel(c);
        for (QelGenericSweepCoords2 s(region, out.GetRaster(), in.GetRaster()); s.GetStart1();
             s.Next()) {
            R* o = static_cast<R*>(s.GetStart1());
            const S* p = static_cast<const S*>(s.GetStart2());
            const std::ptrdiff_t n = QelRunPixels<R>(o, s.GetEnd1());
            int q[4] = {0, 0, 0, 0};
            q[A] = A == 0 ? s.GetX() : A == 1 ? s.GetY() : A == 2 ? s.GetZ() : s.GetT();
            const R* lv = &line(q[0], q[1], q[2], q[3], c);
            // Along x the run and the line advance together, so pixel k uses lv[k]. Along y, z or
            // t the whole run shares one coordinate on A, and so one line value.
            if constexpr (A == 0) {
                for (std::ptrdiff_t k = 0; k < n; ++k) o[k] = LineProduct(lv[k], p[k]);
            } else {
                const R v = *lv;
                for (std::ptrdiff_t k = 0; k < n; ++k) o[k] = LineProduct(v, p[k]);
            }
        }
    }
    return result;
}

}  // namespace detail

// Each member passes its own name, so its messages begin with "QelXProduct", "QelYProduct" and so
// on.
#define QEL_LINE_PRODUCT_DEFINE_(A, Axis)                                                     \
    template <class R, class T>                                                               \
    requires QelLineProductPair<R, T> QelImage<R> Qel##A##Product(const QelImage<R>& line,    \
                                                                  const QelImage<T>& image) { \
        return detail::LineProductAlong<Axis>("Qel" #A "Product", line, image);               \
    }

QEL_LINE_PRODUCT_DEFINE_(X, 0)
QEL_LINE_PRODUCT_DEFINE_(Y, 1)
QEL_LINE_PRODUCT_DEFINE_(Z, 2)
QEL_LINE_PRODUCT_DEFINE_(T, 3)

// The four members of a line of R over images of Pix.
#define QEL_LINE_PRODUCT_INSTANTIATE(R, Pix)                                            \
    template QelImage<R> QelXProduct<R, Pix>(const QelImage<R>&, const QelImage<Pix>&); \
    template QelImage<R> QelYProduct<R, Pix>(const QelImage<R>&, const QelImage<Pix>&); \
    template QelImage<R> QelZProduct<R, Pix>(const QelImage<R>&, const QelImage<Pix>&); \
    template QelImage<R> QelTProduct<R, Pix>(const QelImage<R>&, const QelImage<Pix>&)
