// One-row scanning: the column tracker and the Code 39 reader, each beside a plain reference
// loop written here (no installed library reads Code 39 or tracks this pattern: OpenCV 4.6's
// bar-code reader knows EAN and UPC only). Ours at 1 and 8 threads, the references on one.
//  - TrackerCalibration: BreltTrackerCalibration on 1024 x 1024 rows of two bright bands
//    (widths 6..12, at columns spread over the row) on a dark background with a little
//    noise. The reference computes the same per-row search and samples with vectors, the
//    cubic fit by normal equations and Gaussian elimination; checked once against ours
//    (counter "agree": the fraction of calibration values equal).
//  - Tracker: BreltTracker on a row of 4096 columns with that calibration's pattern in the
//    middle, the calibration learnt once from 4096 x 256 rows; the reference is a prefix sum
//    and the same loop (checked once: the same column).
//  - Code39: QelBarCode39Reader on a 4096-pixel row of 40 characters (narrow 6, wide 15
//    pixels, a little noise); the reference keeps edges and elements in vectors and decodes by
//    9-bit masks (checked once: the same text).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/peer_pair.h"
#include "imaging/core/image.h"
#include "imaging/ops/inspection/code39.h"
#include "imaging/ops/inspection/tracker.h"
#include "imaging/testing/pixel_otsu_reference.h"

