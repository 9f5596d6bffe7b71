#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/inspection/laser_hysteresis.h"
#include "imaging/testing/image_test_util.h"
#include "services/kernel/memory.h"
#include "services/platform/box.h"

namespace {

using qel_test::Bits;
using qel_test::Bounds;
using qel_test::Read;
using qel_test::ThrownMessage;

constexpr double Rejected = -1e99;
constexpr double Missing = -1e90;

// An image of w columns from rows of values written top row first, over the box starting at
// (x0, y0).
template <class T>
QelImage<T> Picture(int w, const std::vector<double>& values, int x0 = 0, int y0 = 0) {
    qel_test::Pixels<T> pixels;
    for (double v : values) pixels.push_back(static_cast<QelStoredPixel<T>>(v));
    return qel_test::Image<T>(w, static_cast<int>(values.size()) / w, 1, pixels, x0, y0);
}

// A calibration over the image's box whose world point of pixel (x, y) is (x, y), so that the
// calibrated form gives (x, centre) for every centre on the image's rows.
QelImage<QelReal> Identity(const QelRoDRef& rod) {
    QelImage<QelReal> c(QelRect{rod.BeginX(), rod.BeginY(), 0, 0, rod.EndX(), rod.EndY(), 0, 0}, 2,
                        0.0);
    for (int y = rod.BeginY(); y <= rod.EndY(); ++y)
        for (int x = rod.BeginX(); x <= rod.EndX(); ++x) c(x, y, 0, 0, 0) = x, c(x, y, 0, 0, 1) = y;
    return c;
}

struct Outcome {
    std::vector<double> values;
    qel_test::Pixels<QelBool> mask;
};

// The mask form's values and mask; the calibrated form, through the identity calibration, is
// checked to give the same centres.
template <class T>
Outcome Hysteresis(const QelImage<T>& image, double low, double high, int halfWidth,
                   int minLength) {
    QelImage<QelBool> mask;
    const QelImage<QelReal> result = QelHysteresisCoGYPosition(
        image, static_cast<T>(low), static_cast<T>(high), halfWidth, minLength, mask);
    const QelRoDRef& rod = image.GetRoD();
    EXPECT_EQ(Bounds(result.GetRoD()),
              (std::vector<int>{rod.BeginX(), 0, 0, 0, rod.EndX(), 0, 0, 0}));
    EXPECT_EQ(Bounds(mask.GetRoD()), Bounds(rod));
    const std::vector<double> values = Read(result);
    const std::vector<double> world = Read(QelHysteresisCoGYPosition(
        image, static_cast<T>(low), static_cast<T>(high), halfWidth, minLength, Identity(rod)));
    const std::size_t n = values.size();
    for (std::size_t k = 0; k < n; ++k) {
        // A NaN centre (0/0) has no row to look up.
        const double x = rod.BeginX() + static_cast<double>(k);
        const double y = values[k];
        const std::vector<double> expected = std::isnan(y)   ? std::vector{Missing, Missing}
                                             : y == Rejected ? std::vector{Rejected, Rejected}
                                                             : std::vector{x, y};
        EXPECT_EQ((std::vector{world[k], world[n + k]}), expected) << k;
    }
    return {values, Read(mask)};
}

template <class T>
class HysteresisCoGYPosition : public ::testing::Test {};
using HysteresisTypes = ::testing::Types<QelByte, QelShort, QelLong, QelReal>;
TYPED_TEST_SUITE(HysteresisCoGYPosition, HysteresisTypes);

TYPED_TEST(HysteresisCoGYPosition, Facts) {
    using T = TypeParam;
    const struct {
        const char* name;
        int width;
        std::vector<double> pixels;
        int y0;
        double low, high;
        int halfWidth, minLength;
        std::vector<double> values;
    } cases[] = {
        {"halfWidth 0: the maximum's row", 1, {0, 5, 9, 6, 0}, 0, 1, 9, 0, 1, {2}},
        {"halfWidth below 0: the maximum's row", 1, {0, 5, 9, 6, 0}, 0, 1, 9, -3, 1, {2}},
        {"halfWidth 1: a row either side", 1, {7, 5, 9, 6, 8}, 0, 1, 9, 1, 1, {41.0 / 20}},
        {"the level truncated (0.6 x 9 = 5.4): a 5 joins",
         1,
         {0, 5, 9, 4},
         0,
         1,
         9,
         5,
         1,
         {23.0 / 14}},
        {"values equal to the level (6 of 10) join, 5 does not",
         1,
         {0, 6, 10, 6, 5},
         0,
         1,
         10,
         5,
         1,
         {2}},
        // Column 0's maximum lies on row 10, column 1's on row 11: its run leaves bright row 10.
        {"row BeginY only for a maximum on it",
         2,
         {9, 8, 8, 9, 0, 8, 0, 0},
         10,
         1,
         8,
         9,
         1,
         {(10 * 9 + 11 * 8) / 17.0, (11 * 9 + 12 * 8) / 17.0}},
        {"runs reach EndY", 1, {0, 0, 9, 8, 7}, 0, 1, 9, 9, 1, {(18 + 24 + 28) / 24.0}},
        {"halfWidth bounds the run", 1, {0, 0, 9, 8, 7}, 0, 1, 9, 1, 1, {(18 + 24) / 17.0}},
        // Column 0 reaches high exactly, column 1 low exactly, column 2 is just below low.
        {"maxima equal to low and high pass",
         3,
         {8, 5, 4,  //
          8, 5, 4},
         0,
         5,
         8,
         9,
         1,
         {0.5, 0.5, Rejected}},
        // Chains of one, two and three columns between dark ones.
        {"minLength 1 keeps every chain",
         8,
         {9, 0, 9, 9, 0, 9, 9, 9},
         0,
         5,
         9,
         9,
         1,
         {0, Rejected, 0, 0, Rejected, 0, 0, 0}},
        {"minLength 0 keeps every chain",
         8,
         {9, 0, 9, 9, 0, 9, 9, 9},
         0,
         5,
         9,
         9,
         0,
         {0, Rejected, 0, 0, Rejected, 0, 0, 0}},
        {"minLength 3 keeps only the chain of three",
         8,
         {9, 0, 9, 9, 0, 9, 9, 9},
         0,
         5,
         9,
         9,
         3,
         {Rejected, Rejected, Rejected, Rejected, Rejected, 0, 0, 0}},
        // Runs on rows 0..1 and 3..4 share no row; both columns reach high.
        {"adjacent seeds chain without overlapping",
         2,
         {9, 0,  //
          9, 0,  //
          0, 0,  //
          0, 9,  //
          0, 9},
         0,
         5,
         9,
         9,
         2,
         {0.5, 3.5}},
        // The same with column 1 below high: it joins only by overlapping.
        {"a column below high needs the overlap",
         2,
         {9, 0,  //
          9, 0,  //
          0, 0,  //
          0, 8,  //
          0, 8},
         0,
         5,
         9,
         9,
         1,
         {0.5, Rejected}},
    };
    for (const auto& k : cases) {
        const Outcome o = Hysteresis(Picture<T>(k.width, k.pixels, 3, k.y0), k.low, k.high,
                                     k.halfWidth, k.minLength);
        EXPECT_EQ(o.values, k.values) << k.name;
    }
}

TYPED_TEST(HysteresisCoGYPosition, Chains) {
    using T = TypeParam;
    // A two-row line drifting down a row per column, brighter in column 4, the only seed. Left
    // of it the runs must share a row with the seed's (rows 4 and 5): column 3 does, column 2
    // not; right of it each run overlaps the one before, up to the last column.
    std::vector<double> drifting(9 * 11, 0.0);
    for (int x = 0; x < 9; ++x)
        for (const int y : {x, x + 1}) drifting[y * 9 + x] = x == 4 ? 20 : 10;
    const Outcome line = Hysteresis(Picture<T>(9, drifting), 5, 15, 5, 1);
    EXPECT_EQ(line.values,
              (std::vector<double>{Rejected, Rejected, Rejected, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5}));
    // Every run is marked, chained or not.
    qel_test::Pixels<QelBool> runs(drifting.size());
    for (std::size_t i = 0; i < drifting.size(); ++i) runs[i] = drifting[i] != 0;
    EXPECT_EQ(line.mask, runs);

    // A column below low ends a chain on either side of the seed (column 3).
    const std::vector<double> broken{
        8, 2, 8, 9, 8, 2, 8,  //
        8, 2, 8, 9, 8, 2, 8,
    };
    EXPECT_EQ(Hysteresis(Picture<T>(7, broken), 5, 9, 9, 1).values,
              (std::vector<double>{Rejected, Rejected, 0.5, 0.5, 0.5, Rejected, Rejected}));

    // No column reaches high: nothing kept, but the runs of the columns reaching low are
    // marked (column 1 is below low).
    const Outcome none = Hysteresis(Picture<T>(3, {8, 2, 0, 6, 4, 8}), 5, 9, 9, 1);
    EXPECT_EQ(none.values, (std::vector<double>{Rejected, Rejected, Rejected}));
    EXPECT_EQ(none.mask, (qel_test::Pixels<QelBool>{1, 0, 0, 1, 0, 1}));

    // A short chain takes back a column of an earlier kept chain. Chain 0..3 (seed 0) stops at
    // column 4, whose run leaves column 3's; seed 5 walks left over 4 and 3 (both share a row
    // with its run, 6..7), stops at 2 and at 6 (below low), and with minLength 4 its three
    // columns go, column 3 with them.
    std::vector<double> retaken(7 * 9, 0.0);
    const int runs2[7][2] = {{2, 3}, {2, 3}, {2, 3}, {3, 6}, {7, 8}, {6, 7}, {0, -1}};
    for (int x = 0; x < 7; ++x)
        for (int y = runs2[x][0]; y <= runs2[x][1]; ++y)
            retaken[y * 7 + x] = x == 0 || x == 5 ? 9 : 6;
    EXPECT_EQ(Hysteresis(Picture<T>(7, retaken), 5, 9, 9, 4).values,
              (std::vector<double>{2.5, 2.5, 2.5, Rejected, Rejected, Rejected, Rejected}));
    // With minLength 3 the second chain stays, and column 3 holds its value again.
    EXPECT_EQ(Hysteresis(Picture<T>(7, retaken), 5, 9, 9, 3).values,
              (std::vector<double>{2.5, 2.5, 2.5, 4.5, 7.5, 6.5, Rejected}));
}

// A column below low records maximum 0 and an empty run; with high at or below zero it must
// neither seed (0/0) nor join a chain without an overlap test.
TYPED_TEST(HysteresisCoGYPosition, HighAtOrBelowZero) {
    using T = TypeParam;
    const QelImage<T> image = Picture<T>(3, {9, 3, 9, 9, 3, 9});
    EXPECT_EQ(Hysteresis(image, 5, 0, 9, 1).values, (std::vector<double>{0.5, Rejected, 0.5}));
    // Two chains of one column, not one of three.
    EXPECT_EQ(Hysteresis(image, 5, 0, 9, 2).values,
              (std::vector<double>{Rejected, Rejected, Rejected}));
    if constexpr (std::is_signed_v<T> || std::is_floating_point_v<T>) {
        EXPECT_EQ(Hysteresis(image, 5, -4, 9, 1).values, (std::vector<double>{0.5, Rejected, 0.5}));
    }
}

TEST(HysteresisCoGYPositionTypes, LevelsAndSums) {
    // A double maximum beyond int: the level saturates at 2147483647, which row 1 (3e9) and row
    // 3 reach and row 4 does not.
    const std::vector<double> big{0, 3e9, 1e10, 2147483647, 2147483646};
    EXPECT_EQ(Hysteresis(Picture<QelReal>(1, big), 1, 1, 9, 1).values,
              (std::vector<double>{(3e9 + 2e10 + 3 * 2147483647.0) / (3e9 + 1e10 + 2147483647.0)}));
    // Long sums beyond 32 bits.
    EXPECT_EQ(Hysteresis(Picture<QelLong>(1, {2e9, 2e9}), 1, 1, 9, 1).values,
              (std::vector<double>{0.5}));
    // A run whose sum is zero gives 0/0.
    EXPECT_TRUE(std::isnan(Hysteresis(Picture<QelShort>(1, {0, 0}), -1, -1, 9, 1).values[0]));
}

// A calibration over (0, 0)-(3, 5): world X 100 + x, world Y 10 y.
QelImage<QelReal> Calibration() {
    QelImage<QelReal> c(QelRect{0, 0, 0, 0, 3, 5, 0, 0}, 2, 0.0);
    for (int y = 0; y <= 5; ++y)
        for (int x = 0; x <= 3; ++x) c(x, y, 0, 0, 0) = 100 + x, c(x, y, 0, 0, 1) = 10 * y;
    return c;
}

TYPED_TEST(HysteresisCoGYPosition, Calibrated) {
    using T = TypeParam;
    // Centres 1.25 (rows 1 and 2: 3, and 1 at the level), 5 (the last row), 1.5 and a rejected
    // column.
    const QelImage<T> image = Picture<T>(4, {
                                                0, 0, 0, 0,  //
                                                3, 0, 9, 0,  //
                                                1, 0, 9, 0,  //
                                                0, 0, 0, 0,  //
                                                0, 0, 0, 0,  //
                                                0, 9, 0, 0,  //
                                            });
    QelImage<QelReal> calibration = Calibration();
    const auto world = [&](const QelImage<QelReal>& c) {
        return Read(QelHysteresisCoGYPosition(image, T(1), T(1), 1, 1, c));
    };
    EXPECT_EQ(world(calibration), (std::vector<double>{100, 101, 102, Rejected,  //
                                                       12.5, 50, 15, Rejected}));
    // Channel 0 missing on the second row of column 0's pair, and NaN on column 1's last row.
    calibration(0, 2, 0, 0, 0) = Missing;
    calibration(1, 5, 0, 0, 0) = qel_test::NaN;
    EXPECT_EQ(world(calibration), (std::vector<double>{Missing, Missing, 102, Rejected,  //
                                                       Missing, Missing, 15, Rejected}));
}

// The collector that the counted allocator calls once counted memory passes its limit, made to
// fail, with the limit at zero: the next counted allocation throws.
class FailingAllocation {
public:
    FailingAllocation() : m_Limit(KvMemLim), m_Collector(KvGetGCFunction()) {
        KvSetGCFunction([]() -> int { throw KvExcepOutOfMemory("OutOfMemory (%d)", 42); });
        KvMemLim = 0;
    }
    ~FailingAllocation() {
        KvSetGCFunction(m_Collector);
        KvMemLim = m_Limit;
    }

private:
    std::size_t m_Limit;
    KvGCFunction m_Collector;
};

TEST(HysteresisCoGYPositionTypes, ChecksMessagesAndTheErrorBox) {
    struct DerivedBox : QelRoDRect {
        using QelRoDRect::QelRoDRect;
    };
    const QelImage<QelReal> calibration = Calibration();
    const QelImage<QelByte> odd(QelRoDRef(new DerivedBox(0, 0, 1, 1, 1, 1, 1, 1)), 2, QelByte{0});
    const QelImage<QelByte> two(QelRect{0, 0, 1, 0, 1, 1, 1, 0}, 2, QelByte{0});
    const QelImage<QelByte> image(QelRect{0, 0, 0, 0, 3, 5, 0, 0}, 1, QelByte{9});
    const QelImage<QelBool> kept(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, true);
    KvRecordingBoxHandler boxes;
    QelImage<QelBool> mask = kept;
    const auto both = [&](const QelImage<QelByte>& in, const QelImage<QelReal>& c) {
        const std::string masked = ThrownMessage(
            [&] { QelHysteresisCoGYPosition(in, QelByte(1), QelByte(1), 1, 1, mask); });
        const std::string calibrated =
            ThrownMessage([&] { QelHysteresisCoGYPosition(in, QelByte(1), QelByte(1), 1, 1, c); });
        EXPECT_EQ(masked, calibrated);
        return calibrated;
    };
    EXPECT_EQ(both(odd, calibration),
              "QelHysteresisCoGYPosition: it only allows rectangular images");
    EXPECT_EQ(both(two, calibration),
              "QelHysteresisCoGYPosition: it doesn't allow multichanel images");
    const QelRect planes[] = {
        {0, 0, 1, 0, 1, 1, 1, 0}, {0, 0, 0, 0, 1, 1, 1, 0}, {0, 0, -1, 0, 1, 1, 0, 0},
        {0, 0, 0, 1, 1, 1, 0, 1}, {0, 0, 0, 0, 1, 1, 0, 1},
    };
    for (const QelRect& box : planes)
        EXPECT_EQ(both(QelImage<QelByte>(box, 1, QelByte{0}), calibration),
                  "QelHysteresisCoGYPosition: it only allows 2D images");
    EXPECT_EQ(ThrownMessage([&] {
                  QelHysteresisCoGYPosition(image, QelByte(1), QelByte(1), 1, 1,
                                            calibration.Channel(0));
              }),
              "QelHysteresisCoGYPosition: the calibration image needs two channels");
    EXPECT_EQ(ThrownMessage([&] {
                  QelHysteresisCoGYPosition(image, QelByte(1), QelByte(1), 1, 1,
                                            calibration.Cut(QelRect{0, 0, 0, 0, 3, 4, 0, 0}));
              }),
              "QelHysteresisCoGYPosition: the calibration image does not cover the image");
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Read(mask), qel_test::Pixels<QelBool>{1});

