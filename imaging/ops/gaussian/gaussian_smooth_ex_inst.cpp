/*
 * Instantiates the two region-keeping Gaussian smoothings for every pixel type of the filter list.
 * They share the zero-sigma shortcut and the pass sequence of gaussian_passes.h with the plain
 * filters. Only the pass callbacks differ: Averages supplies QelSmoothEx where the plain forms
 * convolve, so the result stays on the input's region.
 */
#include "imaging/ops/gaussian/gaussian_filters.h"
#include "imaging/ops/gaussian/gaussian_passes.h"
#include "imaging/ops/gaussian/kernels.h"
#include "imaging/ops/gaussian/smooth_ex_impl.h"

namespace {

// The passes through the region-keeping average: x over the input, y over the x pass (both at
// once through a ring of rows where the kernels take the row and column paths).
template <class T>
auto Averages(const QelImage<T>& image) {
    // The lambdas hold the image by reference and are only called within the entry point that made
    // them.
    return std::pair(
        [&image](const QelImage<QelReal>& kx, const QelImage<QelReal>& ky) {
            // If the combined row-and-column path declines, QelSmoothEx runs twice: x over the
            // input, then y over the double result of that pass, keeping the x-then-y order that
            // both(kx, ky) promises.
            if (auto both = detail::SmoothExRowsColumns(image, kx, ky)) return std::move(*both);
            return QelSmoothEx(QelSmoothEx(image, kx), ky);
        },
        [&image](const QelImage<QelReal>& k) { return QelSmoothEx(image, k); });
}

}  // namespace

template <QelPixelOf<QelGaussianFilterPixels> T>
QelImage<QelReal> QelGaussianSmoothEx(const QelImage<T>& image, double sigma, int radius) {
    // The check comes before Averages and before any kernel is built, so a zero sigma never reads
    // radius.
    if (detail::GaussianZeroSigma(sigma)) return detail::GaussianAsDouble(image);
    const auto [both, one] = Averages(image);
    return detail::GaussianOneSigma(
        image, [&] { return QelGaussianX(sigma, radius); },
        [&] { return QelGaussianY(sigma, radius); }, both, one);
}

template <QelPixelOf<QelGaussianFilterPixels> T>
QelImage<QelReal> QelGaussianXYSmoothEx(const QelImage<T>& image, double sigmaX, double sigmaY,
                                        int radiusX, int radiusY) {
    using detail::GaussianZeroSigma;
    if (GaussianZeroSigma(sigmaX) && GaussianZeroSigma(sigmaY))
        return detail::GaussianAsDouble(image);
    // Both sigmas cannot be zero past the return above, so at least one axis runs.
    const auto [both, one] = Averages(image);
    return detail::GaussianPasses(
        !GaussianZeroSigma(sigmaX), !GaussianZeroSigma(sigmaY),
        [&] { return QelGaussianX(sigmaX, radiusX); },
        [&] { return QelGaussianY(sigmaY, radiusY); }, both, one);
}

// One explicit instantiation of each of the two templates per pixel type.
#define QEL_INSTANTIATE_GAUSSIAN_SMOOTH_EX(T)                                        \
    template QelImage<QelReal> QelGaussianSmoothEx(const QelImage<T>&, double, int); \
    template QelImage<QelReal> QelGaussianXYSmoothEx(const QelImage<T>&, double, double, int, int);
// Expands over the same five pixel types as the plain filters.
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_GAUSSIAN_SMOOTH_EX, QEL_GAUSSIAN_FILTER_PIXELS)
