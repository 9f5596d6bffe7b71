// The exact squared Euclidean distance map: rows, then columns, each phase in tasks.
#include "imaging/ops/distance/euclidean.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/core/sweep.h"
#include "imaging/ops/pointwise/sqr.h"
#include "services/kernel/exception.h"

namespace {

using detail::SqrEuclideanInfinity;

// Columns gathered side by side into contiguous lines: rows of the result are then read and
// written a band at a time instead of one pixel per cache line.
constexpr int BandColumns = 16;

QelLong CappedSquare(std::uint32_t d) {
    const std::uint64_t s = std::uint64_t{d} * d;
    return s < std::uint64_t{SqrEuclideanInfinity} ? static_cast<QelLong>(s) : SqrEuclideanInfinity;
}

}  // namespace

void detail::SqrDistanceLine::Transform(const QelLong* f, QelLong* out, std::ptrdiff_t n) {
    std::int64_t* const v = m_V;
    std::int64_t* const g = m_G;
    std::int64_t* const num = m_N;
    std::int64_t* const den = m_D;
    std::ptrdiff_t k = -1;
    for (std::int64_t q = 0; q < n; ++q) {
        if (f[q] >= SqrEuclideanInfinity) continue;
        const std::int64_t gq = q * q + f[q];
        if (k < 0) {
            k = 0, v[0] = q, g[0] = gq;
            continue;
        }
        // The crossing with the last parabola is N / D; a parabola whose own leading interval
        // begins at or after it is hidden everywhere and leaves.
        std::int64_t N, D;
        for (;;) {
            N = gq - g[k];
            D = 2 * (q - v[k]);
            if (k > 0 && static_cast<__int128>(N) * den[k] <= static_cast<__int128>(num[k]) * D) {
                --k;
                continue;
            }
            break;
        }
        ++k;
        v[k] = q, g[k] = gq, num[k] = N, den[k] = D;
    }
    if (k < 0) {
        std::fill(out, out + n, SqrEuclideanInfinity);
        return;
    }
    std::ptrdiff_t j = 0;
    for (std::int64_t q = 0; q < n; ++q) {
        while (j < k && num[j + 1] < q * den[j + 1]) ++j;
        const std::int64_t d = q * q - 2 * q * v[j] + g[j];
        out[q] = d < SqrEuclideanInfinity ? static_cast<QelLong>(d) : SqrEuclideanInfinity;
    }
}

// Each row: the distance to the last true pixel at or before each pixel, then to the first one
// at or after it, squared. 2^31 and beyond stand for "none on that side".
void CTaskRowDist::Execute() {
    const QelRoDRef& part = GetPart();
    if (part.EmptyP()) return;
    for (QelGenericSweep2 s(part, result->GetRaster(), in->GetRaster()); s.GetStart1(); s.Next()) {
        auto* out = static_cast<QelLong*>(s.GetStart1());
        const auto* b = static_cast<const unsigned char*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(out, s.GetEnd1());
        constexpr std::uint32_t none = 0x80000000u;
        std::uint32_t d = none;
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            d = b[i] ? 0 : d + 1;
            out[i] = static_cast<QelLong>(d);
        }
        d = none;
        for (std::ptrdiff_t i = n - 1; i >= 0; --i) {
            d = b[i] ? 0 : d + 1;
            const std::uint32_t m = std::min(static_cast<std::uint32_t>(out[i]), d);
            out[i] = m >= none ? SqrEuclideanInfinity : CappedSquare(m);
        }
    }
}

// Bands of columns: gathered into lines, transformed, written back.
void CTaskColumnDist::Execute() {
    const QelRoDRef& part = GetPart();
    if (part.EmptyP()) return;
    const QelRect p = part.Rect();
    const std::ptrdiff_t h = std::ptrdiff_t{p.EndY} - p.BeginY + 1;
    const std::ptrdiff_t line = result->GetRaster().GetLineSz();
    detail::SqrDistanceLine transform(envelope, h);
    for (int t = p.BeginT; t <= p.EndT; ++t)
        for (int z = p.BeginZ; z <= p.EndZ; ++z)
            for (std::int64_t x0 = p.BeginX; x0 <= p.EndX; x0 += BandColumns) {
                const int w =
                    static_cast<int>(std::min<std::int64_t>(BandColumns, p.EndX - x0 + 1));
                auto* top = static_cast<QelLong*>(
                    result->GetRaster().PixelAddress(int(x0), p.BeginY, z, t, 0));
                const QelLong* row = top;
                for (std::ptrdiff_t y = 0; y < h; ++y, row += line)
                    for (int c = 0; c < w; ++c) lines[c * h + y] = row[c];
                for (int c = 0; c < w; ++c) transform.Transform(&lines[c * h], &lines[c * h], h);
                QelLong* out = top;
                for (std::ptrdiff_t y = 0; y < h; ++y, out += line)
                    for (int c = 0; c < w; ++c) out[c] = lines[c * h + y];
            }
}

QelImage<QelLong> QelSqrEuclideanDistMap(const QelImage<QelBool>& in) {
    const QelRoDRef& region = in.GetRoD();
    if (!QelIsRoDRect(region.RoD()))
        throw KvException(
            "QelSqrEuclideanDistMap: To add a frame to a non rectagular image is not implemented");
    if (region.EmptyP()) return QelImage<QelLong>(region, 1, QelLong{0});
    const QelRaster& raster = in.GetRaster();
    if (raster.GetZSz() != 1 || raster.GetTSz() != 1)
        throw KvException("QelEuclidean2DistMap: it only allows bidimensional images");
    if (in.GetCSz() != 1)
        throw KvException("QelEuclidean2DistMap: it don't allow multichannel images");

    QelImage<QelLong> result(region, 1, QelUndefinedPixels<QelLong>());
    {
        QelTaskArray<CTaskRowDist> rows;
        rows.Run(
            region, [&](CTaskRowDist& task) { task.in = &in, task.result = &result; },
            QelPartCut::Horizontal);
    }
    // Every column part runs over the region's whole height: the parts' buffers are made at
    // once for the batch (left uninitialised: a part writes them before it reads them).
    const std::ptrdiff_t h = std::ptrdiff_t{region.Rect().EndY} - region.Rect().BeginY + 1;
    QelTaskArray<CTaskColumnDist> columns;
    const std::ptrdiff_t envelopeSize = detail::SqrDistanceLine::WorkSize(h);
    const std::ptrdiff_t linesSize = h * BandColumns;
    const std::unique_ptr<std::int64_t[]> envelopes(
        new std::int64_t[std::size_t(envelopeSize) * columns.GetN()]);
    const std::unique_ptr<QelLong[]> lines(new QelLong[std::size_t(linesSize) * columns.GetN()]);
    columns.Run(
        region,
        [&](CTaskColumnDist& task, int i) {
            task.result = &result;
            task.envelope = envelopes.get() + i * envelopeSize;
            task.lines = lines.get() + i * linesSize;
        },
        QelPartCut::Vertical);
    return result;
}

QelImage<QelReal> QelEuclideanDistMap(const QelImage<QelBool>& in) {
    return QelSqrt(QelSqrEuclideanDistMap(in));
}
