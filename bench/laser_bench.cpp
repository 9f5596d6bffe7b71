// Laser-line positions per column on 2048 x 1536 frames holding a noisy Gaussian stripe that
// wanders across the rows, beside plain references written here (no peer computes these
// columns): a walk down each column with the same rule.
//  - `QelCoGYPosition` plain and calibrated, unsigned char and short (the first argument: 0 byte,
//    1 byte calibrated, 2 short, 3 short calibrated), beside the walk run over the same parts
//    of the result on the pool;
//  - `QelMaxYPosition<unsigned char>` (first argument 0), which runs on the calling thread,
//    beside the walk on one thread.
//  - `QelHysteresisCoGYPosition<unsigned char>` (first argument: 0 the mask form, 1 the
//    calibrated form) on a faint stripe that drifts and breaks off, beside the same two phases
//    (column records, then chains) written plainly here; both run on the calling thread.
// The second argument is the thread count. Each pair is checked once to give the same values
// before timing; a disagreement fails the benchmark.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <type_traits>
#include <vector>

#include "bench/peer_pair.h"
#include "imaging/core/image.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/inspection/laser_hysteresis.h"
#include "imaging/ops/inspection/laser_line.h"

namespace {

using kvbench::Threads;

// The references index each frame as packed rows Width pixels apart from the top-left pixel
// (stride Width in WalkColumn, WalkMaxY and WalkHysteresis), so the frames and calibration must
// keep exactly these sizes.
constexpr int Width = 2048;
constexpr int Height = 1536;

// A column passes only if its highest pixel reaches threshold, the run of rows at or above ratio
// times that peak is minWidth to maxWidth rows long, and no row outside that run exceeds
// secondPeakRatio times the peak.
struct Rule {
    double threshold, ratio;
    int minWidth, maxWidth;
    double secondPeakRatio;
};

// The stripe: 200 grey levels (20,000 for short) over noise up to 20 (2,000), sigma 2.5 rows,
// its row a slow wave; a few columns without it.
template <class T>
const QelImage<T>& Frame() {
    // Built once, on the first call for each pixel type. Short pixels get every level scaled by
    // 100, and values are clamped to 220 (22,000). Every 97th column, starting with column 0,
    // holds noise only; at x = 375 the sine is 1, so the stripe sits near row 1168.
    static const QelImage<T> frame = [] {
        const double scale = std::is_same_v<T, QelByte> ? 1 : 100;
        std::vector<T> pixels(std::size_t(Width) * Height);
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> noise(0, 20 * scale);
        for (int x = 0; x < Width; ++x) {
            const double centre = 768 + 400 * std::sin(2 * std::numbers::pi * x / 1500.0);
            const bool dark = x % 97 == 0;
            for (int y = 0; y < Height; ++y) {
                const double d = (y - centre) / 2.5;
                const double v = noise(rng) + (dark ? 0 : 200 * scale * std::exp(-0.5 * d * d));
                pixels[std::size_t(y) * Width + x] = static_cast<T>(std::min(v, 220 * scale));
            }
        }
        return QelImage<T>(QelRect{0, 0, 0, 0, Width - 1, Height - 1, 0, 0}, 1, pixels.data());
    }();
    return frame;
}

template <class T>
Rule RuleFor() {
    // For bytes: peak at least 100, band at half the peak, 2 to 30 rows wide, no other row above
    // half the peak; for short the threshold is 10,000.
    const double scale = std::is_same_v<T, QelByte> ? 1 : 100;
    return {100 * scale, 0.5, 2, 30, 0.5};
}

// World X 0.1 mm per column, world Y 0.05 mm per row; a few pixels uncalibrated.
const QelImage<QelReal>& Calibration() {
    // Channel 0 is world X and channel 1 world Y. Pixels where (7x + 13y) is a multiple of 101
    // hold -1e90 in channel 0 instead, which WalkLookup treats as uncalibrated; (0, 0) is one of
    // them.
    static const QelImage<QelReal> calibration = [] {
        QelImage<QelReal> c(QelRect{0, 0, 0, 0, Width - 1, Height - 1, 0, 0}, 2, 0.0);
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) {
                c(x, y, 0, 0, 0) = (x * 7 + y * 13) % 101 == 0 ? -1e90 : 0.1 * x;
                c(x, y, 0, 0, 1) = 0.05 * y + 0.001 * x;
            }
        return c;
    }();
    return calibration;
}

// ---- The references: a walk down each column.

