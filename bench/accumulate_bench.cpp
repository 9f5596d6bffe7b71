// Accumulating dilations and the dilation with distance beside OpenCV, and the flood, valley,
// largest-erosion, neighbour-difference and weighted-accumulation operators beside plain
// references written here.
//  - QelDilateSum<long, byte>, 5 x 5: one group beside cv::dilate + convertTo(CV_32S); four
//    groups beside four cv::dilate calls added in CV_32S; QelDilateSumEx (four groups) beside the
//    same with a constant border of 0. 4096 x 4096.
//  - QelDilateAndDistanceEx, 5 x 5 disc, doubles, beside OpenCV calls per true shift (compare
//    GT, copyTo and setTo under that mask), and cv::dilate alone for scale. 4096 x 4096.
//  - 1024 x 1024, ours beside a plain reference ("Ref", one thread): QelDilateArea (area 20,
//    8-connectivity; distinct values, a std::priority_queue flood per pixel), QelDilateValue,
//    QelValleyAreaEx (radius 8 at pi/6), QelMaxErode (disc graded by squared distance; also
//    cv::distanceTransform DIST_L2 for scale), QelMaxL1Diff (3 x 3, colour), QelDilateWMAcum
//    (8 groups).
// The second argument is the thread count, given to both libraries. Each pair is checked once
// before timing; a disagreement fails the benchmark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numbers>
#include <numeric>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "bench/peer_pair.h"
#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/morphology/accumulate.h"
#include "imaging/ops/morphology/area.h"
#include "imaging/ops/morphology/dilate_distance.h"
#include "imaging/ops/morphology/largest_erosion.h"
#include "imaging/ops/morphology/neighbour_diff.h"
#include "imaging/ops/morphology/valley.h"
#include "services/kernel/task.h"

#if KV_BENCH_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

using kvbench::Threads;

// The large pictures are Side squared and the reference-checked ones Small squared. Pixels and
// Image tell the two apart only by comparing with Side, so any other side is served the 1024
// buffer.
constexpr int Side = 4096;
constexpr int Small = 1024;

// Fills one buffer per element type and side on first use, from a fixed seed, so every run and
// every benchmark sees the same pixels. Doubles are uniform in [-1000, 1000). Other types take the
// draw shifted right by 16 bits and cast to T, so a byte keeps bits 16 to 23.
template <class T>
const std::vector<T>& Pixels(int side) {
    // These are static per instantiation of T, so bytes and doubles keep separate caches.
    static std::vector<T> v4096, v1024;
    std::vector<T>& v = side == Side ? v4096 : v1024;
    if (v.empty()) {
        v.resize(std::size_t(side) * side);
        std::mt19937 rng(7);
        for (T& p : v) {
            if constexpr (std::is_same_v<T, QelReal>)
                p = std::uniform_real_distribution<double>(-1000, 1000)(rng);
            else
                p = static_cast<T>(rng() >> 16);
        }
    }
    return v;
}

template <class T>
const QelImage<T>& Image(int side = Side) {
    // Both statics are built on the first call, whichever side is asked for. They wrap the cached
    // pixels as one channel with inclusive bounds, so the last column and row are Side - 1.
    static const QelImage<T> big(QelRect{0, 0, 0, 0, Side - 1, Side - 1, 0, 0}, 1,
                                 Pixels<T>(Side).data());
    static const QelImage<T> small(QelRect{0, 0, 0, 0, Small - 1, Small - 1, 0, 0}, 1,
                                   Pixels<T>(Small).data());
    return side == Side ? big : small;
}

// The 5 x 5 element of one group, or of four interleaved groups.
QelImage<QelLong> Groups(int count) {
    QelImage<QelLong> e(QelRect{-2, -2, 0, 0, 2, 2, 0, 0}, 1, QelLong{1});
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x) e(x, y, 0, 0, 0) = 1 + (x + 2 + 2 * (y + 2)) % count;
    return e;
}

