/*
 * Finds a peak, valley, peak, valley stripe pattern along each row of channel 0's edge response,
 * then turns those patterns into a mask of their columns, a per-column calibration table or, given
 * such a table, one column of row 0. RowResponse convolves the channel once and flags each row's
 * regional maxima and minima. ForEachRow then passes each row's quadruple from FindStripePattern
 * to a callback. The calibration takes band and gap means from per-row running sums, fits cubics
 * in the pattern centre and samples them at every response column. BreltTracker reads that
 * three-row table back against row 0's running sums, so its calibration must have that layout.
 */
#include "imaging/ops/inspection/tracker.h"

#include <algorithm>
#include <cstdint>

#include "imaging/core/array.h"
#include "imaging/core/convert.h"
#include "imaging/ops/convolution/accum.h"
#include "imaging/ops/convolution/conv.h"
#include "imaging/ops/stats/extrema.h"
#include "imaging/ops/stats/local_extrema.h"
#include "matrix/linalg.h"
#include "matrix/matrix.h"
#include "services/kernel/exception.h"

namespace detail {

// Exhaustive search over the row-relative indices, with each later column's range set by the
// spacing of the earlier two. For example, a = 10 and b = 14 give h = 2 and c in 16..20; c = 18
// gives g = 2 and d in 20..24.
StripeQuad FindStripePattern(const QelLong* r, const unsigned char* peak,
                             const unsigned char* valley, int n, int first) {
    // Reads r[0] first, so the row must hold at least one value.
    QelLong top = r[0];
    for (int i = 1; i < n; ++i) top = std::max(top, r[i]);
    // One bar serves both kinds: a weak peak or a strong valley never takes part.
    const QelLong m = top / 8;
    const auto isPeak = [&](int i) { return peak[i] != 0 && r[i] >= m; };
    const auto isValley = [&](int i) { return valley[i] != 0 && r[i] <= m; };
    const int last = n - 1;
    double best = 0.0;
    StripeQuad quad{0, 1, 2, 3};
    for (int a = 0; a < n; ++a) {
        if (!isPeak(a)) continue;
        // b starts at a + 2, so at least one column separates the first peak from its valley.
        const int bEnd = std::min(a + 30, last);
        for (int b = a + 2; b <= bEnd; ++b) {
            if (!isValley(b)) continue;
            const int h = (b - a) / 2;
            const int cEnd = std::min(b + 3 * h, last);
            for (int c = b + h; c <= cEnd; ++c) {
                if (!isPeak(c)) continue;
                const int g = (c - b) / 2;
                const int dEnd = std::min(c + 3 * g, last);
                for (int d = c + g; d <= dEnd; ++d) {
                    if (!isValley(d)) continue;
                    // The product is taken in double because four 32-bit responses would overflow
                    // any integer. Two negative valleys still give a positive score with positive
                    // peaks.
                    const double score = double(r[a]) * r[b] * r[c] * r[d];
                    // Strictly greater, so among equal scores the first in loop order (smallest a,
                    // then b, c, d) stays.
                    if (score > best) best = score, quad = {a, b, c, d};
                }
            }
        }
    }
    // Turns row indices into columns. A row without a scoring quadruple yields first .. first + 3.
    return {quad.a + first, quad.b + first, quad.c + first, quad.d + first};
}

}  // namespace detail

namespace {

// The edge response of every row of an image's channel 0 with its regional maxima and minima
// along the row: a row's neighbours are its left and right pixels only, as for a one-row image
// under `QelCon8`.
struct RowResponse {
    QelImage<QelLong> r;
    QelImage<QelBool> maxima, minima;

