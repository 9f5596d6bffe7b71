// The laser-line operations, compiled per pixel type by laser_line_inst.cpp; the hysteresis
// form (laser_hysteresis_impl.h) shares their column helpers. Nothing else includes this file.
//
// A column walk strides by the row length, so columns are taken in blocks of adjacent ones and
// the passes that read every row of a column (the maximum, the second-peak test) read the
// block row by row; only the short walks over a run go down one column. Each column's values
// are still taken in the order its rule says, so the results are those of a walk down each
// column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "imaging/core/convert.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/inspection/laser_line.h"
#include "imaging/ops/stats/extrema.h"
#include "services/kernel/exception.h"

namespace detail {

// Columns per block: their state stays in the first-level cache while rows stream past.
inline constexpr int LaserBlock = 256;

inline void CheckLaserBox(const QelGenericImage& image, const char* function) {
    if (!QelIsRoDRect(image.GetRoD().RoD()))
        throw KvException("%s: it only allows rectangular images", function);
}

// The input's box on the single row 0.
inline QelRoDRef LaserResultRegion(const QelRoDRef& rod) {
    return QelRoDRef(rod.BeginX(), 0, rod.BeginZ(), rod.BeginT(), rod.EndX(), 0, rod.EndZ(),
                     rod.EndT());
}

// Visits the columns of a part of the result region, block by block: body(out, x, z, t, c, n)
// for the n <= LaserBlock result pixels from out on (x to x + n - 1 of one row of `lead`, a
// raster over the result region).
template <class Body>
void ForEachLaserBlock(const QelRoDRef& part, const QelRaster& lead, const Body& body) {
    for (QelGenericSweepCoords1 s(part, lead); s.GetStart1(); s.Next()) {
        auto* out = static_cast<unsigned char*>(s.GetStart1());
        const std::ptrdiff_t size = lead.GetPixSz();
        const std::ptrdiff_t n = (static_cast<unsigned char*>(s.GetEnd1()) - out) / size + 1;
        for (std::ptrdiff_t k = 0; k < n; k += LaserBlock)
            body(out + k * size, s.GetX() + static_cast<int>(k), s.GetZ(), s.GetT(), s.GetC(),
                 static_cast<int>(n - k < LaserBlock ? n - k : LaserBlock));
    }
}

// ---- QelMaxYPosition

// The rows of the middle of the last plateau of the maximum of n adjacent columns, whose rows
// 0..rows-1 (input rows beginY on) start at top, `stride` elements apart. The running maximum
// starts at `initial`, no greater than any number of the image.
template <class S>
void MaxYBlock(const S* top, std::ptrdiff_t stride, int rows, int beginY, int n, S initial,
               QelLong* out) {
    S running[LaserBlock];
    int last[LaserBlock];  // -1: no value reached the running maximum (a column of NaN)
    for (int j = 0; j < n; ++j) running[j] = initial, last[j] = -1;
    for (int i = 0; i < rows; ++i) {
        const S* row = top + i * stride;
        for (int j = 0; j < n; ++j) {
            const S v = row[j];
            const bool take = v >= running[j];
            running[j] = take ? v : running[j];
            last[j] = take ? i : last[j];
        }
    }
    for (int j = 0; j < n; ++j) {
        int yl = last[j], yf = yl;
        if (yl < 0) {
            // No maximum: every row is as good as any, as in a column of equal values.
            yf = 0, yl = rows - 1;
        } else {
            const S* column = top + j;
            const S v = column[yl * stride];
            while (yf > 0 && column[(yf - 1) * stride] == v) --yf;
        }
        // The floor of the half-sum, also for negative rows; in 64 bits, where it cannot wrap.
        out[j] = static_cast<QelLong>((2 * std::int64_t{beginY} + yf + yl) >> 1);
    }
}

// ---- QelCoGYPosition

// The rule's parameters.
template <class T>
struct CoGRule {
    T threshold;
    double ratio;
    int minWidth;
    int maxWidth;
    double secondPeakRatio;
};

// A level m x ratio as values of type T are compared with it, exactly, whatever its size: a
// double for doubles; for the integer types the product truncated toward zero in 64 bits,
// and beyond T's range (or NaN) a bound that every value, or none, passes with >= and >.
template <class T>
using LaserLevel = std::conditional_t<std::is_floating_point_v<T>, double, std::int64_t>;

template <class T>
LaserLevel<T> MakeLaserLevel(T m, double ratio) {
    const double d = static_cast<double>(m) * ratio;
    if constexpr (std::is_floating_point_v<T>) {
        return d;
    } else {
        constexpr double low = std::numeric_limits<T>::lowest(),
                         high = std::numeric_limits<T>::max();
        if (!(d < high + 1)) return std::numeric_limits<std::int64_t>::max();  // also NaN
        if (!(d > low - 1)) return std::numeric_limits<std::int64_t>::lowest();
        return static_cast<std::int64_t>(d);
    }
}

// A level2 as T, for the test v > level2 in the pixel type: the largest T where no value
// exceeds it. Integer levels below T's range, which every value exceeds, are taken apart.
template <class T>
T LaserPeakLevel(LaserLevel<T> level2) {
    if constexpr (std::is_floating_point_v<T>)
        return level2;
    else
        return level2 >= std::numeric_limits<T>::max() ? std::numeric_limits<T>::max()
                                                       : static_cast<T>(level2);
}

// A level2 that no value exceeds, for the columns that take no second-peak test.
template <class T>
constexpr T LaserNoPeak() {
    if constexpr (std::is_floating_point_v<T>)
        return std::numeric_limits<T>::infinity();
    else
        return std::numeric_limits<T>::max();
}

// The sums of a run: exact for the integer types (rows and values below 2^31, so each product
// fits in 64 bits and the sum of products in 128), in the run's order for doubles.
template <class T, bool Integer = std::is_integral_v<T>>
struct CoGSums {
    std::int64_t s0;
    __int128 s1;
    CoGSums(T v, std::int64_t y) : s0(v), s1(y * v) {}
    void Add(T v, std::int64_t y) { s0 += v, s1 += y * v; }
    double Centre() const {
        const auto narrow = static_cast<std::int64_t>(s1);
        const double n = narrow == s1 ? static_cast<double>(narrow) : static_cast<double>(s1);
        return n / static_cast<double>(s0);
    }
};
template <class T>
struct CoGSums<T, false> {
    double s0, s1;
    CoGSums(T v, std::int64_t y) : s0(v), s1(static_cast<double>(y) * v) {}
    void Add(T v, std::int64_t y) { s0 += v, s1 += static_cast<double>(y) * v; }
    double Centre() const { return s1 / s0; }
};

// The first maximum m[j] of each of n <= LaserBlock adjacent columns whose rows 0..rows-1
// start at top, `stride` elements apart, and its row ym[j]: strictly greater values replace
// it, so the first of equal maxima stays. Read row by row.
template <class T>
void ColumnMaxima(const T* top, std::ptrdiff_t stride, int rows, int n, T* m, int* ym) {
    for (int j = 0; j < n; ++j) m[j] = top[j], ym[j] = 0;
    for (int i = 1; i < rows; ++i) {
        const T* row = top + i * stride;
        for (int j = 0; j < n; ++j) {
            const T v = row[j];
            const bool take = v > m[j];
            m[j] = take ? v : m[j];
            ym[j] = take ? i : ym[j];
        }
    }
}

// The rule over n <= LaserBlock adjacent columns whose rows 0..rows-1 (input rows beginY on)
// start at top, `stride` elements apart: ok[j] says whether column j was accepted and yc[j]
// holds its centre. With Mask, the runs and second peaks are marked in the bool raster whose
// pixel of the first column's first row is at mask, rows maskStride bytes apart.
template <class T, bool Mask>
void CoGBlock(const CoGRule<T>& rule, const T* top, std::ptrdiff_t stride, int rows, int beginY,
              int n, double* yc, bool* ok, unsigned char* mask, std::ptrdiff_t maskStride) {
    T m[LaserBlock];
    int ym[LaserBlock];
    // Of the columns that take the second-peak test: their run's first row s, and e - s for its
    // first following row e; the rows of the test are those outside s..e.
    int start[LaserBlock];
    unsigned span[LaserBlock];
    T level2[LaserBlock];
    unsigned char peak[LaserBlock];

    ColumnMaxima(top, stride, rows, n, m, ym);

    // The runs, down each column.
    bool testing = false;
    for (int j = 0; j < n; ++j) {
        ok[j] = false, start[j] = 0, span[j] = 0, level2[j] = LaserNoPeak<T>(), peak[j] = 0;
        if (m[j] < rule.threshold) continue;
        const T* column = top + j;
        const LaserLevel<T> level = MakeLaserLevel(m[j], rule.ratio);
        const auto reaches = [&](int i) { return column[i * stride] >= level; };
        int s = ym[j];
        while (s > 0 && reaches(s - 1)) --s;
        CoGSums<T> sums(column[s * stride], std::int64_t{beginY} + s);
        int e = s + 1;
        for (; e < rows && reaches(e); ++e) sums.Add(column[e * stride], std::int64_t{beginY} + e);
        if constexpr (Mask)
            for (int i = s; i < e; ++i) mask[j + i * maskStride] = 1;
        const int width = e - s;
        if (width < rule.minWidth || width > rule.maxWidth) continue;
        yc[j] = sums.Centre();
        const LaserLevel<T> l2 = MakeLaserLevel(m[j], rule.secondPeakRatio);
        if constexpr (std::is_integral_v<T>) {
            if (l2 < std::numeric_limits<T>::lowest()) {
                // Every value exceeds it: every row of the test is a second peak.
                if constexpr (Mask)
                    for (int i = 0; i < rows; ++i)
                        if (i < s || i > e) mask[j + i * maskStride] = 1;
                ok[j] = s == 0 && e >= rows - 1;
                continue;
            }
        }
        ok[j] = true, testing = true;
        start[j] = s, span[j] = static_cast<unsigned>(e - s), level2[j] = LaserPeakLevel<T>(l2);
    }
    if (!testing) return;

    // The second-peak test, row by row.
    for (int i = 0; i < rows; ++i) {
        const T* row = top + i * stride;
        if constexpr (Mask) {
            unsigned char* marks = mask + i * maskStride;
            for (int j = 0; j < n; ++j) {
                const bool exceeds =
                    (static_cast<unsigned>(i - start[j]) > span[j]) & (row[j] > level2[j]);
                peak[j] |= exceeds;
                marks[j] |= exceeds;
            }
        } else {
            for (int j = 0; j < n; ++j)
                peak[j] |= (static_cast<unsigned>(i - start[j]) > span[j]) & (row[j] > level2[j]);
        }
    }
    for (int j = 0; j < n; ++j) ok[j] = ok[j] && !peak[j];
}

// The rule over the columns of a part of the result region, block by block; emit(out, x, n,
// yc, ok) takes each block's results (out: its first pixel in `lead`). Mask is the mask form's
// new mask, or null.
template <class T, bool Mask, class Emit>
void CoGColumns(const CoGRule<T>& rule, const QelImage<T>& image, const QelRoDRef& part,
                const QelRaster& lead, const QelImage<QelBool>* mask, const Emit& emit) {
    const QelRaster& in = image.GetRaster();
    const QelRoDRef& rod = image.GetRoD();
    const int beginY = rod.BeginY();
    const int rows = rod.EndY() - beginY + 1;
    const std::ptrdiff_t stride = in.GetLineSz();
    double yc[LaserBlock];
    bool ok[LaserBlock];
    ForEachLaserBlock(part, lead, [&](void* out, int x, int z, int t, int c, int n) {
        const T* top = static_cast<const T*>(in.PixelAddress(x, beginY, z, t, c));
        unsigned char* marks = nullptr;
        std::ptrdiff_t maskStride = 0;
        if constexpr (Mask) {
            marks = static_cast<unsigned char*>(mask->GetRaster().PixelAddress(x, beginY, z, t, c));
            maskStride = mask->GetRaster().GetLineSz();
        }
        CoGBlock<T, Mask>(rule, top, stride, rows, beginY, n, yc, ok, marks, maskStride);
        emit(static_cast<double*>(out), x, n, yc, ok);
    });
}

// The plain and mask forms' results: the centre or LaserRejected.
inline void EmitLaserCentres(double* out, int, int n, const double* yc, const bool* ok) {
    for (int j = 0; j < n; ++j) out[j] = ok[j] ? yc[j] : LaserRejected;
}

}  // namespace detail

