// The sampling rules the warps share: the nearest pixel (rounding half away from zero) and
// bilinear between the four pixels of the cell, at a position (X, Y) of the input's plane
// (z, t) and channel c. A position that is not a number, or whose pixel coordinates do not fit
// a 32-bit int, is outside the input and takes the fill value.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "imaging/core/convert.h"
#include "imaging/core/image.h"

namespace detail {

// v truncated toward zero, when it is a number that fits an int.
inline bool TruncatedInt(double v, int& out) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return false;  // NaN fails too
    out = static_cast<int>(v);
    return true;
}

// The input as the samplers read it: its raster and its region, with the box's bounds read
// once when the region is a box (the same answer as the region's inside test).
template <class T>
class WarpSource {
public:
    using S = QelStoredPixel<T>;
    explicit WarpSource(const QelImage<T>& image)
        : m_Raster(image.GetRaster()),
          m_RoD(image.GetRoD().RoD()),
          m_IsBox(QelIsRoDRect(m_RoD)),
          m_Box(m_RoD.Rect()) {}

    bool Inside(int x, int y, int z, int t) const {
        if (!m_IsBox) return m_RoD.InP(x, y, z, t);
        return m_Box.BeginX <= x && x <= m_Box.EndX && m_Box.BeginY <= y && y <= m_Box.EndY &&
               m_Box.BeginZ <= z && z <= m_Box.EndZ && m_Box.BeginT <= t && t <= m_Box.EndT;
    }
    S At(int x, int y, int z, int t, int c) const {
        return *static_cast<const S*>(m_Raster.PixelAddress(x, y, z, t, c));
    }

    // The nearest rule.
    S Nearest(double X, double Y, int z, int t, int c, S fill) const {
        int ix, iy;
        if (!TruncatedInt(X >= 0 ? X + 0.5 : X - 0.5, ix) ||
            !TruncatedInt(Y >= 0 ? Y + 0.5 : Y - 0.5, iy) || !Inside(ix, iy, z, t))
            return fill;
        return At(ix, iy, z, t, c);
    }

    // The columns (rows) of the cell of X: a negative whole X = -k takes -k - 1 and -k.
    static bool Cell(double X, int& c0) {
        int tr;
        if (!TruncatedInt(X, tr)) return false;
        if (X >= 0) {
            if (tr == INT32_MAX) return false;
            c0 = tr;
        } else {
            if (tr == INT32_MIN) return false;
            c0 = tr - 1;
        }
        return true;
    }

    // The linear rule's value before its conversion, from the cell at (x0, y0); the
    // differences of integer pixels in 64 bits (the 32-bit ones wherever those do not wrap).
    double Bilinear(double X, double Y, int x0, int y0, int z, int t, int c) const {
        const S p00 = At(x0, y0, z, t, c), p10 = At(x0 + 1, y0, z, t, c);
        const S p01 = At(x0, y0 + 1, z, t, c), p11 = At(x0 + 1, y0 + 1, z, t, c);
        double d0, d1;
        if constexpr (std::is_floating_point_v<S>) {
            d0 = p10 - p00;
            d1 = p11 - p01;
        } else {
            d0 = static_cast<double>(std::int64_t(p10) - std::int64_t(p00));
            d1 = static_cast<double>(std::int64_t(p11) - std::int64_t(p01));
        }
        const double fx = X - x0;
        const double top = d0 * fx + static_cast<double>(p00);
        const double bottom = d1 * fx + static_cast<double>(p01);
        const double fy = Y - y0;
        return (bottom - top) * fy + top;
    }

    // The linear value converted to the pixel type.
    static S Converted(double v) {
        if constexpr (std::is_same_v<T, QelBool>)
            return static_cast<S>(v != 0);
        else if constexpr (std::is_floating_point_v<T>)
            return v;
        else
            return static_cast<S>(static_cast<std::int32_t>(v));
    }

    // The linear rule: all four pixels of the cell inside, else the fill.
    S Linear(double X, double Y, int z, int t, int c, S fill) const {
        int x0, y0;
        if (!Cell(X, x0) || !Cell(Y, y0)) return fill;
        if (!Inside(x0, y0, z, t) || !Inside(x0 + 1, y0, z, t) || !Inside(x0, y0 + 1, z, t) ||
            !Inside(x0 + 1, y0 + 1, z, t))
            return fill;
        return Converted(Bilinear(X, Y, x0, y0, z, t, c));
    }

private:
    const QelRaster& m_Raster;
    const QelRegionOfDefinition& m_RoD;
    bool m_IsBox;
    QelRect m_Box;
};

}  // namespace detail