    // The kernel's half width: 3 for 1, 1, 1, 0, -1, -1, -1, 1 for 1, 0, -1.
    RowResponse(const QelImage<QelByte>& channel, int half) {
        static const QelLong wide[] = {1, 1, 1, 0, -1, -1, -1};
        static const QelLong narrow[] = {1, 0, -1};
        // A one-row kernel over x = -half .. half, one channel, taken from the static table chosen
        // by half.
        const QelImage<QelLong> kernel(QelRect{-half, 0, 0, 0, half, 0, 0, 0}, 1,
                                       half == 3 ? wide : narrow);
        r = QelConv<QelLong, QelByte>(channel, kernel);
        // Rows narrower than the kernel: no row has a largest response.
        if (r.GetRoD().EmptyP()) QelMax<QelLong>(r);
        static const QelBool sides[] = {true, false, true};
        // The centre is false, so a pixel is compared only with its left and right neighbours,
        // never with itself.
        static const QelImage<QelBool> neighbours(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 1, sides);
        maxima = QelLocalMax<QelLong>(r, neighbours);
        minima = QelLocalMin<QelLong>(r, neighbours);
    }

    // Calls f(y, z, t, quad) for every row of the response's box, in order.
    template <class F>
    void ForEachRow(F&& f) const {
        const QelRect box = r.GetRoD().Rect();
        // Row width in response columns; every per-row pointer below starts at BeginX and indexes
        // 0 .. n - 1.
        const int n = box.EndX - box.BeginX + 1;
        for (int t = box.BeginT; t <= box.EndT; ++t)
            for (int z = box.BeginZ; z <= box.EndZ; ++z)
                for (int y = box.BeginY; y <= box.EndY; ++y) {
                    // The flags are read through their bytes, and the row is read as n consecutive
                    // values from its first column.
                    const auto* peak = static_cast<const unsigned char*>(
                        maxima.GetRaster().PixelAddress(box.BeginX, y, z, t, 0));
                    const auto* valley = static_cast<const unsigned char*>(
                        minima.GetRaster().PixelAddress(box.BeginX, y, z, t, 0));
                    f(y, z, t,
                      detail::FindStripePattern(&r(box.BeginX, y, z, t, 0), peak, valley, n,
                                                box.BeginX));
                }
    }
};

// Sums of a row between columns, from its running sums (acc of column first - 1 is 0).
class RowSums {
public:
    // accFromBefore points at the running sum of column first - 1, so At(x) indexes m_Acc[x -
    // first + 1]. For example, At(first - 1) reads m_Acc[0].
    RowSums(const QelLong* accFromBefore, int first) : m_Acc(accFromBefore), m_Before(first - 1) {}
    QelLong At(std::int64_t x) const { return m_Acc[x - m_Before]; }
    // Columns lo..hi; the running sums wrap in 32 bits, their difference does not for any
    // band of a row below 8 million columns.
    QelLong Sum(std::int64_t lo, std::int64_t hi) const { return Diff(At(hi), At(lo - 1)); }
    // Subtracts in unsigned 32-bit arithmetic, so wrapped running sums still give the true
    // difference modulo 2^32.
    static QelLong Diff(QelLong a, QelLong b) {
        return static_cast<QelLong>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
    }

private:
    const QelLong* m_Acc;
    std::int64_t m_Before;
};

struct RowSample {
    double centre, outer, inner, contrast;
};

// Horner form with k(0, 0) as the constant term, matching A's column order. For example, k = {1,
// 0, 0, 1} at x = 2 gives ((2 + 0)·2 + 0)·2 + 1 = 9.
double Cubic(const KvMatrix& k, double x) {
    return ((k(3, 0) * x + k(2, 0)) * x + k(1, 0)) * x + k(0, 0);
}

// max and min as comparisons: a not-a-number fit takes the bound.
double AtLeast(double v, double bound) {
    return v > bound ? v : bound;
}
double AtMost(double v, double bound) {
    return v < bound ? v : bound;
}

}  // namespace

std::vector<detail::StripeQuad> detail::StripePatterns(const QelImage<QelByte>& image, int half) {
    std::vector<StripeQuad> quads;
    // The response object lives only for this call. Quads are appended in ForEachRow's t, z, y
    // order.
    RowResponse(image.Channel(0), half).ForEachRow([&](int, int, int, const StripeQuad& q) {
        quads.push_back(q);
    });
    return quads;
}

