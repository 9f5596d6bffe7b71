#include "imaging/ops/gaussian/mlsec.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "imaging/core/convert.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/arith/additive.h"
#include "imaging/ops/arith/compare.h"
#include "imaging/ops/arith/divide.h"
#include "imaging/ops/arith/imif.h"
#include "imaging/ops/arith/multiply.h"
#include "imaging/ops/convolution/row_column_ring.h"
#include "imaging/ops/convolution/separable.h"
#include "imaging/ops/gaussian/derivative_kernels.h"
#include "imaging/ops/gaussian/folded_passes.h"
#include "imaging/ops/gaussian/gaussian_filters.h"
#include "imaging/ops/gaussian/gaussian_passes.h"
#include "imaging/ops/gaussian/kernels.h"
#include "imaging/ops/geometry/channels.h"
#include "imaging/ops/geometry/translate.h"
#include "imaging/ops/pointwise/sqr.h"
#include "services/kernel/exception.h"
#include "services/platform/cpu.h"

namespace {

// (int)(f · sigma), truncated; NaN and values beyond 32 bits by the library's truncation, so
// the kernel builders refuse them instead of an undefined conversion.
int Radius(double f, double sigma) {
    return detail::TruncateToLong(f * sigma);
}

double Sign(double v) {
    return v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0;
}

QelImage<QelReal> Separable(const QelImage<QelReal>& image, const QelImage<QelReal>& kx,
                            const QelImage<QelReal>& ky) {
    QelKernel<QelReal> kernel(kx, ky, QelImage<QelReal>(), QelImage<QelReal>());
    QelImage<QelReal> result = QelConv(image, kernel);
    kernel.ReleaseSubKernels();
    return result;
}

// The vector field w and the coherence factor B of n pixels from the smoothed tensor (jxx, jyy,
// jxy) and the gradient (lx, ly), pixel by pixel.
void FieldRow(const double* jxx, const double* jyy, const double* jxy, const double* lx,
              const double* ly, double k, double* ox, double* oy, double* ob, std::ptrdiff_t n) {
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const double a = jxx[i], b = jyy[i], sxy = jxy[i], d = a - b;
        double wx, wy, mu;
        if (sxy != 0) {
            const double tan = (d + std::sqrt(d * d + 4 * sxy * sxy)) * (0.5 / sxy);
            const double norm = std::sqrt(tan * tan + 1);
            wx = tan / norm, wy = 1 / norm;
            const double g = wx * lx[i] + wy * ly[i];
            if (g == 0)
                wx = 0, wy = 0;
            else if (g < 0)
                wx = -wx, wy = -wy;
            mu = d * d + 4 * sxy * sxy;
        } else if (a == 0 && b == 0) {
            wx = 0, wy = 0, mu = 0;
        } else {
            if (a > b)
                wx = Sign(lx[i]), wy = 0;
            else
                wx = 0, wy = Sign(ly[i]);
            mu = d * d;
        }
        ox[i] = wx, oy[i] = wy;
        // Below -40 the exponential lies under 2^-54, so 1 - exp rounds to 1 (and exp's slow
        // underflow path is skipped).
        const double q = mu / k;
        ob[i] = k == 0 || q < -40 ? 1.0 : 1 - std::exp(q);
    }
}

// R = ((w_x(x + 1) + w_y(y + 1) - (w_x(x - 1) + w_y(y - 1))) · -0.5) · B of n pixels; wx and b
// at the first pixel, above and below the rows y - 1 and y + 1 of w_y there.
void DivergenceRow(double* o, const double* wx, const double* above, const double* below,
                   const double* b, std::ptrdiff_t n) {
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const double s2 = wx[i + 1] + below[i];
        const double s1 = wx[i - 1] + above[i];
        o[i] = ((s2 - s1) * -0.5) * b[i];
    }
}

// Steps shared by the two structure-tensor forms: R, and W and B for the second.
struct Measure {
    QelImage<QelReal> r, w, b;
};

