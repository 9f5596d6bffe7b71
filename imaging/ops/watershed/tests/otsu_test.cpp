/*
 * Tests the Otsu-style thresholds. The binned forms QelOtsu, QelValleyOtsu and QelTrimodalOtsu are
 * checked against the histogram criteria. Those criteria run on QelHistogram of the same image and
 * range, and Edge maps their bins back to pixel values. QelPixelOtsu is checked against
 * PixelOtsuReference over the values of a cut region. Random images come from RandomIn with fixed
 * seeds, so every run sees the same pixels. Further cases pin down the mappings, flat images, one
 * bin, empty images, NaN and infinities, errors passed through from the histogram and extrema
 * code, and the refusal of multichannel images.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "imaging/ops/stats/extrema.h"
#include "imaging/ops/stats/histogram.h"
#include "imaging/ops/watershed/histogram_thresholds.h"
#include "imaging/ops/watershed/thresholds.h"
#include "imaging/ops/watershed/valley_thresholds.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/pixel_otsu_reference.h"

using namespace qel_test;

namespace {

// Copies an array's elements from GetStart up to GetEnd into a vector, so a whole result compares
// in one EXPECT_EQ.
template <class T>
std::vector<T> Elements(const QelArray<T>& a) {
    return {a.GetStart(), a.GetEnd()};
}

// Random pixels in [lo, hi].
template <class T>
Pixels<T> RandomIn(std::size_t n, double lo, double hi, unsigned seed) {
    // A fixed seed makes each call with the same arguments give the same pixels, so a failure
    // repeats.
    std::mt19937 gen(seed);
    Pixels<T> out(n);
    for (T& v : out) {
        // Integer types draw a 64-bit integer in [lo, hi] and cast it to T; doubles draw
        // uniformly.
        if constexpr (std::is_floating_point_v<T>)
            v = std::uniform_real_distribution<double>(lo, hi)(gen);
        else
            v = static_cast<T>(std::uniform_int_distribution<std::int64_t>(
                static_cast<std::int64_t>(lo), static_cast<std::int64_t>(hi))(gen));
    }
    return out;
}

// Bin t's lower edge, as each type maps it back.
template <class T>
T Edge(QelLong t, unsigned nbins, T min, T max, bool trimodal) {
    // With no bins the histogram index is the value itself, as the byte case over 0 .. 255 shows.
    if (nbins == 0) return static_cast<T>(t);
    if constexpr (std::is_floating_point_v<T>) {
        // The trimodal mapping multiplies by the reciprocal of nbins - 1 while the others divide.
        // The two orders can differ in the last bit, and EXPECT_EQ compares exactly, so each
        // form's order is mirrored.
        if (trimodal) return t * (max - min) * (1.0 / (nbins - 1)) + min;
        return ((max - min) * t) / (nbins - 1) + min;
    } else {
        // The difference and product are taken in 64 bits and divided with truncation. For
        // example, 4e9 * 1 / 2 - 2e9 = 0 for bin 1 of 3 over [-2e9, 2e9].
        return static_cast<T>(min + (std::int64_t(max - min) * t) / std::int64_t(nbins - 1));
    }
}

// One binning case. nbins 0 makes the index the value, and min > max asks bytes and shorts for the
// image's own range.
struct Binning {
    unsigned nbins;
    double min, max;
};

// The binned forms are the histogram criteria on QelHistogram(image, nbins, min, max), mapped
// back; bytes and shorts given min > max bin over the image's own range.
template <class T>
void ExpectBinnedFormsOnRandomImages(double lo, double hi, const std::vector<Binning>& binnings) {
    // A 61 by 37 single-channel image from seed 11, shared by every binning of one type.
    const auto image = Image<T>(61, 37, 1, RandomIn<T>(61 * 37, lo, hi, 11));
    for (const Binning& b : binnings) {
        SCOPED_TRACE(testing::Message()
                     << "nbins " << b.nbins << " [" << b.min << ", " << b.max << "]");
        const T min = static_cast<T>(b.min), max = static_cast<T>(b.max);
        T bmin = min, bmax = max;
        // Only with bins and min > max is the image's range used. The histogram and Edge then need
        // that range rather than the given min and max.
        if (b.nbins > 0 && min > max) QelMinMax(image, bmin, bmax);
        const auto h = QelHistogram(image, b.nbins, bmin, bmax);
        EXPECT_EQ(QelOtsu<T>(image, b.nbins, min, max),
                  Edge<T>(QelHistogramOtsu(h), b.nbins, bmin, bmax, false));
        EXPECT_EQ(QelValleyOtsu<T>(image, b.nbins, min, max),
                  Edge<T>(QelHistogramValleyOtsu(h), b.nbins, bmin, bmax, false));
        const QelArray<QelLong> bins = QelHistogramTrimodalOtsu(h);
        const QelArray<T> trimodal = QelTrimodalOtsu<T>(image, b.nbins, min, max);
        // The trimodal form returns exactly two thresholds, checked for count before both are
        // compared.
        EXPECT_EQ(trimodal.GetCapacity(), 2u);
        EXPECT_EQ(Elements(trimodal),
                  (std::vector<T>{Edge<T>(bins[0], b.nbins, bmin, bmax, true),
                                  Edge<T>(bins[1], b.nbins, bmin, bmax, true)}));
    }
}

TEST(QelOtsu, BinnedFormsAreTheHistogramCriteria) {
    // Byte cases cover no bins, min > max with and without bins, and a range narrower than the
    // values.
    ExpectBinnedFormsOnRandomImages<QelByte>(
        0, 255, {{0, 0, 255}, {0, 1, 0}, {37, 0, 255}, {37, 1, 0}, {50, 20, 200}});
    ExpectBinnedFormsOnRandomImages<QelShort>(-500, 500,
                                              {{0, -500, 500}, {37, 1, 0}, {37, -600, 400}});
    ExpectBinnedFormsOnRandomImages<QelLong>(-300, 300, {{0, -300, 300}, {64, -1000, 1000}});
    ExpectBinnedFormsOnRandomImages<QelReal>(-1000, 1000, {{37, -1000, 1000}, {100, -500, 700}});
    // The byte form over 0 .. 255 is the value itself.
    const auto bytes = Image<QelByte>(64, 64, 1, Random<QelByte>(64 * 64, 3));
    EXPECT_EQ(QelOtsu<QelByte>(bytes, 0, 0, 255),
              QelHistogramOtsu(QelHistogram(bytes, 0, QelByte{0}, QelByte{255})));
}

TEST(QelOtsu, Mappings) {
    // Bytes and shorts given min > max bin over the image's own range [10, 50]: bins 0, 1, 4.
    EXPECT_EQ(QelOtsu<QelByte>(Row<QelByte>({10, 10, 20, 20, 50, 50}), 5, 1, 0), 30);
    // Both types bin over [10, 50]. The chosen bin 2 of 5 maps to 10 + 40 * 2 / 4 = 30.
    EXPECT_EQ(QelOtsu<QelShort>(Row<QelShort>({10, 10, 20, 20, 50, 50}), 5, 1, 0), 30);
    // A long range wider than 2^31: bin 1 of 3 over [-2e9, 2e9] is 0.
    const auto wide = Row<QelLong>({-2000000000, -2000000000, 1000000000, 1000000000});
    // Edge's 64-bit arithmetic gives -2e9 + 4e9 * 1 / 2 = 0 for bin 1.
    EXPECT_EQ(QelOtsu<QelLong>(wide, 3, -2000000000, 2000000000), 0);
    EXPECT_EQ(QelValleyOtsu<QelLong>(wide, 3, -2000000000, 2000000000), 0);
    // Both trimodal thresholds fall on bin 0, the range's minimum.
    EXPECT_EQ(Elements(QelTrimodalOtsu<QelLong>(wide, 3, -2000000000, 2000000000)),
              (std::vector<QelLong>{-2000000000, -2000000000}));
    // Doubles: bins 0, 5 and 10 of 11 over [0, 10].
    const auto reals = Row<QelReal>({0, 0, 5, 5, 10, 10});
    // With 11 bins over [0, 10] each bin's edge is its index. Otsu picks bin 1, and the trimodal
    // form picks bins 1 and 6.
    EXPECT_EQ(QelOtsu<QelReal>(reals, 11, 0, 10), 1.0);
    const QelArray<QelReal> t = QelTrimodalOtsu<QelReal>(reals, 11, 0, 10);
    EXPECT_DOUBLE_EQ(t[0], 1.0);
    EXPECT_DOUBLE_EQ(t[1], 6.0);
}

// No split: bin 0, which is 0 with nbins 0 and min (or the image's value) with bins; one bin
// is min without dividing by zero.
TEST(QelOtsu, FlatImagesAndOneBin) {
    const auto flat = Row<QelByte>({7, 7, 7});
    // nbins 0 maps bin 0 to 0 rather than the image's 7. The range 2 .. 20 maps bin 0 to 2, and
    // min > max uses [7, 7], giving 7.
    EXPECT_EQ(QelOtsu<QelByte>(flat, 0, 0, 255), 0);
    EXPECT_EQ(QelOtsu<QelByte>(flat, 10, 2, 20), 2);
    EXPECT_EQ(QelOtsu<QelByte>(flat, 10, 1, 0), 7);
    EXPECT_EQ(QelValleyOtsu<QelShort>(Row<QelShort>({-7, -7}), 10, 1, 0), -7);
    EXPECT_EQ(Elements(QelTrimodalOtsu<QelByte>(flat, 10, 1, 0)), (std::vector<QelByte>{7, 7}));
    EXPECT_EQ(Elements(QelTrimodalOtsu<QelByte>(flat, 0, 0, 255)), (std::vector<QelByte>{0, 0}));
    const auto two = Row<QelLong>({1, 9, 1, 9});
    // With one bin, 1 and 9 share bin 0 and cannot be split, so the result is min, 3.
    EXPECT_EQ(QelOtsu<QelLong>(two, 1, 3, 9), 3);
    EXPECT_EQ(QelOtsu<QelReal>(Row<QelReal>({1, 9}), 1, 0.5, 9.5), 0.5);
    EXPECT_EQ(QelValleyOtsu<QelReal>(Row<QelReal>({1, 9}), 1, 0.5, 9.5), 0.5);
    EXPECT_EQ(Elements(QelTrimodalOtsu<QelReal>(Row<QelReal>({1, 9}), 1, 0.5, 9.5)),
              (std::vector<QelReal>{0.5, 0.5}));
}

TEST(QelOtsu, HistogramAndExtremaErrorsPassThrough) {
    const auto reals = Row<QelReal>({1, 2, 3});
    const std::string zero = "QelHistogram: Histogram with 0 level is not allowed";
    // Reals have no nbins 0 form, so the histogram's error comes through unchanged.
    EXPECT_EQ(ThrownMessage([&] { QelOtsu<QelReal>(reals, 0, 0, 10); }), zero);
    EXPECT_EQ(ThrownMessage([&] { QelValleyOtsu<QelReal>(reals, 0, 0, 10); }), zero);
    EXPECT_EQ(ThrownMessage([&] { QelTrimodalOtsu<QelReal>(reals, 0, 0, 10); }), zero);
    const std::string big = "QelHistogram: Histogram too big";
    // For reals and longs min > max is no request for the image's range, and the histogram refuses
    // it as too big.
    EXPECT_EQ(ThrownMessage([&] { QelOtsu<QelReal>(reals, 10, 5, 1); }), big);
    EXPECT_EQ(ThrownMessage([&] { QelOtsu<QelLong>(Row<QelLong>({1, 2}), 0, 5, 1); }), big);
    EXPECT_EQ(ThrownMessage([&] { QelTrimodalOtsu<QelLong>(Row<QelLong>({1, 2}), 4, 5, 1); }), big);
    const QelImage<QelByte> empty;
    // On an empty byte image the range lookup fails first. The message comes from QelMinMax for
    // QelOtsu and from QelMin for the trimodal form.
    EXPECT_EQ(ThrownMessage([&] { QelOtsu<QelByte>(empty, 4, 1, 0); }),
              "QelMinMax:Valor indefinido por imagen vacia");
    EXPECT_EQ(ThrownMessage([&] { QelTrimodalOtsu<QelByte>(empty, 4, 1, 0); }),
              "QelMin:Valor indefinido por imagen vacia");
    // With a given range the empty image reaches the histogram and yields 0 without error.
    EXPECT_EQ(QelOtsu<QelByte>(empty, 4, 0, 9), 0);
}

// A row of four pixels in each of c channels.
template <class T>
QelImage<T> ChannelsRow(int c) {
    // Every pixel is 7, so only the channel count can make a call fail.
    return Row<T>(Pixels<T>(4 * std::size_t(c), T(7)), c);
}

// Every threshold of an image's own histogram refuses more than one channel before it bins: the
// histogram would be joint (or too large to make), and its first row holds no threshold. An RGB
// picture would otherwise give 0 without a word.
TEST(QelOtsu, BinnedFormsRefuseMultichannelImages) {
    // Captureless lambdas convert to this plain function pointer.
    struct Form {
        const char* name;
        void (*call)(int channels);
    };
    // Cases span every pixel type and the nbins 0, min > max and many-bin paths.
    const Form forms[] = {
        {"QelOtsu", [](int c) { QelOtsu<QelByte>(ChannelsRow<QelByte>(c), 256, 0, 255); }},
        {"QelOtsu", [](int c) { QelOtsu<QelByte>(ChannelsRow<QelByte>(c), 4, 1, 0); }},
        {"QelOtsu", [](int c) { QelOtsu<QelShort>(ChannelsRow<QelShort>(c), 0, 0, 9); }},
        {"QelOtsu", [](int c) { QelOtsu<QelLong>(ChannelsRow<QelLong>(c), 16, 0, 9); }},
        {"QelOtsu", [](int c) { QelOtsu<QelReal>(ChannelsRow<QelReal>(c), 16, 0, 9); }},
        {"QelValleyOtsu", [](int c) { QelValleyOtsu<QelByte>(ChannelsRow<QelByte>(c), 0, 1, 0); }},
        {"QelValleyOtsu", [](int c) { QelValleyOtsu<QelReal>(ChannelsRow<QelReal>(c), 8, 0, 9); }},
        {"QelTrimodalOtsu",
         [](int c) { QelTrimodalOtsu<QelByte>(ChannelsRow<QelByte>(c), 4, 1, 0); }},
        {"QelTrimodalOtsu",
         [](int c) { QelTrimodalOtsu<QelLong>(ChannelsRow<QelLong>(c), 8, 0, 9); }},
        {"QelMinVarianceThr", [](int c) { QelMinVarianceThr(ChannelsRow<QelByte>(c)); }},
        {"QelValleyMinSumThr", [](int c) { QelValleyMinSumThr(ChannelsRow<QelByte>(c)); }},
        {"QelValleyThr", [](int c) { QelValleyThr(ChannelsRow<QelByte>(c)); }},
        {"QelValleyParametricThr",
         [](int c) { QelValleyParametricThr(ChannelsRow<QelByte>(c), 1, 1, 1); }},
    };
    for (const Form& form : forms) {
        // One channel must pass, which ties the later failures to the channel count. Each message
        // begins with its form's own name.
        EXPECT_NO_THROW(form.call(1)) << form.name;
        for (const int c : {2, 3, 4, 5})
            EXPECT_EQ(ThrownMessage([&] { form.call(c); }),
                      std::string(form.name) + " does not allow multichannel images")
                << form.name << ", " << c << " channels";
    }
}

template <class T>
void ExpectPixelOtsuLikeTheReference(double lo, double hi, unsigned seed) {
    // A cut of a larger image: the values of the region only.
    const auto pixels = RandomIn<T>(97 * 61, lo, hi, seed);
    // The cut keeps a region of the larger image, and Read collects just that region's values as a
    // flat list for the reference.
    const auto image = Image<T>(97, 61, 1, pixels).Cut(QelRect{2, 3, 0, 0, 90, 57, 0, 0});
    const Pixels<T> values = Read(image);
    EXPECT_EQ(QelPixelOtsu<T>(image), PixelOtsuReference<T>({values.begin(), values.end()}))
        << lo << " .. " << hi;
}

TEST(QelPixelOtsu, SortedValues) {
    // The result is a pixel value: here 5, the least value of the upper class {5, 5}.
    EXPECT_EQ(QelPixelOtsu<QelByte>(Row<QelByte>({5, 1, 5, 1})), 5);
    EXPECT_EQ(QelPixelOtsu<QelShort>(Row<QelShort>({5, 1, 5, 1})), 5);
    EXPECT_EQ(QelPixelOtsu<QelLong>(Row<QelLong>({5, 1, 5, 1})), 5);
    EXPECT_EQ(QelPixelOtsu<QelReal>(Row<QelReal>({5, 1, 5, 1})), 5.0);
    // No split with two classes: equal values, one pixel, none.
    EXPECT_EQ(QelPixelOtsu<QelShort>(Row<QelShort>({-4, -4, -4})), 0);
    // No split gives 0, not the repeated value.
    EXPECT_EQ(QelPixelOtsu<QelReal>(Row<QelReal>({-4, -4})), 0.0);
    EXPECT_EQ(QelPixelOtsu<QelLong>(Row<QelLong>({9})), 0);
    // Empty images give 0 without error, unlike the binned forms asked for the image's range.
    EXPECT_EQ(QelPixelOtsu<QelByte>(QelImage<QelByte>()), 0);
    EXPECT_EQ(QelPixelOtsu<QelReal>(QelImage<QelReal>()), 0.0);
    // Any NaN makes every criterion value NaN; infinities take part in the sums.
    EXPECT_EQ(QelPixelOtsu<QelReal>(Row<QelReal>({1, 1, NaN, 5, 5})), 0.0);
    EXPECT_EQ(QelPixelOtsu<QelReal>(Row<QelReal>({-Inf, 1, 2, Inf})), 0.0);
    // With only +Inf, 2 starts the upper class {2, Inf}.
    EXPECT_EQ(QelPixelOtsu<QelReal>(Row<QelReal>({Inf, 1, 2})), 2.0);
    // -0.0 and 0.0 compare equal and fall together in the class below 1.
    EXPECT_EQ(QelPixelOtsu<QelReal>(Row<QelReal>({1, -0.0, 0.0, 1})), 1.0);
    // Byte and real images with two channels are both refused with the same message.
    for (const auto& message : {
             ThrownMessage([] {
                 QelPixelOtsu<QelByte>(Row<QelByte>({1, 2}, 2));
             }),
             ThrownMessage([] {
                 QelPixelOtsu<QelReal>(Row<QelReal>({1, 2}, 2));
             }),
         })
        EXPECT_EQ(message, "QelPixelOtsu does not allow multichannel images");
}

TEST(QelPixelOtsu, RandomImagesLikeAPlainSort) {
    ExpectPixelOtsuLikeTheReference<QelByte>(0, 255, 1);
    // Narrow ranges give many repeated values, so ties in the sort are exercised.
    ExpectPixelOtsuLikeTheReference<QelByte>(30, 34, 2);
    ExpectPixelOtsuLikeTheReference<QelShort>(-32768, 32767, 3);
    ExpectPixelOtsuLikeTheReference<QelShort>(-3, 3, 4);
    // Full 32-bit spans and magnitudes from 1e-300 to 1e300 stress the class sums.
    ExpectPixelOtsuLikeTheReference<QelLong>(INT32_MIN, INT32_MAX, 5);
    ExpectPixelOtsuLikeTheReference<QelLong>(-1000, -900, 6);
    ExpectPixelOtsuLikeTheReference<QelReal>(-1000, 1000, 7);
    ExpectPixelOtsuLikeTheReference<QelReal>(1e-300, 1e300, 8);
    // Few distinct doubles, with both signs.
    Pixels<QelReal> few = RandomIn<QelReal>(5000, -3, 3, 9);
    // Rounding and dividing by 4 leaves seven values from -0.75 to 0.75 in steps of 0.25. Small
    // negatives round to -0.0, so signed zeros mix in.
    for (QelReal& v : few) v = std::round(v) / 4;
    EXPECT_EQ(QelPixelOtsu<QelReal>(Row<QelReal>(few)),
              PixelOtsuReference<QelReal>({few.begin(), few.end()}));
}

}  // namespace
