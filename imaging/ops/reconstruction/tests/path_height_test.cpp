#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/reconstruction/path_height.h"
#include "imaging/testing/image_test_util.h"

namespace {

using qel_test::Image;
using qel_test::Pixels;
using qel_test::ThrownMessage;

constexpr const char* NotReached = "QelMinimunPathHeigh:Destination not reached";

// A w x h plane given as text: 'A' source, 'B' destination, 'X' both (all three of height
// 255, which never counts), 'R' the ridge, 'P' the pass, 'F' 10, 'H' 255, '.' 0.
struct Landscape {
    QelImage<QelBool> a, b;
    QelImage<QelByte> heights;
};
Landscape Parse(int w, const std::vector<const char*>& rows, int ridge = 200, int pass = 120) {
    const int h = static_cast<int>(rows.size());
    Pixels<QelBool> a, b;
    Pixels<QelByte> heights;
    for (const char* row : rows)
        for (int x = 0; x < w; ++x) {
            const char ch = row[x];
            a.push_back(ch == 'A' || ch == 'X');
            b.push_back(ch == 'B' || ch == 'X');
            heights.push_back(ch == 'R'                           ? ridge
                              : ch == 'P'                         ? pass
                              : ch == 'F'                         ? 10
                              : ch == 'H' || a.back() || b.back() ? 255
                                                                  : 0);
        }
    return {Image<QelBool>(w, h, 1, a), Image<QelBool>(w, h, 1, b),
            Image<QelByte>(w, h, 1, heights)};
}

int Height(const Landscape& l, const QelImage<QelBool>& con = QelCon8) {
    return QelMinimunPathHeigh(l.a, l.b, l.heights, con);
}

TEST(QelMinimunPathHeigh, PassesBetweenBasins) {
    // Two flat basins of 10 across a ridge of 200.
    const Landscape ridge = Parse(7, {"FFFRFFF",  //
                                      "FAFRFBF",  //
                                      "FFFRFFF"});
    EXPECT_EQ(Height(ridge), 200);
    // A lower pass of 120 elsewhere on the ridge.
    const Landscape pass = Parse(7, {"FFFRFFF",  //
                                     "FAFRFBF",  //
                                     "FFFPFFF"});
    EXPECT_EQ(Height(pass), 120);
    // Under QelCon4 a diagonal gap in the ridge is closed; under QelCon8 it is a pass of 10.
    const Landscape diagonal = Parse(6, {"FFRFFF",  //
                                         "AFRFFB",  //
                                         "FFFRFF",  //
                                         "FFFRFF"});
    EXPECT_EQ(Height(diagonal, QelCon8), 10);
    EXPECT_EQ(Height(diagonal, QelCon4), 200);
    // The heights of the end pixels never count; a source beside a destination gives 0.
    EXPECT_EQ(Height(Parse(3, {"HRH", "ARB", "HRH"}, 50)), 50);
    EXPECT_EQ(Height(Parse(4, {"RRRR", "RABR", "RRRR"})), 0);
    // A pixel in both sets is a destination, found by its source neighbours at level 0.
    EXPECT_EQ(Height(Parse(3, {"RRR", "AXR", "RRR"})), 0);
}

TEST(QelMinimunPathHeigh, DestinationNotReached) {
    // A equal to B leaves no source; an empty A or B; a wall of the frame between them.
    EXPECT_EQ(ThrownMessage([] { Height(Parse(3, {"...", ".X.", "..."})); }), NotReached);
    EXPECT_EQ(ThrownMessage([] { Height(Parse(3, {"...", ".A.", "..."})); }), NotReached);
    EXPECT_EQ(ThrownMessage([] { Height(Parse(3, {"...", ".B.", "..."})); }), NotReached);
    // B outside the common region: A and H on x 0..2, B on x 10..12.
    const Landscape l = Parse(3, {"A.B"});
    const QelImage<QelBool> far = Image<QelBool>(3, 1, 1, {1, 1, 1}, 10, 0);
    EXPECT_EQ(ThrownMessage([&] { QelMinimunPathHeigh(l.a, far, l.heights, QelCon8); }),
              NotReached);
    // Only the right neighbour: B lies to the left of A.
    const auto right = Image<QelBool>(3, 1, 1, {0, 0, 1}, -1, 0);
    EXPECT_EQ(ThrownMessage([&] { Height(Parse(3, {"B.A"}), right); }), NotReached);
    EXPECT_EQ(Height(Parse(3, {"A.B"}), right), 0);
}

TEST(QelMinimunPathHeigh, Refusals) {
    const Landscape l = Parse(2, {"AB"});
    const auto three = Image<QelByte>(2, 1, 3, {0, 0, 0, 0, 0, 0});
    const auto offOrigin = Image<QelBool>(1, 1, 1, {1}, 1, 1);
    const QelImage<QelBool> twoChannels(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 2, true);
    const QelImage<QelBool> none(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 1, false);
    EXPECT_EQ(ThrownMessage([&] { QelMinimunPathHeigh(l.a, l.b, three, offOrigin); }),
              "QelMinimunPathHeigh: Dimensions of the connectivity image are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelMinimunPathHeigh(l.a, l.b, three, twoChannels); }),
              "QelMinimunPathHeigh: Dimensions of the connectivity image are not allowed");
    EXPECT_EQ(ThrownMessage([&] { QelMinimunPathHeigh(l.a, l.b, three, QelCon8); }),
              "QelMinimunPathHeigh: Different number of channels");
    EXPECT_EQ(ThrownMessage([&] { QelMinimunPathHeigh(l.a, l.b, l.heights, none); }),
              "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener "
              "como mínimo un pixel");
}

// The smallest h for which a walk from a source through pixels of height at most h (neither
// sources nor destinations) reaches a destination, each channel by itself; -1 for none.
int ByDefinition(const Pixels<QelBool>& a, const Pixels<QelBool>& b, const Pixels<QelByte>& h,
                 int w, int ht, int c, const std::vector<std::pair<int, int>>& offsets) {
    for (int level = 0; level < 256; ++level)
        for (int ch = 0; ch < c; ++ch) {
            const auto at = [&](int x, int y) { return (std::size_t(ch) * ht + y) * w + x; };
            std::vector<char> seen(std::size_t(w) * ht * c, 0);
            std::vector<std::pair<int, int>> todo;
            for (int y = 0; y < ht; ++y)
                for (int x = 0; x < w; ++x)
                    if (a[at(x, y)] && !b[at(x, y)]) todo.push_back({x, y});
            while (!todo.empty()) {
                const auto [x, y] = todo.back();
                todo.pop_back();
                for (const auto& [dx, dy] : offsets) {
                    const int qx = x + dx, qy = y + dy;
                    if (qx < 0 || qy < 0 || qx >= w || qy >= ht) continue;
                    const std::size_t q = at(qx, qy);
                    if (b[q]) return level;
                    if (a[q] || seen[q] || h[q] > level) continue;
                    seen[q] = 1;
                    todo.push_back({qx, qy});
                }
            }
        }
    return -1;
}

TEST(QelMinimunPathHeigh, MatchesTheDefinitionOnRandomLandscapes) {
    const std::vector<std::pair<int, int>> con8 = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                                   {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
    const std::vector<std::pair<int, int>> con4 = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
    std::mt19937 gen(9);
    constexpr int W = 29, H = 23;
    for (int round = 0; round < 40; ++round) {
        const int c = 1 + round % 2;
        const std::size_t n = std::size_t(W) * H * c;
        Pixels<QelBool> a(n), b(n);
        Pixels<QelByte> h(n);
        for (std::size_t i = 0; i < n; ++i) {
            a[i] = gen() % 60 == 0;
            b[i] = gen() % 70 == 0;
            h[i] = static_cast<QelByte>(gen() % 256);
        }
        const auto ai = Image<QelBool>(W, H, c, a), bi = Image<QelBool>(W, H, c, b);
        const auto hi = Image<QelByte>(W, H, c, h);
        for (const bool eight : {true, false}) {
            const int expected = ByDefinition(a, b, h, W, H, c, eight ? con8 : con4);
            const auto call = [&] {
                return int(QelMinimunPathHeigh(ai, bi, hi, eight ? QelCon8 : QelCon4));
            };
            if (expected < 0)
                EXPECT_EQ(ThrownMessage([&] { call(); }), NotReached) << round;
            else
                EXPECT_EQ(call(), expected) << round;
        }
    }
}

}  // namespace
