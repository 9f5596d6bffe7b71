// The per-label measures give the same bits with one thread, with the processors' count and with
// a pool four times larger, whether their batches run on the pool or on the calling thread:
// small label images (below the grain, cut into columns at 4N parts) and a large one.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/regions/label_geometry.h"
#include "imaging/ops/regions/region_label.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/thread_counts.h"

namespace {

using qel_test::PixelBytes;

TEST(QelRegionsThreadCounts, LabelMeasuresGiveTheSameBits) {
    for (const auto [w, h] : {std::pair{37, 23}, std::pair{32, 32}, std::pair{700, 500}}) {
        // Labels -2..40, the background and negative labels among them; the parts' ranges
        // differ, so a large image merges records of several parts.
        std::mt19937 gen(41);
        qel_test::Pixels<QelLong> pixels(std::size_t(w) * h);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = QelLong(gen() % 43) - 2 + QelLong(i * 7 / pixels.size());
        const auto labels = qel_test::Image<QelLong>(w, h, 1, pixels, -3, 7);
        qel_test::ExpectSameBitsAtEveryPoolSize({
            {"label interval",
             [&] {
                 QelLong lo = 0, hi = 0;
                 QelLabelInterval(labels, lo, hi);
                 return qel_test::ValueBytes(std::vector<QelLong>{lo, hi});
             }},
            {"area", [&] { return PixelBytes(QelRegionArea(labels)); }},
            {"measures", [&] { return PixelBytes(QelRegionMeasures2D(labels)); }},
            {"sizes along y", [&] { return PixelBytes(QelRegionSizeY(labels)); }},
        });
    }
}

}  // namespace
