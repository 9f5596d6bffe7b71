#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/inspection/chess_grid.h"
#include "imaging/testing/image_test_util.h"
#include "services/kernel/memory.h"

namespace {

using qel_test::ThrownMessage;
using Point = QelBasePoint<double>;

// ---- sub-pixel corner search ----------------------------------------------------------------

// A two-channel gradient on box whose value at (x, y) is g(x, y) = {g0, g1}.
template <class T, class G>
QelImage<T> Gradient(const QelRect& box, const G& g) {
    QelImage<T> image(box, 2, T(0));
    for (int t = box.BeginT; t <= box.EndT; ++t)
        for (int z = box.BeginZ; z <= box.EndZ; ++z)
            for (int y = box.BeginY; y <= box.EndY; ++y)
                for (int x = box.BeginX; x <= box.EndX; ++x) {
                    const auto [g0, g1] = g(x, y, z);
                    image(x, y, z, t, 0) = static_cast<T>(g0);
                    image(x, y, z, t, 1) = static_cast<T>(g1);
                }
    return image;
}

// The search as plainly written: one candidate after the other, pixels in sweep order, the
// candidate given up after a row whose partial sum reached the best.
template <class T>
Point ReferenceSearch(const QelImage<T>& g, const QelRect& w, double step) {
    const QelRect box = g.GetRoD().Rect();
    double best = 1e99;
    Point point{-1, -1, -1, -1};
    for (double cx = w.BeginX; cx <= w.EndX; cx += step)
        for (double cy = w.BeginY; cy <= w.EndY; cy += step) {
            double sum = 0;
            for (int t = box.BeginT; t <= box.EndT && sum < best; ++t)
                for (int z = box.BeginZ; z <= box.EndZ && sum < best; ++z)
                    for (int y = box.BeginY; y <= box.EndY && sum < best; ++y)
                        for (int x = box.BeginX; x <= box.EndX; ++x)
                            sum += std::fabs((x - cx) * double(g(x, y, z, t, 0)) +
                                             (y - cy) * double(g(x, y, z, t, 1)));
            if (sum < best) best = sum, point = {cx, cy, 0, 0};
        }
    return point;
}

void ExpectPoint(const Point& p, double x, double y) {
    EXPECT_EQ(std::vector<double>({p.x, p.y, p.z, p.t}), std::vector<double>({x, y, 0, 0}));
}

// Every gradient perpendicular to the vector from (10, 7): the sum is 0 there.
const auto AroundTenSeven = [](int x, int y, int) { return std::pair<int, int>{-(y - 7), x - 10}; };
const QelRect Field{0, 0, 0, 0, 20, 14, 0, 0};

TEST(QelFindChessCornerSubPixel, FindsThePointEveryGradientIsPerpendicularTo) {
    const QelImage<QelReal> real = Gradient<QelReal>(Field, AroundTenSeven);
    const QelImage<QelLong> whole = Gradient<QelLong>(Field, AroundTenSeven);
    const QelRect window{8, 5, 0, 0, 12, 9, 0, 0};
    ExpectPoint(QelFindChessCornerSubPixel(real, window, 0.5), 10, 7);
    ExpectPoint(QelFindChessCornerSubPixel(whole, window, 0.5), 10, 7);

    // At step 0.1 the candidates come from repeated addition: twenty steps from 8 and from 5
    // miss 10 and 7 by a rounding, and that candidate is the one returned.
    double cx = 8, cy = 5;
    for (int i = 0; i < 20; ++i) cx += 0.1, cy += 0.1;
    ASSERT_NE(cx, 10.0);
    ExpectPoint(QelFindChessCornerSubPixel(real, window, 0.1), cx, cy);
    ExpectPoint(QelFindChessCornerSubPixel(whole, window, 0.1), cx, cy);
}

TEST(QelFindChessCornerSubPixel, WindowsOfOneCandidate) {
    const QelImage<QelReal> g = Gradient<QelReal>(Field, AroundTenSeven);
    // A single candidate is returned whatever its sum.
    ExpectPoint(QelFindChessCornerSubPixel(g, QelRect{3, 4, 0, 0, 3, 4, 0, 0}, 0.5), 3, 4);
    // A step beyond the window's extent tests only its begin.
    for (const double step : {5.0, 100.0, std::numeric_limits<double>::infinity()})
        ExpectPoint(QelFindChessCornerSubPixel(g, QelRect{8, 5, 0, 0, 12, 9, 0, 0}, step), 8, 5);
    // The window's z and t play no part.
    ExpectPoint(QelFindChessCornerSubPixel(g, QelRect{8, 5, 3, 9, 12, 9, -4, 2}, 1), 10, 7);
}

TEST(QelFindChessCornerSubPixel, EqualSumsKeepTheEarlierCandidate) {
    // Gradients at (-1, 0) and (1, 0) along x, at (0, -1) and (0, 1) along y: the sum
    // |-1 - cx| + |1 - cx| + |-1 - cy| + |1 - cy| is smallest on the square [-1, 1]^2.
    const auto cross = [](int x, int y, int) {
        return std::pair<int, int>{y == 0 && x != 0, x == 0 && y != 0};
    };
    const QelImage<QelReal> g = Gradient<QelReal>(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, cross);
    ExpectPoint(QelFindChessCornerSubPixel(g, QelRect{-3, -3, 0, 0, 3, 3, 0, 0}, 1), -1, -1);
    // One gradient (1, 1) at (0, 1): |1 - cx - cy| is 0 at (0, 1) and at (1, 0); cx is the
    // outer loop, so (0, 1) comes first.
    const auto diagonal = [](int x, int y, int) {
        return std::pair<int, int>{x == 0 && y == 1, x == 0 && y == 1};
    };
    const QelImage<QelLong> d = Gradient<QelLong>(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, diagonal);
    ExpectPoint(QelFindChessCornerSubPixel(d, QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 1), 0, 1);
}

TEST(QelFindChessCornerSubPixel, AgreesWithThePlainSearchAndAcrossPixelTypes) {
    // Random whole gradients, over one or two planes and regions that do not start at 0; the
    // long and double forms and the plain search must give the same point to the last bit.
    struct Case {
        QelRect box, window;
        double step;
    } cases[] = {
        {{0, 0, 0, 0, 12, 9, 0, 0}, {2, 1, 0, 0, 9, 7, 0, 0}, 0.25},
        {{-7, 3, 0, 0, 5, 11, 1, 0}, {-6, 4, 0, 0, 4, 10, 0, 0}, 0.3},
        {{4, -2, 0, 0, 30, 2, 0, 0}, {5, -2, 0, 0, 29, 2, 0, 0}, 0.7},
        {{0, 0, 0, 0, 0, 0, 0, 0}, {-3, -3, 0, 0, 3, 3, 0, 0}, 0.5},
    };
    std::mt19937 gen(87);
    for (const Case& c : cases)
        for (int round = 0; round < 4; ++round) {
            std::uniform_int_distribution<int> value(round < 2 ? -3 : -500, round < 2 ? 3 : 500);
            const auto random = [&](int, int, int) {
                return std::pair<int, int>{value(gen), value(gen)};
            };
            const QelImage<QelLong> whole = Gradient<QelLong>(c.box, random);
            const QelImage<QelReal> real = whole;
            const Point expected = ReferenceSearch(real, c.window, c.step);
            const Point a = QelFindChessCornerSubPixel(real, c.window, c.step);
            const Point b = QelFindChessCornerSubPixel(whole, c.window, c.step);
            ExpectPoint(a, expected.x, expected.y);
            ExpectPoint(b, expected.x, expected.y);
        }
}

TEST(QelFindChessCornerSubPixel, NonFiniteGradientsNeverWin) {
    // A NaN makes every sum NaN and a huge gradient makes them infinite: neither is below the
    // best. Here only one candidate's sum stays finite.
    QelImage<QelReal> g = Gradient<QelReal>(Field, AroundTenSeven);
    ExpectPoint(QelFindChessCornerSubPixel(g, QelRect{8, 5, 0, 0, 12, 9, 0, 0}, 1), 10, 7);
    g(0, 0, 0, 0, 0) = qel_test::NaN;
    EXPECT_EQ(ThrownMessage([&] {
                  QelFindChessCornerSubPixel(g, QelRect{8, 5, 0, 0, 12, 9, 0, 0}, 1);
              }),
              "QelFindChessCornerSubPixel: no candidate in the window");
    // (x - cx) vanishes only at cx = 0: there the huge gradient along x adds nothing.
    QelImage<QelReal> h = Gradient<QelReal>(Field, AroundTenSeven);
    h(0, 3, 0, 0, 0) = 1e308;
    h(0, 3, 0, 0, 1) = 0;
    ExpectPoint(QelFindChessCornerSubPixel(h, QelRect{-2, 5, 0, 0, 2, 9, 0, 0}, 1), 0, 7);
}

TEST(QelFindChessCornerSubPixel, Refusals) {
    const QelImage<QelReal> g = Gradient<QelReal>(Field, AroundTenSeven);
    const QelRect window{8, 5, 0, 0, 12, 9, 0, 0};
    const auto search = [&](const QelImage<QelReal>& image, const QelRect& w, double step) {
        return ThrownMessage([&] { QelFindChessCornerSubPixel(image, w, step); });
    };
    EXPECT_EQ(search(g.Channel(1), window, 0.5),
              "QelFindChessCornerSubPixel: the gradient image needs two channels");
    EXPECT_EQ(ThrownMessage(
                  [&] { QelFindChessCornerSubPixel(QelImage<QelLong>(Field, 1, 0), window, 0.5); }),
              "QelFindChessCornerSubPixel: the gradient image needs two channels");
    // The channel view's own refusal comes first.
    EXPECT_EQ(search(QelImage<QelReal>(Field, 0, 0.0), window, 0.5),
              "QelImage<PixT>::Channel: channel 0 out of image");
    // Steps that would never end the loops: around 12 a double moves by no less than 2^-49.
    for (const auto& [step, text] :
         std::vector<std::pair<double, std::string>>{{0.0, "0"},
                                                     {-0.5, "-0.5"},
                                                     {qel_test::NaN, "nan"},
                                                     {-qel_test::Inf, "-inf"},
                                                     {1e-20, "1e-20"},
                                                     {std::ldexp(1.0, -50), "8.88178e-16"}})
        EXPECT_EQ(search(g, window, step),
                  "QelFindChessCornerSubPixel: step not allowed (" + text + ")");
    // Near 0 the smallest step is fine; a window far out needs a larger one.
    ExpectPoint(QelFindChessCornerSubPixel(g, QelRect{0, 0, 0, 0, 0, 0, 0, 0}, 1e-300), 0, 0);
    EXPECT_EQ(search(g, QelRect{2000000000, 0, 0, 0, 2000000000, 0, 0, 0}, 1e-7),
              "QelFindChessCornerSubPixel: step not allowed (1e-07)");
    // No candidate: an empty window.
    for (const QelRect& empty : {QelRect{9, 5, 0, 0, 8, 9, 0, 0}, QelRect{8, 9, 0, 0, 12, 5, 0, 0}})
        EXPECT_EQ(search(g, empty, 0.5), "QelFindChessCornerSubPixel: no candidate in the window");
}

// ---- world coordinates ----------------------------------------------------------------------

constexpr double U = CChessCorner::Unassigned;

CChessCorner Corner(double X = U, double Y = U) {
    return {0, 0, 0, 0, X, Y, 7, 7, nullptr, nullptr, nullptr, nullptr, nullptr};
}

std::vector<double> Fields(const CChessCorner& c) {
    return {c.x, c.y, c.z, c.t, c.X, c.Y, c.spare0, c.spare1};
}

TEST(ExtendCoords, LeavesAloneWhatItMayNotEnter) {
    CChessCorner lone = Corner(1, 2);
    ExtendCoords(&lone, 3, 4);
    EXPECT_EQ(Fields(lone), std::vector<double>({0, 0, 0, 0, 1, 2, 7, 7}));
    ExtendCoords(nullptr, 3, 4);

    // b's X already holds a value (its Y does not, and a NaN is not the marker either): b is
    // neither changed nor entered, so c behind it stays unassigned.
    for (const double X : {0.0, 5.0, qel_test::NaN}) {
        CChessCorner a = Corner(1, 2), b = Corner(X, U), c = Corner();
        a.right = &b, b.right = &c, c.left = &b;
        ExtendCoords(&a, 3, 4);
        EXPECT_EQ(qel_test::Bits(Fields(b)), qel_test::Bits({0, 0, 0, 0, X, U, 7, 7}));
        EXPECT_EQ(Fields(c), Fields(Corner()));
    }
}

TEST(ExtendCoords, ConsistentGrid) {
    CChessCorner g[3][3];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) g[r][k] = Corner();
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            if (k < 2) g[r][k].right = &g[r][k + 1], g[r][k + 1].left = &g[r][k];
            if (r < 2) g[r][k].down = &g[r + 1][k], g[r + 1][k].up = &g[r][k];
        }
    g[0][0].X = 100, g[0][0].Y = 50;
    ExtendCoords(&g[0][0], 2.5, 4);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            const std::vector<double> spares =
                r == 0 && k == 0 ? std::vector<double>{7, 7} : std::vector<double>{0, 0};
            EXPECT_EQ(Fields(g[r][k]), std::vector<double>({0, 0, 0, 0, 100 + 2.5 * k, 50 - 4.0 * r,
                                                            spares[0], spares[1]}))
                << r << " " << k;
        }
}

