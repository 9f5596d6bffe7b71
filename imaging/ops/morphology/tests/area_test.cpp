/*
 * Tests the area operators and the value dilation. The area operators grow a region from each
 * pixel through the connectivity's offsets. At each step they take the highest border value
 * (dilation and sum-max) or the lowest (erosion and sum-min). The value dilation spreads each
 * masked pixel's value over a ball reached through masked neighbours. Hand-traced rows pin down
 * start values, tie order, NaN handling and refusal messages. Random images with distinct values
 * are then compared with two per-pixel references, a std::priority_queue flood and a walk over
 * coordinates.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <queue>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/ops/morphology/area.h"
#include "imaging/ops/morphology/tests/morph_test_util.h"
#include "imaging/testing/image_test_util.h"

namespace {

using morph_test::Same;
using qel_test::Image;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;

// A connectivity over x from -1 to 1.
QelImage<QelBool> AlongX(bool left, bool origin, bool right) {
    // The last two arguments put the first entry at x = -1, so the middle argument is the origin's
    // bit.
    return Image<QelBool>(3, 1, 1, {left, origin, right}, -1, 0);
}

// Traced for the dilation with area 2: from 5 the flood takes 5, then its only neighbour 1, giving
// 5; from 1 it takes 1, then the higher neighbour 9, giving 9; from 9 it takes 9, then 1, giving
// 9.
TEST(QelAreaMorphology, RowFloods) {
    const auto row = Row<QelByte>({5, 1, 9});
    const auto both = AlongX(true, false, true);
    EXPECT_EQ(Read(QelDilateArea(row, 2, both)), (qel_test::Pixels<QelByte>{5, 9, 9}));
    EXPECT_EQ(Read(QelErodeArea(row, 2, both)), (qel_test::Pixels<QelByte>{1, 1, 1}));
    // The sums add the same two pixels the dilation took: 5 + 1 = 6, 1 + 9 = 10, 9 + 1 = 10.
    EXPECT_EQ(Read(QelSumMaxArea(row, 2, both)), (qel_test::Pixels<QelLong>{6, 10, 10}));
    // Taking the lower neighbour instead: 5 + 1 = 6, 1 + 5 = 6, and from 9 only the 1 is adjacent,
    // so 9 + 1 = 10.
    EXPECT_EQ(Read(QelSumMinArea(row, 2, both)), (qel_test::Pixels<QelLong>{6, 6, 10}));

    // area 1: the input; area <= 0: the start values; more than the row: the whole row.
    EXPECT_EQ(Read(QelDilateArea(row, 1, both)), Read(row));
    // Area 1 takes just the start pixel, so the sum is the input widened to QelLong.
    EXPECT_EQ(Read(QelSumMinArea(row, 1, both)), (qel_test::Pixels<QelLong>{5, 1, 9}));
    // With area 0 no pixel is taken and each output is the start value: 0 for byte dilation and
    // sums, 255 for byte erosion.
    EXPECT_EQ(Read(QelDilateArea(row, 0, both)), (qel_test::Pixels<QelByte>{0, 0, 0}));
    EXPECT_EQ(Read(QelErodeArea(row, -4, both)), (qel_test::Pixels<QelByte>{255, 255, 255}));
    EXPECT_EQ(Read(QelSumMaxArea(row, 0, both)), (qel_test::Pixels<QelLong>{0, 0, 0}));
    // Area 50 exceeds the three pixels, so every flood covers the row and sums to 5 + 1 + 9 = 15.
    EXPECT_EQ(Read(QelSumMaxArea(row, 50, both)), (qel_test::Pixels<QelLong>{15, 15, 15}));
    // For shorts the erosion's start value is the type's maximum, 32767.
    EXPECT_EQ(Read(QelErodeArea(Row<QelShort>({5, -1, 9}), 0, both)),
              (qel_test::Pixels<QelShort>{32767, 32767, 32767}));
    // For doubles the dilation starts from the lowest finite double, not from negative infinity.
    EXPECT_EQ(Read(QelDilateArea(Row<QelReal>({5, -1, 9}), -1, both)),
              (qel_test::Pixels<QelReal>(3, -1.7976931348623157e308)));

    // Only the origin: every flood stops at its start pixel.
    EXPECT_EQ(Read(QelSumMaxArea(row, 3, AlongX(false, true, false))),
              (qel_test::Pixels<QelLong>{5, 1, 9}));
    // Not reflected: only x + 1 is a neighbour, the last pixel keeps its value.
    EXPECT_EQ(Read(QelDilateArea(Row<QelLong>({4, 8, 2, 7, 1}), 2, AlongX(false, true, true))),
              (qel_test::Pixels<QelLong>{8, 8, 7, 7, 1}));
}

// From the 0 in the middle both 5s join the border, the left one first; under the heap's tie
// rule (an entry rises only above a strictly lower parent) the earlier 5 is taken first, so the
// third pixel taken is the other 5 and the flood never reaches the 9.
TEST(QelAreaMorphology, EqualBorderPixelsAreTakenInArrivalOrder) {
    const auto row = Row<QelShort>({0, 5, 0, 5, 9});
    const auto both = AlongX(true, false, true);
    // From x = 2 the flood takes the 0, then the 5 at x = 1, which queues the 0 at x = 0; the
    // third take is the 5 at x = 3 ahead of that 0, so the maximum is 5.
    EXPECT_EQ(QelDilateArea(row, 3, both)(2, 0, 0, 0, 0), 5);
    // The same three pixels on bytes: 0 + 5 + 5 = 10.
    EXPECT_EQ(QelSumMaxArea(Row<QelByte>({0, 5, 0, 5, 9}), 3, both)(2, 0, 0, 0, 0), 10);
    // Taking the 5 at x = 3 queues the 9, so the fourth take is the 9 ahead of the 0 at x = 0.
    EXPECT_EQ(QelDilateArea(row, 4, both)(2, 0, 0, 0, 0), 9);
}

// NaN orders below every number: the dilation takes it last and never returns it, the erosion
// takes it first and returns it.
TEST(QelAreaMorphology, NaNIsTheLeastKey) {
    const double inf = std::numeric_limits<double>::infinity();
    const auto row = Row<QelReal>({qel_test::NaN, 3, qel_test::NaN, -inf, 2});
    const auto both = AlongX(true, false, true);
    // Area 3 from the NaN at x = 0 takes the NaN, then 3, then the NaN at x = 2, and the result is
    // 3.
    const auto d = Read(QelDilateArea(row, 3, both));
    EXPECT_EQ(d[0], 3.0);
    EXPECT_EQ(d[2], 3.0);  // 3 and 2 both border the NaN; the 3 came first
    EXPECT_EQ(d[3], 2.0);  // -inf, then 2 and the NaN: 2 before the NaN
    // Area 2, lowest first: from the 3 at x = 1 both neighbours are NaN, one is taken and the
    // result is NaN; from the 2 at x = 4 the flood takes -inf.
    const auto e = Read(QelErodeArea(row, 2, both));
    EXPECT_TRUE(std::isnan(e[1]));
    EXPECT_EQ(e[4], -inf);
    // A flood of NaN alone keeps the start value.
    EXPECT_EQ(Read(QelDilateArea(Row<QelReal>({qel_test::NaN}), 1, both))[0],
              -1.7976931348623157e308);
}

TEST(QelAreaMorphology, Refusals) {
    const auto row = Row<QelByte>({1, 2});
    // A one-pixel connectivity set at x = 1, so its region does not contain the origin.
    const auto notOrigin = Image<QelBool>(1, 1, 1, {1}, 1, 0);
    // A connectivity whose region covers the origin but has two channels, all true.
    const QelImage<QelBool> twoChannels(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 2, true);
    const std::string message =
        "QelDilateArea: Dimensions of the connectivity image are not allowed";
    // All four operators refuse both shapes with the same message, which names QelDilateArea even
    // for the others.
    for (const QelImage<QelBool>* con : {&notOrigin, &twoChannels}) {
        EXPECT_EQ(ThrownMessage([&] { QelDilateArea(row, 2, *con); }), message);
        EXPECT_EQ(ThrownMessage([&] { QelErodeArea(Row<QelReal>({1}), 2, *con); }), message);
        EXPECT_EQ(ThrownMessage([&] { QelSumMaxArea(row, 2, *con); }), message);
        EXPECT_EQ(ThrownMessage([&] { QelSumMinArea(row, 2, *con); }), message);
    }
    // The connectivity is checked before the input.
    EXPECT_EQ(ThrownMessage([&] { QelDilateArea(QelImage<QelShort>(), 2, notOrigin); }), message);
    // With a valid connectivity, an empty input fails when the raster is built, before any flood.
    EXPECT_EQ(ThrownMessage([] { QelErodeArea(QelImage<QelShort>(), 2, QelCon8); }),
              "QelRaster: It is not allowed create a framed raster with an empty RoD");
    // A connectivity with an accepted shape but no set pixel fails when its pixels are turned into
    // offsets; the message is compared verbatim.
    EXPECT_EQ(ThrownMessage([&] { QelSumMinArea(row, 2, AlongX(false, false, false)); }),
              "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener como "
              "mínimo un pixel");
}

// Reference: per pixel and channel, a flood over coordinates with a std::priority_queue. The
// images have distinct values, so no tie rule is involved.
template <class T, class Acc>
QelImage<Acc> Reference(const QelImage<T>& image, int area, const QelImage<QelBool>& con,
                        bool highest, bool sum) {
    // A coordinate on the four axes; the channel is held by the enclosing loop.
    struct P {
        int x, y, z, t;
    };
    // Every set pixel of the connectivity becomes an offset, the origin included; the origin
    // offset leads back to a pixel already taken and is skipped.
    std::vector<P> offsets;
    const QelRect cb = con.GetRoD().Rect();
    for (int t = cb.BeginT; t <= cb.EndT; ++t)
        for (int z = cb.BeginZ; z <= cb.EndZ; ++z)
            for (int y = cb.BeginY; y <= cb.EndY; ++y)
                for (int x = cb.BeginX; x <= cb.EndX; ++x)
                    if (con(x, y, z, t, 0)) offsets.push_back({x, y, z, t});
    // The output has the input's region and channel count and stays zero until each pixel is
    // written.
    const QelRect r = image.GetRoD().Rect();
    QelImage<Acc> out(r, image.GetCSz(), Acc{});
    const auto in = [&](const P& p) {
        return p.x >= r.BeginX && p.x <= r.EndX && p.y >= r.BeginY && p.y <= r.EndY &&
               p.z >= r.BeginZ && p.z <= r.EndZ && p.t >= r.BeginT && p.t <= r.EndT;
    };
    for (int c = 0; c < image.GetCSz(); ++c)
        for (int t = r.BeginT; t <= r.EndT; ++t)
            for (int z = r.BeginZ; z <= r.EndZ; ++z)
                for (int y = r.BeginY; y <= r.EndY; ++y)
                    for (int x = r.BeginX; x <= r.EndX; ++x) {
                        const auto value = [&](const P& p) { return image(p.x, p.y, p.z, p.t, c); };
                        // std::priority_queue keeps on top the element that compares greatest
                        // under this predicate. With highest, less-than puts the largest value on
                        // top; otherwise the smallest. Distinct input values keep its tie
                        // behaviour out of the result.
                        const auto later = [&](const P& a, const P& b) {
                            return highest ? value(a) < value(b) : value(a) > value(b);
                        };
                        std::priority_queue<P, std::vector<P>, decltype(later)> heap(later);
                        std::vector<std::vector<int>> seen;
                        // Keys of pixels already queued, searched linearly, so a pixel enters the
                        // heap at most once per flood.
                        std::vector<std::uint64_t> taken;
                        // Packs the offset from the region's start into one number: x in steps of
                        // 1, y of 4096, z of 4096 * 64 and t of 4096 * 64 * 64. Keys stay distinct
                        // while x spans under 4096 and y and z under 64, which every box here
                        // does. A pixel at (2, 1, 0, 0) past the start gets 1 * 4096 + 2 = 4098.
                        const auto key = [&](const P& p) {
                            return ((std::uint64_t(p.t - r.BeginT) * 64 + (p.z - r.BeginZ)) * 64 +
                                    (p.y - r.BeginY)) *
                                       4096 +
                                   (p.x - r.BeginX);
                        };
                        // The start pixel is marked before the loop, so no neighbour queues it
                        // again.
                        taken.push_back(key({x, y, z, t}));
                        heap.push({x, y, z, t});
                        std::int64_t acc = 0;
                        // The same start values the operators give for an area of 0 or less: the
                        // type's lowest for a maximum, its maximum for a minimum.
                        T best = highest ? std::numeric_limits<T>::lowest()
                                         : std::numeric_limits<T>::max();
                        // At most area pixels are taken, and the loop also ends once the reachable
                        // set is exhausted.
                        for (int n = 0; n < area && !heap.empty(); ++n) {
                            const P q = heap.top();
                            heap.pop();
                            acc += value(q);
                            // The comparison is strict, so a NaN, for which both tests are false,
                            // never replaces best.
                            if (highest ? value(q) > best : value(q) < best) best = value(q);
                            for (const P& o : offsets) {
                                const P nb{q.x + o.x, q.y + o.y, q.z + o.z, q.t + o.t};
                                if (!in(nb) || std::count(taken.begin(), taken.end(), key(nb)))
                                    continue;
                                taken.push_back(key(nb));
                                heap.push(nb);
                            }
                        }
                        // The sum is held in 64 bits and passed through 32 unsigned bits before
                        // conversion. Byte floods of at most 300 pixels sum to at most 76500, so
                        // nothing is cut here.
                        out(x, y, z, t, c) = sum ? static_cast<Acc>(static_cast<std::uint32_t>(acc))
                                                 : static_cast<Acc>(best);
                    }
    return out;
}

// Distinct values in a shuffled order over a box.
template <class T>
QelImage<T> Distinct(const QelRect& box, int c, unsigned seed, double scale = 1, double base = 0) {
    // The pixel count of the box times the channel count.
    const std::size_t n = std::size_t(box.EndX - box.BeginX + 1) * (box.EndY - box.BeginY + 1) *
                          (box.EndZ - box.BeginZ + 1) * (box.EndT - box.BeginT + 1) * c;
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    // A permutation of 0 .. n - 1 shuffled by a seeded Mersenne Twister, so a seed gives the same
    // image on every run.
    std::shuffle(order.begin(), order.end(), std::mt19937(seed));
    qel_test::Pixels<T> pixels(n);
    // Each value is base + scale * index, so values are distinct while the type can hold them;
    // shorts with scale 3 and base -700 run from -700 upward in steps of 3.
    for (std::size_t i = 0; i < n; ++i) pixels[i] = static_cast<T>(base + scale * double(order[i]));
    return Image<T>(box, c, pixels);
}

TEST(QelAreaMorphology, RandomImagesAgainstAPriorityQueueFlood) {
    // A 4-axis connectivity with a lopsided reach, besides the plane's 8-neighbourhood.
    std::vector<unsigned char> bits(81, 0);
    // The 81 bits are the 3^4 cells of the region below, and index 40 is its centre, the origin.
    for (int i : {40, 41, 43, 49, 13, 67, 31, 80}) bits[i] = 1;  // origin, +x, +y... and far ones
    const QelImage<QelBool> reach(QelRect{-1, -1, -1, -1, 1, 1, 1, 1}, 1,
                                  reinterpret_cast<const bool*>(bits.data()));
    struct Case {
        QelRect box;
        int channels;
        const QelImage<QelBool>* con;
    };
    // A plane under QelCon8, a four-axis box with two channels under reach, and a plane under
    // QelCon4.
    const Case cases[] = {{QelRect{-3, 2, 0, 0, 13, 10, 0, 0}, 1, &QelCon8},
                          {QelRect{1, -2, -1, 0, 5, 2, 1, 1}, 2, &reach},
                          {QelRect{0, 0, 0, 0, 15, 7, 0, 0}, 1, &QelCon4}};
    // Areas from 1 up to 400, which exceeds the pixel count of each box's channel.
    for (const Case& k : cases)
        for (int area : {1, 2, 5, 17, 400}) {
            SCOPED_TRACE(::testing::Message() << "area " << area << ", " << k.channels << " ch");
            // The seed follows the area, so each area sees a different arrangement.
            const auto s = Distinct<QelShort>(k.box, k.channels, area, 3, -700);
            EXPECT_TRUE(Same(QelDilateArea(s, area, *k.con),
                             Reference<QelShort, QelShort>(s, area, *k.con, true, false)));
            EXPECT_TRUE(Same(QelErodeArea(s, area, *k.con),
                             Reference<QelShort, QelShort>(s, area, *k.con, false, false)));
            // The negative scale makes the doubles fall from 11 as the shuffled index rises, in
            // non-integral steps.
            const auto d = Distinct<QelReal>(k.box, k.channels, area + 1, -0.37, 11);
            EXPECT_TRUE(Same(QelDilateArea(d, area, *k.con),
                             Reference<QelReal, QelReal>(d, area, *k.con, true, false)));
            EXPECT_TRUE(Same(QelErodeArea(d, area, *k.con),
                             Reference<QelReal, QelReal>(d, area, *k.con, false, false)));
            // Longs fall from 1e8 in steps of 1e6 and reach below zero.
            const auto l = Distinct<QelLong>(k.box, k.channels, area + 2, -1e6, 1e8);
            EXPECT_TRUE(Same(QelErodeArea(l, area, *k.con),
                             Reference<QelLong, QelLong>(l, area, *k.con, false, false)));
        }
    // Bytes: 256 distinct values, sums of the floods too; a cut view of a larger image.
    const auto big = Distinct<QelByte>(QelRect{0, 0, 0, 0, 15, 15, 0, 0}, 1, 9);
    // The cut shares pixels with big but has a smaller region; the reference reads only that
    // region, so floods in the view must stay inside it.
    const auto cut = big.Cut(QelRect{2, 1, 0, 0, 13, 14, 0, 0});
    for (int area : {1, 3, 9, 300}) {
        SCOPED_TRACE(::testing::Message() << "byte area " << area);
        for (const QelImage<QelByte>* b : {&big, &cut}) {
            EXPECT_TRUE(Same(QelSumMaxArea(*b, area, QelCon8),
                             Reference<QelByte, QelLong>(*b, area, QelCon8, true, true)));
            EXPECT_TRUE(Same(QelSumMinArea(*b, area, QelCon4),
                             Reference<QelByte, QelLong>(*b, area, QelCon4, false, true)));
            EXPECT_TRUE(Same(QelDilateArea(*b, area, QelCon4),
                             Reference<QelByte, QelByte>(*b, area, QelCon4, true, false)));
        }
    }
}

// Each channel floods by itself, also in a channel view, with plateaus and ties.
TEST(QelAreaMorphology, ChannelsAreFloodedAlone) {
    // There is no reference here: each channel of the whole-image result is compared with the
    // result on that channel's one-channel view.
    const auto image = morph_test::RandomImage<QelReal>(QelRect{0, 0, 0, 0, 12, 9, 1, 0}, 3, 5);
    const auto bools = morph_test::RandomImage<QelBool>(QelRect{0, 0, 0, 0, 12, 9, 1, 0}, 2, 6);
    const auto all = QelDilateArea(image, 6, QelCon8);
    const auto allBools = QelErodeArea(bools, 4, QelCon4);
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(Same(all.Channel(c), QelDilateArea(image.Channel(c), 6, QelCon8)));
        if (c < 2) {
            // The bool image has only two channels, hence the guard.
            EXPECT_TRUE(Same(allBools.Channel(c), QelErodeArea(bools.Channel(c), 4, QelCon4)));
        }
    }
}

}  // namespace

namespace {

// A breadth-first reference of the value dilation over coordinates.
template <class T>
QelImage<T> ValueReference(const QelImage<T>& image, const QelImage<QelBool>& mask,
                           const std::vector<std::array<int, 4>>& offsets) {
    const QelRect r = image.GetRoD().Rect();
    // Starting from a copy keeps unmasked and unreached pixels at their input value.
    QelImage<T> out = QelCopy(image);
    const auto in = [&](const std::array<int, 4>& p) {
        return p[0] >= r.BeginX && p[0] <= r.EndX && p[1] >= r.BeginY && p[1] <= r.EndY &&
               p[2] >= r.BeginZ && p[2] <= r.EndZ && p[3] >= r.BeginT && p[3] <= r.EndT;
    };
    for (int c = 0; c < image.GetCSz(); ++c)
        for (int t = r.BeginT; t <= r.EndT; ++t)
            for (int z = r.BeginZ; z <= r.EndZ; ++z)
                for (int y = r.BeginY; y <= r.EndY; ++y)
                    for (int x = r.BeginX; x <= r.EndX; ++x) {
                        // Unmasked pixels spread nothing, and the neighbour test below never
                        // enters them either.
                        if (!mask(x, y, z, t, c)) continue;
                        const T v = image(x, y, z, t, c);
                        // A value v reaches pixels within distance v - 1, so a 3 reaches two
                        // pixels each way. Values of 1 or less reach nothing, since every
                        // neighbour is at least 1 away. For NaN the radius test is false, so the
                        // walk goes on, but o2 < v never writes.
                        const double radius = double(v) - 1.0;
                        std::vector<std::array<int, 4>> seen{{x, y, z, t}}, todo{{x, y, z, t}};
                        while (!todo.empty()) {
                            const auto q = todo.back();
                            todo.pop_back();
                            for (const auto& o : offsets) {
                                const std::array<int, 4> nb{q[0] + o[0], q[1] + o[1], q[2] + o[2],
                                                            q[3] + o[3]};
                                if (!in(nb) || !mask(nb[0], nb[1], nb[2], nb[3], c) ||
                                    std::find(seen.begin(), seen.end(), nb) != seen.end())
                                    continue;
                                // The distance is Euclidean from the start pixel, not the length
                                // of the path walked.
                                const double d = std::sqrt(
                                    double((nb[0] - x) * (nb[0] - x) + (nb[1] - y) * (nb[1] - y) +
                                           (nb[2] - z) * (nb[2] - z) + (nb[3] - t) * (nb[3] - t)));
                                if (d > radius) continue;
                                seen.push_back(nb);
                                todo.push_back(nb);
                                T& o2 = out(nb[0], nb[1], nb[2], nb[3], c);
                                // Where balls overlap, the larger value is kept.
                                if (o2 < v) o2 = v;
                            }
                        }
                    }
    return out;
}

constexpr auto Mask = &morph_test::Bools;

TEST(QelValueDilation, RowsBallsAndMasks) {
    const auto row = Row<QelLong>({0, 0, 3, 0, 0, 0});
    const auto both = AlongX(true, false, true);
    const QelRect box{0, 0, 0, 0, 5, 0, 0, 0};
    // The 3 at x = 2 has radius 2, so x = 0 .. 4 become 3; x = 5 is at distance 3 and stays 0.
    EXPECT_EQ(Read(QelDilateValue(row, Mask(box, 1, {1, 1, 1, 1, 1, 1}), both)),
              (qel_test::Pixels<QelLong>{3, 3, 3, 3, 3, 0}));
    // The unmasked x = 3 keeps its 0 and cuts the walk, so x = 4 is never reached.
    EXPECT_EQ(Read(QelDilateValue(row, Mask(box, 1, {1, 1, 1, 0, 1, 1}), both)),
              (qel_test::Pixels<QelLong>{3, 3, 3, 0, 0, 0}));
    // Overlapping balls take the larger value; 1, negatives and NaN spread nothing.
    EXPECT_EQ(
        Read(QelDilateValue(Row<QelShort>({4, 0, 0, 2, 1, -5, 0}),
                            Mask(QelRect{0, 0, 0, 0, 6, 0, 0, 0}, 1, {1, 1, 1, 1, 1, 1, 1}), both)),
        (qel_test::Pixels<QelShort>{4, 4, 4, 4, 2, -5, 0}));
    // The 2.5 has radius 1.5 and reaches only x = 1 and x = 3; the NaN at x = 0 is two away and
    // keeps its value.
    const auto nan =
        Read(QelDilateValue(Row<QelReal>({qel_test::NaN, 0, 2.5, 0}),
                            Mask(QelRect{0, 0, 0, 0, 3, 0, 0, 0}, 1, {1, 1, 1, 1}), both));
    EXPECT_TRUE(std::isnan(nan[0]));
    EXPECT_EQ(nan[1], 2.5);
    EXPECT_EQ(nan[3], 2.5);
    // A flood of thousands of pixels (the queue chains and frees blocks): a disc of radius 39.
    QelImage<QelLong> plane(QelRect{0, 0, 0, 0, 89, 79, 0, 0}, 1, 0);
    // The value 40 gives radius 39 around (45, 40).
    plane(45, 40, 0, 0, 0) = 40;
    // The walk moves through four-neighbours, but distance is measured straight from the centre,
    // so the result is the disc checked below rather than a diamond.
    const auto disc = QelDilateValue(plane, QelImage<QelBool>(plane.GetRoD(), 1, true), QelCon4);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 90; ++x)
            ASSERT_EQ(disc(x, y, 0, 0, 0),
                      (x - 45) * (x - 45) + (y - 40) * (y - 40) <= 39 * 39 ? 40 : 0)
                << x << "," << y;
    // bool: radius 0, a copy.
    const auto bools = morph_test::RandomImage<QelBool>(QelRect{0, 0, 0, 0, 9, 6, 0, 0}, 1, 3);
    EXPECT_TRUE(
        Same(QelDilateValue(bools, QelImage<QelBool>(bools.GetRoD(), 1, true), QelCon8), bools));
}

TEST(QelValueDilation, RandomImagesAgainstABreadthFirstWalk) {
    // 6-neighbour connectivity in 3-D: the ball is measured over x, y and z.
    std::vector<unsigned char> bits(27, 0);
    // The six face neighbours of the centre cell 13 in a 3 x 3 x 3 box: 13 ± 1, ± 3 and ± 9.
    for (int i : {4, 10, 12, 14, 16, 22}) bits[i] = 1;
    const QelImage<QelBool> six(QelRect{-1, -1, -1, 0, 1, 1, 1, 0}, 1,
                                reinterpret_cast<const bool*>(bits.data()));
    // The same six offsets as coordinates, for the reference.
    const std::vector<std::array<int, 4>> sixOffsets = {{0, 0, -1, 0}, {0, -1, 0, 0}, {-1, 0, 0, 0},
                                                        {1, 0, 0, 0},  {0, 1, 0, 0},  {0, 0, 1, 0}};
    const QelRect box{-2, 1, 0, 0, 10, 9, 4, 0};
    std::mt19937 gen(17);
    for (int c : {1, 2}) {
        // The box holds 13 x 9 x 5 pixels, times the channels.
        const std::size_t n = std::size_t(13 * 9 * 5) * c;
        qel_test::Pixels<QelShort> pixels(n);
        std::vector<int> maskBits(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Values are mostly -1 .. 1, with about one draw in nine from -1 .. 5, so radii stay
            // small and many pixels spread nothing.
            pixels[i] = static_cast<QelShort>(gen() % 9 == 0 ? gen() % 7 : gen() % 3) - 1;
            // About four pixels in five are masked.
            maskBits[i] = gen() % 5 != 0;
        }
        const auto image = Image<QelShort>(box, c, pixels);
        const auto mask = Mask(box, c, maskBits);
        EXPECT_TRUE(
            Same(QelDilateValue(image, mask, six), ValueReference(image, mask, sixOffsets)));
    }
    // A plane under the 8-neighbourhood, doubles.
    const auto plane = Distinct<QelReal>(QelRect{0, 0, 0, 0, 15, 11, 0, 0}, 1, 4, 0.05, -2);
    const auto mask = Mask(plane.GetRoD().Rect(), 1, std::vector<int>(16 * 12, 1));
    std::vector<std::array<int, 4>> eight;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            if (x || y) eight.push_back({x, y, 0, 0});
    EXPECT_TRUE(Same(QelDilateValue(plane, mask, QelCon8), ValueReference(plane, mask, eight)));
}

TEST(QelValueDilation, Refusals) {
    const auto row = Row<QelByte>({1, 2, 3});
    const auto mask = Mask(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 1, {1, 1, 1});
    const auto notOrigin = Image<QelBool>(1, 1, 1, {1}, 1, 0);
    // The value dilation refuses a connectivity off the origin with the area operators' message.
    EXPECT_EQ(ThrownMessage([&] { QelDilateValue(row, mask, notOrigin); }),
              "QelDilateArea: Dimensions of the connectivity image are not allowed");
    const std::string maskMessage =
        "QelDilateValue: The mask must have the region and at least the channels of the image";
    // A mask shifted one pixel in x has a different region and is refused.
    EXPECT_EQ(ThrownMessage([&] {
                  QelDilateValue(row, Mask(QelRect{1, 0, 0, 0, 3, 0, 0, 0}, 1, {1, 1, 1}), QelCon8);
              }),
              maskMessage);
    // A two-channel input with a one-channel mask is refused.
    EXPECT_EQ(ThrownMessage([&] {
                  QelDilateValue(Row<QelByte>({1, 2, 3, 4}, 2),
                                 Mask(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 1, {1, 1}), QelCon8);
              }),
              maskMessage);
    // A mask with more channels than the image passes that check, and the call is expected to
    // throw the channel-range message instead.
    EXPECT_EQ(ThrownMessage([&] {
                  QelDilateValue(row, Mask(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 2, {1, 1, 1, 1, 1, 1}),
                                 QelCon8);
              }),
              "out of channel range");
    // An empty input and mask fail when the raster is built.
    EXPECT_EQ(
        ThrownMessage([] { QelDilateValue(QelImage<QelReal>(), QelImage<QelBool>(), QelCon8); }),
        "QelRaster: It is not allowed create a framed raster with an empty RoD");
    EXPECT_EQ(ThrownMessage([&] { QelDilateValue(row, mask, AlongX(false, false, false)); }),
              "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener como "
              "mínimo un pixel");
}

}  // namespace
