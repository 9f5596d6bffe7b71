// Drawing into a 4096 x 4096 image beside OpenCV, all on the calling thread (cv::setNumThreads(1)):
// 100,000 random segments (QelDrawLine against cv::line, thickness 1, LINE_8); a 64-point star
// over most of the image and 10,000 small triangles (QelDrawFilledPolygon against cv::fillPoly,
// one call per polygon on both sides); pasting a byte and a double image moved by (16, 16)
// (QelDrawImage against Mat::copyTo of the region, and a plain row-by-row memcpy as the bound);
// painting a value through a random mask (QelDrawMask against Mat::setTo(value, mask)).
// Names: Draw<case>/<Qel|Cv|Memcpy>; the destination is drawn over again at every iteration.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/drawing/lines.h"
#include "imaging/ops/drawing/paste.h"
#include "imaging/ops/drawing/shapes.h"

#if KV_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int Side = 4096;
// Paste offset: 4096 - 16 = 4080 rows of 4080 pixels are moved for each copy.
constexpr int Shift = 16;
const QelRect Box{0, 0, 0, 0, Side - 1, Side - 1, 0, 0};
using Pt = QelBasePoint<int>;

struct Segment {
    int x0, y0, x1, y1;
};

const std::vector<Segment>& Segments() {
    static const std::vector<Segment> segments = [] {
        std::mt19937 rng(11);
        // Endpoints range over -200..4295, so a segment may start or end up to 200 pixels outside
        // the image, and both libraries must clip it.
        std::uniform_int_distribution<int> at(-200, Side + 199);
        std::vector<Segment> v(100000);
        for (Segment& s : v) s = {at(rng), at(rng), at(rng), at(rng)};
        return v;
    }();
    return segments;
}

// Builds 64 vertices at angles i * pi / 32, alternating radius 2000 (even i) and 900 (odd i),
// around (2048, 2048). The tips reach x = 2048 + 2000 = 4048 and 2048 - 2000 = 48, inside the
// image.
std::vector<Pt> Star() {
    std::vector<Pt> star;
    for (int i = 0; i < 64; ++i) {
        const double a = i * 3.14159265358979323846 / 32, r = i % 2 == 0 ? 2000 : 900;
        star.push_back({static_cast<int>(2048 + r * std::cos(a)),
                        static_cast<int>(2048 + r * std::sin(a)), 0, 0});
    }
    return star;
}

const std::vector<std::vector<Pt>>& Triangles() {
    static const std::vector<std::vector<Pt>> triangles = [] {
        std::mt19937 rng(13);
        // Vertices lie within ±12 of a random anchor, so a triangle near an edge can poke out. For
        // example, an anchor at 4090 can give a vertex at 4102.
        std::uniform_int_distribution<int> at(0, Side - 1), near(-12, 12);
        std::vector<std::vector<Pt>> v(10000);
        for (auto& t : v) {
            const int x = at(rng), y = at(rng);
            t = {{x, y, 0, 0},
                 {x + near(rng), y + near(rng), 0, 0},
                 {x + near(rng), y + near(rng), 0, 0}};
        }
        return v;
    }();
    return triangles;
}

template <class T>
const QelImage<T>& Source() {
    static const QelImage<T> image = [] {
        QelImage<T> s(Box, 1, T(0));
        std::mt19937 rng(5);
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x) s(x, y, 0, 0, 0) = static_cast<T>(rng() >> 24);
        return s;
    }();
    return image;
}

const QelImage<QelBool>& Mask() {
    static const QelImage<QelBool> mask = [] {
        QelImage<QelBool> m(Box, 1, false);
        std::mt19937 rng(9);
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x) m(x, y, 0, 0, 0) = (rng() & 1) != 0;
        return m;
    }();
    return mask;
}

