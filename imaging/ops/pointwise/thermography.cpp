#include "imaging/ops/pointwise/thermography.h"

#include "imaging/ops/pointwise/lut.h"

namespace {

// The palette on x = 0..255 at y = z = t = 0, built segment by segment. Each segment runs from
// its first to its last colour in equal integer steps, so neighbouring segments repeat the
// colour of their seam.
QelImage<QelByte> ThermographyPalette() {
    QelImage<QelByte> palette(QelRect{0, 0, 0, 0, 255, 0, 0, 0}, 3, QelUndefinedPixels<QelByte>());
    auto set = [&palette](int x, int r, int g, int b) {
        palette(x, 0, 0, 0, 0) = static_cast<QelByte>(r);
        palette(x, 0, 0, 0, 1) = static_cast<QelByte>(g);
        palette(x, 0, 0, 0, 2) = static_cast<QelByte>(b);
    };
    for (int i = 0; i <= 42; ++i) set(i, 0, 0, 64 + 128 * i / 42);
    for (int j = 0; j <= 42; ++j) set(43 + j, 0, 255 * j / 42, 192 - 192 * j / 42);
    for (int k = 0; k <= 41; ++k) set(86 + k, 255 * k / 41, 255, 0);
    for (int m = 0; m <= 42; ++m) set(128 + m, 255, 255 - 128 * m / 42, 0);
    for (int n = 0; n <= 41; ++n) set(171 + n, 255, 128 - 128 * n / 41, 0);
    for (int p = 0; p <= 42; ++p) set(213 + p, 255, 255 * p / 42, 255 * p / 42);
    return palette;
}

}  // namespace

QelImage<QelByte> QelThermography(const QelImage<QelByte>& image) {
    return QelLut<QelByte, QelByte>(image, ThermographyPalette(), 0);
}
