// The extremes are the same bits on the baseline and on the wider build of their loop, for every
// pixel type, over every view a loop must handle, NaN and signed zeros included.
#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "imaging/ops/stats/extrema.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

template <class T>
void ExtremesOn(unsigned seed) {
    for (const ViewPair<T>& v : VectorViews<T>(seed)) {
        for (const QelImage<T>* image : {&v.a, &v.b}) {
            ExpectSameOnBothBuilds(v.name, [&] {
                std::array<T, 2> e{};
                QelMinMax(*image, e[0], e[1]);
                return e;
            });
        }
    }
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
    ExpectSameOnBothBuilds("signed zeros", [&] {
        std::array<QelReal, 2> e{};
        QelMinMax(zeros, e[0], e[1]);
        return e;
    });
}

}  // namespace
