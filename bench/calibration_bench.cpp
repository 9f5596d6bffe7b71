// The chessboard corner grid, on the calling thread (the pool set to 1 and to 8 threads, which
// the operations do not use):
//  - QelFindChessCornerSubPixel<double> on the gradient (central differences, channel 0 along
//    x, 1 along y) of a 41 x 41 patch round a blurred corner of a synthetic board, window 5 x 5
//    at step 0.05 (101 x 101 candidates); beside it a plain loop written here with the same
//    sums and abandonment, one candidate after the other (checked once to give the same
//    point), and, for scale only, cv::cornerSubPix on the patch's pixels (winSize 10), which
//    iterates a least-squares step instead of searching.
//  - The filling of a 1280 x 1024 calibration image from a grid of 24-pixel cells turned by
//    0.02 rad (52 x 41 cells): every pixel set to -1e90, then DrawInterpolationRect per cell.
//  - The laser calibration's detection (the corners as saddle points, linked, and the origin
//    corner found by the board's mark) on 1280 x 1024 boards with a white margin: the window
//    form on a board of pitch 24 with the stripe mark, the page form on one of pitch 11 with
//    the ring-dot mark. Beside it cv::findChessboardCorners and cv::cornerSubPix on the same
//    picture, which find the same inner corners (checked once per run); the whole calibration
//    call, and cv::calibrateCamera on the peer's corners (one view) for scale only.
//  - The second calibration on a 1280 x 1024 board of pitch 40 (30 x 24 inner corners, the
//    origin named by a pixel): its corner response (the best of 230 correlation coefficients
//    with 9 x 9 corner models) beside 230 cv::matchTemplate calls (TM_CCOEFF_NORMED) with the
//    same models folded by cv::max, which give the same coefficients (the largest difference a
//    counter, over the windows with spread: where a window has none, ours is -1 and the peer's
//    0 or 1); the whole call beside cv::findChessboardCorners and cv::cornerSubPix.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/no_display.h"
#include "imaging/core/image.h"
#include "imaging/ops/inspection/chess_corner_response.h"
#include "imaging/ops/inspection/chess_grid.h"
#include "imaging/ops/inspection/laser_calibration.h"
#include "imaging/testing/chessboard.h"
#include "peer_pair.h"
#include "services/book/kvgraphbook.h"
#include "services/kernel/display_link.h"
#include "services/kernel/exception.h"
#include "services/kernel/task.h"

#if KV_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#if KV_BENCH_OPENCV_CALIB3D
#include <opencv2/calib3d.hpp>
#endif

