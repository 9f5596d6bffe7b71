/*
 * Checks the pointwise comparisons in compare.h. Operands with different channel counts throw a
 * message naming the operation. Two images are compared only on their common box. An image
 * compared with a scalar keeps the image's own region object. The tests also show how each pixel
 * type orders its values: bools compare as raw bytes, and NaN stands in no order. A randomized
 * typed test then checks every relation in its image-image, image-scalar and scalar-image forms
 * against the standard function objects, pixel by pixel, over two overlapping boxes with different
 * rasters.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "imaging/ops/arith/compare.h"
#include "imaging/testing/image_test_util.h"

namespace {

using namespace qel_test;
using Bytes = std::vector<unsigned char>;

const QelRect Row4{0, 0, 0, 0, 3, 0, 0, 0};

// The regions do not even overlap, yet the channel check fires first.
TEST(QelPointCompare, ChannelCountsMustMatchWhateverTheRegions) {
    const QelImage<QelShort> a(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 3, QelShort(1));
    const QelImage<QelShort> b(QelRect{10, 10, 0, 0, 12, 12, 0, 0}, 1, QelShort(1));
    EXPECT_EQ(ThrownMessage([&] { QelPointEqual(a, b); }),
              "QelPointEqual: Diferent number of channels");
    EXPECT_EQ(ThrownMessage([&] { QelPointNotEqual(a, b); }),
              "QelPointNotEqual: Diferent number of channels");
    // The operators report their own operator names in the message.
    EXPECT_EQ(ThrownMessage([&] { (void)(a < b); }), "operator<: Diferent number of channels");
    EXPECT_EQ(ThrownMessage([&] { (void)(a > b); }), "operator>: Diferent number of channels");
    EXPECT_EQ(ThrownMessage([&] { (void)(a <= b); }), "operator<=: Diferent number of channels");
    EXPECT_EQ(ThrownMessage([&] { (void)(b >= a); }), "operator>=: Diferent number of channels");
    const QelImage<QelComplex> c(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 2, QelComplex(1, 2));
    // A one-channel view of a two-channel image counts as one channel, so the counts 2 and 1
    // differ.
    EXPECT_EQ(ThrownMessage([&] { QelPointEqual(c, c.Channel(1)); }),
              "QelPointEqual: Diferent number of channels");
}

TEST(QelPointCompare, ResultRegionsAndChannels) {
    // Disjoint regions: an empty mask with the operands' channel count.
    const QelImage<QelByte> a(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 2, 5);
    const QelImage<QelByte> far(QelRect{10, 0, 0, 0, 12, 3, 0, 0}, 2, 5);
    // A box ending at x = -1 after beginning at 0 is empty, and the channel count still follows
    // the operands.
    for (const QelImage<QelBool>& none : {QelPointEqual(a, far), a < far, a >= far}) {
        EXPECT_EQ(none.GetRoD().BeginX(), 0);
        EXPECT_EQ(none.GetRoD().EndX(), -1);
        EXPECT_EQ(none.GetCSz(), 2);
    }
    // Partial overlap: only the common box, each pixel against the pixel at its coordinates.
    const QelImage<QelByte> left = Image<QelByte>(QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 1, {1, 2, 3});
    const QelImage<QelByte> right = Image<QelByte>(QelRect{1, 0, 0, 0, 3, 0, 0, 0}, 1, {3, 2, 9});
    // left covers x 0..2 and right covers x 1..3, so the common box is x 1..2. Left values 2 and 3
    // meet right values 3 and 2: 2<3 gives 1, 3<2 gives 0.
    const QelImage<QelBool> less = left < right;
    EXPECT_EQ(less.GetRoD().Rect(), (QelRect{1, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(Read(less), (Bytes{1, 0}));
    EXPECT_EQ(Read(QelPointEqual(left, right)), (Bytes{0, 0}));
    // With a scalar: the image's own region object and channels, every channel against it.
    const QelImage<QelShort> three =
        Image<QelShort>(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, 3, {1, 5, 5, 9, 5, 5});
    const QelImage<QelBool> equal = QelPointEqual(three, 5);
    // The same region object is returned, not just an equal box.
    EXPECT_EQ(equal.GetRoD().Get(), three.GetRoD().Get());
    // `Read` lists the pixels channel by channel: 1,5 | 5,9 | 5,5.
    EXPECT_EQ(Read(equal), (Bytes{0, 1, 1, 0, 1, 1}));
    EXPECT_EQ(Read(three > 4), (Bytes{0, 1, 1, 1, 1, 1}));
    // An empty image gives an empty mask of its channel count.
    const QelImage<QelReal> empty(QelRect{0, 0, 0, 0, -1, 0, 0, 0}, 4, 0.0);
    EXPECT_TRUE((empty <= 1.0).GetRoD().EmptyP());
    EXPECT_EQ((1.0 <= empty).GetCSz(), 4);
    // A one-channel view takes part as one channel.
    const QelImage<QelBool> second = QelPointNotEqual(three.Channel(1), three.Channel(2));
    EXPECT_EQ(second.GetCSz(), 1);
    // Channel 1 is {5,9} and channel 2 is {5,5}, so the result is {0,1}.
    EXPECT_EQ(Read(second), (Bytes{0, 1}));
}

TEST(QelPointCompare, ValuesCompareByPixelType) {
    // Bytes are unsigned, so 200 and 255 are above 100.
    EXPECT_EQ(Read(Image<QelByte>(Row4, 1, {200, 255, 0, 127}) > 100), (Bytes{1, 1, 0, 1}));
    EXPECT_EQ(Read(Image<QelByte>(Row4, 1, {200, 255, 0, 127}) >= 0), (Bytes{1, 1, 1, 1}));
    EXPECT_EQ(Read(Image<QelShort>(Row4, 1, {-1, -32768, 32767, 1}) < 1), (Bytes{1, 1, 0, 0}));
    EXPECT_EQ(Read(QelShort(-32768) < Image<QelShort>(Row4, 1, {-32768, 32767, 0, -1})),
              (Bytes{0, 1, 1, 1}));
    // Here QelLong spans INT_MIN..INT_MAX, so both extremes are compared exactly.
    EXPECT_EQ(Read(Image<QelLong>(Row4, 1, {INT_MIN, 0, INT_MAX, -1}) < 0), (Bytes{1, 0, 0, 1}));

    // Bool pixels are the bytes 0 and 1: false < true.
    const QelImage<QelBool> a = Image<QelBool>(Row4, 1, {0, 0, 1, 1});
    const QelImage<QelBool> b = Image<QelBool>(Row4, 1, {0, 1, 0, 1});
    EXPECT_EQ(Read(a > b), (Bytes{0, 0, 1, 0}));
    EXPECT_EQ(Read(a >= b), (Bytes{1, 0, 1, 1}));
    EXPECT_EQ(Read(a < b), (Bytes{0, 1, 0, 0}));
    EXPECT_EQ(Read(a <= b), (Bytes{1, 1, 0, 1}));
    // ... and equality compares bytes: 2 is not 1.
    EXPECT_EQ(Read(QelPointEqual(Image<QelBool>(Row4, 1, {2, 1, 0, 2}), true)),
              (Bytes{0, 1, 0, 0}));

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QelImage<QelReal> r = Image<QelReal>(Row4, 1, {-0.0, inf, -inf, nan});
    // -0.0 is not below 0.0, -inf is, and NaN fails every ordering.
    EXPECT_EQ(Read(r < 0.0), (Bytes{0, 0, 1, 0}));
    EXPECT_EQ(Read(r <= 0.0), (Bytes{1, 0, 1, 0}));
    EXPECT_EQ(Read(r > 1e308), (Bytes{0, 1, 0, 0}));
    // -0.0 equals 0.0.
    EXPECT_EQ(Read(QelPointEqual(r, 0.0)), (Bytes{1, 0, 0, 0}));
    // NaN: equal to nothing and in no order, so every relation is false but "not equal".
    EXPECT_EQ(Read(r >= nan), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(Read(nan < r), (Bytes{0, 0, 0, 0}));
    // NaN differs even from itself.
    EXPECT_EQ(Read(QelPointEqual(r, r)), (Bytes{1, 1, 1, 0}));
    EXPECT_EQ(Read(QelPointNotEqual(r, r)), (Bytes{0, 0, 0, 1}));

    const QelImage<QelComplex> c = Image<QelComplex>(
        QelRect{0, 0, 0, 0, 2, 0, 0, 0}, 1, {QelComplex(1, 2), QelComplex(1, 3), QelComplex(0, 2)});
    EXPECT_EQ(Read(QelPointEqual(c, QelComplex(1, 2))), (Bytes{1, 0, 0}));
    EXPECT_EQ(Read(QelPointNotEqual(QelComplex(1, 2), c)), (Bytes{0, 1, 1}));
}

// The image has a single pixel while PoolSize is set to five, and both results still come out
// right.
TEST(QelPointCompare, ARegionTooSmallToCutIsOnePartsWork) {
    const PoolSize pool(5);
    const QelImage<QelLong> one = Image<QelLong>(QelRect{4, 4, 0, 0, 4, 4, 0, 0}, 2, {3, 7});
    EXPECT_EQ(Read(one > 5), (Bytes{0, 1}));
    EXPECT_EQ(Read(QelPointEqual(one, one)), (Bytes{1, 1}));
}

// Every form of every comparison against the relation itself on random pixels, with two
// operands on different boxes whose rasters differ too; each pixel type's set of values has
// repeats and extremes.
template <class T>
std::vector<QelStoredPixel<T>> Palette() {
    // Bool includes the byte 2, byte spans 127/128, and real adds both zeros, the infinities and
    // NaN.
    if constexpr (std::is_same_v<T, QelBool>)
        return {0, 1, 2};
    else if constexpr (std::is_same_v<T, QelByte>)
        return {0, 1, 127, 128, 200, 255};
    else if constexpr (std::is_same_v<T, QelShort>)
        return {-32768, -1, 0, 1, 32767};
    else if constexpr (std::is_same_v<T, QelLong>)
        return {INT_MIN, -1, 0, 1, INT_MAX};
    else
        return {-std::numeric_limits<double>::infinity(),
                -1.5,
                -0.0,
                0.0,
                1.5,
                std::numeric_limits<double>::infinity(),
                std::numeric_limits<double>::quiet_NaN()};
}

template <class T>
QelImage<T> RandomImage(const QelRect& box, std::mt19937& random) {
    const auto palette = Palette<T>();
    std::uniform_int_distribution<std::size_t> pick(0, palette.size() - 1);
    // This image is built only to learn the box's pixel count; its pixels stay undefined.
    const QelImage<T> image(box, 2, QelUndefinedPixels<T>());
    // Two values are needed per pixel, one for each of the two channels.
    std::vector<QelStoredPixel<T>> values(static_cast<std::size_t>(image.GetRoD().NPixels()) * 2);
    for (auto& v : values) v = palette[pick(random)];
    return Image<T>(box, 2, values);
}

template <class T>
class QelPointCompareRandom : public testing::Test {};
using OrderedTypes = testing::Types<QelBool, QelByte, QelShort, QelLong, QelReal>;
TYPED_TEST_SUITE(QelPointCompareRandom, OrderedTypes);

TYPED_TEST(QelPointCompareRandom, EveryFormMatchesTheRelation) {
    using T = TypeParam;
    using S = QelStoredPixel<T>;
    const PoolSize pool(3);
    std::mt19937 random(11);
    const QelImage<T> a = RandomImage<T>(QelRect{-3, 0, 0, 0, 20, 9, 1, 0}, random);
    const QelImage<T> b = RandomImage<T>(QelRect{2, -4, 0, 0, 30, 6, 1, 0}, random);

    using II = std::function<QelImage<QelBool>(const QelImage<T>&, const QelImage<T>&)>;
    using IN = std::function<QelImage<QelBool>(const QelImage<T>&, T)>;
    using NI = std::function<QelImage<QelBool>(T, const QelImage<T>&)>;
    struct Case {
        const char* name;
        II ii;
        IN in;
        NI ni;
        std::function<bool(S, S)> holds;
    };
    const Case cases[] = {
        {"equal", [](auto& x, auto& y) { return QelPointEqual(x, y); },
         [](auto& x, T s) { return QelPointEqual(x, s); },
         [](T s, auto& x) { return QelPointEqual(s, x); }, std::equal_to<S>()},
        {"not equal", [](auto& x, auto& y) { return QelPointNotEqual(x, y); },
         [](auto& x, T s) { return QelPointNotEqual(x, s); },
         [](T s, auto& x) { return QelPointNotEqual(s, x); }, std::not_equal_to<S>()},
        {"<", [](auto& x, auto& y) { return x < y; }, [](auto& x, T s) { return x < s; },
         [](T s, auto& x) { return s < x; }, std::less<S>()},
        {">", [](auto& x, auto& y) { return x > y; }, [](auto& x, T s) { return x > s; },
         [](T s, auto& x) { return s > x; }, std::greater<S>()},
        {"<=", [](auto& x, auto& y) { return x <= y; }, [](auto& x, T s) { return x <= s; },
         [](T s, auto& x) { return s <= x; }, std::less_equal<S>()},
        {">=", [](auto& x, auto& y) { return x >= y; }, [](auto& x, T s) { return x >= s; },
         [](T s, auto& x) { return s >= x; }, std::greater_equal<S>()},
    };
    // The palette's second value: 1 for bool and byte, -1 for short and long, -1.5 for real.
    const S scalar = Palette<T>()[1];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QelImage<QelBool> ii = c.ii(a, b), in = c.in(a, T(scalar)), ni = c.ni(T(scalar), a);
        // a covers x -3..20, y 0..9 and b covers x 2..30, y -4..6, both with z 0..1. The common
        // box is x 2..20, y 0..6, z 0..1.
        ASSERT_EQ(ii.GetRoD().Rect(), (QelRect{2, 0, 0, 0, 20, 6, 1, 0}));
        ASSERT_EQ(ii.GetCSz(), 2);
        // The scalar form keeps a's region object.
        ASSERT_EQ(in.GetRoD().Get(), a.GetRoD().Get());
        // The loops cover the union of both boxes. Each result is checked only where its own
        // region holds the coordinates.
        for (int ch = 0; ch < 2; ++ch)
            for (int z = 0; z <= 1; ++z)
                for (int y = -4; y <= 9; ++y)
                    for (int x = -3; x <= 30; ++x) {
                        // Reads a pixel as its stored type, so bool bytes such as 2 are compared
                        // as raw bytes, as the image comparisons do.
                        const auto stored = [&](const auto& image) {
                            return reinterpret_cast<const QelStoredPixel<
                                typename std::decay_t<decltype(image)>::PixelType>&>(
                                image(x, y, z, 0, ch));
                        };
                        if (a.GetRoD().InP(x, y, z, 0)) {
                            // The expected value is the standard relation applied to the stored
                            // values, with the scalar on the same side as in the call.
                            ASSERT_EQ(stored(in), c.holds(stored(a), scalar));
                            ASSERT_EQ(stored(ni), c.holds(scalar, stored(a)));
                        }
                        if (ii.GetRoD().InP(x, y, z, 0)) {
                            ASSERT_EQ(stored(ii), c.holds(stored(a), stored(b)))
                                << x << "," << y << "," << z << "," << ch;
                        }
                    }
    }
}

}  // namespace
