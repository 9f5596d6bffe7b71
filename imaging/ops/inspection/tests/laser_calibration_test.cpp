// The laser calibration on synthetic chessboards, its windows through a recording display
// server bound in-process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/inspection/laser_calibration.h"
#include "imaging/testing/chessboard.h"
#include "imaging/testing/recording_display_server.h"
#include "services/book/kvgraphbook.h"
#include "services/book/kvgraphbookprimitives.h"
#include "services/kernel/display_link.h"
#include "services/testing/temp_files.h"
#include "services/testing/thrown_message.h"

namespace {
namespace laser_calibration_test {

using qel_test::Chessboard;
using qel_test::ChessMark;

constexpr double Unset = CChessCorner::Unassigned;
constexpr double DX = 5, DY = 4, X0 = 100, Y0 = 50;
constexpr char NotValid[] = "Image selected not valid for calibration. Please try again.";

class LaserCalibration : public testing::Test {
protected:
    void SetUp() override { KvConnectIOWinServer(&server); }
    void TearDown() override { KvDisconnectIOServer(); }
    qel_test::RecordingServer server;
};

// A board for the window form: 13 x 9 squares (dark at every corner of the board) with a white
// margin under 40 pixels, so the local normalisation sees the board everywhere.
Chessboard WindowBoard(double angle, double pitch = 24) {
    Chessboard b;
    b.pitch = pitch, b.columns = 13, b.rows = 9, b.angle = angle, b.blur = 0.7;
    b.x0 = 22, b.y0 = 14;
    b.width = static_cast<int>(22 + 13 * pitch + 18),
    b.height = static_cast<int>(14 + 9 * pitch + 34);
    b.mark = ChessMark::Stripe, b.markColumn = 4, b.markRow = 4;
    return b;
}

// Where pixel (x, y) lies on the board, in squares from its top-left corner.
void BoardPosition(const Chessboard& b, double x, double y, double& u, double& v) {
    const double c = std::cos(b.angle), s = std::sin(b.angle);
    u = (c * (x - b.x0) + s * (y - b.y0)) / b.pitch;
    v = (-s * (x - b.x0) + c * (y - b.y0)) / b.pitch;
}

// The origin corner is the inner corner at the bottom left of the mark's square.
void WorldOf(const Chessboard& b, double u, double v, double& X, double& Y) {
    X = X0 + (u - b.markColumn) * DX;
    Y = Y0 - (v - (b.markRow + 1)) * DY;
}

struct Coverage {
    int filled = 0, wrong = 0, missing = 0, stray = 0;
};

// Filled pixels whose world coordinates are off by more than the tolerance (a fraction of the
// pitch); pixels further than margin pixels inside the inner corners' hull that are not filled
// (outside the cells listed as skipped), and filled pixels further than that outside it.
Coverage Check(const Chessboard& b, const QelImage<QelReal>& cal, double tolerance = 0.01,
               double margin = 1.5, const std::function<bool(double, double)>& skipped = nullptr) {
    Coverage k;
    const QelRect r = cal.GetRoD().Rect();
    const double inset = margin / b.pitch;
    for (int y = r.BeginY; y <= r.EndY; ++y)
        for (int x = r.BeginX; x <= r.EndX; ++x) {
            double u, v, X, Y;
            BoardPosition(b, x, y, u, v);
            const bool inside = u > 1 + inset && u < b.columns - 1 - inset && v > 1 + inset &&
                                v < b.rows - 1 - inset;
            const bool outside = u < 1 - inset || u > b.columns - 1 + inset || v < 1 - inset ||
                                 v > b.rows - 1 + inset;
            const double cx = cal(x, y, 0, 0, 0), cy = cal(x, y, 0, 0, 1);
            if (cx < -1e80) {
                EXPECT_EQ(cx, Unset);
                EXPECT_EQ(cy, Unset);
                if (inside && !(skipped && skipped(u, v))) ++k.missing;
                continue;
            }
            ++k.filled;
            if (outside) ++k.stray;
            WorldOf(b, u, v, X, Y);
            if (std::fabs(cx - X) > tolerance * DX || std::fabs(cy - Y) > tolerance * DY) ++k.wrong;
        }
    return k;
}

int Count(const std::vector<std::string>& elements, const std::string& prefix) {
    return static_cast<int>(std::count_if(elements.begin(), elements.end(),
                                          [&](const auto& e) { return e.rfind(prefix, 0) == 0; }));
}

// A board turned by angle, and how close its calibration comes: the world tolerance as a
// fraction of the pitch, the margin in pixels of the hull that must be filled and stay unset,
// and the share of the hull that may stay unset. Off the axes the corners are found only to
// within a few pixels (one Newton step from the blob's centre on the sigma-2 derivatives of
// radius 3, whose second derivatives answer a flat grey too, lands up to 6 pixels away), and
// some cells lose a link.
struct BoardCase {
    double angle, tolerance, margin, unset;
};

class WindowForm : public LaserCalibration, public testing::WithParamInterface<BoardCase> {};

// The corners of the board are found, linked and given the world coordinates of the board
// from the corner below and left of the stripe; every cell between them is filled and nothing
// outside. The grid is shown in the "Calibration" book after the "Norm" window.
TEST_P(WindowForm, CalibratesTheBoard) {
    const BoardCase& c = GetParam();
    const Chessboard b = WindowBoard(c.angle);
    const qel_test::ChessboardPicture p = qel_test::DrawChessboard(b);
    const QelImage<QelReal> cal = QelLaserCalibration(p.image, DX, DY, X0, Y0);
    EXPECT_TRUE(cal.GetRoD().RoD() == p.image.GetRoD().RoD());
    EXPECT_EQ(cal.GetCSz(), 2);
    const Coverage k = Check(b, cal, c.tolerance, c.margin);
    EXPECT_GT(k.filled, 11 * 7 * 22 * 22);
    EXPECT_EQ(k.wrong, 0);
    EXPECT_LE(k.missing, c.unset * 11 * 7 * 24 * 24);
    EXPECT_EQ(k.stray, 0);

    ASSERT_EQ(server.opened.size(), 2u);
    const auto& norm = server.opened[0];
    EXPECT_EQ(norm.message, KV_MSG_IMAGE_OPEN);
    EXPECT_EQ(norm.title, "Norm");
    EXPECT_EQ(norm.pages.size(), 4u);
    const auto& book = server.opened[1];
    EXPECT_EQ(book.message, KV_MSG_BOOK_OPEN);
    EXPECT_EQ(book.name, "Calibration");
    EXPECT_EQ(book.title, "Calibration");
    EXPECT_EQ(std::vector<int>({book.left, book.top, book.right, book.bottom}),
              std::vector<int>(4, -1));
    EXPECT_FALSE(book.activate);
    EXPECT_TRUE(book.keepAspect);
    EXPECT_FALSE(book.yUp);
    EXPECT_EQ(book.pages, std::vector<std::string>{"Calibration image"});
    EXPECT_EQ(server.others,
              (std::vector<std::pair<unsigned, WPARAM>>{{KV_MSG_IMAGE_DETACH, WPARAM(41)},
                                                        {KV_MSG_BOOK_DETACH, WPARAM(42)}}));

    // The origin's own marker stands on the corner below and left of the mark.
    const auto origin = std::find_if(book.elements.begin(), book.elements.end(),
                                     [](const auto& e) { return e.rfind("marker 6 5", 0) == 0; });
    ASSERT_NE(origin, book.elements.end());
    double ox, oy, u, v;
    ASSERT_EQ(std::sscanf(origin->c_str(), "marker 6 5 00FFFF (%lf,%lf)", &ox, &oy), 2);
    BoardPosition(b, ox, oy, u, v);
    EXPECT_NEAR(u, b.markColumn, c.tolerance);
    EXPECT_NEAR(v, b.markRow + 1, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(AxisAlignedAndTurned, WindowForm,
                         testing::Values(BoardCase{0, 0.01, 1.5, 0},
                                         BoardCase{M_PI / 60, 0.3, 7, 0.15}));

// The element list of the window form: the marker at the mark first, then per corner (newest
// first) its marker, its line down and its line right, in the window form's styles.
TEST_F(LaserCalibration, WindowFormElements) {
    const Chessboard b = WindowBoard(0);
    const qel_test::ChessboardPicture p = qel_test::DrawChessboard(b);
    QelLaserCalibration(p.image, DX, DY, X0, Y0);
    ASSERT_EQ(server.opened.size(), 2u);
    const auto& e = server.opened[1].elements;
    const auto& widths = server.opened[1].widths;
    const int corners = 12 * 8, downs = 12 * 7, rights = 11 * 8;
    ASSERT_EQ(e.size(), std::size_t(1 + corners + downs + rights));
    char mark[64];
    std::snprintf(mark, sizeof mark, "marker 4 5 408000 (%g,%g)", p.markX, p.markY);
    EXPECT_EQ(e[0], mark);
    EXPECT_EQ(widths[0], 1);
    EXPECT_EQ(Count(e, "marker 6 2 00FF00 "), corners - 1);
    EXPECT_EQ(Count(e, "marker 6 5 00FFFF "), 1);
    EXPECT_EQ(Count(e, "line 0000FF "), downs);
    EXPECT_EQ(Count(e, "line FF0080 "), rights);
    for (std::size_t i = 1; i < e.size(); ++i) {
        const int width = e[i].rfind("marker 6 2", 0) == 0 ? 1 : 3;
        EXPECT_EQ(widths[i], width) << e[i];
    }
    // A corner's marker comes before its lines, which start from it: the line down first.
    bool checked = false;
    for (std::size_t i = 1; i + 2 < e.size() && !checked; ++i) {
        if (e[i].rfind("marker", 0) != 0 || e[i + 1].rfind("line", 0) != 0) continue;
        double mx, my, lx, ly, rx, ry;
        ASSERT_EQ(std::sscanf(e[i].c_str(), "marker %*d %*d %*s (%lf,%lf)", &mx, &my), 2);
        if (std::sscanf(e[i + 1].c_str(), "line 0000FF (%lf,%lf)", &lx, &ly) != 2 ||
            std::sscanf(e[i + 2].c_str(), "line FF0080 (%lf,%lf)", &rx, &ry) != 2)
            continue;
        EXPECT_EQ(mx, lx);
        EXPECT_EQ(my, ly);
        EXPECT_EQ(mx, rx);
        EXPECT_EQ(my, ry);
        checked = true;
    }
    EXPECT_TRUE(checked);
}

// The page form's styles: thinner lines, right lines pure blue.
TEST(LaserCalibrationGrid, PageFormStyles) {
    detail::ChessCornerList list;
    CChessCorner* a = list.Add(10, 10);
    CChessCorner* r = list.Add(20, 10);
    CChessCorner* d = list.Add(10, 20);
    a->right = r, r->left = a, a->down = d, d->up = a;
    KvGraphBook book(false);
    KvGraphPage* page = book.NewPage("grid");
    const KvPoint mark(15, 5);
    detail::DrawChessGrid(page, list.Head(), a, detail::ChessGridPageStyles, &mark);
    std::vector<std::string> seen;
    for (KvGraphElement* e : *page) {
        char text[96];
        if (auto* m = dynamic_cast<KvGEMarker*>(e)) {
            const KvGMarkerStyle& s = m->GetMarkerStyle();
            std::snprintf(text, sizeof text, "marker %d %g %06X %d (%g,%g)", s.GetMarkerStyle(),
                          s.GetMarkerSize(), unsigned(s.GetLineStyle().GetColor()),
                          s.GetLineStyle().GetWidth(), m->GetPoint().x, m->GetPoint().y);
        } else if (auto* l = dynamic_cast<KvGELine*>(e)) {
            std::snprintf(text, sizeof text, "line %06X %d %d (%g,%g)-(%g,%g)",
                          unsigned(l->GetLineStyle().GetColor()), l->GetLineStyle().GetWidth(),
                          l->GetLineStyle().GetStyle(), l->GetP0().x, l->GetP0().y, l->GetP1().x,
                          l->GetP1().y);
        }
        seen.push_back(text);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "marker 4 5 408000 1 (15,5)",
                        "marker 6 2 00FF00 1 (10,20)",
                        "marker 6 2 00FF00 1 (20,10)",
                        "marker 6 5 00FFFF 3 (10,10)",
                        "line 0000FF 1 0 (10,10)-(10,20)",
                        "line FF0000 1 0 (10,10)-(20,10)",
                    }));
}

// A right neighbour at a squared distance of 750 or more is never linked, a down one is: on a
// board of pitch 28 the grid has only columns, so no cell is filled (and no corner is alone).
TEST_F(LaserCalibration, WindowFormRightLinksAreShort) {
    const Chessboard b = WindowBoard(0, 28);
    const qel_test::ChessboardPicture p = qel_test::DrawChessboard(b);
    const QelImage<QelReal> cal = QelLaserCalibration(p.image, DX, DY, X0, Y0);
    EXPECT_EQ(Check(b, cal).filled, 0);
    ASSERT_EQ(server.opened.size(), 2u);
    const auto& e = server.opened[1].elements;
    EXPECT_EQ(Count(e, "line FF0080 "), 0);
    EXPECT_EQ(Count(e, "line 0000FF "), 12 * 7);
}

// Cells with a corner that is not found stay unset: a bottom square painted bright leaves its
// two upper corners without a saddle.
TEST_F(LaserCalibration, CellsWithAMissingCornerStayUnset) {
    const Chessboard b = WindowBoard(0);
    qel_test::ChessboardPicture p = qel_test::DrawChessboard(b);
    const int column = 6, row = 8;  // a dark square of the bottom row
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            double u, v;
            BoardPosition(b, x, y, u, v);
            if (u > column - 0.05 && u < column + 1.05 && v > row - 0.05)
                p.image(x, y, 0, 0, 0) = static_cast<QelByte>(b.bright);
        }
    const QelImage<QelReal> cal = QelLaserCalibration(p.image, DX, DY, X0, Y0);
    const Coverage k = Check(b, cal, 0.01, 1.5, [&](double u, double v) {
        return u > column - 1 && u < column + 2 && v > row - 1;
    });
    EXPECT_GT(k.filled, 10 * 7 * 24 * 24);
    EXPECT_EQ(k.wrong, 0);
    EXPECT_EQ(k.missing, 0);
    EXPECT_EQ(k.stray, 0);
    // Nothing in the three cells that share the missing corners.
    for (double u = column - 0.9; u < column + 1.95; u += 0.1)
        for (double v = row - 0.9; v < row; v += 0.1) {
            const double c = std::cos(b.angle), s = std::sin(b.angle);
            const int x = static_cast<int>(std::lround(b.x0 + (c * u - s * v) * b.pitch));
            const int y = static_cast<int>(std::lround(b.y0 + (s * u + c * v) * b.pitch));
            EXPECT_EQ(cal(x, y, 0, 0, 0), Unset) << u << " " << v;
        }
}

// A bright stripe across a flat dark field: no saddle, so no corner (a stripe's ends would
// make saddles of their own). The window form shows the "Norm" window and a book holding only
// the marker at the stripe, then refuses the image.
TEST_F(LaserCalibration, NoSaddleWindowForm) {
    QelImage<QelByte> field(QelRect{0, 0, 0, 0, 119, 99, 0, 0}, 1, QelByte(40));
    for (int y = 0; y < 100; ++y)
        for (int x = 60; x < 62; ++x) field(x, y, 0, 0, 0) = 210;
    EXPECT_EQ(ThrownMessage([&] { QelLaserCalibration(field, DX, DY, X0, Y0); }), NotValid);
    ASSERT_EQ(server.opened.size(), 2u);
    EXPECT_EQ(server.opened[0].title, "Norm");
    EXPECT_EQ(server.opened[0].pages.size(), 4u);
    EXPECT_EQ(server.opened[1].title, "Calibration");
    EXPECT_EQ(server.opened[1].elements, std::vector<std::string>{"marker 4 5 408000 (60,49)"});
}

// A board for the page form: 12 x 9 squares of the given pitch with a dark dot in a bright ring.
Chessboard PageBoard(double pitch, double angle, double blur) {
    Chessboard b;
    b.pitch = pitch, b.columns = 12, b.rows = 9, b.angle = angle, b.blur = blur;
    b.x0 = 15, b.y0 = 12;
    b.width = static_cast<int>(15 + 12 * pitch + 15),
    b.height = static_cast<int>(12 + 9 * pitch + 15);
    b.mark = ChessMark::RingDot, b.markColumn = 4, b.markRow = 4;
    return b;
}

// The page form calibrates its boards, straight or turned, drawing the grid on the caller's
// page and opening no window.
TEST_F(LaserCalibration, PageFormCalibratesTheBoard) {
    for (const double angle : {0.0, 0.03}) {
        SCOPED_TRACE(angle);
        const Chessboard b = PageBoard(12, angle, 0);
        const qel_test::ChessboardPicture p = qel_test::DrawChessboard(b);
        KvGraphBook book(false);
        KvGraphPage* page = book.NewPage("mine");
        const QelImage<QelReal> cal = QelLaserCalibration(p.image, DX, DY, X0, Y0, page);
        const Coverage k = Check(b, cal, 0.02);
        EXPECT_GT(k.filled, 10 * 7 * 10 * 10);
        EXPECT_EQ(k.wrong, 0);
        EXPECT_EQ(k.missing, 0);
        EXPECT_EQ(k.stray, 0);
        // The mark's marker, then per corner its marker and its links.
        EXPECT_EQ(std::distance(page->begin(), page->end()), 1 + 11 * 8 + 10 * 8 + 11 * 7);
        EXPECT_TRUE(server.opened.empty());
    }
}

// Sharp boards at every pitch the page form links, the mark in dark squares inside and at the
// board's edges and in a bright one, its dot centred on a pixel or between pixels (odd pitches,
// or a board half a pixel off): the mark, not a dark square on the board's outer edge whose
// wide rings run over the bright margin, gives the origin.
TEST_F(LaserCalibration, PageFormFindsTheMarkAtEveryPitch) {
    struct Case {
        double pitch;
        int column, row;
        double shift;  // of the board, in pixels along x and y
    };
    std::vector<Case> cases;
    for (const double pitch : {10.0, 11.0, 12.0})
        for (const auto& [column, row] : {std::pair{4, 4}, {1, 1}, {9, 1}, {1, 7}, {10, 7}, {6, 3}})
            cases.push_back({pitch, column, row, 0});
    cases.push_back({10, 4, 4, 0.5});
    cases.push_back({12, 1, 7, 0.5});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << ", mark in (" << c.column << ", "
                                        << c.row << "), shift " << c.shift);
        Chessboard b = PageBoard(c.pitch, 0, 0);
        b.markColumn = c.column, b.markRow = c.row, b.x0 += c.shift, b.y0 += c.shift;
        const qel_test::ChessboardPicture p = qel_test::DrawChessboard(b);
        detail::ChessGridDetection found;
        detail::DetectChessGrid(p.image, detail::LaserCalibrationPageRules, found);
        EXPECT_NEAR(found.mark.x, p.markX, 1);
        EXPECT_NEAR(found.mark.y, p.markY, 1);

