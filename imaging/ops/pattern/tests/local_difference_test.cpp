/*
 * Checks the minimum local difference operations against worked examples and against a plain
 * coordinate loop. For each result pixel, the operation takes the smallest distance between a's
 * pixel and b's pixels at the neighbourhood's true offsets. It can also run under a one-channel
 * mask, or write the winning offset into a two-channel displacement image. The result region is
 * the operands' intersection (cut by the mask, if any) shrunk by the neighbourhood box. Channel
 * counts are checked before the mask, and both before the neighbourhood. The displacement form
 * replaces its output after the box-shape check but before the channel-support and true-pixel
 * checks. Random cases run at one and at 32 tasks and must agree bit for bit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/pattern/local_difference.h"
#include "imaging/ops/pattern/tests/pattern_reference.h"
#include "imaging/testing/image_test_util.h"

namespace {

using namespace pattern_test;
using qel_test::Bounds;
using qel_test::Image;
using qel_test::PoolSize;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;

// Message expected when the neighbourhood has no true pixel, from the map and masked forms, and
// from an empty neighbourhood image.
const char* const kNoTruePixel =
    "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener como mínimo un "
    "pixel";

// One row of three offsets, dx = -1, 0, 1. With operands on x 0..2, the result region is begin 0 -
// (-1) = 1 and end 2 - 1 = 1, so a single result pixel at x = 1.
const QelImage<QelBool> kDiffAlongX = Neighbourhood(QelRect{-1, 0, 0, 0, 1, 0, 0, 0});

// The stdout lines of the failed tasks, and the message thrown.
std::pair<std::string, std::string> Failure(const std::function<void()>& f) {
    // Capture begins before the call, so the lines each failing task prints land in the first
    // string.
    testing::internal::CaptureStdout();
    const std::string message = ThrownMessage(f);
    return {testing::internal::GetCapturedStdout(), message};
}

// The displacement form's two channels, row by row.
std::vector<QelLong> Displacements(const QelImage<QelLong>& d) {
    // Channel 0 (dx) of every pixel comes first, then channel 1 (dy), which is the layout
    // PlainMinima builds in Expected::where.
    return Read(d);
}

template <class T>
void ExpectTheBestNeighbour() {
    using R = QelLocalDifferenceCost<T>;
    // At the one result pixel x = 1, a(1) = 20 is compared with b(0), b(1) and b(2), at dx = -1, 0
    // and +1.
    const auto a = Row<T>({10, 20, 30});
    QelImage<QelLong> where;
    // a(1) = 20 meets b(2) = 20.
    const auto b = Row<T>({30, 10, 20});
    // Distances are |20-30| = 10, |20-10| = 10 and |20-20| = 0, so the minimum is 0 at dx = +1.
    const auto map = QelMinLocalDifference<R>(a, b, kDiffAlongX);
    EXPECT_EQ(Bounds(map.GetRoD()), (std::vector<int>{1, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(Read(map), (qel_test::Pixels<R>{0}));
    // Given a displacement image, the overload still returns the same map.
    EXPECT_EQ(Read(QelMinLocalDifference<R>(a, b, kDiffAlongX, where)), (qel_test::Pixels<R>{0}));
    // The displacement image is reshaped to the map's region, so both index the same result
    // pixels.
    EXPECT_EQ(Bounds(where.GetRoD()), Bounds(map.GetRoD()));
    EXPECT_EQ(Displacements(where), (std::vector<QelLong>{1, 0}));
    // Two minima of 10: the first in sweep order wins.
    const auto tie = Row<T>({10, 99, 30});
    // Distances are 10, 79 and 10; the later 10 is not strictly smaller, so dx = -1 is kept.
    EXPECT_EQ(Read(QelMinLocalDifference<R>(a, tie, kDiffAlongX)), (qel_test::Pixels<R>{10}));
    EXPECT_EQ(Read(QelMinLocalDifference<R>(a, tie, kDiffAlongX, where)),
              (qel_test::Pixels<R>{10}));
    EXPECT_EQ(Displacements(where), (std::vector<QelLong>{-1, 0}));
}

TEST(MinLocalDifference, TheBestNeighbourAndItsDisplacement) {
    ExpectTheBestNeighbour<QelByte>();
    ExpectTheBestNeighbour<QelShort>();
    ExpectTheBestNeighbour<QelLong>();
    ExpectTheBestNeighbour<QelReal>();
}

TEST(MinLocalDifference, TheResultRegion) {
    // a spans x 0..9 and b spans x 2..11, so they intersect on x 2..9, y 0..9.
    const auto a = RandomImage<QelByte>(QelRect{0, 0, 0, 0, 9, 9, 0, 0}, 1, 1);
    const auto b = RandomImage<QelByte>(QelRect{2, 0, 0, 0, 11, 9, 0, 0}, 1, 2);
    const auto square = Neighbourhood(QelRect{-1, -1, 0, 0, 1, 1, 0, 0});
    const auto mask = QelImage<QelBool>(QelRect{0, 0, 0, 0, 20, 7, 0, 0}, 1, true);
    QelImage<QelLong> where;
    // The 3x3 box trims one pixel from each side: x 3..8, y 1..8.
    EXPECT_EQ(Bounds(QelMinLocalDifference<QelLong>(a, b, square).GetRoD()),
              (std::vector<int>{3, 1, 0, 0, 8, 8, 0, 0}));
    // The mask spans y 0..7, so the intersection ends at y 7 and the trimmed region at y 6.
    EXPECT_EQ(Bounds(QelMinLocalDifference<QelLong>(a, b, square, where).GetRoD()),
              (std::vector<int>{3, 1, 0, 0, 8, 8, 0, 0}));
    // The mask's region cuts too.
    EXPECT_EQ(Bounds(QelMinLocalDifferenceMask1<QelLong>(a, b, square, mask).GetRoD()),
              (std::vector<int>{3, 1, 0, 0, 8, 6, 0, 0}));
    // Apart, or a box longer than the intersection: empty, nothing thrown.
    const auto apart = RandomImage<QelByte>(QelRect{20, 0, 0, 0, 29, 9, 0, 0}, 1, 3);
    // The intersection of x 0..9 with x 20..29 has its begin past its end.
    EXPECT_TRUE(QelMinLocalDifference<QelLong>(a, apart, square).GetRoD().EmptyP());
    const auto wide = Neighbourhood(QelRect{-5, 0, 0, 0, 5, 0, 0, 0});
    // The box trims x 2..9 to begin 7 and end 4, which is empty.
    EXPECT_TRUE(QelMinLocalDifference<QelLong>(a, b, wide, where).GetRoD().EmptyP());
    EXPECT_TRUE(where.GetRoD().EmptyP());
    // Even an empty displacement result keeps its two channels.
    EXPECT_EQ(where.GetCSz(), 2);
}

TEST(MinLocalDifference, ChannelChecksAndTheTaskReports) {
    // Two tasks, so every task-level failure prints two lines.
    const PoolSize pool(2);
    const QelRect box{0, 0, 0, 0, 5, 3, 0, 0};
    const auto four = RandomImage<QelByte>(box, 4, 1), one = RandomImage<QelByte>(box, 1, 2);
    const auto three = RandomImage<QelByte>(box, 3, 3);
    const QelImage<QelBool> mask(box, 1, true), mask2(box, 2, true);
    const char* const unsupported =
        "QelMinLocalDifferece: it is only implemented for 1,2 and 3 channels";
    // Four channels are rejected inside each task. Each task reports to stdout and the first
    // message is rethrown.
    auto [out, message] = Failure([&] { QelMinLocalDifference<QelLong>(four, four, kDiffAlongX); });
    EXPECT_EQ(message, unsupported);
    EXPECT_EQ(out,
              "Error en CTask 0 de tipo CTaskMinLocalDifference<int, unsigned char>\n"
              "Error en CTask 1 de tipo CTaskMinLocalDifference<int, unsigned char>\n");
    std::tie(out, message) =
        Failure([&] { QelMinLocalDifferenceMask1<QelLong>(four, four, kDiffAlongX, mask); });
    EXPECT_EQ(message, unsupported);
    EXPECT_EQ(out,
              "Error en CTask 0 de tipo CTaskMinLocalDifferenceMask1<int, unsigned char>\n"
              "Error en CTask 1 de tipo CTaskMinLocalDifferenceMask1<int, unsigned char>\n");
    // The displacement form throws at once, having replaced its argument.
    QelImage<QelLong> where;
    // The displacement form rejects the channel count itself, so no task runs and nothing is
    // printed.
    std::tie(out, message) =
        Failure([&] { QelMinLocalDifference<QelLong>(four, four, kDiffAlongX, where); });
    EXPECT_EQ(message, unsupported);
    EXPECT_EQ(out, "");
    EXPECT_EQ(where.GetCSz(), 2);
    // It has already been resized to the result region: x 0..5 trimmed by dx -1..1 gives x 1..4, y
    // 0..3.
    EXPECT_EQ(Bounds(where.GetRoD()), (std::vector<int>{1, 0, 0, 0, 4, 3, 0, 0}));

    // The channel counts must agree first (before the mask and the neighbourhood).
    const QelImage<QelBool> none(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 2, false);
    const char* const differ =
        "QelMinLocalDifferece: it only allows images with the same number of channels";
    EXPECT_EQ(ThrownMessage([&] { QelMinLocalDifference<QelLong>(three, one, none); }), differ);
    EXPECT_EQ(ThrownMessage([&] { QelMinLocalDifference<QelLong>(three, one, none, where); }),
              differ);
    EXPECT_EQ(ThrownMessage([&] { QelMinLocalDifferenceMask1<QelLong>(three, one, none, mask2); }),
              "QelMinLocalDiffereceMask1: it only allows images with the same number of channels");
    // With equal channel counts, the two-channel mask is refused before the invalid neighbourhood
    // is looked at.
    EXPECT_EQ(
        ThrownMessage([&] { QelMinLocalDifferenceMask1<QelLong>(three, three, none, mask2); }),
        "QelMinLocalDiffereceMask1: it only allows image mask with one channel");
}

TEST(MinLocalDifference, ANeighbourhoodWithoutATruePixel) {
    const auto a = RandomImage<QelReal>(QelRect{0, 0, 0, 0, 5, 3, 0, 0}, 1, 1);
    const auto none = Neighbourhood(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, [](auto&) { return false; });
    const QelImage<QelBool> mask(a.GetRoD(), 1, true);
    EXPECT_EQ(ThrownMessage([&] { QelMinLocalDifference<QelReal>(a, a, none); }), kNoTruePixel);
    EXPECT_EQ(ThrownMessage([&] { QelMinLocalDifferenceMask1<QelReal>(a, a, none, mask); }),
              kNoTruePixel);
    // The vector list's own builder; the displacement is replaced by then.
    QelImage<QelLong> where;
    EXPECT_EQ(ThrownMessage([&] { QelMinLocalDifference<QelReal>(a, a, none, where); }),
              "QelDisplacementVectorArray::FromNonZeroPixels Un elemento estructurante ha de "
              "tener como mínimo un pixel");
    // Reshaped before the throw: x 0..5 and y 0..3 trimmed by the 3x3 box give x 1..4, y 1..2.
    EXPECT_EQ(Bounds(where.GetRoD()), (std::vector<int>{1, 1, 0, 0, 4, 2, 0, 0}));
    // An empty box is no true pixel either.
    const QelImage<QelBool> empty;
    EXPECT_EQ(ThrownMessage([&] { QelMinLocalDifference<QelReal>(a, a, empty); }), kNoTruePixel);
}

TEST(MinLocalDifference, NeighbourhoodsThatWouldReadOutsideAreRefused) {
    // a is smaller than b: a box without the origin would read a outside its region.
    const auto a = RandomImage<QelShort>(QelRect{0, 0, 0, 0, 4, 0, 0, 0}, 1, 1);
    // b is wider than a, so a's region bounds the result, and an offset that is not inside the box
    // around the origin would read a past its edge.
    const auto b = RandomImage<QelShort>(QelRect{-3, 0, 0, 0, 9, 0, 0, 0}, 1, 2);
    const QelImage<QelBool> mask(b.GetRoD(), 1, true);
    const auto right = Neighbourhood(QelRect{1, 0, 0, 0, 1, 0, 0, 0});
    // A two-channel neighbourhood is refused even though its box holds the origin.
    const QelImage<QelBool> two(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 2, true);
    for (const QelImage<QelBool>* n : {&right, &two}) {
        EXPECT_EQ(ThrownMessage([&] { QelMinLocalDifference<QelLong>(a, b, *n); }),
                  "QelMinLocalDifference: Dimensions of the neighbourhood image are not allowed");
        EXPECT_EQ(ThrownMessage([&] { QelMinLocalDifferenceMask1<QelLong>(a, b, *n, mask); }),
                  "QelMinLocalDifferenceMask1: Dimensions of the neighbourhood image are not "
                  "allowed");
        // Its 1-channel region at (7, 7) must survive. The shape check runs before the
        // displacement image is replaced, unlike the checks above.
        QelImage<QelLong> where(QelRect{7, 7, 0, 0, 7, 7, 0, 0}, 1, QelLong{5});
        EXPECT_EQ(ThrownMessage([&] { QelMinLocalDifference<QelLong>(a, b, *n, where); }),
                  "QelMinLocalDifference: Dimensions of the neighbourhood image are not allowed");
        EXPECT_EQ(Bounds(where.GetRoD()), (std::vector<int>{7, 7, 0, 0, 7, 7, 0, 0}));
        EXPECT_EQ(where.GetCSz(), 1);
    }
}

// The plain coordinate loop: every result pixel of the intersection shrunk by the box, every
// true neighbour in sweep order, the channels summed in order (32-bit wrapping for long), the
// first distance replaced by a strictly smaller one; 0 where the mask is false.
template <class R, class T>
struct Expected {
    // Expected per-pixel distances over the result region, in ForBox order, with 0 where the mask
    // is false.
    std::vector<R> map;
    // Only unmasked pixels push here. PlainMinima is called with a mask only for the map, never
    // for `where`.
    std::vector<QelLong> where;  // dx of every pixel, then dy of every pixel
};
template <class R, class T>
Expected<R, T> PlainMinima(const QelImage<T>& a, const QelImage<T>& b, const QelImage<QelBool>& n,
                           const QelImage<QelBool>* mask) {
    const QelRect nb = n.GetRoD().Rect();
    const QelRect ra = a.GetRoD().Rect(), rb = b.GetRoD().Rect();
    // Intersection of a and b on every axis. A begin past its end gives an empty region.
    QelRect in{std::max(ra.BeginX, rb.BeginX), std::max(ra.BeginY, rb.BeginY),
               std::max(ra.BeginZ, rb.BeginZ), std::max(ra.BeginT, rb.BeginT),
               std::min(ra.EndX, rb.EndX),     std::min(ra.EndY, rb.EndY),
               std::min(ra.EndZ, rb.EndZ),     std::min(ra.EndT, rb.EndT)};
    if (mask) {
        const QelRect rm = mask->GetRoD().Rect();
        in = {std::max(in.BeginX, rm.BeginX), std::max(in.BeginY, rm.BeginY),
              std::max(in.BeginZ, rm.BeginZ), std::max(in.BeginT, rm.BeginT),
              std::min(in.EndX, rm.EndX),     std::min(in.EndY, rm.EndY),
              std::min(in.EndZ, rm.EndZ),     std::min(in.EndT, rm.EndT)};
    }
    // Shrinking by the box makes p + d stay inside the intersection for every offset d in the box.
    const QelRect out{in.BeginX - nb.BeginX, in.BeginY - nb.BeginY, in.BeginZ - nb.BeginZ,
                      in.BeginT - nb.BeginT, in.EndX - nb.EndX,     in.EndY - nb.EndY,
                      in.EndZ - nb.EndZ,     in.EndT - nb.EndT};
    std::vector<Point> ds;
    // The true offsets are collected once, in ForBox order. This is the order that decides ties.
    ForBox(nb, [&](const Point& d) {
        if (n(d, 0)) ds.push_back(d);
    });
    Expected<R, T> e;
    std::vector<QelLong> dy;
    ForBox(out, [&](const Point& p) {
        // Masked-off pixels give 0 and are skipped for displacement.
        if (mask && !(*mask)(p, 0)) {
            e.map.push_back(R(0));
            return;
        }
        R best{};
        std::size_t at = 0;
        for (std::size_t k = 0; k < ds.size(); ++k) {
            const Point q = Add(p, ds[k]);
            R d{};
            for (int c = 0; c < a.GetCSz(); ++c) {
                if constexpr (std::is_floating_point_v<R>) {
                    // fabs of a NaN difference is NaN, and so is any sum containing it.
                    const R t = std::fabs(a(p, c) - b(q, c));
                    d = c == 0 ? t : d + t;
                } else {
                    // Integer types are subtracted in 32 bits with wraparound. For example, 7 - 9
                    // gives 0xFFFFFFFE, which is -2 as int32, so t = 0 - diff = 2. INT32_MIN has
                    // no positive counterpart and stays as it is.
                    const std::uint32_t diff =
                        std::uint32_t(std::int64_t(a(p, c))) - std::uint32_t(std::int64_t(b(q, c)));
                    const std::uint32_t t = std::int32_t(diff) < 0 ? 0u - diff : diff;
                    // The channel sum also wraps in 32 bits before it is converted to R.
                    d = R(std::uint32_t(d) + t);
                }
            }
            // The first neighbour always sets best. After that, only a strictly smaller distance
            // replaces it, so ties keep the earlier offset, and a NaN neither replaces nor is
            // replaced, since every comparison with it is false.
            if (k == 0 || d < best) best = d, at = k;
        }
        e.map.push_back(best);
        e.where.push_back(ds[at].x);
        dy.push_back(ds[at].y);
    });
    // The dy values go after all dx values, giving channel-major order.
    e.where.insert(e.where.end(), dy.begin(), dy.end());
    return e;
}

// Random images of the type: the full range of the integers (long differences wrap), doubles
// from a few values so that ties exist, with NaN sprinkled in.
template <class T>
QelImage<T> Operand(const QelRect& box, int channels, unsigned seed) {
    auto image = RandomImage<T>(box, channels, seed, std::is_floating_point_v<T> ? 7 : 0);
    if constexpr (std::is_floating_point_v<T>) {
        // A separate generator with the same seed makes roughly one pixel in 13, per channel, NaN.
        std::mt19937 gen(seed);
        for (int c = 0; c < channels; ++c)
            ForBox(box, [&](const Point& p) {
                if (gen() % 13 == 0) image(p, c) = qel_test::NaN;
            });
    }
    return image;
}

template <class T>
void ExpectThePlainLoop() {
    using R = QelLocalDifferenceCost<T>;
    struct Case {
        QelRect a, b, n;
        int channels;
    };
    // The boxes cover offset regions, a 3D neighbourhood and one to three channels.
    const Case cases[] = {
        {{0, 0, 0, 0, 40, 12, 0, 0}, {0, 0, 0, 0, 40, 12, 0, 0}, {-1, -1, 0, 0, 1, 1, 0, 0}, 1},
        {{-5, 2, 0, 0, 30, 11, 0, 0}, {-3, 0, 0, 0, 33, 9, 0, 0}, {-2, -1, 0, 0, 2, 0, 0, 0}, 2},
        {{0, 0, 0, 0, 17, 6, 0, 0}, {1, 1, 0, 0, 19, 7, 0, 0}, {0, 0, 0, 0, 3, 2, 0, 0}, 3},
        {{0, 0, 0, 0, 9, 5, 3, 0}, {0, 0, 0, 0, 9, 5, 3, 0}, {-1, 0, -1, 0, 0, 1, 1, 0}, 2},
        // Rows longer than a block, one neighbour at the origin.
        {{0, 0, 0, 0, 1300, 2, 0, 0}, {-9, 0, 0, 0, 1290, 2, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 1},
        {{0, 0, 0, 0, 1100, 3, 0, 0}, {0, 0, 0, 0, 1100, 3, 0, 0}, {-3, -1, 0, 0, 3, 1, 0, 0}, 3},
    };
    // Bit patterns of the map and masked results, per case, for each task count.
    std::vector<std::vector<std::uint64_t>> results[2];
    for (int round = 0; round < 2; ++round) {
        const PoolSize pool(round == 0 ? 1 : 32);
        // The seed restarts each round, so both rounds build identical images, neighbourhoods and
        // masks.
        unsigned seed = 11;
        for (const Case& k : cases) {
            const auto a = Operand<T>(k.a, k.channels, seed++);
            const auto b = Operand<T>(k.b, k.channels, seed++);
            std::mt19937 gen(seed++);
            // About two thirds of the box true, the origin always.
            const auto n = Neighbourhood(k.n, [&](const Point& d) {
                // Keeping the origin true means the neighbourhood always has a true pixel inside a
                // box around the origin, so no case is refused.
                return (d.x == 0 && d.y == 0 && d.z == 0) || gen() % 3 != 0;
            });
            const auto mask = RandomImage<QelBool>(k.a, 1, seed++);
            const auto map = [&] { return QelMinLocalDifference<R>(a, b, n); };
            const auto masked = [&] { return QelMinLocalDifferenceMask1<R>(a, b, n, mask); };
            // Values are compared through their double bit pattern, so NaN results compare equal
            // to NaN and every value must match exactly.
            const auto bits = [](const auto& image) {
                std::vector<std::uint64_t> v;
                for (auto x : Read(image)) v.push_back(std::bit_cast<std::uint64_t>(double(x)));
                return v;
            };
            results[round].push_back(bits(map()));
            results[round].push_back(bits(masked()));
            // The plain-loop checks run once, at one task. The 32-task round only records results,
            // for the final comparison.
            if (round == 1) continue;
            const std::string what = "case " + std::to_string(seed);
            const auto plain = PlainMinima<R>(a, b, n, nullptr);
            // The map is the second-to-last entry pushed; the masked result is the last.
            EXPECT_EQ(results[0][results[0].size() - 2], bits(Row<R>(plain.map))) << what;
            EXPECT_EQ(results[0].back(), bits(Row<R>(PlainMinima<R>(a, b, n, &mask).map))) << what;
            QelImage<QelLong> where;
            EXPECT_EQ(bits(QelMinLocalDifference<R>(a, b, n, where)), bits(Row<R>(plain.map)))
                << what;
            EXPECT_EQ(Read(where), plain.where) << what;
            qel_test::ExpectSameOnBothBuilds(what, map);
            qel_test::ExpectSameOnBothBuilds(what, masked);
            qel_test::ExpectSameOnBothBuilds(what, [&] {
                QelImage<QelLong> w;
                QelMinLocalDifference<R>(a, b, n, w);
                return w;
            });
        }
    }
    // Splitting the work across 32 tasks must not change a single bit.
    EXPECT_EQ(results[0], results[1]);
}

TEST(MinLocalDifference, ThreeFormsAreThePlainLoop) {
    ExpectThePlainLoop<QelByte>();
    ExpectThePlainLoop<QelShort>();
    ExpectThePlainLoop<QelLong>();
    ExpectThePlainLoop<QelReal>();
}

TEST(MinLocalDifference, NaNNeverReplacesTheMinimum) {
    using qel_test::NaN;
    const auto a = Row<QelReal>({0, 0, 0, 0});
    // At 1: the first neighbour is NaN and stays; at 2: NaN comes later and is passed over.
    const auto b = Row<QelReal>({NaN, 4, NaN, 5});
    // The result pixels are x 1 and x 2.
    const auto map = Read(QelMinLocalDifference<QelReal>(a, b, kDiffAlongX));
    ASSERT_EQ(map.size(), 2u);
    // At x 1 the neighbours are NaN, 4 and NaN. The first is NaN, and 4 < NaN is false, so NaN
    // stays.
    EXPECT_TRUE(std::isnan(map[0]));
    // At x 2 the neighbours are 4, NaN and 5. NaN < 4 and 5 < 4 are both false, so 4 stays.
    EXPECT_EQ(map[1], 4.0);
}

TEST(MinLocalDifference, ALongImageGivenAlsoAsTheDisplacement) {
    // a is replaced by the displacement image on the way; it is still read as given.
    const auto square = Neighbourhood(QelRect{-1, -1, 0, 0, 1, 1, 0, 0});
    const auto b = RandomImage<QelLong>(QelRect{0, 0, 0, 0, 12, 9, 0, 0}, 1, 2);
    auto a = RandomImage<QelLong>(QelRect{0, 0, 0, 0, 12, 9, 0, 0}, 1, 1);
    QelImage<QelLong> where;
    // The reference run uses a separate displacement image.
    const auto expected = Read(QelMinLocalDifference<QelLong>(a, b, square, where));
    const auto expectedWhere = Read(where);
    // Here a is both an input and the displacement output.
    EXPECT_EQ(Read(QelMinLocalDifference<QelLong>(a, b, square, a)), expected);
    EXPECT_EQ(Read(a), expectedWhere);
}

TEST(MinLocalDifference, LongDifferencesWrap) {
    // INT32_MAX - (-2) wraps to -2147483647, whose absolute value is 2147483647; -2^31 - 0 has
    // no positive value and stays -2^31, the smallest distance of all.
    const auto origin = Neighbourhood(QelRect{0, 0, 0, 0, 0, 0, 0, 0});
    // The last pixel gives |7 - 9| = 2.
    const auto a = Row<QelLong>({INT32_MAX, INT32_MIN, 7});
    const auto b = Row<QelLong>({-2, 0, 9});
    EXPECT_EQ(Read(QelMinLocalDifference<QelLong>(a, b, origin)),
              (qel_test::Pixels<QelLong>{2147483647, INT32_MIN, 2}));
}

}  // namespace
