// Small images run their parts on the calling thread and large ones on the pool: either way an
// operation gives the same bits with one thread, with the processors' count and with a pool
// four times larger, for each kind of operation the pattern runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/arith/additive.h"
#include "imaging/ops/gaussian/gaussian_filters.h"
#include "imaging/ops/stats/extrema.h"
#include "imaging/testing/image_test_util.h"
#include "services/kernel/task.h"

namespace {

using qel_test::PoolSize;

// An image's pixels as bytes, in sweep order.
template <class T>
std::vector<std::uint8_t> PixelBytes(const QelImage<T>& image) {
    const auto pixels = qel_test::Read(image);
    std::vector<std::uint8_t> out(pixels.size() * sizeof(pixels[0]));
    if (!out.empty()) std::memcpy(out.data(), pixels.data(), out.size());
    return out;
}

struct ThreadCountsCase {
    const char* kind;
    std::function<std::vector<std::uint8_t>(const QelImage<QelByte>&, const QelImage<QelByte>&)>
        run;
};

TEST(QelThreadCounts, SmallAndLargeImagesGiveTheSameBits) {
    const ThreadCountsCase cases[] = {
        {"point-wise: add",
         [](const QelImage<QelByte>& a, const QelImage<QelByte>& b) { return PixelBytes(a + b); }},
        {"windowed: Gaussian smoothing",
         [](const QelImage<QelByte>& a, const QelImage<QelByte>&) {
             return PixelBytes(QelGaussianSmooth(a, 1.0, 0));
         }},
        {"reduction: extremes",
         [](const QelImage<QelByte>& a, const QelImage<QelByte>&) {
             QelByte lo = 0, hi = 0;
             QelMinMax(a, lo, hi);
             return std::vector<std::uint8_t>{lo, hi};
         }},
    };
    const int n = KvTask::GetNProcessors();
    // 37 x 23 stays far below the grain; 2048 x 1024 is well above it for every kind.
    for (const int side : {37, 2048}) {
        const int w = side, h = side == 37 ? 23 : 1024;
        const auto pa = qel_test::Random<QelByte>(static_cast<std::size_t>(w) * h, 5);
        const auto pb = qel_test::Random<QelByte>(static_cast<std::size_t>(w) * h, 6);
        // An odd origin, so that the parts do not start on aligned pixels.
        const QelImage<QelByte> a = qel_test::Image<QelByte>(w, h, 1, pa, -3, 7);
        const QelImage<QelByte> b = qel_test::Image<QelByte>(w, h, 1, pb, -3, 7);
        for (const ThreadCountsCase& c : cases) {
            std::vector<std::uint8_t> one;
            {
                const PoolSize pool(1);
                one = c.run(a, b);
            }
            ASSERT_FALSE(one.empty()) << c.kind;
            for (const int threads : {n, 4 * n}) {
                const PoolSize pool(threads);
                // Twice: the second call decides with what the first one measured.
                for (int call = 0; call < 2; ++call)
                    EXPECT_EQ(c.run(a, b), one) << c.kind << ", " << w << " x " << h << ", "
                                                << threads << " threads, call " << call;
            }
        }
    }
}

}  // namespace