        KvGraphBook book(false);
        KvGraphPage* page = book.NewPage("mine");
        QelImage<QelReal> cal;
        const std::string thrown =
            ThrownMessage([&] { cal = QelLaserCalibration(p.image, DX, DY, X0, Y0, page); });
        EXPECT_EQ(thrown, "(nothing thrown)");
        if (thrown != "(nothing thrown)") continue;
        // Corners where the edges fall between pixels come within half a pixel, not a fifth.
        const Coverage k = Check(b, cal, c.shift == 0 ? 0.02 : 0.06);
        EXPECT_GT(k.filled, 10 * 7 * (c.pitch - 2) * (c.pitch - 2));
        EXPECT_EQ(k.wrong, 0);
        EXPECT_EQ(k.missing, 0);
        EXPECT_EQ(k.stray, 0);
    }
}

// Both forms calibrate a board off the origin, or cut from a larger raster, as they do the board
// itself moved with it: corners, links and cells round to their nearest pixel on either side
// of the origin.
TEST_F(LaserCalibration, BoardsOffTheOrigin) {
    const qel_test::ChessboardPicture window = qel_test::DrawChessboard(WindowBoard(0));
    const qel_test::ChessboardPicture paged = qel_test::DrawChessboard(PageBoard(12, 0, 0));
    KvGraphBook book(false);
    const auto page = [&](const QelImage<QelByte>& image) {
        return QelLaserCalibration(image, DX, DY, X0, Y0, book.NewPage("mine"));
    };
    const QelImage<QelReal> windowCal = QelLaserCalibration(window.image, DX, DY, X0, Y0);
    const QelImage<QelReal> pageCal = page(paged.image);
    for (const auto& [dx, dy, pad] : {std::tuple{-400, -300, 0}, {-1000, 7, 5}}) {
        SCOPED_TRACE(testing::Message() << dx << " " << dy << " " << pad);
        const QelImage<QelReal> w =
            QelLaserCalibration(qel_test::MovedPicture(window.image, dx, dy, pad), DX, DY, X0, Y0);
        EXPECT_EQ(qel_test::MovedCalibrationMismatches(windowCal, w, dx, dy), 0);
        const QelImage<QelReal> p = page(qel_test::MovedPicture(paged.image, dx, dy, pad));
        EXPECT_EQ(qel_test::MovedCalibrationMismatches(pageCal, p, dx, dy), 0);
    }
}