    // A failure after the checks: the calibrated form shows the box first, then the failure
    // passes unchanged; the mask form passes it on without a box and keeps the caller's mask.
    {
        const FailingAllocation failing;
        EXPECT_EQ(ThrownMessage(
                      [&] {
                          QelHysteresisCoGYPosition(image, QelByte(1), QelByte(1), 1, 1,
                                                    calibration);
                      },
                      ThrownKind::Shown),
                  "OutOfMemory: OutOfMemory (42)");
    }
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Unknow error in QelHysteresisCoGYPosition");
    EXPECT_EQ(boxes.Boxes()[0].type, MB_OK);
    boxes.Clear();
    {
        const FailingAllocation failing;
        EXPECT_EQ(ThrownMessage(
                      [&] { QelHysteresisCoGYPosition(image, QelByte(1), QelByte(1), 1, 1, mask); },
                      ThrownKind::Shown),
                  "OutOfMemory: OutOfMemory (42)");
    }
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Read(mask), qel_test::Pixels<QelBool>{1});
    // And the calls work again.
    EXPECT_EQ(Read(QelHysteresisCoGYPosition(image, QelByte(1), QelByte(1), 0, 1, mask)),
              (std::vector<double>{0, 0, 0, 0}));
}

TYPED_TEST(HysteresisCoGYPosition, EmptyInput) {
    using T = TypeParam;
    const QelImage<T> empty(QelRect{0, 0, 0, 0, -1, 3, 0, 0}, 1, T{0});
    QelImage<QelBool> mask(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 1, true);
    EXPECT_TRUE(QelHysteresisCoGYPosition(empty, T(1), T(1), 1, 1, mask).GetRoD().EmptyP());
    EXPECT_TRUE(mask.GetRoD().EmptyP());
    const QelImage<QelReal> world =
        QelHysteresisCoGYPosition(empty, T(1), T(1), 1, 1, Calibration());
    EXPECT_TRUE(world.GetRoD().EmptyP());
    EXPECT_EQ(world.GetCSz(), 2);
}

