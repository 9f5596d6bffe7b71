// The second laser calibration on synthetic chessboards: corner models and their response, the
// grid, the origin the caller names, the turned world, and the one display book.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/arith/minmax.h"
#include "imaging/ops/gaussian/corcoef.h"
#include "imaging/ops/inspection/chess_corner_response.h"
#include "imaging/ops/inspection/laser_calibration.h"
#include "imaging/ops/pointwise/bitwise.h"
#include "imaging/testing/chessboard.h"
#include "imaging/testing/recording_display_server.h"
#include "services/kernel/display_link.h"
#include "services/kernel/task.h"
#include "services/platform/cpu.h"
#include "services/testing/captured_stdout.h"
#include "services/testing/thrown_message.h"

namespace {

using qel_test::Chessboard;

constexpr double Unset = CChessCorner::Unassigned;
constexpr double DX = 5, DY = 4, X0 = 100, Y0 = 50;
const char* const Pages[] = {"Calibration chess board detection image", "chess board image",
                             "chess corner detection image", "X calibration coordinate image",
                             "Y calibration coordinate image"};

// The 9 x 9 model of a corner with edges along the axes: half-way (127) on both axes, the two
// diagonals at the extremes.
TEST(ChessCornerModel, AxisEdges) {
    const QelImage<QelByte> m =
        detail::QelChessCornerModel(detail::ChessCornerModelBox, 0, M_PI / 2);
    const QelRect box = m.GetRoD().Rect();
    EXPECT_EQ(box.BeginX, -4);
    EXPECT_EQ(box.EndY, 4);
    EXPECT_EQ(m.GetCSz(), 1);
    for (int k = -4; k <= 4; ++k) {
        EXPECT_EQ(m(k, 0, 0, 0, 0), 127) << k;
        EXPECT_EQ(m(0, k, 0, 0, 0), 127) << k;
        if (k == 0) continue;
        EXPECT_EQ(m(k, k, 0, 0, 0), 0) << k;
        EXPECT_EQ(m(k, -k, 0, 0, 0), 255) << k;
    }
    // Turning both edges by a right angle swaps the colours.
    const QelImage<QelByte> t =
        detail::QelChessCornerModel(detail::ChessCornerModelBox, M_PI / 2, M_PI);
    for (int y = -4; y <= 4; ++y)
        for (int x = -4; x <= 4; ++x) {
            if (x == 0 || y == 0) continue;
            const int v = m(x, y, 0, 0, 0), u = t(x, y, 0, 0, 0);
            EXPECT_LE(std::abs(v + u - 255), 1) << x << " " << y;
        }
}

// 5 values of theta1 from -10 degrees by 5, 23 of theta2 from 35 degrees by 5.
TEST(ChessCornerModel, AngleList) {
    const std::vector<detail::ChessCornerAngles> list = detail::ChessCornerAngleList();
    ASSERT_EQ(list.size(), 115u);
    const double degree = M_PI / 180;
    EXPECT_EQ(list[0].theta1, -10 * degree);
    EXPECT_EQ(list[0].theta2, 35 * degree);
    EXPECT_NEAR(list[22].theta2, 145 * degree, 1e-12);
    EXPECT_EQ(list[23].theta1, list[0].theta1 + 5 * degree);
    EXPECT_EQ(list[23].theta2, list[0].theta2);
    EXPECT_NEAR(list[114].theta1, 10 * degree, 1e-12);
    EXPECT_NEAR(list[114].theta2, 145 * degree, 1e-12);
}

// The 230 correlations, model then complement, as plainly written.
QelImage<QelReal> ResponseByCorrelations(const QelImage<QelByte>& image, int& calls) {
    QelImage<QelReal> best(image.GetRoD(), 1, -1.0);
    calls = 0;
    for (const detail::ChessCornerAngles& a : detail::ChessCornerAngleList()) {
        const QelImage<QelByte> model =
            detail::QelChessCornerModel(detail::ChessCornerModelBox, a.theta1, a.theta2);
        best = QelMax<QelReal>(best, QelCorCoef<QelByte>(image, model));
        best = QelMax<QelReal>(best, QelCorCoef<QelByte>(image, ~model));
        calls += 2;
    }
    return best;
}

void ExpectSameBits(const QelImage<QelReal>& a, const QelImage<QelReal>& b) {
    ASSERT_TRUE(a.GetRoD().RoD() == b.GetRoD().RoD());
    const QelRect r = a.GetRoD().Rect();
    int differ = 0;
    for (int y = r.BeginY; y <= r.EndY; ++y)
        for (int x = r.BeginX; x <= r.EndX; ++x) {
            const double u = a(x, y, r.BeginZ, r.BeginT, 0), v = b(x, y, r.BeginZ, r.BeginT, 0);
            if (std::memcmp(&u, &v, sizeof u) != 0 && ++differ <= 5)
                ADD_FAILURE() << "(" << x << "," << y << "): " << u << " " << v;
        }
    EXPECT_EQ(differ, 0);
}

// A turned, blurred board with flat patches (windows without spread) and a noisy corner.
QelImage<QelByte> ResponseBoard() {
    Chessboard b;
    b.width = 70, b.height = 52, b.columns = 4, b.rows = 3, b.pitch = 14, b.angle = 0.2;
    b.x0 = 12, b.y0 = 3, b.blur = 0.8;
    QelImage<QelByte> image = qel_test::DrawChessboard(b).image;
    unsigned seed = 7;
    for (int y = 40; y < 52; ++y)
        for (int x = 50; x < 70; ++x) {
            seed = seed * 1103515245u + 12345u;
            image(x, y, 0, 0, 0) = static_cast<QelByte>(seed >> 24);
        }
    return image;
}

// The shared pass gives the bits of the 230 calls, in both vector builds and off the origin.
TEST(ChessCornerResponse, SameAsTheCorrelations) {
    int calls = 0;
    const QelImage<QelByte> image = ResponseBoard();
    const QelImage<QelReal> plain = ResponseByCorrelations(image, calls);
    EXPECT_EQ(calls, 230);
    const QelRect r = plain.GetRoD().Rect();
    EXPECT_EQ(r.BeginX, 4);
    EXPECT_EQ(r.EndX, 65);
    EXPECT_EQ(r.EndY, 47);
    for (const bool wide : {false, true}) {
        detail::CapVectorBuild(wide ? detail::VectorBuild::Widest : detail::VectorBuild::Baseline);
        ExpectSameBits(detail::ChessCornerResponse(image), plain);
    }
    detail::CapVectorBuild(detail::VectorBuild::Widest);

    // A view of another plane and place, and a region too small for the models.
    const QelImage<QelByte> moved(QelRect{-30, 100, 2, 1, 39, 151, 2, 1}, 1, QelByte(0));
    QelImage<QelByte> copy = moved;
    for (int y = 0; y < 52; ++y)
        for (int x = 0; x < 70; ++x) copy(x - 30, y + 100, 2, 1, 0) = image(x, y, 0, 0, 0);
    ExpectSameBits(detail::ChessCornerResponse(copy), ResponseByCorrelations(copy, calls));
    const QelImage<QelByte> small(QelRect{0, 0, 0, 0, 7, 20, 0, 0}, 1, QelByte(9));
    EXPECT_EQ(detail::ChessCornerResponse(small).GetRoD().NPixels(), 0);
}

// Sets the pool's size for a test, and lets the pool decide again after it.
class PoolSize {
public:
    explicit PoolSize(int n) { KvTask::SetNThreads(n); }
    PoolSize(const PoolSize&) = delete;
    PoolSize& operator=(const PoolSize&) = delete;
    ~PoolSize() { KvTask::SetNThreads(0); }
};

// 16 x 12 pixels of the board: on a box off the origin, and as a view cut from the board's
// raster.
std::vector<QelImage<QelByte>> SmallResponseImages() {
    const QelImage<QelByte> cut = ResponseBoard().Cut(QelRect{20, 10, 0, 0, 35, 21, 0, 0});
    return {qel_test::MovedPicture(cut, -70, -50), cut};
}

// A response of fewer rows than the pool has parts: the parts left empty, whose box holds only
// row 0 (outside both regions), read and write nothing. Under the sanitizers the reads about
// row 0 and the writes beyond the result showed.
TEST(ChessCornerResponse, FewerRowsThanParts) {
    const PoolSize pool(8);
    int calls = 0;
    for (const QelImage<QelByte>& image : SmallResponseImages()) {
        SCOPED_TRACE(image.GetRoD().BeginX());
        const QelImage<QelReal> response = detail::ChessCornerResponse(image);
        EXPECT_EQ(response.GetRoD().RoDYSz(), 4);
        ExpectSameBits(response, ResponseByCorrelations(image, calls));
    }
}

// What the correlation refuses passes through.
TEST(ChessCornerResponse, RefusalsPassThrough) {
    const QelImage<QelByte> two(QelRect{0, 0, 0, 0, 19, 19, 0, 0}, 2, QelByte(9));
    std::string expected;
    try {
        QelCorCoef<QelByte>(two,
                            detail::QelChessCornerModel(detail::ChessCornerModelBox, 0, M_PI / 2));
    } catch (const std::exception& e) {
        expected = e.what();
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ThrownMessage([&] { detail::ChessCornerResponse(two); }), expected);
}

// The weighted mean over the 5 x 5 window leaves out values not above 0; a window without
// any makes no corner.
TEST(LaserCalibration2Grid, WeightedCorner) {
    QelImage<QelReal> best(QelRect{0, 0, 0, 0, 9, 9, 0, 0}, 1, -0.5);
    best(3, 4, 0, 0, 0) = 0.9, best(5, 4, 0, 0, 0) = 0.3, best(7, 6, 0, 0, 0) = 5;  // last outside
    double x = -1, y = -1;
    ASSERT_TRUE(detail::WeightedChessCorner(best, 4, 4, x, y));
    EXPECT_DOUBLE_EQ(x, (0.9 * 3 + 0.3 * 5) / 1.2);
    EXPECT_DOUBLE_EQ(y, 4);
    best(3, 4, 0, 0, 0) = 0, best(5, 4, 0, 0, 0) = -1;
    x = y = -1;
    EXPECT_FALSE(detail::WeightedChessCorner(best, 4, 4, x, y));
    EXPECT_EQ(x, -1);
}

// Cells are filled only where c.right.down is c.down.right and all four corners hold world
// coordinates.
TEST(LaserCalibration2Grid, ClosedCells) {
    detail::ChessCornerList list;
    CChessCorner *a = list.Add(0, 0), *r = list.Add(40, 0), *d = list.Add(0, 40),
                 *rd = list.Add(40, 40), *other = list.Add(41, 41);
    const auto link = [](CChessCorner* p, CChessCorner* right, CChessCorner* down) {
        if (right) p->right = right, right->left = p;
        if (down) p->down = down, down->up = p;
    };
    link(a, r, d);
    link(r, nullptr, rd);
    link(d, rd, nullptr);
    for (CChessCorner* c = list.Head(); c; c = c->next) c->X = c->Y = 0;
    EXPECT_EQ(detail::ClosedChessCells(list.Head()), std::vector<CChessCorner*>{a});
    d->right = other;  // right-down and down-right differ
    EXPECT_TRUE(detail::ClosedChessCells(list.Head()).empty());
    d->right = rd, rd->X = Unset;  // a corner the origin did not reach
    EXPECT_TRUE(detail::ClosedChessCells(list.Head()).empty());

    // Through the fill step: a cell that does not close stays -1e90.
    QelImage<QelReal> cal(QelRect{0, 0, 0, 0, 50, 50, 0, 0}, 2, Unset);
    rd->X = 0;
    d->right = other;
    for (CChessCorner* c : detail::ClosedChessCells(list.Head()))
        DrawInterpolationRect(cal, *c, *c->right, *c->down, *c->down->right);
    EXPECT_EQ(cal(20, 20, 0, 0, 0), Unset);
}

class LaserCalibration2 : public testing::Test {
protected:
    void SetUp() override { KvConnectIOWinServer(&server); }
    void TearDown() override { KvDisconnectIOServer(); }

