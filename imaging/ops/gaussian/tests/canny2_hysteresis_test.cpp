#include "imaging/ops/gaussian/canny2_hysteresis.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/ops/reconstruction/reconstruction.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

// A mask of w x h x planes pixels (x fastest), and its image on the box at (x0, y0) whose planes
// run along z.
struct Mask {
    int w, h, planes;
    Pixels<QelBool> p;
    Mask(int w_, int h_, int planes_ = 1) : w(w_), h(h_), planes(planes_), p(w_ * h_ * planes_) {}
    QelStoredPixel<QelBool>& at(int x, int y, int z = 0) { return p[(z * h + y) * w + x]; }
    QelImage<QelBool> image(int x0 = 0, int y0 = 0) const {
        return Image<QelBool>(QelRect{x0, y0, 0, 0, x0 + w - 1, y0 + h - 1, planes - 1, 0}, 1, p);
    }
};

// The candidates joined to a seed candidate by 8-connected paths of candidates, plane by plane:
// a plain flood from every seed.
Pixels<QelBool> Flood(const Mask& seeds, const Mask& candidates) {
    const int w = candidates.w, h = candidates.h;
    Pixels<QelBool> out(candidates.p.size(), 0);
    std::vector<int> stack;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (!seeds.p[i] || !candidates.p[i] || out[i]) continue;
        out[i] = 1;
        stack.push_back(static_cast<int>(i));
        while (!stack.empty()) {
            const int k = stack.back();
            stack.pop_back();
            const int x = k % w, y = k / w % h, base = k - y * w - x;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || nx >= w || ny < 0 || ny >= h) continue;
                    const int j = base + ny * w + nx;
                    if (candidates.p[j] && !out[j]) out[j] = 1, stack.push_back(j);
                }
        }
    }
    return out;
}

// The whole stored block, frame included.
std::string Block(const QelImage<QelBool>& image) {
    const QelRaster& r = image.GetRaster();
    return std::string(static_cast<const char*>(r.GetData()), r.GetRasterSz());
}

struct Case {
    std::string name;
    std::function<std::pair<Mask, Mask>()> make;  // seeds, candidates
    bool whole = false;                           // every candidate is joined to the seed
};

Mask RandomMask(int w, int h, unsigned seed, unsigned percent, int planes = 1) {
    Mask m(w, h, planes);
    const auto bits = qel_test::Random<QelLong>(m.p.size(), seed);
    for (std::size_t i = 0; i < m.p.size(); ++i) m.p[i] = unsigned(bits[i]) % 100 < percent;
    return m;
}

// A square spiral of candidates one pixel wide, from the outside in: its paths cross every
// band's edge again and again. The seed sits at its centre.
std::pair<Mask, Mask> Spiral(int side) {
    Mask c(side, side), s(side, side);
    int x0 = 0, y0 = 0, x1 = side - 1, y1 = side - 1, x = 0, y = 0;
    while (x0 <= x1 && y0 <= y1) {
        for (x = x0; x <= x1; ++x) c.at(x, y0) = 1;
        for (y = y0; y <= y1; ++y) c.at(x1, y) = 1;
        for (x = x1; x >= x0; --x) c.at(x, y1) = 1;
        // The left side stops short of the top, leaving the gap by which the next turn starts.
        for (y = y1; y >= y0 + 2; --y) c.at(x0, y) = 1;
        x0 += 2, y0 += 2, x1 -= 2, y1 -= 2;
        if (x0 <= x1) c.at(x0 - 1, y0) = 1;
    }
    s.at(side / 2, side / 2) = c.at(side / 2, side / 2) = 1;
    return {s, c};
}

// Vertical strokes over the whole height joined alternately at the bottom and the top; the seed
// at the far end of the snake.
std::pair<Mask, Mask> Snake(int w, int h) {
    Mask c(w, h), s(w, h);
    for (int x = 0; x < w; x += 2) {
        for (int y = 0; y < h; ++y) c.at(x, y) = 1;
        if (x + 2 < w) c.at(x + 1, (x / 2) % 2 ? 0 : h - 1) = 1;
    }
    s.at((w - 1) / 2 * 2, 0) = 1;
    return {s, c};
}

