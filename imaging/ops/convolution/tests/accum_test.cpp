#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/ops/convolution/accum.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

// The integral image of one channel of a w x h box, row by row in the order the definition
// fixes: s the running sum of the row, result = the result above + s (no addition on the first
// row). Long sums wrap in 32 bits.
template <class R, class T>
std::vector<R> PlainIntegral(const QelImage<T>& image, int c) {
    const QelRect r = image.GetRoD().Rect();
    const int w = r.EndX - r.BeginX + 1, h = r.EndY - r.BeginY + 1;
    using Acc = std::conditional_t<std::is_same_v<R, QelLong>, std::uint32_t, R>;
    std::vector<R> out(std::size_t(w + 1) * (h + 1), R{});
    for (int y = 0; y < h; ++y) {
        Acc s{};
        for (int x = 0; x < w; ++x) {
            const T v = image(r.BeginX + x, r.BeginY + y, 0, 0, c);
            if constexpr (std::is_same_v<R, QelLong>)
                s += static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
            else
                s += v;
            R& o = out[std::size_t(y + 1) * (w + 1) + x + 1];
            o = y == 0
                    ? static_cast<R>(s)
                    : static_cast<R>(static_cast<Acc>(out[std::size_t(y) * (w + 1) + x + 1]) + s);
        }
    }
    return out;
}

// Rows are summed several at a time: every height around the group size, cuts of a wider image
// and two channels give the row-by-row bits, doubles with infinities and NaN included.
TEST(QelAccumImage, RowGroupsKeepEachRowsOrderOfAdditions) {
    for (const int h : {1, 2, 3, 4, 5, 7, 8, 9, 13}) {
        for (const int threads : {1, 8}) {
            PoolSize pool(threads);
            const std::string what =
                "height " + std::to_string(h) + ", " + std::to_string(threads) + " threads";
            Pixels<QelReal> reals = Random<QelReal>(std::size_t(37) * (h + 4) * 2, 40 + h);
            reals[5] = Inf, reals[77] = NaN, reals[78] = -Inf, reals[100] = 1e300;
            const QelRect cut{3, 2, 0, 0, 3 + 30, 2 + h - 1, 0, 0};
            const auto real = Image<QelReal>(37, h + 4, 2, reals, -2, -1).Cut(cut);
            const QelImage<QelReal> got = QelAccumImage<QelReal>(real);
            EXPECT_EQ(got.GetRoD().Rect(), (QelRect{2, 1, 0, 0, 33, 1 + h, 0, 0})) << what;
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ(Bits(Read(got.Channel(c))), Bits(PlainIntegral<QelReal>(real, c)))
                    << what << ", channel " << c;

            Pixels<QelLong> longs = Random<QelLong>(std::size_t(37) * (h + 4), 60 + h);
            const auto big = Image<QelLong>(37, h + 4, 1, longs).Cut(cut);
            EXPECT_EQ(Read(QelAccumImage<QelLong>(big)), PlainIntegral<QelLong>(big, 0)) << what;
            const auto bytes =
                Image<QelByte>(37, h + 4, 1, Random<QelByte>(std::size_t(37) * (h + 4), 80 + h));
            EXPECT_EQ(Read(QelAccumImage<QelLong>(bytes)), PlainIntegral<QelLong>(bytes, 0))
                << what;
        }
    }
}

}  // namespace
