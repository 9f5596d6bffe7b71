/*
 * Checks modulus, phase, real part, imaginary part and conjugate of complex images. Bit patterns
 * are compared where signed zeros and NaN payloads matter, and further checks confirm that channel
 * counts and regions carry over to the results.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "imaging/ops/pointwise/complex_parts.h"
#include "imaging/testing/image_test_util.h"

namespace {

using namespace qel_test;
using Reals = std::vector<QelReal>;

constexpr double kPi = 3.141592653589793;

// A NaN with a payload of its own, to see that it is passed on as it is.
const double Payload = std::bit_cast<double>(std::uint64_t{0x7FF8000000000123});

QelImage<QelComplex> Complexes(const std::vector<QelComplex>& values, int channels = 1) {
    return Row<QelComplex>(values, channels);
}

TEST(QelComplexParts, ModulusPhaseAndComponents) {
    const QelImage<QelComplex> z = Complexes({{3, 4}, {0, 0}, {-1, 0}, {-1, -0.0}, {0, -2}});
    EXPECT_EQ(Read(QelComplexModule(z)), (Reals{5, 0, 1, 1, 2}));
    // The sign of a zero imaginary part picks the side of the cut: -1 + 0i gives pi and -1 - 0i
    // gives -pi.
    EXPECT_EQ(Read(QelPhase(z)), (Reals{0.9272952180016122, 0, kPi, -kPi, -kPi / 2}));
    EXPECT_EQ(Bits(Read(QelRealComponent(z))), Bits({3, 0, -1, -1, 0}));
    EXPECT_EQ(Bits(Read(QelImagComponent(z))), Bits({4, 0, 0, -0.0, -2}));
}

TEST(QelComplexParts, ModulusScalesAndRanksSpecialValues) {
    // Squaring these parts directly would overflow or vanish; the moduli must still come out as
    // the square root of 2 times the scale.
    const Reals m = Read(QelComplexModule(Complexes(
        {{1e300, 1e300}, {1e-300, 1e-300}, {Inf, NaN}, {NaN, -Inf}, {NaN, 1}, {1, Payload}})));
    EXPECT_DOUBLE_EQ(m[0], 1.4142135623730951e300);
    EXPECT_DOUBLE_EQ(m[1], 1.4142135623730951e-300);
    // An infinite part wins over NaN in the other part, NaN with a finite part gives NaN, and a
    // finite part with the payload NaN returns that NaN's exact bits.
    EXPECT_EQ(m[2], Inf);
    EXPECT_EQ(m[3], Inf);
    EXPECT_TRUE(std::isnan(m[4]));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(m[5]), std::bit_cast<std::uint64_t>(Payload));
}

TEST(QelComplexParts, ConjugateKeepsBits) {
    // Only the imaginary sign flips: +0 becomes -0, and the payload NaN in the real part is
    // untouched.
    const QelImage<QelComplex> c = QelConjg(Complexes({{1, 2}, {-0.0, 0.0}, {Payload, -3}}));
    EXPECT_EQ(Bits(Read(QelRealComponent(c))), Bits({1, -0.0, Payload}));
    EXPECT_EQ(Bits(Read(QelImagComponent(c))), Bits({-2, -0.0, 3}));
}

TEST(QelComplexParts, ChannelsAndEmptyRegions) {
    const QelImage<QelComplex> two = Complexes({{3, 4}, {6, 8}}, 2);
    const QelImage<QelReal> m = QelComplexModule(two);
    EXPECT_EQ(m.GetCSz(), 2);
    EXPECT_EQ(m.GetRoD().Get(), two.GetRoD().Get());
    // One pixel of two channels, (3, 4) and (6, 8), gives moduli 5 and 10 in matching channels.
    EXPECT_EQ(Read(m), (Reals{5, 10}));
    EXPECT_EQ(QelConjg(two).GetCSz(), 2);
    const QelImage<QelComplex> empty(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 2, QelComplex(1, 1));
    EXPECT_TRUE(QelPhase(empty).GetRoD().EmptyP());
    EXPECT_EQ(QelConjg(empty).GetCSz(), 2);
}

}  // namespace