// R over W's region less a pixel at each x and y side (where the translated views meet).
QelImage<QelReal> Divergence(const QelImage<QelReal>& w, const QelImage<QelReal>& b) {
    QelImage<QelReal> r(QelRoDDisplaceSides(w.GetRoD(), 1, 1, 0, 0, -1, -1, 0, 0), 1,
                        QelUndefinedPixels<QelReal>());
    const std::ptrdiff_t line = w.GetRaster().Displacement(0, 1, 0, 0, 0);
    const std::ptrdiff_t channel = w.GetRaster().Displacement(0, 0, 0, 0, 1);
    QelRunParts(r.GetRoD(), [&](const QelRoDRef& part) {
        for (QelGenericSweep3 s(part, r.GetRaster(), w.Channel(0).GetRaster(), b.GetRaster());
             s.GetStart1(); s.Next()) {
            QelReal* o = static_cast<QelReal*>(s.GetStart1());
            const QelReal* wx = static_cast<const QelReal*>(s.GetStart2());
            const QelReal* wy = wx + channel;
            DivergenceRow(o, wx, wy - line, wy + line, static_cast<const QelReal*>(s.GetStart3()),
                          QelRunPixels<QelReal>(o, s.GetEnd1()));
        }
    });
    return r;
}

// The steps one image after the other (any region).
Measure Structure(const QelImage<QelReal>& image, double sigmaD, double sigmaI, double c,
                  int integrationFactor) {
    const int rD = Radius(4, sigmaD);
    QelImage<QelReal> lx, ly;
    {
        const QelImage<QelReal> gy = QelGaussianY(sigmaD, rD);
        const QelImage<QelReal> dx = QelGaussianX_D(sigmaD, 1, rD);
        lx = Separable(image, dx, gy);
    }
    {
        const QelImage<QelReal> dy = QelGaussianY_D(sigmaD, 1, rD);
        const QelImage<QelReal> gx = QelGaussianX(sigmaD, rD);
        ly = Separable(image, gx, dy);
    }
    // The tensor Lx·Lx, Ly·Ly, Lx·Ly as the channels of one image in one pass, then smoothed
    // together (each channel on its own: the same values as three smoothings).
    QelImage<QelReal> tensor(QelRoDIntersection(lx.GetRoD(), ly.GetRoD()), 3,
                             QelUndefinedPixels<QelReal>());
    QelRunParts(tensor.GetRoD(), [&](const QelRoDRef& part) {
        for (QelGenericSweep3 s(part, tensor.Channel(0).GetRaster(), lx.GetRaster(),
                                ly.GetRaster());
             s.GetStart1(); s.Next()) {
            QelReal* xx = static_cast<QelReal*>(s.GetStart1());
            const std::ptrdiff_t n = QelRunPixels<QelReal>(xx, s.GetEnd1());
            const std::ptrdiff_t channel = tensor.GetRaster().Displacement(0, 0, 0, 0, 1);
            QelReal* yy = xx + channel;
            QelReal* xy = yy + channel;
            const QelReal* a = static_cast<const QelReal*>(s.GetStart2());
            const QelReal* b = static_cast<const QelReal*>(s.GetStart3());
            for (std::ptrdiff_t i = 0; i < n; ++i)
                xx[i] = a[i] * a[i], yy[i] = b[i] * b[i], xy[i] = a[i] * b[i];
        }
    });
    const int rI = Radius(integrationFactor, sigmaI);
    tensor = QelGaussianSmooth(tensor, sigmaI, rI);
    const QelImage<QelReal> jxx = tensor.Channel(0), jyy = tensor.Channel(1),
                            jxy = tensor.Channel(2);
    const double k = c * (-2) * c;

    Measure m;
    m.w = QelImage<QelReal>(jxy.GetRoD(), 2, QelUndefinedPixels<QelReal>());
    m.b = QelImage<QelReal>(jxy.GetRoD(), 1, QelUndefinedPixels<QelReal>());
    // The vector field and the coherence factor, pixel by pixel (independent pixels: in parts).
    QelRunParts(jxy.GetRoD(), [&](const QelRoDRef& part) {
        for (QelGenericSweepCoords1 s(part, m.b.GetRaster()); s.GetStart1(); s.Next()) {
            QelReal* ob = static_cast<QelReal*>(s.GetStart1());
            const int x = s.GetX(), y = s.GetY(), z = s.GetZ(), t = s.GetT();
            const auto at = [&](const QelImage<QelReal>& im, int ch) {
                return static_cast<QelReal*>(im.GetRaster().PixelAddress(x, y, z, t, ch));
            };
            FieldRow(at(jxx, 0), at(jyy, 0), at(jxy, 0), at(lx, 0), at(ly, 0), k, at(m.w, 0),
                     at(m.w, 1), ob, QelRunPixels<QelReal>(ob, s.GetEnd1()));
        }
    });
    m.r = Divergence(m.w, m.b);
    return m;
}