// The page form finds every inner corner of blurred and noisy boards, and nothing else: the
// board's outer corners, where one dark square meets the white margin, stay below its
// threshold.
TEST(LaserCalibrationGrid, PageFormCorners) {
    struct Case {
        double pitch, angle, blur, noise;
    };
    for (const Case c : {Case{11, 0, 0, 0}, Case{11, 0.03, 0.7, 4}, Case{13, 0, 1.2, 0},
                         Case{13, 0.03, 1.2, 4}, Case{11, 0, 0.7, 8}}) {
        SCOPED_TRACE(testing::Message()
                     << c.pitch << " " << c.angle << " " << c.blur << " " << c.noise);
        qel_test::ChessboardPicture p =
            qel_test::DrawChessboard(PageBoard(c.pitch, c.angle, c.blur));
        std::mt19937 random(7);
        std::normal_distribution<double> noise(0, c.noise);
        const QelRect r = p.image.GetRoD().Rect();
        for (int y = r.BeginY; y <= r.EndY && c.noise > 0; ++y)
            for (int x = r.BeginX; x <= r.EndX; ++x)
                p.image(x, y, 0, 0, 0) = static_cast<QelByte>(
                    std::clamp(std::lround(p.image(x, y, 0, 0, 0) + noise(random)), 0L, 255L));
        detail::ChessGridDetection found;
        detail::DetectChessGrid(p.image, detail::LaserCalibrationPageRules, found);
        std::vector<int> hits(p.corners.size());
        int corners = 0;
        for (const CChessCorner* k = found.corners.Head(); k != nullptr; k = k->next, ++corners)
            for (std::size_t i = 0; i < p.corners.size(); ++i)
                if (std::hypot(k->x - p.corners[i].x, k->y - p.corners[i].y) < 1) ++hits[i];
        EXPECT_EQ(corners, static_cast<int>(p.corners.size()));
        EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), static_cast<long>(p.corners.size()));
    }
}

