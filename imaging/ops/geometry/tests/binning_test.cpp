#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "imaging/ops/geometry/binning.h"
#include "imaging/ops/geometry/binning_wide.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::ThrownMessage;

// The block mean written out per factor class and type, from the input's coordinates.
template <class T>
T ExpectedMean(const QelImage<T>& in, int n, int m, int x0, int y0, int z, int t, int c) {
    auto p = [&](int i, int j) { return in(x0 + i, y0 + j, z, t, c); };
    if ((n == 2 && m == 2) || (n == 3 && m == 3)) {
        if constexpr (std::is_floating_point_v<T>) {
            if (n == 2)
                return static_cast<T>((((p(0, 0) + p(1, 0)) + p(0, 1)) + p(1, 1)) * T(0.25));
            T sum = 0;
            bool first = true;
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i) sum = first ? (first = false, p(i, j)) : sum + p(i, j);
            return static_cast<T>(sum * (T(1) / T(9)));
        } else {
            std::uint32_t sum = 0;
            for (int j = 0; j < m; ++j)
                for (int i = 0; i < n; ++i) sum += std::uint32_t(p(i, j));
            if constexpr (std::is_same_v<T, QelByte>) return static_cast<T>(sum / (n * m));
            return static_cast<T>(std::int32_t(sum) / (n * m));
        }
    }
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) sum += p(i, j);
    if constexpr (std::is_floating_point_v<T>)
        return static_cast<T>(sum * (1.0 / (double(n) * m)));
    else
        return static_cast<T>(std::int64_t(sum) / (std::int64_t(n) * m));
}

// Every pixel of a binned image against the plain rule, bit for bit.
template <class T>
void ExpectPlainMeans(const QelImage<T>& in, const QelImage<T>& out, int n, int m) {
    const QelRect box = in.GetRoD().Rect(), r = out.GetRoD().Rect();
    for (int c = 0; c < out.GetCSz(); ++c)
        for (int t = r.BeginT; t <= r.EndT; ++t)
            for (int z = r.BeginZ; z <= r.EndZ; ++z)
                for (int y = r.BeginY; y <= r.EndY; ++y)
                    for (int x = r.BeginX; x <= r.EndX; ++x) {
                        const T want = ExpectedMean(in, n, m, box.BeginX + n * (x - r.BeginX),
                                                    box.BeginY + m * (y - r.BeginY), z, t, c);
                        ASSERT_EQ(qel_test::StoredBytes(out(x, y, z, t, c)),
                                  qel_test::StoredBytes(want))
                            << x << ',' << y << ',' << z << ',' << t << ',' << c;
                    }
}

template <class T>
class Binning : public testing::Test {};
using BinnedTypes = testing::Types<QelByte, QelShort, QelLong, QelSReal, QelReal>;
TYPED_TEST_SUITE(Binning, BinnedTypes);

// Every factor class on an odd box with negative bounds, planes and channels, at 1 and 8
// threads: the region (truncated begins, partial blocks dropped) and every mean.
TYPED_TEST(Binning, EveryMeanAtEveryPoolSize) {
    using T = TypeParam;
    const QelRect box{-7, -4, 0, 1, 12, 9, 2, 1};
    const int npix = QelRoDRef(box).NPixels() * 2;
    const QelImage<T> in = qel_test::Image<T>(box, 2, qel_test::Random<T>(npix, 7));
    for (int threads : {1, 8}) {
        qel_test::PoolSize pool(threads);
        for (const auto& [n, m] : {std::pair{2, 2}, {3, 3}, {1, 2}, {2, 3}, {4, 4}, {7, 5}}) {
            SCOPED_TRACE(testing::Message() << n << 'x' << m << " on " << threads);
            const QelImage<T> out = QelBinning2D(in, n, m);
            const int bx = box.BeginX / n, by = box.BeginY / m;
            const QelRect r{bx, by, 0, 1, bx + 20 / n - 1, by + 14 / m - 1, 2, 1};
            ASSERT_EQ(out.GetRoD().Rect(), r);
            ExpectPlainMeans(in, out, n, m);
        }
    }
}

// A vector build for the wide loops (the widest the processor runs at most); streamed: every
// result written past the caches where the build's loops do that, else none.
class UseBuild {
public:
    explicit UseBuild(detail::VectorBuild build, bool streamed = false) : m_Build(build) {
        detail::SetBinningStreamBytes(streamed ? 0 : std::numeric_limits<std::int64_t>::max());
    }
    ~UseBuild() { detail::SetBinningStreamBytes(m_StreamBytes); }

private:
    qel_test::UseVectorBuild m_Build;
    std::int64_t m_StreamBytes = detail::BinningStreamBytes();
};

