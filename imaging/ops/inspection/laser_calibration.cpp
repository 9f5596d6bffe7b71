// The laser calibration from one chessboard image: corners as saddle points of the normalised
// image, linked into a grid, the origin found by the board's mark, world coordinates spread and
// the grid cells filled.
#include "imaging/ops/inspection/laser_calibration.h"

#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/ops/arith/arith.h"
#include "imaging/ops/arith/compare.h"
#include "imaging/ops/convolution/conv.h"
#include "imaging/ops/convolution/window_sum.h"
#include "imaging/ops/drawing/compose.h"
#include "imaging/ops/drawing/display.h"
#include "imaging/ops/drawing/line_walk.h"
#include "imaging/ops/drawing/lines.h"
#include "imaging/ops/drawing/shapes.h"
#include "imaging/ops/gaussian/derivative_kernels.h"
#include "imaging/ops/gaussian/gradient.h"
#include "imaging/ops/geometry/frame.h"
#include "imaging/ops/inspection/chess_corner_response.h"
#include "imaging/ops/morphology/box.h"
#include "imaging/ops/morphology/element.h"
#include "imaging/ops/pointwise/bitwise.h"
#include "imaging/ops/pointwise/byte_norm.h"
#include "imaging/ops/pointwise/logical.h"
#include "imaging/ops/pointwise/maxcon.h"
#include "imaging/ops/regions/blobs.h"
#include "imaging/ops/regions/region_filters.h"
#include "imaging/ops/regions/region_geometry.h"
#include "imaging/ops/stats/extrema.h"
#include "imaging/ops/stats/local_extrema.h"
#include "imaging/ops/stats/sums.h"
#include "matrix/matrix.h"
#include "services/book/kvdisplay.h"
#include "services/book/kvgraphbook.h"
#include "services/book/kvgraphbookprimitives.h"
#include "services/kernel/exception.h"

using detail::ChessGridDetection;

const detail::ChessGridStyles detail::ChessGridWindowStyles{
    KvGMarkerStyle(6, 2, KvGLineStyle(0x00FF00, 1, 0)),
    KvGMarkerStyle(6, 5, KvGLineStyle(0x00FFFF, 3, 0)),
    KvGLineStyle(0x0000FF, 3, 0),
    KvGLineStyle(0xFF0080, 3, 0),
    KvGMarkerStyle(4, 5, KvGLineStyle(0x408000, 1, 0)),
};
const detail::ChessGridStyles detail::ChessGridPageStyles{
    KvGMarkerStyle(6, 2, KvGLineStyle(0x00FF00, 1, 0)),
    KvGMarkerStyle(6, 5, KvGLineStyle(0x00FFFF, 3, 0)),
    KvGLineStyle(0x0000FF, 1, 0),
    KvGLineStyle(0xFF0000, 1, 0),
    KvGMarkerStyle(4, 5, KvGLineStyle(0x408000, 1, 0)),
};

const detail::LaserCalibrationRules detail::LaserCalibrationWindowRules{
    40, 32, 10, 25.0, true, true, true, true, 2.0, &detail::ChessGridWindowStyles};
const detail::LaserCalibrationRules detail::LaserCalibrationPageRules{
    10, 64, 6, 40.0, false, false, false, false, 1.0, &detail::ChessGridPageStyles, true};

