// The whole-image statistics, compiled once per pixel type by moments_inst.cpp. Nothing else
// includes this file.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/stats/byte_sums.h"
#include "imaging/ops/stats/moments.h"
#include "services/platform/cpu.h"

namespace detail {

// The sums of one row, and of the whole image, in the types that keep them exact where they can
// be. An integer S1 is exact in 64 bits. The squares of bytes and shorts are exact integers
// whose double sum is exact as long as it stays below 2^53: bytes always do, over the whole
// image ((2^31 - 1) x 255^2 < 2^53), and a short row does in pieces of 2^22 samples. Long
// squares (up to 2^62) and doubles are summed in double, in eight interleaved partial sums per
// row. A row's double sums are added to the image's in row order.
template <class T>
struct MomentSums {
    using S1Type = std::conditional_t<
        std::is_same_v<T, QelReal>, double,
        std::conditional_t<std::is_same_v<T, QelByte>, std::uint64_t, std::int64_t>>;
    using S2Type = std::conditional_t<std::is_same_v<T, QelByte>, std::uint64_t, double>;
    S1Type s1{};
    S2Type s2{};

    void Add(const MomentSums& row) { s1 += row.s1, s2 += row.s2; }
};

// The sums of one row of n samples; the squares only when asked.
template <bool Squares, class T>
MomentSums<T> RowSums(const T* p, std::ptrdiff_t n) {
    MomentSums<T> row;
    if constexpr (std::is_same_v<T, QelByte>) {
        if constexpr (Squares) {
            AddByteSums(p, static_cast<std::size_t>(n), row.s1, row.s2);
        } else {
            // 32-bit partial sums: 2^24 bytes of 255 stay below 2^32.
            while (n > 0) {
                const std::ptrdiff_t m = std::min<std::ptrdiff_t>(n, std::ptrdiff_t{1} << 24);
                std::uint32_t a = 0;
                for (std::ptrdiff_t k = 0; k < m; ++k) a += p[k];
                row.s1 += a;
                p += m, n -= m;
            }
        }
    } else if constexpr (std::is_same_v<T, QelShort>) {
        while (n > 0) {
            const std::ptrdiff_t m = std::min<std::ptrdiff_t>(n, std::ptrdiff_t{1} << 22);
            std::int64_t a = 0, b = 0;
            for (std::ptrdiff_t k = 0; k < m; ++k) {
                const std::int32_t v = p[k];
                a += v;
                if constexpr (Squares) b += v * v;
            }
            row.s1 += a;
            if constexpr (Squares) row.s2 += static_cast<double>(b);
            p += m, n -= m;
        }
    } else {
        // Long samples are added exactly in 64 bits.
        constexpr int P = 8;
        typename MomentSums<T>::S1Type a[P] = {};
        double b[P] = {};
        std::ptrdiff_t k = 0;
        for (; k + P <= n; k += P)
            for (int j = 0; j < P; ++j) {
                a[j] += p[k + j];
                if constexpr (Squares) b[j] += static_cast<double>(p[k + j]) * p[k + j];
            }
        for (; k < n; ++k) {
            a[0] += p[k];
            if constexpr (Squares) b[0] += static_cast<double>(p[k]) * p[k];
        }
        row.s1 = ((a[0] + a[1]) + (a[2] + a[3])) + ((a[4] + a[5]) + (a[6] + a[7]));
        if constexpr (Squares)
            row.s2 = ((b[0] + b[1]) + (b[2] + b[3])) + ((b[4] + b[5]) + (b[6] + b[7]));
    }
    return row;
}

// Every sample of the image's region. A large box is cut into bands of rows on the task pool;
// each row's sums go to its place in a table, which is then added up in row order on the
// calling thread, so the result is the same as one sweep's.
template <bool Squares, class T>
MomentSums<T> ImageSums(const QelImage<T>& image) {
    const QelRoDRef& region = image.GetRoD();
    const QelRaster& raster = image.GetRaster();
    MomentSums<T> sums;
    std::int64_t rows = 0;
    if (!region.EmptyP() && QelIsRoDRect(region.RoD()))
        rows = std::int64_t(region.EndY() - region.BeginY() + 1) *
               (region.EndZ() - region.BeginZ() + 1) * (region.EndT() - region.BeginT() + 1) *
               image.GetCSz();
    // Worth the pool: many samples in rows long enough that the table stays small.
    const std::int64_t samples = std::int64_t(region.NPixels()) * image.GetCSz();
    if (rows == 0 || samples < (1 << 17) || rows * 256 > samples || KvTask::GetNParts() < 2) {
        for (QelGenericSweep1 s(region, raster); s.GetStart1(); s.Next()) {
            const T* p = static_cast<const T*>(s.GetStart1());
            sums.Add(RowSums<Squares>(p, QelRunPixels<T>(p, s.GetEnd1())));
        }
        return sums;
    }
    std::vector<MomentSums<T>> table(static_cast<std::size_t>(rows));
    const int by = region.BeginY(), bz = region.BeginZ(), bt = region.BeginT();
    const std::int64_t ny = region.EndY() - by + 1, nz = region.EndZ() - bz + 1,
                       nt = region.EndT() - bt + 1;
    // Each row's sums are taken whole by one part and added in row order: any band of rows
    // gives the same sums.
    QelRunRowBandParts(
        region,
        [&](const QelRoDRef& part) {
            for (QelGenericSweepCoords1 s(part, raster); s.GetStart1(); s.Next()) {
                const T* p = static_cast<const T*>(s.GetStart1());
                const std::int64_t row =
                    ((s.GetC() * nt + (s.GetT() - bt)) * nz + (s.GetZ() - bz)) * ny +
                    (s.GetY() - by);
                table[row] = RowSums<Squares>(p, QelRunPixels<T>(p, s.GetEnd1()));
            }
        },
        QelPartCut::Horizontal);
    for (const MomentSums<T>& row : table) sums.Add(row);
    return sums;
}

// N, the number of samples, as a double.
template <class T>
double SampleCount(const QelImage<T>& image) {
    return static_cast<double>(image.GetRoD().NPixels()) * static_cast<double>(image.GetCSz());
}

// S1 as a double: a 64-bit integer sum read as a signed value.
template <class T>
double S1Value(const MomentSums<T>& sums) {
    if constexpr (std::is_same_v<T, QelReal>)
        return sums.s1;
    else
        return static_cast<double>(static_cast<std::int64_t>(sums.s1));
}

}  // namespace detail

template <QelPixelOf<QelMomentsPixels> T>
double QelMean(const QelImage<T>& image) {
    return detail::S1Value(detail::ImageSums<false>(image)) / detail::SampleCount(image);
}

template <QelPixelOf<QelMomentsPixels> T>
double QelStdDeviation(const QelImage<T>& image) {
    const auto sums = detail::ImageSums<true>(image);
    const double n = detail::SampleCount(image);
    const double s1 = detail::S1Value(sums), s2 = static_cast<double>(sums.s2);
    double d = n * s2 - s1 * s1;
    // Not greater than 0 (rounding below zero included): 0.
    if (d <= 0) d = 0;
    return std::sqrt(d) * (1.0 / n);
}

template <QelPixelOf<QelMomentsPixels> T>
double QelVariance(const QelImage<T>& image) {
    const auto sums = detail::ImageSums<true>(image);
    const double r = 1.0 / detail::SampleCount(image);
    const double s1 = detail::S1Value(sums), s2 = static_cast<double>(sums.s2);
    return (s2 - s1 * s1 * r) * r;
}