// The 5 x 5 disc (|b|^2 <= 5) and its distances.
QelImage<QelBool> Disc() {
    QelImage<QelBool> e(QelRect{-2, -2, 0, 0, 2, 2, 0, 0}, 1, false);
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x) e(x, y, 0, 0, 0) = x * x + y * y <= 5;
    return e;
}
QelImage<QelReal> DiscDistances() {
    QelImage<QelReal> d(QelRect{-2, -2, 0, 0, 2, 2, 0, 0}, 1, 0.0);
    // Filled over the whole 5 x 5, corners included. Only positions the disc holds are ever read,
    // and the origin's distance is 0.
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x) d(x, y, 0, 0, 0) = std::sqrt(double(x * x + y * y));
    return d;
}

void Count(benchmark::State& state, int side = Side) {
    // Items are iterations times pixels, so the reported rate is pixels per second.
    state.SetItemsProcessed(state.iterations() * std::int64_t{side} * side);
}

// Runs body until the state ends, after the one check.
void Timed(benchmark::State& state, bool agree, const std::function<void()>& body,
           int side = Side) {
    // The pair's check is done by the caller before timing. A disagreement ends the case without
    // running body at all.
    if (!agree) {
        state.SkipWithError("the pair disagrees");
        return;
    }
    // One untimed call first, so lazily built statics and first allocations are paid outside the
    // timed loop.
    body();
    for (auto _ : state) body();
    Count(state, side);
}

void SumOurs(benchmark::State& state) {
    const Threads threads(state);
    const auto element = Groups(int(state.range(0)));
    // The check is true here because the comparison for this pair is made on the OpenCV side, in
    // SumCv.
    Timed(state, true, [&] {
        benchmark::DoNotOptimize(QelDilateSum<QelLong>(Image<QelByte>(), element).GetData());
    });
}

void SumExOurs(benchmark::State& state) {
    const Threads threads(state);
    const auto element = Groups(int(state.range(0)));
    Timed(state, true, [&] {
        benchmark::DoNotOptimize(QelDilateSumEx<QelLong>(Image<QelByte>(), element).GetData());
    });
}

void DistanceOurs(benchmark::State& state) {
    const Threads threads(state);
    const auto element = Disc();
    const auto distances = DiscDistances();
    Timed(state, true, [&] {
        benchmark::DoNotOptimize(
            QelDilateAndDistanceEx(Image<QelReal>(), element, distances).GetData());
    });
}

// The operators computed by no peer, at 1024 x 1024, beside references written plainly.

// A one-channel image's pixels, rows one after the other.
template <class T>
std::vector<T> Dense(const QelImage<T>& image) {
    // Reads channel 0 only, over the image's domain, in row order. Multi-channel images are passed
    // one Channel at a time.
    const QelRect r = image.GetRoD().Rect();
    std::vector<T> out;
    for (int y = r.BeginY; y <= r.EndY; ++y)
        for (int x = r.BeginX; x <= r.EndX; ++x) out.push_back(image(x, y, 0, 0, 0));
    return out;
}

// Distinct values: a shuffled ramp.
const QelImage<QelLong>& Distinct() {
    static const QelImage<QelLong> image = [] {
        std::vector<QelLong> v(std::size_t(Small) * Small);
        std::iota(v.begin(), v.end(), 0);
        // A shuffled ramp makes every value distinct. The highest-first flood order is then
        // unique, and the reference does not depend on how ties are broken.
        std::shuffle(v.begin(), v.end(), std::mt19937(9));
        return QelImage<QelLong>(QelRect{0, 0, 0, 0, Small - 1, Small - 1, 0, 0}, 1, v.data());
    }();
    return image;
}

template <class T>
bool Same(const QelImage<T>& a, const std::vector<T>& b) {
    // b must hold one value per pixel of a's domain, in row order and starting at its first pixel.
    // The interior-only references therefore match only when ours' domain is that same interior.
    const QelRect r = a.GetRoD().Rect();
    const int w = r.EndX - r.BeginX + 1;
    for (int y = r.BeginY; y <= r.EndY; ++y)
        for (int x = r.BeginX; x <= r.EndX; ++x)
            if (!(a(x, y, 0, 0, 0) == b[std::size_t(y - r.BeginY) * w + (x - r.BeginX)]))
                return false;
    return true;
}

