/*
 * Checks the accumulating dilations with hand-worked rows, with random images compared against
 * definitions written out pixel by pixel, and with their refusal messages in order. QelDilateSum
 * and its Ex form are compared with ReferenceSum, and the median form is checked on one row and in
 * the refusals. QelDilateWMAcum is compared with ReferenceWMAcum, which divides each group maximum
 * by a distance penalty and takes the lower median in IEEE total order. QelDilateGradAcum is
 * checked on a row and against an inline definition. The random cases repeat at one and eight
 * threads, and with baseline vector code, through scoped helper objects.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "imaging/ops/morphology/accumulate.h"
#include "imaging/ops/morphology/element.h"
#include "imaging/ops/morphology/tests/morph_test_util.h"
#include "imaging/ops/morphology/tests/reference.h"
#include "imaging/ops/stats/extrema.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Image;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;

// Sums of double images are double, and every other pixel type, bool included, sums into 32-bit
// long.
template <class T>
using ResultOf = std::conditional_t<std::is_same_v<T, QelReal>, QelReal, QelLong>;

// A one-channel long element on box, with the values given in raster order.
QelImage<QelLong> Longs(const QelRect& box, const std::vector<QelLong>& values) {
    return QelImage<QelLong>(box, 1, values.data());
}

// The sums written from their definition: per position and group the largest of 0 and the
// values at x - b that exist, added in group order (32-bit sums wrap). ex: the whole input
// region, each positive pixel taken as (x, y, 0, 0); else the region every shift fits in.
template <class T>
QelImage<ResultOf<T>> ReferenceSum(const QelImage<T>& image, const QelImage<QelLong>& element,
                                   bool ex) {
    using R = ResultOf<T>;
    using A = std::conditional_t<std::is_same_v<R, QelReal>, QelReal, std::uint32_t>;
    using V = std::conditional_t<std::is_same_v<R, QelReal>, QelReal, std::int64_t>;
    const ref::Dense<T> in(image);
    const QelRect eb = element.GetRoD().Rect();
    struct Member {
        ref::Shift b;
        QelLong group;
    };
    std::vector<Member> members;
    // The largest positive grade: groups run from 1 to it, and a grade with no member still
    // counts, adding 0.
    QelLong groups = 0;
    for (int t = eb.BeginT; t <= eb.EndT; ++t)
        for (int z = eb.BeginZ; z <= eb.EndZ; ++z)
            for (int y = eb.BeginY; y <= eb.EndY; ++y)
                for (int x = eb.BeginX; x <= eb.EndX; ++x) {
                    const QelLong g = element(x, y, z, t, 0);
                    if (g <= 0) continue;
                    // In the Ex form the z and t of every shift are dropped, so an element off the
                    // z = 0 plane still reads within the pixel's own plane.
                    members.push_back({{x, y, ex ? 0 : z, ex ? 0 : t}, g});
                    groups = std::max(groups, g);
                }
    QelRect r = in.box;
    if (!ex) {
        // The plain region moves inward by the element's box; e.g. image x 0..4 and element x
        // -1..1 give x 1..3.
        r.BeginX += eb.EndX, r.BeginY += eb.EndY, r.BeginZ += eb.EndZ, r.BeginT += eb.EndT;
        r.EndX += eb.BeginX, r.EndY += eb.BeginY, r.EndZ += eb.BeginZ, r.EndT += eb.BeginT;
        // With no room for every shift, the result is an empty image with the input's channels.
        if (r.BeginX > r.EndX || r.BeginY > r.EndY || r.BeginZ > r.EndZ || r.BeginT > r.EndT)
            return QelImage<R>(QelRoDRef(new QelRoDRect()), image.GetCSz(), R(0));
    }
    QelImage<R> out(r, image.GetCSz(), R(0));
    for (int c = 0; c < image.GetCSz(); ++c)
        for (int t = r.BeginT; t <= r.EndT; ++t)
            for (int z = r.BeginZ; z <= r.EndZ; ++z)
                for (int y = r.BeginY; y <= r.EndY; ++y)
                    for (int x = r.BeginX; x <= r.EndX; ++x) {
                        // Integer sums wrap in 32 unsigned bits; e.g. two groups of 2147483647
                        // give 4294967294, read back as -2.
                        A sum = 0;
                        for (QelLong g = 1; g <= groups; ++g) {
                            // best starts at 0, so negative values and groups with no readable
                            // pixel add 0, and a NaN, never greater, is never taken.
                            V best = 0;
                            for (const Member& m : members) {
                                if (m.group != g) continue;
                                const ref::Shift& b = m.b;
                                // Only the Ex form can reach here with a shift outside the input,
                                // since the plain region keeps every shift inside.
                                if (!in.In(x - b.x, y - b.y, z - b.z, t - b.t)) continue;
                                const V v = static_cast<V>(const_cast<ref::Dense<T>&>(in).At(
                                    x - b.x, y - b.y, z - b.z, t - b.t, c));
                                if (v > best) best = v;
                            }
                            sum = sum + static_cast<A>(best);
                        }
                        out(x, y, z, t, c) = static_cast<R>(sum);
                    }
    return out;
}

// The facts of one row: element 1, 0, 2 on x -1..1 reads group 1 at x + 1 and group 2 at x - 1.
template <class T>
void CheckRow() {
    using R = ResultOf<T>;
    const auto row = Row<T>({1, 5, 2, 7, 3});
    const auto element = Longs(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, {1, 0, 2});
    const auto sum = QelDilateSum<R>(row, element);
    // The plain result keeps x 1..3, where both shifts land inside x 0..4.
    EXPECT_EQ(qel_test::Bounds(sum.GetRoD()), (std::vector<int>{1, 0, 0, 0, 3, 0, 0, 0}));
    // x = 1 adds row[2] = 2 and row[0] = 1 for 3, x = 2 adds 7 + 5 for 12, and x = 3 adds 3 + 2
    // for 5.
    EXPECT_EQ(Read(sum), (qel_test::Pixels<R>{3, 12, 5}));
    EXPECT_TRUE(morph_test::Same(QelDilateMedian<R>(row, element), sum));
    // The Ex form adds x = 0, reaching only 5 through group 1, and x = 4, reaching only 7 through
    // group 2.
    EXPECT_EQ(Read(QelDilateSumEx<R>(row, element)), (qel_test::Pixels<R>{5, 3, 12, 5, 7}));
}

TEST(QelDilateSum, RowOfEveryPixelType) {
    CheckRow<QelByte>();
    CheckRow<QelShort>();
    CheckRow<QelLong>();
    CheckRow<QelReal>();
    // Bool: the number of groups that reach a true pixel.
    const auto bits = morph_test::Bools(QelRect{0, 0, 0, 0, 4, 0, 0, 0}, 1, {1, 0, 1, 0, 0});
    const auto element = Longs(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, {1, 0, 2});
    // x = 1 reads x + 1 = 2 and x - 1 = 0, both true, giving 2; x = 3 reaches only the true pixel
    // at 2, giving 1.
    EXPECT_EQ(Read(QelDilateSumEx<QelLong>(bits, element)),
              (qel_test::Pixels<QelLong>{0, 2, 0, 1, 0}));
    EXPECT_EQ(Read(QelDilateSum<QelLong>(bits, element)), (qel_test::Pixels<QelLong>{2, 0, 1}));
}

TEST(QelDilateSum, NegativesNaNWrapAndEmptyResults) {
    // In the short row, x = 2 reads 7 and -5; the -5 adds 0, so the sum is 7.
    const auto element = Longs(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, {1, 0, 2});
    // Negative groups add 0.
    EXPECT_EQ(Read(QelDilateSum<QelLong>(Row<QelShort>({-1, -5, -2, 7, -3}), element)),
              (qel_test::Pixels<QelLong>{0, 7, 0}));
    EXPECT_EQ(Read(QelDilateSumEx<QelLong>(Row<QelLong>({-1, -5, -2}), element)),
              (qel_test::Pixels<QelLong>{0, 0, 0}));
    // A group of NaN adds 0; a NaN beside a number leaves the number.
    const double nan = qel_test::NaN;
    const auto twoOnes = Longs(QelRect{-1, 0, 0, 0, 0, 0, 0, 0}, {1, 1});
    // twoOnes puts both shifts in group 1 on x -1..0, so each x reads x and x + 1; x = 3 reads
    // -0.0 and NaN, and -0.0 is not above 0, giving 0.
    EXPECT_EQ(Read(QelDilateSum<QelReal>(Row<QelReal>({nan, nan, 4, nan, -0.0}), twoOnes)),
              (qel_test::Pixels<QelReal>{0, 4, 4, 0}));
    // 32-bit sums wrap.
    const QelLong big = std::numeric_limits<QelLong>::max();
    // big + big is 2^32 - 2, which wraps to -2.
    EXPECT_EQ(Read(QelDilateSum<QelLong>(Row<QelLong>({big, big, big}), element)),
              (qel_test::Pixels<QelLong>{-2}));
    // An element box wider than the image: no plain result, the Ex form sums what exists.
    const auto wide = Longs(QelRect{-3, 0, 0, 0, 3, 0, 0, 0}, {0, 0, 1, 0, 2, 0, 0});
    // The plain region would be x 3..-2 and is empty; in the Ex form x = 0 reads 9 through group 1
    // and x = 1 reads 4 through group 2.
    EXPECT_TRUE(QelDilateSum<QelLong>(Row<QelByte>({4, 9}), wide).GetRoD().EmptyP());
    EXPECT_EQ(Read(QelDilateSumEx<QelLong>(Row<QelByte>({4, 9}), wide)),
              (qel_test::Pixels<QelLong>{9, 4}));
    // A largest value below 1: the Ex form gives 0 everywhere.
    EXPECT_EQ(Read(QelDilateSumEx<QelLong>(Row<QelByte>({4, 9}),
                                           Longs(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, {0, -3}))),
              (qel_test::Pixels<QelLong>{0, 0}));
}

// Random images of every pixel type, of several shapes and channels, against the definition,
// at one and eight threads and on both builds; the Ex form equals the plain one inside its
// region; a one-group element is max(0, the grey dilation); channels alone give the same.
TEST(QelDilateSum, RandomImagesAgainstTheDefinition) {
    std::mt19937 gen(11);
    // Groups 1, 3 and 4 (2 missing), with pixels off the z = 0 plane and no origin.
    const QelRect ebox{-2, -1, 0, 0, 1, 2, 1, 0};
    std::vector<QelLong> values(32);
    // Grades 0..4 drawn at random; values[5] = 4 makes sure grade 4 occurs.
    for (auto& v : values) v = gen() % 5 == 2 ? 0 : QelLong(gen() % 5);
    values[5] = 4;
    const auto element = Longs(ebox, values);
    // flat takes the first 16 values onto a one-plane box with the same x and y extent.
    const auto flat = Longs(QelRect{-2, -1, 0, 0, 1, 2, 0, 0},
                            std::vector<QelLong>(values.begin(), values.begin() + 16));
    morph_test::ForEveryTypePoolSizeAndBuild(21, [&](auto tag, unsigned seed) {
        using T = typename decltype(tag)::type;
        using R = ResultOf<T>;
        for (const auto& [name, image] : morph_test::Inputs<T>(seed)) {
            SCOPED_TRACE(name);
            const auto sum = QelDilateSum<R>(image, element);
            EXPECT_TRUE(morph_test::Same(sum, ReferenceSum(image, element, false)));
            EXPECT_TRUE(morph_test::Same(QelDilateSumEx<R>(image, element),
                                         ReferenceSum(image, element, true)));
            const auto flatSum = QelDilateSum<R>(image, flat);
            const auto flatEx = QelDilateSumEx<R>(image, flat);
            // Cutting the Ex result needs a non-empty plain region.
            if (!flatSum.GetRoD().EmptyP()) {
                EXPECT_TRUE(morph_test::Same(flatEx.Cut(flatSum.GetRoD()), flatSum));
            }
            for (int c = 0; c < image.GetCSz(); ++c)
                EXPECT_TRUE(
                    morph_test::Same(QelDilateSum<R>(image.Channel(c), element), sum.Channel(c)));
        }
    });
    // One group: max(0, QelDilate) by the same pixels.
    const QelRect box{-2, -2, 0, 0, 2, 2, 0, 0};
    std::vector<int> bits(25);
    std::vector<QelLong> ones(25);
    // Each position is 1 or 0 in both the bool and the long element, so the long element has the
    // single group 1 on the bool element's true pixels.
    for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = int(ones[i] = gen() % 2);
    const auto image = morph_test::RandomImage<QelShort>(QelRect{0, 0, 0, 0, 40, 30, 0, 0}, 1, 3);
    const auto grey = QelDilate(image, morph_test::Bools(box, 1, bits));
    QelImage<QelLong> floored(grey.GetRoD(), 1, QelLong{0});
    for (int y = 0; y <= grey.GetRoD().EndY() - grey.GetRoD().BeginY(); ++y)
        for (int x = 0; x <= grey.GetRoD().EndX() - grey.GetRoD().BeginX(); ++x) {
            const int gx = grey.GetRoD().BeginX() + x, gy = grey.GetRoD().BeginY() + y;
            // The dilation floored at 0, which is what a sum whose only group adds max(0, group
            // maximum) gives.
            floored(gx, gy, 0, 0, 0) = std::max<QelLong>(0, grey(gx, gy, 0, 0, 0));
        }
    EXPECT_TRUE(morph_test::Same(QelDilateSum<QelLong>(image, Longs(box, ones)), floored));
}

TEST(QelDilateSum, ChecksInOrder) {
    const auto row = Row<QelByte>({1, 2, 3});
    const QelRect three{-1, 0, 0, 0, 1, 0, 0, 0};
    const QelImage<QelLong> twoChannels(three, 2, QelLong{1});
    const auto negative = Longs(three, {1, -1, 2});
    const auto zeros = Longs(three, {0, 0, 0});
    const QelImage<QelLong> none(QelRoDRef(new QelRoDRect()), 1, QelLong{0});
    const std::string m = " Multichannel structuring elements are not allowed";
    // Multichannel refusals carry the task names, while the negative-value refusals carry the
    // function names.
    EXPECT_EQ(ThrownMessage([&] { QelDilateSum<QelLong>(row, twoChannels); }),
              "CTaskDilateAcum:" + m);
    EXPECT_EQ(ThrownMessage([&] { QelDilateMedian<QelLong>(row, twoChannels); }),
              "CTaskDilateMedian:" + m);
    EXPECT_EQ(ThrownMessage([&] { QelDilateSumEx<QelLong>(row, twoChannels); }),
              "CTaskDilateAcumEx:" + m);
    EXPECT_EQ(ThrownMessage([&] { QelDilateSum<QelLong>(row, negative); }),
              "QelDilateSum: The structuring element has negative values");
    EXPECT_EQ(ThrownMessage([&] { QelDilateMedian<QelLong>(row, negative); }),
              "QelDilateMedian: The structuring element has negative values");
    // An all-zero element reaches the displacement value array, whose own message comes through
    // unchanged.
    EXPECT_EQ(
        ThrownMessage([&] { QelDilateSum<QelLong>(row, zeros); }),
        "QelDisplacementValueArray<PixT>::SymmetricFromNonZeroPixels Un elemento estructurante "
        "ha de tener como mínimo un pixel");
    // An empty element is refused; only the fact of a throw is checked.
    EXPECT_NE(ThrownMessage([&] { QelDilateSumEx<QelLong>(row, none); }), "(nothing thrown)");
    // The Ex form accepts a negative grade and leaves it out: x = 1 adds 3 and 1 to give 4, and
    // each edge reaches a single 2.
    EXPECT_EQ(Read(QelDilateSumEx<QelLong>(row, negative)), (qel_test::Pixels<QelLong>{2, 4, 2}));
}

// Weighted accumulation. Element on x -2..2: group 1 at -2, 2 at 0, 3 at 2, so the distances
// are 2, 0, 2 and every reference distance is 2; group 2 is divided by 1 + lambda.
TEST(QelDilateWMAcum, PenaltyAndMedians) {
    const auto element = Longs(QelRect{-2, 0, 0, 0, 2, 0, 0, 0}, {1, 0, 2, 0, 3});
    const auto row = Row<QelReal>({10, 1, 8, 3, 6, 2});
    // x = 2 reads 6, 8, 10 for groups 1..3; x = 3 reads 2, 3, 1.
    EXPECT_EQ(Read(QelDilateWMAcum(row, element, 1, 1.0)), (qel_test::Pixels<QelReal>{6, 1.5}));
    EXPECT_EQ(Read(QelDilateWMAcum2(row, element, 1)), (qel_test::Pixels<QelReal>{6, 1.5}));
    // lambda = 0, or h = 0 where each reference is the group's own distance, leaves 6, 8, 10 and
    // 2, 3, 1, with medians 8 and 2.
    EXPECT_EQ(Read(QelDilateWMAcum(row, element, 1, 0.0)), (qel_test::Pixels<QelReal>{8, 2}));
    EXPECT_EQ(Read(QelDilateWMAcum(row, element, 0, 5.0)), (qel_test::Pixels<QelReal>{8, 2}));
    // h = 3 still gives reference 2 for every group, so group 2 is divided by 4: 8 becomes 2 and 3
    // becomes 0.75, giving medians 6 and 1.
    EXPECT_EQ(Read(QelDilateWMAcum(row, element, 3, 3.0)), (qel_test::Pixels<QelReal>{6, 1}));
    // An even count: the lower middle value (groups 1, 2 at -1, 1 read x + 1 and x - 1).
    const auto two = Longs(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, {1, 0, 2});
    // x = 1 has -7 and 4, and x = 2 has 5 and 0; the lower of the two middle values is taken.
    EXPECT_EQ(Read(QelDilateWMAcum(Row<QelReal>({4, 0, -7, 5}), two, 1, 1.0)),
              (qel_test::Pixels<QelReal>{-7, 0}));
    // One group is the grey dilation, negatives kept; a (positive) NaN ranks above the numbers.
    const auto one = Longs(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, {1, 1, 1});
    EXPECT_EQ(Read(QelDilateWMAcum(Row<QelReal>({-4, -9, -2, -8}), one, 1, 1.0)),
              (qel_test::Pixels<QelReal>{-2, -2}));
    const auto nanRow = Row<QelReal>({qel_test::NaN, 3, 0, 9, 1, 2});
    // x = 2 has 1, 0 and NaN, sorted 0, 1, NaN with median 1; x = 3 has 2, 9 and 3, median 3.
    EXPECT_EQ(Read(QelDilateWMAcum(nanRow, element, 0, 0.0)), (qel_test::Pixels<QelReal>{1, 3}));
}

// The weighted accumulation from its definition, per pixel: group maxima (the first of equal
// values in raster order of the element) and their distances, reference medians, penalties, and
// the lower median in IEEE total order.
QelImage<QelReal> ReferenceWMAcum(const QelImage<QelReal>& image, const QelImage<QelLong>& element,
                                  int h, double penalty) {
    const QelRect eb = element.GetRoD().Rect(), ib = image.GetRoD().Rect();
    // Groups run from 1 to the largest grade; a grade that never occurs keeps value 0 and distance
    // 0.
    const int groups = int(QelMax(element));
    // The plain region on x and y only; the element is read on its z = 0, t = 0 plane.
    const QelRect rb{ib.BeginX + eb.EndX, ib.BeginY + eb.EndY, 0, 0,
                     ib.EndX + eb.BeginX, ib.EndY + eb.BeginY, 0, 0};
    // IEEE total order through the bit pattern: negatives have every bit but the sign flipped, so
    // more negative sorts lower. E.g. -0.0 gets key -1, below +0.0's key 0, and a negative NaN
    // sorts below every number and a positive one above.
    const auto total = [](double a, double b) {
        const auto key = [](double v) {
            const auto bits = std::bit_cast<std::int64_t>(v);
            return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
        };
        return key(a) < key(b);
    };
    QelImage<QelReal> out(rb, image.GetCSz(), 0.0);
    for (int c = 0; c < image.GetCSz(); ++c)
        for (int y = rb.BeginY; y <= rb.EndY; ++y)
            for (int x = rb.BeginX; x <= rb.EndX; ++x) {
                std::vector<double> m(groups), d(groups), r(groups);
                std::vector<bool> seen(groups, false);
                for (int by = eb.BeginY; by <= eb.EndY; ++by)
                    for (int bx = eb.BeginX; bx <= eb.EndX; ++bx) {
                        const QelLong g = element(bx, by, 0, 0, 0);
                        if (g == 0) continue;
                        const double v = image(x - bx, y - by, 0, 0, c);
                        // The first pixel of a group, or a strictly greater value, sets the
                        // group's maximum and its distance from the origin; ties and comparisons
                        // with NaN keep the earlier pixel.
                        if (!seen[g - 1] || v > m[g - 1])
                            m[g - 1] = v, d[g - 1] = std::sqrt(double(bx * bx + by * by));
                        seen[g - 1] = true;
                    }
                for (int g = 0; g < groups; ++g) {
                    std::vector<double> w;
                    // 2h + 1 distances around group g, wrapping over the groups: with 3 groups, j
                    // = -1 reads index 2. After sorting, w[h] is their median.
                    for (int j = g - h; j <= g + h; ++j)
                        w.push_back(d[((j % groups) + groups) % groups]);
                    std::sort(w.begin(), w.end());
                    r[g] = w[h];
                }
                for (int g = 0; g < groups; ++g)
                    m[g] /= 1 + penalty * std::fabs(d[g] - r[g]) / (r[g] > 1 ? r[g] : 1);
                std::sort(m.begin(), m.end(), total);
                // The lower median: index 1 of 4 groups, index 2 of 5.
                out(x, y, 0, 0, c) = m[(groups - 1) / 2];
            }
    return out;
}

TEST(QelDilateWMAcum, RandomImagesAgainstTheDefinition) {
    std::mt19937 gen(5);
    // Five groups on a 5 x 3 box; 24 groups on 5 x 5, every pixel but the origin.
    std::vector<QelLong> five(15), many(25);
    // i % 6 over 15 positions gives grades 0..5, each of 1..5 at least twice.
    for (std::size_t i = 0; i < five.size(); ++i) five[i] = QelLong(i % 6);
    // Positions 0..11 take 1..12, position 12 (the centre) takes 0 and the rest their index
    // 13..24; only the first 12 are shuffled, so the centre stays 0.
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = QelLong(i < 12 ? i + 1 : i == 12 ? 0 : i);
    std::shuffle(five.begin(), five.end(), gen);
    std::shuffle(many.begin(), many.begin() + 12, gen);
    const auto fiveGroups = Longs(QelRect{-2, -1, 0, 0, 2, 1, 0, 0}, five);
    const auto manyGroups = Longs(QelRect{-2, -2, 0, 0, 2, 2, 0, 0}, many);
    // Rows longer than the vector loops' pieces; ties, both zeros and NaN of both signs.
    const QelRect box{-3, 2, 0, 0, 160, 12, 0, 0};
    // 164 by 11 pixels of the box, two channels each.
    std::vector<double> pixels(164 * 11 * 2);
    const double unusual[] = {qel_test::NaN, -qel_test::NaN, -0.0, 0.0, 1e300, -1e300};
    for (auto& p : pixels) {
        const unsigned k = gen() % 16;
        // 6 of 16 draws take an unusual value; the rest are multiples of 1.25 in -7.5..7.5, which
        // gives many ties.
        p = k < 6 ? unusual[k] : double(int(gen() % 13) - 6) * 1.25;
    }
    const auto image = Image<QelReal>(box, 2, pixels);
    // The large windows of many groups take the one-pixel-at-a-time form.
    const std::pair<const QelImage<QelLong>*, int> cases[] = {
        {&fiveGroups, 0}, {&fiveGroups, 2}, {&fiveGroups, 5}, {&manyGroups, 1}, {&manyGroups, 10}};
    // h goes from 0 up to the number of groups, 5, on five groups, and is 1 and 10 on 24 groups.
    for (const auto& [element, h] : cases) {
        const auto expected = ReferenceWMAcum(image, *element, h, 0.5);
        for (const bool baseline : {false, true})
            for (const int threads : {1, 8}) {
                // The pool size and, when baseline is set, the baseline vector build hold for the
                // scope of this one run.
                const qel_test::PoolSize pool(threads);
                std::optional<qel_test::BaselineVectors> build;
                if (baseline) build.emplace();
                EXPECT_TRUE(morph_test::Same(QelDilateWMAcum(image, *element, h, 0.5), expected))
                    << QelMax(*element) << " groups, h " << h << ", " << threads
                    << " threads, baseline " << baseline;
            }
    }
}

TEST(QelDilateWMAcum, ChecksInOrder) {
    const auto row = Row<QelReal>({1, 2, 3});
    const QelRect three{-1, 0, 0, 0, 1, 0, 0, 0};
    const QelImage<QelLong> twoChannels(three, 2, QelLong{1});
    const QelImage<QelLong> none(QelRoDRef(new QelRoDRect()), 1, QelLong{0});
    const auto fine = Longs(three, {1, 2, 3});
    for (const std::string name : {"QelDilateWMAcum", "QelDilateWMAcum2"}) {
        auto run = [&](const QelImage<QelLong>& e, int h) {
            return ThrownMessage([&] {
                if (name == "QelDilateWMAcum")
                    QelDilateWMAcum(row, e, h, 1.0);
                else
                    QelDilateWMAcum2(row, e, h);
            });
        };
        // The refusals come in this order: element channels, empty element, negative grade, no
        // group, a group with no pixel, then h outside 0..groups. h = -1 shows that each earlier
        // check comes before the width check.
        EXPECT_EQ(run(twoChannels, -1),
                  name + ": Multichannel structuring elements are not allowed");
        EXPECT_NE(run(none, -1), "(nothing thrown)");
        EXPECT_EQ(run(Longs(three, {1, -1, 9}), -1),
                  name + ": The structuring element has negative values");
        EXPECT_EQ(run(Longs(three, {0, 0, 0}), -1),
                  name + ": The structuring element has no group");
        EXPECT_EQ(run(Longs(three, {1, 4, 3}), -1),
                  name + ": Group 2 of the structuring element has no pixel");
        EXPECT_EQ(run(fine, -1),
                  name + ": The half width -1 must lie between 0 and the number of groups 3");
        EXPECT_EQ(run(fine, 4),
                  name + ": The half width 4 must lie between 0 and the number of groups 3");
        // An h equal to the number of groups is accepted.
        EXPECT_EQ(run(fine, 3), "(nothing thrown)");
    }
}

// Gradient accumulation. A row element: group 1 at x = -1 (unit vector (1, 0)), group 2 at
// x = 1 ((-1, 0)), the origin in group 1 adding nothing: (max(0, fx(x - 1)) + max(0, -fx(x +
// 1))) / 2 on x 1..3.
TEST(QelDilateGradAcum, FieldsTowardsThePosition) {
    const auto field = Row<QelReal>({3, 0, -4, 1, -2, 7, 7, 7, 7, 7}, 2);
    const auto row = Longs(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, {1, 1, 2});
    // With channel 0 = 3, 0, -4, 1, -2: x = 1 takes fx(0) = 3 and -fx(2) = 4, so (3 + 4) / 2 =
    // 3.5; x = 2 takes 0, and -1 clipped to 0; x = 3 takes 0 and 2, giving 1.
    EXPECT_EQ(Read(QelDilateGradAcum(field, row)), (qel_test::Pixels<QelReal>{3.5, 0, 1}));
    // A zero field gives 0; a missing group still divides.
    const QelImage<QelReal> zero(QelRect{0, 0, 0, 0, 6, 5, 0, 0}, 2, 0.0);
    for (const double v : Read(QelDilateGradAcum(zero, row))) EXPECT_EQ(v, 0.0);
    // The divisor is the largest grade, 3, though grade 2 is absent: 7 / 3, 0 and 2 / 3.
    EXPECT_EQ(Read(QelDilateGradAcum(field, Longs(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, {1, 0, 3}))),
              (qel_test::Pixels<QelReal>{7.0 / 3, 0, 2.0 / 3}));
    // An element on one side reads x + b, so the result lies on [B - begin, E - end]: here
    // x -1..2, each reading x + 1 and x + 2 along (-1, 0).
    const auto side = Longs(QelRect{1, 0, 0, 0, 2, 0, 0, 0}, {1, 1});
    const auto r = QelDilateGradAcum(field, side);
    EXPECT_EQ(qel_test::Bounds(r.GetRoD()), (std::vector<int>{-1, 0, 0, 0, 2, 0, 0, 0}));
    // Each x takes the larger of 0, -fx(x + 1) and -fx(x + 2), divided by 1: x = 0 gets -(-4) = 4,
    // and x = 2 gets 2.
    EXPECT_EQ(Read(r), (qel_test::Pixels<QelReal>{0, 4, 4, 2}));
}

TEST(QelDilateGradAcum, RandomFieldsAgainstTheDefinition) {
    std::mt19937 gen(8);
    std::uniform_real_distribution<double> value(-3, 3);
    const QelRect ebox{-2, -1, 0, 0, 1, 2, 0, 0};
    std::vector<QelLong> groups(16);
    // groups[0] = 6 fixes the largest grade, and so the divisor, at 6.
    for (auto& g : groups) g = QelLong(gen() % 4) * 2;  // groups 2, 4, 6; G = 6
    groups[0] = 6;
    const auto element = Longs(ebox, groups);
    const QelRect box{0, 0, 0, 0, 30, 24, 0, 0};
    std::vector<double> pixels(31 * 25 * 2);
    for (auto& p : pixels) p = value(gen);
    const auto field = Image<QelReal>(box, 2, pixels);
    // The region is [B - begin, E - end]: x from 0 + 2 to 30 - 1, y from 0 + 1 to 24 - 2.
    QelImage<QelReal> expected(QelRect{2, 1, 0, 0, 29, 22, 0, 0}, 1, 0.0);
    for (int y = 1; y <= 22; ++y)
        for (int x = 2; x <= 29; ++x) {
            double best[7] = {0, 0, 0, 0, 0, 0, 0};
            for (int by = -1; by <= 2; ++by)
                for (int bx = -2; bx <= 1; ++bx) {
                    const QelLong g = element(bx, by, 0, 0, 0);
                    // The origin and grade-0 pixels add nothing.
                    if (g == 0 || (bx == 0 && by == 0)) continue;
                    // The length goes through float before it is used.
                    const double n = double(std::sqrt(float(bx * bx + by * by)));
                    // The dot product of the field at x + b with the unit vector -b / |b|, which
                    // points from the neighbour back to x.
                    const double v = field(x + bx, y + by, 0, 0, 1) * (-double(by) * (1 / n)) +
                                     field(x + bx, y + by, 0, 0, 0) * (-double(bx) * (1 / n));
                    best[g] = std::max(best[g], v);
                }
            // The missing grades 1, 3 and 5 add 0 but still count in the divisor 6.
            expected(x, y, 0, 0, 0) = (best[2] + best[4] + best[6]) / 6;
        }
    for (int threads : {1, 8}) {
        const qel_test::PoolSize pool(threads);
        EXPECT_TRUE(morph_test::Same(QelDilateGradAcum(field, element), expected)) << threads;
    }
}

TEST(QelDilateGradAcum, ChecksInOrder) {
    const auto two = Row<QelReal>({1, 2, 3, 4, 5, 6}, 2);
    const auto three = Row<QelReal>({1, 2, 3, 4, 5, 6}, 3);
    const QelRect row{-1, 0, 0, 0, 1, 0, 0, 0};
    const std::string p = "QelDilateGradAcum: ";
    // Elements with a z or a t extent get this message, and it comes before the image's channel
    // check.
    const std::string flat =
        "CTaskDilateGradAcum: if only alows bidimensional structuring elements";
    EXPECT_EQ(
        ThrownMessage([&] { QelDilateGradAcum(three, QelImage<QelLong>(row, 2, QelLong{1})); }),
        p + "Multichannel structuring elements are not allowed");
    EXPECT_EQ(ThrownMessage([&] {
                  QelDilateGradAcum(
                      three, QelImage<QelLong>(QelRect{0, 0, 0, 0, 0, 0, 1, 0}, 1, QelLong{1}));
              }),
              flat);
    EXPECT_EQ(ThrownMessage([&] {
                  QelDilateGradAcum(
                      three, QelImage<QelLong>(QelRect{0, 0, 0, 2, 0, 0, 0, 3}, 1, QelLong{1}));
              }),
              flat);
    // Three- and one-channel images are refused, after the element's shape checks.
    EXPECT_EQ(ThrownMessage([&] {
                  QelDilateGradAcum(three, Longs(row, {1, 1, 1}));
              }),
              p + "it only allows two channels images");
    EXPECT_EQ(ThrownMessage([&] {
                  QelDilateGradAcum(two.Channel(0), Longs(row, {1, 1, 1}));
              }),
              p + "it only allows two channels images");
    // An empty element is refused; its message is not checked.
    EXPECT_NE(ThrownMessage([&] {
                  QelDilateGradAcum(two,
                                    QelImage<QelLong>(QelRoDRef(new QelRoDRect()), 1, QelLong{0}));
              }),
              "(nothing thrown)");
    // Negative grades, and then an element without a group, are refused after the image check.
    EXPECT_EQ(ThrownMessage([&] {
                  QelDilateGradAcum(two, Longs(row, {1, -1, 1}));
              }),
              p + "The structuring element has negative values");
    EXPECT_EQ(ThrownMessage([&] {
                  QelDilateGradAcum(two, Longs(row, {0, 0, 0}));
              }),
              p + "The structuring element has no group");
}

}  // namespace
