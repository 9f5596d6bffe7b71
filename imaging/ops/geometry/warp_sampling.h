// The sampling rules the warps share: the nearest pixel (rounding half away from zero) and
// bilinear between the four pixels of the cell, at a position (X, Y) of the input's plane
// (z, t) and channel c. A position that is not a number, or whose pixel coordinates do not fit
// a 32-bit int, is outside the input and takes the fill value.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "imaging/core/convert.h"
#include "imaging/core/image.h"
#include "imaging/ops/geometry/warp_wide.h"
#include "services/platform/cpu.h"

namespace detail {

// The warps and the polar transforms run their loops in up to three builds: the widest's
// 512-bit lanes pay for the third copy of their code (1.2 to 1.5 times as fast as the
// x86-64-v3 build).
template <class Body>
void RunWarpLoop(const Body& body) {
    RunVectorLoopToWidest(body);
}

// The most positions WarpSource::Sample takes at once.
inline constexpr int WarpChunk = 64;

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
          m_IsBox(QelIsRoDRect(m_RoD) && m_Raster.GetLineSz() <= UINT32_MAX),
          m_Box(m_RoD.Rect()) {}

    bool IsBox() const { return m_IsBox; }
    bool Inside(int x, int y, int z, int t) const {
        if (!m_IsBox) return m_RoD.InP(x, y, z, t);
        return m_Box.BeginX <= x && x <= m_Box.EndX && m_Box.BeginY <= y && y <= m_Box.EndY &&
               m_Box.BeginZ <= z && z <= m_Box.EndZ && m_Box.BeginT <= t && t <= m_Box.EndT;
    }
    S At(int x, int y, int z, int t, int c) const {
        return *static_cast<const S*>(m_Raster.PixelAddress(x, y, z, t, c));
    }

