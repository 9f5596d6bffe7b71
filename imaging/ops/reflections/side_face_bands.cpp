// The side faces over watershed bands (see side_faces.h).
#include <algorithm>

#include "imaging/core/globals.h"
#include "imaging/ops/arith/additive.h"
#include "imaging/ops/arith/compare.h"
#include "imaging/ops/arith/imif.h"
#include "imaging/ops/convolution/accum.h"
#include "imaging/ops/convolution/conv.h"
#include "imaging/ops/convolution/window_sum.h"
#include "imaging/ops/drawing/compose.h"
#include "imaging/ops/drawing/display.h"
#include "imaging/ops/drawing/shapes.h"
#include "imaging/ops/gaussian/gaussian_grad.h"
#include "imaging/ops/pointwise/byte_norm.h"
#include "imaging/ops/pointwise/logical.h"
#include "imaging/ops/pointwise/maxcon.h"
#include "imaging/ops/pointwise/sqr.h"
#include "imaging/ops/reflections/side_face_columns.h"
#include "imaging/ops/reflections/side_faces.h"
#include "imaging/ops/regions/region_label.h"
#include "imaging/ops/stats/local_extrema.h"
#include "imaging/ops/stats/sums.h"
#include "imaging/ops/watershed/wsh.h"

using namespace detail::side_faces;

namespace {

// Calls search(p, k, out) for every band of w: a line pixel p (-1), k pixels of 2 below it and
// a line pixel again, with k in [low, high]. The band's rows 0 .. k get 1 first; the search
// writes the codes of what it finds through `out`.
template <class Search>
void ForEachBand(const QelImage<QelLong>& w, int low, int high, QelImage<QelLong>& result,
                 Search&& search) {
    ForEachRun(w, [&](int x, int y, int z, int t, int n) {
        ColumnView<QelLong> wc(w, x, y, z, t, 0), out(result, x, y, z, t, 0);
        for (int j = 0; j < n; ++j, wc.Advance(), out.Advance()) {
            if (wc[0] != -1 || wc[1] != 2) continue;
            int k = 1;
            while (wc[k + 1] == 2) ++k;
            // A band cut off by the raster edge ends on an outside 0, not -1, so it is skipped
            // along with bands whose height falls outside [low, high].
            if (wc[k + 1] != -1 || k < low || k > high) continue;
            // Rows 0 .. k (the upper line pixel and every band row) get 1 before the search runs,
            // so a band whose search finds no positive score still shows as inside; a code the
            // search writes on row 0 then replaces that 1.
            out.Fill(0, k, 1);
            search(x + j, y, z, t, k, out);
        }
    });
}

// Codes run 2, 3, ... in the order of rows, and a later row equal to an earlier one overwrites it.
// For example, {0, c1, c2, c3, c4, k + 1} puts 2 on the upper line and 7 on the lower one.
void WriteBandCodes(const ColumnView<QelLong>& out, std::initializer_list<int> rows) {
    QelLong code = 2;
    for (int r : rows) out.Set(r, code++);
}

// The seven images shown by the band variants; the overlays go on img when it is a colour
// image and on channel 0 otherwise.
void ShowBands(const char* title, const QelImage<QelByte>& img, const BandImages& b,
               const QelImage<QelLong>& result, const QelImage<QelReal>& gy) {
    const QelImage<QelByte> shown = img.GetCSz() == 3 ? img : b.ch0;
    // Band pixels (w == 2) are blended blue at half strength, then watershed lines (w == -1) are
    // drawn magenta over them.
    const QelImage<QelByte> watershed = QelOverlay<QelByte>(
        QelOverlay<QelByte>(shown, QelPointEqual<QelLong>(b.w, 2), 0, 0, 255, 0.5),
        QelPointEqual<QelLong>(b.w, -1), 255, 0, 255);
    // Inside pixels (code 1) get a light blue tint and every code above 1 is drawn yellow on top.
    const QelImage<QelByte> faces = QelOverlay<QelByte>(
        QelOverlay<QelByte>(shown, QelPointEqual<QelLong>(result, 1), 0, 0, 255, 0.25),
        result > QelLong(1), 255, 255, 0);
    QelDisplay(title, QelLabelColor(b.markers), b.mag, QelLabelColor(b.w), watershed, faces, gy,
               img);
}

QelImage<QelReal> VerticalGradient(const QelImage<QelByte>& ch0, double sigma) {
    return QelGaussianGrad<QelByte>(ch0, sigma, 12).Channel(1);
}

}  // namespace

