/*
 * Tests QelZoom2D, which repeats each input pixel over an n by m block. Each x and y begin is
 * multiplied by its factor, each end becomes (end + 1) times the factor minus 1, and z, t and
 * channels are kept. Every result pixel is checked against the input at the floored quotient of
 * its position, at 1 and 8 threads. The vector row copies of each build are compared byte for byte
 * with the baseline copies. The remaining tests cover NaN bits, the 1 by 1 and empty cases, and
 * each refusal with its message.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <limits>
#include <optional>

#include "imaging/ops/geometry/zoom.h"
#include "imaging/ops/geometry/zoom_rows.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::ThrownMessage;

// Division rounded toward minus infinity for b > 0, as the zoom's block index needs: Floor(-1, 2)
// = -1, Floor(-4, 2) = -2, Floor(-5, 2) = -3. The negation is done in long long so that INT_MIN
// cannot overflow.
int Floor(int a, int b) {
    return static_cast<int>(a >= 0 ? a / b : -((-static_cast<long long>(a) + b - 1) / b));
}

template <class T>
class Zoom : public testing::Test {};
using ZoomedTypes = testing::Types<QelBool, QelByte, QelShort, QelLong, QelSReal, QelReal>;
TYPED_TEST_SUITE(Zoom, ZoomedTypes);

// Every factor class on boxes with negative bounds, planes and channels, at 1 and 8 threads;
// the one-row box is cut along x, so parts begin and end inside blocks.
TYPED_TEST(Zoom, EveryPixelFromItsBlockAtEveryPoolSize) {
    using T = TypeParam;
    for (const QelRect& box :
         {QelRect{-5, -3, 0, 2, 6, 4, 1, 2}, QelRect{-9, 0, 0, 0, 30, 0, 0, 0}}) {
        const int npix = QelRoDRef(box).NPixels() * 2;
        const QelImage<T> in = qel_test::Image<T>(box, 2, qel_test::Random<T>(npix, 3));
        for (int threads : {1, 8}) {
            qel_test::PoolSize pool(threads);
            for (const auto& [n, m] :
                 {std::pair{2, 2}, {3, 3}, {2, 3}, {3, 2}, {1, 2}, {5, 1}, {4, 4}}) {
                SCOPED_TRACE(testing::Message() << n << 'x' << m << " on " << threads);
                const QelImage<T> out = QelZoom2D(in, n, m);
                // For box x -5..6 and n = 3, the result x runs -15..20, and each input column k
                // fills 3k..3k + 2.
                const QelRect r{
                    n * box.BeginX,         m * box.BeginY,         box.BeginZ, box.BeginT,
                    n * (box.EndX + 1) - 1, m * (box.EndY + 1) - 1, box.EndZ,   box.EndT};
                ASSERT_EQ(out.GetRoD().Rect(), r);
                for (int c = 0; c < 2; ++c)
                    for (int z = r.BeginZ; z <= r.EndZ; ++z)
                        for (int y = r.BeginY; y <= r.EndY; ++y)
                            for (int x = r.BeginX; x <= r.EndX; ++x)
                                ASSERT_EQ(qel_test::StoredBytes(out(x, y, z, box.BeginT, c)),
                                          qel_test::StoredBytes(
                                              in(Floor(x, n), Floor(y, m), z, box.BeginT, c)))
                                    << x << ',' << y << ',' << z << ',' << c;
            }
        }
    }
}

// The row copies in vectors (each vector build the processor runs) against the pixel by
// pixel copies, byte for byte: odd widths with negative bounds, planes and channels; a one-row
// box cut along x, so parts begin and end inside blocks; and results large enough to be
// written past the caches.
TYPED_TEST(Zoom, VectorRowCopiesMatchThePixelCopies) {
    using T = TypeParam;
    // The third box is 2051 wide and tall rows high, so its input takes about 17 MiB / 4 for any
    // T, and a 2 by 2 result about 17 MiB.
    const int tall = int((std::int64_t{17} << 20) / 4 / sizeof(T) / 2051);
    for (const auto& [box, channels] : {std::pair{QelRect{-37, -5, 0, 0, 263, 8, 1, 0}, 2},
                                        {QelRect{-1001, 3, 0, 0, 2000, 3, 0, 0}, 1},
                                        {QelRect{-1025, -3, 0, 0, 1025, tall - 4, 0, 0}, 1}}) {
        const int npix = QelRoDRef(box).NPixels() * channels;
        const QelImage<T> in = qel_test::Image<T>(box, channels, qel_test::Random<T>(npix, 5));
        for (const auto& [n, m] : {std::pair{2, 2}, {3, 3}, {2, 3}, {3, 1}}) {
            // The baseline guard lasts only until the closing brace, so the reference result is
            // kept outside it in an optional that starts out holding no image.
            std::optional<QelImage<T>> plain;
            {
                const qel_test::BaselineVectors baseline;
                plain = QelZoom2D(in, n, m);
            }
            // The byte count takes the result's pixels as one contiguous block from GetData,
            // covering every channel.
            const std::size_t bytes = std::size_t(plain->GetRoD().NPixels()) * channels * sizeof(T);
            for (detail::VectorBuild build : qel_test::VectorBuilds)
                for (int threads : {1, 8}) {
                    const qel_test::UseVectorBuild use(build);
                    SCOPED_TRACE(testing::Message()
                                 << n << 'x' << m << " width " << detail::ZoomVectorBytes()
                                 << " threads " << threads << " box " << box.BeginX << ','
                                 << box.EndY);
                    qel_test::PoolSize pool(threads);
                    const QelImage<T> out = QelZoom2D(in, n, m);
                    ASSERT_EQ(out.GetRoD().Rect(), plain->GetRoD().Rect());
                    EXPECT_EQ(std::memcmp(out.GetData(), plain->GetData(), bytes), 0);
                }
        }
    }
}

TEST(QelZoom2D, NegativeRowsFloorAndNaNsKeepTheirBits) {
    const QelImage<QelShort> in = qel_test::Image<QelShort>(1, 2, 1, {7, 8}, 0, -1);
    // The input rows y -1..0 zoomed by 2 give y -2..1; Floor(-2, 2) = -1, so rows -2 and -1 both
    // take 7.
    const QelImage<QelShort> out = QelZoom2D(in, 1, 2);
    EXPECT_EQ(out.GetRoD().Rect(), (QelRect{0, -2, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(qel_test::Read(out), (qel_test::Pixels<QelShort>{7, 7, 8, 8}));
    float nan = std::numeric_limits<float>::quiet_NaN();
    std::uint32_t bits;
    std::memcpy(&bits, &nan, 4);
    // Setting extra bits in the quiet NaN means that a copy through float arithmetic could change
    // them, while a plain byte copy keeps them.
    bits |= 0x12345;
    std::memcpy(&nan, &bits, 4);
    const QelImage<QelSReal> z = QelZoom2D(qel_test::Image<QelSReal>(1, 1, 1, {nan}), 2, 2);
    for (float v : qel_test::Read(z))
        EXPECT_EQ(qel_test::StoredBytes(v), qel_test::StoredBytes(nan));
}

TEST(QelZoom2D, TrivialCases) {
    QelImage<QelByte> in(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 1, QelByte(5));
    QelImage<QelByte> same = QelZoom2D(in, 1, 1);
    // A 1 by 1 zoom shares the input's pixels, so filling the result changes the input.
    same.SetPixels(QelByte(9));
    EXPECT_EQ(in(1, 1, 0, 0, 0), 9);
    const QelImage<QelByte> empty(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 2,
                                  QelUndefinedPixels<QelByte>());
    // An empty input gives an empty result that keeps its two channels.
    const QelImage<QelByte> out = QelZoom2D(empty, 3, 2);
    EXPECT_TRUE(out.GetRoD().EmptyP());
    EXPECT_EQ(out.GetCSz(), 2);
}

TEST(QelZoom2D, Refusals) {
    const QelImage<QelByte> in(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 1, QelByte(0));
    // Zero and negative factors are refused, each with the same message.
    EXPECT_EQ(ThrownMessage([&] { QelZoom2D(in, 0, 1); }),
              "Solo puede hacerse zoom para números positivos");
    EXPECT_EQ(ThrownMessage([&] { QelZoom2D(in, 2, -3); }),
              "Solo puede hacerse zoom para números positivos");
    struct DerivedBox : QelRoDRect {
        using QelRoDRect::QelRoDRect;
    };
    // The region is the same rectangle, held as a type derived from QelRoDRect, and zooming it is
    // refused.
    const QelImage<QelByte> odd(QelRoDRef(new DerivedBox(0, 0, 0, 0, 3, 3, 0, 0)), 1, QelByte(0));
    EXPECT_EQ(ThrownMessage([&] { QelZoom2D(odd, 2, 2); }),
              "Solo puede hacerse zoom NxN para rectangulares");
    // Bounds whose 32-bit products would wrap are refused, naming the factors.
    const QelImage<QelByte> far(QelRect{-3, 0, 0, 0, 0, 0, 0, 0}, 1, QelByte(0));
    EXPECT_EQ(ThrownMessage([&] { QelZoom2D(far, INT_MAX / 2 + 1, 1); }),
              "QelZoom2D: zooming by 1073741824 x 1 takes the region beyond 32-bit coordinates");
    // End y 1001 times 3000000 is about 3e9, above INT_MAX.
    const QelImage<QelByte> high(QelRect{0, 1000, 0, 0, 0, 1001, 0, 0}, 1, QelByte(0));
    EXPECT_EQ(ThrownMessage([&] { QelZoom2D(high, 1, 3000000); }),
              "QelZoom2D: zooming by 1 x 3000000 takes the region beyond 32-bit coordinates");
}

}  // namespace