// Area dilation: per pixel a highest-first flood of `area` pixels through the 8 neighbours.
std::vector<QelLong> AreaReference(int area) {
    const std::vector<QelLong> in = Dense(Distinct());
    std::vector<QelLong> out(std::size_t(Small) * Small);
    std::vector<std::uint32_t> seen(out.size(), 0);
    // Each pixel gets a new stamp, so seen needs no clearing between floods. A pixel counts as
    // visited only when it carries the current stamp.
    std::uint32_t stamp = 0;
    std::priority_queue<std::pair<QelLong, int>> heap;
    for (int p = 0; p < Small * Small; ++p) {
        ++stamp;
        heap = {};
        heap.push({in[p], p});
        seen[p] = stamp;
        QelLong best = in[p];
        // The first pop is p itself. Later pops are the highest pixels bordering the region grown
        // so far. Area 1 returns the input unchanged.
        for (int n = 0; n < area && !heap.empty(); ++n) {
            const auto [value, q] = heap.top();
            heap.pop();
            // best is the highest value among the first `area` pixels the flood pops.
            best = std::max(best, value);
            const int qx = q % Small, qy = q / Small;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int x = qx + dx, y = qy + dy;
                    if ((dx == 0 && dy == 0) || x < 0 || y < 0 || x >= Small || y >= Small)
                        continue;
                    const int r = y * Small + x;
                    // Marking on push rather than on pop keeps each pixel in the heap at most once
                    // per flood.
                    if (seen[r] == stamp) continue;
                    seen[r] = stamp;
                    heap.push({in[r], r});
                }
        }
        out[p] = best;
    }
    return out;
}

void AreaOurs(benchmark::State& state) {
    const Threads threads(state);
    Timed(
        state, true,
        [&] {
            benchmark::DoNotOptimize(
                QelDilateArea(Distinct(), int(state.range(0)), QelCon8).GetData());
        },
        Small);
}
void AreaRef(benchmark::State& state) {
    // Ours is computed once outside timing, only for the check; the timed loop runs the reference
    // alone.
    const auto ours = QelDilateArea(Distinct(), int(state.range(0)), QelCon8);
    Timed(
        state, Same(ours, AreaReference(int(state.range(0)))),
        [&] { benchmark::DoNotOptimize(AreaReference(int(state.range(0))).data()); }, Small);
}

// Value dilation: bytes 0..6 under a mask of about nine pixels in ten; each value v spreads
// breadth-first through the 8 neighbours to the mask's pixels within distance v - 1.
const QelImage<QelByte>& Values() {
    static const QelImage<QelByte> image = [] {
        std::vector<QelByte> v(Pixels<QelByte>(Small));
        // Values 0 to 6; the value sets the spreading radius used by the reference.
        for (auto& p : v) p = QelByte(p % 7);
        return QelImage<QelByte>(QelRect{0, 0, 0, 0, Small - 1, Small - 1, 0, 0}, 1, v.data());
    }();
    return image;
}
const QelImage<QelBool>& ValueMask() {
    static const QelImage<QelBool> mask = [] {
        QelImage<QelBool> m(QelRect{0, 0, 0, 0, Small - 1, Small - 1, 0, 0}, 1, true);
        std::mt19937 rng(3);
        for (int y = 0; y < Small; ++y)
            for (int x = 0; x < Small; ++x) m(x, y, 0, 0, 0) = rng() % 10 != 0;
        return m;
    }();
    return mask;
}

