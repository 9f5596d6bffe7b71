#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/stats/projection.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Bits;
using qel_test::Bounds;
using qel_test::Image;
using qel_test::NaN;
using qel_test::Read;
using qel_test::Row;

using Box = std::vector<int>;

TEST(Projections, RegionsAndFolds) {
    // x 10..13 projects onto the column x = 0; the other axes keep their bounds.
    const QelImage<QelByte> bytes = Image<QelByte>(4, 2, 1, {1, 2, 3, 4, 250, 6, 7, 8}, 10, 3);
    const QelImage<QelLong> sums = QelProjectX<QelLong>(bytes);
    EXPECT_EQ(Bounds(sums.GetRoD()), (Box{0, 3, 0, 0, 0, 4, 0, 0}));
    EXPECT_EQ(Read(sums), (std::vector<QelLong>{10, 271}));
    EXPECT_EQ(Read(QelProjectMaxY(bytes)), (std::vector<QelByte>{250, 6, 7, 8}));
    EXPECT_EQ(Read(QelProjectMinY(bytes)), (std::vector<QelByte>{1, 2, 3, 4}));
    // Counts of true pixels; wrapped long sums.
    EXPECT_EQ(Read(QelProjectX<QelLong>(Row<QelBool>({1, 0, 1, 1}))), (std::vector<QelLong>{3}));
    EXPECT_EQ(Read(QelProjectX<QelLong>(Row<QelLong>({1 << 30, 1 << 30, 1 << 30}))),
              (std::vector<QelLong>{-(1 << 30)}));
    // The double maximum and minimum keep the running value only when strictly better.
    const QelImage<QelReal> middle = Image<QelReal>(1, 3, 1, {1.0, NaN, 2.0});
    const QelImage<QelReal> last = Image<QelReal>(1, 3, 1, {1.0, 2.0, NaN});
    EXPECT_EQ(Read(QelProjectMaxY(middle)), (std::vector<double>{2.0}));
    EXPECT_TRUE(std::isnan(Read(QelProjectMaxY(last))[0]));
    EXPECT_TRUE(std::isnan(Read(QelProjectMinY(last))[0]));
    // Finite extremes, not infinities, start the folds.
    constexpr double Inf = std::numeric_limits<double>::infinity();
    constexpr double Max = std::numeric_limits<double>::max();
    EXPECT_EQ(Read(QelProjectMaxX(Row<QelReal>({-Inf, -Inf}))), (std::vector<double>{-Max}));
    EXPECT_EQ(Read(QelProjectMinX(Row<QelReal>({Inf}))), (std::vector<double>{Max}));
    EXPECT_EQ(
        Read(QelProjectMinT(QelImage<QelByte>(QelRect{0, 0, 0, 0, 1, 0, 0, 2}, 1, QelByte{255}))),
        (std::vector<QelByte>{255, 255}));
}

TEST(Projections, EmptyInputs) {
    // The empty box (0,0,0,0)-(-1,0,0,0): x gives the initial value at the origin, y nothing.
    const QelImage<QelShort> empty(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 1, QelShort{0});
    EXPECT_EQ(Read(QelProjectX<QelLong>(empty)), (std::vector<QelLong>{0}));
    EXPECT_EQ(Read(QelProjectMaxX(empty)), (std::vector<QelShort>{-32768}));
    EXPECT_EQ(Read(QelProjectMinX(QelImage<QelBool>(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 1, false))),
              (std::vector<QelByte>{1}));
    EXPECT_TRUE(QelProjectMaxY(empty).GetRoD().EmptyP());
    EXPECT_TRUE(QelProjectMinT(empty).GetRoD().EmptyP());
    // The shared empty box keeps y, z, t bounds that make the column empty too.
    EXPECT_TRUE(QelProjectX<QelLong>(QelImage<QelLong>()).GetRoD().EmptyP());
}

