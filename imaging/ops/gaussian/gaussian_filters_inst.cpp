/*
 * Instantiates the four Gaussian filter entry points for every pixel type of the filter list. Each
 * entry point first checks for a zero sigma (both sigmas for the x-y forms) and returns the input
 * as double. Otherwise it passes two kernel-builder lambdas to the shared pass sequence of
 * gaussian_passes.h, together with the pair of convolution callbacks made by Convolutions. The
 * builders capture sigma, radius and order by reference and run only for the axes the sequence
 * picks. The pair's first member does both passes, the second a single one.
 */
#include "imaging/ops/gaussian/gaussian_filters.h"

#include <utility>

#include "imaging/ops/convolution/conv.h"
#include "imaging/ops/convolution/separable.h"
#include "imaging/ops/gaussian/derivative_kernels.h"
#include "imaging/ops/gaussian/folded_passes.h"
#include "imaging/ops/gaussian/gaussian_passes.h"
#include "imaging/ops/gaussian/kernels.h"

namespace {

using detail::GaussianZeroSigma;

// Both passes through one separable kernel, with mirrored taps folded (folded_passes.h; the
// order of summation is open here), else the two convolutions in one task over a ring of rows.
template <class T>
auto Convolutions(const QelImage<T>& image) {
    // Both lambdas hold the image by reference, so they may only be called while the caller's
    // image lives; Passes and OneSigma call them within the caller's frame.
    return std::pair(
        [&image](const QelImage<QelReal>& kx, const QelImage<QelReal>& ky) {
            // kx and ky become the kernel's two components, with two empty images in the remaining
            // places.
            const QelKernel<QelReal> kernel(kx, ky, QelImage<QelReal>(), QelImage<QelReal>());
            // When FoldedGaussian yields nothing, the general convolution over the same kernel
            // gives the result instead.
            if (auto folded = detail::FoldedGaussian(image, kernel)) return std::move(*folded);
            return QelConv(image, kernel);
        },
        [&image](const QelImage<QelReal>& k) { return QelConv(image, k); });
}

// Callers return early when both sigmas are zero, so at least one of runX and runY is true here;
// with both false the sequence would still run the y pass.
template <class T, class MakeX, class MakeY>
QelImage<QelReal> Passes(const QelImage<T>& image, bool runX, bool runY, const MakeX& makeX,
                         const MakeY& makeY) {
    const auto [both, one] = Convolutions(image);
    return detail::GaussianPasses(runX, runY, makeX, makeY, both, one);
}

// The axes come from the image's region alone: its width and height pick x, y or both.
template <class T, class MakeX, class MakeY>
QelImage<QelReal> OneSigma(const QelImage<T>& image, const MakeX& makeX, const MakeY& makeY) {
    const auto [both, one] = Convolutions(image);
    return detail::GaussianOneSigma(image, makeX, makeY, both, one);
}

}  // namespace

template <QelPixelOf<QelGaussianFilterPixels> T>
QelImage<QelReal> QelGaussianSmooth(const QelImage<T>& image, double sigma, int radius) {
    // The early return comes before any kernel is built, so radius is neither read nor checked for
    // a zero sigma.
    if (GaussianZeroSigma(sigma)) return detail::GaussianAsDouble(image);
    return OneSigma(
        image, [&] { return QelGaussianX(sigma, radius); },
        [&] { return QelGaussianY(sigma, radius); });
}

template <QelPixelOf<QelGaussianFilterPixels> T>
QelImage<QelReal> QelGaussianXYSmooth(const QelImage<T>& image, double sigmaX, double sigmaY,
                                      int radiusX, int radiusY) {
    // Only when both sigmas are zero is nothing filtered; a single zero sigma just drops that axis
    // in Passes.
    if (GaussianZeroSigma(sigmaX) && GaussianZeroSigma(sigmaY))
        return detail::GaussianAsDouble(image);
    return Passes(
        image, !GaussianZeroSigma(sigmaX), !GaussianZeroSigma(sigmaY),
        [&] { return QelGaussianX(sigmaX, radiusX); },
        [&] { return QelGaussianY(sigmaY, radiusY); });
}

template <QelPixelOf<QelGaussianFilterPixels> T>
QelImage<QelReal> QelGaussianDerive(const QelImage<T>& image, double sigma, int ndx, int ndy,
                                    int radius) {
    // ndx reaches only the x builder and ndy only the y builder, so for a region one pixel wide
    // the x order is never read.
    if (GaussianZeroSigma(sigma)) return detail::GaussianAsDouble(image);
    return OneSigma(
        image, [&] { return QelGaussianX_D(sigma, ndx, radius); },
        [&] { return QelGaussianY_D(sigma, ndy, radius); });
}

template <QelPixelOf<QelGaussianFilterPixels> T>
QelImage<QelReal> QelGaussianXYDerive(const QelImage<T>& image, double sigmaX, double sigmaY,
                                      int ndx, int ndy, int radiusX, int radiusY) {
    if (GaussianZeroSigma(sigmaX) && GaussianZeroSigma(sigmaY))
        return detail::GaussianAsDouble(image);
    return Passes(
        image, !GaussianZeroSigma(sigmaX), !GaussianZeroSigma(sigmaY),
        [&] { return QelGaussianX_D(sigmaX, ndx, radiusX); },
        [&] { return QelGaussianY_D(sigmaY, ndy, radiusY); });
}

// One explicit instantiation of each of the four templates per pixel type.
#define QEL_INSTANTIATE_GAUSSIAN_FILTERS(T)                                                       \
    template QelImage<QelReal> QelGaussianSmooth(const QelImage<T>&, double, int);                \
    template QelImage<QelReal> QelGaussianXYSmooth(const QelImage<T>&, double, double, int, int); \
    template QelImage<QelReal> QelGaussianDerive(const QelImage<T>&, double, int, int, int);      \
    template QelImage<QelReal> QelGaussianXYDerive(const QelImage<T>&, double, double, int, int,  \
                                                   int, int);
// Expands the macro over the five types of the filter list, the same list the templates'
// constraint admits.
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_GAUSSIAN_FILTERS, QEL_GAUSSIAN_FILTER_PIXELS)