// The centre of one column whose rows 0..rows-1 start at p, or false for a rejected column.
template <class T>
bool WalkColumn(const T* p, std::ptrdiff_t stride, int rows, const Rule& r, double& centre) {
    // The strict comparison keeps the first row holding the peak, and a peak equal to the
    // threshold still passes.
    T m = p[0];
    int ym = 0;
    for (int y = 1; y < rows; ++y)
        if (p[y * stride] > m) m = p[y * stride], ym = y;
    if (m < static_cast<T>(r.threshold)) return false;
    // The level is truncated, then the band grows upward from the peak and is summed downward
    // while rows stay at or above it, leaving e one past the band. For rows 10 to 12 at 100, 200
    // and 100, s0 = 400 and s1 = 4400, so the centre is 11.0.
    const auto level = static_cast<std::int64_t>(m * r.ratio);
    int s = ym;
    while (s > 0 && p[(s - 1) * stride] >= level) --s;
    std::int64_t s0 = p[s * stride], s1 = std::int64_t{s} * p[s * stride];
    int e = s + 1;
    for (; e < rows && p[e * stride] >= level; ++e)
        s0 += p[e * stride], s1 += std::int64_t{e} * p[e * stride];
    if (e - s < r.minWidth || e - s > r.maxWidth) return false;
    const auto level2 = static_cast<std::int64_t>(m * r.secondPeakRatio);
    for (int y = 0; y < s; ++y)
        if (p[y * stride] > level2) return false;
    for (int y = e + 1; y < rows; ++y)
        if (p[y * stride] > level2) return false;
    centre = static_cast<double>(s1) / static_cast<double>(s0);
    return true;
}

// The world point of centre yc of column x (rows 0..Height-1).
void WalkLookup(const QelImage<QelReal>& c, int x, double yc, double& wx, double& wy) {
    // A failed lookup leaves -1e90 in both outputs. A rejected column gets -1e99 instead, and
    // because Same compares bits, both markers must match the library's.
    wx = wy = -1e90;
    const double y0 = std::floor(yc);
    if (!(y0 >= 0 && y0 < Height)) return;
    const int row = static_cast<int>(y0);
    const double a0 = c(x, row, 0, 0, 0);
    // The negated comparison also fails for NaN, so a NaN entry counts as uncalibrated like the
    // -1e90 markers.
    if (!(a0 >= -1e80)) return;
    // The last row cannot be interpolated and gives its own values.
    if (row == Height - 1) {
        wx = a0, wy = c(x, row, 0, 0, 1);
        return;
    }
    const double b0 = c(x, row + 1, 0, 0, 0);
    if (!(b0 >= -1e80)) return;
    // Linear interpolation between this row and the next by the fraction of yc. At column 10, yc =
    // 100.25 gives wy = 5.01 + 0.25 * 0.05 = 5.0225.
    const double f = yc - y0, a1 = c(x, row, 0, 0, 1), b1 = c(x, row + 1, 0, 0, 1);
    wx = (b0 - a0) * f + a0, wy = (b1 - a1) * f + a1;
}

template <class T>
QelImage<QelReal> WalkCoG(const QelImage<T>& image, const Rule& r,
                          const QelImage<QelReal>* calibration) {
    // The result is one row of Width columns with two channels when calibrated. QelRunParts splits
    // that row into parts, and each part writes only its own columns while reading the shared
    // frame and calibration.
    QelImage<QelReal> result(QelRect{0, 0, 0, 0, Width - 1, 0, 0, 0}, calibration ? 2 : 1,
                             QelUndefinedPixels<QelReal>());
    const T* top = &image(0, 0, 0, 0, 0);
    QelRunParts(result.GetRoD(), [&](const QelRoDRef& part) {
        for (int x = part.BeginX(); x <= part.EndX(); ++x) {
            double centre = 0;
            const bool ok = WalkColumn(top + x, Width, Height, r, centre);
            if (!calibration) {
                result(x, 0, 0, 0, 0) = ok ? centre : -1e99;
            } else if (!ok) {
                result(x, 0, 0, 0, 0) = result(x, 0, 0, 0, 1) = -1e99;
            } else {
                WalkLookup(*calibration, x, centre, result(x, 0, 0, 0, 0), result(x, 0, 0, 0, 1));
            }
        }
    });
    return result;
}

