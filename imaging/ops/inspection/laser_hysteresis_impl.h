// The hysteresis form of the laser line, compiled per pixel type by laser_hysteresis_inst.cpp.
// Nothing else includes this file.
//
// The column records are built as the column-by-column forms read columns: the maxima of a
// block of adjacent columns row by row, then the short run walks down each column.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "imaging/core/array.h"
#include "imaging/ops/inspection/laser_hysteresis.h"
#include "imaging/ops/inspection/laser_line_impl.h"
#include "services/kernel/exception.h"
#include "services/platform/box.h"

namespace detail {

// One column: its run first..last (input rows; empty, 0..-1, below low), its maximum, and the
// centre of gravity of the run, which the chains hand out.
template <class T>
struct HysteresisColumn {
    int first;
    int last;
    T maximum;
    double centre;
};

// The run level 0.6 m, truncated toward zero to a 32-bit integer. Every integer maximum gives
// one in range; a double beyond it saturates, and a NaN maximum (a column whose first value is
// NaN) keeps NaN, which no value reaches.
template <class T>
using HysteresisLevel = std::conditional_t<std::is_floating_point_v<T>, double, std::int32_t>;

template <class T>
HysteresisLevel<T> MakeHysteresisLevel(T m) {
    const double d = 0.6 * static_cast<double>(m);
    if constexpr (std::is_floating_point_v<T>) {
        if (d >= 2147483647.0) return 2147483647.0;
        if (d <= -2147483648.0) return -2147483648.0;
        return std::trunc(d);
    } else {
        return static_cast<std::int32_t>(d);
    }
}

// The records of the n <= LaserBlock adjacent columns whose rows 0..rows-1 (input rows beginY
// on) start at top, `stride` elements apart. With Mask, marks each run in the bool raster whose
// pixel of the first column's first row is at mask, rows maskStride bytes apart.
template <class T, bool Mask>
void HysteresisBlock(const T* top, std::ptrdiff_t stride, int rows, int beginY, int n, T low,
                     int halfWidth, HysteresisColumn<T>* records, unsigned char* mask,
                     std::ptrdiff_t maskStride) {
    T m[LaserBlock];
    int ym[LaserBlock];
    ColumnMaxima(top, stride, rows, n, m, ym);
    for (int j = 0; j < n; ++j) {
        if (m[j] < low) {
            records[j] = {0, -1, T{0}, 0.0};
            continue;
        }
        const T* column = top + j;
        const HysteresisLevel<T> level = MakeHysteresisLevel(m[j]);
        const auto reaches = [&](int i) {
            return static_cast<HysteresisLevel<T>>(column[i * stride]) >= level;
        };
        // Row 0 only when the maximum lies on it; the bounds in 64 bits, where they cannot wrap.
        const std::int64_t up = std::max<std::int64_t>(1, std::int64_t{ym[j]} - halfWidth);
        const std::int64_t down = std::min<std::int64_t>(std::int64_t{ym[j]} + halfWidth, rows - 1);
        int first = ym[j], last = ym[j];
        while (first - 1 >= up && reaches(first - 1)) --first;
        while (last + 1 <= down && reaches(last + 1)) ++last;
        CoGSums<T> sums(column[first * stride], std::int64_t{beginY} + first);
        for (int i = first + 1; i <= last; ++i)
            sums.Add(column[i * stride], std::int64_t{beginY} + i);
        if constexpr (Mask)
            for (int i = first; i <= last; ++i) mask[j + i * maskStride] = 1;
        records[j] = {beginY + first, beginY + last, m[j], sums.Centre()};
    }
}

// The records of every column of a one-channel, one-plane image, indexed by x - BeginX; with
// Mask, the runs marked in mask (an image on the input's region).
template <class T, bool Mask>
void HysteresisRecords(const QelImage<T>& image, T low, int halfWidth, HysteresisColumn<T>* records,
                       const QelImage<QelBool>* mask) {
    const QelRaster& in = image.GetRaster();
    const QelRoDRef& rod = image.GetRoD();
    const int beginX = rod.BeginX(), beginY = rod.BeginY();
    const int rows = rod.EndY() - beginY + 1;
    const std::int64_t columns = std::int64_t{rod.EndX()} - beginX + 1;
    for (std::int64_t k = 0; k < columns; k += LaserBlock) {
        const int x = static_cast<int>(beginX + k);
        const int n = static_cast<int>(std::min<std::int64_t>(LaserBlock, columns - k));
        unsigned char* marks = nullptr;
        std::ptrdiff_t maskStride = 0;
        if constexpr (Mask) {
            marks = static_cast<unsigned char*>(mask->GetRaster().PixelAddress(x, beginY, 0, 0, 0));
            maskStride = mask->GetRaster().GetLineSz();
        }
        HysteresisBlock<T, Mask>(static_cast<const T*>(in.PixelAddress(x, beginY, 0, 0, 0)),
                                 in.GetLineSz(), rows, beginY, n, low, halfWidth, records + k,
                                 marks, maskStride);
    }
}

// The chains over the n records: give(k, r[k]) hands column k its value, reject(k) puts it back
// to the rejected value.
template <class T, class Give, class Reject>
void HysteresisChains(const HysteresisColumn<T>* r, std::int64_t n, T low, T high, int minLength,
                      const Give& give, const Reject& reject) {
    const auto overlap = [](const HysteresisColumn<T>& a, const HysteresisColumn<T>& b) {
        return std::max(a.first, b.first) <= std::min(a.last, b.last);
    };
    // A column below low keeps maximum 0 in its record, which a high at or below zero would let
    // seed a chain with an empty run (and a centre of 0/0): an empty run never seeds. Nor does
    // it join, as it overlaps no run.
    const auto seeds = [&](std::int64_t k) {
        return !(r[k].maximum < high) && r[k].first <= r[k].last;
    };
    std::int64_t x = 0;
    while (x < n) {
        if (!seeds(x)) {
            ++x;
            continue;
        }
        const std::int64_t s = x;
        std::int64_t c = s - 1;
        // Leftward, every column is held against the seed's run, not its neighbour's.
        while (c >= 0 && r[c].maximum >= low && overlap(r[c], r[s])) give(c, r[c]), --c;
        const std::int64_t left = c;
        c = s;
        while (c < n && (seeds(c) || (r[c].maximum >= low && overlap(r[c], r[c - 1]))))
            give(c, r[c]), ++c;
        const std::int64_t right = c;
        if (right - left <= minLength)
            for (std::int64_t k = left + 1; k < right; ++k) reject(k);
        x = right;
    }
}

// Both forms: the records, then the chains.
template <class T, bool Mask, class Give, class Reject>
void HysteresisLine(const QelImage<T>& image, T low, T high, int halfWidth, int minLength,
                    const QelImage<QelBool>* mask, const Give& give, const Reject& reject) {
    const QelRoDRef& rod = image.GetRoD();
    const std::int64_t n = std::int64_t{rod.EndX()} - rod.BeginX() + 1;
    QelArray<HysteresisColumn<T>> records(static_cast<unsigned int>(n));
    HysteresisRecords<T, Mask>(image, low, halfWidth, records.GetBaseElements(), mask);
    HysteresisChains(records.GetBaseElements(), n, low, high, minLength, give, reject);
}

}  // namespace detail