// Byte 2 x 2 and 4 x 4 over rows long enough for the wide loops and their leftover results:
// odd widths and heights, odd negative begins, planes, a cut out of a wider image, random and
// all-255 pixels, in every vector build, at 1 and 8 threads.
TEST(QelBinning2D, ByteRowsOfEveryLength) {
    const auto image = [](const QelRect& box, bool saturated) {
        const std::size_t npix = std::size_t(QelRoDRef(box).NPixels()) * 2;
        return qel_test::Image<QelByte>(
            box, 2,
            saturated ? qel_test::Pixels<QelByte>(npix, 255) : qel_test::Random<QelByte>(npix, 11));
    };
    std::vector<QelImage<QelByte>> images;
    for (const QelRect& box :
         {QelRect{-5, -3, 0, 0, 131, 20, 0, 0}, QelRect{1, 0, 0, 0, 67, 8, 1, 0},
          QelRect{0, 0, 0, 0, 64, 4, 0, 0}, QelRect{-3, -1, 0, 0, 2, 5, 0, 0}})
        for (bool saturated : {false, true}) images.push_back(image(box, saturated));
    images.push_back(
        image(QelRect{0, 0, 0, 0, 150, 12, 0, 0}, false).Cut(QelRect{3, 1, 0, 0, 140, 10, 0, 0}));
    for (int threads : {1, 8})
        for (detail::VectorBuild build : qel_test::VectorBuilds) {
            qel_test::PoolSize pool(threads);
            const UseBuild use(build);
            for (const QelImage<QelByte>& in : images)
                for (int n : {2, 4}) {
                    const QelRect box = in.GetRoD().Rect();
                    SCOPED_TRACE(testing::Message()
                                 << n << " on " << threads << ", build " << int(build) << ", width "
                                 << box.EndX - box.BeginX + 1);
                    ExpectPlainMeans(in, QelBinning2D(in, n, n), n, n);
                }
        }
}

template <class T>
class WideBinning : public testing::Test {};
using WideTypes = testing::Types<QelSReal, QelReal>;
TYPED_TEST_SUITE(WideBinning, WideTypes);

// Float and double rows long enough for two lane groups, one and the leftover results, with
// signed zeros, infinities, NaNs and sums that overflow the pixel type scattered among random
// pixels; an odd negative box, two channels, a plane, and a cut out of a wider image. Every
// factor whose blocks the wide forms take, in every vector build, at 1 and 8 threads.
TYPED_TEST(WideBinning, SameAsThePlainRuleInEveryForm) {
    using T = TypeParam;
    using L = std::numeric_limits<T>;
    const auto image = [](const QelRect& box, unsigned seed) {
        const std::size_t npix = std::size_t(QelRoDRef(box).NPixels()) * 2;
        qel_test::Pixels<T> pixels = qel_test::Random<T>(npix, seed);
        const T special[] = {T(0.0),   T(-0.0),  L::infinity(), -L::infinity(), L::quiet_NaN(),
                             L::max(), L::max(), -L::max(),     L::denorm_min()};
        for (std::size_t k = 0; k < npix; k += 5) pixels[k] = special[(k / 5) % 9];
        // A block of negative zeros only: its sum starts from +0.0.
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) pixels[std::size_t(j) * 200 + 8 + i] = T(-0.0);
        return qel_test::Image<T>(box, 2, pixels);
    };
    const QelImage<T> images[] = {
        image(QelRect{-11, -5, 0, 0, 188, 9, 1, 0}, 3),
        image(QelRect{0, 0, 0, 0, 199, 12, 0, 0}, 4).Cut(QelRect{5, 1, 0, 0, 170, 11, 0, 0})};
    const std::pair<int, int> factors[] = {{2, 2}, {4, 4}, {1, 2}, {2, 1}, {2, 3},
                                           {3, 2}, {4, 1}, {4, 5}, {3, 3}};
    for (int threads : {1, 8})
        for (detail::VectorBuild build : qel_test::VectorBuilds)
            for (bool stream : {false, true}) {
                qel_test::PoolSize pool(threads);
                const UseBuild use(build, stream);
                for (const QelImage<T>& in : images)
                    for (const auto& [n, m] : factors) {
                        const QelRect box = in.GetRoD().Rect();
                        SCOPED_TRACE(testing::Message()
                                     << n << 'x' << m << " on " << threads << ", build "
                                     << int(build) << (stream ? " streamed" : "") << ", width "
                                     << box.EndX - box.BeginX + 1);
                        ExpectPlainMeans(in, QelBinning2D(in, n, m), n, m);
                    }
            }
}

