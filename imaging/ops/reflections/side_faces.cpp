#include "imaging/ops/reflections/side_faces.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "imaging/core/globals.h"
#include "imaging/ops/arith/abs_sign.h"
#include "imaging/ops/arith/compare.h"
#include "imaging/ops/arith/imif.h"
#include "imaging/ops/convolution/accum.h"
#include "imaging/ops/convolution/conv.h"
#include "imaging/ops/drawing/compose.h"
#include "imaging/ops/drawing/display.h"
#include "imaging/ops/gaussian/canny2.h"
#include "imaging/ops/gaussian/gaussian_grad.h"
#include "imaging/ops/geometry/frame.h"
#include "imaging/ops/pointwise/byte_norm.h"
#include "imaging/ops/pointwise/logical.h"
#include "imaging/ops/reconstruction/area_open.h"
#include "imaging/ops/reconstruction/reconstruction.h"
#include "imaging/ops/reflections/side_face_columns.h"
#include "imaging/ops/stats/local_extrema.h"
#include "imaging/ops/stats/sums.h"

using namespace detail::side_faces;

namespace {

// A column's codes once its edges are known: 1 on rows 0 .. last - 1, then 2 on the start and
// 3, 4, ... on the edges in order (a later code overwrites an earlier one on the same row).
void WriteCodes(const ColumnView<QelLong>& out, std::initializer_list<int> edges) {
    const int last = *(edges.end() - 1);
    out.Fill(0, last - 1, 1);
    out.Set(0, 2);
    QelLong code = 3;
    for (int e : edges) out.Set(e, code++);
}

// The overlays shown over img, or over the searched channel when img is not a colour image.
QelImage<QelByte> FacesOverlay(const QelImage<QelByte>& shown, const QelImage<QelLong>& result,
                               unsigned char r, unsigned char g, unsigned char b) {
    return QelOverlay<QelByte>(
        QelOverlay<QelByte>(shown, QelPointEqual<QelLong>(result, 1), 0, 0, 255, 0.25),
        result > QelLong(1), r, g, b);
}

}  // namespace

QelImage<QelBool> QelSegmentSideFace(const QelImage<QelByte>& img, const QelImage<QelReal>& deriv,
                                     int reach) {
    const QelRoDRef rod(img.GetRoD().RoD().Intersection(deriv.GetRoD().RoD()));
    // One false row above and below every column: the clearing walks stop there.
    QelRaster raster(rod.RoD(), QelRect{0, 1, 0, 0, 0, 1, 0, 0}, 1, QelPixelType::Bool);
    std::memset(raster.GetData(), 0, std::size_t(raster.GetRasterSz()) * raster.GetPixSz());
    QelImage<QelBool> result(rod, raster);
    if (rod.EmptyP()) return result;
    // The walk up never reaches the region's first pixel in raster order, nor rows above the
    // region's first row.
    const QelGenericSweepCoords1 first(rod, raster);
    const int fx = first.GetX(), fy = first.GetY(), fz = first.GetZ(), ft = first.GetT();
    ForEachPixel(result, [&](int x, int y, int z, int t) {
        const ColumnView<QelReal> d(deriv, x, y, z, t, 0.0);
        const double v = d[0];
        if (!(v > 0)) return;
        int top = y - fy;  // rows above p that may be examined
        if (z == fz && t == ft && x <= fx) --top;
        const int rows = std::min(top, reach);
        int lowest = 0;
        double low = v;
        for (int i = 0; i <= rows; ++i) {
            const double u = d[-i];
            if (u < 0 && u < low) {
                low = u;
                lowest = -i;
            } else if (u > v) {
                return;
            }
        }
        const ColumnView<QelBool> out(result, x, y, z, t, false);
        for (int i = lowest; i <= 0; ++i) out.Set(i, true);
        for (int i = lowest - 1; out[i]; --i) out.Set(i, false);
        for (int i = 1; out[i]; ++i) out.Set(i, false);
    });
    return result;
}