namespace {

struct CornerPatch {
    QelImage<QelByte> pixels;
    QelImage<QelReal> gradient;
    QelRect window;
    double x, y;
};

const CornerPatch& Patch() {
    static const CornerPatch patch = [] {
        qel_test::Chessboard b;
        b.width = 200, b.height = 160, b.columns = 5, b.rows = 4, b.pitch = 30;
        b.angle = 0.07, b.blur = 1.5;
        const qel_test::ChessboardPicture p = qel_test::DrawChessboard(b);
        const qel_test::ChessCornerTruth& c = p.corners[1];
        const int x = static_cast<int>(std::lround(c.x)), y = static_cast<int>(std::lround(c.y));
        const QelRect box{x - 20, y - 20, 0, 0, x + 20, y + 20, 0, 0};
        return CornerPatch{QelCopy(p.image.Cut(box)),
                           QelCopy(qel_test::CentralGradient(p.image).Cut(box)),
                           QelRect{x - 2, y - 2, 0, 0, x + 3, y + 3, 0, 0}, c.x, c.y};
    }();
    return patch;
}

constexpr double Step = 0.05;

// The search as plainly written, over the patch's rows.
QelBasePoint<double> Reference(const std::vector<double>& g0, const std::vector<double>& g1,
                               const QelRect& box, const QelRect& w, double step) {
    const int width = box.EndX - box.BeginX + 1;
    double best = 1e99;
    QelBasePoint<double> point{};
    for (double cx = w.BeginX; cx <= w.EndX; cx += step)
        for (double cy = w.BeginY; cy <= w.EndY; cy += step) {
            double sum = 0;
            for (int y = box.BeginY; y <= box.EndY && sum < best; ++y) {
                const double* a = g0.data() + std::size_t(y - box.BeginY) * width;
                const double* b = g1.data() + std::size_t(y - box.BeginY) * width;
                for (int i = 0; i < width; ++i)
                    sum += std::fabs((box.BeginX + i - cx) * a[i] + (y - cy) * b[i]);
            }
            if (sum < best) best = sum, point = {cx, cy, 0, 0};
        }
    return point;
}

std::vector<double> Plane(const QelImage<QelReal>& g, int c) {
    const QelRect box = g.GetRoD().Rect();
    std::vector<double> v;
    for (int y = box.BeginY; y <= box.EndY; ++y)
        for (int x = box.BeginX; x <= box.EndX; ++x) v.push_back(g(x, y, 0, 0, c));
    return v;
}

int Candidates(const QelRect& w, double step) {
    int nx = 0, ny = 0;
    for (double c = w.BeginX; c <= w.EndX; c += step) ++nx;
    for (double c = w.BeginY; c <= w.EndY; c += step) ++ny;
    return nx * ny;
}

void QelChessCornerSubPixel(benchmark::State& state) {
    KvTask::SetNThreads(static_cast<int>(state.range(0)));
    const CornerPatch& p = Patch();
    QelBasePoint<double> found{};
    for (auto _ : state) found = QelFindChessCornerSubPixel(p.gradient, p.window, Step);
    const QelBasePoint<double> plain = Reference(Plane(p.gradient, 0), Plane(p.gradient, 1),
                                                 p.gradient.GetRoD().Rect(), p.window, Step);
    if (!(found == plain)) {
        std::fprintf(stderr,
                     "QelFindChessCornerSubPixel: (%.17g, %.17g), reference (%.17g, %.17g)\n",
                     found.x, found.y, plain.x, plain.y);
        std::abort();
    }
    state.counters["candidates"] = Candidates(p.window, Step);
    state.counters["errx"] = found.x - p.x;
    state.counters["erry"] = found.y - p.y;
    KvTask::SetNThreads(0);
}

void RefChessCornerSubPixel(benchmark::State& state) {
    KvTask::SetNThreads(static_cast<int>(state.range(0)));
    const CornerPatch& p = Patch();
    const std::vector<double> g0 = Plane(p.gradient, 0), g1 = Plane(p.gradient, 1);
    const QelRect box = p.gradient.GetRoD().Rect();
    for (auto _ : state) benchmark::DoNotOptimize(Reference(g0, g1, box, p.window, Step));
    KvTask::SetNThreads(0);
}

#if KV_BENCH_OPENCV
void CvCornerSubPix(benchmark::State& state) {
    const int threads = cv::getNumThreads();
    cv::setNumThreads(static_cast<int>(state.range(0)));
    const CornerPatch& p = Patch();
    const QelRect box = p.pixels.GetRoD().Rect();
    cv::Mat image(41, 41, CV_8UC1);
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 41; ++x)
            image.at<unsigned char>(y, x) = p.pixels(box.BeginX + x, box.BeginY + y, 0, 0, 0);
    std::vector<cv::Point2f> corner(1);
    for (auto _ : state) {
        corner[0] = cv::Point2f(20, 20);
        cv::cornerSubPix(
            image, corner, cv::Size(10, 10), cv::Size(-1, -1),
            cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT, 40, 0.001));
    }
    state.counters["errx"] = corner[0].x + box.BeginX - p.x;
    state.counters["erry"] = corner[0].y + box.BeginY - p.y;
    cv::setNumThreads(threads);
}
#endif

// A grid of corners 24 pixels apart, turned slightly, linked and given world coordinates.
struct Grid {
    detail::ChessCornerList corners;
    std::vector<CChessCorner*> cells;  // corners with a right, down and down-right neighbour
};

const Grid& Cells() {
    static const Grid* grid = [] {
        auto* g = new Grid;
        constexpr int Across = 53, Down = 42;
        std::vector<CChessCorner*> at(Across * Down);
        const double c = std::cos(0.02), s = std::sin(0.02);
        for (int j = 0; j < Down; ++j)
            for (int i = 0; i < Across; ++i)
                at[j * Across + i] =
                    g->corners.Add(12 + c * 24 * i - s * 24 * j, 8 + s * 24 * i + c * 24 * j);
        for (int j = 0; j < Down; ++j)
            for (int i = 0; i < Across; ++i) {
                CChessCorner* k = at[j * Across + i];
                if (i + 1 < Across) k->right = at[j * Across + i + 1], k->right->left = k;
                if (j + 1 < Down) k->down = at[(j + 1) * Across + i], k->down->up = k;
            }
        at[0]->X = 0, at[0]->Y = 0;
        ExtendCoords(at[0], 10, 10);
        for (CChessCorner* k = g->corners.Head(); k; k = k->next)
            if (k->right && k->right->down && k->down && k->down->right) g->cells.push_back(k);
        return g;
    }();
    return *grid;
}