// QelConv's two steps of a row-then-column kernel of one channel on the image: the row list,
// the column pairs (ring row displacement, weight) and the result's region.
struct ConvSteps {
    QelDisplacementValueArray<QelReal> row;
    std::vector<std::pair<int, QelReal>> column;
    QelRoDRef region;
};

bool RowColumnSteps(const QelImage<QelReal>& image, const QelImage<QelReal>& kx,
                    const QelImage<QelReal>& ky, ConvSteps& steps) {
    const QelKernel<QelReal> kernel(kx, ky, QelImage<QelReal>(), QelImage<QelReal>());
    if (kernel.GetCSz() != 1 || kernel.GetKernels().Size() != 2) return false;
    const QelSubKernel<QelReal>& rowStep = kernel.GetKernels().Front();
    const QelSubKernel<QelReal>* columnStep = nullptr;
    for (const QelSubKernel<QelReal>& s : kernel.GetKernels()) columnStep = &s;
    const QelRect a = rowStep.GetRect(), b = columnStep->GetRect();
    if (a.BeginY != 0 || a.EndY != 0 || a.BeginZ != 0 || a.EndZ != 0 || a.BeginT != 0 ||
        a.EndT != 0 || b.BeginX != 0 || b.EndX != 0 || b.BeginZ != 0 || b.EndZ != 0 ||
        b.BeginT != 0 || b.EndT != 0)
        return false;
    steps.region = columnStep->SymmetricRoD(rowStep.SymmetricRoD(image.GetRoD()));
    for (const QelKernelFactor<QelReal>& f : rowStep.GetFactors(0))
        steps.row.Put({-image.GetRaster().Displacement(f.x, f.y, f.z, f.t, 0), f.value});
    for (const QelKernelFactor<QelReal>& f : columnStep->GetFactors(0))
        steps.column.push_back({-f.y, f.value});
    return true;
}

// What the fused passes need: the two gradient convolutions, the smoothing's folded taps
// (those QelGaussianSmooth takes for the tensor) and the regions of the tensor and of W.
struct Plan {
    ConvSteps lx, ly;
    detail::FoldedTaps sx, sy;
    QelRoDRef tensor, field;
};

// Builds the kernels in the order of Structure (so the same builder refuses first); false
// where Structure's steps would take another path than a box image through the ring of the
// convolutions and the folded smoothing.
bool MakePlan(const QelImage<QelReal>& image, double sigmaD, double sigmaI, int rI, Plan& p) {
    if (!QelIsRoDRect(image.GetRoD().RoD())) return false;
    const int rD = Radius(4, sigmaD);
    bool ok;
    {
        const QelImage<QelReal> gy = QelGaussianY(sigmaD, rD);
        const QelImage<QelReal> dx = QelGaussianX_D(sigmaD, 1, rD);
        ok = RowColumnSteps(image, dx, gy, p.lx);
    }
    {
        const QelImage<QelReal> dy = QelGaussianY_D(sigmaD, 1, rD);
        const QelImage<QelReal> gx = QelGaussianX(sigmaD, rD);
        ok = RowColumnSteps(image, gx, dy, p.ly) && ok;
    }
    if (!ok || detail::GaussianZeroSigma(sigmaI)) return false;
    p.tensor = QelRoDIntersection(p.lx.region, p.ly.region);
    if (p.tensor.EmptyP() || !QelIsRoDRect(p.tensor.RoD())) return false;
    const QelRect t = p.tensor.Rect();
    if (std::int64_t(t.EndX) - t.BeginX + 1 < 2 || std::int64_t(t.EndY) - t.BeginY + 1 < 2)
        return false;
    const QelImage<QelReal> ky = QelGaussianY(sigmaI, rI);
    const QelImage<QelReal> kx = QelGaussianX(sigmaI, rI);
    const QelKernel<QelReal> kernel(kx, ky, QelImage<QelReal>(), QelImage<QelReal>());
    if (kernel.GetKernels().Size() != 2) return false;
    const QelSubKernel<QelReal>& rowStep = kernel.GetKernels().Front();
    const QelSubKernel<QelReal>* columnStep = nullptr;
    for (const QelSubKernel<QelReal>& s : kernel.GetKernels()) columnStep = &s;
    if (rowStep.GetCSz() != 1 || columnStep->GetCSz() != 1) return false;
    const std::optional<detail::FoldedTaps> x = detail::FoldTaps(rowStep, false);
    const std::optional<detail::FoldedTaps> y = detail::FoldTaps(*columnStep, true);
    if (!x || !y) return false;
    p.sx = *x, p.sy = *y;
    p.field = columnStep->SymmetricRoD(rowStep.SymmetricRoD(p.tensor));
    return !p.field.EmptyP();
}