detail::side_faces::BandImages detail::side_faces::MakeBandImages(const QelImage<QelByte>& img,
                                                                  double sigma) {
    BandImages b;
    b.ch0 = img.Channel(0);
    b.ch1 = img.Channel(1);
    b.y = QelYAccumImage<QelLong, QelByte>(b.ch0);
    // The difference is taken in long images, so pixels where channel 1 is darker than channel 0
    // keep a negative value.
    const QelImage<QelLong> diff = QelImage<QelLong>(b.ch1) - QelImage<QelLong>(b.ch0);
    b.mag = QelMaxcon<QelReal>(QelNorm<QelReal>(QelGaussianGrad<QelLong>(diff, sigma, 12)));
    const QelImage<QelBool> above = b.ch1 > b.ch0;
    QelImage<QelBool> disc(QelRect{-10, -10, 0, 0, 10, 10, 0, 0}, 1, false);
    QelDrawFilledCircle<QelBool>(disc, QelBasePoint<int>{0, 0, 0, 0}, 10, true, 0);
    // The number of pixels in the disc, which is the most that count below can reach.
    const QelLong area = QelSum<QelLong, QelBool>(disc);
    // For each pixel, this counts the disc neighbours where channel 1 exceeds channel 0.
    const QelImage<QelLong> count = QelSum<QelLong, QelBool>(above, disc);
    // Marker 1 means every disc pixel is above, and 2 means fewer than area / 2 (integer division)
    // are. For example, with an area of 300 a count of 149 gives 2 and 150 .. 299 give 0, which
    // leaves those pixels for the watershed to assign.
    b.markers = QelImIf<QelLong>(count >= area, 1,
                                 QelImIf<QelLong>(count < QelLong(area / 2), 2, QelLong{0}));
    // The watershed floods mag from the two marker labels in 8-connectivity; ForEachBand then
    // reads its lines (-1) and label 2.
    b.w = QelWsh<QelByte>(b.mag, b.markers, QelCon8);
    return b;
}

void detail::side_faces::SearchBandsLiso1(const QelImage<QelLong>& w, const QelImage<QelLong>& y,
                                          QelImage<QelLong>& result) {
    ForEachBand(w, 21, 109, result, [&](int x, int row, int z, int t, int k, const auto& out) {
        const ColumnView<QelLong> sum(y, x, row, z, t, 0);
        const auto cut = [&](const auto& s) {
            double best = 0.0;
            int c1 = 0, c2 = 0, c3 = 0, c4 = 0;
            // Each stretch is nonempty: i1 <= k - 19 leaves room for i2 at least 10 rows lower,
            // and i2 <= k - 9 leaves room for i3 and i4 two rows apart above k. For k = 21 only i1
            // = 2 and i2 = 12 qualify.
            for (int i1 = std::max(2, k - 94); i1 <= std::min(15, k - 19); ++i1) {
                // RowsMean(s, 0, i1) averages rows 1 .. i1 - 1, excluding the line pixel on row 0
                // and the cut row i1.
                const double top = RowsMean(s, 0, i1);
                for (int i2 = std::max(i1 + 10, k - 34); i2 <= std::min(i1 + 60, k - 9); ++i2) {
                    const double first = RowsMean(s, i1, i2);
                    for (int i3 = i2 + 2; i3 <= k - 1; ++i3) {
                        const double middle = RowsMean(s, i2, i3);
                        for (int i4 = i3 + 2; i4 <= k - 1; ++i4) {
                            // The score is high when the stretches (i1, i2) and (i3, i4) are
                            // bright against the top, the middle and the tail up to the lower
                            // line.
                            const double score =
                                first + RowsMean(s, i3, i4) - top - middle - RowsMean(s, i4, k + 1);
                            if (score > best) {
                                best = score;
                                c1 = i1, c2 = i2, c3 = i3, c4 = i4;
                            }
                        }
                    }
                }
            }
            // Since best starts at 0, cuts are written only for a strictly positive score.
            if (best > 0) WriteBandCodes(out, {0, c1, c2, c3, c4, k + 1});
        };
        // Bands whose rows all lie in the running sum skip the row tests.
        if (sum.InP(0) && sum.InP(k))
            cut(sum.Raw());
        else
            cut(sum);
    });
}

