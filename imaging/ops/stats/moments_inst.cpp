// The exported whole-image statistics, and the moments of bool images.
#include "imaging/ops/stats/moments_impl.h"

// Instantiates the mean, standard deviation and variance templates for one pixel type T.
#define QEL_MOMENTS_INSTANTIATE(T)                          \
    template double QelMean<T>(const QelImage<T>&);         \
    template double QelStdDeviation<T>(const QelImage<T>&); \
    template double QelVariance<T>(const QelImage<T>&)

// Applies the instantiation macro to each pixel type named in QEL_MOMENTS_PIXELS.
QEL_FOR_EACH_PIXEL(QEL_MOMENTS_INSTANTIATE, QEL_MOMENTS_PIXELS)

namespace {

// v multiplied by x, n times (none for n <= 0), in the arithmetic of V: 32-bit integers that
// wrap (unsigned), or double.
template <class V>
V Power(V v, V x, int n) {
    // A negative or zero n leaves v unchanged, so negative exponents act as 0; for example,
    // Power(1, 3, 2) is 9.
    for (int i = 0; i < n; ++i) v *= x;
    return v;
}

}  // namespace

// Sums x^p·y^q·z^r·t^s over the true pixels in wrapping unsigned 32-bit arithmetic, reading each
// term as signed 32-bit before adding it to the double sum; a true pixel at x = 3, y = 2 with p =
// 2, q = 1, r = s = 0 adds 18.
double QelMoment(const QelImage<QelBool>& image, int p, int q, int r, int s) {
    using U = std::uint32_t;
    double sum = 0;
    for (QelGenericSweepCoords1 sw(image.GetRoD(), image.GetRaster()); sw.GetStart1(); sw.Next()) {
        const auto* b = static_cast<const unsigned char*>(sw.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<unsigned char>(b, sw.GetEnd1());
        // All pixels of a run share y, z and t, so their factor is computed once per run.
        const U f = Power(Power(Power(U{1}, U(sw.GetY()), q), U(sw.GetZ()), r), U(sw.GetT()), s);
        for (std::ptrdiff_t k = 0; k < n; ++k)
            if (b[k]) sum += static_cast<std::int32_t>(Power(f, U(sw.GetX()) + U(k), p));
    }
    return sum;
}

// The central form works wholly in double, on each coordinate's offset from the given centre.
double QelMoment(const QelImage<QelBool>& image, int p, int q, int r, int s, double cx, double cy,
                 double cz, double ct) {
    double sum = 0;
    for (QelGenericSweepCoords1 sw(image.GetRoD(), image.GetRaster()); sw.GetStart1(); sw.Next()) {
        const auto* b = static_cast<const unsigned char*>(sw.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<unsigned char>(b, sw.GetEnd1());
        const double f =
            Power(Power(Power(1.0, sw.GetY() - cy, q), sw.GetZ() - cz, r), sw.GetT() - ct, s);
        // dx is stepped by 1.0 along the run instead of being recomputed from the pixel's x.
        double dx = sw.GetX() - cx;
        for (std::ptrdiff_t k = 0; k < n; ++k, dx += 1.0)
            if (b[k]) sum += Power(f, dx, p);
    }
    return sum;
}