TEST(QelBinning2D, MeansTruncate) {
    EXPECT_EQ(QelBinning2D(qel_test::Image<QelByte>(2, 2, 1, {1, 2, 2, 2}), 2, 2)(0, 0, 0, 0, 0),
              1);
    EXPECT_EQ(
        QelBinning2D(qel_test::Image<QelShort>(2, 2, 1, {-1, -1, -1, -2}), 2, 2)(0, 0, 0, 0, 0),
        -1);
    qel_test::Pixels<QelLong> ones(49, 1);
    EXPECT_EQ(QelBinning2D(qel_test::Image<QelLong>(7, 7, 1, ones), 7, 7)(0, 0, 0, 0, 0), 1);
    ones[20] = 0;
    EXPECT_EQ(QelBinning2D(qel_test::Image<QelLong>(7, 7, 1, ones), 7, 7)(0, 0, 0, 0, 0), 0);
    // 2 x 2 long sums wrap at 32 bits; the general path does not.
    const QelLong big = 0x40000000;
    EXPECT_EQ(
        QelBinning2D(qel_test::Image<QelLong>(2, 2, 1, {big, big, big, big}), 2, 2)(0, 0, 0, 0, 0),
        0);
    EXPECT_EQ(
        QelBinning2D(qel_test::Image<QelLong>(4, 1, 1, {big, big, big, big}), 4, 1)(0, 0, 0, 0, 0),
        big);
}

TEST(QelBinning2D, BlocksAnchoredAtTheFirstColumn) {
    const QelImage<QelShort> a =
        qel_test::Image<QelShort>(10, 1, 1, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18}, -5, 0);
    const QelImage<QelShort> out = QelBinning2D(a, 2, 1);
    EXPECT_EQ(out.GetRoD().Rect(), (QelRect{-2, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(out(-2, 0, 0, 0, 0), 1);  // columns -5 and -4
    EXPECT_EQ(out(2, 0, 0, 0, 0), 17);  // columns 3 and 4
    const QelImage<QelShort> b = qel_test::Image<QelShort>(6, 1, 1, {3, 6, 9, 0, 0, 0}, 4, 0);
    EXPECT_EQ(QelBinning2D(b, 3, 1).GetRoD().Rect(), (QelRect{1, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(QelBinning2D(b, 3, 1)(1, 0, 0, 0, 0), 6);
    const QelImage<QelShort> c = qel_test::Image<QelShort>(7, 1, 1, {0, 0, 0, 0, 0, 0, 9});
    EXPECT_EQ(QelBinning2D(c, 3, 1).GetRoD().Rect(), (QelRect{0, 0, 0, 0, 1, 0, 0, 0}));
}

TEST(QelBinning2D, OneByOneSharesTheInput) {
    QelImage<QelByte> in(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 1, QelByte(5));
    QelImage<QelByte> out = QelBinning2D(in, 1, 1);
    out.SetPixels(QelByte(9));
    EXPECT_EQ(in(2, 2, 0, 0, 0), 9);
}

TEST(QelBinning2D, RefusalsInOrder) {
    const QelImage<QelByte> in(QelRect{0, 0, 0, 0, 3, 2, 0, 0}, 1, QelByte(0));
    const QelImage<QelByte> empty(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 1,
                                  QelUndefinedPixels<QelByte>());
    const std::string positive = "Solo puede hacerse binning para números positivos";
    const std::string wide =
        "Solo puede hacerse binning NxN para imágenes con ancho mayor o igual que N";
    const std::string high =
        "Solo puede hacerse binning NxN para imágenes con alto mayor o igual que N";
    const struct {
        const QelImage<QelByte>* image;
        int n, m;
        const std::string* message;
    } cases[] = {{&in, 0, 1, &positive},   {&in, 1, -1, &positive}, {&in, 5, 1, &wide},
                 {&in, 5, 9, &wide},       {&in, 1, 4, &high},      {&empty, 1, 1, &wide},
                 {&empty, 0, 1, &positive}};
    for (const auto& k : cases)
        EXPECT_EQ(ThrownMessage([&] { QelBinning2D(*k.image, k.n, k.m); }), *k.message)
            << k.n << 'x' << k.m;
    struct DerivedBox : QelRoDRect {
        using QelRoDRect::QelRoDRect;
    };
    const QelImage<QelByte> odd(QelRoDRef(new DerivedBox(0, 0, 0, 0, 3, 3, 0, 0)), 1, QelByte(0));
    EXPECT_EQ(ThrownMessage([&] { QelBinning2D(odd, 2, 2); }),
              "Solo puede hacerse binning NxN para rectangulares");
}

}  // namespace