// The page form draws on the caller's page only: here just the marker at the mark.
TEST_F(LaserCalibration, NoSaddlePageForm) {
    QelImage<QelByte> field(QelRect{0, 0, 0, 0, 79, 59, 0, 0}, 1, QelByte(200));
    for (int y = 20; y < 40; ++y)
        for (int x = 30; x < 50; ++x)
            field(x, y, 0, 0, 0) = std::hypot(x - 39.5, y - 29.5) < 2 ? 20 : 200;
    KvGraphBook book(false);
    KvGraphPage* page = book.NewPage("mine");
    EXPECT_EQ(ThrownMessage([&] { QelLaserCalibration(field, DX, DY, X0, Y0, page); }), NotValid);
    ASSERT_EQ(std::distance(page->begin(), page->end()), 1);
    auto* marker = dynamic_cast<KvGEMarker*>(*page->begin());
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->GetMarkerStyle().GetMarkerStyle(), 4);
    EXPECT_TRUE(server.opened.empty());
    EXPECT_EQ(ThrownMessage([&] { QelLaserCalibration(field, DX, DY, X0, Y0, nullptr); }),
              "QelLaserCalibration: the page is null");
}

// Without its stripe the board has no mark: no origin and no marker at the mark (rather than a
// centre of gravity of nothing), and the image is refused after the grid is shown.
TEST_F(LaserCalibration, NoStripeNoOrigin) {
    Chessboard b = WindowBoard(0);
    b.mark = ChessMark::None;
    const qel_test::ChessboardPicture p = qel_test::DrawChessboard(b);
    EXPECT_EQ(ThrownMessage([&] { QelLaserCalibration(p.image, DX, DY, X0, Y0); }), NotValid);
    ASSERT_EQ(server.opened.size(), 2u);
    const auto& e = server.opened[1].elements;
    EXPECT_EQ(Count(e, "marker 4 "), 0);
    EXPECT_EQ(Count(e, "marker 6 5 "), 0);
    EXPECT_EQ(Count(e, "marker 6 2 "), 12 * 8);
}

