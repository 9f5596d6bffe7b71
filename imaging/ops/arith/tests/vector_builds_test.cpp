// The arithmetic and comparison operators give the same bits on the baseline and on the wider
// build of their loops, for every pixel type they take, over every view a loop must handle.
#include <gtest/gtest.h>

#include "imaging/ops/arith/arith.h"
#include "imaging/ops/arith/compare.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

// Tells whether T is one of the pixel types an operation's list accepts; each block below is
// compiled only for listed types.
template <class T, class List>
constexpr bool In = QelPixelListHas<T, List>;

// Integer divisors without 0 and -1 (whose quotient of the lowest value fails): min(|b|, 100)
// + 1 is 1 to 101, or the lowest value + 1 where |b| wraps.
template <class T>
QelImage<T> Divisors(const QelImage<T>& b) {
    // Floating and complex divisors are used as drawn; an integer b of -5, for example, becomes
    // min(5, 100) + 1 = 6.
    if constexpr (std::is_integral_v<T>)
        return QelMin(QelAbs(b), T(100)) + T(1);
    else
        return b;
}

// A random one-channel condition over the image's region.
QelImage<QelBool> Condition(const QelGenericImage& over, unsigned seed) {
    // The condition covers the same rectangle as the given image, with one drawn value per pixel.
    return Image<QelBool>(over.GetRoD().Rect(), 1,
                          Random<QelBool>(static_cast<std::size_t>(over.GetRoD().NPixels()), seed));
}

// Runs every operation whose pixel list holds T over each view pair and requires identical bits
// from both builds.
template <class T>
void ArithmeticOn(unsigned seed) {
    const T s = static_cast<T>(3);
    // Each view pair gives a and b over one layout; the label joins the view's name and the
    // operation, so a mismatch names both.
    for (const ViewPair<T>& v : VectorViews<T>(seed)) {
        const QelImage<T>& a = v.a;
        const QelImage<T>& b = v.b;
        const auto same = [&](const char* op, const auto& f) {
            ExpectSameOnBothBuilds(v.name + " " + op, f);
        };
        if constexpr (In<T, QelAddPixels>) {
            same("a + b", [&] { return a + b; });
            same("s + a", [&] { return s + a; });
        }
        if constexpr (In<T, QelSubPixels>) {
            same("a - b", [&] { return a - b; });
            same("s - a", [&] { return s - a; });
            same("-a", [&] { return -a; });
        }
        if constexpr (In<T, QelSymSubPixels>)
            same("|a - b|", [&] { return QelSymmetricSubtraction(a, b); });
        if constexpr (In<T, QelMulPixels>) {
            same("a * b", [&] { return a * b; });
            same("a * s", [&] { return a * s; });
        }
        if constexpr (In<T, QelDivPixels>) {
            // The divisor always has one channel, taken from b's first channel when b has more, so
            // the division runs against a one-channel image.
            const QelImage<T> d = Divisors(b.GetCSz() == 1 ? b : b.Channel(0));  // one channel
            same("a / d", [&] { return a / d; });
            same("s / d", [&] { return s / d; });
            // The modulo uses the scalar 3 as its divisor, so it needs no guarded divisor.
            if constexpr (In<T, QelModPixels>) same("a % s", [&] { return a % s; });
        }
        if constexpr (In<T, QelMinMaxPixels>) {
            same("max(a, b)", [&] { return QelMax(a, b); });
            same("min(a, s)", [&] { return QelMin(a, s); });
        }
        if constexpr (In<T, QelAbsPixels>) same("QelAbs(a)", [&] { return QelAbs(a); });
        // QelAbs and the unqualified abs have separate pixel lists and are checked apart.
        if constexpr (In<T, QelStdAbsPixels>) same("abs(a)", [&] { return abs(a); });
        if constexpr (In<T, QelSignPixels>) same("sign(a)", [&] { return QelSign(a); });
        if constexpr (In<T, QelPowPixels>) same("pow(a, b)", [&] { return QelPow(a, b); });
        if constexpr (In<T, QelImIfPixels>) {
            // A fresh condition over b's region, drawn with the same seed as the views.
            const QelImage<QelBool> c = Condition(b, seed);
            same("ImIf(c, a, b)", [&] { return QelImIf(c, a, b); });
        }
        if constexpr (In<T, QelEqualityPixels>) {
            same("a == b", [&] { return QelPointEqual(a, b); });
            same("a != s", [&] { return QelPointNotEqual(a, s); });
        }
        if constexpr (In<T, QelOrderingPixels>) {
            same("a < b", [&] { return a < b; });
            same("a >= s", [&] { return a >= s; });
            same("s > a", [&] { return s > a; });
        }
    }
}

// Each pixel type runs with its own seed.
TEST(VectorBuilds, ArithmeticAndComparisons) {
    ArithmeticOn<QelBool>(1);
    ArithmeticOn<QelByte>(100);
    ArithmeticOn<QelShort>(200);
    ArithmeticOn<QelLong>(300);
    ArithmeticOn<QelReal>(400);
    ArithmeticOn<QelComplex>(500);
}

}  // namespace
