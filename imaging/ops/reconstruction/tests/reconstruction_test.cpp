#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/reconstruction/reconstruction.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Bounds;
using qel_test::Image;
using qel_test::Pixels;
using qel_test::Read;
using qel_test::ThrownMessage;

// The face neighbours of a 3-D connectivity: (±1,0,0), (0,±1,0), (0,0,±1).
QelImage<QelBool> Con6() {
    QelImage<QelBool> con(QelRect{-1, -1, -1, 0, 1, 1, 1, 0}, 1, false);
    for (int a = -1; a <= 1; a += 2) {
        con(a, 0, 0, 0, 0) = true;
        con(0, a, 0, 0, 0) = true;
        con(0, 0, a, 0, 0) = true;
    }
    return con;
}

TEST(QelRecons, MarkerEqualToMaskOrAtTheBottomChangesNothing) {
    const auto mask = Image<QelByte>(4, 3, 1, {5, 9, 1, 0, 7, 7, 3, 2, 0, 4, 8, 6});
    EXPECT_EQ(Read(QelRecons(mask, mask, QelCon8)), Read(mask));
    EXPECT_EQ(Read(QelNegRecons(mask, mask, QelCon8)), Read(mask));
    const QelImage<QelByte> bottom(mask.GetRoD(), 1, QelByte{0});
    EXPECT_EQ(Read(QelRecons(bottom, mask, QelCon8)), Pixels<QelByte>(12, 0));
    const QelImage<QelByte> top(mask.GetRoD(), 1, QelByte{255});
    EXPECT_EQ(Read(QelNegRecons(top, mask, QelCon8)), Pixels<QelByte>(12, 255));
    // A connectivity of its origin only: min(marker, mask) and max(marker, mask).
    const auto marker = Image<QelByte>(4, 3, 1, {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9});
    const auto origin = Image<QelBool>(1, 1, 1, {1});
    EXPECT_EQ(Read(QelRecons(marker, mask, origin)),
              (Pixels<QelByte>{5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6}));
    EXPECT_EQ(Read(QelNegRecons(marker, mask, origin)),
              (Pixels<QelByte>{9, 9, 1, 0, 7, 7, 3, 2, 0, 4, 8, 9}));
}

