/*
 * Checks the column-distribution statistics on hand-worked windows and against a per-pixel
 * reference. At each position the structuring element's true pixels pick a window, and pixels
 * below the window's mean are taken by their displacement. QelStdDevXs and QelStdDevYs give the
 * spread of those displacements on x or on y. QelDistributionXsCmp histograms the x displacements
 * of the marked pixels of two images, and QelMaskDistributionXsCmp does the same for the true
 * pixels of two masks; each then sums the gaps between the two running totals. Results exist only
 * where the whole window fits in the image, or in the overlap of both images.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/stats/column_distribution.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Bits;
using qel_test::Bounds;
using qel_test::Image;
using qel_test::PoolSize;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;

using Box = std::vector<int>;

QelImage<QelBool> Element(const QelRect& box) {
    return QelImage<QelBool>(box, 1, true);
}
const QelRect Centred3x1{-1, 0, 0, 0, 1, 0, 0, 0};

TEST(QelStdDevXs, Spreads) {
    // Only x = 1 has its whole window inside the row. The mean of 20 marks the two 10s, at
    // displacements -1 and 0: count 2, sum -1 and sum of squares 1, so sqrt(1 * 2 - 1) / 2 = 0.5.
    const QelImage<QelReal> r = QelStdDevXs(Row<QelByte>({10, 10, 40}), Element(Centred3x1));
    EXPECT_EQ(Bounds(r.GetRoD()), (Box{1, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(Read(r), (std::vector<double>{0.5}));
    // The mean of 85 marks both zeros, at displacements -1 and +1, so sqrt(2 * 2 - 0) / 2 = 1.
    EXPECT_EQ(Read(QelStdDevXs(Row<QelByte>({0, 255, 0}), Element(Centred3x1))),
              (std::vector<double>{1.0}));
    // A constant window marks nothing.
    const QelImage<QelByte> seven(QelRect{0, 0, 0, 0, 19, 9, 0, 0}, 1, QelByte{7});
    // A 15 x 5 element over a 20 x 10 image fits at 6 x 6 positions, which gives the 36 results.
    const QelRect wide{-7, -2, 0, 0, 7, 2, 0, 0};
    for (const auto& s : {QelStdDevXs(seven, Element(wide)), QelStdDevYs(seven, Element(wide))})
        EXPECT_EQ(Read(s), std::vector<double>(36, 0.0));
    // The integer mean of 1, 2, 2 is 1: nothing below it.
    const QelRect column{0, -1, 0, 0, 0, 1, 0, 0};
    // A real mean of 5/3 would mark the 1, so this case separates the truncated mean of
    // QelStdDevYs from a real one.
    EXPECT_EQ(Read(QelStdDevYs(Image<QelByte>(1, 3, 1, {1, 2, 2}), Element(column))),
              (std::vector<double>{0.0}));
    EXPECT_EQ(Read(QelStdDevYs(Image<QelByte>(1, 3, 1, {0, 9, 0}), Element(column))),
              (std::vector<double>{1.0}));
    // A three-channel image: each channel from its own values.
    const QelImage<QelReal> three =
        QelStdDevXs(Row<QelByte>({10, 10, 40, 0, 255, 0, 5, 5, 5}, 3), Element(Centred3x1));
    EXPECT_EQ(Read(three), (std::vector<double>{0.5, 1.0, 0.0}));
}

TEST(QelDistributionXsCmp, CumulativeColumnDistances) {
    const QelImage<QelBool> e = Element(Centred3x1);
    const auto cmp = [&](std::vector<QelByte> a, std::vector<QelByte> b) {
        return Read(QelDistributionXsCmp(Row<QelByte>(a), Row<QelByte>(b), e));
    };
    // a marks x 0 (mean 66.7) and b marks x 2. The running totals 1, 1, 1 against 0, 0, 1 give 1 +
    // 1 + 0 = 2.
    EXPECT_EQ(cmp({0, 100, 100}, {100, 100, 0}), (std::vector<double>{2}));
    EXPECT_EQ(cmp({0, 0, 100}, {0, 100, 100}), (std::vector<double>{2}));
    EXPECT_EQ(cmp({3, 9, 1}, {3, 9, 1}), (std::vector<double>{0}));
    // Bins come from the element's storage: a view of a wider element adds the difference of the
    // totals for every bin beyond its last column.
    const QelImage<QelBool> wide(QelRect{-1, 0, 0, 0, 3, 0, 0, 0}, 1, true);
    const QelImage<QelBool> view = wide.Cut(QelRect{-1, 0, 0, 0, 1, 0, 0, 0});
    // The first three bins give 2, as in the row above. a totals 2 and b totals 1, so each of the
    // two further bins of the five-column storage adds 1.
    EXPECT_EQ(
        Read(QelDistributionXsCmp(Row<QelByte>({0, 0, 100}), Row<QelByte>({0, 100, 100}), view)),
        (std::vector<double>{2 + 2 * 1}));

    const QelImage<QelBool> m = Row<QelBool>({1, 0, 1, 1, 0});
    EXPECT_EQ(Read(QelMaskDistributionXsCmp(m, m, e)), std::vector<double>(3, 0.0));
    // Overlap in part: the result lies on the overlap moved in by the element.
    const QelImage<QelReal> r =
        QelMaskDistributionXsCmp(Image<QelBool>(6, 1, 1, {1, 0, 0, 1, 1, 0}),
                                 Image<QelBool>(6, 1, 1, {1, 1, 0, 0, 1, 1}, 2), e);
    EXPECT_EQ(Bounds(r.GetRoD()), (Box{3, 0, 0, 0, 4, 0, 0, 0}));
    // At 3 (x 2..4), a marks x 3, 4 and b x 2, 3: cumulative 0, 1, 2 against 1, 2, 2. At 4
    // (x 3..5), a marks x 3, 4 and b x 3: 1, 2, 2 against 1, 1, 1.
    EXPECT_EQ(Read(r), (std::vector<double>{2, 2}));
}

TEST(QelColumnDistributions, Failures) {
    const QelImage<QelByte> one = Row<QelByte>({1, 2, 3});
    const QelImage<QelByte> two = Row<QelByte>({1, 2, 3, 4}, 2);
    const QelImage<QelBool> e2(Centred3x1, 2, true);
    EXPECT_EQ(ThrownMessage([&] { QelStdDevXs(one, e2); }),
              "QelStdDevXs: multichannel structuring element is not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelStdDevYs(one, e2); }),
              "QelStdDevYs: multichannel structuring element is not allowed");
    // two has two channels and the image message is the one thrown, so images are checked before
    // the element.
    EXPECT_EQ(ThrownMessage([&] { QelDistributionXsCmp(one, two, e2); }),
              "QelDistributionXsCmp: Multichannel images are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelDistributionXsCmp(one, one, e2); }),
              "QelDistributionXsCmp: Multichannel structuring elements are not allowed");
    const QelImage<QelBool> m = Row<QelBool>({1, 0, 1});
    EXPECT_EQ(ThrownMessage([&] {
                  QelMaskDistributionXsCmp(Row<QelBool>({1, 0, 1, 1}, 2), m, e2);
              }),
              "QelMaskDistributionXsCmp: Multichannel images are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelMaskDistributionXsCmp(m, m, e2); }),
              "QelMaskDistributionXsCmp: Multichannel structuring elements are not allowed");
    // An element with no true pixel fails while its displacements are built. Only the start of the
    // message is compared: rfind at position 0 returns 0 only for a prefix.
    EXPECT_EQ(ThrownMessage([&] {
                  QelStdDevXs(one, QelImage<QelBool>(Centred3x1, 1, false));
              }).rfind("QelDisplacementVectorArray::FromNonZeroPixels ", 0),
              0u);
    // An element wider than the image: an empty result.
    EXPECT_TRUE(QelStdDevXs(one, Element(QelRect{-2, 0, 0, 0, 2, 0, 0, 0})).GetRoD().EmptyP());
}

// Random images against the definitions by coordinates, at 1 and 8 threads.
TEST(QelColumnDistributions, RandomImagesAgainstCoordinates) {
    const QelImage<QelBool> e = Image<QelBool>(QelRect{-2, -1, 0, 0, 2, 1, 0, 0}, 1,
                                               {1, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 0, 1, 1});
    const int w = 41, h = 29;
    const auto a = qel_test::Random<QelByte>(w * h, 21), b = qel_test::Random<QelByte>(w * h, 22);
    const auto ma = qel_test::Random<QelBool>(w * h, 23), mb = qel_test::Random<QelBool>(w * h, 24);
    // The window of (x, y): the true element pixels s, in sweep order, as the pixel (x, y) - s.
    std::vector<std::pair<int, int>> s;
    for (int y = -1; y <= 1; ++y)
        for (int x = -2; x <= 2; ++x)
            if (e(x, y, 0, 0, 0)) s.push_back({x, y});
    std::vector<double> xs, ys, cmp, mcmp;
    // These are the positions where the whole 5 x 3 box fits, x 2..w-3 and y 1..h-2, in the
    // row-major order in which the results are read.
    for (int y = 1; y < h - 1; ++y)
        for (int x = 2; x < w - 2; ++x) {
            const auto at = [&](const auto& v, std::size_t k) {
                return v[(y - s[k].second) * w + x - s[k].first];
            };
            std::int32_t sum = 0;
            double sa = 0, sb = 0;
            for (std::size_t k = 0; k < s.size(); ++k)
                sum += at(a, k), sa += at(a, k), sb += at(b, k);
            // The real mean decides marking for x. imean, truncated by integer division, decides
            // marking for y.
            const double n = double(s.size()), mean = sum / n, mean_b = sb / n;
            const std::int32_t imean = sum / std::int32_t(s.size());
            int cx = 0, sx = 0, sxx = 0, cy = 0, sy = 0, syy = 0;
            std::vector<int> ha(5, 0), hb(5, 0), hma(5, 0), hmb(5, 0);
            for (std::size_t k = 0; k < s.size(); ++k) {
                const int dx = -s[k].first, dy = -s[k].second;
                if (at(a, k) < mean) ++cx, sx += dx, sxx += dx * dx;
                if (at(a, k) < imean) ++cy, sy += dy, syy += dy * dy;
                // Bins are indexed by dx + 2 because the element's x runs from -2 to 2. b is
                // marked against its own mean.
                if (at(a, k) < sa / n) ++ha[dx + 2];
                if (at(b, k) < mean_b) ++hb[dx + 2];
                if (at(ma, k)) ++hma[dx + 2];
                if (at(mb, k)) ++hmb[dx + 2];
            }
            // This is the population spread, sqrt(n * sum of d squared - (sum of d) squared) / n,
            // or 0 when nothing is marked. Bits compares exact bit patterns, so the results must
            // match this order of roundings, including the product with the reciprocal.
            xs.push_back(cx ? std::sqrt(double(sxx) * cx - double(sx) * sx) * (1.0 / cx) : 0.0);
            ys.push_back(cy ? std::sqrt(double(syy) * cy - double(sy) * sy) * (1.0 / cy) : 0.0);
            // Gives the L1 distance of the running totals: counts 1, 0 and 0, 1 have totals 1, 1
            // and 0, 1, so the distance is 1.
            const auto l1 = [](const std::vector<int>& p, const std::vector<int>& q) {
                int cp = 0, cq = 0, d = 0;
                for (std::size_t j = 0; j < p.size(); ++j)
                    cp += p[j], cq += q[j], d += std::abs(cp - cq);
                return double(d);
            };
            cmp.push_back(l1(ha, hb));
            mcmp.push_back(l1(hma, hmb));
        }
    const auto A = Image<QelByte>(w, h, 1, a), B = Image<QelByte>(w, h, 1, b);
    EXPECT_EQ(Bits(Read(QelStdDevXs(A, e))), Bits(xs));
    EXPECT_EQ(Bits(Read(QelStdDevYs(A, e))), Bits(ys));
    // Both comparisons must give the same values with 1 thread and with 8 threads.
    for (int threads : {1, 8}) {
        const PoolSize pool(threads);
        EXPECT_EQ(Read(QelDistributionXsCmp(A, B, e)), cmp) << threads;
        EXPECT_EQ(Read(QelMaskDistributionXsCmp(Image<QelBool>(w, h, 1, ma),
                                                Image<QelBool>(w, h, 1, mb), e)),
                  mcmp)
            << threads;
    }
}

}  // namespace
