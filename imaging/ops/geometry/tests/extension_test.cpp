#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/geometry/extension.h"
#include "imaging/ops/geometry/pixel_queue.h"
#include "imaging/testing/image_test_util.h"
#include "services/kernel/memory.h"

namespace {

using qel_test::Image;
using qel_test::Pixels;
using qel_test::Read;
using qel_test::Row;

// A one-row connectivity image with true pixels at the given x offsets.
QelImage<QelBool> RowConnectivity(int begin, int end, const std::vector<int>& on) {
    QelImage<QelBool> con(QelRect{begin, 0, 0, 0, end, 0, 0, 0}, 1, false);
    for (int x : on) con(x, 0, 0, 0, 0) = true;
    return con;
}

QelImage<QelBool> Mask(const Pixels<QelBool>& m, int c = 1) {
    return Row<QelBool>(m, c);
}

TEST(ExtendNearest, RowTakesTheNearestAndTheFirstSeedOnTies) {
    const Pixels<QelBool> mask = {0, 1, 1, 1, 0};
    EXPECT_EQ(Read(QelExtendNearest(Row<QelByte>({7, 0, 0, 0, 9}), Mask(mask), QelCon4)),
              (Pixels<QelByte>{7, 7, 7, 9, 9}));
    EXPECT_EQ(Read(QelExtendNearest(Row<QelBool>({1, 0, 0, 0, 0}), Mask(mask), QelCon4)),
              (Pixels<QelBool>{1, 1, 1, 0, 0}));
    // Whole values, complex included.
    const QelComplex a(1, -2), b(3, 4);
    EXPECT_EQ(Read(QelExtendNearest(Row<QelComplex>({a, 0, 0, 0, b}), Mask(mask), QelCon4)),
              (Pixels<QelComplex>{a, a, a, b, b}));
}

// Mean: a queued pixel does not count, a filled one counts from then on; integers truncate
// toward zero, bool is true when any counted neighbour is.
TEST(ExtendMean, RowsFromTheFacts) {
    EXPECT_EQ(Read(QelExtendMean(Row<QelReal>({10, 0, 0, 20}), Mask({0, 1, 1, 0}), QelCon4)),
              (Pixels<QelReal>{10, 10, 15, 20}));
    EXPECT_EQ(Read(QelExtendMean(Row<QelByte>({10, 0, 21}), Mask({0, 1, 0}), QelCon4)),
              (Pixels<QelByte>{10, 15, 21}));
    EXPECT_EQ(Read(QelExtendMean(Row<QelShort>({-3, 0, -4}), Mask({0, 1, 0}), QelCon4)),
              (Pixels<QelShort>{-3, -3, -4}));
    EXPECT_EQ(
        Read(QelExtendMean(Row<QelLong>({-2147483647, 0, -2147483647}), Mask({0, 1, 0}), QelCon4)),
        (Pixels<QelLong>{-2147483647, -2147483647, -2147483647}));
    // One true neighbour of four counted makes a bool pixel true.
    const QelImage<QelBool> plus = Image<QelBool>(3, 3, 1, {0, 1, 0, 0, 0, 0, 0, 0, 0});
    const QelImage<QelBool> centre = Image<QelBool>(3, 3, 1, {0, 0, 0, 0, 1, 0, 0, 0, 0});
    EXPECT_TRUE(QelExtendMean(plus, centre, QelCon4)(1, 1, 0, 0, 0));
}

// Undefined pixels that no wave reaches keep the image's value, in both families; so does a
// mean with no defined neighbour, which only an asymmetric connectivity can ask for.
TEST(Extend, UnreachedPixelsKeepTheImagesValue) {
    const QelImage<QelLong> image = Row<QelLong>({5, 6, 7});
    EXPECT_EQ(Read(QelExtendNearest(image, Mask({1, 1, 1}), QelCon8)), (Pixels<QelLong>{5, 6, 7}));
    EXPECT_EQ(Read(QelExtendMean(image, Mask({1, 1, 1}), QelCon8)), (Pixels<QelLong>{5, 6, 7}));
    // Neighbours p - 1 and p + 2: x = 3 is queued by x = 1 but has no defined neighbour.
    const QelImage<QelBool> con = RowConnectivity(-1, 2, {-1, 2});
    EXPECT_EQ(Read(QelExtendMean(Row<QelLong>({7, 0, 0, 99, 0}), Mask({0, 1, 1, 1, 1}), con)),
              (Pixels<QelLong>{7, 7, 7, 99, 99}));
}

// Channels are filled from their own defined pixels; the result lies on the overlap of image
// and mask; the origin of the connectivity image plays no part.
TEST(Extend, ChannelsOverlapAndOrigin) {
    const QelImage<QelByte> image = Row<QelByte>({1, 0, 0, 0, 2, 0, 9, 0}, 2);
    const QelImage<QelBool> mask = Mask({0, 1, 1, 1, 1, 1, 0, 1}, 2);
    const QelImage<QelBool> con = RowConnectivity(-1, 1, {-1, 1});
    const QelImage<QelBool> withOrigin = RowConnectivity(-1, 1, {-1, 0, 1});
    for (const QelImage<QelBool>* c : {&con, &withOrigin}) {
        EXPECT_EQ(Read(QelExtendNearest(image, mask, *c)),
                  (Pixels<QelByte>{1, 1, 1, 1, 9, 9, 9, 9}));
        EXPECT_EQ(Read(QelExtendMean(image, mask, *c)), (Pixels<QelByte>{1, 1, 1, 1, 9, 9, 9, 9}));
    }
    const QelImage<QelShort> wide = Image<QelShort>(4, 1, 1, {3, 0, 0, 8}, -1);
    const QelImage<QelBool> part = Image<QelBool>(3, 1, 1, {1, 0, 0}, 1);
    const QelImage<QelShort> out = QelExtendNearest(wide, part, QelCon4);
    EXPECT_EQ(out.GetRoD().Rect(), (QelRect{1, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(Read(out), (Pixels<QelShort>{8, 8}));
}

TEST(Extend, RefusalsInOrder) {
    const QelImage<QelByte> one = Row<QelByte>({1, 2});
    const QelImage<QelBool> twoChannels = Mask({0, 1, 0, 1}, 2);
    const QelImage<QelBool> offOrigin(QelRect{1, 1, 0, 0, 1, 1, 0, 0}, 1, true);
    const QelImage<QelBool> twoChannelCon(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 2, true);
    const QelImage<QelBool> noTrue = RowConnectivity(-1, 1, {});
    const QelImage<QelBool> elsewhere = Image<QelBool>(2, 1, 1, {1, 1}, 10);
    struct Case {
        const QelImage<QelBool>& mask;
        const QelImage<QelBool>& con;
        const char* message;  // after "QelExtendNearest" / "QelExtendMean"
    } cases[] = {
        {twoChannels, offOrigin, ": Dimensions of the connectivity image are not allowed"},
        {twoChannels, twoChannelCon, ": Dimensions of the connectivity image are not allowed"},
        {twoChannels, QelCon4, ": Diferent number of channels 1!=2"},
        {elsewhere, noTrue,
         "!QelRaster: It is not allowed create a framed raster with an empty RoD"},
        {Mask({0, 1}), noTrue,
         "!QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener como "
         "mínimo un pixel"},
    };
    for (const Case& c : cases) {
        const bool own = c.message[0] != '!';
        const std::string tail = own ? c.message : c.message + 1;
        EXPECT_EQ(qel_test::ThrownMessage([&] { QelExtendNearest(one, c.mask, c.con); }),
                  (own ? "QelExtendNearest" : "") + tail);
        EXPECT_EQ(qel_test::ThrownMessage([&] { QelExtendMean(one, c.mask, c.con); }),
                  (own ? "QelExtendMean" : "") + tail);
    }
}

// A plain breadth-first walk by coordinates: seeds are the defined pixels with an undefined
// neighbour in sweep order, and each step goes through undefined pixels only.
template <class T>
Pixels<T> NearestReference(const Pixels<T>& in, const Pixels<QelBool>& mask, int w, int h, int csz,
                           const QelImage<QelBool>& con) {
    std::vector<std::pair<int, int>> steps;
    const QelRect cb = con.GetRoD().Rect();
    for (int dy = cb.BeginY; dy <= cb.EndY; ++dy)
        for (int dx = cb.BeginX; dx <= cb.EndX; ++dx)
            if (con(dx, dy, 0, 0, 0) && (dx || dy)) steps.push_back({dx, dy});
    Pixels<T> out = in;
    std::vector<char> todo(mask.begin(), mask.end());
    for (int c = 0; c < csz; ++c) {
        const int base = c * w * h;
        std::deque<int> queue;
        const auto at = [&](int x, int y) { return base + y * w + x; };
        const auto inside = [&](int x, int y) { return 0 <= x && x < w && 0 <= y && y < h; };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (todo[at(x, y)]) continue;
                for (auto [dx, dy] : steps)
                    if (inside(x + dx, y + dy) && todo[at(x + dx, y + dy)]) {
                        queue.push_back(y * w + x);
                        break;
                    }
            }
        while (!queue.empty()) {
            const int p = queue.front();
            queue.pop_front();
            const int x = p % w, y = p / w;
            for (auto [dx, dy] : steps) {
                const int u = x + dx, v = y + dy;
                if (!inside(u, v) || !todo[at(u, v)]) continue;
                todo[at(u, v)] = 0;
                out[at(u, v)] = out[at(x, y)];
                queue.push_back(v * w + u);
            }
        }
    }
    return out;
}

TEST(ExtendNearest, RandomMasksMatchABreadthFirstWalk) {
    std::mt19937 gen(43);
    for (int round = 0; round < 12; ++round) {
        const int w = 5 + gen() % 60, h = 1 + gen() % 50, csz = 1 + gen() % 2;
        const double density = (gen() % 100) / 100.0;
        Pixels<QelLong> in = qel_test::Random<QelLong>(std::size_t(w) * h * csz, gen());
        Pixels<QelBool> mask(in.size());
        for (auto& m : mask) m = std::uniform_real_distribution<>(0, 1)(gen) < density;
        if (round == 0)  // one big hole: a long wave
            for (int y = 0; y < h; ++y)
                for (int x = 1; x < w; ++x) mask[y * w + x] = 1;
        const QelImage<QelLong> image = Image<QelLong>(w, h, csz, in, -3, 7);
        const QelImage<QelBool> m = Image<QelBool>(w, h, csz, mask, -3, 7);
        for (const QelImage<QelBool>* con : {&QelCon4, &QelCon8})
            ASSERT_EQ(Read(QelExtendNearest(image, m, *con)),
                      NearestReference<QelLong>(in, mask, w, h, csz, *con))
                << "round " << round << (con == &QelCon4 ? " 4" : " 8");
    }
}

// Entries come out in order across chunks, each chunk is given back as the reader leaves it,
// and the destructor gives back the rest, also under an exception.
TEST(PixelQueue, ChunksOfAThousand) {
    const std::size_t before = KvGetMemSz();
    {
        QelPixelQueue queue;
        std::vector<char> cells(2500);
        for (int i = 0; i < 2500; ++i) queue.Push(&cells[i], &cells[2499 - i]);
        const std::size_t full = KvGetMemSz();
        EXPECT_GT(full, before + 2 * 1000 * sizeof(QelPixelQueueEntry));
        for (int i = 0; i < 1500; ++i) {
            ASSERT_FALSE(queue.EmptyP());
            const QelPixelQueueEntry e = queue.Take();
            ASSERT_EQ(e.work, &cells[i]);
            ASSERT_EQ(e.pixel, &cells[2499 - i]);
        }
        EXPECT_LT(KvGetMemSz(), full) << "the first chunk is freed once read";
    }
    EXPECT_EQ(KvGetMemSz(), before);
    try {
        QelPixelQueue queue;
        for (int i = 0; i < 2001; ++i) queue.Push(nullptr, nullptr);
        throw KvException("passing");
    } catch (const KvException&) {
    }
    EXPECT_EQ(KvGetMemSz(), before);
}

}  // namespace
