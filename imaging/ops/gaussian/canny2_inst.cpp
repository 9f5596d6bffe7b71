// Non-maximum suppression and the Canny detectors, every exported pixel type.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "imaging/core/convert.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/convolution/conv.h"
#include "imaging/ops/gaussian/canny2.h"
#include "imaging/ops/gaussian/canny2_hysteresis.h"
#include "imaging/ops/gaussian/canny_suppress_kernels.h"
#include "imaging/ops/gaussian/gaussian_filters.h"
#include "imaging/ops/gaussian/gradient.h"
#include "imaging/ops/gaussian/kernels.h"
#include "imaging/ops/pointwise/byte_norm.h"
#include "imaging/ops/watershed/thresholds.h"
#include "services/kernel/exception.h"
#include "services/platform/cpu.h"

namespace {

enum class Family { One, Two, Three };

// The smallest of three module values, the first kept on ties.
template <class T>
T Least(T a, T b, T c) {
    T m = a;
    if (b < m) m = b;
    if (c < m) m = c;
    return m;
}

// Kept when behind <= m and ahead <= m, not both equal to m.
template <class T>
bool Passes(T behind, T ahead, T m) {
    return (ahead < m && behind <= m) || (ahead == m && behind < m);
}

template <Family F, class T>
QelImage<QelBool> Suppress(const char* name, const QelImage<T>& gradient, const QelImage<T>& module,
                           T threshold) {
    if (gradient.GetCSz() != 2)
        throw KvException("%s: gradient image don't have two channels", name);
    if (module.GetCSz() != 1) throw KvException("%s: module image don't have one channel", name);
    const QelRoDRef region = QelRoDDisplaceSides(
        QelRoDIntersection(gradient.GetRoD(), module.GetRoD()), 1, 1, 0, 0, -1, -1, 0, 0);
    const QelImage<QelBool> result(region, 1, QelUndefinedPixels<QelBool>());
    const std::int64_t line = module.GetRaster().GetLineSz();
    const std::int64_t plane = gradient.GetRaster().GetChannelSz();
    // Each pixel reads only its 3x3 window: the cut changes nothing.
    QelRunCutIndependentParts(region, [&](const QelRoDRef& part) {
        for (QelGenericSweep3 s(part, module.GetRaster(), gradient.GetRaster(), result.GetRaster());
             s.GetStart1(); s.Next()) {
            const T* mp = static_cast<const T*>(s.GetStart1());
            const T* g = static_cast<const T*>(s.GetStart2());
            auto* o = static_cast<unsigned char*>(s.GetStart3());
            const std::ptrdiff_t n = QelRunPixels<T>(mp, s.GetEnd1());
            for (std::ptrdiff_t k = 0; k < n; ++k, ++mp, ++g) {
                const T m = *mp;
                const double gx = static_cast<double>(g[0]), gy = static_cast<double>(g[plane]);
                const double a = std::fabs(gx), b = std::fabs(gy);
                // The ahead neighbour A; B is its mirror through p, and so are the groups' outer
                // members (b1, b2 behind, -b1, -b2 ahead). Chosen without branches: the sector
                // changes from pixel to pixel.
                const bool horizontal = b <= 0.41421356237309503 * a;
                const bool vertical = b > 2.414213562373095 * a;
                const bool same = (gx > 0) == (gy > 0);
                const std::int64_t oa = horizontal ? 1
                                        : vertical ? line
                                        : same     ? line + 1
                                                   : 1 - line;
                const T behind = mp[-oa], ahead = mp[oa];
                bool keep;
                if constexpr (F == Family::One) {
                    keep = !(behind > m) & !(ahead >= m);
                } else {
                    const std::int64_t b1 = horizontal ? -line - 1
                                            : vertical ? -line - 1
                                            : same     ? -line
                                                       : -1;
                    const std::int64_t b2 = horizontal ? line - 1
                                            : vertical ? -line + 1
                                            : same     ? -1
                                                       : line;
                    const T mb = Least(behind, mp[b1], mp[b2]);
                    const T ma = Least(ahead, mp[-b1], mp[-b2]);
                    if constexpr (F == Family::Two)
                        keep = Passes(mb, ma, m);
                    else
                        keep = Passes(mb, ahead, m) || Passes(behind, ma, m);
                }
                o[k] = keep & (m >= threshold);
            }
        }
    });
    return result;
}

// QelCanny's suppression at low and its seeds at high in one pass over the double gradient,
// without a module image: the module gx² + gy² of a pixel and of its neighbours is formed where it
// is read, as QelSqrNorm forms it, and the thresholds are compared as QelSuppressNonMaxima and
// QelThr compare them. The seeds are kept only among the candidates: the reconstruction caps its
// marker by the candidates, so seeds elsewhere never counted. The gradient has two channels:
// QelSobel refuses any other input than one channel. Both maps come in the hysteresis' framed
// layout, their frames false (an empty region gives plain empty images).
struct CannyEdges {
    QelImage<QelBool> candidates, seeds;
};

CannyEdges CannySuppress(const QelImage<QelReal>& gradient, double low, double high) {
    const QelRoDRef region = QelRoDDisplaceSides(gradient.GetRoD(), 1, 1, 0, 0, -1, -1, 0, 0);
    if (region.EmptyP())
        return {QelImage<QelBool>(region, 1, QelUndefinedPixels<QelBool>()),
                QelImage<QelBool>(region, 1, QelUndefinedPixels<QelBool>())};
    CannyEdges out{QelImage<QelBool>(region, detail::CannyFrame, 1, QelUndefinedPixels<QelBool>()),
                   QelImage<QelBool>(region, detail::CannyFrame, 1, QelUndefinedPixels<QelBool>())};
    region.RoD().DrawOutFrame(out.candidates, detail::CannyFrame, false);
    region.RoD().DrawOutFrame(out.seeds, detail::CannyFrame, false);
    const std::ptrdiff_t line = gradient.GetRaster().GetLineSz();
    const std::ptrdiff_t plane = gradient.GetRaster().GetChannelSz();
    // The sweep runs over gx; gy lies one channel plane further.
    const QelRaster gxPlane(gradient.GetRaster(), 0, 1);
    const detail::VectorBuild build = detail::ChosenVectorBuild();
    // Each pixel from its own 3x3 window, the wide kernels bit for bit as the portable loop
    // wherever a run starts: the cut changes nothing.
    QelRunCutIndependentParts(region, [&](const QelRoDRef& part) {
        // Locals: the byte stores below could otherwise alias the captured values.
        const std::ptrdiff_t ln = line, pl = plane;
        const double lo = low, hi = high;
        for (QelGenericSweep3 s(part, gxPlane, out.candidates.GetRaster(), out.seeds.GetRaster());
             s.GetStart1(); s.Next()) {
            const double* __restrict g = static_cast<const double*>(s.GetStart1());
            auto* __restrict c = static_cast<unsigned char*>(s.GetStart2());
            auto* __restrict e = static_cast<unsigned char*>(s.GetStart3());
            const std::ptrdiff_t n = QelRunPixels<QelReal>(g, s.GetEnd1());
            const auto module = [pl](const double* q) { return q[0] * q[0] + q[pl] * q[pl]; };
            std::ptrdiff_t k = 0;
            if (build == detail::VectorBuild::Widest)
                k = detail::avx512::CannySuppressRun(g, c, e, n, ln, pl, lo, hi);
            else if (build == detail::VectorBuild::Wide)
                k = detail::avx2::CannySuppressRun(g, c, e, n, ln, pl, lo, hi);
            for (; k < n; ++k) {
                const double gx = g[k], gy = g[k + pl];
                const double m = gx * gx + gy * gy;
                const double a = std::fabs(gx), b = std::fabs(gy);
                // The ahead neighbour's offset (the one behind is its mirror) by arithmetic, not
                // branches: the sector changes from pixel to pixel and would be mispredicted.
                const std::ptrdiff_t horizontal = b <= 0.41421356237309503 * a;
                const std::ptrdiff_t vertical = b > 2.414213562373095 * a;
                const std::ptrdiff_t same = (gx > 0) == (gy > 0);
                const std::ptrdiff_t diagonal = 1 - ln + same * 2 * ln;  // line + 1 or 1 - line
                std::ptrdiff_t oa = diagonal + vertical * (ln - diagonal);
                oa += horizontal * (1 - oa);
                const bool keep =
                    !(module(g + k - oa) > m) & !(module(g + k + oa) >= m) & (m >= lo);
                c[k] = keep;
                e[k] = keep & (m >= hi);
            }
        }
    });
    return out;
}

}  // namespace

