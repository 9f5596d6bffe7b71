// Synthetic chessboard pictures for the calibration tests and benchmarks: an unsigned-char
// board of squares at a given pitch, position and small rotation, optionally blurred, with
// the exact image positions of its inner corners, and optionally one of the calibrations'
// origin marks. Also a central-difference gradient for the sub-pixel corner search.
//
// Image coordinates: pixel (x, y) is the unit square centred on (x, y). Edges are anti-aliased
// (pixels that an edge crosses are the mean of 8 x 8 samples), so features should be at least
// a pixel wide. The blur is a sampled Gaussian with replicated borders.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/core/image.h"

namespace qel_test {

// The origin marks: a thin bright vertical stripe (2 pixels wide, 0.6 pitch tall) in the
// middle of the square, meant for a dark one; or a bright disc of radius 0.35 pitch with a dark
// dot of radius 1.5 pixels at its centre (a dark dot inside a bright ring).
enum class ChessMark { None, Stripe, RingDot };

struct Chessboard {
    int width = 320, height = 240;  // the picture, on (0, 0)-(width - 1, height - 1)
    int columns = 8, rows = 6;      // squares across and down; the top-left square is dark
    double pitch = 24;              // side of a square, in pixels
    double x0 = 40, y0 = 30;        // image position of the board's top-left outer corner
    double angle = 0;               // turn about (x0, y0) in radians, from x towards y
    double blur = 0;                // Gaussian sigma in pixels; 0 for none
    int dark = 40, bright = 210;    // grey levels of the squares
    int margin = 0;                 // a band this wide round the board, in the bright level
    int background = -1;            // the level beyond board and margin; -1: the bright level
    ChessMark mark = ChessMark::None;
    int markColumn = 0, markRow = 0;  // the square that holds the mark
};

// An inner corner: where squares column - 1 and column meet squares row - 1 and row.
struct ChessCornerTruth {
    double x, y;
    int column, row;
};

struct ChessboardPicture {
    QelImage<QelByte> image;
    std::vector<ChessCornerTruth> corners;  // row by row, left to right
    double markX = 0, markY = 0;            // the centre of the mark's square
};

namespace chess_detail {

// The image position of board point (bx, by), in pixels from the board's top-left corner.
inline void BoardToImage(const Chessboard& b, double bx, double by, double& x, double& y) {
    const double c = std::cos(b.angle), s = std::sin(b.angle);
    x = b.x0 + c * bx - s * by;
    y = b.y0 + s * bx + c * by;
}

// The grey level of the picture at image point (x, y), before blurring.
inline double BoardLevel(const Chessboard& b, double x, double y) {
    const double c = std::cos(b.angle), s = std::sin(b.angle);
    const double bx = c * (x - b.x0) + s * (y - b.y0), by = -s * (x - b.x0) + c * (y - b.y0);
    const double w = b.columns * b.pitch, h = b.rows * b.pitch;
    if (bx >= 0 && bx < w && by >= 0 && by < h) {
        const int i = static_cast<int>(std::floor(bx / b.pitch));
        const int j = static_cast<int>(std::floor(by / b.pitch));
        if (b.mark != ChessMark::None && i == b.markColumn && j == b.markRow) {
            const double lx = bx - (i + 0.5) * b.pitch, ly = by - (j + 0.5) * b.pitch;
            if (b.mark == ChessMark::Stripe && std::fabs(lx) < 1 && std::fabs(ly) < 0.3 * b.pitch)
                return b.bright;
            const double r = std::hypot(lx, ly);
            if (b.mark == ChessMark::RingDot && r < 1.5) return b.dark;
            if (b.mark == ChessMark::RingDot && r < 0.35 * b.pitch) return b.bright;
        }
        return (i + j) % 2 == 0 ? b.dark : b.bright;
    }
    if (bx >= -b.margin && bx < w + b.margin && by >= -b.margin && by < h + b.margin)
        return b.bright;
    return b.background < 0 ? b.bright : b.background;
}

// Separable Gaussian blur of a w x h plane, borders replicated.
inline void BlurPlane(std::vector<double>& v, int w, int h, double sigma) {
    const int r = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> k(2 * r + 1);
    double total = 0;
    for (int i = -r; i <= r; ++i) total += k[i + r] = std::exp(-0.5 * i * i / (sigma * sigma));
    for (double& x : k) x /= total;
    std::vector<double> t(v.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double a = 0;
            for (int i = -r; i <= r; ++i) a += k[i + r] * v[y * w + std::clamp(x + i, 0, w - 1)];
            t[y * w + x] = a;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double a = 0;
            for (int i = -r; i <= r; ++i) a += k[i + r] * t[std::clamp(y + i, 0, h - 1) * w + x];
            v[y * w + x] = a;
        }
}

}  // namespace chess_detail

inline ChessboardPicture DrawChessboard(const Chessboard& b) {
    const int w = b.width, h = b.height;
    std::vector<double> level(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A pixel whose corners, edge middles and centre agree is taken as uniform.
            const double c = chess_detail::BoardLevel(b, x, y);
            bool uniform = true;
            for (int i = -1; i <= 1 && uniform; ++i)
                for (int j = -1; j <= 1 && uniform; ++j)
                    uniform = chess_detail::BoardLevel(b, x + 0.5 * i, y + 0.5 * j) == c;
            double v = c;
            if (!uniform) {
                v = 0;
                for (int i = 0; i < 8; ++i)
                    for (int j = 0; j < 8; ++j)
                        v += chess_detail::BoardLevel(b, x - 0.5 + (i + 0.5) / 8,
                                                      y - 0.5 + (j + 0.5) / 8);
                v /= 64;
            }
            level[static_cast<std::size_t>(y) * w + x] = v;
        }
    if (b.blur > 0) chess_detail::BlurPlane(level, w, h, b.blur);
    std::vector<QelByte> bytes(level.size());
    for (std::size_t i = 0; i < level.size(); ++i)
        bytes[i] = static_cast<QelByte>(std::clamp(std::lround(level[i]), 0L, 255L));

    ChessboardPicture picture;
    picture.image = QelImage<QelByte>(QelRect{0, 0, 0, 0, w - 1, h - 1, 0, 0}, 1, bytes.data());
    for (int row = 1; row < b.rows; ++row)
        for (int column = 1; column < b.columns; ++column) {
            ChessCornerTruth t{0, 0, column, row};
            chess_detail::BoardToImage(b, column * b.pitch, row * b.pitch, t.x, t.y);
            picture.corners.push_back(t);
        }
    chess_detail::BoardToImage(b, (b.markColumn + 0.5) * b.pitch, (b.markRow + 0.5) * b.pitch,
                               picture.markX, picture.markY);
    return picture;
}

// The derivatives of a one-channel image by central differences, (next - previous) / 2:
// along x in channel 0, along y in channel 1, on the image's box less its one-pixel border.
template <class T>
QelImage<QelReal> CentralGradient(const QelImage<T>& image) {
    QelRect box = image.GetRoD().Rect();
    ++box.BeginX, ++box.BeginY, --box.EndX, --box.EndY;
    QelImage<QelReal> g(box, 2, 0.0);
    for (int y = box.BeginY; y <= box.EndY; ++y)
        for (int x = box.BeginX; x <= box.EndX; ++x) {
            g(x, y, 0, 0, 0) = (double(image(x + 1, y, 0, 0, 0)) - image(x - 1, y, 0, 0, 0)) / 2;
            g(x, y, 0, 0, 1) = (double(image(x, y + 1, 0, 0, 0)) - image(x, y - 1, 0, 0, 0)) / 2;
        }
    return g;
}

// The picture moved by (dx, dy), as a view cut from a raster wider by pad on every side (held
// at 0): for the calibrations on boxes off the origin, and on rasters larger than the region.
inline QelImage<QelByte> MovedPicture(const QelImage<QelByte>& image, int dx, int dy, int pad = 0) {
    const QelRect r = image.GetRoD().Rect();
    const QelRect box{r.BeginX + dx, r.BeginY + dy, 0, 0, r.EndX + dx, r.EndY + dy, 0, 0};
    QelImage<QelByte> wide(
        QelRect{box.BeginX - pad, box.BeginY - pad, 0, 0, box.EndX + pad, box.EndY + pad, 0, 0}, 1,
        QelByte(0));
    for (int y = r.BeginY; y <= r.EndY; ++y)
        for (int x = r.BeginX; x <= r.EndX; ++x)
            wide(x + dx, y + dy, 0, 0, 0) = image(x, y, 0, 0, 0);
    return wide.Cut(box);
}

// The pixels where a calibration of the moved picture is not the calibration moved by (dx, dy):
// over both channels, world coordinates within 1e-9 and unset pixels (below -1e80) with unset
// ones; -1 when the region is not the calibration's moved.
inline int MovedCalibrationMismatches(const QelImage<QelReal>& cal, const QelImage<QelReal>& moved,
                                      int dx, int dy) {
    const QelRect r = cal.GetRoD().Rect(), m = moved.GetRoD().Rect();
    if (m != QelRect{r.BeginX + dx, r.BeginY + dy, 0, 0, r.EndX + dx, r.EndY + dy, 0, 0}) return -1;
    int mismatches = 0;
    for (int c = 0; c < 2; ++c)
        for (int y = r.BeginY; y <= r.EndY; ++y)
            for (int x = r.BeginX; x <= r.EndX; ++x) {
                const double u = cal(x, y, 0, 0, c), v = moved(x + dx, y + dy, 0, 0, c);
                mismatches += u < -1e80 ? !(v < -1e80) : !(std::fabs(u - v) <= 1e-9);
            }
    return mismatches;
}

}  // namespace qel_test