namespace {

using CalibrationRules = detail::LaserCalibrationRules;

// The pixel nearest a position, halves going up. Truncating v + 0.5 would do for an image on the
// origin, but moves every position left of or above it a pixel towards 0.
int NearestPixel(double v) {
    return static_cast<int>(std::floor(v + 0.5));
}

QelImage<QelBool> Disc(int radius) {
    QelImage<QelBool> disc(QelRect{-radius, -radius, 0, 0, radius, radius, 0, 0}, 1, false);
    QelDrawFilledCircle<QelBool>(disc, QelBasePoint<int>{0, 0, 0, 0}, radius, true, 0);
    return disc;
}

// The image stretched to 0..255 between its local minimum and maximum over a disc, the range
// kept from falling below the floor so that flat areas stay flat.
QelImage<QelByte> Normalised(const QelImage<QelByte>& image, const CalibrationRules& rules) {
    QelImage<QelBool> disc = QelCircleIm(rules.discRadius);
    QelDrawFilledCircle<QelBool>(disc, QelBasePoint<int>{0, 0, 0, 0}, rules.discRadius, true, 0);
    const QelImage<QelByte> dil = QelDilateEx<QelByte>(image, disc);
    const QelImage<QelByte> ero = QelErodeEx<QelByte>(image, disc);
    const QelImage<QelReal> range = QelMax<QelByte>(dil - ero, rules.rangeFloor);
    const QelImage<QelReal> offset = image - ero;
    return QelMaxcon<QelReal>(offset / range);
}

struct Derivatives {
    QelImage<QelReal> gx, gy, gxx, gxy, gyy;
};

Derivatives DerivativesOf(const QelImage<QelByte>& norm, int margin, bool zeroSumCurvature) {
    const QelImage<QelByte> framed =
        QelAddFrame<QelByte>(norm, QelRect{margin, margin, 0, 0, margin, margin, 0, 0}, 0);
    // The sampled second-derivative kernels are cut at radius 3 and do not add up to 0: a flat
    // grey L answers about -0.07 L in Gxx and Gyy. On the page form's small squares that term
    // swamps the saddle measure of every corner, so there those two kernels are taken less
    // their mean over the box, as the one-sided derivative kernels are (the odd kernels add up
    // to 0 already). The window form keeps them: there the term is what keeps the board's
    // outer corners, where one dark square meets the white margin, below its threshold.
    const auto d = [&framed, zeroSumCurvature](int ndx, int ndy) {
        QelImage<QelReal> kernel = QelGaussian2D_D(2.0, ndx, ndy, 0.0, 0);
        if (zeroSumCurvature && (ndx == 2 || ndy == 2)) {
            const auto& box = kernel.GetRoD();
            kernel = kernel - QelSum<QelReal>(kernel) / (double(box.RoDXSz()) * box.RoDYSz());
        }
        return QelConv<QelReal, QelByte>(framed, kernel);
    };
    Derivatives g;
    g.gx = d(1, 0);
    g.gy = d(0, 1);
    g.gxx = d(2, 0);
    g.gxy = d(1, 1);
    g.gyy = d(0, 2);
    return g;
}

QelImage<QelBool> Candidates(const QelImage<QelByte>& norm, const QelImage<QelReal>& s,
                             const CalibrationRules& rules) {
    if (!rules.relativeDrop) return QelLocalMax<QelReal>(s, QelCon8) & (s >= rules.saddleMin);
    const QelImage<QelReal> maxS = QelDilateEx<QelReal>(s, Disc(10));
    const QelImage<QelReal> drop = maxS - s;
    const QelImage<QelBool> c1 = drop / QelMax<QelReal>(s, 1e-10) < 0.9;
    const QelImage<QelBool> c2 = s >= rules.saddleMin;
    const QelImage<QelBool> c3 = QelLocalMax<QelReal>(s, QelCon8);
    const QelImage<QelBool> candidates =
        QelDilateEx<QelBool>((c3 & c2) & c1, QelRect{-1, -1, 0, 0, 1, 1, 0, 0});
    // Shown only: the relative drop against a floor of 1, which hides the faint maxima.
    const QelImage<QelBool> c4 = drop / QelMax<QelReal>(s, 1.0) < 0.9;
    const QelImage<QelByte> marked = QelImIf<QelByte>(candidates, 255, norm / QelByte(3));
    QelDisplay("Norm", norm, s, marked, c4);
    return candidates;
}

// The largest bright thin vertical stripe: bright pixels of horizontal runs shorter than 11,
// closed along x and opened along y (at least 3 tall). Its centre of gravity, when there is one.
bool StripeMark(const QelImage<QelByte>& norm, QelBasePoint<int>& g) {
    const QelImage<QelBool> white = !(norm < QelByte(128));
    const QelRect across{-5, 0, 0, 0, 5, 0, 0, 0}, down{0, -1, 0, 0, 0, 1, 0, 0};
    const QelImage<QelBool> wide = QelMinAdd<QelBool>(QelErode<QelBool>(white, across), across);
    const QelImage<QelBool> thin = white - wide;
    const QelImage<QelBool> closed = QelMinSub<QelBool>(QelDilate<QelBool>(thin, across), across);
    const QelImage<QelBool> tall = QelMinAdd<QelBool>(QelErode<QelBool>(closed, down), down);
    const QelImage<QelBool> stripe = QelBigRegion(tall, QelCon8);
    // Without a stripe there is no mark (and so no origin), rather than a centre of nothing.
    if (QelSum<QelLong, QelBool>(stripe) == 0) return false;
    g = QelGravityCenter(stripe);
    return true;
}

// The widest ring of the mark: the page form links squares up to 12 pixels apart (down links
// under 13), and the mark's bright ring lies within its square, so within half that pitch. A
// wider ring crosses into the neighbouring squares, and round a dark square on the board's
// outer edge it runs over the bright margin: there radii 7 to 9 average about 250 of 255, more
// than a mark whose dot is centred between pixels gets from any ring (226 at pitch 11, where
// none is concentric with the dot), and the edge square won the race.
constexpr int MarkRingMax = 6;

// The dark pixel whose ring of radius 2 to MarkRingMax is brightest on average; of equal
// averages the larger radius, and of equal pixels their centre of gravity.
QelBasePoint<int> RingDotMark(const QelImage<QelByte>& norm) {
    const QelImage<QelBool> dark = norm < QelByte(128);
    double best = -1.0;
    QelBasePoint<int> g{0, 0, 0, 0};
    for (int r = 2; r <= MarkRingMax; ++r) {
        QelImage<QelBool> ring(QelRect{-r, -r, 0, 0, r, r, 0, 0}, 1, false);
        QelDrawCircle<QelBool>(ring, QelBasePoint<int>{0, 0, 0, 0}, r, true, 0);
        const QelImage<QelLong> sums = QelSum<QelLong, QelByte>(norm, ring);
        const QelImage<QelLong> masked = QelImIf<QelLong>(dark, sums, 0);
        const QelLong top = QelMax<QelLong>(masked);
        const double ratio =
            static_cast<double>(top) / static_cast<double>(QelSum<QelLong, QelBool>(ring));
        if (ratio >= best) {
            best = ratio;
            g = QelGravityCenter(QelPointEqual<QelLong>(masked, top));
        }
    }
    return g;
}

// Channel 0 of a derivative in the plane z = t = 0, for the mean along segments: the samples
// of QelGetLine added in its order, walked in place rather than copied out. The down search
// walks a mostly vertical segment to every corner below, so that derivative is read from a
// copy laid out column by column, where such a walk steps through adjacent samples.
class SegmentMeans {
public:
    SegmentMeans(QelImage<QelReal>& derivative, bool byColumns) : m_Image(derivative) {
        const QelRoDRef& r = derivative.GetRoD();
        m_Box = r.Rect();
        m_Walkable = QelIsRoDRect(r.RoD()) && m_Box.BeginZ <= 0 && 0 <= m_Box.EndZ &&
                     m_Box.BeginT <= 0 && 0 <= m_Box.EndT && derivative.GetCSz() > 0;
        if (!m_Walkable) return;
        const QelRaster& raster = derivative.GetRaster();
        const auto* origin =
            static_cast<const QelReal*>(raster.PixelAddress(m_Box.BeginX, m_Box.BeginY, 0, 0, 0));
        if (!byColumns) {
            m_Origin = origin, m_XStep = 1, m_YStep = raster.GetLineSz();
            return;
        }
        const std::int64_t w = std::int64_t(m_Box.EndX) - m_Box.BeginX + 1;
        const std::int64_t h = std::int64_t(m_Box.EndY) - m_Box.BeginY + 1;
        m_Columns.resize(static_cast<std::size_t>(w * h));
        for (std::int64_t y = 0; y < h; ++y) {
            const QelReal* row = origin + y * raster.GetLineSz();
            for (std::int64_t x = 0; x < w; ++x) m_Columns[x * h + y] = row[x];
        }
        m_Origin = m_Columns.data(), m_XStep = h, m_YStep = 1;
    }

