// Display-book elements: a 2048 x 2048 page of 100,000 lines and 100,000 cross markers drawn with
// DrawToImage beside QPainter drawing the same strokes into a QImage (same pen, no antialiasing);
// and the composite of a 4096 x 4096 mask element beside OpenCV's addWeighted and masked copyTo
// of the same blend, on one thread.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "services/book/kvgraphbook.h"
#include "services/book/kvgraphbookimage.h"
#include "services/book/kvgraphbookprimitives.h"

#if KV_BENCH_GUI
#include <QImage>
#include <QPainter>
#include <QPen>
#endif

#if KV_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

namespace {

// Every random coordinate is drawn from 0..kSide-1, so each line endpoint and marker centre falls
// on the kSide x kSide page that both drawing benchmarks render into.
constexpr int kSide = 2048;
// kCount lines plus kCount markers; the peer draws each marker as two lines, so it makes 3 *
// kCount drawLine calls in all (300,000).
constexpr int kCount = 100000;
constexpr int kMarkerHalf = 4;  // device pixels either side of the centre

// Flat coordinate arrays shared by both drawing benchmarks, so the book and the QPainter peer
// stroke exactly the same geometry.
struct Strokes {
    std::vector<int> lines;    // x0, y0, x1, y1
    std::vector<int> markers;  // x, y
};

// Built once on the first call from a fixed seed, so every benchmark and every run sees the same
// 400,000 line coordinates and 200,000 marker coordinates.
const Strokes& RandomStrokes() {
    static const Strokes strokes = [] {
        Strokes s;
        std::mt19937 random(21);
        std::uniform_int_distribution<int> coordinate(0, kSide - 1);
        // Four values per line in the order x0, y0, x1, y1; the drawing loops read them back as
        // lines[4 * i] to lines[4 * i + 3].
        for (int i = 0; i < 4 * kCount; ++i) s.lines.push_back(coordinate(random));
        for (int i = 0; i < 2 * kCount; ++i) s.markers.push_back(coordinate(random));
        return s;
    }();
    return strokes;
}

#if KV_BENCH_GUI

// The page and its 200,000 elements are built before the timing loop, so an iteration times only
// DrawToImage producing a fresh kSide x kSide image.
void BM_PageDrawToImage(benchmark::State& state) {
    const Strokes& s = RandomStrokes();
    KvGraphBook book;
    KvGraphPage* page = book.NewPage("lines", nullptr, false, false);
    page->SetBackgroundColor(RGB(255, 255, 255));
    for (int i = 0; i < kCount; ++i)
        page->PushBack(new KvGELine(s.lines[4 * i], s.lines[4 * i + 1], s.lines[4 * i + 2],
                                    s.lines[4 * i + 3]));
    // The peer draws each cross as a horizontal and a vertical arm reaching kMarkerHalf pixels
    // from the centre; that is the shape this style is compared against.
    const KvGMarkerStyle cross(KvGMarkerStyle::Cross, -kMarkerHalf, KvGLineStyle::Default);
    for (int i = 0; i < kCount; ++i)
        page->PushBack(new KvGEMarker(s.markers[2 * i], s.markers[2 * i + 1], cross));
    for (auto _ : state) {
        // The result is released at the end of every iteration, so allocating it is part of the
        // timed cost, as the peer's new QImage is.
        std::unique_ptr<KvImage> image(page->DrawToImage(CSize(kSide, kSide), book));
        benchmark::DoNotOptimize(image->GetRaster());
    }
}
BENCHMARK(BM_PageDrawToImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PageQPainterPeer(benchmark::State& state) {
    const Strokes& s = RandomStrokes();
    for (auto _ : state) {
        // A fresh image per iteration, filled white to match the page's white background.
        QImage image(kSide, kSide, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, false);
        // A one-pixel solid black pen with antialiasing off, so the peer's strokes stay comparable
        // with the book's aliased drawing.
        painter.setPen(QPen(Qt::black, 1, Qt::SolidLine));
        for (int i = 0; i < kCount; ++i)
            painter.drawLine(s.lines[4 * i], s.lines[4 * i + 1], s.lines[4 * i + 2],
                             s.lines[4 * i + 3]);
        for (int i = 0; i < kCount; ++i) {
            const int x = s.markers[2 * i];
            const int y = s.markers[2 * i + 1];
            // Horizontal arm, then vertical arm: the cross marker drawn as two lines centred on
            // (x, y).
            painter.drawLine(x - kMarkerHalf, y, x + kMarkerHalf, y);
            painter.drawLine(x, y - kMarkerHalf, x, y + kMarkerHalf);
        }
        // Painting is ended before the bits are taken, so all the drawing is in the image when it
        // is handed to DoNotOptimize.
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PageQPainterPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

#endif  // KV_BENCH_GUI

// A 4096 x 4096 colour image is 48 MiB and its mask 16 MiB, so each composite reads about 64 MiB
// of input.
constexpr int kMaskSide = 4096;
// The background's weight in the blend: the peer computes 0.7 * colour + 0.3 * background.
constexpr double kTransparency = 0.3;

// A colour image and a mask with about half its pixels set, at random.
std::unique_ptr<KvGEEImageMask> MaskElement() {
    // A fixed seed, so the element and the OpenCV peer blend identical pixels.
    std::mt19937 random(13);
    // These images are passed to the element below and are not freed in this function.
    auto* image = new KvImage("image", kMaskSide, kMaskSide, 3);
    auto* mask = new KvImage("mask", kMaskSide, kMaskSide, 1);
    std::uint8_t* p = image->GetRaster();
    for (int i = 0; i < image->GetRasterSize(); ++i) p[i] = static_cast<std::uint8_t>(random());
    std::uint8_t* m = mask->GetRaster();
    // One random bit per mask byte gives 255 or 0, so about half the pixels are set; OpenCV's
    // masked copy treats any nonzero byte as set.
    for (int i = 0; i < mask->GetRasterSize(); ++i) m[i] = (random() & 1) ? 255 : 0;
    return std::make_unique<KvGEEImageMask>(0, 0, kMaskSide, kMaskSide, image, mask);
}

void BM_MaskUpdateViewImage(benchmark::State& state) {
    const std::unique_ptr<KvGEEImageMask> element = MaskElement();
    // The first call comes before timing so that the composite's first-touch cost is not measured,
    // just as the peer's untimed blend() does.
    element->SetTransparency(kTransparency, nullptr);  // untimed, as the peer's first call
    for (auto _ : state) {
        element->SetTransparency(kTransparency, nullptr);  // rebuilds the whole composite
        benchmark::DoNotOptimize(element->GetImage()->GetRaster());
    }
}
// MinTime(2) runs the benchmark for at least two seconds, which gives more iterations of this
// large composite.
BENCHMARK(BM_MaskUpdateViewImage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

#if KV_BENCH_OPENCV

void BM_MaskOpenCVPeer(benchmark::State& state) {
    // OpenCV's thread count is saved and forced to one, so the peer runs on one thread like the
    // element; it is restored before returning.
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    const std::unique_ptr<KvGEEImageMask> element = MaskElement();
    // These Mats wrap the element's own background and mask rasters without copying them, so both
    // benchmarks work on the same bytes.
    const cv::Mat background(kMaskSide, kMaskSide, CV_8UC3, element->GetBackground()->GetRaster());
    const cv::Mat mask(kMaskSide, kMaskSide, CV_8UC1, element->GetMask()->GetRaster());
    // A solid overlay: second channel 255, the other two 0.
    const cv::Mat colour(kMaskSide, kMaskSide, CV_8UC3, cv::Scalar(0, 255, 0));
    cv::Mat blended, view(kMaskSide, kMaskSide, CV_8UC3);
    const auto blend = [&] {
        // Per channel, blended = 0.7 * colour + 0.3 * background, saturated to a byte; for
        // example, a green channel over background 5 gives 178.5 + 1.5 = 180. The view then starts
        // as the background and takes blended only where the mask is nonzero.
        cv::addWeighted(colour, 1 - kTransparency, background, kTransparency, 0, blended);
        background.copyTo(view);
        blended.copyTo(view, mask);
    };
    blend();  // untimed: the destinations' first touch costs page faults, not blending
    for (auto _ : state) {
        blend();
        benchmark::DoNotOptimize(view.data);
    }
    // Restores the thread count saved on entry, so later benchmarks see OpenCV's setting
    // unchanged.
    cv::setNumThreads(threads);
}
BENCHMARK(BM_MaskOpenCVPeer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

#endif  // KV_BENCH_OPENCV

}  // namespace
