// The in-place folds give the same bits on the baseline and the wider build of their loop and at
// any pool size, NaNs of doubles included, over every view a vector loop must handle. (The box,
// element, accumulation and distance operations check their builds against their references.)
#include <gtest/gtest.h>

#include <cmath>

#include "imaging/ops/morphology/fold.h"
#include "imaging/testing/every_build.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

// A fresh image over a's box holding a's pixels, with a NaN in every seventh double.
template <class T>
QelImage<T> FreshCopy(const QelImage<T>& a) {
    Pixels<T> pixels = Read(a);
    if constexpr (std::is_floating_point_v<T>)
        for (std::size_t i = 0; i < pixels.size(); i += 7) pixels[i] = NaN;
    return Image<T>(a.GetRoD().Rect(), a.GetCSz(), pixels);
}

template <class T>
void FoldsOn(unsigned seed) {
    for (const ViewPair<T>& v : VectorViews<T>(seed)) {
        const QelImage<T> src = FreshCopy(v.b);
        const QelRoDRef& part = v.b.GetRoD();
        ExpectSameOnEveryBuild(v.name + " max", [&] {
            QelImage<T> dst = FreshCopy(v.a);
            if (dst.GetCSz() == src.GetCSz()) QelMaxInPlace(dst, src, part);
            return dst;
        });
        ExpectSameOnEveryBuild(v.name + " min", [&] {
            QelImage<T> dst = FreshCopy(v.a);
            if (dst.GetCSz() == src.GetCSz()) QelMinInPlace(dst, src, part);
            return dst;
        });
    }
}

TEST(VectorBuilds, InPlaceFolds) {
    FoldsOn<QelBool>(1);
    FoldsOn<QelByte>(10);
    FoldsOn<QelShort>(20);
    FoldsOn<QelLong>(30);
    FoldsOn<QelReal>(40);
}

}  // namespace