    // |sum| / samples along the segment between the rounded positions of b and a.
    double Score(const CChessCorner& b, const CChessCorner& a) const {
        const QelBasePoint<int> p0 = Rounded(b), p1 = Rounded(a);
        if (!m_Walkable || !Inside(p0) || !Inside(p1)) {
            // QelGetLine's own refusals and reads.
            const QelImage<QelReal> line = QelGetLine<QelReal>(m_Image, p0, p1, 0);
            const QelRect box = line.GetRoD().Rect();
            return std::fabs(QelSum<QelReal, QelReal>(line)) / (box.EndX - box.BeginX + 1);
        }
        const QelReal* first = m_Origin + (std::int64_t(p0.x) - m_Box.BeginX) * m_XStep +
                               (std::int64_t(p0.y) - m_Box.BeginY) * m_YStep;
        double sum = 0;
        std::int64_t samples = 0;
        detail::WalkLineRaster(first, m_XStep, m_YStep, p0.x, p0.y, p1.x, p1.y,
                               [&](const QelReal* v) { sum += *v, ++samples; });
        return std::fabs(sum) / static_cast<double>(samples);
    }

private:
    static QelBasePoint<int> Rounded(const CChessCorner& c) {
        return QelBasePoint<int>{NearestPixel(c.x), NearestPixel(c.y), 0, 0};
    }
    bool Inside(const QelBasePoint<int>& p) const {
        return m_Box.BeginX <= p.x && p.x <= m_Box.EndX && m_Box.BeginY <= p.y && p.y <= m_Box.EndY;
    }

