#include "imaging/ops/gaussian/mlsec.h"

#include <cmath>
#include <cstddef>

#include "imaging/core/convert.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/arith/additive.h"
#include "imaging/ops/arith/compare.h"
#include "imaging/ops/arith/divide.h"
#include "imaging/ops/arith/imif.h"
#include "imaging/ops/arith/multiply.h"
#include "imaging/ops/convolution/separable.h"
#include "imaging/ops/gaussian/derivative_kernels.h"
#include "imaging/ops/gaussian/gaussian_filters.h"
#include "imaging/ops/gaussian/kernels.h"
#include "imaging/ops/geometry/channels.h"
#include "imaging/ops/geometry/translate.h"
#include "imaging/ops/pointwise/sqr.h"
#include "services/exception.h"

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

// Steps shared by the two structure-tensor forms: R, and W and B for the second.
struct Measure {
    QelImage<QelReal> r, w, b;
};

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
            const std::ptrdiff_t n = QelRunPixels<QelReal>(ob, s.GetEnd1());
            const int x = s.GetX(), y = s.GetY(), z = s.GetZ(), t = s.GetT();
            const auto at = [&](const QelImage<QelReal>& im, int ch) {
                return static_cast<QelReal*>(im.GetRaster().PixelAddress(x, y, z, t, ch));
            };
            QelReal* ox = at(m.w, 0);
            QelReal* oy = at(m.w, 1);
            const QelReal *pa = at(jxx, 0), *pb = at(jyy, 0), *ps = at(jxy, 0);
            const QelReal *px = at(lx, 0), *py = at(ly, 0);
            for (std::ptrdiff_t i = 0; i < n; ++i) {
                const double a = pa[i], b = pb[i], sxy = ps[i], d = a - b;
                double wx, wy, mu;
                if (sxy != 0) {
                    const double tan = (d + std::sqrt(d * d + 4 * sxy * sxy)) * (0.5 / sxy);
                    const double norm = std::sqrt(tan * tan + 1);
                    wx = tan / norm, wy = 1 / norm;
                    const double g = wx * px[i] + wy * py[i];
                    if (g == 0)
                        wx = 0, wy = 0;
                    else if (g < 0)
                        wx = -wx, wy = -wy;
                    mu = d * d + 4 * sxy * sxy;
                } else if (a == 0 && b == 0) {
                    wx = 0, wy = 0, mu = 0;
                } else {
                    if (a > b)
                        wx = Sign(px[i]), wy = 0;
                    else
                        wx = 0, wy = Sign(py[i]);
                    mu = d * d;
                }
                ox[i] = wx, oy[i] = wy;
                ob[i] = k == 0 ? 1.0 : 1 - std::exp(mu / k);
            }
        }
    });
    // R = ((w_x(x + 1) + w_y(y + 1) - (w_x(x - 1) + w_y(y - 1))) · -0.5) · B in one pass, on
    // W's region less a pixel at each x and y side (where the translated views meet).
    m.r = QelImage<QelReal>(QelRoDDisplaceSides(m.w.GetRoD(), 1, 1, 0, 0, -1, -1, 0, 0), 1,
                            QelUndefinedPixels<QelReal>());
    const std::ptrdiff_t line = m.w.GetRaster().Displacement(0, 1, 0, 0, 0);
    const std::ptrdiff_t channel = m.w.GetRaster().Displacement(0, 0, 0, 0, 1);
    QelRunParts(m.r.GetRoD(), [&](const QelRoDRef& part) {
        for (QelGenericSweep3 s(part, m.r.GetRaster(), m.w.Channel(0).GetRaster(), m.b.GetRaster());
             s.GetStart1(); s.Next()) {
            QelReal* o = static_cast<QelReal*>(s.GetStart1());
            const std::ptrdiff_t n = QelRunPixels<QelReal>(o, s.GetEnd1());
            const QelReal* wx = static_cast<const QelReal*>(s.GetStart2());
            const QelReal* wy = wx + channel;
            const QelReal* b = static_cast<const QelReal*>(s.GetStart3());
            for (std::ptrdiff_t i = 0; i < n; ++i) {
                const double s2 = wx[i + 1] + wy[i + line];
                const double s1 = wx[i - 1] + wy[i - line];
                o[i] = ((s2 - s1) * -0.5) * b[i];
            }
        }
    });
    return m;
}

}  // namespace

QelImage<QelReal> QelMLSECST(QelImage<QelReal>& image, double sigmaD, double sigmaI, double c) {
    if (image.GetCSz() != 1) throw KvException("QelMLSECST: It only allows monochannel images");
    return Structure(image, sigmaD, sigmaI, c, 3).r;
}

QelImage<QelReal> QelMLSECST2(QelImage<QelReal>& image, double sigmaD, double sigmaI, double c) {
    if (image.GetCSz() != 1) throw KvException("QelMLSECST2: It only allows monochannel images");
    const Measure m = Structure(image, sigmaD, sigmaI, c, 4);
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