std::vector<QelByte> ValueReference() {
    const QelImage<QelByte>& image = Values();
    const QelImage<QelBool>& mask = ValueMask();
    std::vector<QelByte> out(std::size_t(Small) * Small);
    std::vector<bool> on(out.size());
    for (int y = 0; y < Small; ++y)
        for (int x = 0; x < Small; ++x) {
            out[std::size_t(y) * Small + x] = image(x, y, 0, 0, 0);
            on[std::size_t(y) * Small + x] = mask(x, y, 0, 0, 0);
        }
    // Spreads read the original values from in, while out collects the maxima. A pixel already
    // raised by a neighbour therefore never spreads further itself.
    const std::vector<QelByte> in = out;
    std::vector<std::uint32_t> seen(out.size(), 0);
    std::uint32_t stamp = 0;
    std::vector<int> queue;
    for (int p = 0; p < Small * Small; ++p) {
        const int v = in[p];
        // A value of 1 has radius 0 and 0 has none, so these only cover their own pixel, which out
        // already holds.
        if (!on[p] || v <= 1) continue;
        ++stamp;
        const int px = p % Small, py = p / Small;
        queue.assign(1, p);
        seen[p] = stamp;
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const int q = queue[head];
            // Pixels are taken in breadth-first order through the 8 neighbours.
            out[q] = std::max<QelByte>(out[q], QelByte(v));
            const int qx = q % Small, qy = q / Small;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int x = qx + dx, y = qy + dy;
                    if ((dx == 0 && dy == 0) || x < 0 || y < 0 || x >= Small || y >= Small)
                        continue;
                    const int r = y * Small + x;
                    if (seen[r] == stamp || !on[r]) continue;
                    // The radius is Euclidean from the source p, not the path length. With v = 3
                    // the spread reaches (2, 0) and (1, 1) but not (2, 1), whose distance is about
                    // 2.24. A pixel inside the radius but reachable only through pixels off the
                    // mask or outside the radius is never reached.
                    if (std::sqrt(double((x - px) * (x - px) + (y - py) * (y - py))) > v - 1)
                        continue;
                    seen[r] = stamp;
                    queue.push_back(r);
                }
        }
    }
    return out;
}

void ValueOurs(benchmark::State& state) {
    const Threads threads(state);
    Timed(
        state, true,
        [&] { benchmark::DoNotOptimize(QelDilateValue(Values(), ValueMask(), QelCon8).GetData()); },
        Small);
}
void ValueRef(benchmark::State& state) {
    // The check compares the library's result with this breadth-first spread; only the reference
    // is timed.
    const auto ours = QelDilateValue(Values(), ValueMask(), QelCon8);
    Timed(
        state, Same(ours, ValueReference()),
        [&] { benchmark::DoNotOptimize(ValueReference().data()); }, Small);
}

// Valley area along pi/6, radius 8: per pixel the two sides' highest values give the top,
// then the fill from the pixel outwards on both sides.
std::vector<QelLong> ValleyReference(double angle, int radius) {
    const QelByte* in = Pixels<QelByte>(Small).data();
    const double s = std::sin(angle), c = std::cos(angle);
    // Rounds half a step towards the direction's sign. At pi/6 and i = 8 this gives dx 7 (from
    // 6.93) and dy 4 (from 4.0).
    const auto step = [](double v, double d) { return int(v + (d > 0 ? 0.5 : -0.5)); };
    std::vector<int> dx(radius + 1), dy(radius + 1);
    for (int i = 0; i <= radius; ++i) dx[i] = step(i * c, c), dy[i] = step(i * s, s);
    std::vector<QelLong> out(std::size_t(Small) * Small);
    for (int y = 0; y < Small; ++y)
        for (int x = 0; x < Small; ++x) {
            // Side maxima start at 0, the lowest byte, so ray points outside the image simply drop
            // out.
            int side[2] = {0, 0};
            for (int k = 0; k < 2; ++k) {
                // k = 0 walks to x - d and k = 1 to x + d. Both include i = 0, the pixel itself.
                const int sign = k ? -1 : 1;
                for (int i = 0; i <= radius; ++i) {
                    const int px = x - sign * dx[i], py = y - sign * dy[i];
                    if (px >= 0 && py >= 0 && px < Small && py < Small)
                        side[k] = std::max<int>(side[k], in[py * Small + px]);
                }
            }
            // The water level is the lower of the two sides' highest values.
            const int top = std::min(side[0], side[1]);
            QelLong area = 0;
            for (int k = 0; k < 2; ++k) {
                const int sign = k ? -1 : 1;
                int fill = 0;
                for (int i = 0; i <= radius; ++i) {
                    const int px = x - sign * dx[i], py = y - sign * dy[i];
                    if (px < 0 || py < 0 || px >= Small || py >= Small) continue;
                    // fill is the running maximum from the pixel outwards, clamped at top, and
                    // each ray point adds the depth top - fill. With top 30 and values 10, 20, 5
                    // on one side, fill runs 10, 20, 20 and adds 20 + 10 + 10 = 40.
                    fill = std::min(top, std::max<int>(fill, in[py * Small + px]));
                    area += top - fill;
                }
            }
            out[std::size_t(y) * Small + x] = area;
        }
    return out;
}