void QelFillCalibration(benchmark::State& state) {
    KvTask::SetNThreads(static_cast<int>(state.range(0)));
    const Grid& grid = Cells();
    QelImage<QelReal> cal(QelRect{0, 0, 0, 0, 1279, 1023, 0, 0}, 2, 0.0);
    for (auto _ : state) {
        cal.SetPixels(CChessCorner::Unassigned);
        for (const CChessCorner* k : grid.cells)
            DrawInterpolationRect(cal, *k, *k->right, *k->down, *k->down->right);
        benchmark::ClobberMemory();
    }
    state.counters["cells"] = static_cast<double>(grid.cells.size());
    KvTask::SetNThreads(0);
}

// The laser calibration's boards: 0 the window form's, 1 the page form's. Dark squares at the
// four corners and a white margin under 30 pixels, so that the local normalisation (a disc of
// radius 40 in the window form) sees the board everywhere.
struct CalibrationBoard {
    qel_test::Chessboard board;
    qel_test::ChessboardPicture picture;
    const detail::LaserCalibrationRules* rules;
};

qel_test::Chessboard LaserBoard(int which) {
    qel_test::Chessboard b;
    b.width = 1280, b.height = 1024, b.blur = 0.7;
    if (which == 0) {
        b.columns = 51, b.rows = 41, b.pitch = 24, b.x0 = 28, b.y0 = 20;
        b.mark = qel_test::ChessMark::Stripe, b.markColumn = 24, b.markRow = 20;
    } else if (which == 2) {
        // The second calibration's: no mark, the origin is named by a pixel.
        b.columns = 31, b.rows = 25, b.pitch = 40, b.x0 = 20, b.y0 = 12;
    } else {
        b.columns = 113, b.rows = 91, b.pitch = 11, b.x0 = 18, b.y0 = 11;
        b.mark = qel_test::ChessMark::RingDot, b.markColumn = 56, b.markRow = 44;
    }
    return b;
}

const CalibrationBoard& LaserBoardPicture(int which) {
    static const CalibrationBoard* boards[3] = {};
    if (boards[which] == nullptr) {
        const qel_test::Chessboard b = LaserBoard(which);
        boards[which] = new CalibrationBoard{b, qel_test::DrawChessboard(b),
                                             which == 0   ? &detail::LaserCalibrationWindowRules
                                             : which == 1 ? &detail::LaserCalibrationPageRules
                                                          : nullptr};
    }
    return *boards[which];
}

// How many of the board's inner corners one of the points lies within 0.5 pixel of, and the
// mean distance of those, as counters.
void ReportCorners(benchmark::State& state, const std::vector<qel_test::ChessCornerTruth>& truth,
                   const std::vector<std::pair<double, double>>& points) {
    int matched = 0;
    double sum = 0;
    for (const qel_test::ChessCornerTruth& t : truth) {
        double best = 1e9;
        for (const auto& [x, y] : points) best = std::min(best, std::hypot(x - t.x, y - t.y));
        if (best < 0.5) ++matched, sum += best;
    }
    state.counters["corners"] = static_cast<double>(points.size());
    state.counters["matched"] = matched;
    state.counters["truth"] = static_cast<double>(truth.size());
    state.counters["err"] = matched > 0 ? sum / matched : 0;
}

void QelLaserChessGrid(benchmark::State& state) {
    kvbench::NoDisplayServer();
    const kvbench::Threads threads(state);
    const CalibrationBoard& b = LaserBoardPicture(static_cast<int>(state.range(0)));
    std::vector<std::pair<double, double>> points;
    bool origin = false;
    for (auto _ : state) {
        detail::ChessGridDetection found;
        detail::DetectChessGrid(b.picture.image, *b.rules, found);
        if (points.empty()) {
            for (const CChessCorner* c = found.corners.Head(); c != nullptr; c = c->next)
                points.emplace_back(c->x, c->y);
            origin = found.origin != nullptr;
        }
    }
    ReportCorners(state, b.picture.corners, points);
    state.counters["origin"] = origin;
}