QelImage<QelBool> BreltTrackerCalibrationPositions(const QelImage<QelByte>& image) {
    const QelRoDRef& rod = image.GetRoD();
    if (!QelIsRoDRect(rod.RoD()))
        throw KvException("BreltTrackerCalibrationPositions only allows rectangular images");
    // Same region as the image, all false, so only the pattern columns turn true.
    QelImage<QelBool> result(rod, 1, false);
    // Returns before building a response, which on an empty image would reach QelMax's refusal.
    if (rod.EmptyP()) return result;
    const RowResponse response(image.Channel(0), 3);
    response.ForEachRow([&](int y, int z, int t, const detail::StripeQuad& q) {
        // A row without a pattern still marks its first four response columns.
        for (const int x : {q.a, q.b, q.c, q.d}) result(x, y, z, t, 0) = true;
    });
    return result;
}

QelImage<QelLong> BreltTrackerCalibration(const QelImage<QelByte>& image) {
    const QelImage<QelByte> channel = image.Channel(0);
    const QelImage<QelLong> acc = QelXAccumImage<QelLong, QelByte>(channel);
    // The narrow kernel trims one column on each side, which is why imageFirst below is first - 1.
    const RowResponse response(channel, 1);
    const QelRect box = response.r.GetRoD().Rect();
    const int first = box.BeginX, last = box.EndX;
    // Fewer than 3 response columns means fewer than 5 image columns; the default quad first ..
    // first + 3 needs the response's neighbours in the image.
    if (last - first < 2)
        throw KvException("BreltTrackerCalibration: the image is narrower than 5 columns");

    QelArray<RowSample> samples;
    response.ForEachRow([&](int y, int z, int t, const detail::StripeQuad& q) {
        const int imageFirst = first - 1;
        // Anchored one column before the image's first column, where the running sum is 0.
        const RowSums sums(&acc(imageFirst - 1, y, z, t, 0), imageFirst);
        // The sum over [a, d] minus the interior (b, c) leaves the two bands [a, b] and [c, d].
        const QelLong bands = RowSums::Diff(sums.Sum(q.a, q.d), sums.Sum(q.b + 1, q.c - 1));
        const QelLong gap = sums.Sum(q.b, q.c);
        // For a = 10, b = 14, c = 18, d = 22: bands span 5 + 5 = 10 columns, the gap [14, 18]
        // spans 5, and the sample is centre 16, outer 6, inner 2.
        const double contrast = double(bands) / double((q.b - q.a + 1) + (q.d - q.c + 1)) -
                                double(gap) / double(q.c - q.b + 1);
        samples.Put({(q.a + q.d) * 0.5, (q.d - q.a) * 0.5, (q.c - q.b) * 0.5, contrast});
    });

    // Cubic least squares of the three measures against the centre.
    const int n = static_cast<int>(samples.GetLength());
    KvMatrix A(n, 4), outer(n, 1), inner(n, 1), contrast(n, 1);
    for (int i = 0; i < n; ++i) {
        const RowSample& s = samples[i];
        A(i, 0) = 1.0, A(i, 1) = s.centre, A(i, 2) = s.centre * s.centre;
        A(i, 3) = s.centre * s.centre * s.centre;
        outer(i, 0) = s.outer, inner(i, 0) = s.inner, contrast(i, 0) = s.contrast;
    }
    const KvMatrix At = KvTranspose(A);
    // One pseudo-inverse from the normal equations serves all three right-hand sides.
    const KvMatrix P = KvInverse(At * A) * At;
    const KvMatrix k1 = P * outer, k2 = P * inner, k3 = P * contrast;

    QelImage<QelLong> calibration(QelRect{first, 0, 0, 0, last, 2, 0, 0}, 1, QelLong(0));
    for (int x = first; x <= last; ++x) {
        // The outer half-width is at least 2 before truncation, so the inner clamp below always
        // has room for at least 1.
        const QelLong o = detail::TruncateToLong(AtLeast(Cubic(k1, x), 2.0));
        calibration(x, 0, 0, 0, 0) = o;
        calibration(x, 1, 0, 0, 0) =
            detail::TruncateToLong(AtMost(AtLeast(Cubic(k2, x), 1.0), o - 1.0));
        calibration(x, 2, 0, 0, 0) = detail::TruncateToLong(Cubic(k3, x));
    }
    // Keep the columns whose outer band stays inside the response's columns.
    int lo = first, hi = last;
    // lo ends one past the last column whose band reaches left of first. hi stops one before the
    // first column reaching past last, because once hi = x - 1 the test x <= hi fails for later x.
    // With first = 1, last = 20 and o = 2 everywhere, lo = 3 and hi = 18.
    for (int x = first; x <= last; ++x) {
        const std::int64_t o = calibration(x, 0, 0, 0, 0);
        if (x - o < first) lo = x + 1;
        if (x + o > last && x <= hi) hi = x - 1;
    }
    // Cut keeps rows 0 to 2 and narrows only x.
    return calibration.Cut(QelRect{lo, 0, 0, 0, hi, 2, 0, 0});
}