// ---- Against the two phases written plainly, on random images.

struct Record {
    int first, last;
    double maximum;
};

// The records and chains as written, through the pixel accessor, with the mended seed rule;
// marks the runs in mask.
template <class T>
std::vector<double> Reference(const QelImage<T>& image, T low, T high, int halfWidth, int minLength,
                              QelImage<QelBool>& mask) {
    const QelRoDRef& rod = image.GetRoD();
    const int b = rod.BeginY(), e = rod.EndY(), bx = rod.BeginX(), n = rod.EndX() - bx + 1;
    std::vector<Record> r;
    std::vector<double> centre;
    for (int x = bx; x <= rod.EndX(); ++x) {
        T m = image(x, b, 0, 0, 0);
        int ym = b;
        for (int y = b + 1; y <= e; ++y)
            if (image(x, y, 0, 0, 0) > m) m = image(x, y, 0, 0, 0), ym = y;
        if (m < low) {
            r.push_back({0, -1, 0}), centre.push_back(0);
            continue;
        }
        const double level = std::trunc(0.6 * static_cast<double>(m));
        const auto v = [&](int y) { return static_cast<double>(image(x, y, 0, 0, 0)); };
        int y = ym - 1;
        while (y >= std::max<std::int64_t>(b + 1, std::int64_t{ym} - halfWidth) && v(y) >= level)
            --y;
        const int first = y + 1;
        y = ym + 1;
        while (y <= std::min<std::int64_t>(std::int64_t{ym} + halfWidth, e) && v(y) >= level) ++y;
        const int last = y - 1;
        using Sum = std::conditional_t<std::is_floating_point_v<T>, double, std::int64_t>;
        Sum s0 = 0, s1 = 0;
        for (int k = first; k <= last; ++k)
            s0 += image(x, k, 0, 0, 0), s1 += Sum(k) * image(x, k, 0, 0, 0),
                mask(x, k, 0, 0, 0) = true;
        r.push_back({first, last, static_cast<double>(m)});
        centre.push_back(static_cast<double>(s1) / static_cast<double>(s0));
    }
    const auto overlap = [&](int a, int c) {
        return std::max(r[a].first, r[c].first) <= std::min(r[a].last, r[c].last);
    };
    const auto seed = [&](int k) { return r[k].maximum >= high && r[k].first <= r[k].last; };
    std::vector<double> out(n, Rejected);
    for (int x = 0; x < n;) {
        if (!seed(x)) {
            ++x;
            continue;
        }
        int c = x - 1;
        for (; c >= 0 && r[c].maximum >= low && overlap(c, x); --c) out[c] = centre[c];
        const int left = c;
        for (c = x; c < n && (seed(c) || (r[c].maximum >= low && overlap(c, c - 1))); ++c)
            out[c] = centre[c];
        if (c - left <= minLength)
            for (int k = left + 1; k < c; ++k) out[k] = Rejected;
        x = c;
    }
    return out;
}

