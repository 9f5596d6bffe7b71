// The pixel types of each operation are part of its declaration: a call with another type does
// not compile (instead of failing to link), and every listed type links.
#include <gtest/gtest.h>

#include "imaging/ops/arith/arith.h"
#include "imaging/ops/arith/compare.h"

namespace {

template <class T>
concept Adds = requires(QelImage<T> a) {
    a + a;
};
template <class T>
concept Orders = requires(QelImage<T> a) {
    a < a;
};
template <class T>
concept HasEquality = requires(QelImage<T> a) {
    a == a;
};
template <class T>
concept HasMax = requires(QelImage<T> a) {
    QelMax(a, a);
};
template <class T>
concept HasPow = requires(QelImage<T> a) {
    QelPow(a, a);
};
template <class T>
concept HasPointProductII = requires(QelImage<T> a) {
    QelPointProduct(a, a);
};
template <class T>
concept HasPointProductIN = requires(QelImage<T> a, T s) {
    QelPointProduct(a, s);
};

static_assert(Adds<QelByte> && Adds<QelComplex> && !Adds<QelBool> && !Adds<QelSReal>);
static_assert(Orders<QelBool> && Orders<QelReal> && !Orders<QelComplex> && !Orders<QelSReal>);
static_assert(HasEquality<QelComplex> && !HasEquality<QelSReal>);
static_assert(HasMax<QelLong> && !HasMax<QelSReal> && !HasMax<QelComplex>);
static_assert(HasPow<QelReal> && !HasPow<QelLong>);
// One operation may take different types in its forms.
static_assert(!HasPointProductII<QelComplex> && HasPointProductIN<QelComplex>);

TEST(PixelTypeLists, ListedTypesLink) {
    const QelImage<QelComplex> c(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, QelComplex(1, 2));
    EXPECT_EQ((c + c)(0, 0, 0, 0, 0), QelComplex(2, 4));
    const QelImage<QelReal> r(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, 2.0);
    EXPECT_EQ(QelPow(r, 3.0)(0, 0, 0, 0, 0), 8.0);
}

}  // namespace