// The whole call; a picture the call refuses is timed to the refusal, its message the label.
void QelLaserCalibrationCall(benchmark::State& state) {
    kvbench::NoDisplayServer();
    const kvbench::Threads threads(state);
    const CalibrationBoard& b = LaserBoardPicture(static_cast<int>(state.range(0)));
    std::string refused;
    for (auto _ : state) {
        try {
            if (b.rules == &detail::LaserCalibrationWindowRules) {
                benchmark::DoNotOptimize(QelLaserCalibration(b.picture.image, 5, 5, 0, 0));
            } else {
                KvGraphBook book(false);
                benchmark::DoNotOptimize(
                    QelLaserCalibration(b.picture.image, 5, 5, 0, 0, book.NewPage("grid")));
            }
        } catch (const KvException& e) {
            refused = e.what();
        }
    }
    if (!refused.empty()) state.SetLabel("refused: " + refused);
}

void QelCornerResponse(benchmark::State& state) {
    const kvbench::Threads threads(state);
    const CalibrationBoard& b = LaserBoardPicture(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(detail::ChessCornerResponse(b.picture.image));
}

// The second calibration, its progress lines dropped.
void QelLaserCalibration2Call(benchmark::State& state) {
    kvbench::NoDisplayServer();
    const kvbench::Threads threads(state);
    const CalibrationBoard& b = LaserBoardPicture(static_cast<int>(state.range(0)));
    const int ox = static_cast<int>(b.board.x0 + 15.5 * b.board.pitch);
    const int oy = static_cast<int>(b.board.y0 + 11.5 * b.board.pitch);
    std::ostringstream sink;
    std::streambuf* const out = std::cout.rdbuf(sink.rdbuf());
    int filled = 0;
    for (auto _ : state) {
        const QelImage<QelReal> cal = QelLaserCalibration2(b.picture.image, 5, 5, 0, 0, 0, ox, oy);
        if (filled == 0) {
            const QelRect r = cal.GetRoD().Rect();
            for (int y = r.BeginY; y <= r.EndY; ++y)
                for (int x = r.BeginX; x <= r.EndX; ++x) filled += cal(x, y, 0, 0, 0) > -1e80;
        }
        sink.str("");
    }
    std::cout.rdbuf(out);
    state.counters["filled"] = filled;
}

#if KV_BENCH_OPENCV
// 230 correlations with the models and their complements, folded by their maximum.
void CvCornerResponse(benchmark::State& state) {
    const kvbench::Threads threads(state);
    const CalibrationBoard& b = LaserBoardPicture(static_cast<int>(state.range(0)));
    const QelImage<QelByte>& image = b.picture.image;
    const QelRect box = image.GetRoD().Rect();
    cv::Mat picture(box.EndY - box.BeginY + 1, box.EndX - box.BeginX + 1, CV_8UC1);
    for (int y = 0; y < picture.rows; ++y)
        for (int x = 0; x < picture.cols; ++x)
            picture.at<unsigned char>(y, x) = image(box.BeginX + x, box.BeginY + y, 0, 0, 0);
    std::vector<cv::Mat> models;
    for (const detail::ChessCornerAngles& a : detail::ChessCornerAngleList()) {
        const QelImage<QelByte> m =
            detail::QelChessCornerModel(detail::ChessCornerModelBox, a.theta1, a.theta2);
        cv::Mat model(9, 9, CV_8UC1);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x) model.at<unsigned char>(y, x) = m(x - 4, y - 4, 0, 0, 0);
        models.push_back(model);
        models.push_back(255 - model);
    }
    cv::Mat best, r;
    for (auto _ : state) {
        best = cv::Mat(picture.rows - 8, picture.cols - 8, CV_32F, cv::Scalar(-1.0f));
        for (const cv::Mat& model : models) {
            cv::matchTemplate(picture, model, r, cv::TM_CCOEFF_NORMED);
            cv::max(best, r, best);
        }
    }
    // Windows without spread: ours -1, the peer's 0 or 1; compared elsewhere.
    const QelImage<QelReal> ours = detail::ChessCornerResponse(image);
    double worst = 0;
    int flat = 0;
    for (int y = 0; y < best.rows; ++y)
        for (int x = 0; x < best.cols; ++x) {
            const double v = ours(box.BeginX + x + 4, box.BeginY + y + 4, 0, 0, 0);
            if (v == -1.0) {
                ++flat;
                continue;
            }
            worst = std::max(worst, std::fabs(best.at<float>(y, x) - v));
        }
    state.counters["models"] = static_cast<double>(models.size());
    state.counters["flat"] = flat;
    state.counters["maxdiff"] = worst;
}
#endif