    QelImage<QelReal>& m_Image;
    QelRect m_Box{};
    bool m_Walkable = false;
    std::vector<QelReal> m_Columns;
    const QelReal* m_Origin = nullptr;
    std::int64_t m_XStep = 0, m_YStep = 0;
};

void Link(CChessCorner* b, CChessCorner* right, CChessCorner* down) {
    if (right != nullptr) b->right = right, right->left = b;
    if (down != nullptr) b->down = down, down->up = b;
}

// Right and down neighbours by the mean cross derivative along the segment: a right neighbour
// runs along a horizontal edge (Gy) and must be closer than √750, a down one along a vertical
// edge (Gx), at any distance.
void LinkByEdges(CChessCorner* head, Derivatives& g) {
    const SegmentMeans across(g.gy, false), along(g.gx, true);
    for (CChessCorner* b = head; b != nullptr; b = b->next) {
        double bestRight = -1e10, bestDown = -1e10;
        CChessCorner *right = nullptr, *down = nullptr;
        for (CChessCorner* a = head; a != nullptr; a = a->next) {
            const double dx = a->x - b->x, dy = a->y - b->y, d2 = dx * dx + dy * dy;
            if (dx > 2 * std::fabs(dy) && d2 < 750) {
                const double score = across.Score(*b, *a);
                if (score > bestRight) bestRight = score, right = a;
            }
            if (dy > 0.25 * std::fabs(dx)) {
                const double score = along.Score(*b, *a);
                if (score > bestDown) bestDown = score, down = a;
            }
        }
        Link(b, bestRight > 10.0 ? right : nullptr, bestDown > 10.0 ? down : nullptr);
    }
}

bool Isolated(const CChessCorner& c) {
    return c.up == nullptr && c.down == nullptr && c.left == nullptr && c.right == nullptr;
}

// The checks made once the grid has been shown, and the filling of the calibration image.
QelImage<QelReal> Calibrate(const QelImage<QelByte>& image, ChessGridDetection& found, double dx,
                            double dy, double X0, double Y0) {
    for (const CChessCorner* c = found.corners.Head(); c != nullptr; c = c->next)
        if (Isolated(*c)) throw KvException("Vertice desconectado en %f %f", c->x, c->y);
    if (found.origin == nullptr)
        throw KvException("Image selected not valid for calibration. Please try again.");
    CChessCorner* origin = found.origin;
    origin->X = X0, origin->Y = Y0, origin->spare0 = 0, origin->spare1 = 0;
    ExtendCoords(origin, dx, dy);
    QelImage<QelReal> result(image.GetRoD(), 2, CChessCorner::Unassigned);
    for (const CChessCorner* c = found.corners.Head(); c != nullptr; c = c->next)
        if (c->right != nullptr && c->right->down != nullptr && c->down != nullptr &&
            c->down->right != nullptr)
            DrawInterpolationRect(result, *c, *c->right, *c->down, *c->down->right);
    return result;
}

const KvPoint* MarkOf(const ChessGridDetection& found) {
    return found.marked ? &found.mark : nullptr;
}

}  // namespace