// Runs on the calling thread. The >= test leaves yl on the last row holding the maximum. yf then
// climbs only over rows directly above it with the same value, and the result is the midpoint
// rounded down: a maximum on rows 700 to 703 gives 701.
QelImage<QelLong> WalkMaxY(const QelImage<QelByte>& image) {
    QelImage<QelLong> result(QelRect{0, 0, 0, 0, Width - 1, 0, 0, 0}, 1,
                             QelUndefinedPixels<QelLong>());
    const QelByte* top = &image(0, 0, 0, 0, 0);
    for (int x = 0; x < Width; ++x) {
        const QelByte* p = top + x;
        int yl = 0;
        for (int y = 1; y < Height; ++y)
            if (p[y * Width] >= p[yl * Width]) yl = y;
        int yf = yl;
        while (yf > 0 && p[(yf - 1) * Width] == p[yl * Width]) --yf;
        result(x, 0, 0, 0, 0) = (yf + yl) >> 1;
    }
    return result;
}

// ---- The pairs.

template <class T>
QelImage<QelReal> OursCoG(bool calibrated) {
    const Rule r = RuleFor<T>();
    // The threshold is cast to the pixel type, as WalkColumn compares the peak against the same
    // cast.
    const T threshold = static_cast<T>(r.threshold);
    return calibrated ? QelCoGYPosition(Frame<T>(), threshold, r.ratio, r.minWidth, r.maxWidth,
                                        r.secondPeakRatio, Calibration())
                      : QelCoGYPosition(Frame<T>(), threshold, r.ratio, r.minWidth, r.maxWidth,
                                        r.secondPeakRatio);
}

template <class T>
QelImage<QelReal> ReferenceCoG(bool calibrated) {
    return WalkCoG(Frame<T>(), RuleFor<T>(), calibrated ? &Calibration() : nullptr);
}

// The same pixels, bit for bit.
template <class T>
bool Same(const QelImage<T>& a, const QelImage<T>& b) {
    // Only row 0 is compared, which covers the one-row results. Comparing bit patterns makes NaNs
    // equal and tells 0 from -0.
    const QelRoDRef& r = a.GetRoD();
    for (int c = 0; c < a.GetCSz(); ++c)
        for (int x = r.BeginX(); x <= r.EndX(); ++x)
            if (std::bit_cast<std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>>(
                    a(x, 0, 0, 0, c)) !=
                std::bit_cast<std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>>(
                    b(x, 0, 0, 0, c)))
                return false;
    return true;
}

bool CoGAgrees(int kind) {
    // All four pairs are computed together on the first call, indexed by the first argument (0
    // byte, 1 byte calibrated, 2 short, 3 short calibrated).
    static const bool agree[4] = {
        Same(OursCoG<QelByte>(false), ReferenceCoG<QelByte>(false)),
        Same(OursCoG<QelByte>(true), ReferenceCoG<QelByte>(true)),
        Same(OursCoG<QelShort>(false), ReferenceCoG<QelShort>(false)),
        Same(OursCoG<QelShort>(true), ReferenceCoG<QelShort>(true)),
    };
    return agree[kind];
}

template <class Body>
void Timed(benchmark::State& state, bool agree, const Body& body) {
    // A disagreeing pair reports an error and is never timed.
    if (!agree) {
        state.SkipWithError("the pair disagrees");
        return;
    }
    // One untimed call first, so the static frames, the calibration and the agreement check are
    // built outside the measured loop.
    body();
    for (auto _ : state) body();
    // Items are frame pixels: 2048 × 1536 = 3,145,728 per iteration.
    state.SetItemsProcessed(state.iterations() * std::int64_t{Width} * Height);
}

void QelLaserCoG(benchmark::State& state) {
    const Threads threads(state);
    const int kind = static_cast<int>(state.range(0));
    Timed(state, CoGAgrees(kind), [&] {
        const QelImage<QelReal> r =
            kind < 2 ? OursCoG<QelByte>(kind == 1) : OursCoG<QelShort>(kind == 3);
        benchmark::DoNotOptimize(r.GetData());
    });
}

void RefLaserCoG(benchmark::State& state) {
    const Threads threads(state);
    const int kind = static_cast<int>(state.range(0));
    Timed(state, CoGAgrees(kind), [&] {
        const QelImage<QelReal> r =
            kind < 2 ? ReferenceCoG<QelByte>(kind == 1) : ReferenceCoG<QelShort>(kind == 3);
        benchmark::DoNotOptimize(r.GetData());
    });
}

