// The sub-pixel chessboard corner search, compiled for long and double by chess_grid_inst.cpp.
// Nothing else includes this file.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "imaging/core/sweep.h"
#include "imaging/ops/inspection/chess_grid.h"
#include "services/kernel/exception.h"

namespace detail {

// One run of the gradient's region: its channel-0 and channel-1 pixels, their count and the
// coordinates of the first.
template <class T>
struct GradientRun {
    const T* g0;
    const T* g1;
    std::ptrdiff_t n;
    int x0;
    double y;
};

// Candidates are summed in groups along cy, each lane one candidate: the pixel's terms share
// (x - cx) g0 and the lanes' additions form independent chains, where one candidate alone waits
// on each addition before the next. Every lane adds its terms in the same order as a candidate
// alone would, so its sum is the same to the last bit.
constexpr int ChessLanes = 8;

// The sums of the first `lanes` candidates (cx, cy[l]) over the runs, given up once no lane is
// below the threshold (sums never decrease, so such a lane cannot win). Lanes given up hold a
// partial sum at or above the threshold.
template <class T>
void ChessCornerSums(const std::vector<GradientRun<T>>& runs, double cx, const double* cy,
                     int lanes, double threshold, double* sums) {
    double s[ChessLanes] = {};
    for (const GradientRun<T>& run : runs) {
        double dy[ChessLanes];
        for (int l = 0; l < ChessLanes; ++l) dy[l] = run.y - cy[l];
        for (std::ptrdiff_t k = 0; k < run.n; ++k) {
            const double a =
                (static_cast<double>(run.x0 + k) - cx) * static_cast<double>(run.g0[k]);
            const double b = static_cast<double>(run.g1[k]);
            for (int l = 0; l < ChessLanes; ++l) s[l] += std::fabs(a + dy[l] * b);
        }
        bool open = false;
        for (int l = 0; l < lanes; ++l) open |= s[l] < threshold;
        if (!open) break;
    }
    std::copy(s, s + lanes, sums);
}

// The step must move every coordinate the candidates take. Those lie within the window's
// largest magnitude w, an integer, whose last bit of mantissa is 0: w + step != w then means a
// step above half the gap after w, and no smaller coordinate has a larger gap.
inline bool ChessStepMovesP(const QelRect& window, double step) {
    if (!(step > 0)) return false;
    double w = 0;
    for (const int v : {window.BeginX, window.EndX, window.BeginY, window.EndY})
        w = std::max(w, std::fabs(static_cast<double>(v)));
    return w + step != w;
}

}  // namespace detail

template <QelPixelOf<QelChessCornerPixels> T>
QelBasePoint<double> QelFindChessCornerSubPixel(const QelImage<T>& gradient, const QelRect& window,
                                                double step) {
    const QelImage<T> g0 = gradient.Channel(0);
    if (gradient.GetCSz() < 2)
        throw KvException("QelFindChessCornerSubPixel: the gradient image needs two channels");
    const QelImage<T> g1 = gradient.Channel(1);
    if (!detail::ChessStepMovesP(window, step))
        throw KvException("QelFindChessCornerSubPixel: step not allowed (%g)", step);

    std::vector<detail::GradientRun<T>> runs;
    for (QelGenericSweepCoords2 s(g0.GetRoD(), g0.GetRaster(), g1.GetRaster()); s.GetStart1();
         s.Next())
        runs.push_back({static_cast<const T*>(s.GetStart1()), static_cast<const T*>(s.GetStart2()),
                        QelRunPixels<T>(s.GetStart1(), s.GetEnd1()), s.GetX(),
                        static_cast<double>(s.GetY())});

    double best = 1e99;
    bool found = false;
    QelBasePoint<double> point{};
    for (double cx = window.BeginX; cx <= window.EndX; cx += step) {
        double cy = window.BeginY;
        while (cy <= window.EndY) {
            double lane[detail::ChessLanes] = {};
            int lanes = 0;
            for (; lanes < detail::ChessLanes && cy <= window.EndY; ++lanes, cy += step)
                lane[lanes] = cy;
            double sums[detail::ChessLanes];
            detail::ChessCornerSums(runs, cx, lane, lanes, best, sums);
            for (int l = 0; l < lanes; ++l)
                if (sums[l] < best) best = sums[l], point = {cx, lane[l], 0, 0}, found = true;
        }
    }
    if (!found) throw KvException("QelFindChessCornerSubPixel: no candidate in the window");
    return point;
}
