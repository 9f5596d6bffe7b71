// The pattern family's loops (comparison maps, searches, local differences and their thresholds,
// pattern distances) give the same bits on every build of the hot loops, at 1 and 8 threads.
#include <gtest/gtest.h>

#include "imaging/core/globals.h"
#include "imaging/ops/pattern/compare.h"
#include "imaging/ops/pattern/local_difference.h"
#include "imaging/ops/pattern/local_thresholds.h"
#include "imaging/ops/pattern/pattern_distance.h"
#include "imaging/ops/pattern/search.h"
#include "imaging/testing/every_build.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

// Rows longer than the widest vector of every type and not a multiple of it, tall enough for
// several parts; one, two and three channels.
template <class T>
QelImage<T> Operand(int c, unsigned seed) {
    return Image<T>(77, 40, c, Random<T>(std::size_t(77) * 40 * c, seed));
}

const QelImage<QelBool>& Neighbourhood() {
    static const QelImage<QelBool> n =
        Image<QelBool>(5, 3, 1, {1, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1, 1, 0, 0, 1}, -2, -1);
    return n;
}

template <class T>
void PatternOn(unsigned seed) {
    using R = QelPatternCost<T>;
    for (const int c : {1, 2, 3}) {
        // Two maps on consecutive seeds, compared by the local differences and the distances.
        const QelImage<T> image = Operand<T>(c, seed), other = Operand<T>(c, seed + 1);
        // A 6 x 4 pattern with the image's channel count, drawn from its own seed.
        const QelImage<T> pattern = Image<T>(6, 4, c, Random<T>(std::size_t(24) * c, seed + 2));
        // Names the channel count and pixel size, so a failing comparison points at its case.
        const std::string at = std::to_string(c) + " channels, type " + std::to_string(sizeof(T));
        ExpectSameOnEveryBuild(at + " L1", [&] { return QelPatternCmpL1<R>(image, pattern); });
        ExpectSameOnEveryBuild(at + " L2", [&] { return QelPatternCmpL2<R>(image, pattern); });
        ExpectSameOnEveryBuild(at + " Max", [&] { return QelPatternCmpMax<R>(image, pattern); });
        // The least cost; with several tasks the point may be any placement of that cost.
        ExpectSameOnEveryBuild(at + " search", [&] {
            // Only the lowered bound is returned, so the compared value is the least cost alone.
            R bound = std::is_integral_v<T> ? R(2000000000) : R(1e300);
            QelSearchPatternL1<R>(image, pattern, bound);
            return bound;
        });
        // Local differences are checked on every type except bool.
        if constexpr (!std::is_same_v<T, QelBool>) {
            const QelImage<QelBool>& n = Neighbourhood();
            const R threshold = R(300);
            // A one-channel 77 x 40 bool mask drawn from its own seed.
            const QelImage<QelBool> mask = Operand<QelBool>(1, seed + 3);
            ExpectSameOnEveryBuild(at + " local difference",
                                   [&] { return QelMinLocalDifference<R>(image, other, n); });
            ExpectSameOnEveryBuild(at + " local difference, mask", [&] {
                return QelMinLocalDifferenceMask1<R>(image, other, n, mask);
            });
            ExpectSameOnEveryBuild(at + " local difference, threshold", [&] {
                return QelMinLocalDifferenceThr<R>(image, other, n, threshold);
            });
            ExpectSameOnEveryBuild(at + " local difference, L2 threshold", [&] {
                return QelMinLocalDifferenceL2Thr<R>(image, other, n, threshold);
            });
            if (c == 2)  // the angle between two-channel vectors
                ExpectSameOnEveryBuild(at + " local difference, angle", [&] {
                    return QelMinLocalDifferenceAngle(image, other, n, 0.5);
                });
            // The weighted form is checked on short, long and real only.
            if constexpr (!std::is_same_v<T, QelByte>)
                ExpectSameOnEveryBuild(at + " local difference, weighted", [&] {
                    return QelMinLocalDifferenceL2Weighted<R, R>(image, other, n, R(100), R(900),
                                                                 R(-1), R(5));
                });
        }
        if constexpr (std::is_same_v<T, QelLong> || std::is_same_v<T, QelReal>) {
            // One channel only, since the distances refuse multichannel maps.
            if (c != 1) continue;
            // Holds both true and false pixels, since the plain distance refuses a pattern lacking
            // either.
            const QelImage<QelBool> shape =
                Image<QelBool>(4, 3, 1, {1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 0});
            ExpectSameOnEveryBuild(at + " distance",
                                   [&] { return QelPatternDistance(image, other, shape); });
            ExpectSameOnEveryBuild(at + " distance, threshold", [&] {
                return QelPatternDistanceThr(image, other, shape, T(500));
            });
        }
    }
}

// Seeds are ten apart, so the seeds each type uses (seed to seed + 3) never overlap.
TEST(VectorBuilds, PatternMapsSearchesAndLocalDifferences) {
    PatternOn<QelBool>(1);
    PatternOn<QelByte>(10);
    PatternOn<QelShort>(20);
    PatternOn<QelLong>(30);
    PatternOn<QelReal>(40);
}

}  // namespace