void detail::DrawChessGrid(KvGraphPage* page, const CChessCorner* head, const CChessCorner* origin,
                           const ChessGridStyles& styles, const KvPoint* mark) {
    for (const CChessCorner* c = head; c != nullptr; c = c->next) {
        page->PushBack(KvGEMarker(c->x, c->y, c == origin ? styles.origin : styles.corner));
        if (c->down != nullptr)
            page->PushBack(KvGELine(c->x, c->y, c->down->x, c->down->y, styles.down, false, false));
        if (c->right != nullptr)
            page->PushBack(
                KvGELine(c->x, c->y, c->right->x, c->right->y, styles.right, false, false));
    }
    if (mark != nullptr) page->PushFront(KvGEMarker(mark->x, mark->y, styles.mark));
}

bool detail::SaddleStep(const QelImage<QelReal>& gx, const QelImage<QelReal>& gy,
                        const QelImage<QelReal>& gxx, const QelImage<QelReal>& gxy,
                        const QelImage<QelReal>& gyy, int xi, int yi, double& x, double& y) {
    const double dX = gx(xi, yi, 0, 0, 0), dY = gy(xi, yi, 0, 0, 0);
    const double dXX = gxx(xi, yi, 0, 0, 0), dXY = gxy(xi, yi, 0, 0, 0), dYY = gyy(xi, yi, 0, 0, 0);
    const double det = dXX * dYY - dXY * dXY;
    const double sx = xi + (dXY * dY - dYY * dX) / det;
    const double sy = yi + (dXY * dX - dXX * dY) / det;
    if (!std::isfinite(sx) || !std::isfinite(sy)) return false;
    x = sx, y = sy;
    return true;
}

void detail::LinkNearestCorners(CChessCorner* head) {
    for (CChessCorner* b = head; b != nullptr; b = b->next) {
        double bestRight = 1e10, bestDown = 1e10;
        CChessCorner *right = nullptr, *down = nullptr;
        for (CChessCorner* a = head; a != nullptr; a = a->next) {
            const double dx = a->x - b->x, dy = a->y - b->y, d2 = dx * dx + dy * dy;
            if (dx > 2 * std::fabs(dy) && d2 < bestRight) bestRight = d2, right = a;
            if (dy > 1.5 * std::fabs(dx) && d2 < bestDown) bestDown = d2, down = a;
        }
        Link(b, bestRight < 225.0 ? right : nullptr, bestDown < 169.0 ? down : nullptr);
    }
}

CChessCorner* detail::ChessOriginCorner(CChessCorner* head, const KvPoint& mark, double weightY) {
    double best = 1e10;
    CChessCorner* origin = nullptr;
    for (CChessCorner* c = head; c != nullptr; c = c->next) {
        const double dx = c->x - mark.x, dy = c->y - mark.y;
        if (dx < 0 && dy > 0) {
            const double d = weightY * dy * dy + dx * dx;
            if (d < best) best = d, origin = c;
        }
    }
    return origin;
}

void detail::DetectChessGrid(const QelImage<QelByte>& image, const LaserCalibrationRules& rules,
                             ChessGridDetection& found) {
    const int m = rules.margin;
    const QelImage<QelByte> norm = Normalised(image, rules);
    Derivatives g = DerivativesOf(norm, m, rules.zeroSumCurvature);
    const QelImage<QelReal> s = g.gxy * g.gxy - g.gxx * g.gyy;

    // Candidates away from the frame, whose zeros would make saddles of their own.
    const QelImage<QelBool> candidates = Candidates(norm, s, rules);
    const QelRect within = candidates.GetRoD().Rect();
    const std::vector<KvRCPointer<QelBlob>> blobs =
        QelImageBlobs(candidates.Cut(QelRect{within.BeginX + m, within.BeginY + m, 0, 0,
                                             within.EndX - m, within.EndY - m, 0, 0}),
                      QelCon8);

    QelBasePoint<int> g0{0, 0, 0, 0};
    if (rules.stripeMark) {
        found.marked = StripeMark(norm, g0);
    } else {
        g0 = RingDotMark(norm);
        found.marked = true;
    }
    if (found.marked) found.mark = KvPoint(g0.x, g0.y);

    const QelRect box = norm.GetRoD().Rect();
    for (const KvRCPointer<QelBlob>& blob : blobs) {
        const QelBasePoint<double>& centre = blob->GetGravityCenter();
        const int xi = NearestPixel(centre.x), yi = NearestPixel(centre.y);
        double x, y;
        // A step that is not finite (det = 0) gives no corner: it could never be linked.
        if (!SaddleStep(g.gx, g.gy, g.gxx, g.gxy, g.gyy, xi, yi, x, y)) continue;
        if (rules.borderTest &&
            !(box.BeginX + 3 < x && x < box.EndX - 3 && box.BeginY + 3 < y && y < box.EndY - 3))
            continue;
        found.corners.Add(x, y);
    }

    if (rules.edgeLinks)
        LinkByEdges(found.corners.Head(), g);
    else
        LinkNearestCorners(found.corners.Head());

    if (found.marked)
        found.origin = ChessOriginCorner(found.corners.Head(), found.mark, rules.originWeightY);
}