#if KV_BENCH_OPENCV_CALIB3D
cv::Mat CvPicture(const QelImage<QelByte>& image) {
    const QelRect box = image.GetRoD().Rect();
    cv::Mat m(box.EndY - box.BeginY + 1, box.EndX - box.BeginX + 1, CV_8UC1);
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x)
            m.at<unsigned char>(y, x) = image(box.BeginX + x, box.BeginY + y, 0, 0, 0);
    return m;
}

std::vector<cv::Point2f> CvCorners(const cv::Mat& picture, const qel_test::Chessboard& b) {
    std::vector<cv::Point2f> corners;
    if (!cv::findChessboardCorners(picture, cv::Size(b.columns - 1, b.rows - 1), corners))
        corners.clear();
    else
        cv::cornerSubPix(
            picture, corners, b.pitch > 20 ? cv::Size(5, 5) : cv::Size(3, 3), cv::Size(-1, -1),
            cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT, 30, 0.01));
    return corners;
}

void CvLaserChessGrid(benchmark::State& state) {
    const kvbench::Threads threads(state);
    const CalibrationBoard& b = LaserBoardPicture(static_cast<int>(state.range(0)));
    const cv::Mat picture = CvPicture(b.picture.image);
    std::vector<cv::Point2f> corners;
    for (auto _ : state) corners = CvCorners(picture, b.board);
    std::vector<std::pair<double, double>> points;
    for (const cv::Point2f& p : corners) points.emplace_back(p.x, p.y);
    ReportCorners(state, b.picture.corners, points);
}

// For scale: the camera model from the peer's corners of the one view.
void CvCalibrateCamera(benchmark::State& state) {
    const kvbench::Threads threads(state);
    const CalibrationBoard& b = LaserBoardPicture(static_cast<int>(state.range(0)));
    const std::vector<cv::Point2f> corners = CvCorners(CvPicture(b.picture.image), b.board);
    std::vector<cv::Point3f> world;
    for (int row = 1; row < b.board.rows; ++row)
        for (int column = 1; column < b.board.columns; ++column)
            world.emplace_back(5.0f * column, 5.0f * row, 0.0f);
    if (corners.size() != world.size()) {
        state.SkipWithError("the peer found no grid");
        return;
    }
    const std::vector<std::vector<cv::Point3f>> objects{world};
    const std::vector<std::vector<cv::Point2f>> images{corners};
    double error = 0;
    for (auto _ : state) {
        cv::Mat camera, distortion;
        std::vector<cv::Mat> rotations, translations;
        error = cv::calibrateCamera(objects, images, cv::Size(b.board.width, b.board.height),
                                    camera, distortion, rotations, translations);
    }
    state.counters["rms"] = error;
}
#endif

void Register() {
    for (const int threads : {1, 8}) {
        benchmark::RegisterBenchmark("QelChessCornerSubPixel", QelChessCornerSubPixel)
            ->Arg(threads)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("RefChessCornerSubPixel", RefChessCornerSubPixel)
            ->Arg(threads)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
#if KV_BENCH_OPENCV
        benchmark::RegisterBenchmark("CvCornerSubPix", CvCornerSubPix)
            ->Arg(threads)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
#endif
        benchmark::RegisterBenchmark("QelFillCalibration", QelFillCalibration)
            ->Arg(threads)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
#if KV_BENCH_OPENCV_CALIB3D
    kvbench::Pair("LaserChessGrid", QelLaserChessGrid, CvLaserChessGrid, {0, 1});
#else
    kvbench::Register("QelLaserChessGrid", QelLaserChessGrid, {0, 1});
#endif
    kvbench::Register("QelLaserCalibration", QelLaserCalibrationCall, {0, 1});
#if KV_BENCH_OPENCV_CALIB3D
    kvbench::Register("CvCalibrateCamera", CvCalibrateCamera, {0, 1});
#endif
    kvbench::Pair("CornerResponse", QelCornerResponse, KV_PEER(CvCornerResponse), {2});
    kvbench::Register("QelLaserCalibration2", QelLaserCalibration2Call, {2});
#if KV_BENCH_OPENCV_CALIB3D
    kvbench::Register("CvLaserChessGrid", CvLaserChessGrid, {2});
#endif
}

const int registered = (Register(), 0);

}  // namespace