TEST(QelRecons, BoolKeepsTheMarkedComponent) {
    // Four components under QelCon8; the middle one touches the top left one only diagonally.
    const auto mask = Image<QelBool>(6, 4, 1, {1, 1, 0, 0, 0, 1,  //
                                               1, 1, 0, 0, 0, 1,  //
                                               0, 0, 1, 1, 0, 0,  //
                                               1, 0, 1, 0, 0, 0});
    // The marker also holds pixels outside the mask, which the mask removes.
    const auto marker = Image<QelBool>(6, 4, 1, {0, 1, 0, 1, 0, 0,  //
                                                 0, 0, 0, 0, 0, 0,  //
                                                 0, 0, 0, 0, 1, 0,  //
                                                 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(Read(QelRecons(marker, mask, QelCon8)), (Pixels<QelBool>{1, 1, 0, 0, 0, 0,  //
                                                                       1, 1, 0, 0, 0, 0,  //
                                                                       0, 0, 1, 1, 0, 0,  //
                                                                       0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(Read(QelRecons(marker, mask, QelCon4)), (Pixels<QelBool>{1, 1, 0, 0, 0, 0,  //
                                                                       1, 1, 0, 0, 0, 0,  //
                                                                       0, 0, 0, 0, 0, 0,  //
                                                                       0, 0, 0, 0, 0, 0}));
    // Stored bytes other than 0 and 1 count as true.
    std::vector<unsigned char> bytes = {0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const QelImage<QelBool> odd(mask.GetRoD(), 1, reinterpret_cast<const QelBool*>(bytes.data()));
    EXPECT_EQ(Read(QelRecons(odd, mask, QelCon4))[0], 1);
    // The erosion removes the marker pixels outside the mask, joined to false mask pixels; an
    // all-false marker (a false frame) leaves the mask.
    EXPECT_EQ(Read(QelNegRecons(marker, mask, QelCon4)), Read(mask));
    const QelImage<QelBool> none(mask.GetRoD(), 1, false);
    EXPECT_EQ(Read(QelNegRecons(none, mask, QelCon8)), Read(mask));
    // A marker pixel off the mask walled in by true mask pixels has no false pixel to join.
    const auto ring = Image<QelBool>(3, 3, 1, {1, 1, 1, 1, 0, 1, 1, 1, 1});
    const auto centre = Image<QelBool>(3, 3, 1, {0, 0, 0, 0, 1, 0, 0, 0, 0});
    EXPECT_EQ(Read(QelNegRecons(centre, ring, QelCon8)), Pixels<QelBool>(9, 1));
}

TEST(QelRecons, ChannelsAndRegions) {
    // Two channels, each reconstructed alone: channel 0's marker never reaches channel 1.
    const auto mask = Image<QelShort>(3, 1, 2, {5, 5, 5, 4, 4, 4});
    const auto marker = Image<QelShort>(3, 1, 2, {-1, 3, -1, -1, -1, -1});
    EXPECT_EQ(Read(QelRecons(marker, mask, QelCon8)), (Pixels<QelShort>{3, 3, 3, -1, -1, -1}));
    // Different boxes: the result lives on the intersection.
    const auto wide = Image<QelShort>(5, 1, 1, {1, 2, 9, 9, 9}, -2, 0);
    const auto shifted = Image<QelShort>(3, 1, 1, {0, 0, 7}, 0, 0);
    const QelImage<QelShort> r = QelRecons(shifted, wide, QelCon8);
    EXPECT_EQ(Bounds(r.GetRoD()), (std::vector<int>{0, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(Read(r), (Pixels<QelShort>{7, 7, 7}));
}

TEST(QelRecons, ResultFrameHoldsTheFrameValue) {
    const auto mask = Image<QelShort>(2, 2, 1, {3, -4, 8, 0});
    const auto marker = Image<QelShort>(2, 2, 1, {1, 9, -2, 6});
    const auto frameOf = [](const QelImage<QelShort>& image) {
        std::vector<short> frame;
        for (int y = -1; y <= 2; ++y)
            for (int x = -1; x <= 2; ++x)
                if (!image.GetRoD().InP(x, y, 0, 0)) frame.push_back(image(x, y, 0, 0, 0));
        return frame;
    };
    const QelImage<QelShort> up = QelRecons(marker, mask, QelCon8);
    EXPECT_EQ(up.GetRaster().GetXSz(), 4);
    EXPECT_EQ(frameOf(up), std::vector<short>(12, -32768));
    EXPECT_EQ(frameOf(QelNegRecons(marker, mask, QelCon8)), std::vector<short>(12, 9));
}

TEST(QelRecons, Refusals) {
    const auto one = Image<QelByte>(2, 1, 1, {1, 2});
    const auto three = Image<QelByte>(2, 1, 3, {1, 2, 3, 4, 5, 6});
    const auto offOrigin = Image<QelBool>(2, 2, 1, {1, 1, 1, 1}, 1, 1);
    const QelImage<QelBool> twoChannels(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 2, true);
    const QelImage<QelBool> none(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 1, false);
    // The channel message comes before the connectivity message.
    EXPECT_EQ(ThrownMessage([&] { QelRecons(one, three, offOrigin); }),
              "QelRecons: the images have diferent number of channels");
    EXPECT_EQ(ThrownMessage([&] { QelNegRecons(one, three, offOrigin); }),
              "QelNegRecons: the images have diferent number of channels");
    EXPECT_EQ(ThrownMessage([&] { QelRecons(one, one, offOrigin); }),
              "QelRecons: Dimensions of the connectivity image are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelNegRecons(one, one, twoChannels); }),
              "QelNegRecons: Dimensions of the connectivity image are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelRecons(one, one, none); }),
              "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener "
              "como mínimo un pixel");
    // Regions that do not meet give an empty result; the erosion still wants the marker's
    // largest value first.
    const auto apart = Image<QelByte>(2, 1, 1, {1, 2}, 10, 0);
    for (const QelImage<QelByte>& r :
         {QelRecons(one, apart, QelCon8), QelNegRecons(one, apart, QelCon8)}) {
        EXPECT_TRUE(r.GetRoD().EmptyP());
        EXPECT_EQ(r.GetCSz(), 1);
    }
    EXPECT_EQ(ThrownMessage([&] { QelNegRecons(QelImage<QelByte>(), one, QelCon8); }),
              "QelMax:Valor indefinido por imagen vacia");
    EXPECT_TRUE(QelRecons(QelImage<QelByte>(), one, QelCon8).GetRoD().EmptyP());
}

TEST(QelRecons, MinusInfinityBesideTheBorderStays) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const auto mask = Image<QelReal>(3, 1, 1, {5.0, 5.0, 5.0});
    const auto marker = Image<QelReal>(3, 1, 1, {-inf, -inf, -inf});
    EXPECT_EQ(Read(QelRecons(marker, mask, QelCon8)), (Pixels<QelReal>{-inf, -inf, -inf}));
    const auto lifted = Image<QelReal>(3, 1, 1, {-inf, -inf, 2.5});
    EXPECT_EQ(Read(QelRecons(lifted, mask, QelCon8)), (Pixels<QelReal>{2.5, 2.5, 2.5}));
}

TEST(QelRecons, LongWindingPathThroughThePropagation) {
    // A serpentine corridor of 40 rows joined at alternate ends, reached from its far end:
    // the scans cannot follow it, the propagation carries it up. The mask falls along the way,
    // so every corridor pixel ends at its own mask value.
    constexpr int W = 60, H = 79;
    QelImage<QelLong> mask(QelRect{0, 0, 0, 0, W - 1, H - 1, 0, 0}, 1, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool corridor = y % 2 == 0;
            const bool joint = (y % 4 == 1 && x == W - 1) || (y % 4 == 3 && x == 0);
            if (corridor || joint) mask(x, y, 0, 0, 0) = 1000 + y * W;
        }
    QelImage<QelLong> marker(mask.GetRoD(), 1, 0);
    marker(W - 1, H - 1, 0, 0, 0) = 1 << 30;
    // Every corridor pixel is reached and keeps its own (lower) mask value.
    EXPECT_EQ(Read(QelRecons(marker, mask, QelCon4)), Read(mask));
}

TEST(QelRecons, RampFloodedFromOneGap) {
    // A wall across a 200 x 200 ramp rising to the bottom right, with one gap at its left end,
    // and the marker at the bottom right: the backward scan fills the lower part and meets the
    // gap last, then the propagation floods the whole upper part from there, thousands of pixels
    // deep on its stack. Up there every pixel is capped by the gap's value, 1120.
    constexpr int S = 200, Wall = 120;
    QelImage<QelLong> mask(QelRect{0, 0, 0, 0, S - 1, S - 1, 0, 0}, 1, 0);
    std::vector<QelLong> expected;
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            const QelLong v = y == Wall && x > 0 ? 0 : 1000 + x + y;
            mask(x, y, 0, 0, 0) = v;
            expected.push_back(y < Wall ? std::min<QelLong>(v, 1120) : v);
        }
    QelImage<QelLong> marker(mask.GetRoD(), 1, 0);
    marker(S - 1, S - 1, 0, 0, 0) = 1500;
    EXPECT_EQ(Read(QelRecons(marker, mask, QelCon8)), expected);
}

// The definition, pixel by pixel: min(marker, mask) dilated (a pixel and its neighbours,
// inside the box) and capped by the mask until nothing changes; the erosion mirrored.
template <class T>
Pixels<T> ByDefinition(const Pixels<T>& marker, const Pixels<T>& mask, int w, int h, int d, int c,
                       const std::vector<QelBasePoint<int>>& offsets, bool dilate) {
    using S = QelStoredPixel<T>;
    const auto up = [dilate](S a, S b) { return dilate ? std::max(a, b) : std::min(a, b); };
    const auto cap = [dilate](S a, S b) { return dilate ? std::min(a, b) : std::max(a, b); };
    Pixels<T> j(mask.size());
    for (std::size_t i = 0; i < j.size(); ++i) j[i] = cap(marker[i], mask[i]);
    for (bool changed = true; changed;) {
        changed = false;
        Pixels<T> next = j;
        for (int ch = 0; ch < c; ++ch)
            for (int z = 0; z < d; ++z)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const auto at = [&](int xx, int yy, int zz) {
                            return ((std::size_t(ch) * d + zz) * h + yy) * w + xx;
                        };
                        S m = j[at(x, y, z)];
                        for (const auto& o : offsets) {
                            const int xx = x + o.x, yy = y + o.y, zz = z + o.z;
                            if (xx < 0 || yy < 0 || zz < 0 || xx >= w || yy >= h || zz >= d)
                                continue;
                            m = up(m, j[at(xx, yy, zz)]);
                        }
                        const S v = cap(m, mask[at(x, y, z)]);
                        if (v != next[at(x, y, z)]) next[at(x, y, z)] = v, changed = true;
                    }
        j = next;
    }
    return j;
}

std::vector<QelBasePoint<int>> Offsets(const QelImage<QelBool>& con) {
    std::vector<QelBasePoint<int>> out;
    const QelRoDRef& r = con.GetRoD();
    for (int z = r.BeginZ(); z <= r.EndZ(); ++z)
        for (int y = r.BeginY(); y <= r.EndY(); ++y)
            for (int x = r.BeginX(); x <= r.EndX(); ++x)
                if (con(x, y, z, 0, 0)) out.push_back({x, y, z, 0});
    return out;
}

// Random values from few levels (plateaus and ties), sparse markers.
template <class T>
void CrossCheck(unsigned seed) {
    using S = QelStoredPixel<T>;
    std::mt19937 gen(seed);
    const auto level = [&]() -> S {
        if constexpr (std::is_same_v<T, QelBool>)
            return gen() % 5 < 3;
        else if constexpr (std::is_floating_point_v<T>)
            return (int(gen() % 9) - 4) * 0.375;
        else
            return static_cast<S>(int(gen() % 9) - 4 * std::is_signed_v<T>);
    };
    struct Case {
        const QelImage<QelBool>* con;
        int w, h, d, c;
    };
    const QelImage<QelBool> con6 = Con6();
    for (const Case& k :
         {Case{&QelCon4, 37, 23, 1, 2}, Case{&QelCon8, 41, 29, 1, 1}, Case{&con6, 13, 11, 7, 2}}) {
        const std::size_t n = std::size_t(k.w) * k.h * k.d * k.c;
        Pixels<T> mask(n), low(n), high(n);
        for (std::size_t i = 0; i < n; ++i) {
            mask[i] = level();
            const bool seeded = gen() % 6 == 0;
            low[i] = seeded ? level() : std::numeric_limits<S>::lowest();
            high[i] = seeded                       ? level()
                      : std::is_same_v<T, QelBool> ? 1
                                                   : std::numeric_limits<S>::max();
        }
        const QelRect box{3, -2, 0, 0, 3 + k.w - 1, -2 + k.h - 1, k.d - 1, 0};
        const auto offsets = Offsets(*k.con);
        const QelImage<T> maskImage = Image<T>(box, k.c, mask);
        EXPECT_EQ(Read(QelRecons(Image<T>(box, k.c, low), maskImage, *k.con)),
                  ByDefinition<T>(low, mask, k.w, k.h, k.d, k.c, offsets, true))
            << k.w;
        EXPECT_EQ(Read(QelNegRecons(Image<T>(box, k.c, high), maskImage, *k.con)),
                  ByDefinition<T>(high, mask, k.w, k.h, k.d, k.c, offsets, false))
            << k.w;
    }
}

TEST(QelRecons, MatchesTheDefinitionOnRandomImages) {
    CrossCheck<QelBool>(1);
    CrossCheck<QelByte>(2);
    CrossCheck<QelShort>(3);
    CrossCheck<QelLong>(4);
    CrossCheck<QelReal>(5);
}

}  // namespace