// The steps up to W and B fused into row passes over one band of W, rows in increasing order:
// each W row comes from the smoothing's rings of tensor rows, each tensor row from the rings
// of the two gradient convolutions. Every value is computed as the whole-image steps compute it
// (the same terms in the same order), with no image between the steps.
class FieldBand {
public:
    // W's columns bx..ex.
    FieldBand(const QelImage<QelReal>& image, const Plan& plan, int bx, int ex)
        : m_Plan(plan),
          m_Rx(plan.sx.reach),
          m_Ry(plan.sy.reach),
          m_W(static_cast<std::ptrdiff_t>(ex) - bx + 1),
          m_TW(m_W + 2 * m_Rx),
          m_Lx(image, plan.lx.row, plan.lx.column, bx - m_Rx, ex + m_Rx),
          m_Ly(image, plan.ly.row, plan.ly.column, bx - m_Rx, ex + m_Rx),
          m_Gradient(static_cast<std::size_t>(2 * (m_Ry + 1) * m_TW)),
          m_Products(static_cast<std::size_t>(3 * m_TW)),
          m_Ring(static_cast<std::size_t>(3 * (2 * m_Ry + 1) * m_W)),
          m_Smooth(static_cast<std::size_t>(3 * m_W)),
          m_Before(std::max(plan.sx.distance.size(), plan.sy.distance.size())),
          m_After(m_Before.size()) {}

    // A new plane whose first W row is firstY.
    void Start(int z, int t, int firstY) {
        m_Lx.Start(0, z, t, firstY - m_Ry);
        m_Ly.Start(0, z, t, firstY - m_Ry);
        m_First = m_Done = firstY - m_Ry;
    }

    // W row y (w_x, w_y) and B row y, each m_W pixels.
    template <std::ptrdiff_t Block>
    KV_VECTOR_BODY void Row(int y, double k, double* wx, double* wy, double* b) {
        for (; m_Done <= y + m_Ry; ++m_Done) {
            double* gx = Gradient(m_Done, 0);
            double* gy = Gradient(m_Done, 1);
            m_Lx.Row(m_Done, gx);
            m_Ly.Row(m_Done, gy);
            double* xx = m_Products.data();
            double* yy = xx + m_TW;
            double* xy = yy + m_TW;
            for (std::ptrdiff_t i = 0; i < m_TW; ++i)
                xx[i] = gx[i] * gx[i], yy[i] = gy[i] * gy[i], xy[i] = gx[i] * gy[i];
            for (int c = 0; c < 3; ++c) {
                const double* centre = m_Products.data() + c * m_TW + m_Rx;
                for (std::size_t j = 0; j < m_Plan.sx.distance.size(); ++j)
                    m_Before[j] = centre - m_Plan.sx.distance[j],
                    m_After[j] = centre + m_Plan.sx.distance[j];
                Pass<Block>(m_Plan.sx, Slot(c, m_Done), {centre, m_Before.data(), m_After.data()});
            }
        }
        for (int c = 0; c < 3; ++c) {
            for (std::size_t j = 0; j < m_Plan.sy.distance.size(); ++j)
                m_Before[j] = Slot(c, y - m_Plan.sy.distance[j]),
                m_After[j] = Slot(c, y + m_Plan.sy.distance[j]);
            Pass<Block>(m_Plan.sy, m_Smooth.data() + c * m_W,
                        {Slot(c, y), m_Before.data(), m_After.data()});
        }
        const double* s = m_Smooth.data();
        FieldRow(s, s + m_W, s + 2 * m_W, Gradient(y, 0) + m_Rx, Gradient(y, 1) + m_Rx, k, wx, wy,
                 b, m_W);
    }

private:
    template <std::ptrdiff_t Block>
    KV_VECTOR_BODY void Pass(const detail::FoldedTaps& taps, double* out,
                             const detail::FoldedRows& rows) {
        detail::FoldedPass(out, rows, taps, m_W);
    }