template <QelPixelOf<QelMaxYPixels> T>
QelImage<QelLong> QelMaxYPosition(const QelImage<T>& image) {
    using S = QelStoredPixel<T>;
    detail::CheckLaserBox(image, "QelMaxYPosition");
    const QelRoDRef& rod = image.GetRoD();
    QelImage<QelLong> result(detail::LaserResultRegion(rod), image.GetCSz(),
                             QelUndefinedPixels<QelLong>());
    // An empty image fails here.
    const S initial = static_cast<S>(QelMin(image));
    const QelRaster& in = image.GetRaster();
    const int beginY = rod.BeginY();
    const int rows = rod.EndY() - beginY + 1;
    detail::ForEachLaserBlock(
        result.GetRoD(), result.GetRaster(), [&](void* out, int x, int z, int t, int c, int n) {
            detail::MaxYBlock<S>(static_cast<const S*>(in.PixelAddress(x, beginY, z, t, c)),
                                 in.GetLineSz(), rows, beginY, n, initial,
                                 static_cast<QelLong*>(out));
        });
    return result;
}

template <QelPixelOf<QelCoGYPixels> T>
void CTaskCoGYPosition<T>::Execute() {
    const detail::CoGRule<T> rule{this->threshold, this->ratio, this->minWidth, this->maxWidth,
                                  this->secondPeakRatio};
    detail::CoGColumns<T, false>(rule, *this->image, this->GetPart(), this->result->GetRaster(),
                                 nullptr, detail::EmitLaserCentres);
}