void ValleyOurs(benchmark::State& state) {
    const Threads threads(state);
    Timed(
        state, true,
        [&] {
            benchmark::DoNotOptimize(
                QelValleyAreaEx(Image<QelByte>(Small), std::numbers::pi / 6, 8).GetData());
        },
        Small);
}
void ValleyRef(benchmark::State& state) {
    const auto ours = QelValleyAreaEx(Image<QelByte>(Small), std::numbers::pi / 6, 8);
    Timed(
        state, Same(ours, ValleyReference(std::numbers::pi / 6, 8)),
        [&] { benchmark::DoNotOptimize(ValleyReference(std::numbers::pi / 6, 8).data()); }, Small);
}

// Largest erosion by the 7 x 7 disc graded by squared distance (grade |b|^2 + 1): the lowest
// grade whose position reads a false pixel.
QelImage<QelLong> GradedDisc() {
    QelImage<QelLong> e(QelRect{-3, -3, 0, 0, 3, 3, 0, 0}, 1, QelLong{0});
    for (int y = -3; y <= 3; ++y)
        for (int x = -3; x <= 3; ++x)
            if (x * x + y * y <= 9) e(x, y, 0, 0, 0) = x * x + y * y + 1;
    return e;
}
const QelImage<QelBool>& Foreground() {
    static const QelImage<QelBool> bits = [] {
        QelImage<QelBool> b(QelRect{0, 0, 0, 0, Small - 1, Small - 1, 0, 0}, 1, false);
        const QelByte* v = Pixels<QelByte>(Small).data();
        for (int y = 0; y < Small; ++y)
            for (int x = 0; x < Small; ++x) b(x, y, 0, 0, 0) = v[y * Small + x] > 40;
        return b;
    }();
    return bits;
}

std::vector<QelLong> MaxErodeReference() {
    struct Entry {
        int x, y;
        QelLong grade;
    };
    std::vector<Entry> entries;
    for (int y = -3; y <= 3; ++y)
        for (int x = -3; x <= 3; ++x)
            if (x * x + y * y <= 9) entries.push_back({x, y, x * x + y * y + 1});
    // Scanning in ascending grade, the first offset that reads a false pixel gives the result.
    // Offsets of equal grade give the same value, so their order among themselves cannot change
    // it.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.grade < b.grade; });
    std::vector<unsigned char> in(std::size_t(Small) * Small);
    for (int y = 0; y < Small; ++y)
        for (int x = 0; x < Small; ++x) in[y * Small + x] = Foreground()(x, y, 0, 0, 0);
    std::vector<QelLong> out;
    out.reserve(std::size_t(Small - 6) * (Small - 6));
    // Only pixels at least 3 from every edge are computed, so every x - b lies inside the image.
    for (int y = 3; y < Small - 3; ++y)
        for (int x = 3; x < Small - 3; ++x) {
            // 0 when all 29 offsets read true. If the pixel itself is false the result is 1; if it
            // is true but one of its four nearest neighbours is false, the result is 2.
            QelLong r = 0;
            for (const Entry& e : entries)
                if (!in[(y - e.y) * Small + (x - e.x)]) {
                    r = e.grade;
                    break;
                }
            out.push_back(r);
        }
    return out;
}

void MaxErodeOurs(benchmark::State& state) {
    const Threads threads(state);
    const auto element = GradedDisc();
    Timed(
        state, true,
        [&] { benchmark::DoNotOptimize(QelMaxErode(Foreground(), element).GetData()); }, Small);
}
void MaxErodeRef(benchmark::State& state) {
    const auto ours = QelMaxErode(Foreground(), GradedDisc());
    Timed(
        state, Same(ours, MaxErodeReference()),
        [&] { benchmark::DoNotOptimize(MaxErodeReference().data()); }, Small);
}

// Largest L1 colour difference to the 3 x 3 neighbours of a three-channel byte image.
const QelImage<QelByte>& Colour() {
    static const QelImage<QelByte> image = [] {
        std::vector<QelByte> v(std::size_t(Small) * Small * 3);
        std::mt19937 rng(4);
        // Shifting the 32-bit draw right by 24 bits leaves values 0 to 255.
        for (auto& p : v) p = QelByte(rng() >> 24);
        return QelImage<QelByte>(QelRect{0, 0, 0, 0, Small - 1, Small - 1, 0, 0}, 3, v.data());
    }();
    return image;
}