bool MaxYAgrees() {
    static const bool agree = Same(QelMaxYPosition(Frame<QelByte>()), WalkMaxY(Frame<QelByte>()));
    return agree;
}

void QelLaserMaxY(benchmark::State& state) {
    const Threads threads(state);
    Timed(state, MaxYAgrees(),
          [] { benchmark::DoNotOptimize(QelMaxYPosition(Frame<QelByte>()).GetData()); });
}

void RefLaserMaxY(benchmark::State& state) {
    const Threads threads(state);
    Timed(state, MaxYAgrees(),
          [] { benchmark::DoNotOptimize(WalkMaxY(Frame<QelByte>()).GetData()); });
}

// ---- The hysteresis forms.

// A faint stripe (peaks 45 to 90 over noise up to 25), sigma 1.5 rows, whose row drifts in a
// slow wave with a random walk on it; it breaks off for 5 to 40 columns at a time.
const QelImage<QelByte>& FaintFrame() {
    // The drift steps by up to 0.4 rows per column. A column outside a gap has a 1% chance to
    // start one of 5 to 39 columns; the starting column is already dark, and the column where a
    // gap ends cannot start another. The number of draws per column changes with the gap, so the
    // frame depends on this exact order of calls.
    static const QelImage<QelByte> frame = [] {
        std::vector<QelByte> pixels(std::size_t(Width) * Height);
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> unit(0, 1);
        double drift = 0;
        int gap = 0;
        for (int x = 0; x < Width; ++x) {
            drift += (unit(rng) - 0.5) * 0.8;
            const double centre = 768 + 300 * std::sin(2 * std::numbers::pi * x / 1800.0) + drift;
            if (gap > 0) {
                --gap;
            } else if (unit(rng) < 0.01) {
                gap = 5 + static_cast<int>(35 * unit(rng));
            }
            const double peak = gap > 0 ? 0 : 45 + 45 * unit(rng);
            for (int y = 0; y < Height; ++y) {
                const double d = (y - centre) / 1.5;
                pixels[std::size_t(y) * Width + x] =
                    static_cast<QelByte>(25 * unit(rng) + peak * std::exp(-0.5 * d * d));
            }
        }
        return QelImage<QelByte>(QelRect{0, 0, 0, 0, Width - 1, Height - 1, 0, 0}, 1,
                                 pixels.data());
    }();
    return frame;
}

// Columns below Low get no record, columns reaching High seed a chain, bands reach at most 4 rows
// either side of the peak, and chains must be longer than MinLength columns.
constexpr QelByte HysteresisLow = 40, HysteresisHigh = 70;
constexpr int HysteresisHalfWidth = 4, HysteresisMinLength = 10;

// A record with first greater than last, as {0, -1}, has no band.
struct WalkRecord {
    int first, last;
    QelByte maximum;
    double centre;
};