    // The box as the AVX-512 form of the nearest rule reads it (warp_wide.h), when it is a
    // box whose pixels lie less than 2^31 pixels from its first one and whose first column and
    // row are above INT32_MIN.
    bool WideBox(WideNearestBox& box) const {
        if (!m_IsBox || m_RoD.EmptyP() || m_Box.BeginX == INT32_MIN || m_Box.BeginY == INT32_MIN)
            return false;
        const std::int64_t last = std::int64_t(m_Box.EndY - m_Box.BeginY) * m_Raster.GetLineSz() +
                                  m_Box.EndX - m_Box.BeginX;
        if (last >= INT32_MAX) return false;
        box = {m_Box.BeginX, m_Box.EndX, m_Box.BeginY, m_Box.EndY,
               static_cast<std::int32_t>(std::min<std::int64_t>(m_Raster.GetLineSz(), INT32_MAX))};
        return true;
    }
    // The box's first pixel in plane (z, t), channel c; null when the plane is outside the box.
    const S* Origin(int z, int t, int c) const {
        if (z < m_Box.BeginZ || z > m_Box.EndZ || t < m_Box.BeginT || t > m_Box.EndT)
            return nullptr;
        return static_cast<const S*>(m_Raster.PixelAddress(m_Box.BeginX, m_Box.BeginY, z, t, c));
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

    // The rule at n <= WarpChunk positions (X[k], Y[k]) of plane (z, t), channel c, into
    // q[0..n). When the input is a box, the positions are turned into pixels in plain loops that
    // the compiler runs in vector lanes (each lane doing the scalar rule's operations in its
    // order) and the pixels are then read one by one; otherwise each goes through the rule.
    // Call it from a KV_VECTOR_BODY so that both builds of the loops exist. In the linear rule
    // on a box, a position whose cell is not wholly inside takes outside(k) (the fill unless
    // given).
    template <bool Linear>
    [[gnu::always_inline]] inline void Sample(const double* X, const double* Y, int n, int z, int t,
                                              int c, S fill, S* __restrict q) const {
        Sample<Linear>(X, Y, n, z, t, c, fill, q, [fill](int) { return fill; });
    }
    template <bool Linear, class Outside>
    [[gnu::always_inline]] inline void Sample(const double* X, const double* Y, int n, int z, int t,
                                              int c, S fill, S* __restrict q,
                                              const Outside& outside) const {
        if (!m_IsBox) {
            for (int k = 0; k < n; ++k)
                q[k] = Linear ? this->Linear(X[k], Y[k], z, t, c, fill)
                              : Nearest(X[k], Y[k], z, t, c, fill);
            return;
        }
        if (z < m_Box.BeginZ || z > m_Box.EndZ || t < m_Box.BeginT || t > m_Box.EndT) {
            for (int k = 0; k < n; ++k) q[k] = fill;
            return;
        }
        // Pixel (x, y) lies at o[(y - BeginY) line + x - BeginX].
        const S* const o =
            static_cast<const S*>(m_Raster.PixelAddress(m_Box.BeginX, m_Box.BeginY, z, t, c));
        const std::int64_t line = m_Raster.GetLineSz();
        alignas(32) std::int32_t ix[WarpChunk], iy[WarpChunk], ok[WarpChunk];
        alignas(32) std::uint64_t at[WarpChunk];
        if constexpr (!Linear) {
            NearestCells(X, Y, n, ix, iy, ok);
            const int inside = Inside(ok, n);
            if (inside == 0) {
                for (int k = 0; k < n; ++k) q[k] = fill;
                return;
            }
            Offsets(ix, iy, n, at);
            for (int k = 0; k < n; ++k) q[k] = o[at[k]];  // pixel (0, 0) when outside
            if (inside < n)
                for (int k = 0; k < n; ++k) q[k] = ok[k] ? q[k] : fill;
        } else {
            alignas(32) double fx[WarpChunk], fy[WarpChunk];
            alignas(32) double p00[WarpChunk], p10[WarpChunk], p01[WarpChunk], p11[WarpChunk];
            LinearCells(X, Y, n, ix, iy, ok, fx, fy);
            const int inside = Inside(ok, n);
            if (inside == 0) {
                for (int k = 0; k < n; ++k) q[k] = outside(k);
                return;
            }
            // A position outside reads the cell at (0, 0), which is inside as some cell is,
            // with fractions 0: a plain value computed there (not a conversion of NaN), then
            // replaced.
            if (inside < n)
                for (int k = 0; k < n; ++k)
                    if (!ok[k]) fx[k] = fy[k] = 0;
            Offsets(ix, iy, n, at);
            if constexpr (sizeof(S) == 1) {
                // Each pair of bytes read as one 16-bit number, split in vector lanes.
                alignas(32) std::int32_t top[WarpChunk], bottom[WarpChunk];
                for (int k = 0; k < n; ++k) {
                    const S* p = o + at[k];
                    top[k] = p[0] | p[1] << 8, bottom[k] = p[line] | p[line + 1] << 8;
                }
                for (int k = 0; k < n; ++k) {
                    p00[k] = top[k] & 0xff, p10[k] = top[k] >> 8;
                    p01[k] = bottom[k] & 0xff, p11[k] = bottom[k] >> 8;
                }
            } else {
                for (int k = 0; k < n; ++k) {
                    const S* p = o + at[k];
                    p00[k] = static_cast<double>(p[0]), p10[k] = static_cast<double>(p[1]);
                    p01[k] = static_cast<double>(p[line]),
                    p11[k] = static_cast<double>(p[line + 1]);
                }
            }
            // Bilinear's operations, lane by lane: the differences of integer pixels are
            // exact in double, as Bilinear's 64-bit ones are.
            for (int k = 0; k < n; ++k) {
                const double top = (p10[k] - p00[k]) * fx[k] + p00[k];
                const double bottom = (p11[k] - p01[k]) * fx[k] + p01[k];
                q[k] = Converted((bottom - top) * fy[k] + top);
            }
            if (inside < n)
                for (int k = 0; k < n; ++k)
                    if (!ok[k]) q[k] = outside(k);
        }
    }

    // Asks for the cache lines of the cells at n <= WarpChunk positions of plane (z, t), channel
    // c, ahead of their use: the cells of the next row of a warp's result, whose lower lines
    // are mostly new, lie along a slant that the processor does not foresee. A position in
    // every few pixels' width is enough; those outside the box are passed over. Only for
    // 8-byte pixels: it costs more than it saves for bytes (a line has 64).
    static constexpr bool Prefetches = sizeof(S) >= 8;
    [[gnu::always_inline]] inline void Prefetch(const double* X, const double* Y, int n, int z,
                                                int t, int c) const {
        if constexpr (!Prefetches) return;
        if (!m_IsBox || z < m_Box.BeginZ || z > m_Box.EndZ || t < m_Box.BeginT || t > m_Box.EndT)
            return;
        const S* const o =
            static_cast<const S*>(m_Raster.PixelAddress(m_Box.BeginX, m_Box.BeginY, z, t, c));
        const std::int64_t line = m_Raster.GetLineSz();
        constexpr int every = 4;
        for (int k = 0; k < n; k += every) {
            int x0, y0;
            if (!TruncatedInt(X[k], x0) || !TruncatedInt(Y[k], y0) || x0 < m_Box.BeginX ||
                x0 > m_Box.EndX || y0 < m_Box.BeginY || y0 >= m_Box.EndY)
                continue;
            const S* p = o + (std::int64_t(y0 - m_Box.BeginY) * line + (x0 - m_Box.BeginX));
            __builtin_prefetch(p);
            __builtin_prefetch(p + line);
        }
    }

private:
    // How many of the n positions are inside (ok[k] = -1).
    [[gnu::always_inline]] static inline int Inside(const std::int32_t* ok, int n) {
        int inside = 0;
        for (int k = 0; k < n; ++k) inside -= ok[k];
        return inside;
    }

    // The pixels' places from the box's first pixel: iy lines and ix pixels, both not negative
    // (a line has fewer than 2^32 pixels).
    [[gnu::always_inline]] inline void Offsets(const std::int32_t* ix, const std::int32_t* iy,
                                               int n, std::uint64_t* at) const {
        const std::uint64_t line = static_cast<std::uint32_t>(m_Raster.GetLineSz());
        for (int k = 0; k < n; ++k)
            at[k] = std::uint64_t(std::uint32_t(iy[k])) * line + std::uint32_t(ix[k]);
    }

    // The nearest pixels of the positions, from the box's first pixel, and whether each is
    // inside (-1) or not (0, pixel (0, 0)).
    [[gnu::always_inline]] inline void NearestCells(const double* X, const double* Y, int n,
                                                    std::int32_t* ix, std::int32_t* iy,
                                                    std::int32_t* ok) const {
        const int bx = m_Box.BeginX, ex = m_Box.EndX, by = m_Box.BeginY, ey = m_Box.EndY;
        for (int k = 0; k < n; ++k) {
            // X - 0.5 is X + (-0.5), the same rounding.
            const double x = X[k] + (X[k] >= 0 ? 0.5 : -0.5);
            const double y = Y[k] + (Y[k] >= 0 ? 0.5 : -0.5);
            const bool fits =
                (x > -2147483649.0) & (x < 2147483648.0) & (y > -2147483649.0) & (y < 2147483648.0);
            const std::int32_t jx = static_cast<std::int32_t>(fits ? x : 0.0);
            const std::int32_t jy = static_cast<std::int32_t>(fits ? y : 0.0);
            const bool in = fits & (jx >= bx) & (jx <= ex) & (jy >= by) & (jy <= ey);
            ix[k] = in ? jx - bx : 0;
            iy[k] = in ? jy - by : 0;
            ok[k] = in ? -1 : 0;
        }
    }

public:
    // The cells of the positions (Cell's columns and rows) from the box's first pixel, whether
    // all four of each cell's pixels are inside, and the fractions X - x0 and Y - y0. Only for a
    // box.
    [[gnu::always_inline]] inline void LinearCells(const double* X, const double* Y, int n,
                                                   std::int32_t* ix, std::int32_t* iy,
                                                   std::int32_t* ok, double* fx, double* fy) const {
        // Cell x0 lies in [begin, end - 1], so x0 + 1 fits an int: a truncation to INT32_MAX
        // (or INT32_MIN, wrapped to INT32_MAX) falls outside, as Cell refuses it.
        const int bx = m_Box.BeginX, ex = m_Box.EndX, by = m_Box.BeginY, ey = m_Box.EndY;
        for (int k = 0; k < n; ++k) {
            const double x = X[k], y = Y[k];
            const bool fits =
                (x > -2147483649.0) & (x < 2147483648.0) & (y > -2147483649.0) & (y < 2147483648.0);
            const std::int32_t tx = static_cast<std::int32_t>(fits ? x : 0.0);
            const std::int32_t ty = static_cast<std::int32_t>(fits ? y : 0.0);
            const std::int32_t x0 =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(tx) - (x < 0 ? 1u : 0u));
            const std::int32_t y0 =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(ty) - (y < 0 ? 1u : 0u));
            const bool in = fits & (x0 >= bx) & (x0 < ex) & (y0 >= by) & (y0 < ey);
            ix[k] = in ? x0 - bx : 0;
            iy[k] = in ? y0 - by : 0;
            ok[k] = in ? -1 : 0;
            fx[k] = x - static_cast<double>(x0);
            fy[k] = y - static_cast<double>(y0);
        }
    }

private:
    const QelRaster& m_Raster;
    const QelRegionOfDefinition& m_RoD;
    bool m_IsBox;
    QelRect m_Box;
};

}  // namespace detail
