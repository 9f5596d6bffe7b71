/*
 * Tests `QelWsh`, which marks pixels where floods of two labels meet as -1, and `QelWshRegions`,
 * which labels every reached pixel. The tests cover frame marks, refusals, NaN input and random
 * images checked against `Reference`, a plain priority-queue flood. Types of one and two bytes
 * queue a seed's free neighbours at their own keys. In region mode, wider types instead queue the
 * seed pixel itself, which changes how ties resolve. Pixels outside the result's region must hold
 * `Frame<T>`: -2 for one- and two-byte types, -1 otherwise.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <queue>
#include <random>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/watershed/tests/flood_reference.h"
#include "imaging/ops/watershed/wsh.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;
using namespace flood_test;

namespace {

constexpr QelLong A = 7, B = 3;

// This is the value expected in every frame pixel of a result of type T.
template <class T>
constexpr QelLong Frame = sizeof(T) <= 2 ? -2 : -1;

// Every raster pixel of a result that lies outside its region, every channel.
std::vector<QelLong> FramePixels(const QelImage<QelLong>& result, const QelImage<QelBool>& con) {
    const QelRoDRef& r = result.GetRoD();
    const QelRoDRef& c = con.GetRoD();
    // Grows the result's region by the connectivity's extent on each side, and views the result's
    // raster through that larger box.
    const QelRect box{r.BeginX() + c.BeginX(), r.BeginY() + c.BeginY(), 0, 0,
                      r.EndX() + c.EndX(),     r.EndY() + c.EndY(),     0, 0};
    const QelImage<QelLong> whole(QelRoDRef(box), result.GetRaster());
    std::vector<QelLong> out;
    for (int ch = 0; ch < result.GetCSz(); ++ch)
        for (int y = box.BeginY; y <= box.EndY; ++y)
            for (int x = box.BeginX; x <= box.EndX; ++x)
                if (!r.InP(x, y, 0, 0)) out.push_back(whole(x, y, 0, 0, ch));
    return out;
}

// The row 10, 1, 1, 1 with A first and B last: the wide members let A's pixel wait at 10 while
// B takes the middle; the narrow ones queue both middle pixels at level 1 in sweep order.
template <class T>
void ExpectRow10111(const std::vector<QelLong>& regions) {
    // Narrow types queue both middle pixels at 1, with A's neighbour pushed first, which gives A,
    // A, B, B. Wide types queue A's pixel at 10 and B's at 1, so B takes both middle pixels before
    // A leaves.
    const auto image = Row<T>({10, 1, 1, 1});
    const auto markers = Row<QelLong>({A, 0, 0, B});
    const auto r = QelWshRegions<T>(image, markers, LeftRight());
    EXPECT_EQ(Read(r), regions);
    EXPECT_EQ(FramePixels(r, LeftRight()), std::vector<QelLong>(2, Frame<T>));
    // The middle pixel is queued by A. When it leaves it finds B next to it and becomes a line.
    const auto lines = QelWsh<T>(Row<T>({4, 4, 4}), Row<QelLong>({A, 0, B}), LeftRight());
    EXPECT_EQ(Read(lines), (std::vector<QelLong>{A, -1, B}));
    EXPECT_EQ(FramePixels(lines, LeftRight()), std::vector<QelLong>(2, Frame<T>));
}

TEST(QelWsh, RowOfFourAndFlatLineOfEachType) {
    ExpectRow10111<QelByte>({A, A, B, B});
    ExpectRow10111<QelShort>({A, A, B, B});
    ExpectRow10111<QelLong>({A, B, B, B});
    ExpectRow10111<QelReal>({A, B, B, B});
    // -0 and +0 are one key: the first queued of the two is served first.
    EXPECT_EQ(Read(QelWsh<QelReal>(Row<QelReal>({5, 0.0, -0.0, 5}), Row<QelLong>({A, 0, 0, B}),
                                   LeftRight())),
              (std::vector<QelLong>{A, A, -1, B}));
}

// Markers that seed nothing, or a connectivity that reaches no other pixel: the markers over the
// common region, the frame mark around it.
template <class T>
void ExpectMarkersCopied() {
    // The image covers x 1..5 and y 0..2, and the markers cover x 0..3 and y 1..4. Their common
    // region is x 1..3, y 1..2.
    const auto image = Image<T>(5, 3, 2, Random<T>(30, 1), 1, 0);
    const auto none = Image<QelLong>(4, 4, 2, std::vector<QelLong>(32, 0), 0, 1);
    auto some = std::vector<QelLong>(32, 0);
    some[5] = 4, some[6] = -3, some[30] = 2;
    const auto seeded = Image<QelLong>(4, 4, 2, some, 0, 1);
    const auto barriers = Image<QelLong>(4, 4, 2, std::vector<QelLong>(32, -5), 0, 1);
    // Three cases: no positive marker, only barriers, or seeds whose connectivity is the origin
    // alone. None of them floods a single pixel.
    for (const auto& [markers, con] :
         {std::pair{none, QelCon8}, std::pair{barriers, QelCon4}, std::pair{seeded, OriginOnly()}})
        for (const auto op : {&QelWsh<T>, &QelWshRegions<T>}) {
            const auto r = op(image, markers, con);
            EXPECT_EQ(Bounds(r.GetRoD()), (std::vector<int>{1, 1, 0, 0, 3, 2, 0, 0}));
            EXPECT_EQ(Read(r), Read(markers.Cut(r.GetRoD())));
            EXPECT_EQ(FramePixels(r, con),
                      std::vector<QelLong>(FramePixels(r, con).size(), Frame<T>));
        }
}

TEST(QelWsh, MarkersOverTheCommonRegionWhenNothingFloods) {
    ExpectMarkersCopied<QelByte>();
    ExpectMarkersCopied<QelShort>();
    ExpectMarkersCopied<QelLong>();
    ExpectMarkersCopied<QelReal>();
}

// Barriers keep their values and cut the flood: the pixels behind them stay 0.
TEST(QelWsh, BarriersCutTheFlood) {
    const auto image = Image<QelShort>(5, 2, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Under four-neighbours the barriers in column 2 cut both rows, so columns 3 and 4 stay 0.
    const auto markers = Image<QelLong>(5, 2, 1, {5, 0, -1, 0, 0, 0, 0, -9, 0, 0});
    const std::vector<QelLong> expected = {5, 5, -1, 0, 0, 5, 5, -9, 0, 0};
    EXPECT_EQ(Read(QelWsh<QelShort>(image, markers, QelCon4)), expected);
    EXPECT_EQ(Read(QelWshRegions<QelShort>(image, markers, QelCon4)), expected);
    EXPECT_EQ(Read(QelWshRegions<QelReal>(QelImage<QelReal>(image), markers, QelCon4)), expected);
}

// A one-pixel marker next to one met earlier in the sweep is taken over: its label is gone.
TEST(QelWsh, MarkerMetLaterInTheSweepIsTakenOver) {
    // Seeding in sweep order, label 1 queues its neighbour although that pixel carries label 2.
    // The pixel is marked waiting and seeds nothing itself, so label 1 fills the row.
    EXPECT_EQ(
        Read(QelWsh<QelByte>(Row<QelByte>({5, 5, 5, 5}), Row<QelLong>({1, 2, 0, 0}), LeftRight())),
        (std::vector<QelLong>{1, 1, 1, 1}));
    // In the wide members too, and with the two labels apart by one pixel the middle one is a
    // line.
    EXPECT_EQ(Read(QelWsh<QelLong>(Row<QelLong>({5, 5, 5, 5, 5}), Row<QelLong>({1, 2, 0, 3, 0}),
                                   LeftRight())),
              (std::vector<QelLong>{1, 1, -1, 3, 3}));
}

TEST(QelWsh, RefusalsBeforeAnythingIsBuilt) {
    const auto image = Row<QelByte>({1, 2, 3});
    const auto markers = Row<QelLong>({1, 0, 0});
    // The refusals below follow a fixed order: a connectivity without its origin or with two
    // channels, then a channel mismatch, then an empty common region, then a connectivity with no
    // set pixel.
    const auto apart = Image<QelLong>(3, 1, 1, {1, 0, 0}, 50, 50);  // meets no pixel of the image
    const auto noOrigin = QelImage<QelBool>(QelRect{1, 0, 0, 0, 1, 0, 0, 0}, 1, QelBool{1});
    const auto twoChannels = QelImage<QelBool>(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 2, QelBool{1});
    const auto nothing = QelImage<QelBool>(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 1, QelBool{0});
    const std::string dims = "QelWsh: Dimensions of the connectivity image are not allowed";
    const std::string channels = "QelWsh: Images with different number of channels are not allowed";
    const auto threeChannels = Row<QelByte>({1, 2, 3, 4, 5, 6}, 3);
    const auto byteWsh = &QelWsh<QelByte>, byteRegions = &QelWshRegions<QelByte>;
    for (const auto op : {byteWsh, byteRegions}) {
        EXPECT_EQ(ThrownMessage([&] { op(image, apart, noOrigin); }), dims);
        EXPECT_EQ(ThrownMessage([&] { op(image, markers, twoChannels); }), dims);
        // The dimension check comes first: a channel mismatch and an empty overlap are both
        // present, yet the dimension message is the one thrown.
        EXPECT_EQ(ThrownMessage([&] { op(threeChannels, apart, noOrigin); }), dims);
        EXPECT_EQ(ThrownMessage([&] { op(threeChannels, apart, nothing); }), channels);
        EXPECT_EQ(ThrownMessage([&] { op(image, apart, nothing); }),
                  "QelRaster: It is not allowed create a framed raster with an empty RoD");
        EXPECT_EQ(ThrownMessage([&] { op(image, markers, nothing); }),
                  "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener "
                  "como mínimo un pixel");
    }
    EXPECT_EQ(ThrownMessage([&] {
                  QelWshRegions<QelReal>(Row<QelReal>({1, 2}), Row<QelLong>({1, 0}, 2), QelCon4);
              }),
              channels);
}

// NaN and infinities in a double image: the floods end and leave no waiting mark.
TEST(QelWsh, NotANumberAndInfinitiesFinish) {
    const auto [image, markers, seeds] = OddPixels(40, 30, 12, 17);
    for (const auto& con : {QelCon4, QelCon8}) {
        // Every pixel here is reached, so regions stay positive and lines leave no -2 waiting
        // mark.
        for (QelLong v : Read(QelWshRegions<QelReal>(image, markers, con))) ASSERT_GT(v, 0);
        for (QelLong v : Read(QelWsh<QelReal>(image, markers, con))) ASSERT_GE(v, -1);
    }
}

// The floods written plainly: coordinates, bounds tests and a priority queue on (key, push
// number), the marks of the members.
template <class T>
std::vector<QelLong> Reference(bool lines, const QelImage<T>& image,
                               const QelImage<QelLong>& markers, const QelImage<QelBool>& con) {
    const Grid<T> g(image, markers, con);
    std::vector<QelLong> label = g.label;
    const auto at = [&](std::size_t i, std::size_t k) { return g.At(i, k); };
    const auto& nb = g.nb;
    const auto& key = g.value;
    using Item = std::tuple<double, std::uint64_t, std::size_t, QelLong>;
    // Ordering by key and then by push number makes equal keys leave first pushed, first served.
    std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
    std::uint64_t order = 0;
    const auto push = [&](std::size_t i, QelLong l) { queue.emplace(key[i], ++order, i, l); };
    const bool wide = sizeof(T) > 2;
    for (std::size_t p = 0; p < label.size(); ++p) {
        const QelLong l = label[p];
        if (l <= 0) continue;
        for (std::size_t k = 0; k < nb.size(); ++k) {
            const long long q = at(p, int(k));
            if (q < 0) continue;
            // In wide region mode a seed with any free neighbour is queued once, at its own value,
            // and marked ~l until it leaves.
            if (!lines && wide) {
                if (label[q] == 0) {
                    push(p, l);
                    label[p] = ~l;
                    break;
                }
            } else if (label[q] == 0 || (lines && label[q] > 0 && label[q] != l)) {
                label[q] = -2;
                push(q, l);
            }
        }
    }
    while (!queue.empty()) {
        const auto [kv, o, p, entryLabel] = queue.top();
        queue.pop();
        // In wide region mode the label comes back from the complement mark; otherwise it comes
        // from the entry.
        const QelLong l = !lines && wide ? ~label[p] : entryLabel;
        label[p] = l;
        for (std::size_t k = 0; k < nb.size(); ++k) {
            const long long q = at(p, int(k));
            if (q < 0) continue;
            if (label[q] == 0) {
                label[q] = !lines && wide ? ~l : -2;
                push(q, l);
            } else if (lines && label[q] > 0 && label[q] != l) {
                label[p] = -1;
                break;
            }
        }
    }
    return label;
}

// Few grey levels, so that ties are common; dense seeds, some touching, and barriers.
template <class T>
std::vector<T> Relief(std::size_t n, std::mt19937& gen) {
    std::vector<T> v(n);
    for (T& p : v) {
        // Twelve levels, -4..7, give many ties. Bytes are shifted by 100 to stay positive.
        const int level = int(gen() % 12) - 4;
        if constexpr (std::is_same_v<T, QelByte>)
            p = T(level + 100);
        else if constexpr (std::is_same_v<T, QelReal>)
            p = level * 0.25;
        else
            p = T(level * 1000);
    }
    return v;
}

template <class T>
void ExpectReference() {
    std::mt19937 gen(sizeof(T) * 31);
    const QelImage<QelBool> cons[] = {QelCon4, QelCon8, Lopsided()};
    for (const int nc : {1, 3}) {
        const int w = 37, h = 23;
        const auto image = Image<T>(w, h, nc, Relief<T>(std::size_t(w) * h * nc, gen));
        const auto markers = RandomMarkers(w, h, nc, 6, gen);
        // The result must lie exactly on the markers' region cut by the image's.
        const QelRoDRef r = QelRoDIntersection(markers.GetRoD(), image.GetRoD());
        for (const auto& con : cons)
            for (const bool lines : {false, true}) {
                SCOPED_TRACE(testing::Message() << "channels " << nc << " lines " << lines
                                                << " connectivity " << &con - cons);
                const auto expected = Reference<T>(lines, image, markers, con);
                const auto op = lines ? &QelWsh<T> : &QelWshRegions<T>;
                for (const int threads : {1, 8}) {
                    PoolSize pool(threads);
                    const auto result = op(image, markers, con);
                    ASSERT_EQ(Bounds(result.GetRoD()), Bounds(r));
                    ASSERT_EQ(Read(result), expected);
                    const auto frame = FramePixels(result, con);
                    ASSERT_EQ(frame, std::vector<QelLong>(frame.size(), Frame<T>));
                }
                // Each channel floods as if it were alone.
                for (int ch = 0; nc > 1 && ch < nc; ++ch) {
                    ASSERT_EQ(Read(op(image.Channel(ch), markers.Channel(ch), con)),
                              Read(op(image, markers, con).Channel(ch)));
                }
            }
    }
}

TEST(QelWsh, RandomImagesMatchThePlainFlood) {
    ExpectReference<QelByte>();
    ExpectReference<QelShort>();
    ExpectReference<QelLong>();
    ExpectReference<QelReal>();
}

}  // namespace
