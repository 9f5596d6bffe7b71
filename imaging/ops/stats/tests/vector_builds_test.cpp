// The extremes are the same bits on every build of their loop at one and eight threads, for
// every pixel type, over every view a loop must handle, NaN and signed zeros included.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "imaging/ops/stats/extrema.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

// The extremes of each image on every build of their loop, at one and eight threads: the same
// bytes as on the first. The pool and the build change once per pass over all the images.
template <class T>
void ExpectSameExtremes(const std::vector<std::pair<std::string, const QelImage<T>*>>& images) {
    std::vector<std::string> first;
    for (const detail::VectorBuild build : VectorBuilds)
        for (const int threads : {1, 8}) {
            const PoolSize pool(threads);
            const UseVectorBuild use(build);
            for (std::size_t i = 0; i < images.size(); ++i) {
                std::array<T, 2> e{};
                QelMinMax(*images[i].second, e[0], e[1]);
                const std::string bytes = StoredBytes(e);
                if (first.size() <= i) first.push_back(bytes);
                EXPECT_TRUE(bytes == first[i])
                    << images[i].first << ", build " << int(build) << ", " << threads << " threads";
            }
        }
}

template <class T>
void ExtremesOn(unsigned seed) {
    const std::vector<ViewPair<T>> views = VectorViews<T>(seed);
    std::vector<std::pair<std::string, const QelImage<T>*>> images;
    for (const ViewPair<T>& v : views)
        for (const QelImage<T>* image : {&v.a, &v.b}) images.push_back({v.name, image});
    ExpectSameExtremes(images);
}

TEST(VectorBuilds, Extremes) {
    ExtremesOn<QelBool>(1);
    ExtremesOn<QelByte>(100);
    ExtremesOn<QelShort>(200);
    ExtremesOn<QelLong>(300);
    ExtremesOn<QelSReal>(400);
    ExtremesOn<QelReal>(500);

    // Zeros of both signs and NaN spread over a long row: the lanes keep whichever zero they met
    // first, and both builds have the same lanes.
    Pixels<QelReal> values(4097, 0.0);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = i % 3 == 0 ? -0.0 : i % 7 == 0 ? std::numeric_limits<double>::quiet_NaN() : 0.0;
    const auto zeros = Row<QelReal>(values);
    ExpectSameExtremes<QelReal>({{"signed zeros", &zeros}});
}

}  // namespace