std::vector<QelLong> L1Reference() {
    const QelImage<QelByte>& image = Colour();
    const std::vector<QelByte> c0 = Dense(image.Channel(0)), c1 = Dense(image.Channel(1)),
                               c2 = Dense(image.Channel(2));
    const QelByte* planes[3] = {c0.data(), c1.data(), c2.data()};
    std::vector<QelLong> out;
    out.reserve(std::size_t(Small - 2) * (Small - 2));
    for (int y = 1; y < Small - 1; ++y)
        for (int x = 1; x < Small - 1; ++x) {
            // The offset (0, 0) contributes 0, so starting at 0 loses nothing. The largest
            // possible difference is 3 × 255 = 765.
            QelLong best = 0;
            for (int by = -1; by <= 1; ++by)
                for (int bx = -1; bx <= 1; ++bx) {
                    const int p = y * Small + x, q = (y - by) * Small + (x - bx);
                    QelLong d = 0;
                    for (const QelByte* c : planes) d += std::abs(int(c[p]) - int(c[q]));
                    best = std::max(best, d);
                }
            out.push_back(best);
        }
    return out;
}

void L1Ours(benchmark::State& state) {
    const Threads threads(state);
    const QelImage<QelBool> square(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, true);
    Timed(
        state, true,
        [&] { benchmark::DoNotOptimize(QelMaxL1Diff<QelLong>(Colour(), square).GetData()); },
        Small);
}
void L1Ref(benchmark::State& state) {
    const QelImage<QelBool> square(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1, true);
    const auto ours = QelMaxL1Diff<QelLong>(Colour(), square);
    Timed(
        state, Same(ours, L1Reference()), [&] { benchmark::DoNotOptimize(L1Reference().data()); },
        Small);
}

// Weighted accumulation, 8 groups (the 5 x 5 ring of 16 pixels, two to a group), h = 1,
// lambda = 0.5.
QelImage<QelLong> Ring() {
    QelImage<QelLong> e(QelRect{-2, -2, 0, 0, 2, 2, 0, 0}, 1, QelLong{0});
    int k = 0;
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x)
            if (std::max(std::abs(x), std::abs(y)) == 2) e(x, y, 0, 0, 0) = 1 + (k++ % 8);
    return e;
}

std::vector<QelReal> WMAcumReference() {
    const QelImage<QelLong> element = Ring();
    struct Entry {
        int x, y, group;
        double radius;
    };
    std::vector<Entry> entries;
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x)
            if (const QelLong g = element(x, y, 0, 0, 0))
                entries.push_back({x, y, int(g - 1), std::sqrt(double(x * x + y * y))});
    // Sorting by group keeps row order within a group, and the strict comparison below keeps the
    // first of two equal values. d then holds the radius of that first maximum.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.group < b.group; });
    const double* in = Pixels<QelReal>(Small).data();
    std::vector<QelReal> out;
    out.reserve(std::size_t(Small - 4) * (Small - 4));
    double m[8], d[8], r[8], w[3];
    for (int y = 2; y < Small - 2; ++y)
        for (int x = 2; x < Small - 2; ++x) {
            // Every group has two entries, so each m[g] and d[g] is written before it is read.
            bool first[8] = {true, true, true, true, true, true, true, true};
            for (const Entry& e : entries) {
                const double v = in[(y - e.y) * Small + (x - e.x)];
                if (first[e.group] || v > m[e.group])
                    m[e.group] = v, d[e.group] = e.radius, first[e.group] = false;
            }
            for (int g = 0; g < 8; ++g) {
                // r[g] is the median radius of group g and its two cyclic neighbours g - 1 and g +
                // 1.
                for (int q = 0; q < 3; ++q) w[q] = d[(g - 1 + q + 8) % 8];
                std::sort(w, w + 3);
                r[g] = w[1];
            }
            for (int g = 0; g < 8; ++g)
                m[g] = m[g] / (1 + 0.5 * std::fabs(d[g] - r[g]) / (r[g] > 1 ? r[g] : 1));
            std::sort(m, m + 8);
            // After the sort, m[3] is the fourth smallest of the eight scaled maxima.
            out.push_back(m[3]);
        }
    return out;
}

