// The rows as bit masks that the walks over runs use, and the labelling and per-label measures
// built on them: the same on every build of the hot loops, at 1 and 8 threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/ops/regions/label_geometry.h"
#include "imaging/ops/regions/region_label.h"
#include "imaging/ops/regions/region_stats.h"
#include "imaging/ops/regions/region_sweep.h"
#include "imaging/ops/regions/run_bits.h"
#include "imaging/testing/every_build.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

// Lengths around the 64-pixel words and past the 4096 labels that one call turns into words.
constexpr std::ptrdiff_t Lengths[] = {1,   2,    63,   64,   65,   127, 128,
                                      129, 4095, 4096, 4097, 4161, 9000};

// Labels in runs of random lengths (1 to 150) and values that repeat (0 to 3), so that runs
// meet at every place in a word; one long row for every length.
std::vector<QelLong> RunLabels(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<QelLong> l;
    while (l.size() < n) l.insert(l.end(), 1 + gen() % 150, QelLong(gen() % 4));
    l.resize(n);
    return l;
}

TEST(RunBits, WordsAreTheSameOnEveryBuildAsPixelByPixel) {
    std::mt19937 gen(5);
    std::vector<unsigned char> bytes(9000 + 64);
    // Every byte value, with zeros often: the bits must not depend on which bits a byte has set.
    for (auto& b : bytes) b = gen() % 3 == 0 ? 0 : static_cast<unsigned char>(gen());
    const std::vector<QelLong> labels = RunLabels(9000, 6);
    for (const detail::VectorBuild build : VectorBuilds) {
        const UseVectorBuild use(build);
        for (const std::ptrdiff_t n : Lengths) {
            const std::size_t words = std::size_t(n + 63) / 64;
            std::vector<std::uint64_t> nonzero(words), nonzeroAt(words);
            detail::NonzeroWords(bytes.data(), n, nonzero.data());
            detail::NonzeroWords(bytes.data() + 3, n, nonzeroAt.data());  // unaligned
            // Labels from an offset into the row: the first compares with the one before it.
            for (const std::ptrdiff_t first : {std::ptrdiff_t(0), std::ptrdiff_t(64)}) {
                if (first >= n) continue;
                std::vector<std::uint64_t> changes(std::size_t(n - first + 63) / 64);
                detail::ChangeWords(labels.data(), first, n, changes.data());
                for (std::ptrdiff_t i = first; i < n; ++i) {
                    const bool change = i == 0 || labels[i] != labels[i - 1];
                    const std::size_t k = std::size_t(i - first);
                    ASSERT_EQ(changes[k / 64] >> (k % 64) & 1, change)
                        << "build " << int(build) << " n " << n << " first " << first << " at "
                        << i;
                }
            }
            for (std::ptrdiff_t i = 0; i < std::ptrdiff_t(64 * words); ++i) {
                ASSERT_EQ(nonzero[i / 64] >> (i % 64) & 1, i < n && bytes[i] != 0)
                    << "build " << int(build) << " n " << n << " at " << i;
                ASSERT_EQ(nonzeroAt[i / 64] >> (i % 64) & 1, i < n && bytes[i + 3] != 0)
                    << "build " << int(build) << " n " << n << " at " << i;
            }
        }
    }
}

TEST(RunBits, EqualRunsCoverTheRowInOrder) {
    const std::vector<QelLong> labels = RunLabels(9000, 7);
    for (const detail::VectorBuild build : VectorBuilds) {
        const UseVectorBuild use(build);
        for (const std::ptrdiff_t n : Lengths) {
            std::ptrdiff_t next = 0;
            detail::ForEachEqualRun(
                labels.data(), n, [&](std::ptrdiff_t first, std::ptrdiff_t end) {
                    ASSERT_EQ(first, next) << "build " << int(build) << " n " << n;
                    ASSERT_LT(first, end);
                    for (std::ptrdiff_t i = first + 1; i < end; ++i)
                        ASSERT_EQ(labels[i], labels[first]);
                    if (end < n) {
                        ASSERT_NE(labels[end], labels[first]);
                    }
                    next = end;
                });
            EXPECT_EQ(next, n) << "build " << int(build);
        }
    }
}

// Labelling and per-label measures over masks and labels wide enough for several bands and for
// rows of more than one call's words.
TEST(RunBits, LabellingAndMeasuresAreTheSameOnEveryBuild) {
    for (const int w : {1, 63, 64, 65, 4097, 4200}) {
        const int h = 40;
        const std::size_t n = std::size_t(w) * h;
        const QelImage<QelBool> mask = Image<QelBool>(w, h, 1, Random<QelBool>(n, w));
        const std::vector<QelLong> values = RunLabels(n, w + 1);
        const QelImage<QelLong> labels = Image<QelLong>(w, h, 1, Pixels<QelLong>(values));
        const QelImage<QelByte> grey = Image<QelByte>(w, h, 1, Random<QelByte>(n, w + 2));
        const std::string at = "width " + std::to_string(w);
        ExpectSameOnEveryBuild(at + " label 8", [&] { return QelRegionLabel(mask, QelCon8); });
        ExpectSameOnEveryBuild(at + " label 4", [&] { return QelRegionLabel(mask, QelCon4); });
        ExpectSameOnEveryBuild(at + " measures", [&] { return QelRegionMeasures2D(labels); });
        ExpectSameOnEveryBuild(at + " mean", [&] { return QelRegionMean(labels, grey); });
    }
}

}  // namespace