template <QelPixelOf<QelCoGYPixels> T>
void CTaskCoGYPositionCal<T>::Execute() {
    const detail::CoGRule<T> rule{this->threshold, this->ratio, this->minWidth, this->maxWidth,
                                  this->secondPeakRatio};
    const QelRaster& out = this->result->GetRaster();
    const std::ptrdiff_t channel = out.GetChannelSz();
    const QelRoDRef& rod = this->image->GetRoD();
    const int beginY = rod.BeginY(), endY = rod.EndY();
    // The result's channel 0 leads; channel 1 lies a channel further in the same raster.
    detail::CoGColumns<T, false>(
        rule, *this->image, this->GetPart(), QelRaster(out, 0, 1), nullptr,
        [&](double* x0, int x, int n, const double* yc, const bool* ok) {
            double* y0 = x0 + channel;
            for (int j = 0; j < n; ++j) {
                const QelBasePoint2D<double> p =
                    ok[j] ? detail::LaserCalibratedPoint(*calibration, x + j, yc[j], beginY, endY)
                          : QelBasePoint2D<double>{detail::LaserRejected, detail::LaserRejected};
                x0[j] = p.x, y0[j] = p.y;
            }
        });
}

template <QelPixelOf<QelCoGYPixels> T>
QelImage<QelReal> QelCoGYPosition(const QelImage<T>& image, T threshold, double ratio, int minWidth,
                                  int maxWidth, double secondPeakRatio) {
    detail::CheckLaserBox(image, "QelCoGYPosition");
    QelImage<QelReal> result(detail::LaserResultRegion(image.GetRoD()), image.GetCSz(),
                             QelUndefinedPixels<QelReal>());
    QelRunTasks<CTaskCoGYPosition<T>>(result.GetRoD(), [&](CTaskCoGYPosition<T>& task) {
        task.SetArguments(image, result, threshold, ratio, minWidth, maxWidth, secondPeakRatio);
    });
    return result;
}

