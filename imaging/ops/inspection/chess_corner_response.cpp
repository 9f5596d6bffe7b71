// The corner models and the corner response of the second laser calibration.
#include "imaging/ops/inspection/chess_corner_response.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "imaging/core/task_pattern.h"
#include "imaging/ops/arith/abs_sign.h"
#include "imaging/ops/arith/additive.h"
#include "imaging/ops/arith/compare.h"
#include "imaging/ops/arith/divide.h"
#include "imaging/ops/arith/imif.h"
#include "imaging/ops/arith/minmax.h"
#include "imaging/ops/arith/multiply.h"
#include "imaging/ops/gaussian/corcoef.h"
#include "imaging/ops/gaussian/gaussian_filters.h"
#include "imaging/ops/geometry/channels.h"
#include "imaging/ops/geometry/symmetry.h"
#include "imaging/ops/geometry/translate.h"
#include "imaging/ops/pointwise/bitwise.h"
#include "imaging/ops/pointwise/byte_norm.h"
#include "imaging/ops/pointwise/elementary.h"
#include "imaging/ops/pointwise/maxcon.h"
#include "imaging/ops/pointwise/sqr.h"
#include "imaging/ops/stats/sums.h"
#include "services/platform/cpu.h"

QelImage<QelByte> detail::QelChessCornerModel(const QelRect& box, double theta1, double theta2) {
    const QelRoDRef rod(box);
    const QelImage<QelLong> xs = QelXsImage(rod), ys = QelYsImage(rod);
    const QelImage<QelLong>* coordinates[] = {&xs, &ys};
    const QelImage<QelReal> p = QelAppendChannels<QelLong>(2, coordinates);
    // The unit direction from the origin; the origin itself stays (0, 0).
    const QelImage<QelReal> u = p / QelMax<QelReal>(QelNorm<QelReal>(p), 0.1);
    const QelImage<QelReal> ux = u.Channel(0), uy = u.Channel(1);
    // Signed distances of the direction from the two edges.
    const QelImage<QelReal> u1 = uy * std::cos(theta1) - ux * std::sin(theta1);
    const QelImage<QelReal> u2 = uy * std::cos(theta2) - ux * std::sin(theta2);
    const QelImage<QelReal> w = u1 * u2;
    const QelImage<QelReal> s = 1.0 / (1.0 + QelExp<QelReal>(QelAbs<QelReal>(w) * -20.0)) - 0.5;
    const QelImage<QelReal> sign = QelImIf<QelReal>(w > 0.0, 1.0, -1.0);
    return QelMaxcon<QelReal>(sign * s);
}

std::vector<detail::ChessCornerAngles> detail::ChessCornerAngleList() {
    const double step = 5 * M_PI / 180;
    std::vector<ChessCornerAngles> list;
    double theta1 = -10 * M_PI / 180;
    for (int i = 0; i < 5; ++i, theta1 += step) {
        double theta2 = 35 * M_PI / 180;
        for (int j = 0; j < 23; ++j, theta2 += step) list.push_back({theta1, theta2});
    }
    return list;
}

