#include "imaging/ops/gaussian/gaussian_grad.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "imaging/core/displacement.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/convolution/row_column_ring.h"
#include "imaging/ops/gaussian/derivative_kernels.h"
#include "imaging/ops/gaussian/kernels.h"
#include "services/kernel/exception.h"

namespace {

// A column kernel's column step: (row displacement -j, weight) of its usable samples in
// increasing j, after the displacement builder has checked that there is one.
std::vector<std::pair<int, QelReal>> ColumnStep(const QelImage<QelReal>& kernel,
                                                const QelRaster& raster) {
    QelDisplacementValueArray<QelReal> check;
    check.SymmetricFromNonZeroPixels(raster, kernel);
    std::vector<std::pair<int, QelReal>> column;
    const QelRoDRef& r = kernel.GetRoD();
    for (int j = r.BeginY(); j <= r.EndY(); ++j) {
        const QelReal w = kernel(0, j, 0, 0, 0);
        if (w != 0 && w == w) column.push_back({-j, w});
    }
    return column;
}

// Both components over the result's region in parts: per part, two rings of x-pass rows (DX and
// GX) feeding the y passes (GY and DY); module gives sqrt(gx · gx + gy · gy). Each pixel gets
// its terms in list order whatever its part (the rings' rows are the same row passes), so the
// cut changes nothing; a part recomputes the 2r ring rows above it, so parts on the pool are at
// least 4r rows (a small share of halo) and the calling thread runs one.
template <class T>
QelImage<QelReal> Gradient(const QelImage<T>& image, double sigma, int radius, bool module,
                           const char* message) {
    if (image.GetCSz() != 1) throw KvException("%s", message);
    const QelImage<QelReal> dx = QelGaussianX_D(sigma, 1, radius);
    const QelImage<QelReal> gx = QelGaussianX(sigma, radius);
    const QelImage<QelReal> dy = QelGaussianY_D(sigma, 1, radius);
    const QelImage<QelReal> gy = QelGaussianY(sigma, radius);
    const int r = dx.GetRoD().EndX();
    const QelRoDRef region = QelRoDDisplaceSides(image.GetRoD(), r, r, 0, 0, -r, -r, 0, 0);
    QelImage<QelReal> result(region, module ? 1 : 2, QelUndefinedPixels<QelReal>());
    // The four passes' weights, in pass order.
    QelDisplacementValueArray<QelReal> dxList, gxList;
    dxList.SymmetricFromNonZeroPixels(image.GetRaster(), dx);
    const auto gyColumn = ColumnStep(gy, image.GetRaster());
    gxList.SymmetricFromNonZeroPixels(image.GetRaster(), gx);
    const auto dyColumn = ColumnStep(dy, image.GetRaster());
    if (region.EmptyP()) return result;
    const QelRaster& out = result.GetRaster();
    const auto band = [&](const QelRoDRef& part) {
        if (part.EmptyP()) return;
        const QelRect p = part.Rect();
        detail::RowColumnRing<QelReal, T> first(image, dxList, gyColumn, p.BeginX, p.EndX);
        detail::RowColumnRing<QelReal, T> second(image, gxList, dyColumn, p.BeginX, p.EndX);
        const std::ptrdiff_t w = first.Width();
        std::vector<QelReal> a(module ? w : 0), b(module ? w : 0);
        for (int t = p.BeginT; t <= p.EndT; ++t)
            for (int z = p.BeginZ; z <= p.EndZ; ++z) {
                first.Start(0, z, t, p.BeginY);
                second.Start(0, z, t, p.BeginY);
                for (int y = p.BeginY; y <= p.EndY; ++y) {
                    if (!module) {
                        first.Row(y, static_cast<QelReal*>(out.PixelAddress(p.BeginX, y, z, t, 0)));
                        second.Row(y,
                                   static_cast<QelReal*>(out.PixelAddress(p.BeginX, y, z, t, 1)));
                        continue;
                    }
                    first.Row(y, a.data());
                    second.Row(y, b.data());
                    QelReal* o = static_cast<QelReal*>(out.PixelAddress(p.BeginX, y, z, t, 0));
                    for (std::ptrdiff_t i = 0; i < w; ++i)
                        o[i] = std::sqrt(a[i] * a[i] + b[i] * b[i]);
                }
            }
    };
    QelRunCutIndependentParts(region, band, QelPartCut::Part, 4 * std::max(r, 1));
    return result;
}

}  // namespace

template <QelPixelOf<QelGaussianFilterPixels> T>
QelImage<QelReal> QelGaussianGrad(const QelImage<T>& image, double sigma, int radius) {
    return Gradient(image, sigma, radius, false,
                    "QelGaussianGrad: It only allows monochannel images");
}

template <QelPixelOf<QelGaussianFilterPixels> T>
QelImage<QelReal> QelGaussianGradModule(const QelImage<T>& image, double sigma, int radius) {
    return Gradient(image, sigma, radius, true,
                    "QelGaussianGradModule: It only allows monochannel images");
}

#define QEL_INSTANTIATE_GAUSSIAN_GRAD(T)                                         \
    template QelImage<QelReal> QelGaussianGrad(const QelImage<T>&, double, int); \
    template QelImage<QelReal> QelGaussianGradModule(const QelImage<T>&, double, int);
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_GAUSSIAN_GRAD, QEL_GAUSSIAN_FILTER_PIXELS)