    // The call, its standard output and its result.
    QelImage<QelReal> Run(const QelImage<QelByte>& image, double angle, int ox, int oy) {
        kvtest::CapturedStdout capture;
        QelImage<QelReal> result = QelLaserCalibration2(image, DX, DY, X0, Y0, angle, ox, oy);
        output = capture.Take();
        return result;
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    qel_test::RecordingServer server;
    std::string output;
};

// A board of pitch 40: 8 x 6 squares, 7 x 5 inner corners, margins of 30 pixels.
Chessboard Board40() {
    Chessboard b;
    b.columns = 8, b.rows = 6, b.pitch = 40, b.x0 = 30, b.y0 = 30, b.blur = 0.7;
    b.width = 30 + 8 * 40 + 30, b.height = 30 + 6 * 40 + 30;
    return b;
}

bool AllUnset(const QelImage<QelReal>& cal) {
    const QelRect r = cal.GetRoD().Rect();
    for (int y = r.BeginY; y <= r.EndY; ++y)
        for (int x = r.BeginX; x <= r.EndX; ++x)
            if (cal(x, y, 0, 0, 0) != Unset || cal(x, y, 0, 0, 1) != Unset) return false;
    return true;
}

int Count(const std::vector<std::string>& elements, const std::string& prefix) {
    return static_cast<int>(std::count_if(elements.begin(), elements.end(),
                                          [&](const auto& e) { return e.rfind(prefix, 0) == 0; }));
}

// Without a named origin: the four progress lines, nothing calibrated, and the book of five
// pages still shown, its grid without the origin's markers.
TEST_F(LaserCalibration2, NoOriginNamed) {
    const qel_test::ChessboardPicture p = qel_test::DrawChessboard(Board40());
    const QelImage<QelReal> cal = Run(p.image, 0, 0, 0);
    EXPECT_EQ(output,
              "Pixel resolution to subpixel resolution\nCreate grid\nSearch grid origin\n"
              "Gird origin not found\n");
    EXPECT_TRUE(cal.GetRoD().RoD() == p.image.GetRoD().RoD());
    EXPECT_EQ(cal.GetCSz(), 2);
    EXPECT_TRUE(AllUnset(cal));

    ASSERT_EQ(server.opened.size(), 1u);
    const auto& w = server.opened[0];
    EXPECT_EQ(w.message, KV_MSG_BOOK_OPEN);
    EXPECT_EQ(w.name, "Calibración triangulacion");
    EXPECT_EQ(w.title, "Calibración triangulacion");
    EXPECT_EQ(std::vector<int>({w.left, w.top, w.right, w.bottom}), std::vector<int>(4, -1));
    EXPECT_FALSE(w.activate);
    EXPECT_TRUE(w.keepAspect);
    EXPECT_FALSE(w.yUp);
    EXPECT_EQ(w.pages, std::vector<std::string>(std::begin(Pages), std::end(Pages)));
    EXPECT_EQ(server.others,
              (std::vector<std::pair<unsigned, WPARAM>>{{KV_MSG_BOOK_DETACH, WPARAM(41)}}));
    EXPECT_EQ(Count(w.elements, "marker 6 2 00FF00 "), 35);
    EXPECT_EQ(Count(w.elements, "marker 6 5 "), 0);
    EXPECT_EQ(Count(w.elements, "marker 4 "), 0);
    EXPECT_EQ(Count(w.elements, "line 0000FF "), 7 * 4);
    EXPECT_EQ(Count(w.elements, "line FF0080 "), 6 * 5);
}

// The world position of pixel (x, y): the origin is the inner corner left of and below the
// named pixel, here the centre of square (3, 2), so corner (3, 3) of the board's grid lines.
void WorldOf(const Chessboard& b, double x, double y, double& X, double& Y) {
    X = X0 + ((x - b.x0) / b.pitch - 3) * DX;
    Y = Y0 - ((y - b.y0) / b.pitch - 3) * DY;
}

// With the origin named the board's world coordinates fill its grid within 1% of the pitch;
// turned by a right angle every coordinate turns about (X0, Y0).
TEST_F(LaserCalibration2, OriginNamedAndTurned) {
    const Chessboard b = Board40();
    const qel_test::ChessboardPicture p = qel_test::DrawChessboard(b);
    const int ox = static_cast<int>(b.x0 + 3.5 * b.pitch),
              oy = static_cast<int>(b.y0 + 2.5 * b.pitch);
    const QelImage<QelReal> cal = Run(p.image, 0, ox, oy);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 6u) << output;
    EXPECT_EQ(lines[3], "Asignar cordenadas reales");
    double mean, max;
    ASSERT_EQ(
        std::sscanf(lines[4].c_str(), "Calibration granularity: MX %lfmm MAX %lfmm", &mean, &max),
        2)
        << lines[4];
    EXPECT_NEAR(mean, DX / b.pitch, 0.02 * DX / b.pitch);
    ASSERT_EQ(
        std::sscanf(lines[5].c_str(), "Calibration granularity: MY %lfmm MAX %lfmm", &mean, &max),
        2)
        << lines[5];
    EXPECT_LT(mean, 0.01 * DX);  // world X barely changes down a column

