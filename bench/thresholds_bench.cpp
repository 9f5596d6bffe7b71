// Thresholds. QelOtsu<unsigned char>(image, 0, 0, 255) followed by QelThr on a 4096 x 4096
// image beside cv::threshold(THRESH_BINARY | THRESH_OTSU): the same binarisation (our threshold
// is OpenCV's + 1, kept with >=; checked once). Argument: the thread count, given to both
// libraries.
//
// Without a peer, beside plain references run on one thread: QelPixelOtsu<double> on 2048 x
// 2048 (std::sort and one scan) and QelLocalOtsu with a 15 x 15 element on 1024 x 1024 (a
// 256-bin window histogram slid along each row, every bin tested at every pixel), on random
// bytes (argument 0) and on a textured picture, slow waves with a little noise (argument 1).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/peer_pair.h"
#include "imaging/core/image.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/watershed/local_otsu.h"
#include "imaging/ops/watershed/thresholds.h"
#include "imaging/testing/pixel_otsu_reference.h"

#if KV_BENCH_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Sizes of the three pictures: Side for the global Otsu pair, RealSide for the double-pixel Otsu
// and LocalSide for the local Otsu. Element is the window's odd side, so its half, Element / 2 =
// 7, gives a 15 x 15 window centred on each pixel.
constexpr int Side = 4096;
constexpr int RealSide = 2048;
constexpr int LocalSide = 1024;
constexpr int Element = 15;

// Two bright blobs on a darker noisy ground: a histogram with two modes.
const std::vector<QelByte>& Picture() {
    // The lambda runs once, on the first call, and its result is kept. The fixed seed gives the
    // same picture on every run, so both libraries always see the same histogram.
    static const std::vector<QelByte> pixels = [] {
        std::vector<QelByte> v(std::size_t{Side} * Side);
        std::mt19937 rng(1);
        std::normal_distribution<double> noise(0, 18);
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x) {
                const double dx = x - Side / 3.0, dy = y - Side / 2.0;
                // A disc of radius 900 around (Side / 3, Side / 2) and a diamond of half-diagonal
                // 500 around (3 * Side / 4, Side / 4). Pixels inside either one centre on 170, and
                // all other pixels centre on 70.
                const bool blob = dx * dx + dy * dy < 900.0 * 900.0 ||
                                  std::abs(x - 3 * Side / 4) + std::abs(y - Side / 4) < 500;
                const double g = (blob ? 170 : 70) + noise(rng);
                // The clamp keeps every noisy value inside the byte range before the conversion.
                // For example, 70 - 80 = -10 is stored as 0, not converted out of range.
                v[std::size_t(y) * Side + x] = static_cast<QelByte>(std::clamp(g, 0.0, 255.0));
            }
        return v;
    }();
    return pixels;
}

const QelImage<QelByte>& PictureImage() {
    static const QelImage<QelByte> image(QelRect{0, 0, 0, 0, Side - 1, Side - 1, 0, 0}, 1,
                                         Picture().data());
    return image;
}

// The threshold search and the binarisation are both inside the timed loop, as OpenCV's call with
// THRESH_OTSU also finds its threshold on each iteration.
void OtsuOurs(benchmark::State& state) {
    const kvbench::Threads threads(state);
    const QelImage<QelByte>& image = PictureImage();
    for (auto _ : state) {
        const QelImage<QelBool> mask = QelThr<QelByte>(image, QelOtsu<QelByte>(image, 0, 0, 255));
        benchmark::DoNotOptimize(mask.GetData());
    }
}