template <QelPixelOf<QelSuppressPixels> T>
QelImage<QelBool> QelSuppressNonMaxima(const QelImage<T>& gradient, const QelImage<T>& module,
                                       T threshold) {
    return Suppress<Family::One>("QelSuppressNonMaxima", gradient, module, threshold);
}

template <QelPixelOf<QelSuppressPixels> T>
QelImage<QelBool> QelSuppressNonMaxima2(const QelImage<T>& gradient, const QelImage<T>& module,
                                        T threshold) {
    return Suppress<Family::Two>("QelSuppressNonMaxima2", gradient, module, threshold);
}

template <QelPixelOf<QelSuppressPixels> T>
QelImage<QelBool> QelSuppressNonMaxima3(const QelImage<T>& gradient, const QelImage<T>& module,
                                        T threshold) {
    return Suppress<Family::Three>("QelSuppressNonMaxima3", gradient, module, threshold);
}

template <QelPixelOf<QelSuppressPixels> T>
QelImage<QelBool> QelSuppressNonMaximaMA(const QelImage<T>& module, const QelImage<QelByte>& angle,
                                         T threshold) {
    if (module.GetCSz() != 1)
        throw KvException("QelSuppressNonMaximaMA: module image don't have one channel");
    if (angle.GetCSz() != 1)
        throw KvException("QelSuppressNonMaximaMA: angle image don't have one channel");
    const QelRoDRef region = QelRoDDisplaceSides(
        QelRoDIntersection(module.GetRoD(), angle.GetRoD()), 1, 1, 0, 0, -1, -1, 0, 0);
    const QelImage<QelBool> result(region, 1, QelUndefinedPixels<QelBool>());
    const std::int64_t line = module.GetRaster().GetLineSz();
    for (QelGenericSweep3 s(region, module.GetRaster(), angle.GetRaster(), result.GetRaster());
         s.GetStart1(); s.Next()) {
        const T* mp = static_cast<const T*>(s.GetStart1());
        const QelByte* code = static_cast<const QelByte*>(s.GetStart2());
        auto* o = static_cast<unsigned char*>(s.GetStart3());
        const std::ptrdiff_t n = QelRunPixels<T>(mp, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k, ++mp) {
            const T m = *mp;
            o[k] = 0;
            if (!(m >= threshold)) continue;
            std::int64_t d;
            switch (code[k]) {
                case 1:
                case 16:
                    d = 1;
                    break;
                case 2:
                case 32:
                    d = line + 1;
                    break;
                case 4:
                case 64:
                    d = line;
                    break;
                case 8:
                case 128:
                    d = line - 1;
                    break;
                default:
                    KvVerifyFun("0", "canny2", 76, nullptr);
                    continue;
            }
            o[k] = !(mp[-d] >= m) && !(mp[d] >= m);
        }
    }
    return result;
}