void DrawLineQel(benchmark::State& state) {
    // The same image is drawn over at each iteration; only one pixel is read afterwards to keep
    // the work.
    QelImage<QelByte> image(Box, 1, 0);
    for (auto _ : state)
        for (const Segment& s : Segments())
            QelDrawLine<QelByte>(image, Pt{s.x0, s.y0, 0, 0}, Pt{s.x1, s.y1, 0, 0}, 255, 0);
    benchmark::DoNotOptimize(image(0, 0, 0, 0, 0));
}

void DrawStarQel(benchmark::State& state) {
    QelImage<QelByte> image(Box, 1, 0);
    const std::vector<Pt> star = Star();
    // The count 64 must match the number of vertices that Star builds.
    for (auto _ : state) QelDrawFilledPolygon<QelByte>(image, star.data(), 64, 255, 0);
    benchmark::DoNotOptimize(image(2048, 2048, 0, 0, 0));
}

void DrawTrianglesQel(benchmark::State& state) {
    QelImage<QelByte> image(Box, 1, 0);
    for (auto _ : state)
        for (const auto& t : Triangles()) QelDrawFilledPolygon<QelByte>(image, t.data(), 3, 255, 0);
    benchmark::DoNotOptimize(image(0, 0, 0, 0, 0));
}

template <class T>
void DrawImageQel(benchmark::State& state) {
    QelImage<T> image(Box, 1, T(0));
    // Source covers the full box, so after the move by (16, 16) only the part landing inside
    // 0..4095 stays in the destination.
    for (auto _ : state) QelDrawImage<T>(image, Source<T>(), Pt{Shift, Shift, 0, 0}, 0);
    benchmark::DoNotOptimize(image(Shift, Shift, 0, 0, 0));
}

template <class T>
void DrawImageMemcpy(benchmark::State& state) {
    QelImage<T> image(Box, 1, T(0));
    // Row length in bytes: 4080 for bytes, 4080 * 8 = 32640 for doubles. Source row y goes to
    // destination row y + 16 starting at x = 16, which assumes each row's pixels lie contiguously.
    const std::size_t row = sizeof(T) * (Side - Shift);
    for (auto _ : state)
        for (int y = 0; y < Side - Shift; ++y)
            std::memcpy(&image(Shift, y + Shift, 0, 0, 0), &Source<T>()(0, y, 0, 0, 0), row);
    benchmark::DoNotOptimize(image(Shift, Shift, 0, 0, 0));
}

void DrawMaskQel(benchmark::State& state) {
    QelImage<QelByte> image(Box, 1, 0);
    for (auto _ : state) QelDrawMask<QelByte>(image, Mask(), 200, 0);
    benchmark::DoNotOptimize(image(0, 0, 0, 0, 0));
}

#if KV_BENCH_OPENCV
// OpenCV's matrix over our own storage, so both libraries touch the same memory layout.
template <class T>
cv::Mat View(const QelImage<T>& image, int type) {
    // Wraps pixel (0, 0) as a Side x Side matrix, which assumes rows of Side pixels laid out one
    // after another.
    return cv::Mat(Side, Side, type, &image(0, 0, 0, 0, 0));
}

void DrawLineCv(benchmark::State& state) {
    // One thread keeps OpenCV on the calling thread, like our drawing code.
    cv::setNumThreads(1);
    cv::Mat image(Side, Side, CV_8UC1, cv::Scalar(0));
    for (auto _ : state)
        for (const Segment& s : Segments())
            cv::line(image, {s.x0, s.y0}, {s.x1, s.y1}, cv::Scalar(255), 1, cv::LINE_8);
    benchmark::DoNotOptimize(image.data[0]);
}

std::vector<cv::Point> CvPoints(const std::vector<Pt>& points) {
    std::vector<cv::Point> v;
    for (const Pt& p : points) v.emplace_back(p.x, p.y);
    return v;
}

