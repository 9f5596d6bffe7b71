// The logical, bitwise and shift operators, look-up tables and contrast stretch give the same
// bits on the baseline and on the wider build of their loops, for every pixel type they take,
// over every view a loop must handle.
#include <gtest/gtest.h>

#include "imaging/ops/pointwise/bitwise.h"
#include "imaging/ops/pointwise/logical.h"
#include "imaging/ops/pointwise/lut.h"
#include "imaging/ops/pointwise/maxcon.h"
#include "imaging/ops/pointwise/shift.h"
#include "imaging/ops/pointwise/thermography.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

template <class T, class List>
constexpr bool In = QelPixelListHas<T, List>;

// A table over a..b of random entries of type R, one channel.
template <class R>
QelImage<R> Table(int a, int b, unsigned seed) {
    return Image<R>(QelRect{a, 0, 0, 0, b, 0, 0, 0}, 1, Random<R>(std::size_t(b - a + 1), seed));
}

template <class T>
void PointwiseOn(unsigned seed) {
    const T s = static_cast<T>(5);
    for (const ViewPair<T>& v : VectorViews<T>(seed)) {
        const QelImage<T>& a = v.a;
        const QelImage<T>& b = v.b;
        const auto same = [&](const char* op, const auto& f) {
            ExpectSameOnBothBuilds(v.name + " " + op, f);
        };
        if constexpr (std::is_same_v<T, QelBool>) {
            same("a && b", [&] { return a && b; });
            same("a || true", [&] { return a || true; });
            same("!a", [&] { return !a; });
        }
        if constexpr (In<T, QelBitwisePixels>) {
            same("a & b", [&] { return a & b; });
            same("a | s", [&] { return a | s; });
            same("s ^ a", [&] { return s ^ a; });
            if constexpr (!std::is_same_v<T, QelBool>) same("~a", [&] { return ~a; });
        }
        if constexpr (In<T, QelShiftPixels>) {
            same("a << b", [&] { return a << b; });
            same("a >> s", [&] { return a >> s; });
            same("s << a", [&] { return s << a; });
        }
        if constexpr (In<T, QelMaxconPixels>) same("maxcon(a)", [&] { return QelMaxcon(a); });
        if constexpr (std::is_same_v<T, QelByte>)
            same("thermography(a)", [&] { return QelThermography(a); });
        if constexpr (In<T, QelLutImagePixels>) {
            if (a.GetCSz() != 1) continue;
            // Every value in the table (no test per pixel), and a table of part of the values
            // with a default for the rest.
            constexpr int lo = std::is_same_v<T, QelBool> ? 0 : std::numeric_limits<T>::min();
            constexpr int hi = std::is_same_v<T, QelBool> ? 255 : std::numeric_limits<T>::max();
            if constexpr (sizeof(T) <= 2) {
                const auto full = Table<QelShort>(lo, hi, seed);
                same("unsafe lut", [&] { return QelUnsafeLut(a, full); });
                const auto bytes = Table<QelByte>(lo, hi, seed + 1);
                same("lut", [&] { return QelLut(a, bytes, QelByte(7)); });
            }
            const auto part = Table<QelReal>(-20, 100, seed + 2);
            same("partial lut", [&] { return QelLut(a, part, -1.5); });
        }
    }
}

TEST(VectorBuilds, LogicalBitwiseShiftsAndTables) {
    PointwiseOn<QelBool>(1);
    PointwiseOn<QelByte>(100);
    PointwiseOn<QelShort>(200);
    PointwiseOn<QelLong>(300);
    PointwiseOn<QelSReal>(400);
    PointwiseOn<QelReal>(500);
}

}  // namespace