QelImage<QelReal> QelLaserCalibration(const QelImage<QelByte>& image, double dx, double dy,
                                      double X0, double Y0) {
    ChessGridDetection found;
    detail::DetectChessGrid(image, detail::LaserCalibrationWindowRules, found);
    auto book = std::make_unique<KvGraphBook>(false);
    std::unique_ptr<KvImage> background(QelImageToKvImage(image));
    KvGraphPage* page = book->NewPage("Calibration", background.get(), true, false);
    background.release();  // the page's now
    detail::DrawChessGrid(page, found.corners.Head(), found.origin,
                          *detail::LaserCalibrationWindowRules.styles, MarkOf(found));
    detail::ShowBookDetached(std::move(book), "Calibration", "Calibration", -1, -1, -1, -1, false,
                             true);
    return Calibrate(image, found, dx, dy, X0, Y0);
}

QelImage<QelReal> QelLaserCalibration(const QelImage<QelByte>& image, double dx, double dy,
                                      double X0, double Y0, KvGraphPage* page) {
    if (page == nullptr) throw KvException("QelLaserCalibration: the page is null");
    ChessGridDetection found;
    detail::DetectChessGrid(image, detail::LaserCalibrationPageRules, found);
    detail::DrawChessGrid(page, found.corners.Head(), found.origin,
                          *detail::LaserCalibrationPageRules.styles, MarkOf(found));
    return Calibrate(image, found, dx, dy, X0, Y0);
}

std::vector<CChessCorner*> detail::ClosedChessCells(CChessCorner* head) {
    const auto assigned = [](const CChessCorner* c) { return c->X != CChessCorner::Unassigned; };
    std::vector<CChessCorner*> cells;
    for (CChessCorner* c = head; c != nullptr; c = c->next) {
        if (c->right == nullptr || c->right->down == nullptr || c->down == nullptr ||
            c->down->right == nullptr || c->right->down != c->down->right)
            continue;
        if (assigned(c) && assigned(c->right) && assigned(c->down) && assigned(c->down->right))
            cells.push_back(c);
    }
    return cells;
}

bool detail::WeightedChessCorner(const QelImage<QelReal>& best, int xi, int yi, double& x,
                                 double& y) {
    double weight = 0, sx = 0, sy = 0;
    for (int j = yi - 2; j <= yi + 2; ++j)
        for (int i = xi - 2; i <= xi + 2; ++i) {
            const double v = best.GetPixel(i, j, 0, 0, 0);
            if (v > 0) weight += v, sx += v * i, sy += v * j;
        }
    if (!(weight > 0)) return false;
    x = sx / weight, y = sy / weight;
    return true;
}