    int filled = 0, wrong = 0, missing = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            const double u = (x - b.x0) / b.pitch, v = (y - b.y0) / b.pitch;
            const bool inside = u > 1.05 && u < b.columns - 1.05 && v > 1.05 && v < b.rows - 1.05;
            const bool outside = u < 0.95 || u > b.columns - 0.95 || v < 0.95 || v > b.rows - 0.95;
            const double cx = cal(x, y, 0, 0, 0), cy = cal(x, y, 0, 0, 1);
            if (cx == Unset) {
                EXPECT_EQ(cy, Unset);
                missing += inside;
                continue;
            }
            EXPECT_FALSE(outside) << x << " " << y;
            ++filled;
            double X, Y;
            WorldOf(b, x, y, X, Y);
            wrong += std::fabs(cx - X) > 0.01 * DX || std::fabs(cy - Y) > 0.01 * DY;
        }
    EXPECT_GT(filled, 6 * 4 * 38 * 38);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(missing, 0);

    // The named pixel's marker comes first, and the origin has its own marker.
    ASSERT_EQ(server.opened.size(), 1u);
    const auto& e = server.opened[0].elements;
    char mark[64];
    std::snprintf(mark, sizeof mark, "marker 4 5 408000 (%d,%d)", ox, oy);
    EXPECT_EQ(e[0], mark);
    EXPECT_EQ(Count(e, "marker 6 5 00FFFF "), 1);