TEST(ExtendCoords, InconsistentLinksShowTheOrder) {
    // All links of o lead to t: the first direction in the order right, left, up, down fixes it.
    struct Case {
        bool right, left, up, down;
        double X, Y;
    } cases[] = {
        {true, true, true, true, 11, 20},
        {false, true, true, true, 9, 20},
        {false, false, true, true, 10, 22},
        {false, false, false, true, 10, 18},
    };
    for (const Case& c : cases) {
        CChessCorner o = Corner(10, 20), t = Corner();
        o.right = c.right ? &t : nullptr, o.left = c.left ? &t : nullptr;
        o.up = c.up ? &t : nullptr, o.down = c.down ? &t : nullptr;
        ExtendCoords(&o, 1, 2);
        EXPECT_EQ(std::vector<double>({t.X, t.Y}), std::vector<double>({c.X, c.Y}));
    }
    // Depth first: o's right neighbour a goes on to its own right neighbour c before o looks
    // up, where c also is; and a's down neighbour d is reached from a before o's down chain.
    CChessCorner o = Corner(0, 0), a = Corner(), c = Corner(), d = Corner(), e = Corner();
    o.right = &a, a.right = &c, o.up = &c;
    a.down = &d, o.down = &e, e.right = &d;
    ExtendCoords(&o, 1, 1);
    EXPECT_EQ(std::vector<double>({c.X, c.Y}), std::vector<double>({2, 0}));
    EXPECT_EQ(std::vector<double>({d.X, d.Y}), std::vector<double>({1, -1}));
    EXPECT_EQ(std::vector<double>({e.X, e.Y}), std::vector<double>({0, -1}));
}