void WMAcumOurs(benchmark::State& state) {
    const Threads threads(state);
    const auto element = Ring();
    Timed(
        state, true,
        [&] {
            benchmark::DoNotOptimize(
                QelDilateWMAcum(Image<QelReal>(Small), element, 1, 0.5).GetData());
        },
        Small);
}
void WMAcumRef(benchmark::State& state) {
    const auto ours = QelDilateWMAcum(Image<QelReal>(Small), Ring(), 1, 0.5);
    Timed(
        state, Same(ours, WMAcumReference()),
        [&] { benchmark::DoNotOptimize(WMAcumReference().data()); }, Small);
}

#if KV_BENCH_OPENCV

template <class T>
cv::Mat CvImage(int side = Side) {
    // Wraps the cached pixels without copying. Only byte and double pixels map to an OpenCV type
    // here, and the const_cast only satisfies cv::Mat's constructor, as these benchmarks read src
    // only.
    return cv::Mat(side, side, std::is_same_v<T, QelReal> ? CV_64F : CV_8U,
                   const_cast<T*>(Pixels<T>(side).data()));
}

// Group g of the element as an OpenCV kernel, reflected through the origin.
cv::Mat CvKernel(const QelImage<QelLong>& e, int g) {
    cv::Mat k(5, 5, CV_8U, cv::Scalar(0));
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x) k.at<unsigned char>(2 - y, 2 - x) = e(x, y, 0, 0, 0) == g;
    return k;
}

template <class T, class C>
bool Agree(const QelImage<T>& ours, const cv::Mat& theirs, int c = 0) {
    const QelRect r = ours.GetRoD().Rect();
    for (int y = r.BeginY; y <= r.EndY; ++y)
        for (int x = r.BeginX; x <= r.EndX; ++x)
            if (!(ours(x, y, 0, 0, c) == theirs.at<C>(y, x))) return false;
    return true;
}

void SumCv(benchmark::State& state, bool keep) {
    const Threads threads(state);
    const int count = int(state.range(0));
    // Ours and OpenCV's kernels come from the same element, so group g in both covers the same
    // offsets.
    const auto element = Groups(count);
    std::vector<cv::Mat> kernels;
    for (int g = 1; g <= count; ++g) kernels.push_back(CvKernel(element, g));
    const cv::Mat src = CvImage<QelByte>();
    cv::Mat dilated, acc;
    const auto run = [&] {
        for (int g = 0; g < count; ++g) {
            // keep matches QelDilateSumEx with a constant border of 0; otherwise OpenCV's default
            // border is used.
            if (keep)
                cv::dilate(src, dilated, kernels[g], cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                           cv::Scalar(0));
            else
                cv::dilate(src, dilated, kernels[g]);
            if (g == 0)
                dilated.convertTo(acc, CV_32S);
            else
                cv::add(acc, dilated, acc, cv::noArray(), CV_32S);
        }
        benchmark::DoNotOptimize(acc.data);
    };
    // Run once untimed so acc holds a result to compare. Timed then runs it once more before the
    // loop.
    run();
    const QelImage<QelLong> ours = keep ? QelDilateSumEx<QelLong>(Image<QelByte>(), element)
                                        : QelDilateSum<QelLong>(Image<QelByte>(), element);
    Timed(state, Agree<QelLong, std::int32_t>(ours, acc), run);
}
void SumPlainCv(benchmark::State& state) {
    SumCv(state, false);
}
void SumExCv(benchmark::State& state) {
    SumCv(state, true);
}

