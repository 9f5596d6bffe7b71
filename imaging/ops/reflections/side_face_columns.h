// Column access for the side-face searches: every search runs down one column from a start
// pixel, so each image is read by row offsets from that pixel. Rows outside an image's raster
// read as a given value (no mark, no edge), which keeps every search inside the memory it was
// given whatever the regions of the operators' images are.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "imaging/core/image.h"
#include "imaging/core/sweep.h"

namespace detail::side_faces {

// Channel 0 of an image along the column of (x, y, z, t); offset i is the pixel i rows below
// (negative: above). Advance moves the view one column right, for walking a run.
template <class T>
class ColumnView {
public:
    ColumnView(const QelImage<T>& image, int x, int y, int z, int t, T outside)
        : m_Outside(outside) {
        const QelRaster& r = image.GetRaster();
        const std::int64_t dz = std::int64_t(z) - r.GetMPZ(), dt = std::int64_t(t) - r.GetMPT();
        if (dz < 0 || dz >= r.GetZSz() || dt < 0 || dt >= r.GetTSz() || r.GetYSz() <= 0 ||
            r.GetXSz() <= 0)
            return;
        m_Base = &image(r.GetMPX(), r.GetMPY(), z, t, 0);
        m_Col = std::int64_t(x) - r.GetMPX();
        m_Cols = r.GetXSz();
        m_Row = std::int64_t(y) - r.GetMPY();
        m_Rows = r.GetYSz();
        m_Step = r.GetLineSz();
    }

    void Advance() { ++m_Col; }
    bool InP(int i) const {
        const std::int64_t row = m_Row + i;
        return m_Col >= 0 && m_Col < m_Cols && row >= 0 && row < m_Rows;
    }
    // Whether rows from .. to exist in the n columns from this one on.
    bool RunInP(int n, int from, int to) const {
        return m_Col >= 0 && m_Col + n <= m_Cols && m_Row + from >= 0 && m_Row + to < m_Rows;
    }
    T operator[](int i) const { return InP(i) ? *At(i) : m_Outside; }
    // Writes where the pixel exists; other writes are dropped.
    void Set(int i, T value) const {
        if (InP(i)) *At(i) = value;
    }
    // Rows from .. to get the value, those that exist.
    void Fill(int from, int to, T value) const {
        if (m_Col < 0 || m_Col >= m_Cols) return;
        const std::int64_t first = std::max<std::int64_t>(from, -m_Row),
                           last = std::min<std::int64_t>(to, m_Rows - 1 - m_Row);
        T* p = At(0);
        for (std::int64_t i = first; i <= last; ++i) p[i * m_Step] = value;
    }

    // Reads without the tests, for searches that checked their whole reach.
    struct Unchecked {
        const T* at;
        std::int64_t step;
        T operator[](int i) const { return at[i * step]; }
    };
    Unchecked Raw() const { return Unchecked{At(0), m_Step}; }

private:
    T* At(int i) const { return m_Base + (m_Row + i) * m_Step + m_Col; }

    T* m_Base = nullptr;  // the raster's first pixel of the plane
    std::int64_t m_Col = 0, m_Cols = 0, m_Row = 0, m_Rows = 0, m_Step = 0;
    T m_Outside;
};

// mean(a, b) and sum(a, b) of the rows strictly between offsets a < b, from a running column
// sum read from the start pixel's column. Sums are 32-bit and wrap; their differences are
// taken modulo 2^32, which is exact while the true sum fits.
template <class Y>
std::int64_t RowsSum(const Y& y, int a, int b) {
    return QelLong(std::uint32_t(y[b - 1]) - std::uint32_t(y[a]));
}
template <class Y>
double RowsMean(const Y& y, int a, int b) {
    return double(RowsSum(y, a, b)) / double(b - a - 1);
}

// The pixels directly above and below: vertical extrema.
inline QelImage<QelBool> VerticalNeighbours() {
    const QelBool v[] = {true, false, true};
    return QelImage<QelBool>(QelRect{0, -1, 0, 0, 0, 1, 0, 0}, 1, v);
}

// The first derivative of a Gaussian down y, one column on y = -r .. r, given the Gaussian's
// 1 / (2 sigma^2) and the derivative's scale 1 / (sigma^3 sqrt(2 pi)).
inline QelImage<QelReal> VerticalDerivativeKernel(int r, double inverseTwoSigmaSquared,
                                                  double scale) {
    QelImage<QelReal> k(QelRect{0, -r, 0, 0, 0, r, 0, 0}, 1, 0.0);
    for (int i = -r; i <= r; ++i) {
        const double d = i;
        k(0, i, 0, 0, 0) = -d * std::exp(-d * d * inverseTwoSigmaSquared) * scale;
    }
    return k;
}

// Calls visit(x, y, z, t, n) for every run of the region (n pixels from x on), in raster order.
template <class Visit>
void ForEachRun(const QelGenericImage& image, Visit&& visit) {
    if (image.GetRoD().EmptyP()) return;
    for (QelGenericSweepCoords1 s(image.GetRoD(), image.GetRaster()); s.GetStart1(); s.Next()) {
        if (s.GetC() != 0) break;
        const int n =
            int((static_cast<const char*>(s.GetEnd1()) - static_cast<const char*>(s.GetStart1())) /
                    image.GetRaster().GetPixSz() +
                1);
        visit(s.GetX(), s.GetY(), s.GetZ(), s.GetT(), n);
    }
}

// Calls visit(x, y, z, t) at every pixel of the region in raster order.
template <class Visit>
void ForEachPixel(const QelGenericImage& image, Visit&& visit) {
    ForEachRun(image, [&](int x, int y, int z, int t, int n) {
        for (int j = 0; j < n; ++j) visit(x + j, y, z, t);
    });
}

}  // namespace detail::side_faces