// A lone saddle beside the board fails the calibration with its position, after the grid has
// been shown.
TEST_F(LaserCalibration, LoneSaddle) {
    const Chessboard b = WindowBoard(0);
    qel_test::ChessboardPicture p = qel_test::DrawChessboard(b);
    // Two dark squares of 10 pixels meeting at (344, 250), in the white margin.
    const double sx = 344, sy = 250;
    for (int y = 240; y < 260; ++y)
        for (int x = 334; x < 354; ++x)
            if ((x < sx) == (y < sy)) p.image(x, y, 0, 0, 0) = static_cast<QelByte>(b.dark);
    const std::string message =
        ThrownMessage([&] { QelLaserCalibration(p.image, DX, DY, X0, Y0); });
    double x, y;
    ASSERT_EQ(std::sscanf(message.c_str(), "Vertice desconectado en %lf %lf", &x, &y), 2)
        << message;
    EXPECT_NEAR(x, sx - 0.5, 1.0);
    EXPECT_NEAR(y, sy - 0.5, 1.0);
    ASSERT_EQ(server.opened.size(), 2u);
    EXPECT_EQ(server.opened[1].title, "Calibration");
}

// With no display server configured nothing opens and nothing fails.
TEST(LaserCalibrationWithoutServer, Calibrates) {
    const kvtest::TempDir dir;
    kvtest::WriteAll(dir / "Kvbase.ini", "[TCP_DISPLAY_SERVER]\nSERVER=\nRUN=\n");
    detail::SetDisplayLinkIniPath(dir / "Kvbase.ini");
    KvDisconnectIOServer();
    const Chessboard b = WindowBoard(0);
    const qel_test::ChessboardPicture p = qel_test::DrawChessboard(b);
    const QelImage<QelReal> cal = QelLaserCalibration(p.image, DX, DY, X0, Y0);
    EXPECT_EQ(Check(b, cal).wrong, 0);
    Chessboard plain = b;
    plain.mark = ChessMark::None;
    EXPECT_EQ(ThrownMessage([&] {
                  QelLaserCalibration(qel_test::DrawChessboard(plain).image, DX, DY, X0, Y0);
              }),
              NotValid);
    detail::SetDisplayLinkIniPath("");
}