void detail::side_faces::SearchEdgeChains(const QelImage<QelBool>& n, const QelImage<QelBool>& p,
                                          int window, int minLength, int margin,
                                          QelImage<QelLong>& result) {
    ForEachPixel(result, [&](int x, int y, int z, int t) {
        const ColumnView<QelBool> nc(n, x, y, z, t, false);
        if (!nc[0]) return;
        const ColumnView<QelBool> pc(p, x, y, z, t, false);
        for (int i = 1; i <= margin; ++i)
            if (nc[-i] || pc[-i]) return;
        int o[5];
        int prev = 0;
        for (int s = 0; s < 5; ++s) {
            const ColumnView<QelBool>& wanted = s % 2 == 0 ? pc : nc;
            int r = prev + 1;
            while (!wanted[r] && r < window) ++r;
            if (!wanted[r]) return;
            o[s] = prev = r;
        }
        if (o[4] < minLength) return;
        for (int i = o[4] + 1; i <= o[4] + margin; ++i)
            if (nc[i] || pc[i]) return;
        WriteCodes(ColumnView<QelLong>(result, x, y, z, t, 0), {o[0], o[1], o[2], o[3], o[4]});
    });
}

QelImage<QelLong> QelSegmentSideFace2(const QelImage<QelByte>& img, int window, int minLength,
                                      int margin) {
    // Every mark lies within img's rows, and rows past the framed rasters read as unmarked, so a
    // search or margin longer than those rows finds nothing more: bounded by them, the result is
    // the same, the frame is no taller than the image, its height is summed without overflow and
    // no search walks a billion empty rows.
    const std::int64_t rows = img.GetRoD().EmptyP() ? 0 : img.GetRoD().RoDYSz();
    window = int(std::min<std::int64_t>(window, rows + 1));
    margin = int(std::min<std::int64_t>(margin, rows + 1));
    const int height = int(std::clamp<std::int64_t>(std::int64_t(window) + margin, -1, INT_MAX));
    const QelImage<QelBool> conn = VerticalNeighbours();
    const QelImage<QelLong> s = QelSumChannels<QelLong, QelByte>(img);
    const QelImage<QelReal> d =
        QelConv<QelReal, QelLong>(s, VerticalDerivativeKernel(6, 0.125, 0.04986778505017909));
    const QelRect frame{0, height, 0, 0, 0, height, 0, 0};
    const QelImage<QelBool> p = QelAddFrame<QelBool>(
        QelOpeningArea<QelBool>(QelLocalMax<QelReal>(d, conn) && (d > 5.0), 100, QelCon8), frame,
        false);
    const QelImage<QelBool> n = QelAddFrame<QelBool>(
        QelOpeningArea<QelBool>(QelLocalMin<QelReal>(d, conn) && (d < -5.0), 100, QelCon8), frame,
        false);
    QelImage<QelLong> result(img.GetRoD(), 1, QelLong{0});
    SearchEdgeChains(n, p, window, minLength, margin, result);
    return result;
}

namespace {

// The deepest row below p that a scored search reads.
constexpr int ScoredReach = 110;

// One start pixel's search; d and s read the derivative and the running sum down its column.
template <class D, class S>
void ScoreEdges(const D& d, const S& s, const ColumnView<QelLong>& out) {
    const double d1 = d[0];
    // Each level's edge sign is tested before its mean, so the means read only rows that
    // hold an edge, which lie inside the summed image.
    double best = 0.0;
    int e1 = 0, e2 = 0, e3 = 0, e4 = 0, last = 0;
    for (int i1 = 2; i1 <= 15; ++i1) {
        const double d2 = d[i1];
        if (!(d2 > 0) || !(RowsMean(s, 0, i1) <= 200)) continue;
        for (int i2 = i1 + 10; i2 <= i1 + 60; ++i2) {
            const double d3 = d[i2];
            if (!(d3 < 0)) continue;
            for (int i3 = i2 + 2; i3 <= i2 + 35; ++i3) {
                const double d4 = d[i3];
                if (!(d4 > 0) || !(RowsMean(s, i2, i3) <= 200)) continue;
                for (int i4 = i3 + 2; i4 <= i2 + 35; ++i4) {
                    const double d5 = d[i4];
                    if (!(d5 < 0) || !(RowsMean(s, i3, i4) >= 100)) continue;
                    const double five = d2 - d1 - d3 + d4 - d5;
                    if (i4 - i2 >= 10 && five / 6 > best) {
                        best = five / 6;
                        e1 = i1, e2 = i2, e3 = i3, e4 = i4, last = i4;
                    }
                    for (int i5 = std::max(i4 + 2, i2 + 10); i5 <= i2 + 35; ++i5) {
                        const double d6 = d[i5];
                        if (!(d6 > 0) || !(RowsMean(s, i4, i5) <= 200)) continue;
                        const double six = (five + d6) / 6;
                        if (six > best) {
                            best = six;
                            e1 = i1, e2 = i2, e3 = i3, e4 = i4, last = i5;
                        }
                    }
                }
            }
        }
    }
    if (best > 0) WriteCodes(out, {e1, e2, e3, e4, last});
}

}  // namespace

