// Painting through a mask gives the same bits on the baseline and the wider build of its loop,
// for every pixel type, over every view a vector loop must handle.
#include <gtest/gtest.h>

#include "imaging/ops/drawing/paste.h"
#include "imaging/testing/every_build.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

template <class T>
void MaskOn(unsigned seed) {
    for (const ViewPair<T>& v : VectorViews<T>(seed)) {
        const QelImage<QelBool> mask = Image<QelBool>(
            v.b.GetRoD().Rect(), 1, Random<QelBool>(std::size_t(v.b.GetRoD().NPixels()), seed + 1));
        const T value = static_cast<T>(-3);
        ExpectSameOnEveryBuild(v.name, [&] {
            QelImage<T> dst = Image<T>(v.a.GetRoD().Rect(), v.a.GetCSz(), Read(v.a));
            QelDrawMask(dst, mask, value, 0);
            return dst;
        });
    }
}

TEST(VectorBuilds, MaskPainting) {
    MaskOn<QelBool>(1);
    MaskOn<QelByte>(10);
    MaskOn<QelShort>(20);
    MaskOn<QelLong>(30);
    MaskOn<QelReal>(40);
}

}  // namespace