void DrawStarCv(benchmark::State& state) {
    cv::setNumThreads(1);
    cv::Mat image(Side, Side, CV_8UC1, cv::Scalar(0));
    const std::vector<std::vector<cv::Point>> star{CvPoints(Star())};
    for (auto _ : state) cv::fillPoly(image, star, cv::Scalar(255), cv::LINE_8);
    benchmark::DoNotOptimize(image.data[0]);
}

void DrawTrianglesCv(benchmark::State& state) {
    cv::setNumThreads(1);
    cv::Mat image(Side, Side, CV_8UC1, cv::Scalar(0));
    std::vector<std::vector<std::vector<cv::Point>>> triangles;
    // Each triangle becomes its own one-polygon list before timing, so fillPoly is called once per
    // triangle, as QelDrawFilledPolygon is.
    for (const auto& t : Triangles()) triangles.push_back({CvPoints(t)});
    for (auto _ : state)
        for (const auto& t : triangles) cv::fillPoly(image, t, cv::Scalar(255), cv::LINE_8);
    benchmark::DoNotOptimize(image.data[0]);
}

template <class T, int Type>
void DrawImageCv(benchmark::State& state) {
    cv::setNumThreads(1);
    const cv::Mat source = View(Source<T>(), Type);
    cv::Mat image(Side, Side, Type, cv::Scalar(0));
    // The top-left 4080 x 4080 block of the source is copied to the block starting at (16, 16),
    // which ends at 4095.
    const cv::Rect from(0, 0, Side - Shift, Side - Shift),
        to(Shift, Shift, Side - Shift, Side - Shift);
    for (auto _ : state) {
        // roi shares image's memory and has the source block's size and type, so copyTo writes
        // straight into image.
        cv::Mat roi = image(to);
        source(from).copyTo(roi);
    }
    benchmark::DoNotOptimize(image.data[0]);
}

void DrawMaskCv(benchmark::State& state) {
    cv::setNumThreads(1);
    const cv::Mat mask = View(Mask(), CV_8UC1);
    cv::Mat image(Side, Side, CV_8UC1, cv::Scalar(0));
    // Writes 200 wherever the mask byte is nonzero and leaves other pixels as they were.
    for (auto _ : state) image.setTo(cv::Scalar(200), mask);
    benchmark::DoNotOptimize(image.data[0]);
}
#endif

// Every drawing benchmark is named Draw<case>/<Qel|Cv|Memcpy> and measured in real time, in
// milliseconds.
#define KV_DRAW_BENCH(name, fn) \
    BENCHMARK(fn)->Name(name)->UseRealTime()->Unit(benchmark::kMillisecond)
KV_DRAW_BENCH("DrawLine/Qel", DrawLineQel);
KV_DRAW_BENCH("DrawStar/Qel", DrawStarQel);
KV_DRAW_BENCH("DrawTriangles/Qel", DrawTrianglesQel);
KV_DRAW_BENCH("DrawImageByte/Qel", DrawImageQel<QelByte>);
KV_DRAW_BENCH("DrawImageByte/Memcpy", DrawImageMemcpy<QelByte>);
KV_DRAW_BENCH("DrawImageDouble/Qel", DrawImageQel<QelReal>);
KV_DRAW_BENCH("DrawImageDouble/Memcpy", DrawImageMemcpy<QelReal>);
KV_DRAW_BENCH("DrawMask/Qel", DrawMaskQel);
#if KV_BENCH_OPENCV
KV_DRAW_BENCH("DrawLine/Cv", DrawLineCv);
KV_DRAW_BENCH("DrawStar/Cv", DrawStarCv);
KV_DRAW_BENCH("DrawTriangles/Cv", DrawTrianglesCv);
// Extra parentheses keep the template's comma from splitting the macro arguments.
KV_DRAW_BENCH("DrawImageByte/Cv", (DrawImageCv<QelByte, CV_8UC1>));
KV_DRAW_BENCH("DrawImageDouble/Cv", (DrawImageCv<QelReal, CV_64FC1>));
KV_DRAW_BENCH("DrawMask/Cv", DrawMaskCv);
#endif

}  // namespace