// A faint line that drifts, breaks and brightens, over noise.
template <class T>
void Line(QelImage<T>& image, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    const QelRoDRef& rod = image.GetRoD();
    double centre = rod.BeginY() + (rod.EndY() - rod.BeginY()) / 2.0;
    for (int x = rod.BeginX(); x <= rod.EndX(); ++x) {
        centre += (unit(gen) - 0.5) * 3;
        const double height = unit(gen) < 0.15 ? 0 : 40 + 160 * unit(gen);
        for (int y = rod.BeginY(); y <= rod.EndY(); ++y) {
            const double d = (y - centre) / 1.5;
            image(x, y, 0, 0, 0) =
                static_cast<T>(std::floor(30 * unit(gen) + height * std::exp(-0.5 * d * d)));
        }
    }
}

TYPED_TEST(HysteresisCoGYPosition, AgreesWithThePhasesWrittenPlainly) {
    using T = TypeParam;
    // Wider than a block of columns, and a cut of a larger image.
    QelImage<T> big(QelRect{-5, -3, 0, 0, 700, 40, 0, 0}, 1, T{0});
    Line(big, 7);
    const QelImage<T> image = big.Cut(QelRect{-2, -1, 0, 0, 650, 38, 0, 0});
    const struct {
        double low, high;
        int halfWidth, minLength;
    } rules[] = {
        {60, 150, 4, 3}, {40, 120, 2, 1}, {80, 190, 10, 8}, {60, 150, 0, 2}, {30, 60, 40, 20}};
    for (const auto& k : rules) {
        const T low = static_cast<T>(k.low), high = static_cast<T>(k.high);
        QelImage<QelBool> expectedMask(image.GetRoD(), 1, false);
        const std::vector<double> expected =
            Reference(image, low, high, k.halfWidth, k.minLength, expectedMask);
        const Outcome o = Hysteresis(image, k.low, k.high, k.halfWidth, k.minLength);
        EXPECT_EQ(Bits(o.values), Bits(expected)) << k.low << " " << k.high;
        EXPECT_EQ(o.mask, Read(expectedMask)) << k.low << " " << k.high;
    }
}

}  // namespace
