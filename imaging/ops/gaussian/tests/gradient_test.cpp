/*
 * Checks the 3 x 3 gradient filters (Sobel, Prewitt, Roberts, Laplacian, smoothing and the compass
 * filter) and the repeated Sobel passes of QelSobelDXY. Masked rebuilds any mask pixel by pixel on
 * the interior, and CheckAgainstMasks compares it with each filter on a random view at one and
 * eight threads. Hand-worked ramps and constants, narrow inputs, compass codes and refusals
 * follow.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/pointwise.h"
#include "imaging/ops/gaussian/gradient.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

using Mask3 = std::array<std::array<int, 3>, 3>;  // [row y-1..y+1][column x-1..x+1]
// Each mask is indexed [row][column] with the centre at [1][1]; the X masks weigh right minus left
// and the Y masks lower minus upper.
constexpr Mask3 kSobelX{{{-1, 0, 1}, {-2, 0, 2}, {-1, 0, 1}}};
constexpr Mask3 kSobelY{{{-1, -2, -1}, {0, 0, 0}, {1, 2, 1}}};
constexpr Mask3 kPrewittX{{{-1, 0, 1}, {-1, 0, 1}, {-1, 0, 1}}};
constexpr Mask3 kPrewittY{{{-1, -1, -1}, {0, 0, 0}, {1, 1, 1}}};
// These weights sum to 0, while those of kSmooth sum to 16.
constexpr Mask3 kLaplacian{{{1, 1, 1}, {1, -8, 1}, {1, 1, 1}}};
constexpr Mask3 kSmooth{{{1, 2, 1}, {2, 4, 2}, {1, 2, 1}}};

// The mask applied pixel by pixel: 64-bit sums wrapped to 32 bits, or double sums.
template <class R, class T>
std::vector<R> Masked(const QelImage<T>& image, const Mask3& m, int c = 0) {
    const QelRoDRef& r = image.GetRoD();
    std::vector<R> out;
    // Only interior pixels are produced: the one-pixel frame is dropped, as the filters drop it.
    for (int y = r.BeginY() + 1; y < r.EndY(); ++y)
        for (int x = r.BeginX() + 1; x < r.EndX(); ++x) {
            std::int64_t si = 0;
            double sd = 0;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) {
                    const T v = image.GetPixel(x + i, y + j, 0, 0, c);
                    if constexpr (std::is_same_v<R, QelReal>)
                        sd += m[j + 1][i + 1] * v;
                    else if constexpr (std::is_same_v<T, QelReal>)
                        si += m[j + 1][i + 1] * std::int64_t(detail::TruncateToLong(v));
                    else
                        si += m[j + 1][i + 1] * std::int64_t(v);
                }
            if constexpr (std::is_same_v<R, QelReal>)
                out.push_back(sd);
            else
                out.push_back(static_cast<QelLong>(static_cast<std::uint32_t>(si)));
        }
    return out;
}

template <class R>
void ExpectClose(const std::vector<R>& a, const std::vector<R>& b, const std::string& what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if constexpr (std::is_same_v<R, QelReal>)
            ASSERT_NEAR(a[i], b[i], 1e-9 * (1 + std::fabs(b[i]))) << what << " at " << i;
        else
            ASSERT_EQ(a[i], b[i]) << what << " at " << i;
    }
}

template <class R, class T>
void CheckAgainstMasks(unsigned seed) {
    // 37 x 23, a view into a larger raster so that rows are apart.
    const auto big = Image<T>(41, 27, 1, Random<T>(41 * 27, seed), -3, -2);
    // The cut covers 0..36 x 0..22, 37 x 23 pixels inside the 41 x 27 raster.
    const QelImage<T> image = big.Cut(QelRect{0, 0, 0, 0, 36, 22, 0, 0});
    for (const int threads : {1, 8}) {
        PoolSize pool(threads);
        const std::string what =
            std::string(typeid(T).name()) + " threads " + std::to_string(threads);
        const auto sobel = QelSobel<R, T>(image);
        // A 3 x 3 filter loses one pixel on each side: 1..35 x 1..21.
        EXPECT_EQ(Bounds(sobel.GetRoD()), (std::vector<int>{1, 1, 0, 0, 35, 21, 0, 0}));
        ExpectClose(Read(sobel.Channel(0)), Masked<R>(image, kSobelX), what + " sobel x");
        ExpectClose(Read(sobel.Channel(1)), Masked<R>(image, kSobelY), what + " sobel y");
        const auto prewitt = QelPrewitt<R, T>(image);
        ExpectClose(Read(prewitt.Channel(0)), Masked<R>(image, kPrewittX), what + " prewitt x");
        ExpectClose(Read(prewitt.Channel(1)), Masked<R>(image, kPrewittY), what + " prewitt y");
        ExpectClose(Read(QelLaplacian<R, T>(image)), Masked<R>(image, kLaplacian),
                    what + " laplacian");
        // Smoothing is checked with a QelLong result only, whatever R is.
        ExpectClose(Read(QelSmooth<QelLong, T>(image)), Masked<QelLong>(image, kSmooth),
                    what + " smooth");
        // One Sobel pass along one axis equals that axis's Sobel channel exactly.
        EXPECT_EQ(Read(QelSobelDXY<R, T>(image, 1, 0)), Read(sobel.Channel(0)));
        EXPECT_EQ(Read(QelSobelDXY<R, T>(image, 0, 1)), Read(sobel.Channel(1)));
        // x then y: the y mask over the x result.
        const auto dxy = QelSobelDXY<R, T>(image, 1, 1);
        // Two passes lose two pixels on each side.
        EXPECT_EQ(Bounds(dxy.GetRoD()), (std::vector<int>{2, 2, 0, 0, 34, 20, 0, 0}));
        ExpectClose(Read(dxy), Masked<R>(QelSobelDXY<R, T>(image, 1, 0), kSobelY), what + " dxy");
        const auto roberts = QelRoberts<R, T>(image);
        // Roberts loses only the last column and row, as it reads x+1 and y+1.
        EXPECT_EQ(Bounds(roberts.GetRoD()), (std::vector<int>{0, 0, 0, 0, 35, 21, 0, 0}));
        // Long pixels wrap.
        EXPECT_EQ(roberts.GetPixel(3, 4, 0, 0, 0),
                  QelWrapSub(R(image.GetPixel(4, 4, 0, 0, 0)), R(image.GetPixel(3, 5, 0, 0, 0))));
        EXPECT_EQ(roberts.GetPixel(3, 4, 0, 0, 1),
                  QelWrapSub(R(image.GetPixel(3, 4, 0, 0, 0)), R(image.GetPixel(4, 5, 0, 0, 0))));
    }
}

TEST(QelGradient, MasksOnRandomImagesAtOneAndEightThreads) {
    CheckAgainstMasks<QelLong, QelBool>(1);
    CheckAgainstMasks<QelLong, QelByte>(2);
    CheckAgainstMasks<QelLong, QelShort>(3);
    CheckAgainstMasks<QelLong, QelLong>(4);  // wraps
    CheckAgainstMasks<QelReal, QelReal>(5);
}

// A w x h image from f(x, y).
template <class T, class F>
QelImage<T> Made(int w, int h, const F& f) {
    Pixels<T> p;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.push_back(static_cast<T>(f(x, y)));
    return Image<T>(w, h, 1, p);
}

TEST(QelGradient, RampsAndConstants) {
    const auto ramp = Made<QelByte>(3, 3, [](int x, int) { return x; });
    // On I = x the X response is the right column minus the left, weighed: 2*(1+2+1)=8 for Sobel
    // and 2*3=6 for Prewitt; the Y responses are 0.
    EXPECT_EQ(Read(QelSobel<QelLong, QelByte>(ramp)), (std::vector<QelLong>{8, 0}));
    EXPECT_EQ(Read(QelPrewitt<QelLong, QelByte>(ramp)), (std::vector<QelLong>{6, 0}));
    // The 2 x 2 Roberts region gives (x+1) - x = 1 in channel 0 and x - (x+1) = -1 in channel 1.
    EXPECT_EQ(Read(QelRoberts<QelLong, QelByte>(ramp)),
              (std::vector<QelLong>{1, 1, 1, 1, -1, -1, -1, -1}));
    EXPECT_EQ(Read(QelLaplacian<QelLong, QelByte>(ramp)), (std::vector<QelLong>{0}));

    const auto flat = Made<QelShort>(3, 3, [](int, int) { return -7; });
    EXPECT_EQ(Read(QelSobel<QelLong, QelShort>(flat)), (std::vector<QelLong>{0, 0}));
    // The smoothing weights sum to 16, so a flat -7 gives -112.
    EXPECT_EQ(Read(QelSmooth<QelLong, QelShort>(flat)), (std::vector<QelLong>{-112}));
    QelImage<QelByte> codes;
    // A flat image gives value 0 and code 4, the code of a downward step.
    EXPECT_EQ(Read(QelCompassFilter<QelLong, QelShort>(flat, &codes)), (std::vector<QelLong>{0}));
    EXPECT_EQ(Read(codes), (std::vector<QelByte>{4}));

    // Too narrow: empty results, Roberts one pixel wide.
    const auto narrow = Made<QelByte>(2, 5, [](int x, int y) { return x + y; });
    EXPECT_TRUE((QelSobel<QelLong, QelByte>(narrow).GetRoD().EmptyP()));
    EXPECT_EQ((QelSobel<QelLong, QelByte>(narrow).GetCSz()), 2);
    EXPECT_TRUE((QelLaplacian<QelLong, QelByte>(narrow).GetRoD().EmptyP()));
    // 2 wide and 5 tall: Roberts keeps x 0..0 and y 0..3.
    EXPECT_EQ(Bounds(QelRoberts<QelLong, QelByte>(narrow).GetRoD()),
              (std::vector<int>{0, 0, 0, 0, 0, 3, 0, 0}));
    // Three x passes on two columns leave nothing.
    EXPECT_TRUE((QelSobelDXY<QelLong, QelByte>(narrow, 3, 0).GetRoD().EmptyP()));

    // Smoothing doubles: each pixel truncated first; two channels filtered apart.
    const auto twoChannels = Image<QelReal>(3, 3, 2,
                                            {1.9, 1.9, 1.9, 1.9, 1.9, 1.9, 1.9, 1.9, 1.9,  //
                                             -1.9, -1.9, -1.9, -1.9, -1.9, -1.9, -1.9, -1.9, -1.9});
    // 1.9 and -1.9 truncate to 1 and -1, then times 16.
    EXPECT_EQ(Read(QelSmooth<QelLong, QelReal>(twoChannels)), (std::vector<QelLong>{16, -16}));
    EXPECT_EQ((QelLaplacian<QelReal, QelReal>(twoChannels).GetCSz()), 2);
    const auto nan = Image<QelReal>(3, 3, 1, std::vector<double>(9, NaN));
    // Sixteen times 0x80000000 wraps to 0 in 32 bits, so the smoothed NaN image reads 0.
    EXPECT_EQ(Read(QelSmooth<QelLong, QelReal>(nan)),
              (std::vector<QelLong>{QelLong(16u * 0x80000000u)}));

    // dx = dy = 0: the input converted on its own region, a copy of its own.
    const auto same = QelSobelDXY<QelReal, QelReal>(twoChannels.Channel(0), 0, 0);
    EXPECT_EQ(Read(same), std::vector<double>(9, 1.9));
    // The result has its own storage even though no filtering took place.
    EXPECT_NE(&same(0, 0, 0, 0, 0), &twoChannels(0, 0, 0, 0, 0));
    // With dx = dy = 0 a byte ramp comes back as QelLong on the full 3 x 3 region.
    EXPECT_EQ(Read(QelSobelDXY<QelLong, QelByte>(ramp, 0, 0)),
              (std::vector<QelLong>{0, 1, 2, 0, 1, 2, 0, 1, 2}));
}

TEST(QelCompassFilter, ValuesCodesAndTies) {
    struct Case {
        const char* name;
        std::vector<QelLong> pixels;  // 3 x 3
        QelLong value;
        QelByte code;
    };
    const Case cases[] = {
        {"I = x", {0, 1, 2, 0, 1, 2, 0, 1, 2}, 6, 1},
        {"I = -x", {0, -1, -2, 0, -1, -2, 0, -1, -2}, 6, 16},
        {"I = y", {0, 0, 0, 1, 1, 1, 2, 2, 2}, 6, 4},
        {"I = x + y", {0, 1, 2, 1, 2, 3, 2, 3, 4}, 8, 2},
        {"I = y - x", {0, -1, -2, 1, 0, -1, 2, 1, 0}, 8, 8},
        {"one below", {0, 0, 0, 0, 0, 0, 0, 1, 0}, 1, 4},
        {"one right", {0, 0, 0, 0, 0, 1, 0, 0, 0}, 1, 1},
        {"one lower right", {0, 0, 0, 0, 0, 0, 0, 0, 1}, 1, 4},
        {"one above", {0, 1, 0, 0, 0, 0, 0, 0, 0}, 1, 64},
    };
    for (const Case& c : cases) {
        QelImage<QelByte> codes;
        const auto value =
            QelCompassFilter<QelLong, QelLong>(Image<QelLong>(3, 3, 1, c.pixels), &codes);
        EXPECT_EQ(Read(value), std::vector<QelLong>{c.value}) << c.name;
        EXPECT_EQ(Read(codes), std::vector<QelByte>{c.code}) << c.name;
    }
    // A null direction gives the same values; a given one is replaced, never written into.
    const auto image = Image<QelByte>(5, 4, 1, Random<QelByte>(20, 9));
    const QelImage<QelByte> old(QelRect{0, 0, 0, 0, 9, 9, 0, 0}, 1, QelByte(77));
    QelImage<QelByte> direction = old;
    const auto with = QelCompassFilter<QelLong, QelByte>(image, &direction);
    EXPECT_EQ(Read(with), Read(QelCompassFilter<QelLong, QelByte>(image, nullptr)));
    // direction takes the result's region, 1..3 x 1..2 for a 5 x 4 input.
    EXPECT_EQ(Bounds(direction.GetRoD()), (std::vector<int>{1, 1, 0, 0, 3, 2, 0, 0}));
    // old still reads 77 on all of its 10 x 10 pixels after direction was replaced.
    EXPECT_EQ(Read(old), std::vector<QelByte>(100, 77));
}

TEST(QelGradient, Refusals) {
    const auto two = Image<QelByte>(3, 3, 2, std::vector<QelByte>(18, 1));
    QelImage<QelByte> direction(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1, QelByte(5));
    // The channel check comes before the dx and dy check, as the two-channel call with dx = -1
    // shows.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { QelSobel<QelLong, QelByte>(two); }, "QelSobel: Multichannel images are not allowed"},
        {[&] { QelSobelDXY<QelLong, QelByte>(two, -1, 0); },
         "QelSobelDXY: number of chanels is not allowed"},
        {[&] { QelSobelDXY<QelLong, QelByte>(two.Channel(0), -1, 0); },
         "QelSobelDXY: dx or dy are not allowed"},
        {[&] { QelSobelDXY<QelLong, QelByte>(two.Channel(0), 2, -3); },
         "QelSobelDXY: dx or dy are not allowed"},
        {[&] { QelPrewitt<QelLong, QelByte>(two); },
         "QelPrewitt: number of chanels is not allowed"},
        {[&] { QelRoberts<QelLong, QelByte>(two); },
         "QelRoberts: number of chanels is not allowed"},
        {[&] { QelCompassFilter<QelLong, QelByte>(two, &direction); },
         "QelCompassFilter: multichannel images are not allowed"},
    };
    for (const auto& [f, message] : cases) EXPECT_EQ(ThrownMessage(f), message);
    // A refused call leaves direction as it was.
    EXPECT_EQ(Read(direction), std::vector<QelByte>{5});
}

}  // namespace