TEST(ExtendCoords, LongChains) {
    // One nesting per corner if it recursed: 100,000 corners along right links, and as many
    // along down links.
    constexpr int N = 100000;
    std::vector<CChessCorner> chain(N, Corner());
    for (int i = 0; i + 1 < N; ++i) chain[i].right = &chain[i + 1], chain[i + 1].left = &chain[i];
    chain[0].X = 0, chain[0].Y = 5;
    ExtendCoords(&chain[0], 1, 1);
    EXPECT_EQ(std::vector<double>({chain[N - 1].X, chain[N - 1].Y}),
              std::vector<double>({N - 1, 5}));
    std::vector<CChessCorner> column(N, Corner());
    for (int i = 0; i + 1 < N; ++i) column[i].down = &column[i + 1], column[i + 1].up = &column[i];
    column[N - 1].X = 3, column[N - 1].Y = 0;
    ExtendCoords(&column[N - 1], 1, 0.5);
    EXPECT_EQ(std::vector<double>({column[0].X, column[0].Y}),
              std::vector<double>({3, (N - 1) * 0.5}));
}

TEST(ChessCornerList, NewCornersAtTheHeadAllReleased) {
    const std::size_t before = KvGetMemSz();
    {
        detail::ChessCornerList list;
        EXPECT_EQ(list.Head(), nullptr);
        CChessCorner* a = list.Add(1.5, 2.5);
        CChessCorner* b = list.Add(3, 4);
        EXPECT_EQ(list.Head(), b);
        EXPECT_EQ(b->next, a);
        EXPECT_EQ(a->next, nullptr);
        EXPECT_EQ(qel_test::Bits(Fields(*a)), qel_test::Bits({1.5, 2.5, 0, 0, U, U, 0, 0}));
        EXPECT_TRUE(!a->up && !a->down && !a->left && !a->right);
        EXPECT_GT(KvGetMemSz(), before);
    }
    EXPECT_EQ(KvGetMemSz(), before);
}