    // Turned by a right angle about (X0, Y0), pixel by pixel.
    const QelImage<QelReal> turned = Run(p.image, M_PI / 2, ox, oy);
    const double c = std::cos(M_PI / 2), s = std::sin(M_PI / 2);
    int differ = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            const double X = cal(x, y, 0, 0, 0), Y = cal(x, y, 0, 0, 1);
            if (X == Unset) {
                differ += turned(x, y, 0, 0, 0) != Unset;
                continue;
            }
            differ += std::fabs(turned(x, y, 0, 0, 0) - (X0 + c * (X - X0) - s * (Y - Y0))) > 1e-9;
            differ += std::fabs(turned(x, y, 0, 0, 1) - (Y0 + s * (X - X0) + c * (Y - Y0))) > 1e-9;
        }
    EXPECT_EQ(differ, 0);
}

// A board off the origin, or cut from a larger raster, calibrates as the board itself moved with
// it: positions round to their nearest pixel on either side of the origin (the corners lie off
// the pixel grid, where no rounding is a tie). Images of only a few response rows calibrate
// nothing, whatever the pool's size.
TEST_F(LaserCalibration2, BoardsOffTheOrigin) {
    Chessboard b = Board40();
    b.x0 = 30.3, b.y0 = 30.6;
    const qel_test::ChessboardPicture p = qel_test::DrawChessboard(b);
    const int ox = static_cast<int>(b.x0 + 3.5 * b.pitch),
              oy = static_cast<int>(b.y0 + 2.5 * b.pitch);
    const QelImage<QelReal> cal = Run(p.image, 0, ox, oy);
    for (const auto& [dx, dy, pad] : {std::tuple{-400, -300, 0}, {-1000, 7, 5}}) {
        SCOPED_TRACE(testing::Message() << dx << " " << dy << " " << pad);
        const QelImage<QelReal> moved =
            Run(qel_test::MovedPicture(p.image, dx, dy, pad), 0, ox + dx, oy + dy);
        EXPECT_EQ(qel_test::MovedCalibrationMismatches(cal, moved, dx, dy), 0);
    }

    const PoolSize pool(8);
    for (const QelImage<QelByte>& image : SmallResponseImages()) {
        const QelImage<QelReal> small = Run(image, 0, 0, 0);
        EXPECT_TRUE(small.GetRoD().RoD() == image.GetRoD().RoD());
        EXPECT_TRUE(AllUnset(small));
    }
}