template <QelPixelOf<QelCoGYPixels> T>
QelImage<QelReal> QelCoGYPosition(const QelImage<T>& image, T threshold, double ratio, int minWidth,
                                  int maxWidth, double secondPeakRatio, QelImage<QelBool>& mask) {
    detail::CheckLaserBox(image, "QelCoGYPosition");
    QelImage<QelReal> result(detail::LaserResultRegion(image.GetRoD()), image.GetCSz(),
                             QelUndefinedPixels<QelReal>());
    // A new image: whatever the caller's image shared is left alone.
    mask = QelImage<QelBool>(image.GetRoD(), image.GetCSz(), false);
    const detail::CoGRule<T> rule{threshold, ratio, minWidth, maxWidth, secondPeakRatio};
    detail::CoGColumns<T, true>(rule, image, result.GetRoD(), result.GetRaster(), &mask,
                                detail::EmitLaserCentres);
    return result;
}

template <QelPixelOf<QelCoGYPixels> T>
QelImage<QelReal> QelCoGYPosition(const QelImage<T>& image, T threshold, double ratio, int minWidth,
                                  int maxWidth, double secondPeakRatio,
                                  const QelImage<QelReal>& calibration) {
    detail::CheckLaserBox(image, "QelCoGYPosition");
    if (image.GetCSz() != 1)
        throw KvException("QelCoGYPosition: it don't allow multichannel images");
    detail::CheckLaserCalibration("QelCoGYPosition", calibration, image.GetRoD());
    QelImage<QelReal> result(detail::LaserResultRegion(image.GetRoD()), 2,
                             QelUndefinedPixels<QelReal>());
    QelRunTasks<CTaskCoGYPositionCal<T>>(result.GetRoD(), [&](CTaskCoGYPositionCal<T>& task) {
        task.SetArguments(image, result, threshold, ratio, minWidth, maxWidth, secondPeakRatio);
        task.calibration = &calibration;
    });
    return result;
}

#define QEL_MAXY_INSTANTIATE(T) template QelImage<QelLong> QelMaxYPosition<T>(const QelImage<T>&)

#define QEL_COGY_INSTANTIATE(T)                                                                    \
    template class CTaskCoGYPosition<T>;                                                           \
    template class CTaskCoGYPositionCal<T>;                                                        \
    template QelImage<QelReal> QelCoGYPosition<T>(const QelImage<T>&, T, double, int, int,         \
                                                  double);                                         \
    template QelImage<QelReal> QelCoGYPosition<T>(const QelImage<T>&, T, double, int, int, double, \
                                                  QelImage<QelBool>&);                             \
    template QelImage<QelReal> QelCoGYPosition<T>(const QelImage<T>&, T, double, int, int, double, \
                                                  const QelImage<QelReal>&)