// Of two corners at the same weighted distance from the mark the one nearer the head of the
// list (created later) is the origin; only corners strictly left of and below the mark count.
TEST(LaserCalibrationGrid, OriginCorner) {
    detail::ChessCornerList list;
    const KvPoint mark(50, 50);
    CChessCorner* first = list.Add(40, 60);   // 2·100 + 100 = 300 (window), 200 (page)
    list.Add(50, 51);                         // not left of the mark
    list.Add(30, 50);                         // not below it
    CChessCorner* later = list.Add(40, 60);   // the same distance as first
    CChessCorner* wide = list.Add(35.5, 55);  // 2·25 + 210.25 = 260.25 (window), 235.25 (page)
    EXPECT_EQ(detail::ChessOriginCorner(list.Head(), mark, 2.0), wide);
    EXPECT_EQ(detail::ChessOriginCorner(list.Head(), mark, 1.0), later);
    EXPECT_EQ(detail::ChessOriginCorner(first, mark, 1.0), first);
    EXPECT_EQ(detail::ChessOriginCorner(list.Head(), KvPoint(0, 100), 1.0), nullptr);
}

// The page form links the nearest corner to the right (closer than 15 pixels) and below
// (closer than 13), the first in the list on a tie.
TEST(LaserCalibrationGrid, NearestLinks) {
    detail::ChessCornerList list;
    CChessCorner* steep = list.Add(10, 6);    // not to the right: Δx <= 2|Δy|
    CChessCorner* rightA = list.Add(12, -2);  // d² = 148
    CChessCorner* rightB = list.Add(12, 2);   // d² = 148 as well, and first in the list
    CChessCorner* aslant = list.Add(6.1, 9);  // not below: Δy <= 1.5|Δx|
    CChessCorner* farther = list.Add(0, 12.8);
    CChessCorner* down = list.Add(-2, 12.5);  // d² = 160.25
    CChessCorner* b = list.Add(0, 0);
    detail::LinkNearestCorners(list.Head());
    EXPECT_EQ(b->right, rightB);
    EXPECT_EQ(rightB->left, b);
    EXPECT_EQ(b->down, down);
    EXPECT_EQ(down->up, b);
    EXPECT_EQ(rightA->left, nullptr);
    EXPECT_NE(steep->left, b);
    EXPECT_NE(aslant->up, b);
    EXPECT_NE(farther->up, b);

    // Right at d² = 225 and down at d² = 169 are too far.
    detail::ChessCornerList apart;
    apart.Add(15, 0);
    apart.Add(0, 13);
    CChessCorner* alone = apart.Add(0, 0);
    detail::LinkNearestCorners(apart.Head());
    EXPECT_EQ(alone->right, nullptr);
    EXPECT_EQ(alone->down, nullptr);
}