void DistanceCv(benchmark::State& state) {
    const Threads threads(state);
    const auto element = Disc();
    const auto distances = DiscDistances();
    const cv::Mat src = CvImage<QelReal>();
    cv::Mat res, dist, mask(Side, Side, CV_8U);
    const auto run = [&] {
        // The origin shift is applied first by copying src, with distance distances(0, 0), which
        // is 0.
        src.copyTo(res);
        dist.create(Side, Side, CV_64F);
        dist.setTo(distances(0, 0, 0, 0, 0));
        for (int by = -2; by <= 2; ++by)
            for (int bx = -2; bx <= 2; ++bx) {
                // Shifts outside the disc are skipped, and the origin is already applied.
                if (!element(bx, by, 0, 0, 0) || (bx == 0 && by == 0)) continue;
                // Result pixels x whose x - b lies in the image.
                const int x0 = std::max(0, bx), y0 = std::max(0, by);
                // For bx = 2 the output columns start at 2 and the input at 0. For bx = -2 the
                // output starts at 0 and the input at 2. Either way w is 4094.
                const int w = Side - std::abs(bx), h = Side - std::abs(by);
                const cv::Rect out(x0, y0, w, h), in(x0 - bx, y0 - by, w, h);
                // A view of the top-left w × h of the Side × Side buffer, so each shift reuses one
                // allocation.
                cv::Mat m = mask(cv::Rect(0, 0, w, h));
                // Strictly greater, so on equal values the shift met earlier in the row-order scan
                // keeps both the value and its distance.
                cv::compare(src(in), res(out), m, cv::CMP_GT);
                src(in).copyTo(res(out), m);
                dist(out).setTo(distances(bx, by, 0, 0, 0), m);
            }
        benchmark::DoNotOptimize(res.data);
    };
    run();
    const auto ours = QelDilateAndDistanceEx(Image<QelReal>(), element, distances);
    // Channel 0 of ours is the dilated value and channel 1 its distance; both must match.
    Timed(state, Agree<QelReal, double>(ours, res, 0) && Agree<QelReal, double>(ours, dist, 1),
          run);
}

// For scale: the plain dilation of the doubles by the disc.
void DilateDiscCv(benchmark::State& state) {
    const Threads threads(state);
    const cv::Mat src = CvImage<QelReal>();
    const cv::Mat k = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5));
    cv::Mat dst;
    Timed(state, true, [&] {
        cv::dilate(src, dst, k);
        benchmark::DoNotOptimize(dst.data);
    });
}

// For scale: the Euclidean distance transform of a 1024 x 1024 bool image.
void DistanceTransformCv(benchmark::State& state) {
    const Threads threads(state);
    cv::Mat bits(Small, Small, CV_8U);
    std::memcpy(bits.data, Pixels<QelByte>(Small).data(), std::size_t(Small) * Small);
    // Thresholds into 255 or 0, with the same cut as Foreground.
    bits = bits > 40;
    cv::Mat dst;
    Timed(
        state, true,
        [&] {
            cv::distanceTransform(bits, dst, cv::DIST_L2, cv::DIST_MASK_PRECISE);
            benchmark::DoNotOptimize(dst.data);
        },
        Small);
}

#endif

}  // namespace

namespace {

using kvbench::Pair;

// Runs at static initialisation, so every case is registered before the benchmark main starts.
const bool registered = [] {
    // The braces list the first argument, the group count, one case per value.
    Pair("DilateSum", SumOurs, KV_PEER(SumPlainCv), {1, 4});
    Pair("DilateSumEx", SumExOurs, KV_PEER(SumExCv), {4});
    Pair("DilateAndDistanceEx", DistanceOurs, KV_PEER(DistanceCv), {5});
    // Only DilateArea reads its argument, the area. The other numbers label the case and are not
    // read by their functions.
    kvbench::Beside("DilateArea", AreaOurs, AreaRef, 20);
    kvbench::Beside("DilateValue", ValueOurs, ValueRef, 0);
    kvbench::Beside("ValleyAreaEx", ValleyOurs, ValleyRef, 8);
    kvbench::Beside("MaxErode", MaxErodeOurs, MaxErodeRef, 7);
    kvbench::Beside("MaxL1Diff", L1Ours, L1Ref, 3);
    kvbench::Beside("DilateWMAcum", WMAcumOurs, WMAcumRef, 8);
#if KV_BENCH_OPENCV
    for (const int threads : {1, 8}) {
        // The first argument only labels the case; the second is the thread count read by Threads.
        // Wall-clock time is used because work on other threads is not charged to the calling
        // thread's CPU time.
        benchmark::RegisterBenchmark("CvDilateDisc5Double", DilateDiscCv)
            ->Args({5, threads})
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("CvDistanceTransform", DistanceTransformCv)
            ->Args({0, threads})
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
#endif
    return true;
}();

}  // namespace