TEST(CannyHysteresis, EqualsAPlainFloodAndTheReconstruction) {
    const Case cases[] = {
        {"random sparse seeds",
         [] {
             return std::pair{RandomMask(67, 53, 1, 3), RandomMask(67, 53, 2, 55)};
         }},
        {"random dense",
         [] {
             return std::pair{RandomMask(40, 90, 3, 1), RandomMask(40, 90, 4, 75)};
         }},
        {"spiral", [] { return Spiral(45); }, true},
        {"snake", [] { return Snake(31, 57); }, true},
        {"diagonal steps only",
         [] {
             // A zig-zag that goes from line to line only by diagonal steps, and the
             // anti-diagonal, which meets it at the bottom; the seed at the anti-diagonal's top.
             Mask c(40, 40), s(40, 40);
             for (int y = 0; y < 40; ++y) c.at(y % 2 ? 1 : 0, y) = 1, c.at(y, 39 - y) = 1;
             s.at(39, 0) = 1;
             return std::pair{s, c};
         },
         true},
        {"no candidates",
         [] {
             return std::pair{RandomMask(20, 20, 5, 100), Mask(20, 20)};
         }},
        {"all candidates, one seed",
         [] {
             Mask s(33, 29), c = RandomMask(33, 29, 6, 100);
             s.at(32, 28) = 1;
             return std::pair{s, c};
         }},
        {"all candidates, no seed",
         [] {
             return std::pair{Mask(33, 29), RandomMask(33, 29, 7, 100)};
         }},
        {"one row",
         [] {
             return std::pair{RandomMask(70, 1, 8, 5), RandomMask(70, 1, 9, 80)};
         }},
        {"one column",
         [] {
             return std::pair{RandomMask(1, 70, 10, 5), RandomMask(1, 70, 11, 80)};
         }},
        {"planes stay apart",
         [] {
             // Every plane full of candidates, a seed in the middle plane only.
             Mask s(9, 5, 3), c = RandomMask(9, 5, 12, 100, 3);
             s.at(4, 2, 1) = 1;
             return std::pair{s, c};
         }},
    };
    for (const Case& k : cases) {
        const auto [seeds, candidates] = k.make();
        const Pixels<QelBool> expected = Flood(seeds, candidates);
        if (k.whole) {
            EXPECT_EQ(expected, candidates.p) << k.name;
        }
        const auto seedImage = seeds.image(), candidateImage = candidates.image(-2, 5);
        // The candidates' box moved: the seeds lie over it at another offset.
        const auto shiftedSeeds = seeds.image(-2, 5);
        const auto reference = QelRecons(shiftedSeeds, candidateImage, QelCon8);
        for (const int threads : {1, 3, 8}) {
            PoolSize pool(threads);
            const std::string what = k.name + ", " + std::to_string(threads) + " threads";
            const auto edges = detail::CannyHysteresis(shiftedSeeds, candidateImage);
            EXPECT_EQ(Read(edges), expected) << what;
            EXPECT_EQ(Bounds(edges.GetRoD()), Bounds(reference.GetRoD())) << what;
            EXPECT_TRUE(Block(edges) == Block(reference)) << what;
            // Unequal regions: the result lives on their intersection.
            EXPECT_EQ(Read(detail::CannyHysteresis(seedImage, candidateImage)),
                      Read(QelRecons(seedImage, candidateImage, QelCon8)))
                << what;
        }
    }
}

TEST(CannyHysteresis, LeavesRefusalsAndSeveralChannelsToTheReconstruction) {
    const auto one = Image<QelBool>(4, 3, 1, Pixels<QelBool>(12, 1));
    const auto two = Image<QelBool>(4, 3, 2, Pixels<QelBool>(24, 1));
    EXPECT_EQ(ThrownMessage([&] { detail::CannyHysteresis(one, two); }),
              "QelRecons: the images have diferent number of channels");
    EXPECT_EQ(Read(detail::CannyHysteresis(two, two)), Pixels<QelBool>(24, 1));
    const auto apart = Image<QelBool>(4, 3, 1, Pixels<QelBool>(12, 1), 10, 10);
    EXPECT_TRUE(detail::CannyHysteresis(one, apart).GetRoD().EmptyP());
}

}  // namespace
