/*
 * Checks rank-order filtering, medians and masked medians, over a structuring element and over a
 * whole image, against a plain reference that sorts each window with NaN after every number. Typed
 * tests repeat each check for bool, byte, short, long and real pixels. Random images with ties,
 * NaN and signed zeros are run with random elements and masks at one and eight threads, and full
 * boxes across every vector build and several run lengths. Other tests fix the order and text of
 * the argument checks, the output region an element box yields, and the input pixel kept where a
 * masked window has nothing free.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "imaging/ops/convolution/rank_order.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

const char* const Domain = "QelRankOrder: the percentile is out of domain [0..100]";
// Text thrown when a structuring element has no set pixel, as the tests below use it.
const char* const NoPixel =
    "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener como mínimo "
    "un pixel";

QelImage<QelBool> Element(const QelRect& box, const Pixels<QelBool>& pixels, int c = 1) {
    return Image<QelBool>(box, c, pixels);
}
// A square of side 2r+1 centred on the origin with every pixel set; r=1 gives the 9-pixel 3x3.
QelImage<QelBool> FullBox(int r) {
    return Element(QelRect{-r, -r, 0, 0, r, r, 0, 0},
                   Pixels<QelBool>((2 * r + 1) * (2 * r + 1) * 1, 1));
}

// The rank rule's order: NaN after every number.
template <class S>
bool Less(S a, S b) {
    // NaN never compares less than anything, so it sorts last, and two NaNs count as equal.
    if constexpr (std::is_floating_point_v<S>)
        return a < b || (std::isnan(b) && !std::isnan(a));
    else
        return a < b;
}
template <class S>
S SortedAt(std::vector<S> v, std::size_t k) {
    std::sort(v.begin(), v.end(), Less<S>);
    return v[k];
}
std::size_t RankK(std::size_t n, double p) {
    // Index n*p/100 - 0.5, truncated toward zero. For n=9: p=50 gives 4 (the middle), p=100 gives
    // 8.5 -> 8, and p=0 or p=1 give a negative that truncates to 0. For n=4 and p=50 it gives 1.5
    // -> 1, the lower middle.
    return static_cast<std::size_t>(static_cast<double>(n) * p * 0.01 - 0.5);
}
template <class S>
bool Same(S a, S b) {
    // NaN matches only NaN; otherwise == is used, so +0.0 and -0.0 count as the same.
    if constexpr (std::is_floating_point_v<S>)
        if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b;
}

// The plain definition over a 2-D image: at every position whose whole element box lies inside,
// pick(values) of the window pixels (those whose mask pixel is false, when there is a mask).
template <class T>
Pixels<T> Reference(const QelImage<T>& image, const QelImage<QelBool>& element,
                    const std::function<QelStoredPixel<T>(std::vector<QelStoredPixel<T>>)>& pick,
                    const QelImage<QelBool>* mask = nullptr) {
    // Outputs are kept only where the whole element box stays inside the image. With box x0..x1, x
    // runs from BeginX-x0 to EndX-x1, in channel, then row, then column order.
    const QelRect ir = image.GetRoD().Rect(), er = element.GetRoD().Rect();
    Pixels<T> out;
    for (int c = 0; c < image.GetCSz(); ++c)
        for (int y = ir.BeginY - er.BeginY; y <= ir.EndY - er.EndY; ++y)
            for (int x = ir.BeginX - er.BeginX; x <= ir.EndX - er.EndX; ++x) {
                std::vector<QelStoredPixel<T>> values;
                for (int ky = er.BeginY; ky <= er.EndY; ++ky)
                    for (int kx = er.BeginX; kx <= er.EndX; ++kx)
                        if (element(kx, ky, 0, 0, 0) && !(mask && (*mask)(x + kx, y + ky, 0, 0, c)))
                            values.push_back(image(x + kx, y + ky, 0, 0, c));
                // If every window pixel is masked, the input pixel at the output position is kept.
                // If that position lies outside the image, 0 is written, for example where an
                // element right of the origin moves outputs left of x=0.
                if (!values.empty())
                    out.push_back(pick(values));
                else if (image.GetRoD().InP(x, y, 0, 0))
                    out.push_back(image(x, y, 0, 0, c));
                else
                    out.push_back(0);
            }
    return out;
}

template <class S>
bool SamePixels(const std::vector<S>& a, const std::vector<S>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!Same(a[i], b[i])) return false;
    return true;
}

// Random pixels with many ties (a few values) or of the whole range; doubles with NaN, +0.0 and
// -0.0 among them.
template <class T>
Pixels<T> TestPixels(std::size_t n, unsigned seed, bool ties) {
    Pixels<T> v = Random<T>(n, seed);
    std::mt19937 gen(seed + 1);
    for (auto& x : v) {
        if constexpr (std::is_floating_point_v<T>) {
            // Each of NaN, +0.0 and -0.0 replaces a value with chance 1/16, drawn from a generator
            // seeded seed+1.
            const unsigned r = gen() % 16;
            if (r == 0) x = NaN;
            if (r == 1) x = 0.0;
            if (r == 2) x = -0.0;
            // Dividing by 300 and truncating leaves few distinct values, so windows hold many
            // ties; NaN stays as it is.
            if (ties) x = std::isnan(x) ? x : std::trunc(x / 300);
        } else if (ties && !std::is_same_v<T, QelBool>) {
            // x % 5 keeps the sign, so signed types tie on values from -4 to 4; bool is left as
            // drawn.
            x = static_cast<QelStoredPixel<T>>(x % 5);
        }
    }
    return v;
}

// A random element on a box of up to 5 x 4 somewhere around the origin, at least one pixel set.
QelImage<QelBool> RandomElement(std::mt19937& gen, bool full) {
    // Width is 1..5, height 1..4, and the top-left corner lies at x -3..0 and y -2..0, so the
    // origin is often off the box.
    const int w = 1 + gen() % 5, h = 1 + gen() % 4;
    const int x0 = -static_cast<int>(gen() % 4), y0 = -static_cast<int>(gen() % 3);
    Pixels<QelBool> p(w * h);
    for (auto& v : p) v = full || gen() % 3 != 0;
    // One random pixel is forced on, so the element is never empty and never trips the no-pixel
    // check.
    p[gen() % p.size()] = 1;
    return Element(QelRect{x0, y0, 0, 0, x0 + w - 1, y0 + h - 1, 0, 0}, p);
}

template <class T>
class RankOrderTest : public ::testing::Test {};
using RankTypes = ::testing::Types<QelBool, QelByte, QelShort, QelLong, QelReal>;
TYPED_TEST_SUITE(RankOrderTest, RankTypes);

TYPED_TEST(RankOrderTest, EverySelectionAgreesWithSortingAtOneAndEightThreads) {
    using T = TypeParam;
    using S = QelStoredPixel<T>;
    std::mt19937 gen(7);
    const double percentiles[] = {0, 1, 25, 49.9, 50, 50.1, 75, 99.5, 100};
    for (int round = 0; round < 24; ++round) {
        // Widths 9..28, heights 3..14, and one or two channels in turn. Ties come every third
        // round and a full element every fourth.
        const int w = 9 + gen() % 20, h = 3 + gen() % 12, c = 1 + round % 2;
        const QelImage<T> image =
            Image<T>(w, h, c, TestPixels<T>(w * h * c, round, round % 3 == 0), -2, 1);
        const QelImage<QelBool> element = RandomElement(gen, round % 4 == 0);
        const double p = percentiles[round % std::size(percentiles)];
        const auto rank = [p](std::vector<S> v) { return SortedAt(v, RankK(v.size(), p)); };
        // For even counts, (n-1)/2 picks the lower of the two middle values.
        const auto median = [](std::vector<S> v) { return SortedAt(v, (v.size() - 1) / 2); };
        Pixels<QelBool> maskPixels = Random<QelBool>(w * h * c, round + 100);
        // The mask has the image's size and -2,1 origin, so the masked median's common region is
        // the whole image.
        const QelImage<QelBool> mask = Image<QelBool>(w, h, c, maskPixels, -2, 1);
        for (int threads : {1, 8}) {
            PoolSize pool(threads);
            const std::string what = "round " + std::to_string(round) + ", p " + std::to_string(p) +
                                     ", threads " + std::to_string(threads);
            EXPECT_TRUE(SamePixels(Read(QelRankOrder(image, element, p)),
                                   Reference<T>(image, element, rank)))
                << what;
            EXPECT_TRUE(
                SamePixels(Read(QelMedian(image, element)), Reference<T>(image, element, median)))
                << what;
            EXPECT_TRUE(SamePixels(Read(QelMedianMasked(image, element, mask)),
                                   Reference<T>(image, element, median, &mask)))
                << what;
        }
        const Pixels<T> all = Read(image);
        std::vector<S> values(all.begin(), all.end());
        // The whole-image forms return one value ranked over all pixels of all channels.
        EXPECT_TRUE(Same<S>(QelRankOrder(image, p), rank(values)));
        EXPECT_TRUE(Same<S>(QelMedian(image), median(values)));
        std::vector<S> unmasked;
        // Mask and image share dimensions, so their pixel lists line up index by index.
        for (std::size_t i = 0; i < all.size(); ++i)
            if (!maskPixels[i]) unmasked.push_back(all[i]);
        EXPECT_TRUE(Same<S>(QelMedianMasked(image, mask), median(unmasked)));
    }
}

// Full boxes take the fast selections (networks on 3 x 3 and 5 x 5, column histograms on larger
// byte boxes): every rank of the small boxes and a spread of the larger, boxes off the origin,
// runs shorter than a vector, one pixel short of one, just past one, and longer than a network
// chunk (the image's edges are the runs' ends), two channels, at 1 and 8 threads, on both vector
// builds.
TYPED_TEST(RankOrderTest, FullBoxesAgreeWithSortingForEveryRank) {
    using T = TypeParam;
    using S = QelStoredPixel<T>;
    // Returns at compile time for bool; the other types run every case below.
    if constexpr (std::is_same_v<T, QelBool>) return;  // bool counts; it has no other path
    struct Box {
        int x0, y0, w, h;
    };
    struct Case {
        std::string name;
        QelImage<T> image;
        QelImage<QelBool> element;
        double p;  // NaN: the median
        Pixels<T> expected;
    };
    // Sizes 3x3, 5x5, 7x7 and 13x3 are each placed centred and at least once off the origin.
    const Box boxes[] = {{-1, -1, 3, 3}, {0, -4, 3, 3},  {-2, -2, 5, 5},
                         {-4, 0, 5, 5},  {-3, -3, 7, 7}, {-6, -1, 13, 3}};
    std::vector<Case> cases;
    unsigned seed = 40;
    for (const Box& b : boxes) {
        Pixels<QelBool> ones(b.w * b.h, 1);
        const QelImage<QelBool> element =
            Element(QelRect{b.x0, b.y0, 0, 0, b.x0 + b.w - 1, b.y0 + b.h - 1, 0, 0}, ones);
        const int n = b.w * b.h;
        std::vector<double> ps;
        // Choosing p = 100*(k+0.6)/n makes RankK give n*(k+0.6)/n - 0.5 = k+0.1, so exactly rank
        // k. Every rank is tried up to 25 pixels, every fifth above that. 100 and NaN (the median)
        // are added after.
        for (int k = 0; k < n; k += n <= 25 ? 1 : 5) ps.push_back(100.0 * (k + 0.6) / n);
        ps.push_back(100.0);
        ps.push_back(NaN);
        for (const int runs : {1, 15, 31, 33, 300, 600}) {
            // A width of runs + w - 1 leaves exactly runs outputs per row, and h+3 leaves four
            // output rows.
            const int w = runs + b.w - 1, h = b.h + 3;
            const QelImage<T> image =
                Image<T>(w, h, 2, TestPixels<T>(w * h * 2, seed, seed % 2 == 0), 3, -1);
            ++seed;
            for (const double p : ps) {
                const std::string name = std::to_string(b.w) + "x" + std::to_string(b.h) + " at " +
                                         std::to_string(b.x0) + "," + std::to_string(b.y0) +
                                         ", run " + std::to_string(runs) + ", p " +
                                         std::to_string(p);
                const auto pick = [p](std::vector<S> v) {
                    return SortedAt(v, std::isnan(p) ? (v.size() - 1) / 2 : RankK(v.size(), p));
                };
                // The reference is computed once per case, so it is shared by every build and
                // thread count below.
                cases.push_back({name, image, element, p, Reference<T>(image, element, pick)});
            }
        }
    }
    for (const detail::VectorBuild build : VectorBuilds)
        for (const int threads : {1, 8}) {
            PoolSize pool(threads);
            // Each case is run under the chosen vector build through this object.
            const UseVectorBuild use(build);
            for (const Case& c : cases) {
                const QelImage<T> out = std::isnan(c.p) ? QelMedian(c.image, c.element)
                                                        : QelRankOrder(c.image, c.element, c.p);
                EXPECT_TRUE(SamePixels(Read(out), c.expected))
                    << c.name << ", threads " << threads << ", build " << int(build);
            }
        }
}

TYPED_TEST(RankOrderTest, ChecksComeInOrderWithTheirOwnMessages) {
    using T = TypeParam;
    const QelImage<T> image = Image<T>(3, 3, 1, Pixels<T>(9, 1));
    const QelImage<QelBool> twoChannels =
        Element(QelRect{0, 0, 0, 0, 0, 0, 0, 0}, Pixels<QelBool>{1, 1}, 2);
    const QelImage<QelBool> empty = Element(QelRect{0, 0, 0, 0, 1, 0, 0, 0}, {0, 0});
    const QelImage<QelBool> mask2 = Image<QelBool>(3, 3, 2, Pixels<QelBool>(18, 0));
    // A two-channel element is refused even with a NaN percentile, so the channel check runs
    // before the domain check.
    EXPECT_EQ(ThrownMessage([&] { QelRankOrder(image, twoChannels, NaN); }),
              "QelRankOrder: Multichannel mask elements are not allowed");
    // An empty element with p = 100.5 reports no pixel, so the element check also precedes the
    // domain check.
    EXPECT_EQ(ThrownMessage([&] { QelRankOrder(image, empty, 100.5); }), NoPixel);
    for (double p : {-0.5, 100.5, NaN}) {
        EXPECT_EQ(ThrownMessage([&] { QelRankOrder(image, FullBox(1), p); }), Domain);
        EXPECT_EQ(ThrownMessage([&] { QelRankOrder(image, p); }), Domain);
    }
    EXPECT_EQ(ThrownMessage([&] { QelMedian(image, twoChannels); }),
              "QelMedian: Multichannel mask elements are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelMedian(image, empty); }), NoPixel);
    // The element's channels are checked before the mask's.
    EXPECT_EQ(ThrownMessage([&] { QelMedianMasked(image, twoChannels, mask2); }),
              "QelMedianMasked: Multichannel structuring elements are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelMedianMasked(image, FullBox(1), mask2); }),
              "QelMedianMasked: im and mask don't have the same number of channels");
    EXPECT_EQ(ThrownMessage([&] { QelMedianMasked(image, mask2); }),
              "QelMedianMasked: im and mask don't have the same number of channels");
    const QelImage<QelBool> mask1 = Image<QelBool>(3, 3, 1, Pixels<QelBool>(9, 0));
    EXPECT_EQ(ThrownMessage([&] { QelMedianMasked(image, empty, mask1); }), NoPixel);

    // Nothing to select in the whole-image forms.
    const QelImage<T> emptyImage;
    EXPECT_EQ(ThrownMessage([&] { QelRankOrder(emptyImage, 50.0); }),
              "QelRankOrder: It not works with empty images");
    EXPECT_EQ(ThrownMessage([&] { QelMedian(emptyImage); }),
              "QelMedian: It not works with empty images");
    // A mask that is true everywhere leaves nothing to select, which the whole-image masked median
    // reports as an empty image.
    EXPECT_EQ(ThrownMessage(
                  [&] { QelMedianMasked(image, Image<QelBool>(3, 3, 1, Pixels<QelBool>(9, 1))); }),
              "QelMedianMasked: It not works with empty images");
}

TYPED_TEST(RankOrderTest, RegionsFollowTheElementBox) {
    using T = TypeParam;
    // A 3x3 element on a 2x2 image: no window fits.
    const QelImage<T> small = Image<T>(2, 2, 1, Pixels<T>(4, 1));
    EXPECT_TRUE(QelRankOrder(small, FullBox(1), 50.0).GetRoD().EmptyP());
    EXPECT_TRUE(QelMedian(small, FullBox(1)).GetRoD().EmptyP());
    // A 5x5 box holding only its centre: shrunk by 2, the input itself, whatever the rank.
    Pixels<QelBool> centre(25, 0);
    // Index 12 of the 5x5 box is its centre, the origin, so each window holds only its own pixel.
    centre[12] = 1;
    const QelImage<QelBool> dot = Element(QelRect{-2, -2, 0, 0, 2, 2, 0, 0}, centre);
    const Pixels<T> pixels = TestPixels<T>(7 * 6 * 3, 3, false);
    const QelImage<T> image = Image<T>(7, 6, 3, pixels);
    const QelImage<T> out = QelRankOrder(image, dot, 0.0);
    // 7x6 shrunk by the box's reach of 2 gives x 2..4 and y 2..3.
    EXPECT_EQ(Bounds(out.GetRoD()), (std::vector<int>{2, 2, 0, 0, 4, 3, 0, 0}));
    EXPECT_EQ(out.GetCSz(), 3);
    for (int c = 0; c < 3; ++c)
        for (int y = 2; y <= 3; ++y)
            for (int x = 2; x <= 4; ++x)
                EXPECT_TRUE(Same<QelStoredPixel<T>>(out(x, y, 0, 0, c), image(x, y, 0, 0, c)));
    // A masked median keeps to the common region, shrunk by the element.
    const QelImage<QelBool> mask = Image<QelBool>(4, 4, 3, Pixels<QelBool>(4 * 4 * 3, 0), 1, 1);
    // The mask lies at 1..4 on both axes, its overlap with the image is 1..4, and the 3x3 shrinks
    // that to 2..3.
    EXPECT_EQ(Bounds(QelMedianMasked(image, FullBox(1), mask).GetRoD()),
              (std::vector<int>{2, 2, 0, 0, 3, 3, 0, 0}));
}

TYPED_TEST(RankOrderTest, TwoByTwoElementGivesTheLowerMiddle) {
    using T = TypeParam;
    if constexpr (!std::is_same_v<T, QelBool>) {
        const QelImage<T> image = Image<T>(2, 2, 1, Pixels<T>{4, 1, 3, 2});
        const QelImage<QelBool> square = Element(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, {1, 1, 1, 1});
        // Sorted 1 2 3 4: the median index is (4-1)/2 = 1 and p=50 gives 1.5 -> 1, both 2. p=100
        // gives 3.5 -> 3, which is 4.
        EXPECT_EQ(Read(QelMedian(image, square)), Pixels<T>{2});
        EXPECT_EQ(Read(QelRankOrder(image, square, 50.0)), Pixels<T>{2});
        EXPECT_EQ(QelMedian(image), T(2));
        EXPECT_EQ(QelRankOrder(image, 100.0), T(4));
    }
}

TEST(MedianMasked, WindowsWithoutFreePixelsKeepTheInputPixel) {
    const QelImage<QelShort> image = Image<QelShort>(3, 3, 1, {9, 8, 7, 6, 5, 4, 3, 2, 1});
    // All true: the pixel itself; one false pixel: that pixel.
    Pixels<QelBool> m(9, 1);
    // With every mask pixel true, the window at (1,1) has nothing free and keeps its input value
    // 5.
    EXPECT_EQ(Read(QelMedianMasked(image, FullBox(1), Image<QelBool>(3, 3, 1, m))),
              Pixels<QelShort>{5});
    m[0] = 0;
    // Only (0,0) is free, so the median of that single value is 9.
    EXPECT_EQ(Read(QelMedianMasked(image, FullBox(1), Image<QelBool>(3, 3, 1, m))),
              Pixels<QelShort>{9});
    // An element beside the origin moves the output outside the input: 0 there.
    const QelImage<QelBool> right = Element(QelRect{1, 0, 0, 0, 2, 0, 0, 0}, {1, 1});
    const QelImage<QelBool> allTrue = Image<QelBool>(3, 3, 1, Pixels<QelBool>(9, 1));
    const QelImage<QelShort> out = QelMedianMasked(image, right, allTrue);
    EXPECT_EQ(Bounds(out.GetRoD()), (std::vector<int>{-1, 0, 0, 0, 0, 2, 0, 0}));
    // Rows run from x=-1 to 0. x=-1 lies outside the image and gets 0, while x=0 keeps the first
    // column 9, 6, 3.
    EXPECT_EQ(Read(out), (Pixels<QelShort>{0, 9, 0, 6, 0, 3}));
}

TEST(RankOrder, BoolAndByteAgreeWithShortOnTheSameValues) {
    const Pixels<QelByte> bytes = Random<QelByte>(40 * 30, 11);
    const QelImage<QelByte> b = Image<QelByte>(40, 30, 1, bytes);
    const QelImage<QelShort> s =
        Image<QelShort>(40, 30, 1, Pixels<QelShort>(bytes.begin(), bytes.end()));
    // The same byte values, widened to short, must give the same rank output at each percentile.
    for (double p : {0.0, 1.0, 50.0, 100.0}) {
        const Pixels<QelByte> rb = Read(QelRankOrder(b, FullBox(2), p));
        const Pixels<QelShort> rs = Read(QelRankOrder(s, FullBox(2), p));
        EXPECT_EQ(Pixels<QelShort>(rb.begin(), rb.end()), rs) << p;
    }
    // p = 1 on a full 3x3 is k = 0: the minimum.
    EXPECT_EQ(
        Read(QelRankOrder(Image<QelByte>(3, 3, 1, {9, 3, 7, 6, 5, 4, 8, 2, 1}), FullBox(1), 1.0)),
        Pixels<QelByte>{1});
}

}  // namespace