// Random four-dimensional images of two channels against the folds by coordinates. Doubles hold
// NaNs, zeros of both signs and infinities in the second channel, whose place in a line decides
// the maximum and minimum; the first holds finite values only, whose sums show the order.
template <class T>
void CheckAgainstCoordinates(const QelRect& box, unsigned seed) {
    using R = QelSumResult<T>;
    const int C = 2;
    const int b[4] = {box.BeginX, box.BeginY, box.BeginZ, box.BeginT};
    const int e[4] = {box.EndX, box.EndY, box.EndZ, box.EndT};
    std::size_t count = C;
    for (int a = 0; a < 4; ++a) count *= static_cast<std::size_t>(e[a] - b[a] + 1);
    auto pixels = qel_test::Random<T>(count, seed);
    if constexpr (std::is_same_v<T, QelReal>) {
        constexpr double Inf = std::numeric_limits<double>::infinity();
        const double specials[] = {NaN, -0.0, 0.0, Inf, -Inf};
        for (std::size_t i = count / C; i < pixels.size(); ++i)
            if (i % 5 == 0) pixels[i] = specials[(i / 5 + seed) % 5];
    }
    const QelImage<T> image = Image<T>(box, C, pixels);
    for (int axis = 0; axis < 4; ++axis) {
        std::vector<R> sums;
        std::vector<QelStoredPixel<T>> maxima, minima;
        int lo[4], hi[4];
        for (int a = 0; a < 4; ++a) lo[a] = a == axis ? 0 : b[a], hi[a] = a == axis ? 0 : e[a];
        for (int c = 0; c < C; ++c)
            for (int t = lo[3]; t <= hi[3]; ++t)
                for (int z = lo[2]; z <= hi[2]; ++z)
                    for (int y = lo[1]; y <= hi[1]; ++y)
                        for (int x = lo[0]; x <= hi[0]; ++x) {
                            std::uint32_t isum = 0;
                            double dsum = 0;
                            using S = QelStoredPixel<T>;
                            S mx = std::is_same_v<T, QelBool> ? S{0}
                                                              : std::numeric_limits<S>::lowest();
                            S mn =
                                std::is_same_v<T, QelBool> ? S{1} : std::numeric_limits<S>::max();
                            for (int k = b[axis]; k <= e[axis]; ++k) {
                                int q[4] = {x, y, z, t};
                                q[axis] = k;
                                const S v =
                                    reinterpret_cast<const S&>(image(q[0], q[1], q[2], q[3], c));
                                isum += static_cast<std::uint32_t>(static_cast<std::int64_t>(v));
                                dsum += static_cast<double>(v);
                                mx = mx > v ? mx : v;
                                mn = mn < v ? mn : v;
                            }
                            if constexpr (std::is_same_v<R, QelReal>)
                                sums.push_back(dsum);
                            else
                                sums.push_back(static_cast<QelLong>(isum));
                            maxima.push_back(mx), minima.push_back(mn);
                        }
        const auto got = [&](auto f) { return Read(f(image)); };
        using Pix = std::vector<QelStoredPixel<T>>;
        std::vector<R> s;
        Pix mxs, mns;
        switch (axis) {
            case 0:
                s = got(QelProjectX<R, T>), mxs = got(QelProjectMaxX<T>),
                mns = got(QelProjectMinX<T>);
                break;
            case 1:
                s = got(QelProjectY<R, T>), mxs = got(QelProjectMaxY<T>),
                mns = got(QelProjectMinY<T>);
                break;
            case 2:
                s = got(QelProjectZ<R, T>), mxs = got(QelProjectMaxZ<T>),
                mns = got(QelProjectMinZ<T>);
                break;
            default:
                s = got(QelProjectT<R, T>), mxs = got(QelProjectMaxT<T>),
                mns = got(QelProjectMinT<T>);
                break;
        }
        if constexpr (std::is_same_v<T, QelReal>) {
            // Where a NaN meets a NaN of the other sign (both infinities and a NaN in one line)
            // the processor keeps one of the two, as the compiler ordered the operands, so sums
            // compare every NaN as one.
            const auto oneNaN = [](std::vector<double> v) {
                for (double& d : v) d = std::isnan(d) ? NaN : d;
                return Bits(v);
            };
            EXPECT_EQ(oneNaN(s), oneNaN(sums)) << axis;
            EXPECT_EQ(Bits(mxs), Bits(maxima)) << axis;
            EXPECT_EQ(Bits(mns), Bits(minima)) << axis;
        } else {
            EXPECT_EQ(s, sums) << axis;
            EXPECT_EQ(mxs, maxima) << axis;
            EXPECT_EQ(mns, minima) << axis;
        }
    }
}

TEST(Projections, RandomImagesAgainstCoordinates) {
    for (int threads : {1, 8}) {
        const qel_test::PoolSize pool(threads);
        // Lines shorter than the folds take at once, and longer ones with a remainder.
        for (const QelRect& box :
             {QelRect{-2, 1, 0, -1, 3, 4, 2, 0}, QelRect{-3, 2, 0, 0, 36, 40, 5, 1}}) {
            CheckAgainstCoordinates<QelBool>(box, 1);
            CheckAgainstCoordinates<QelByte>(box, 2);
            CheckAgainstCoordinates<QelShort>(box, 3);
            CheckAgainstCoordinates<QelLong>(box, 4);
            for (unsigned seed : {5, 6, 7, 8, 9}) CheckAgainstCoordinates<QelReal>(box, seed);
        }
    }
}

}  // namespace