#if KV_BENCH_OPENCV
// Ours against OpenCV's, once: the threshold one above and the same pixels set.
bool SameAsCv() {
    const QelImage<QelByte>& image = PictureImage();
    // The cv::Mat wraps Picture's buffer without copying it. The const_cast is only there because
    // the constructor takes a non-const pointer.
    const cv::Mat src(Side, Side, CV_8UC1, const_cast<QelByte*>(Picture().data()));
    cv::Mat dst;
    const double cvThreshold = cv::threshold(src, dst, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    const QelByte t = QelOtsu<QelByte>(image, 0, 0, 255);
    if (t != cvThreshold + 1) return false;
    const QelImage<QelBool> mask = QelThr<QelByte>(image, t);
    const auto* m = static_cast<const unsigned char*>(mask.GetData());
    // The masks are compared as zero or nonzero, because OpenCV writes 255 for set pixels while
    // ours writes QelBool values.
    for (std::size_t i = 0; i < std::size_t{Side} * Side; ++i)
        if ((m[i] != 0) != (dst.data[i] != 0)) return false;
    return true;
}

void OtsuCv(benchmark::State& state) {
    // This is computed once, on the first run of OtsuCv whatever its argument. If the results
    // differ, every run of OtsuCv stops with the error.
    static const bool same = SameAsCv();
    if (!same) {
        state.SkipWithError("the binarisations differ");
        return;
    }
    const kvbench::Threads threads(state);
    // dst is allocated by the first threshold call and reused by the later ones.
    const cv::Mat src(Side, Side, CV_8UC1, const_cast<QelByte*>(Picture().data()));
    cv::Mat dst;
    for (auto _ : state) {
        cv::threshold(src, dst, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        benchmark::DoNotOptimize(dst.data);
    }
}
#endif

const std::vector<double>& RandomDoubles() {
    static const std::vector<double> pixels = [] {
        std::vector<double> v(std::size_t{RealSide} * RealSide);
        std::mt19937 rng(2);
        std::uniform_real_distribution<double> d(-1000, 1000);
        for (double& p : v) p = d(rng);
        return v;
    }();
    return pixels;
}

void PixelOtsuOurs(benchmark::State& state) {
    const kvbench::Threads threads(state);
    RandomDoubles();
    const QelImage<QelReal> image(QelRect{0, 0, 0, 0, RealSide - 1, RealSide - 1, 0, 0}, 1,
                                  RandomDoubles().data());
    for (auto _ : state) benchmark::DoNotOptimize(QelPixelOtsu<QelReal>(image));
}

void PixelOtsuRef(benchmark::State& state) {
    // The pixels are built before the timed loop, so the first iteration does not pay for
    // generating them. Inside the loop, the call only returns the stored vector.
    RandomDoubles();
    for (auto _ : state) benchmark::DoNotOptimize(qel_test::PixelOtsuReference(RandomDoubles()));
}

const std::vector<QelByte>& LocalPixels(int textured) {
    static const std::vector<QelByte> random = [] {
        std::vector<QelByte> v(std::size_t{LocalSide} * LocalSide);
        std::mt19937 rng(3);
        // The top 8 bits of each 32-bit draw give a uniform value from 0 to 255.
        for (QelByte& p : v) p = static_cast<QelByte>(rng() >> 24);
        return v;
    }();
    static const std::vector<QelByte> waves = [] {
        std::vector<QelByte> v(std::size_t{LocalSide} * LocalSide);
        std::mt19937 rng(4);
        std::uniform_int_distribution<int> noise(-6, 6);
        // The value stays within 127.5 ± 55 ± 55 ± 6, that is 11.5 to 243.5, so it always fits a
        // byte without clamping.
        for (int y = 0; y < LocalSide; ++y)
            for (int x = 0; x < LocalSide; ++x)
                v[std::size_t(y) * LocalSide + x] =
                    static_cast<QelByte>(127.5 + 55 * std::sin(x * 0.03) +
                                         55 * std::cos(y * 0.021 + x * 0.01) + noise(rng));
        return v;
    }();
    return textured ? waves : random;
}

const QelImage<QelBool>& SquareElement() {
    static const QelImage<QelBool> element(
        QelRect{-Element / 2, -Element / 2, 0, 0, Element / 2, Element / 2, 0, 0}, 1, true);
    return element;
}

void LocalOtsuOurs(benchmark::State& state) {
    const kvbench::Threads threads(state);
    // state.range(0) chooses the picture: 0 for the random bytes, nonzero for the waves.
    const QelImage<QelByte> image(QelRect{0, 0, 0, 0, LocalSide - 1, LocalSide - 1, 0, 0}, 1,
                                  LocalPixels(static_cast<int>(state.range(0))).data());
    for (auto _ : state) {
        const QelImage<QelBool> r = QelLocalOtsu(image, SquareElement());
        benchmark::DoNotOptimize(r.GetData());
    }
}

// A 256-bin histogram of the square window slid along each row, its Otsu threshold found by
// testing every bin.
void ReferenceLocalOtsu(const std::vector<QelByte>& in, std::vector<unsigned char>& out) {
    // Output is kept only where the whole window fits. With h = 7, w = 1024 - 14 = 1010, which
    // matches the LocalSide - Element + 1 rows and columns that LocalOtsuRef allocates.
    const int h = Element / 2, w = LocalSide - 2 * h;
    const auto at = [&](int x, int y) { return in[std::size_t(y) * LocalSide + x]; };
    for (int y = h; y < LocalSide - h; ++y) {
        std::int32_t counts[256] = {};
        // Each row's first window is counted in full (225 increments). After that, each step drops
        // column x - 1 - h and adds column x + h. For example, x = 8 drops column 0 and adds
        // column 15.
        for (int v = -h; v <= h; ++v)
            for (int u = -h; u <= h; ++u) ++counts[at(h + u, y + v)];
        for (int x = h; x < LocalSide - h; ++x) {
            if (x > h)
                for (int v = -h; v <= h; ++v)
                    --counts[at(x - 1 - h, y + v)], ++counts[at(x + h, y + v)];
            std::int32_t n = 0, s = 0;
            // n is always 225, and s is at most 225 * 255 = 57375, so 32-bit sums cannot overflow.
            for (int v = 0; v < 256; ++v) n += counts[v], s += v * counts[v];
            double best = 0.0;
            int threshold = 0;
            std::int32_t n0 = 0, s0 = 0;
            // For each t, class 0 holds bins below t (n0 and s0 are updated after the test) and
            // class 1 holds the rest. j is n0 * n1 * (m1 - m0)^2. Only a strictly larger j wins,
            // so on ties the lowest t stays. A uniform window has no split, so threshold stays 0
            // and the pixel becomes 1.
            for (int t = 0; t < 256; ++t) {
                if (n0 != 0 && n0 != n) {
                    const double m0 = double(s0) / n0, m1 = double(s - s0) / (n - n0);
                    const double j = double(n - n0) * n0 * ((m1 - m0) * (m1 - m0));
                    if (j > best) best = j, threshold = t;
                }
                n0 += counts[t], s0 += t * counts[t];
            }
            out[std::size_t(y - h) * w + (x - h)] = at(x, y) >= threshold;
        }
    }
}

void LocalOtsuRef(benchmark::State& state) {
    const std::vector<QelByte>& in = LocalPixels(static_cast<int>(state.range(0)));
    // The output is allocated once, outside the timed loop, and overwritten on each iteration.
    std::vector<unsigned char> out(std::size_t(LocalSide - Element + 1) *
                                   (LocalSide - Element + 1));
    for (auto _ : state) {
        ReferenceLocalOtsu(in, out);
        benchmark::DoNotOptimize(out.data());
    }
}

// Registration runs before main, through the initialiser of this namespace-scope bool. LocalOtsu15
// is registered twice; its arguments 0 and 1 are what LocalPixels reads to choose the picture.
const bool registered = [] {
    kvbench::Pair("OtsuThr", OtsuOurs, KV_PEER(OtsuCv), {Side});
    kvbench::Beside("PixelOtsuDouble", PixelOtsuOurs, PixelOtsuRef, RealSide);
    kvbench::Beside("LocalOtsu15", LocalOtsuOurs, LocalOtsuRef, 0);
    kvbench::Beside("LocalOtsu15", LocalOtsuOurs, LocalOtsuRef, 1);
    return true;
}();

}  // namespace