namespace {

// Right and down neighbours 30 to 100 pixels away by the mean normalised cross derivative along
// the segment: a right one (Δx > 3|Δy|) along a horizontal edge (gyn), a down one
// (4Δy > |Δx|) along a vertical edge (gxn); linked when the best mean exceeds 0.3.
void LinkByNormalisedEdges(CChessCorner* head, QelImage<QelReal>& gxn, QelImage<QelReal>& gyn) {
    const SegmentMeans across(gyn, false), along(gxn, true);
    for (CChessCorner* b = head; b != nullptr; b = b->next) {
        double bestRight = -1e10, bestDown = -1e10;
        CChessCorner *right = nullptr, *down = nullptr;
        for (CChessCorner* a = head; a != nullptr; a = a->next) {
            const double dx = a->x - b->x, dy = a->y - b->y, d2 = dx * dx + dy * dy;
            if (!(900 <= d2 && d2 < 10000)) continue;
            if (dx > 3 * std::fabs(dy)) {
                const double score = across.Score(*b, *a);
                if (score > bestRight) bestRight = score, right = a;
            }
            if (4 * dy > std::fabs(dx)) {
                const double score = along.Score(*b, *a);
                if (score > bestDown) bestDown = score, down = a;
            }
        }
        Link(b, bestRight > 0.3 ? right : nullptr, bestDown > 0.3 ? down : nullptr);
    }
}

// The world coordinates of every corner turned by angle about (X0, Y0).
void TurnWorld(CChessCorner* head, double angle, double X0, double Y0) {
    const double c = std::cos(angle), s = std::sin(angle);
    double there[9] = {1, 0, X0, 0, 1, Y0, 0, 0, 1};
    double turn[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
    double back[9] = {1, 0, -X0, 0, 1, -Y0, 0, 0, 1};
    const KvMatrix t = KvMatrix(3, 3, there) * KvMatrix(3, 3, turn) * KvMatrix(3, 3, back);
    for (CChessCorner* k = head; k != nullptr; k = k->next) {
        const double X = k->X, Y = k->Y;
        k->X = t[0][0] * X + t[0][1] * Y + t[0][2];
        k->Y = t[1][0] * X + t[1][1] * Y + t[1][2];
    }
}

// The mean and largest step of world X between neighbouring calibrated pixels, along x and
// along y, on the standard output stream.
void ReportGranularity(const QelImage<QelReal>& result) {
    const QelRoDRef& rod = result.GetRoD();
    const QelRect r = rod.Rect();
    double sumX = 0, sumY = 0, maxX = 0, maxY = 0;
    std::int64_t counted = 0;
    for (int y = r.BeginY + 1; y <= r.EndY; ++y)
        for (int x = r.BeginX + 1; x <= r.EndX; ++x) {
            if (!rod.InP(x, y, 0, 0) || !rod.InP(x - 1, y, 0, 0) || !rod.InP(x, y - 1, 0, 0))
                continue;
            const double v = result(x, y, 0, 0, 0), vl = result(x - 1, y, 0, 0, 0),
                         vu = result(x, y - 1, 0, 0, 0);
            if (!(v > -1e10 && vl > -1e10 && vu > -1e10)) continue;
            ++counted;
            const double ax = std::fabs(v - vl), ay = std::fabs(v - vu);
            sumX += ax, sumY += ay;
            maxX = std::max(maxX, ax), maxY = std::max(maxY, ay);
        }
    if (counted == 0) return;
    const double n = static_cast<double>(counted);
    std::cout << "Calibration granularity: MX " << sumX / n << "mm MAX " << maxX << "mm"
              << std::endl;
    std::cout << "Calibration granularity: MY " << sumY / n << "mm MAX " << maxY << "mm"
              << std::endl;
}

// A page with its own copy of the image as background.
KvGraphPage* NewImagePage(KvGraphBook& book, const char* name, const QelGenericImage& image) {
    std::unique_ptr<KvImage> background(QelImageToKvImage(image));
    KvGraphPage* page = book.NewPage(name, background.get(), true, false);
    background.release();  // the page's now
    return page;
}

// A coordinate channel with its uncalibrated pixels raised to the smallest calibrated value,
// so that they do not take the whole contrast.
QelImage<QelReal> CoordinatePage(const QelImage<QelReal>& channel) {
    const double least = QelMin<QelReal>(QelImIf<QelReal>(channel < -1e80, 1e99, channel));
    return QelMax<QelReal>(channel, least);
}

}  // namespace

QelImage<QelReal> QelLaserCalibration2(const QelImage<QelByte>& image, double dx, double dy,
                                       double X0, double Y0, double angle, int originX,
                                       int originY) {
    auto book = std::make_unique<KvGraphBook>(false);

    const QelImage<QelReal> best = detail::ChessCornerResponse(image);
    const QelRect box = detail::ChessCornerModelBox;
    const QelImage<QelBool> contrast =
        QelDilate<QelByte>(image, box) - QelErode<QelByte>(image, box) > QelByte(32);
    const QelImage<QelBool> peak = QelPointEqual<QelReal>(QelDilateEx<QelReal>(best, box), best);
    const QelImage<QelBool> high = best > 0.8;
    const QelImage<QelBool> lm = QelLocalMax<QelReal>(best, QelCon8);
    const QelImage<QelBool> candidates = ((lm & high) & peak) & contrast;
    const std::vector<KvRCPointer<QelBlob>> blobs = QelImageBlobs(candidates, QelCon8);

    // Edge strength normalised by the largest magnitude nearby along the edge's own direction.
    const QelImage<QelReal> sobel = QelSobel<QelLong, QelByte>(image);
    const QelImage<QelReal> mag = QelNorm<QelReal>(sobel);
    QelImage<QelReal> gxn =
        sobel.Channel(0) /
        QelMax<QelReal>(QelDilateEx<QelReal>(mag, QelRect{-5, 0, 0, 0, 5, 0, 0, 0}), 100.0);
    QelImage<QelReal> gyn =
        sobel.Channel(1) /
        QelMax<QelReal>(QelDilateEx<QelReal>(mag, QelRect{0, -3, 0, 0, 0, 3, 0, 0}), 100.0);

    std::cout << "Pixel resolution to subpixel resolution" << std::endl;
    detail::ChessCornerList corners;
    const QelRect area = best.GetRoD().Rect();
    for (const KvRCPointer<QelBlob>& blob : blobs) {
        const QelBasePoint<double>& centre = blob->GetGravityCenter();
        const int xi = NearestPixel(centre.x), yi = NearestPixel(centre.y);
        if (!(area.BeginX + 2 <= xi && xi <= area.EndX - 2 && area.BeginY + 2 <= yi &&
              yi <= area.EndY - 2))
            continue;
        double x, y;
        // A window without a positive response has no mean position: no corner.
        if (detail::WeightedChessCorner(best, xi, yi, x, y)) corners.Add(x, y);
    }

    std::cout << "Create grid" << std::endl;
    LinkByNormalisedEdges(corners.Head(), gxn, gyn);

    std::cout << "Search grid origin" << std::endl;
    const bool named = originX != 0 || originY != 0;
    const KvPoint mark(originX, originY);
    CChessCorner* origin = named ? detail::ChessOriginCorner(corners.Head(), mark, 2.0) : nullptr;
    if (origin == nullptr) std::cout << "Gird origin not found" << std::endl;

    for (const CChessCorner* c = corners.Head(); c != nullptr; c = c->next)
        if (Isolated(*c))
            std::cout << "Disconnected vertex at (" << c->x << ", " << c->y << ")" << std::endl;

    if (origin != nullptr) {
        std::cout << "Asignar cordenadas reales" << std::endl;
        origin->X = X0, origin->Y = Y0, origin->spare0 = 0, origin->spare1 = 0;
        ExtendCoords(origin, dx, dy);
    }
    // Chosen before the turn, which moves the unassigned marker of corners the origin does not
    // reach.
    const std::vector<CChessCorner*> cells =
        origin != nullptr ? detail::ClosedChessCells(corners.Head()) : std::vector<CChessCorner*>{};
    TurnWorld(corners.Head(), angle, X0, Y0);

    QelImage<QelReal> result(image.GetRoD(), 2, CChessCorner::Unassigned);
    if (origin != nullptr) {
        for (const CChessCorner* c : cells)
            DrawInterpolationRect(result, *c, *c->right, *c->down, *c->down->right);
        ReportGranularity(result);
    }

    KvGraphPage* grid = NewImagePage(*book, "Calibration chess board detection", image);
    detail::DrawChessGrid(grid, corners.Head(), origin, detail::ChessGridWindowStyles,
                          named ? &mark : nullptr);
    NewImagePage(*book, "chess board", image);
    NewImagePage(*book, "chess corner detection",
                 QelOverlay<QelByte>(image, candidates, 0, 255, 0));
    NewImagePage(*book, "X calibration coordinate", CoordinatePage(result.Channel(0)));
    NewImagePage(*book, "Y calibration coordinate", CoordinatePage(result.Channel(1)));
    detail::ShowBookDetached(std::move(book), "Calibración triangulacion",
                             "Calibración triangulacion", -1, -1, -1, -1, false, true);
    return result;
}
