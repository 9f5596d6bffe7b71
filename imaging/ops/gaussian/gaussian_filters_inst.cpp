#include "imaging/ops/gaussian/gaussian_filters.h"

#include <cstdint>

#include "imaging/ops/convolution/conv.h"
#include "imaging/ops/convolution/separable.h"
#include "imaging/ops/gaussian/derivative_kernels.h"
#include "imaging/ops/gaussian/kernels.h"

namespace {

bool ZeroSigma(double sigma) {
    return !(sigma < 0 || sigma > 0);
}

// Both passes, the y kernel built first; makeX or makeY null skips that axis.
template <class T, class MakeX, class MakeY>
QelImage<QelReal> Passes(const QelImage<T>& image, bool runX, bool runY, const MakeX& makeX,
                         const MakeY& makeY) {
    if (runX && runY) {
        const QelImage<QelReal> ky = makeY();
        const QelImage<QelReal> kx = makeX();
        // One separable kernel: both passes in one task over a ring of rows, the same terms
        // in the same order as the two convolutions.
        return QelConv(image, QelKernel<QelReal>(kx, ky, QelImage<QelReal>(), QelImage<QelReal>()));
    }
    if (runX) return QelConv(image, makeX());
    return QelConv(image, makeY());
}

template <class T, class MakeX, class MakeY>
QelImage<QelReal> OneSigma(const QelImage<T>& image, const MakeX& makeX, const MakeY& makeY) {
    const QelRoDRef& r = image.GetRoD();
    const bool narrow = std::int64_t(r.EndX()) - r.BeginX() + 1 < 2;
    const bool low = std::int64_t(r.EndY()) - r.BeginY() + 1 < 2;
    return Passes(image, !narrow, narrow || !low, makeX, makeY);
}

}  // namespace

template <QelPixelOf<QelGaussianFilterPixels> T>
QelImage<QelReal> QelGaussianSmooth(const QelImage<T>& image, double sigma, int radius) {
    if (ZeroSigma(sigma)) return detail::GaussianAsDouble(image);
    return OneSigma(
        image, [&] { return QelGaussianX(sigma, radius); },
        [&] { return QelGaussianY(sigma, radius); });
}

template <QelPixelOf<QelGaussianFilterPixels> T>
QelImage<QelReal> QelGaussianXYSmooth(const QelImage<T>& image, double sigmaX, double sigmaY,
                                      int radiusX, int radiusY) {
    if (ZeroSigma(sigmaX) && ZeroSigma(sigmaY)) return detail::GaussianAsDouble(image);
    return Passes(
        image, !ZeroSigma(sigmaX), !ZeroSigma(sigmaY),
        [&] { return QelGaussianX(sigmaX, radiusX); },
        [&] { return QelGaussianY(sigmaY, radiusY); });
}

template <QelPixelOf<QelGaussianFilterPixels> T>
QelImage<QelReal> QelGaussianDerive(const QelImage<T>& image, double sigma, int ndx, int ndy,
                                    int radius) {
    if (ZeroSigma(sigma)) return detail::GaussianAsDouble(image);
    return OneSigma(
        image, [&] { return QelGaussianX_D(sigma, ndx, radius); },
        [&] { return QelGaussianY_D(sigma, ndy, radius); });
}

template <QelPixelOf<QelGaussianFilterPixels> T>
QelImage<QelReal> QelGaussianXYDerive(const QelImage<T>& image, double sigmaX, double sigmaY,
                                      int ndx, int ndy, int radiusX, int radiusY) {
    if (ZeroSigma(sigmaX) && ZeroSigma(sigmaY)) return detail::GaussianAsDouble(image);
    return Passes(
        image, !ZeroSigma(sigmaX), !ZeroSigma(sigmaY),
        [&] { return QelGaussianX_D(sigmaX, ndx, radiusX); },
        [&] { return QelGaussianY_D(sigmaY, ndy, radiusY); });
}

#define QEL_INSTANTIATE_GAUSSIAN_FILTERS(T)                                                       \
    template QelImage<QelReal> QelGaussianSmooth(const QelImage<T>&, double, int);                \
    template QelImage<QelReal> QelGaussianXYSmooth(const QelImage<T>&, double, double, int, int); \
    template QelImage<QelReal> QelGaussianDerive(const QelImage<T>&, double, int, int, int);      \
    template QelImage<QelReal> QelGaussianXYDerive(const QelImage<T>&, double, double, int, int,  \
                                                   int, int);
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_GAUSSIAN_FILTERS, QEL_GAUSSIAN_FILTER_PIXELS)