// ---- cell filling ---------------------------------------------------------------------------

CChessCorner At(double x, double y, double X, double Y, double z = 0, double t = 0) {
    return {x, y, z, t, X, Y, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
}

QelImage<QelReal> Calibration(const QelRect& box) {
    return QelImage<QelReal>(box, 2, U);
}

// Fills the cell and gives what it printed.
std::string Fill(QelImage<QelReal>& cal, const CChessCorner& p1, const CChessCorner& p2,
                 const CChessCorner& p3, const CChessCorner& p4) {
    testing::internal::CaptureStdout();
    DrawInterpolationRect(cal, p1, p2, p3, p4);
    return testing::internal::GetCapturedStdout();
}

TEST(DrawInterpolationRect, AxisAlignedCellIsBilinear) {
    // Sides of 7 and 6 pixels; every pixel of the cell, sides included, gets the bilinear
    // interpolation with b = (ix - 10) / 7 and a = (iy - 20) / 6; nothing else is touched. The
    // same cell left of and above the origin fills the same pixels, moved with it.
    for (const int d : {0, -50}) {
        SCOPED_TRACE(d);
        const CChessCorner p1 = At(10 + d, 20 + d, 0, 2), p2 = At(17 + d, 20 + d, 3, -1),
                           p3 = At(10 + d, 26 + d, 1, 4), p4 = At(17 + d, 26 + d, 5, 7);
        QelImage<QelReal> cal = Calibration({d, d, 0, 0, 30 + d, 40 + d, 0, 0});
        EXPECT_EQ(Fill(cal, p1, p2, p3, p4), "");
        for (int y = 0; y <= 40; ++y)
            for (int x = 0; x <= 30; ++x) {
                if (x < 10 || x > 17 || y < 20 || y > 26) {
                    ASSERT_EQ(cal(x + d, y + d, 0, 0, 0), U) << x << "," << y;
                    ASSERT_EQ(cal(x + d, y + d, 0, 0, 1), U) << x << "," << y;
                    continue;
                }
                const double a = (y - 20) / 6.0, b = (x - 10) / 7.0;
                const auto bilinear = [&](double c1, double c2, double c3, double c4) {
                    return (1 - a) * ((1 - b) * c1 + b * c2) + a * ((1 - b) * c3 + b * c4);
                };
                EXPECT_NEAR(cal(x + d, y + d, 0, 0, 0), bilinear(0, 3, 1, 5), 1e-12)
                    << x << "," << y;
                EXPECT_NEAR(cal(x + d, y + d, 0, 0, 1), bilinear(2, -1, 4, 7), 1e-12)
                    << x << "," << y;
            }
    }
}

TEST(DrawInterpolationRect, SkewedCellsInvertTheirCorners) {
    // World coordinates equal to the image positions: every written pixel holds its own
    // (ix, iy), which needs the right root of the quadratic.
    const std::vector<std::vector<double>> cells = {
        {10.3, 20.2, 30.1, 18.7, 12.5, 38.9, 33.2, 41.4},
        {20, 10, 36, 22, 8, 26, 24, 38},    // a square turned by about 37 degrees
        {15, 12, 25, 12, 8, 30, 34, 31.5},  // a trapezoid
        {12, 12, 40, 15, 10, 22, 26, 44},   // strongly skewed, still convex
    };
    for (const auto& q : cells) {
        QelImage<QelReal> cal = Calibration({0, 0, 0, 0, 49, 49, 0, 0});
        const CChessCorner p1 = At(q[0], q[1], q[0], q[1]), p2 = At(q[2], q[3], q[2], q[3]),
                           p3 = At(q[4], q[5], q[4], q[5]), p4 = At(q[6], q[7], q[6], q[7]);
        Fill(cal, p1, p2, p3, p4);
        int written = 0;
        for (int y = 0; y <= 49; ++y)
            for (int x = 0; x <= 49; ++x) {
                if (cal(x, y, 0, 0, 0) == U) continue;
                ++written;
                EXPECT_NEAR(cal(x, y, 0, 0, 0), x, 1e-9) << q[0] << ": " << x << "," << y;
                EXPECT_NEAR(cal(x, y, 0, 0, 1), y, 1e-9) << q[0] << ": " << x << "," << y;
            }
        EXPECT_GT(written, 150) << q[0];
    }
}

TEST(DrawInterpolationRect, WritesPlaneZeroFrameZeroOnly) {
    // Corners in other planes and frames: the pixels still go to z = t = 0.
    QelImage<QelReal> cal = Calibration({0, 0, 0, 0, 20, 20, 2, 1});
    Fill(cal, At(5, 5, 0, 0, 2, 1), At(12, 5, 1, 0, 0, 1), At(5, 12, 0, 1, 1, 0),
         At(12, 12, 1, 1, 2, 0));
    for (int t = 0; t <= 1; ++t)
        for (int z = 0; z <= 2; ++z) {
            const bool drawn = z == 0 && t == 0;
            EXPECT_EQ(cal(8, 8, z, t, 0) != U, drawn) << z << "," << t;
            EXPECT_EQ(cal(5, 12, z, t, 1) != U, drawn) << z << "," << t;
        }
    EXPECT_NEAR(cal(8, 9, 0, 0, 0), 3.0 / 7, 1e-12);
    EXPECT_NEAR(cal(8, 9, 0, 0, 1), 4.0 / 7, 1e-12);
}

TEST(DrawInterpolationRect, WritesOnlyInsideTheRegionAndIntoTwoChannels) {
    // The calibration is a view of a larger image: the cell reaches past its region, and what
    // lies beyond the view must stay as it was.
    QelImage<QelReal> whole = Calibration({-20, -20, 0, 0, 40, 40, 0, 0});
    QelImage<QelReal> view = whole.Cut(QelRect{0, 0, 0, 0, 15, 15, 0, 0});
    Fill(view, At(-6, -6, -6, -6), At(10, -6, 10, -6), At(-6, 10, -6, 10), At(10, 10, 10, 10));
    for (int y = -20; y <= 40; ++y)
        for (int x = -20; x <= 40; ++x) {
            const bool inside = 0 <= x && x <= 10 && 0 <= y && y <= 10;
            ASSERT_EQ(whole(x, y, 0, 0, 0) != U, inside) << x << "," << y;
            if (inside) {
                EXPECT_NEAR(whole(x, y, 0, 0, 1), y, 1e-9);
            }
        }
    // A one-channel image has no room for Y: nothing is written, also not into the channel
    // that follows in the raster.
    QelImage<QelReal> two = Calibration({0, 0, 0, 0, 15, 15, 0, 0});
    QelImage<QelReal> first = two.Channel(0);
    Fill(first, At(2, 2, 0, 0), At(9, 2, 1, 0), At(2, 9, 0, 1), At(9, 9, 1, 1));
    EXPECT_EQ(qel_test::Read(two), qel_test::Read(Calibration({0, 0, 0, 0, 15, 15, 0, 0})));
}

TEST(DrawInterpolationRect, IllShapedCellsPrintTheirSamples) {
    // Crossed cells: pixels that no segment P-Q passes through (negative discriminant) and
    // pixels whose parameter falls far outside the cell.
    QelImage<QelReal> cal = Calibration({0, 0, 0, 0, 9, 9, 0, 0});
    EXPECT_EQ(Fill(cal, At(5, 0, 0, 0), At(0, 4, 1, 0), At(4, 3, 0, 1), At(0, 1, 1, 1)),
              "Discriminante negativo -36 (3,1)\n"
              "a fuera de margen 1.42265 (1,1)\n");
    EXPECT_EQ(Fill(cal, At(6, 1, 0, 0), At(5, 3, 1, 0), At(1, 5, 0, 1), At(3, 4, 1, 1)),
              "a fuera de margen -0.263763 (6,2)\n"
              "Discriminante negativo -12 (2,5)\n"
              "Discriminante negativo -3 (4,4)\n");
}

TEST(DrawInterpolationRect, DegenerateCellsEndAndWriteOnlyFiniteValues) {
    const double inf = qel_test::Inf, nan = qel_test::NaN;
    const std::vector<std::vector<CChessCorner>> cells = {
        {At(2, 2, 0, 0), At(2, 2, 1, 0), At(2, 2, 0, 1), At(2, 2, 1, 1)},       // one point
        {At(2, 2, 0, 0), At(8, 2, 1, 0), At(2, 2, 0, 1), At(8, 2, 1, 1)},       // one line
        {At(2, 2, 0, 0), At(inf, 2, 1, 0), At(2, 8, 0, 1), At(8, 8, 1, 1)},     // at infinity
        {At(2, 2, 0, 0), At(8, 2, 1, 0), At(2, inf, 0, 1), At(-inf, 8, 1, 1)},  // two of them
        {At(2, 2, 0, 0), At(8, nan, 1, 0), At(2, 8, 0, 1), At(8, 8, 1, 1)},     // not a number
        {At(2, 2, 0, 0), At(8, 2, 1, 0), At(2, 8, 0, 1), At(8, 8, 1, 1, 0, 1e308)},
    };
    for (std::size_t i = 0; i < cells.size(); ++i) {
        QelImage<QelReal> cal = Calibration({0, 0, 0, 0, 9, 9, 0, 0});
        const std::vector<CChessCorner>& c = cells[i];
        Fill(cal, c[0], c[1], c[2], c[3]);
        for (const double v : qel_test::Read(cal)) EXPECT_TRUE(std::isfinite(v)) << i;
    }
}

}  // namespace