template <QelPixelOf<QelSuppressPixels> T>
QelImage<QelBool> QelCanny(const QelImage<T>& image, double sigma, double low, double high) {
    CannyEdges edges = CannySuppress(QelSobel<QelReal, QelReal>(QelGaussianSmooth(image, sigma, 0)),
                                     low * low, high * high);
    return detail::CannyHysteresisFramed(std::move(edges.seeds), edges.candidates);
}

template <QelPixelOf<QelFastCannyPixels> T>
QelImage<QelBool> QelFastCanny(const QelImage<T>& image, double sigma, double low, double high) {
    const int n = detail::TruncateToLong(sigma * 10.0);
    QelImage<QelLong> gradient;
    {
        const QelImage<QelLong> ky = QelGaussianIntY(sigma, n);
        const QelImage<QelLong> kx = QelGaussianIntX(sigma, n);
        gradient = QelSobel<QelLong, QelLong>(QelConv(QelConv(image, kx), ky));
    }
    const QelImage<QelLong> module = QelNormL1<QelLong, QelLong>(gradient);
    const double s =
        static_cast<QelLong>(static_cast<std::uint32_t>(n) * static_cast<std::uint32_t>(n));
    const QelLong lowT = detail::TruncateToLong(s * low);
    const QelLong highT = detail::TruncateToLong(s * high);
    const QelImage<QelBool> candidates = QelSuppressNonMaxima(gradient, module, lowT);
    gradient = QelImage<QelLong>();
    return detail::CannyHysteresis(QelThr(module, highT), candidates);
}

#define QEL_INSTANTIATE_SUPPRESS(T)                                                              \
    template QelImage<QelBool> QelSuppressNonMaxima(const QelImage<T>&, const QelImage<T>&, T);  \
    template QelImage<QelBool> QelSuppressNonMaxima2(const QelImage<T>&, const QelImage<T>&, T); \
    template QelImage<QelBool> QelSuppressNonMaxima3(const QelImage<T>&, const QelImage<T>&, T); \
    template QelImage<QelBool> QelSuppressNonMaximaMA(const QelImage<T>&,                        \
                                                      const QelImage<QelByte>&, T);              \
    template QelImage<QelBool> QelCanny(const QelImage<T>&, double, double, double);
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_SUPPRESS, QEL_SUPPRESS_PIXELS)
#define QEL_INSTANTIATE_FAST_CANNY(T) \
    template QelImage<QelBool> QelFastCanny(const QelImage<T>&, double, double, double);
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_FAST_CANNY, QEL_FAST_CANNY_PIXELS)