void detail::side_faces::SearchScoredEdges(const QelImage<QelReal>& df, const QelImage<QelLong>& y,
                                           QelImage<QelLong>& result) {
    ForEachRun(result, [&](int x, int row, int z, int t, int n) {
        ColumnView<QelReal> d(df, x, row, z, t, 0.0);
        ColumnView<QelLong> s(y, x, row, z, t, 0), out(result, x, row, z, t, 0);
        // Runs whose whole reach lies in both rasters skip the tests.
        if (d.RunInP(n, 0, ScoredReach) && s.RunInP(n, 0, ScoredReach)) {
            auto dr = d.Raw();
            auto sr = s.Raw();
            for (int j = 0; j < n; ++j, ++dr.at, ++sr.at, out.Advance())
                if (dr[0] < 0) ScoreEdges(dr, sr, out);
            return;
        }
        for (int j = 0; j < n; ++j, d.Advance(), s.Advance(), out.Advance()) {
            if (!(d[0] < 0)) continue;
            if (d.InP(ScoredReach) && s.InP(0) && s.InP(ScoredReach))
                ScoreEdges(d.Raw(), s.Raw(), out);
            else
                ScoreEdges(d, s, out);
        }
    });
}

detail::side_faces::ScoredEdgeImages detail::side_faces::MakeScoredEdgeImages(
    const QelImage<QelByte>& img) {
    ScoredEdgeImages f;
    f.s = QelSumChannels<QelLong, QelByte>(img.Channel(1));
    const QelImage<QelReal> g = QelGaussianGrad<QelLong>(f.s, 2.0, 6);
    const QelImage<QelReal> m = QelNorm<QelReal>(g);
    const QelImage<QelReal> gx = g.Channel(0), gy = g.Channel(1);
    const QelImage<QelBool> h =
        QelOpeningArea<QelBool>(
            QelRecons<QelBool>(m >= 9.0, QelSuppressNonMaxima<QelReal>(g, m, 4.5), QelCon8), 100,
            QelCon8) &&
        (QelAbs<QelReal>(gx) < QelAbs<QelReal>(gy));
    // The frame covers the deepest row a search reads (110 below p) and the border the
    // derivative lost.
    f.df =
        QelAddFrame<QelReal>(QelImIf<QelReal>(h, gy, 0.0), QelRect{7, 7, 0, 0, 7, 117, 0, 0}, 0.0);
    f.y = QelYAccumImage<QelLong, QelLong>(f.s);
    return f;
}

QelImage<QelLong> QelSegmentSideFace3(const QelImage<QelByte>& img, int, int, int) {
    const ScoredEdgeImages f = MakeScoredEdgeImages(img);
    QelImage<QelLong> result(img.GetRoD(), 1, QelLong{0});
    SearchScoredEdges(f.df, f.y, result);
    const QelImage<QelByte> shown = img.GetCSz() == 3 ? img : img.Channel(1);
    QelDisplay("minMax", img, f.df, FacesOverlay(shown, result, 255, 0, 255), f.s);
    return result;
}

QelImage<QelReal> QelTextonCharacteristics(const QelImage<QelBool>& points,
                                           const QelImage<QelBool>&, const QelImage<QelReal>&) {
    const QelLong n = QelSum<QelLong, QelBool>(points);
    QelImage<QelReal> table(QelRect{0, 0, 0, 0, 10, n - 1, 0, 0}, 1, 0.0);
    if (points.GetRoD().EmptyP()) return table;
    QelLong r = 0;
    for (QelGenericSweepCoords1 s(points.GetRoD(), points.GetRaster()); s.GetStart1(); s.Next()) {
        const auto* px = static_cast<const unsigned char*>(s.GetStart1());
        const auto* end = static_cast<const unsigned char*>(s.GetEnd1());
        for (int j = 0; px + j <= end; ++j) {
            if (px[j] == 0 || r >= n) continue;
            table(0, r, 0, 0, 0) = s.GetX() + j;
            table(1, r, 0, 0, 0) = s.GetY();
            table(2, r, 0, 0, 0) = r;
            ++r;
        }
    }
    return table;
}