namespace {

constexpr int Radius = 4, Side = 2 * Radius + 1, Taps = Side * Side;
// The offsets e of one half of the box: each pairs with -e, the origin on its own.
constexpr int Pairs = (Taps - 1) / 2;

// What one model contributes, as QelCorCoef computes it: the weights of the half box (the
// model's values at e, which equal those at -e) and at the origin, and for the model and its
// complement the pattern's sum times its mean and its spread.
struct ModelTerms {
    float weight[Pairs];
    float centre;
    double scaledMean, spread;
    double complementScaledMean, complementSpread;
};

void PatternTerms(const QelImage<QelByte>& pattern, double& scaledMean, double& spread) {
    const double n = pattern.GetRoD().NPixels();
    const QelImage<QelReal> reflected = detail::GaussianAsDouble(QelSymmetry(pattern));
    const double mp = QelSum<QelReal>(reflected) / n;
    spread = std::sqrt(QelSum<QelReal>(QelSqr<QelReal, QelReal>(reflected - mp)));
    scaledMean = mp * n;
}

// The terms of every model, false when one is not point-symmetric (the shared pass needs it).
bool ModelTermsOf(std::vector<ModelTerms>& terms) {
    for (const detail::ChessCornerAngles& a : detail::ChessCornerAngleList()) {
        const QelImage<QelByte> model =
            detail::QelChessCornerModel(detail::ChessCornerModelBox, a.theta1, a.theta2);
        ModelTerms t;
        int k = 0;
        for (int ey = -Radius; ey <= Radius; ++ey)
            for (int ex = -Radius; ex <= Radius; ++ex) {
                if (model(ex, ey, 0, 0, 0) != model(-ex, -ey, 0, 0, 0)) return false;
                if (ey > 0 || (ey == 0 && ex > 0)) t.weight[k++] = model(ex, ey, 0, 0, 0);
            }
        t.centre = model(0, 0, 0, 0, 0);
        PatternTerms(model, t.scaledMean, t.spread);
        PatternTerms(~model, t.complementScaledMean, t.complementSpread);
        terms.push_back(t);
    }
    return true;
}

QelImage<QelReal> ResponseByCalls(const QelImage<QelByte>& image) {
    QelImage<QelReal> best(image.GetRoD(), 1, -1.0);
    for (const detail::ChessCornerAngles& a : detail::ChessCornerAngleList()) {
        const QelImage<QelByte> model =
            detail::QelChessCornerModel(detail::ChessCornerModelBox, a.theta1, a.theta2);
        best = QelMax<QelReal>(best, QelCorCoef<QelByte>(image, model));
        best = QelMax<QelReal>(best, QelCorCoef<QelByte>(image, ~model));
    }
    return best;
}

// Pixels of a row handled together, their sums kept in registers across the taps.
constexpr int Tile = 32;

// One output row: rows[k] points at the image row y - Radius + k, each at the first output
// column less Radius; width output columns, padded to whole tiles in the work rows.
struct RowWork {
    std::vector<float> pairs;  // Pairs rows of I(p + e) + I(p - e), then the row of I(p)
    std::vector<double> mean, deviation, sum, best;
    std::int64_t stride;  // of the work rows, a whole number of tiles
};

void PrepareRow(const QelByte* const* rows, int width, RowWork& w) {
    const std::int64_t stride = w.stride;
    int k = 0;
    for (int ey = 0; ey <= Radius; ++ey)
        for (int ex = (ey == 0 ? 1 : -Radius); ex <= Radius; ++ex, ++k) {
            float* out = w.pairs.data() + k * stride;
            const QelByte* a = rows[Radius + ey] + Radius + ex;
            const QelByte* b = rows[Radius - ey] + Radius - ex;
            for (int x = 0; x < width; ++x) out[x] = float(int(a[x]) + int(b[x]));
        }
    float* centre = w.pairs.data() + Pairs * stride;
    for (int x = 0; x < width; ++x) centre[x] = rows[Radius][Radius + x];
    // Window sums of the values and their squares: integers, exact in any order.
    for (int x = 0; x < width; ++x) {
        std::int32_t s1 = 0, s2 = 0;
        for (int j = 0; j < Side; ++j)
            for (int i = 0; i < Side; ++i) {
                const std::int32_t v = rows[j][x + i];
                s1 += v, s2 += v * v;
            }
        const double n = Taps, mean = s1 / n;
        w.sum[x] = s1;
        w.mean[x] = mean;
        w.deviation[x] = std::sqrt(double(s2) - n * (mean * mean));
        w.best[x] = -1.0;
    }
}

// Every model's correlation, and its complement's, folded into the row's best.
KV_VECTOR_BODY inline void CorrelateRow(const std::vector<ModelTerms>& terms, int width,
                                        RowWork& w) {
    const std::int64_t stride = w.stride;
    const float* pairs = w.pairs.data();
    const float* centre = pairs + Pairs * stride;
    for (int x0 = 0; x0 < width; x0 += Tile) {
        double* best = w.best.data() + x0;
        const double* mean = w.mean.data() + x0;
        const double* deviation = w.deviation.data() + x0;
        const double* sum = w.sum.data() + x0;
        const int n = std::min(Tile, width - x0);
        for (const ModelTerms& t : terms) {
            // Products and sums of bytes and model values stay below 2^24: exact in float.
            float c[Tile];
            for (int j = 0; j < Tile; ++j) c[j] = t.centre * centre[x0 + j];
            for (int k = 0; k < Pairs; ++k) {
                const float wk = t.weight[k];
                const float* p = pairs + k * stride + x0;
                for (int j = 0; j < Tile; ++j) c[j] += wk * p[j];
            }
            for (int j = 0; j < n; ++j) {
                const double cm = c[j];
                const double r = detail::CorrelationCoefficient((cm - t.scaledMean * mean[j]) /
                                                                (deviation[j] * t.spread));
                double b = best[j] > r ? best[j] : r;
                const double cc = 255.0 * sum[j] - cm;
                const double rc = detail::CorrelationCoefficient(
                    (cc - t.complementScaledMean * mean[j]) / (deviation[j] * t.complementSpread));
                best[j] = b > rc ? b : rc;
            }
        }
    }
}

QelImage<QelReal> SharedResponse(const QelImage<QelByte>& image, const QelRect& in,
                                 const std::vector<ModelTerms>& terms) {
    const QelRect out{in.BeginX + Radius, in.BeginY + Radius, in.BeginZ, in.BeginT,
                      in.EndX - Radius,   in.EndY - Radius,   in.EndZ,   in.EndT};
    const QelImage<QelReal> result(QelRoDRef(out), 1, QelUndefinedPixels<QelReal>());
    const int width = out.EndX - out.BeginX + 1;
    const std::int64_t stride = (width + Tile - 1) / Tile * Tile;
    const QelRaster& source = image.GetRaster();
    const QelRaster& target = result.GetRaster();
    QelRunParts(
        result.GetRoD(),
        [&](const QelRoDRef& part) {
            // Where the region has fewer rows than the pool has parts the spare parts are
            // empty, and an empty box's rows (0 to 0) are no rows of the image.
            if (part.EmptyP()) return;
            const QelRect rows = part.Rect();
            RowWork w;
            w.stride = stride;
            w.pairs.assign((Pairs + 1) * stride, 0.0f);
            w.mean.resize(stride), w.deviation.resize(stride), w.sum.resize(stride);
            w.best.resize(stride);
            for (int y = rows.BeginY; y <= rows.EndY; ++y) {
                const QelByte* lines[Side];
                for (int k = 0; k < Side; ++k)
                    lines[k] = static_cast<const QelByte*>(
                        source.PixelAddress(in.BeginX, y - Radius + k, in.BeginZ, in.BeginT, 0));
                PrepareRow(lines, width, w);
                detail::RunVectorLoop([&]() KV_VECTOR_BODY { CorrelateRow(terms, width, w); });
                auto* o = static_cast<double*>(
                    target.PixelAddress(out.BeginX, y, in.BeginZ, in.BeginT, 0));
                std::copy(w.best.begin(), w.best.begin() + width, o);
            }
        },
        QelPartCut::Horizontal);
    return result;
}

}  // namespace

QelImage<QelReal> detail::ChessCornerResponse(const QelImage<QelByte>& image) {
    const QelRoDRef& rod = image.GetRoD();
    const QelRect in = rod.Rect();
    const bool shared = QelIsRoDRect(rod.RoD()) && image.GetCSz() == 1 && in.BeginZ == in.EndZ &&
                        in.BeginT == in.EndT && std::int64_t(in.EndX) - in.BeginX >= 2 * Radius &&
                        std::int64_t(in.EndY) - in.BeginY >= 2 * Radius;
    if (shared) {
        std::vector<ModelTerms> terms;
        if (ModelTermsOf(terms)) return SharedResponse(image, in, terms);
    }
    return ResponseByCalls(image);
}