// Corners 120 pixels apart never link: one line per corner, no exception, nothing filled even
// with an origin found.
TEST_F(LaserCalibration2, PitchTooWide) {
    Chessboard b;
    b.columns = 4, b.rows = 3, b.pitch = 120, b.x0 = 30, b.y0 = 30, b.blur = 0.7;
    b.width = 30 + 4 * 120 + 30, b.height = 30 + 3 * 120 + 30;
    const qel_test::ChessboardPicture p = qel_test::DrawChessboard(b);
    const QelImage<QelReal> cal = Run(p.image, 0, 200, 100);
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 3u + 6 + 1) << output;
    for (int k = 0; k < 6; ++k) {
        double x, y;
        ASSERT_EQ(std::sscanf(lines[3 + k].c_str(), "Disconnected vertex at (%lf, %lf)", &x, &y), 2)
            << lines[3 + k];
        // Newest first: from the bottom right.
        const qel_test::ChessCornerTruth& t = p.corners[5 - k];
        EXPECT_NEAR(x, t.x, 0.5);
        EXPECT_NEAR(y, t.y, 0.5);
    }
    EXPECT_EQ(lines[9], "Asignar cordenadas reales");
    EXPECT_TRUE(AllUnset(cal));
}

}  // namespace

// A lone saddle whose blob centre lies 2 pixels inside the response's region (which the 9 x 9
// models keep 4 pixels inside the image) makes a corner, one pixel further out none.
TEST_F(LaserCalibration2, BlobsNearTheBorderMakeNoCorner) {
    for (const int sx : {6, 5}) {
        // Dark where left of column sx and above row 30 agree: the saddle sits at
        // (sx - 0.5, 29.5), its response a plateau of 2 x 2 pixels centred there.
        QelImage<QelByte> image(QelRect{0, 0, 0, 0, 59, 59, 0, 0}, 1, QelByte(210));
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x)
                if ((x < sx) == (y < 30)) image(x, y, 0, 0, 0) = 40;
        Run(image, 0, 0, 0);
        const std::vector<std::string> lines = Lines();
        const int lone = static_cast<int>(std::count_if(lines.begin(), lines.end(), [](auto& l) {
            return l.rfind("Disconnected vertex at (", 0) == 0;
        }));
        EXPECT_EQ(lone, sx == 6 ? 1 : 0) << output;
        if (sx == 6 && lone == 1) {
            double x, y;
            ASSERT_EQ(std::sscanf(lines[4].c_str(), "Disconnected vertex at (%lf, %lf)", &x, &y),
                      2);
            // The window about the rounded centre leans towards it.
            EXPECT_NEAR(x, sx - 0.5, 0.5);
            EXPECT_NEAR(y, 29.5, 0.5);
        }
    }
}