// One Newton step towards the saddle; a singular step (det = 0) makes no corner.
TEST(LaserCalibrationGrid, SaddleStep) {
    const QelRect box{0, 0, 0, 0, 2, 2, 0, 0};
    const QelImage<QelReal> gx(box, 1, 2.0), gy(box, 1, -1.0), gxx(box, 1, 1.0), gxy(box, 1, 3.0),
        gyy(box, 1, 1.0);
    double x = -7, y = -7;
    // det = 1 - 9 = -8; dx = (3·-1 - 1·2) / -8, dy = (3·2 - 1·-1) / -8.
    ASSERT_TRUE(detail::SaddleStep(gx, gy, gxx, gxy, gyy, 1, 2, x, y));
    EXPECT_DOUBLE_EQ(x, 1 + 5.0 / 8);
    EXPECT_DOUBLE_EQ(y, 2 - 7.0 / 8);
    const QelImage<QelReal> flat(box, 1, 0.0), one(box, 1, 1.0);
    x = y = -7;
    EXPECT_FALSE(detail::SaddleStep(gx, gy, one, one, one, 1, 1, x, y));  // det = 0
    EXPECT_FALSE(detail::SaddleStep(flat, flat, flat, flat, flat, 1, 1, x, y));
    EXPECT_EQ(x, -7);
    EXPECT_EQ(y, -7);
}

}  // namespace laser_calibration_test
}  // namespace