int BreltTracker(const QelImage<QelByte>& image, const QelImage<QelLong>& calibration) {
    const QelRect imageBox = image.GetRoD().Rect();
    // Only row 0 at z = t = 0 of channel 0 is searched.
    const QelImage<QelByte> row =
        image.Channel(0).Cut(QelRect{imageBox.BeginX, 0, 0, 0, imageBox.EndX, 0, 0, 0});
    if (row.GetRoD().EmptyP()) throw KvException("BreltTracker: the image has no row 0");
    const QelRoDRef& cal = calibration.GetRoD();
    // An empty calibration yields -1 without any search.
    if (cal.EmptyP()) return -1;
    const QelRect calBox = cal.Rect();
    if (calBox.BeginY > 0 || calBox.EndY < 2 || calBox.BeginZ > 0 || calBox.EndZ < 0 ||
        calBox.BeginT > 0 || calBox.EndT < 0)
        throw KvException("BreltTracker: the calibration has no rows 0 to 2");

    const QelImage<QelLong> acc = QelXAccumImage<QelLong, QelByte>(row);
    const QelRect rowBox = row.GetRoD().Rect();
    const std::int64_t first = rowBox.BeginX, last = rowBox.EndX;
    // RowSums expects the sum of the column before the row's first, which reads as 0.
    const RowSums sums(&acc(rowBox.BeginX - 1, 0, 0, 0, 0), rowBox.BeginX);
    // The three rows are read by offset j from the calibration's first column.
    const QelLong* outer = &calibration(calBox.BeginX, 0, 0, 0, 0);
    const QelLong* inner = &calibration(calBox.BeginX, 1, 0, 0, 0);
    const QelLong* contrast = &calibration(calBox.BeginX, 2, 0, 0, 0);
    // -30000 is the starting bar for best; a column must also beat its own threshold.
    int best = -30000, column = -1;
    for (int x = calBox.BeginX; x <= calBox.EndX; ++x) {
        const int j = x - calBox.BeginX;
        const std::int64_t o = outer[j], i = inner[j];
        // The running sums read are x - o - 1, x + o, x - i - 1, x - i, x + i - 1 and x + i
        // (o and i may have either sign): a column whose bands leave row 0 is skipped.
        const std::int64_t low =
            std::min(std::min(x - o - 1, x + o), std::min(x - i - 1, x + i - 1));
        const std::int64_t high = std::max(std::max(x - o - 1, x + o), std::max(x - i, x + i));
        // Skips any column whose running-sum reads fall outside first - 1 .. last.
        if (low < first - 1 || high > last) continue;
        // Integer division truncates toward zero, so 7 gives 3 and -7 gives -3.
        const QelLong threshold = contrast[j] / 2;
        // [x - o, x + o] minus the interior [x - i + 1, x + i - 1] leaves two bands of o - i + 1
        // columns each, hence half over that width. For x = 50, o = 6, i = 2 the bands are [44,
        // 48] and [52, 56].
        const double sides = RowSums::Diff(sums.Sum(x - o, x + o), sums.Sum(x - i + 1, x + i - 1)) *
                             0.5 / double(o - i + 1);
        const double centre = sums.Sum(x - i, x + i) / double(2 * i + 1);
        const QelLong v = detail::TruncateToLong(sides - centre);
        // Strict comparisons keep the first column among equal values.
        if (v > threshold && v > best) best = v, column = x;
    }
    return column;
}