void detail::side_faces::SearchBandsLiso2(const QelImage<QelLong>& w, const QelImage<QelLong>& y,
                                          const QelImage<QelLong>& y2, const QelImage<QelByte>& e,
                                          QelImage<QelLong>& result) {
    ForEachBand(w, 16, 109, result, [&](int x, int row, int z, int t, int k, const auto& out) {
        const ColumnView<QelLong> s(y, x, row, z, t, 0), q(y2, x, row, z, t, 0);
        const ColumnView<QelByte> edge(e, x, row, z, t, 0);
        double best = 0.0;
        int c1 = 0, c2 = 0, c3 = 0, c4 = 0;
        for (int i1 = std::max(2, k - 94); i1 <= std::min(15, k - 14); ++i1) {
            // i1 and i3 must lie on vertical maxima of channel 0's derivative (code 2) and i2 on a
            // minimum (code 1). i4 is unconstrained and may reach the lower line k + 1.
            if (edge[i1] != 2) continue;
            for (int i2 = std::max(k - 34, i1 + 5); i2 <= std::min(i1 + 60, k - 9); ++i2) {
                if (edge[i2] != 1) continue;
                for (int i3 = i2 + 2; i3 <= k - 1; ++i3) {
                    if (edge[i3] != 2) continue;
                    for (int i4 = i3 + 2; i4 <= k + 1; ++i4) {
                        // For i4 of k or k + 1 no rows lie between it and the lower line, so the
                        // tail group is dropped.
                        const bool tail = i4 <= k - 1;
                        const double nB = i2 - i1 - 1, nC = i4 - i3 - 1;
                        // Group A is the top, the middle stretch and the tail. nA is at least 1
                        // because i1 >= 2, nB at least 4 and nC at least 1, so no mean divides by
                        // zero.
                        const double nA = (i1 - 1) + (i3 - i2 - 1) + (tail ? k - i4 : 0);
                        const double sB = double(RowsSum(s, i1, i2));
                        const double qB = double(RowsSum(q, i1, i2));
                        const double sC = double(RowsSum(s, i3, i4));
                        const double qC = double(RowsSum(q, i3, i4));
                        const double sA = double(RowsSum(s, 0, i1) + RowsSum(s, i2, i3) +
                                                 (tail ? RowsSum(s, i4, k + 1) : 0));
                        const double qA = double(RowsSum(q, 0, i1) + RowsSum(q, i2, i3) +
                                                 (tail ? RowsSum(q, i4, k + 1) : 0));
                        const double n = nA + nB + nC;
                        // Each group's sum of squares minus its squared sum over its count gives
                        // its sum of squared deviations from its own mean.
                        const double ssA = qA - sA * sA / nA, ssB = qB - sB * sB / nB,
                                     ssC = qC - sC * sC / nC;
                        const double within = (nA * ssA + nB * ssB + nC * ssC) / n;
                        // Group A twice and group B left out of the first two terms: the
                        // measure as it has always been computed.
                        const double all = 2 * sA + sC;
                        double f = ((2 * qA + qC) - all * all / n - within) / within;
                        // Cuts are accepted only when the means step up by more than 10 from A to
                        // B and from B to C; -1 can never beat best, which starts at 0.
                        if (!(sB / nB - sA / nA > 10 && sC / nC - sB / nB > 10)) f = -1;
                        if (f > best) {
                            best = f;
                            // Without a tail the fourth cut is the lower line itself, so codes 6
                            // and 7 both land on k + 1 and 7 remains.
                            c1 = i1, c2 = i2, c3 = i3, c4 = tail ? i4 : k + 1;
                        }
                    }
                }
            }
        }
        if (best > 0) WriteBandCodes(out, {0, c1, c2, c3, c4, k + 1});
    });
}