    // Gradient row (component c) and tensor ring row (channel c) of an input row.
    double* Gradient(int row, int c) {
        return m_Gradient.data() +
               (static_cast<std::ptrdiff_t>(row - m_First) % (m_Ry + 1) * 2 + c) * m_TW;
    }
    double* Slot(int c, int row) {
        const std::ptrdiff_t rows = 2 * m_Ry + 1;
        return m_Ring.data() + (c * rows + static_cast<std::ptrdiff_t>(row - m_First) % rows) * m_W;
    }

    const Plan& m_Plan;
    std::ptrdiff_t m_Rx, m_Ry, m_W, m_TW;
    detail::RowColumnRing<QelReal, QelReal> m_Lx, m_Ly;
    std::vector<double> m_Gradient, m_Products, m_Ring, m_Smooth;
    std::vector<const double*> m_Before, m_After;
    int m_First = 0, m_Done = 0;
};

// Runs body<Block> in the build the processor takes.
template <class Body>
void RunInChosenBuild(const Body& body) {
    if (detail::VectorBuildP(detail::VectorBuild::Wide)) {
#if defined(__x86_64__)
        detail::RunWideVectorLoop([&]()
                                      KV_VECTOR_BODY { body(std::integral_constant<int, 32>{}); });
        return;
#endif
    }
    body(std::integral_constant<int, 8>{});
}

// W and B over the plan's region in bands.
void FusedField(const QelImage<QelReal>& image, const Plan& plan, double k, Measure& m) {
    m.w = QelImage<QelReal>(plan.field, 2, QelUndefinedPixels<QelReal>());
    m.b = QelImage<QelReal>(plan.field, 1, QelUndefinedPixels<QelReal>());
    const QelRaster& w = m.w.GetRaster();
    const QelRaster& b = m.b.GetRaster();
    QelRunParts(plan.field, [&](const QelRoDRef& part) {
        if (part.EmptyP()) return;
        const QelRect p = part.Rect();
        FieldBand band(image, plan, p.BeginX, p.EndX);
        RunInChosenBuild([&](auto block) KV_VECTOR_BODY {
            for (int t = p.BeginT; t <= p.EndT; ++t)
                for (int z = p.BeginZ; z <= p.EndZ; ++z) {
                    band.Start(z, t, p.BeginY);
                    for (int y = p.BeginY; y <= p.EndY; ++y)
                        band.template Row<decltype(block)::value>(
                            y, k, static_cast<double*>(w.PixelAddress(p.BeginX, y, z, t, 0)),
                            static_cast<double*>(w.PixelAddress(p.BeginX, y, z, t, 1)),
                            static_cast<double*>(b.PixelAddress(p.BeginX, y, z, t, 0)));
                }
        });
    });
}

// R alone: W and B of the rows a band of R needs go through a ring of three rows.
QelImage<QelReal> FusedMeasure(const QelImage<QelReal>& image, const Plan& plan, double k) {
    QelImage<QelReal> r(QelRoDDisplaceSides(plan.field, 1, 1, 0, 0, -1, -1, 0, 0), 1,
                        QelUndefinedPixels<QelReal>());
    if (r.GetRoD().EmptyP()) return r;
    const QelRaster& out = r.GetRaster();
    QelRunParts(r.GetRoD(), [&](const QelRoDRef& part) {
        if (part.EmptyP()) return;
        const QelRect p = part.Rect();
        FieldBand band(image, plan, p.BeginX - 1, p.EndX + 1);
        const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(p.EndX) - p.BeginX + 1;
        const std::ptrdiff_t w = n + 2;
        std::vector<double> rows(static_cast<std::size_t>(9 * w));
        // Row y's w_x, w_y and B, each from W's column BeginX - 1.
        const auto slot = [&](int y, int c) {
            return rows.data() + (static_cast<std::ptrdiff_t>(y - p.BeginY + 1) % 3 * 3 + c) * w;
        };
        RunInChosenBuild([&](auto block) KV_VECTOR_BODY {
            for (int t = p.BeginT; t <= p.EndT; ++t)
                for (int z = p.BeginZ; z <= p.EndZ; ++z) {
                    band.Start(z, t, p.BeginY - 1);
                    for (int y = p.BeginY - 1; y <= p.EndY + 1; ++y) {
                        band.template Row<decltype(block)::value>(y, k, slot(y, 0), slot(y, 1),
                                                                  slot(y, 2));
                        if (y < p.BeginY + 1) continue;
                        DivergenceRow(
                            static_cast<double*>(out.PixelAddress(p.BeginX, y - 1, z, t, 0)),
                            slot(y - 1, 0) + 1, slot(y - 2, 1) + 1, slot(y, 1) + 1,
                            slot(y - 1, 2) + 1, n);
                    }
                }
        });
    });
    return r;
}

}  // namespace

