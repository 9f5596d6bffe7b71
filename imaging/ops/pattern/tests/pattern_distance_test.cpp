/*
 * Checks QelPatternDistance and QelPatternDistanceThr against Reference, a plain coordinate sum
 * over seeded random maps and random two-valued patterns, at pool sizes 1 and 32. Fixed cases then
 * pin the 32-bit wrap of long sums, the threshold edge, all-true and all-false patterns, empty
 * placement boxes and the channel refusals. Each result covers the pattern's placement box within
 * the intersection of the two maps' boxes. At every placement, a true pattern pixel reads d1 and a
 * false one reads d2. The last test drives QelTaskArray with a counting task to check that a
 * region always splits into a fixed number of row parts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/pattern/pattern_distance.h"
#include "imaging/ops/pattern/tests/pattern_reference.h"
#include "imaging/testing/image_test_util.h"
#include "services/testing/pool_size.h"

namespace {

using namespace pattern_test;
using qel_test::Bounds;
using qel_test::Image;
using qel_test::Read;
using qel_test::ThrownMessage;

// The value a rejected placement holds; the real test expects the same number as a double.
constexpr QelLong Reject = 268435455;

template <class T>
QelImage<T> RandomMap(const QelRect& box, unsigned seed, int top = 100) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> value(0, top);
    qel_test::Pixels<T> pixels;
    ForBox(box, [&](const Point&) {
        // Integral maps hold 0..top. Real maps hold the same draws divided by 7, so their sums
        // carry fractions and their bits depend on the order of addition.
        pixels.push_back(std::is_integral_v<T> ? T(value(rng)) : T(value(rng)) / 7);
    });
    return Image<T>(box, 1, pixels);
}

QelImage<QelBool> RandomPattern(const QelRect& box, unsigned seed) {
    std::mt19937 rng(seed);
    qel_test::Pixels<QelBool> pixels;
    // One random bit per pixel. The fixed ends below keep the plain form from refusing the
    // pattern, which it does when no pixel is true or none is false.
    ForBox(box, [&](const Point&) { pixels.push_back(rng() % 2); });
    // At least one true and one false pixel.
    pixels.front() = 1, pixels.back() = 0;
    return Image<QelBool>(box, 1, pixels);
}

// The sums by coordinates: the plain form adds the first map under every true pixel, then the
// second under every false one; the thresholded form adds in the pattern's order.
template <class T>
QelImage<T> Reference(const QelImage<T>& d1, const QelImage<T>& d2,
                      const QelImage<QelBool>& pattern, bool thresholded, T threshold) {
    using S = std::conditional_t<std::is_integral_v<T>, std::uint32_t, T>;
    // Integral sums go through uint32_t, so they wrap modulo 2^32 before the cast back to T.
    const QelRect a = d1.GetRoD().Rect(), b = d2.GetRoD().Rect();
    // For the second case of kCases the intersection is x 0..40, y 0..140; with its pattern x
    // -2..1, y -1..2, placements run x 2..39, y 1..138.
    const QelRect common{std::max(a.BeginX, b.BeginX), std::max(a.BeginY, b.BeginY),
                         std::max(a.BeginZ, b.BeginZ), std::max(a.BeginT, b.BeginT),
                         std::min(a.EndX, b.EndX),     std::min(a.EndY, b.EndY),
                         std::min(a.EndZ, b.EndZ),     std::min(a.EndT, b.EndT)};
    const QelRect box = PlacementBox(common, pattern.GetRoD().Rect());
    QelImage<T> out(box, 1, T{});
    ForBox(box, [&](const Point& p) {
        S sum{};
        bool rejected = false;
        // A value above the threshold rejects the placement and stops further adding; a value
        // equal to it is added.
        if (thresholded) {
            ForBox(pattern.GetRoD().Rect(), [&](const Point& q) {
                const T v = (pattern(q, 0) ? d1 : d2)(Add(p, q), 0);
                if (rejected || v > threshold)
                    rejected = true;
                else
                    sum = sum + S(v);
            });
        } else {
            // All true pixels first, then all false ones. For reals this order differs from the
            // thresholded sweep, so the two sums may differ in their last bits.
            for (const bool side : {true, false})
                ForBox(pattern.GetRoD().Rect(), [&](const Point& q) {
                    if (bool(pattern(q, 0)) == side) sum = sum + S((side ? d1 : d2)(Add(p, q), 0));
                });
        }
        out(p, 0) = rejected ? T(Reject) : T(sum);
    });
    return out;
}

struct DistanceCase {
    // Boxes in QelRect order: begin x, y, z, t, then end x, y, z, t, all inclusive.
    QelRect d1, d2, pattern;
};

// Maps on different boxes (only the placements inside both), patterns around, beside and away
// from their origin, a plane pattern over volumes, and rows wide and narrow enough for either
// cut.
const std::vector<DistanceCase> kCases = {
    {{0, 0, 0, 0, 39, 29, 0, 0}, {0, 0, 0, 0, 39, 29, 0, 0}, {0, 0, 0, 0, 2, 2, 0, 0}},
    {{-5, 0, 0, 0, 40, 150, 0, 0}, {0, -3, 0, 0, 45, 140, 0, 0}, {-2, -1, 0, 0, 1, 2, 0, 0}},
    {{0, 0, 0, 0, 200, 3, 0, 0}, {2, 0, 0, 0, 190, 3, 0, 0}, {3, 1, 0, 0, 7, 2, 0, 0}},
    {{0, 0, 0, 0, 12, 11, 3, 0}, {0, 0, 0, 0, 12, 11, 3, 0}, {-1, -1, 0, 0, 1, 1, 1, 0}},
};

template <class T>
void CrossCheck(T threshold, bool thresholdRejects) {
    unsigned seed = 1;
    for (const DistanceCase& c : kCases) {
        const auto d1 = RandomMap<T>(c.d1, seed++), d2 = RandomMap<T>(c.d2, seed++);
        const auto pattern = RandomPattern(c.pattern, seed++);
        const auto plain = Reference(d1, d2, pattern, false, T{});
        const auto limited = Reference(d1, d2, pattern, true, threshold);
        // Results must not change between one thread and 32, so splitting into parts may alter no
        // sum.
        for (const int pool : {1, 32}) {
            PoolSize size(pool);
            const auto got = QelPatternDistance(d1, d2, pattern);
            EXPECT_EQ(Bounds(got.GetRoD()), Bounds(plain.GetRoD()));
            EXPECT_EQ(Read(got), Read(plain)) << "pool " << pool;
            const auto thr = QelPatternDistanceThr(d1, d2, pattern, threshold);
            EXPECT_EQ(Read(thr), Read(limited)) << "pool " << pool;
            // With nothing rejected, the two forms must agree only for integers, since real sums
            // are added in a different order.
            if (!thresholdRejects && std::is_integral_v<T>) {
                EXPECT_EQ(Read(thr), Read(plain));
            }
        }
    }
}

TEST(PatternDistance, EqualsPlainLoopsAtAnyPoolSize) {
    // Maps hold at most 100, or 100/7 for reals, so 1000 rejects nothing while 90 and 12.0 reject
    // some placements.
    CrossCheck<QelLong>(1000, false);
    CrossCheck<QelLong>(90, true);
    CrossCheck<QelReal>(1000.0, false);
    CrossCheck<QelReal>(12.0, true);
}

TEST(PatternDistance, LongSumsWrap) {
    // One placement with both pixels true: 2147483647 + 2147483647 = 4294967294 wraps to -2. A
    // threshold equal to the values rejects neither.
    const auto d1 = Image<QelLong>(2, 1, 1, {2147483647, 2147483647});
    const auto d2 = Image<QelLong>(2, 1, 1, {5, 5});
    const auto pattern = Image<QelBool>(2, 1, 1, {1, 1});
    EXPECT_EQ(Read(QelPatternDistanceThr<QelLong>(d1, d2, pattern, 2147483647)),
              (qel_test::Pixels<QelLong>{-2}));
}

TEST(PatternDistance, Thresholds) {
    const QelRect row{0, 0, 0, 0, 5, 0, 0, 0};
    const auto d1 = Image<QelLong>(row, 1, {1, 2, 3, 4, 5, 6});
    const auto d2 = Image<QelLong>(row, 1, {10, 20, 30, 40, 50, 60});
    // Placements run x 0..4. At 3, d2 at 4 is 50, above 40, so 3 and 4 are rejected. At 2, the 40
    // of d2 equals the threshold and is kept: 3 + 40 = 43.
    const auto pattern = Image<QelBool>(2, 1, 1, {1, 0});
    // True over d1 at p, false over d2 at p + 1.
    EXPECT_EQ(Read(QelPatternDistance(d1, d2, pattern)),
              (qel_test::Pixels<QelLong>{21, 32, 43, 54, 65}));
    // A value equal to the threshold is added.
    EXPECT_EQ(Read(QelPatternDistanceThr<QelLong>(d1, d2, pattern, 40)),
              (qel_test::Pixels<QelLong>{21, 32, 43, Reject, Reject}));
    // Every value is at least 1, so -1 rejects all five placements; the real map with -0.5 does
    // the same.
    EXPECT_EQ(Read(QelPatternDistanceThr<QelLong>(d1, d2, pattern, -1)),
              qel_test::Pixels<QelLong>(5, Reject));
    const auto r1 = Image<QelReal>(row, 1, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(Read(QelPatternDistanceThr<QelReal>(r1, r1, pattern, -0.5)),
              qel_test::Pixels<QelReal>(5, 268435455.0));
}

TEST(PatternDistance, AllTruePatternOnlyInTheThresholdedForm) {
    const auto d1 = Image<QelLong>(4, 1, 1, {1, 2, 3, 4});
    const auto d2 = Image<QelLong>(4, 1, 1, {100, 100, 100, 100});
    const auto all = Image<QelBool>(2, 1, 1, {1, 1});
    const std::string none =
        "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener como "
        "mínimo un pixel";
    // The plain form refuses a pattern with no false pixel, and one with no true pixel, with the
    // same message.
    EXPECT_EQ(ThrownMessage([&] { QelPatternDistance(d1, d2, all); }), none);
    EXPECT_EQ(ThrownMessage([&] {
                  QelPatternDistance(d1, d2, Image<QelBool>(2, 1, 1, {0, 0}));
              }),
              none);
    // The thresholded form takes the all-true pattern and sums d1 alone: 1+2, 2+3, 3+4.
    EXPECT_EQ(Read(QelPatternDistanceThr<QelLong>(d1, d2, all, 99)),
              (qel_test::Pixels<QelLong>{3, 5, 7}));
}

TEST(PatternDistance, EmptyPlacementsAndRefusals) {
    const auto d = Image<QelLong>(3, 3, 1, qel_test::Pixels<QelLong>(9, 1));
    const auto wide = RandomPattern({0, 0, 0, 0, 3, 0, 0, 0}, 3);
    // A 4-wide pattern over a 3-wide map leaves x running 0..-1. Both forms return an empty image
    // instead of throwing.
    EXPECT_TRUE(QelPatternDistance(d, d, wide).GetRoD().EmptyP());
    EXPECT_TRUE(QelPatternDistanceThr<QelLong>(d, d, wide, 5).GetRoD().EmptyP());

    const auto two = Image<QelLong>(3, 3, 2, qel_test::Pixels<QelLong>(18, 1));
    const auto pattern2 = Image<QelBool>(1, 1, 2, {1, 0});
    const auto pattern = Image<QelBool>(2, 1, 1, {1, 0});
    const auto none = QelImage<QelLong>(QelRoDRef(QelRect{0, 0, 0, 0, 2, 2, 0, 0}), 0, 0);
    const std::string patterns = "QelPatternDistance: Multichannel patterns are not allowed";
    const std::string maps = "QelPatternDistance: Multichannel distance maps are not allowed";
    const struct {
        const QelImage<QelLong>&d1, &d2;
        const QelImage<QelBool>& pattern;
        std::string message;
    } cases[] = {
        {two, two, pattern2, patterns},
        {two, d, pattern, maps},
        {d, two, pattern, maps},
        {d, none, pattern, "QelPatternDistance: distance maps without a channel are not allowed"},
    };
    // The first case expects the pattern message even though its maps have two channels too, so
    // the pattern is refused first. Each case is checked for both forms.
    for (const auto& c : cases) {
        EXPECT_EQ(ThrownMessage([&] { QelPatternDistance(c.d1, c.d2, c.pattern); }), c.message);
        EXPECT_EQ(ThrownMessage([&] { QelPatternDistanceThr<QelLong>(c.d1, c.d2, c.pattern, 1); }),
                  c.message);
    }
}

// Counts the parts its batch ran.
class CountingTask : public QelTask {
public:
    // Set by the Run initializer before Execute and shared by every task of the array.
    std::atomic<int>* parts = nullptr;
    std::atomic<int>* rows = nullptr;
    void Execute() override {
        ++*parts;
        // An empty part still counts as a part, with no rows.
        if (!GetPart().EmptyP()) *rows += GetPart().EndY() - GetPart().BeginY() + 1;
    }
};

TEST(PatternDistance, FixedPartCountWhateverThePool) {
    for (const int pool : {1, 3, 32}) {
        PoolSize size(pool);
        std::atomic<int> parts{0}, rows{0};
        QelTaskArray<CountingTask, 128> tasks(128);
        EXPECT_EQ(tasks.GetN(), 128);
        const QelRoDRef region(QelRect{0, 0, 0, 0, 9, 299, 0, 0});
        tasks.Run(region, [&](CountingTask& t) { t.parts = &parts, t.rows = &rows; });
        // Exactly 128 parts at every pool size, and their row counts add up to the region's 300
        // rows.
        EXPECT_EQ(parts.load(), 128);
        EXPECT_EQ(rows.load(), 300);
        // The last part starts at 300 * 127 / 128 = 297 in integer division.
        EXPECT_EQ(tasks[127].GetPart().BeginY(), 300 * 127 / 128);
    }
}

}  // namespace