void detail::side_faces::SearchBandsRugoso(const QelImage<QelLong>& w, const QelImage<QelLong>& y,
                                           const QelImage<QelReal>& gy, QelImage<QelLong>& result) {
    ForEachBand(w, 34, 104, result, [&](int x, int row, int z, int t, int k, const auto& out) {
        const ColumnView<QelLong> s(y, x, row, z, t, 0);
        const ColumnView<QelReal> g(gy, x, row, z, t, 0.0);
        double best = 0.0;
        int cut = -1;
        for (int i = std::max(5, k - 79); i <= std::min(25, k - 29); ++i) {
            const double up = RowsMean(s, 0, i), low = RowsMean(s, i, k + 1);
            // A cut is considered only when the part above is dark (mean at most 100) and the part
            // below is at least 50.
            if (!(up <= 100 && low >= 50)) continue;
            // The score is positive when the lower part is brighter and the vertical gradient at
            // the cut row is positive, or when both signs are reversed.
            const double score = (low - up) * g[i];
            if (score > best) {
                best = score;
                cut = i;
            }
        }
        // cut stays -1 unless some score is strictly positive.
        if (cut >= 0) WriteBandCodes(out, {0, cut, k + 1});
    });
}

QelImage<QelLong> QelSegmentSideFaceLiso1(const QelImage<QelByte>& img) {
    const BandImages b = MakeBandImages(img, 3.0);
    QelImage<QelLong> result(img.GetRoD(), 1, QelLong{0});
    SearchBandsLiso1(b.w, b.y, result);
    ShowBands("QelSegmentSideFaceLiso", img, b, result, VerticalGradient(b.ch0, 3.0));
    return result;
}

QelImage<QelLong> QelSegmentSideFaceLiso2(const QelImage<QelByte>& img) {
    const BandImages b = MakeBandImages(img, 3.0);
    const QelImage<QelLong> y2 = QelYAccumImage<QelLong, QelLong>(QelSqr<QelLong, QelByte>(b.ch0));
    const QelImage<QelBool> conn = VerticalNeighbours();
    // By the kernel's formula, 1 / (2 sigma^2) = 0.0555... and 1 / (sigma^3 sqrt(2 pi)) =
    // 0.014775... both give sigma 3, and radius 12 is four sigmas.
    const QelImage<QelReal> kernel =
        VerticalDerivativeKernel(12, 0.05555555555555555, 0.014775640014867879);
    const QelImage<QelReal> c = QelConv<QelReal, QelByte>(b.ch0, kernel);
    // Code 2 marks vertical local maxima of the response above 1 and code 1 marks minima below -1;
    // SearchBandsLiso2 places its cuts only on these codes.
    const QelImage<QelByte> e =
        QelImIf<QelByte>(QelLocalMax<QelReal>(c, conn) && (c > 1.0), 2,
                         QelImIf<QelByte>(QelLocalMin<QelReal>(c, conn) && (c < -1.0), 1, 0));
    QelImage<QelLong> result(img.GetRoD(), 1, QelLong{0});
    SearchBandsLiso2(b.w, b.y, y2, e, result);
    return result;
}

QelImage<QelLong> QelSegmentSideFaceRugoso(const QelImage<QelByte>& img) {
    // Rugoso smooths with sigma 4 both for the watershed's gradient and for the vertical gradient
    // it scores with.
    const BandImages b = MakeBandImages(img, 4.0);
    const QelImage<QelReal> gy = VerticalGradient(b.ch0, 4.0);
    QelImage<QelLong> result(img.GetRoD(), 1, QelLong{0});
    SearchBandsRugoso(b.w, b.y, gy, result);
    ShowBands("QelSegmentSideFaceRugoso", img, b, result, gy);
    return result;
}