QelImage<QelReal> QelMLSECST(QelImage<QelReal>& image, double sigmaD, double sigmaI, double c) {
    if (image.GetCSz() != 1) throw KvException("QelMLSECST: It only allows monochannel images");
    Plan plan;
    if (MakePlan(image, sigmaD, sigmaI, Radius(3, sigmaI), plan))
        return FusedMeasure(image, plan, c * (-2) * c);
    return Structure(image, sigmaD, sigmaI, c, 3).r;
}

QelImage<QelReal> QelMLSECST2(QelImage<QelReal>& image, double sigmaD, double sigmaI, double c) {
    if (image.GetCSz() != 1) throw KvException("QelMLSECST2: It only allows monochannel images");
    Plan plan;
    Measure m;
    if (MakePlan(image, sigmaD, sigmaI, Radius(4, sigmaI), plan)) {
        FusedField(image, plan, c * (-2) * c, m);
        m.r = Divergence(m.w, m.b);
    } else {
        m = Structure(image, sigmaD, sigmaI, c, 4);
    }
    const QelImage<QelReal>* parts[] = {&m.r, &m.w, &m.b};
    return QelAppendChannels(3, parts);
}

QelImage<QelReal> QelMLSECST_MatLab(QelImage<QelReal>& image, double sigmaD, double sigmaI) {
    const QelImage<QelReal> s = QelGaussianSmoothEx(image, sigmaD, 0);
    const QelImage<QelReal> gx = QelTranslate(s, -1, 0, 0, 0) - QelTranslate(s, 1, 0, 0, 0);
    const QelImage<QelReal> gy = QelTranslate(s, 0, -1, 0, 0) - QelTranslate(s, 0, 1, 0, 0);
    QelImage<QelReal> jxx = QelSqr<QelReal>(gx);
    QelImage<QelReal> jyy = QelSqr<QelReal>(gy);
    QelImage<QelReal> jxy = gx * gy;
    jxx = QelGaussianSmoothEx(jxx, sigmaI, 0);
    jyy = QelGaussianSmoothEx(jyy, sigmaI, 0);
    jxy = QelGaussianSmoothEx(jxy, sigmaI, 0);
    const QelImage<QelReal> d = jxx - jyy;
    const QelImage<QelReal> root = QelSqrt(QelSqr<QelReal>(d) + 4.0 * QelSqr<QelReal>(jxy));
    const QelImage<QelReal> den =
        2.0 * jxy + static_cast<QelImage<QelReal>>(QelPointEqual(jxy, 0.0));
    const QelImage<QelReal> t = (d + root) / den;
    const QelImage<QelReal> n = QelSqrt(QelSqr<QelReal>(t) + 1.0);
    QelImage<QelReal> wx = t / n;
    QelImage<QelReal> wy = 1.0 / n;
    const QelImage<QelBool> pos = (gx * wx + gy * wy) > 0.0;
    wx = QelImIf(pos, wx, -wx);
    wy = QelImIf(pos, wy, -wy);
    const QelImage<QelReal> up = QelTranslate(wy, 0, 1, 0, 0);
    const QelImage<QelReal> right = QelTranslate(wx, 1, 0, 0, 0);
    const QelImage<QelReal> down = QelTranslate(wy, 0, -1, 0, 0);
    const QelImage<QelReal> left = QelTranslate(wx, -1, 0, 0, 0);
    return ((left + down) - (right + up)) * -0.5;
}