namespace {

// Row widths and heights of the three workloads; CalSide is used for both sides of the calibration
// image.
constexpr int CalSide = 1024, TrackWidth = 4096, TrackRows = 256, CodeWidth = 4096;

// Deterministic per-index noise: it mixes the bits of i with shifts, xors and multiplies and keeps
// the low three bits, so the same index always gives the same value, from 0 to 7.
QelByte Noise(std::uint32_t i) {
    i = (i ^ 61u) ^ (i >> 16);
    i *= 9u;
    i ^= i >> 4;
    i *= 0x27d4eb2du;
    i ^= i >> 15;
    return static_cast<QelByte>(i & 7u);
}

// Rows of width w: two bands of 200 on 40, positions and widths varying with the row.
std::vector<QelByte> BandRows(int w, int h) {
    // Row-major, w * h bytes; row y starts at y * w.
    std::vector<QelByte> pixels(std::size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        QelByte* row = &pixels[std::size_t(y) * w];
        // Background from 40 to 47.
        for (int x = 0; x < w; ++x) row[x] = 40 + Noise(std::uint32_t(y) * w + x);
        // The band width cycles through 6..12 with y, and the gap is band - 1, band or band + 1;
        // for y = 10, band = 9 and gap = 9.
        const int band = 6 + y % 7, gap = band + y % 3 - 1;
        // left lies in 40..w - 81, and the second band ends at most 36 columns further on, so both
        // bands fit in the row. With w = 1024 and y = 10, left = 40 + 3890 % 904 = 314.
        const int left = 40 + (y * 389) % (w - 120);
        for (int k = 0; k < band; ++k) {
            // Band pixels run from 200 to 207; the two bands take their noise from different
            // indices.
            row[left + k] = 200 + Noise(k);
            row[left + band + gap + k] = 200 + Noise(k + 99);
        }
    }
    return pixels;
}

// The rect's end coordinates w - 1 and h - 1 are inclusive, and the image has one channel.
QelImage<QelByte> ImageOf(const std::vector<QelByte>& pixels, int w, int h) {
    return QelImage<QelByte>(QelRect{0, 0, 0, 0, w - 1, h - 1, 0, 0}, 1, pixels.data());
}

// Built once and shared by the calibration benchmarks and the agreement check.
const std::vector<QelByte>& CalPixels() {
    static const std::vector<QelByte> p = BandRows(CalSide, CalSide);
    return p;
}

// The reference calibration: rows 0..2 over columns lo..hi.
struct RefCalibration {
    // The reference's usable column range; hi = -1 leaves the range empty until it is set.
    int lo = 0, hi = -1;
    // rows[k][x - 1] holds calibration value k for image column x: 0 outer half-width, 1 inner
    // half-width, 2 contrast.
    std::vector<std::int32_t> rows[3];
};

// Truncates toward zero when the value fits in int32; values out of range, and NaN, for which both
// comparisons fail, give INT32_MIN.
std::int32_t Truncate(double v) {
    return v > -2147483649.0 && v < 2147483648.0 ? static_cast<std::int32_t>(v) : INT32_MIN;
}

RefCalibration ReferenceCalibration(const std::vector<QelByte>& img, int w, int h) {
    // The response r[j] = I[j + 2] - I[j] is the centred difference at image column j + 1, so the
    // n = w - 2 responses cover columns 1..w - 2.
    const int n = w - 2;  // response columns 1..w-2
    std::vector<std::int32_t> r(n);
    std::vector<unsigned char> peak(n), valley(n);
    std::vector<std::int64_t> acc(w + 1);
    double ata[4][4] = {}, atb[4][3] = {};
    for (int y = 0; y < h; ++y) {
        const QelByte* I = &img[std::size_t(y) * w];
        std::int32_t top = INT32_MIN;
        for (int j = 0; j < n; ++j) top = std::max(top, r[j] = I[j + 2] - I[j]);
        acc[0] = 0;
        for (int x = 0; x < w; ++x) acc[x + 1] = acc[x] + I[x];
        // Runs of equal responses are grouped; a whole run is a peak when neither neighbour is
        // higher and a valley when neither is lower, so a flat row marks every response as both.
        for (int i = 0; i < n;) {
            int j = i;
            while (j + 1 < n && r[j + 1] == r[i]) ++j;
            const bool lowerLeft = i > 0 && r[i - 1]<r[i], higherLeft = i> 0 && r[i - 1] > r[i];
            const bool lowerRight = j + 1 < n && r[j + 1] < r[i];
            const bool higherRight = j + 1 < n && r[j + 1] > r[i];
            std::fill(&peak[i], &peak[j] + 1, !higherLeft && !higherRight);
            std::fill(&valley[i], &valley[j] + 1, !lowerLeft && !lowerRight);
            i = j + 1;
        }
        // The threshold is an eighth of the row's strongest rise; peaks need r >= m and valleys r
        // <= m.
        const std::int32_t m = top / 8;
        double best = 0.0;
        int A = 0, B = 1, C = 2, D = 3;
        // Searches for a rising edge a, a falling edge b 2..30 responses later, a rise c and a
        // fall d, each gap confined to one to three times half the previous gap (b - a = 10 gives
        // c in b + 5..b + 15). The score is the product of the four responses, positive because
        // the two falls are negative. If nothing qualifies, A..D stay 0..3.
        for (int a = 0; a < n; ++a) {
            if (!peak[a] || r[a] < m) continue;
            for (int b = a + 2; b <= std::min(a + 30, n - 1); ++b) {
                if (!valley[b] || r[b] > m) continue;
                const int hh = (b - a) / 2;
                for (int c = b + hh; c <= std::min(b + 3 * hh, n - 1); ++c) {
                    if (!peak[c] || r[c] < m) continue;
                    const int g = (c - b) / 2;
                    for (int d = c + g; d <= std::min(c + 3 * g, n - 1); ++d) {
                        if (!valley[d] || r[d] > m) continue;
                        const double s = double(r[a]) * r[b] * r[c] * r[d];
                        if (s > best) best = s, A = a, B = b, C = c, D = d;
                    }
                }
            }
        }
        // Image columns.
        const int a = A + 1, b = B + 1, c = C + 1, d = D + 1;
        // Inclusive column sums from the prefix array: sum(lo, hi) covers I[lo] to I[hi].
        const auto sum = [&](int lo, int hi) { return acc[hi + 1] - acc[lo]; };
        // The mean of the two bright bands a..b and c..d, minus the mean of the dark stretch b..c
        // between them.
        const double contrast =
            double(sum(a, d) - sum(b + 1, c - 1)) / ((b - a + 1) + (d - c + 1)) -
            double(sum(b, c)) / (c - b + 1);
        // Each row adds one sample to three least-squares cubic fits against the pattern centre:
        // outer half-width, inner half-width and contrast.
        const double centre = (a + d) * 0.5;
        const double pw[4] = {1.0, centre, centre * centre, centre * centre * centre};
        const double v[3] = {(d - a) * 0.5, (c - b) * 0.5, contrast};
        for (int i = 0; i < 4; ++i) {
            for (int k = 0; k < 4; ++k) ata[i][k] += pw[i] * pw[k];
            for (int k = 0; k < 3; ++k) atb[i][k] += pw[i] * v[k];
        }
    }
    // Gaussian elimination with partial pivoting on the 4 x 4 normal equations.
    for (int col = 0; col < 4; ++col) {
        int p = col;
        for (int i = col + 1; i < 4; ++i)
            if (std::abs(ata[i][col]) > std::abs(ata[p][col])) p = i;
        // std::swap on the arrays swaps whole rows, keeping each row of ata together with its atb
        // right-hand sides.
        std::swap(ata[p], ata[col]);
        std::swap(atb[p], atb[col]);
        for (int i = col + 1; i < 4; ++i) {
            const double f = ata[i][col] / ata[col][col];
            for (int k = col; k < 4; ++k) ata[i][k] -= f * ata[col][k];
            for (int k = 0; k < 3; ++k) atb[i][k] -= f * atb[col][k];
        }
    }
    double coef[4][3];
    // Back substitution leaves coef[power][value] for each of the three fitted values.
    for (int i = 3; i >= 0; --i)
        for (int k = 0; k < 3; ++k) {
            double s = atb[i][k];
            for (int j = i + 1; j < 4; ++j) s -= ata[i][j] * coef[j][k];
            coef[i][k] = s / ata[i][i];
        }
    // Evaluates the cubic for value k at x by Horner's rule.
    const auto cubic = [&](int k, double x) {
        return ((coef[3][k] * x + coef[2][k]) * x + coef[1][k]) * x + coef[0][k];
    };
    RefCalibration out;
    const int first = 1, last = w - 2;
    for (auto& row : out.rows) row.resize(n);
    int lo = first, hi = last;
    // The outer half-width is clamped to at least 2, and the inner to at least 1 and at most o -
    // 1. lo ends one column past the last x whose window x - o spills left of column 1, and hi is
    // set once, just before the first x whose window x + o passes w - 2.
    for (int x = first; x <= last; ++x) {
        const double p0 = cubic(0, x), p1 = cubic(1, x);
        const std::int32_t o = Truncate(p0 > 2.0 ? p0 : 2.0);
        const double i1 = p1 > 1.0 ? p1 : 1.0;
        out.rows[0][x - first] = o;
        out.rows[1][x - first] = Truncate(i1 < o - 1.0 ? i1 : o - 1.0);
        out.rows[2][x - first] = Truncate(cubic(2, x));
        if (x - std::int64_t(o) < first) lo = x + 1;
        if (x + std::int64_t(o) > last && x <= hi) hi = x - 1;
    }
    out.lo = lo, out.hi = hi;
    return out;
}

// Returns 0 when the column ranges differ; otherwise it returns the fraction of the 3 x columns
// values that are equal. ours(x, y, ...) reads calibration row y at column x.
double CalibrationAgreement() {
    const QelImage<QelLong> ours = BreltTrackerCalibration(ImageOf(CalPixels(), CalSide, CalSide));
    const RefCalibration ref = ReferenceCalibration(CalPixels(), CalSide, CalSide);
    const QelRect box = ours.GetRoD().Rect();
    if (box.BeginX != ref.lo || box.EndX != ref.hi) return 0.0;
    int same = 0, all = 0;
    for (int x = box.BeginX; x <= box.EndX; ++x)
        for (int y = 0; y < 3; ++y) same += ours(x, y, 0, 0, 0) == ref.rows[y][x - 1], ++all;
    return all ? double(same) / all : 1.0;
}

void TrackerCalibrationOurs(benchmark::State& state) {
    // Static, so the costly comparison runs once, whatever the number of thread-count runs.
    static const double agree = CalibrationAgreement();
    const kvbench::Threads threads(state);
    const QelImage<QelByte> image = ImageOf(CalPixels(), CalSide, CalSide);
    for (auto _ : state) {
        const QelImage<QelLong> cal = BreltTrackerCalibration(image);
        benchmark::DoNotOptimize(cal.GetData());
    }
    state.counters["agree"] = agree;
}

void TrackerCalibrationRef(benchmark::State& state) {
    for (auto _ : state) {
        const RefCalibration cal = ReferenceCalibration(CalPixels(), CalSide, CalSide);
        benchmark::DoNotOptimize(cal.rows[0].data());
    }
}

// The tracker: a calibration learnt from wide rows, a row with the pattern in the middle.
const QelImage<QelLong>& TrackCalibration() {
    // Learnt once from 4096 x 256 band rows, so its columns span the tracked row's width.
    static const QelImage<QelLong> cal =
        BreltTrackerCalibration(ImageOf(BandRows(TrackWidth, TrackRows), TrackWidth, TrackRows));
    return cal;
}

const std::vector<QelByte>& TrackRow() {
    static const std::vector<QelByte> row = [] {
        std::vector<QelByte> r(TrackWidth);
        for (int x = 0; x < TrackWidth; ++x) r[x] = 40 + Noise(x * 3u);
        // Two bands of 9 pixels at 2000..2008 and 2018..2026, with a 9-pixel gap, 2009..2017,
        // between them.
        for (int k = 0; k < 9; ++k) r[2000 + k] = r[2000 + 9 + 9 + k] = 200;
        return r;
    }();
    return row;
}

// For each calibrated column, takes the mean of the two sides minus the mean of the centre, and
// keeps the largest that exceeds half the calibrated contrast; returns -1 when no column
// qualifies.
int ReferenceTracker(const std::vector<QelByte>& row, const QelImage<QelLong>& cal) {
    std::vector<std::int64_t> acc(row.size() + 1);
    for (std::size_t x = 0; x < row.size(); ++x) acc[x + 1] = acc[x] + row[x];
    const auto sum = [&](std::int64_t lo, std::int64_t hi) { return acc[hi + 1] - acc[lo]; };
    const QelRect box = cal.GetRoD().Rect();
    const std::int64_t last = std::int64_t(row.size()) - 1;
    int best = -30000, column = -1;
    for (int x = box.BeginX; x <= box.EndX; ++x) {
        const std::int64_t o = cal(x, 0, 0, 0, 0), i = cal(x, 1, 0, 0, 0);
        // Skips windows that leave the row: x - o must be at least 0 and x + o at most the last
        // column, and the same holds for i.
        if (x - o - 1 < -1 || x + o > last || x - i - 1 < -1 || x + i > last) continue;
        // Outer window x - o..x + o minus the inner x - i + 1..x + i - 1 leaves the two sides,
        // each o - i + 1 wide; hence the halving.
        const double sides =
            double(sum(x - o, x + o) - sum(x - i + 1, x + i - 1)) * 0.5 / double(o - i + 1);
        const double centre = double(sum(x - i, x + i)) / double(2 * i + 1);
        const std::int32_t v = Truncate(sides - centre);
        // A strict comparison, so the leftmost of equal scores wins; best starts below any
        // reachable score.
        if (v > cal(x, 2, 0, 0, 0) / 2 && v > best) best = v, column = x;
    }
    return column;
}

void TrackerOurs(benchmark::State& state) {
    const QelImage<QelLong>& cal = TrackCalibration();
    const QelImage<QelByte> image = ImageOf(TrackRow(), TrackWidth, 1);
    // Static: both trackers are compared once, and on a mismatch every run is skipped rather than
    // timing wrong results.
    static const bool same = BreltTracker(image, cal) == ReferenceTracker(TrackRow(), cal);
    if (!same) {
        state.SkipWithError("the columns differ");
        return;
    }
    const kvbench::Threads threads(state);
    for (auto _ : state) benchmark::DoNotOptimize(BreltTracker(image, cal));
    state.counters["column"] = BreltTracker(image, cal);
}

void TrackerRef(benchmark::State& state) {
    const QelImage<QelLong>& cal = TrackCalibration();
    for (auto _ : state) benchmark::DoNotOptimize(ReferenceTracker(TrackRow(), cal));
}

// Code 39: "*" then 38 characters of the table then "*".
const std::string& CodeText() {
    static const std::string text = [] {
        std::string t = "*";
        for (int k = 0; k < 38; ++k) t += detail::Code39Symbols[(k * 7) % 43].character;
        return t + "*";
    }();
    return text;
}

// A 150-pixel white lead, then each character's nine elements alternating bar (0) and space (255),
// wide 15 and narrow 6, with a 6-pixel space between characters. The row is padded with white to
// CodeWidth - 1 and ends with one pixel of 150. Noise lowers white and raises black by 0..7.
const std::vector<QelByte>& CodeRow() {
    static const std::vector<QelByte> row = [] {
        std::vector<QelByte> r;
        const auto put = [&](int n, int v) {
            for (int k = 0; k < n; ++k)
                r.push_back(QelByte(v + (v ? -Noise(r.size()) : Noise(r.size()))));
        };
        put(150, 255);
        for (std::size_t k = 0; k < CodeText().size(); ++k) {
            if (k > 0) put(6, 255);
            // A linear search of the table, which ends at an entry whose character is zero.
            for (const detail::Code39Symbol* s = detail::Code39Symbols; s->character; ++s)
                if (s->character == CodeText()[k])
                    for (int e = 0; e < 9; ++e) put(s->pattern[e] == '1' ? 15 : 6, e % 2 ? 255 : 0);
        }
        put(CodeWidth - 1 - int(r.size()), 255);
        r.push_back(150);
        return r;
    }();
    return row;
}

// Follows the row down to a minimum, then up to a maximum, in turn. At the first pixel that turns
// back, if the swing exceeds contrast it records an edge between s and x - 1, placed by the share
// of area on each side of the midpoint level; then it switches direction.
std::string ReferenceReader(const std::vector<QelByte>& row, int contrast) {
    std::vector<double> edges;
    int s = 0, m = row[0], M = row[0];
    bool minimum = true;
    const int n = int(row.size());
    for (int x = 0; x < n; ++x) {
        const int v = row[x];
        if (minimum ? v <= m : v >= M) {
            (minimum ? m : M) = v;
            continue;
        }
        if (M - m <= contrast) continue;
        const double t = (M + m) * 0.5;
        double above = 0, below = 0;
        for (int i = s; i < x; ++i) (row[i] >= t ? above : below) += std::abs(row[i] - t);
        edges.push_back(s + (x - s - 1) * ((minimum ? above : below) / (above + below)));
        (minimum ? M : m) = v;
        minimum = !minimum;
        s = x - 1;
    }
    std::vector<double> widths;
    for (std::size_t k = 1; k < edges.size(); ++k) widths.push_back(edges[k] - edges[k - 1]);
    // Widths between successive edges; the Otsu threshold splits them into narrow and wide.
    const double threshold = qel_test::PixelOtsuReference(widths);
    std::vector<unsigned> masks;
    for (const detail::Code39Symbol* sym = detail::Code39Symbols; sym->character; ++sym) {
        unsigned mask = 0;
        // Bit e is set when element e of the pattern is wide.
        for (int e = 0; e < 9; ++e) mask |= unsigned(sym->pattern[e] == '1') << e;
        masks.push_back(mask);
    }
    std::string text;
    std::size_t k = 0;
    // Steps of 10 skip each character's nine elements and the space after it; an unknown mask
    // gives '#', and leftover widths add a trailing '#'.
    for (; k + 9 <= widths.size(); k += 10) {
        unsigned mask = 0;
        for (int e = 0; e < 9; ++e) mask |= unsigned(widths[k + e] >= threshold) << e;
        const auto it = std::find(masks.begin(), masks.end(), mask);
        text += it == masks.end() ? '#' : detail::Code39Symbols[it - masks.begin()].character;
    }
    if (k < widths.size()) text += '#';
    return text;
}

void Code39Ours(benchmark::State& state) {
    QelImage<QelByte> image = ImageOf(CodeRow(), CodeWidth, 1);
    // Checked once: both readers must return the exact text, or every run is skipped.
    static const bool same =
        QelBarCode39Reader(image, 50) == CodeText() && ReferenceReader(CodeRow(), 50) == CodeText();
    if (!same) {
        state.SkipWithError("the texts differ");
        return;
    }
    const kvbench::Threads threads(state);
    for (auto _ : state) {
        const std::string text = QelBarCode39Reader(image, 50);
        benchmark::DoNotOptimize(text.data());
    }
}

void Code39Ref(benchmark::State& state) {
    for (auto _ : state) {
        const std::string text = ReferenceReader(CodeRow(), 50);
        benchmark::DoNotOptimize(text.data());
    }
}

// The lambda runs during static initialisation, before main; the int only gives it somewhere to
// run.
const int registered = [] {
    kvbench::Beside("TrackerCalibration", TrackerCalibrationOurs, TrackerCalibrationRef, CalSide);
    kvbench::Beside("Tracker", TrackerOurs, TrackerRef, TrackWidth);
    kvbench::Beside("Code39", Code39Ours, Code39Ref, CodeWidth);
    return 0;
}();

}  // namespace