// The two phases as written: a walk down each column for its record, then the chains.
QelImage<QelReal> WalkHysteresis(const QelImage<QelByte>& image, const QelImage<QelReal>* c) {
    // Unreached columns keep -1e99. The mask exists only in the uncalibrated form, and
    // DoNotOptimize at the end keeps its writes.
    QelImage<QelReal> result(QelRect{0, 0, 0, 0, Width - 1, 0, 0, 0}, c ? 2 : 1, -1e99);
    QelImage<QelBool> mask;
    if (!c) mask = QelImage<QelBool>(image.GetRoD(), 1, false);
    std::vector<WalkRecord> r(Width);
    const QelByte* top = &image(0, 0, 0, 0, 0);
    for (int x = 0; x < Width; ++x) {
        const QelByte* p = top + x;
        QelByte m = p[0];
        int ym = 0;
        for (int y = 1; y < Height; ++y)
            if (p[y * Width] > m) m = p[y * Width], ym = y;
        if (m < HysteresisLow) {
            r[x] = {0, -1, 0, 0};
            continue;
        }
        // The level is truncated, so a peak of 80 gives 48. The upward walk never goes below row
        // 1, so row 0 joins a band only as the peak row. A band holds at most nine rows.
        const auto level = static_cast<std::int32_t>(0.6 * m);
        int y = ym - 1;
        while (y >= std::max(1, ym - HysteresisHalfWidth) && p[y * Width] >= level) --y;
        const int first = y + 1;
        y = ym + 1;
        while (y <= std::min(ym + HysteresisHalfWidth, Height - 1) && p[y * Width] >= level) ++y;
        const int last = y - 1;
        std::int64_t s0 = 0, s1 = 0;
        for (int k = first; k <= last; ++k) {
            s0 += p[k * Width], s1 += std::int64_t{k} * p[k * Width];
            if (!c) mask(x, k, 0, 0, 0) = true;
        }
        r[x] = {first, last, m, static_cast<double>(s1) / static_cast<double>(s0)};
    }
    const auto overlap = [&](int a, int b) {
        return std::max(r[a].first, r[b].first) <= std::min(r[a].last, r[b].last);
    };
    const auto seed = [&](int k) {
        return r[k].maximum >= HysteresisHigh && r[k].first <= r[k].last;
    };
    const auto give = [&](int k) {
        if (!c)
            result(k, 0, 0, 0, 0) = r[k].centre;
        else
            WalkLookup(*c, k, r[k].centre, result(k, 0, 0, 0, 0), result(k, 0, 0, 0, 1));
    };
    // From each seed, columns to the left join while their band overlaps the seed's band. Columns
    // to the right join while they are seeds or overlap their left neighbour's band. The seed test
    // comes first, so r[-1] is never read at x = 0.
    for (int x = 0; x < Width;) {
        if (!seed(x)) {
            ++x;
            continue;
        }
        int k = x - 1;
        for (; k >= 0 && r[k].maximum >= HysteresisLow && overlap(k, x); --k) give(k);
        const int left = k;
        for (k = x; k < Width && (seed(k) || (r[k].maximum >= HysteresisLow && overlap(k, k - 1)));
             ++k)
            give(k);
        // k - left - 1 columns were given, so with MinLength 10 a chain of nine columns (left =
        // 99, k = 109) is cleared back to -1e99, and one of ten is kept.
        if (k - left <= HysteresisMinLength)
            for (int j = left + 1; j < k; ++j)
                for (int ch = 0; ch < result.GetCSz(); ++ch) result(j, 0, 0, 0, ch) = -1e99;
        // Scanning resumes after the chain's last column.
        x = k;
    }
    benchmark::DoNotOptimize(mask.GetData());
    return result;
}

QelImage<QelReal> OursHysteresis(bool calibrated) {
    // The calibrated form takes the calibration image. The other takes a mask, which is dropped on
    // return.
    if (calibrated)
        return QelHysteresisCoGYPosition(FaintFrame(), HysteresisLow, HysteresisHigh,
                                         HysteresisHalfWidth, HysteresisMinLength, Calibration());
    QelImage<QelBool> mask;
    return QelHysteresisCoGYPosition(FaintFrame(), HysteresisLow, HysteresisHigh,
                                     HysteresisHalfWidth, HysteresisMinLength, mask);
}

bool HysteresisAgrees(int kind) {
    // Both forms are checked once, on the first call, indexed by the first argument.
    static const bool agree[2] = {
        Same(OursHysteresis(false), WalkHysteresis(FaintFrame(), nullptr)),
        Same(OursHysteresis(true), WalkHysteresis(FaintFrame(), &Calibration())),
    };
    return agree[kind];
}

void QelLaserHysteresis(benchmark::State& state) {
    const Threads threads(state);
    const int kind = static_cast<int>(state.range(0));
    Timed(state, HysteresisAgrees(kind),
          [&] { benchmark::DoNotOptimize(OursHysteresis(kind == 1).GetData()); });
}

void RefLaserHysteresis(benchmark::State& state) {
    const Threads threads(state);
    const int kind = static_cast<int>(state.range(0));
    Timed(state, HysteresisAgrees(kind), [&] {
        benchmark::DoNotOptimize(
            WalkHysteresis(FaintFrame(), kind == 1 ? &Calibration() : nullptr).GetData());
    });
}

// Registration runs during static initialization through kvbench's helpers. The variable only
// forces that call.
const int registered = [] {
    for (const int kind : {0, 1, 2, 3}) {
        kvbench::Register("QelLaserCoG", QelLaserCoG, {kind});
        kvbench::Register("RefLaserCoG", RefLaserCoG, {kind});
    }
    kvbench::Beside("LaserMaxY", QelLaserMaxY, RefLaserMaxY, 0);
    for (const int kind : {0, 1}) {
        kvbench::Register("QelLaserHysteresis", QelLaserHysteresis, {kind});
        kvbench::Register("RefLaserHysteresis", RefLaserHysteresis, {kind});
    }
    return 0;
}();

}  // namespace