template <QelPixelOf<QelCoGYPixels> T>
QelImage<QelReal> QelHysteresisCoGYPosition(const QelImage<T>& image, T low, T high, int halfWidth,
                                            int minLength, QelImage<QelBool>& mask) {
    detail::CheckHysteresisInput(image);
    const QelRoDRef& rod = image.GetRoD();
    QelImage<QelReal> result(detail::LaserResultRegion(rod), 1, detail::LaserRejected);
    // The caller's mask is rebound only once the call has succeeded.
    QelImage<QelBool> marks(rod, 1, false);
    if (rod.EmptyP()) {
        mask = marks;
        return result;
    }
    double* const out =
        static_cast<double*>(result.GetRaster().PixelAddress(rod.BeginX(), 0, 0, 0, 0));
    detail::HysteresisLine<T, true>(
        image, low, high, halfWidth, minLength, &marks,
        [&](std::int64_t k, const detail::HysteresisColumn<T>& r) { out[k] = r.centre; },
        [&](std::int64_t k) { out[k] = detail::LaserRejected; });
    mask = marks;
    return result;
}

template <QelPixelOf<QelCoGYPixels> T>
QelImage<QelReal> QelHysteresisCoGYPosition(const QelImage<T>& image, T low, T high, int halfWidth,
                                            int minLength, const QelImage<QelReal>& calibration) {
    detail::CheckHysteresisInput(image);
    detail::CheckLaserCalibration("QelHysteresisCoGYPosition", calibration, image.GetRoD());
    try {
        const QelRoDRef& rod = image.GetRoD();
        const int beginX = rod.BeginX(), beginY = rod.BeginY(), endY = rod.EndY();
        QelImage<QelReal> result(detail::LaserResultRegion(rod), 2, detail::LaserRejected);
        if (rod.EmptyP()) return result;
        const QelRaster& raster = result.GetRaster();
        double* const worldX = static_cast<double*>(raster.PixelAddress(beginX, 0, 0, 0, 0));
        double* const worldY = worldX + raster.GetChannelSz();
        detail::HysteresisLine<T, false>(
            image, low, high, halfWidth, minLength, nullptr,
            [&](std::int64_t k, const detail::HysteresisColumn<T>& r) {
                const QelBasePoint2D<double> p = detail::LaserCalibratedPoint(
                    calibration, static_cast<int>(beginX + k), r.centre, beginY, endY);
                worldX[k] = p.x, worldY[k] = p.y;
            },
            [&](std::int64_t k) { worldX[k] = worldY[k] = detail::LaserRejected; });
        return result;
    } catch (...) {
        KvMessageBox("Unknow error in QelHysteresisCoGYPosition", MB_OK);
        throw;
    }
}

#define QEL_HYSTERESIS_INSTANTIATE(T)                                                           \
    template QelImage<QelReal> QelHysteresisCoGYPosition<T>(const QelImage<T>&, T, T, int, int, \
                                                            QelImage<QelBool>&);                \
    template QelImage<QelReal> QelHysteresisCoGYPosition<T>(const QelImage<T>&, T, T, int, int, \
                                                            const QelImage<QelReal>&)
