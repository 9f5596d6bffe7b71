/*
 * Checks that a range of operators give the same pixels whether the task pool has one thread or
 * eight. The operands have offset boxes, some have one channel, and several pixel types are used.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "imaging/ops/arith/arith.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

// Every operator gives the same pixels with one pool thread and with eight.
template <class T>
void ExpectSameForAnyPool(const std::function<QelImage<T>()>& op) {
    Pixels<T> one, eight;
    {
        PoolSize pool(1);
        one = Read(op());
    }
    {
        PoolSize pool(8);
        eight = Read(op());
    }
    EXPECT_EQ(one, eight);
    // Requiring a non-empty result keeps two empty images from passing as equal.
    EXPECT_FALSE(one.empty());
}

TEST(PoolSizes, SameResults) {
    const int w = 97, h = 61;
    const auto a = Image<QelByte>(w, h, 3, Random<QelByte>(w * h * 3, 1));
    // b is offset by (2, 3), so binary results cover only the 95 x 58 box shared with a.
    const auto b = Image<QelByte>(w, h, 3, Random<QelByte>(w * h * 3, 2), 2, 3);
    const auto b1 = Image<QelByte>(w, h, 1, Random<QelByte>(w * h, 3), 1, 1);
    auto nonzero = Random<QelByte>(w * h, 4);
    // Setting the low bit makes every divisor odd and so non-zero.
    for (auto& v : nonzero) v |= 1;
    const auto d1 = Image<QelByte>(w, h, 1, nonzero);
    const auto c1 = Image<QelBool>(w, h, 1, Random<QelBool>(w * h, 5), 3, 0);
    ExpectSameForAnyPool<QelByte>([&] { return a + b; });
    ExpectSameForAnyPool<QelByte>([&] { return a * b; });
    // A one-channel b1 against the three-channel a exercises the scaling path of the point
    // product.
    ExpectSameForAnyPool<QelByte>([&] { return QelPointProduct(b1, a); });
    ExpectSameForAnyPool<QelByte>([&] { return a / d1; });
    ExpectSameForAnyPool<QelByte>([&] { return QelMax(a, b); });
    ExpectSameForAnyPool<QelByte>([&] { return QelImIf(c1, a, b); });

    const auto x = Image<QelReal>(w, h, 2, Random<QelReal>(w * h * 2, 6));
    const auto y = Image<QelReal>(w, h, 2, Random<QelReal>(w * h * 2, 7), 5, 5);
    ExpectSameForAnyPool<QelReal>([&] { return x * y; });
    ExpectSameForAnyPool<QelReal>([&] { return QelMin(x, -3.0); });
    ExpectSameForAnyPool<QelReal>([&] { return QelSign(x - y); });
    const auto z = Image<QelComplex>(w, h, 1, Random<QelComplex>(w * h, 8));
    ExpectSameForAnyPool<QelComplex>([&] { return QelComplex(1, 2) / z; });
}

}  // namespace
