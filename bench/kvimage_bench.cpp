// Service images (KvImage) on 4096 x 4096 grey and colour pictures, beside OpenCV: look-up
// tables against cv::LUT, mirrors and the half turn against cv::flip, the quarter turn against
// cv::rotate, and a plain copy of the raster as the floor they are measured against. KvImage
// runs on the calling thread; OpenCV runs at the thread count given as the argument
// (cv::setNumThreads), 1 for the like-for-like figure.
//
// The files: PNG (zlib's default level and filters), JPEG (quality 75), TIFF (LZW) and BMP, read
// and written beside cv::imread / cv::imwrite at the same settings (OpenCV also sets the
// horizontal predictor on LZW TIFFs, which it cannot be told not to). Files go to /dev/shm when
// it exists, so that the figures measure coding rather than the disk (KvImage's writers flush
// the file to storage before they rename it over the target; OpenCV's do not).
//
// Arguments: /1 grey, /3 colour (and the OpenCV thread count second where there is one).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "services/image/kvimage.h"

#if KV_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#endif
#if KV_BENCH_OPENCV_IMGCODECS
#include <opencv2/imgcodecs.hpp>
#endif

namespace {

constexpr int Side = 4096;

struct Release {
    void operator()(KvImage* image) const { delete image; }
};
using ImagePtr = std::unique_ptr<KvImage, Release>;

// A picture with some structure (gradients, a ring pattern and a little noise), so that the
// codecs meet something like a photograph rather than pure noise.
const KvImage& Picture(int channels) {
    static ImagePtr pictures[4];
    ImagePtr& picture = pictures[channels];
    if (!picture) {
        picture.reset(new KvImage("bench", Side, Side, channels));
        std::mt19937 rng(7);
        const int stride = picture->GetLineSize();
        for (int r = 0; r < Side; ++r) {
            std::uint8_t* row = picture->GetRaster() + static_cast<std::size_t>(r) * stride;
            for (int x = 0; x < Side; ++x) {
                const double d = std::hypot(x - 2048.0, r - 2048.0);
                for (int c = 0; c < channels; ++c) {
                    const double v = 96 + 60 * std::sin(d / (20.0 + 7 * c)) + (x + 3 * r * c) % 64 +
                                     static_cast<int>(rng() % 8);
                    row[x * channels + c] = static_cast<std::uint8_t>(v);
                }
            }
        }
    }
    return *picture;
}

void Count(benchmark::State& state, int channels) {
    state.SetBytesProcessed(state.iterations() * std::int64_t{Side} * Side * channels);
}

int ChannelsOf(const benchmark::State& state) {
    return static_cast<int>(state.range(0));
}

const std::uint8_t* GammaTable() {
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> t;
        for (int i = 0; i < 256; ++i) {
            t[i] = static_cast<std::uint8_t>(std::pow(i / 255.0, 0.8) * 255 + 0.5);
        }
        return t;
    }();
    return table.data();
}

// ---- The floor: one copy of the raster

void BM_KvImageRasterCopy(benchmark::State& state) {
    const KvImage& picture = Picture(ChannelsOf(state));
    std::vector<std::uint8_t> copy(picture.GetRasterSize());
    for (auto _ : state) {
        std::memcpy(copy.data(), picture.GetRaster(), copy.size());
        benchmark::ClobberMemory();
    }
    Count(state, ChannelsOf(state));
}
BENCHMARK(BM_KvImageRasterCopy)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// ---- Look-up tables

void BM_KvImageApplyLUT(benchmark::State& state) {
    KvImage image(Picture(ChannelsOf(state)));
    for (auto _ : state) {
        image.ApplyLUT(GammaTable());
        benchmark::ClobberMemory();
    }
    Count(state, ChannelsOf(state));
}
BENCHMARK(BM_KvImageApplyLUT)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_KvImageGammaCorrection(benchmark::State& state) {
    const KvImage& picture = Picture(ChannelsOf(state));
    for (auto _ : state) benchmark::DoNotOptimize(ImagePtr(picture.GammaCorrection(0.8)));
    Count(state, ChannelsOf(state));
}
BENCHMARK(BM_KvImageGammaCorrection)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// ---- Mirrors and turns

void BM_KvImageFlipX(benchmark::State& state) {
    KvImage image(Picture(ChannelsOf(state)));
    for (auto _ : state) image.FlipX();
    Count(state, ChannelsOf(state));
}
BENCHMARK(BM_KvImageFlipX)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_KvImageFlipY(benchmark::State& state) {
    KvImage image(Picture(ChannelsOf(state)));
    for (auto _ : state) image.FlipY();
    Count(state, ChannelsOf(state));
}
BENCHMARK(BM_KvImageFlipY)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_KvImageRotate180(benchmark::State& state) {
    KvImage image(Picture(ChannelsOf(state)));
    for (auto _ : state) image.Rotate180();
    Count(state, ChannelsOf(state));
}
BENCHMARK(BM_KvImageRotate180)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_KvImageRotateRight(benchmark::State& state) {
    const KvImage& picture = Picture(ChannelsOf(state));
    for (auto _ : state) benchmark::DoNotOptimize(ImagePtr(picture.RotateRight()));
    Count(state, ChannelsOf(state));
}
BENCHMARK(BM_KvImageRotateRight)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_KvImageCopyRotateRight(benchmark::State& state) {
    const KvImage& picture = Picture(ChannelsOf(state));
    std::vector<std::uint8_t> turned(picture.GetRasterSize());
    for (auto _ : state) {
        picture.CopyRotateRight(turned.data());
        benchmark::ClobberMemory();
    }
    Count(state, ChannelsOf(state));
}
BENCHMARK(BM_KvImageCopyRotateRight)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// ---- Files

// A folder for the benchmark's files, in memory when the machine has one; removed at exit.
struct BenchFolder {
    std::string path;
    BenchFolder() {
        const std::filesystem::path base = std::filesystem::exists("/dev/shm")
                                               ? "/dev/shm"
                                               : std::filesystem::temp_directory_path();
        path = (base / ("kvimage-bench-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(path);
    }
    ~BenchFolder() { std::filesystem::remove_all(path); }
};

const std::string& Folder() {
    static const BenchFolder folder;
    return folder.path;
}

enum Format { Png, Jpeg, Tiff, Bmp };
const char* const Extensions[] = {".png", ".jpg", ".tif", ".bmp"};

std::string FilePath(const char* who, int format, int channels) {
    return Folder() + "/" + who + std::to_string(channels) + Extensions[format];
}

void WriteKv(const KvImage& image, int format, const std::string& path) {
    switch (format) {
        case Png:
            image.WritePNG(path.c_str());
            break;
        case Jpeg:
            image.WriteJpeg(path.c_str(), 75);
            break;
        case Tiff:
            image.WriteTiff(path.c_str());
            break;
        default:
            image.WriteBMP(path.c_str());
    }
}

// Arguments: format, channels.
void FileArgs(benchmark::internal::Benchmark* b) {
    for (int format : {Png, Jpeg, Tiff, Bmp})
        for (int channels : {1, 3}) b->Args({format, channels});
    b->Unit(benchmark::kMillisecond);
}

void BM_KvImageWriteFile(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    const KvImage& picture = Picture(channels);
    const std::string path = FilePath("kvw", format, channels);
    for (auto _ : state) WriteKv(picture, format, path);
    state.counters["file_MB"] = std::filesystem::file_size(path) / 1e6;
    Count(state, channels);
}
BENCHMARK(BM_KvImageWriteFile)->Apply(FileArgs);

void BM_KvImageReadFile(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    const std::string path = FilePath("kvr", format, channels);
    WriteKv(Picture(channels), format, path);
    for (auto _ : state) {
        ImagePtr image(KvReadImage(path.c_str()));
        if (!image) state.SkipWithError("not read");
        benchmark::DoNotOptimize(image.get());
    }
    Count(state, channels);
}
BENCHMARK(BM_KvImageReadFile)->Apply(FileArgs);

#if KV_BENCH_OPENCV

// The picture as an OpenCV matrix (top row first, the same bytes per row).
cv::Mat PictureMat(int channels) {
    const KvImage& picture = Picture(channels);
    cv::Mat mat(Side, Side, channels == 1 ? CV_8UC1 : CV_8UC3);
    for (int y = 0; y < Side; ++y) {
        std::memcpy(
            mat.ptr(y),
            picture.GetRaster() + static_cast<std::size_t>(Side - 1 - y) * picture.GetLineSize(),
            static_cast<std::size_t>(Side) * channels);
    }
    return mat;
}

void CvArgs(benchmark::internal::Benchmark* b) {
    for (int channels : {1, 3})
        for (int threads : {1, 8}) b->Args({channels, threads});
    b->Unit(benchmark::kMillisecond);
}

void BM_CvLUT(benchmark::State& state) {
    cv::setNumThreads(static_cast<int>(state.range(1)));
    cv::Mat image = PictureMat(ChannelsOf(state));
    const cv::Mat table(1, 256, CV_8UC1, const_cast<std::uint8_t*>(GammaTable()));
    for (auto _ : state) {
        cv::LUT(image, table, image);
        benchmark::ClobberMemory();
    }
    Count(state, ChannelsOf(state));
}
BENCHMARK(BM_CvLUT)->Apply(CvArgs);

// cv::LUT into a new matrix each time, as GammaCorrection makes a new image.
void BM_CvLUTNew(benchmark::State& state) {
    cv::setNumThreads(static_cast<int>(state.range(1)));
    const cv::Mat image = PictureMat(ChannelsOf(state));
    const cv::Mat table(1, 256, CV_8UC1, const_cast<std::uint8_t*>(GammaTable()));
    for (auto _ : state) {
        cv::Mat result;
        cv::LUT(image, table, result);
        benchmark::DoNotOptimize(result.data);
    }
    Count(state, ChannelsOf(state));
}
BENCHMARK(BM_CvLUTNew)->Apply(CvArgs);

template <int Code>
void BM_CvFlip(benchmark::State& state) {
    cv::setNumThreads(static_cast<int>(state.range(1)));
    const cv::Mat image = PictureMat(ChannelsOf(state));
    cv::Mat result(image.size(), image.type());
    for (auto _ : state) {
        cv::flip(image, result, Code);
        benchmark::ClobberMemory();
    }
    Count(state, ChannelsOf(state));
}
// 1: left-right (FlipX), 0: top-bottom (FlipY), -1: both (Rotate180).
BENCHMARK_TEMPLATE(BM_CvFlip, 1)->Apply(CvArgs);
BENCHMARK_TEMPLATE(BM_CvFlip, 0)->Apply(CvArgs);
BENCHMARK_TEMPLATE(BM_CvFlip, -1)->Apply(CvArgs);

void BM_CvRotate(benchmark::State& state) {
    cv::setNumThreads(static_cast<int>(state.range(1)));
    const cv::Mat image = PictureMat(ChannelsOf(state));
    cv::Mat result;
    for (auto _ : state) {
        cv::rotate(image, result, cv::ROTATE_90_CLOCKWISE);
        benchmark::ClobberMemory();
    }
    Count(state, ChannelsOf(state));
}
BENCHMARK(BM_CvRotate)->Apply(CvArgs);

#if KV_BENCH_OPENCV_IMGCODECS

std::vector<int> CvParams(int format) {
    switch (format) {
        case Png:
            return {cv::IMWRITE_PNG_COMPRESSION, 6};
        case Jpeg:
            return {cv::IMWRITE_JPEG_QUALITY, 75};
        case Tiff:
            return {cv::IMWRITE_TIFF_COMPRESSION, 5};
        default:
            return {};
    }
}

// Arguments: format, channels, OpenCV threads.
void CvFileArgs(benchmark::internal::Benchmark* b) {
    for (int format : {Png, Jpeg, Tiff, Bmp})
        for (int channels : {1, 3})
            for (int threads : {1, 8}) b->Args({format, channels, threads});
    b->Unit(benchmark::kMillisecond);
}

void BM_CvImwrite(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    cv::setNumThreads(static_cast<int>(state.range(2)));
    const cv::Mat picture = PictureMat(channels);
    const std::string path = FilePath("cvw", format, channels);
    const std::vector<int> params = CvParams(format);
    for (auto _ : state) {
        if (!cv::imwrite(path, picture, params)) state.SkipWithError("not written");
    }
    state.counters["file_MB"] = std::filesystem::file_size(path) / 1e6;
    Count(state, channels);
}
BENCHMARK(BM_CvImwrite)->Apply(CvFileArgs);

// OpenCV reads the file KvImage wrote.
void BM_CvImread(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    cv::setNumThreads(static_cast<int>(state.range(2)));
    const std::string path = FilePath("cvr", format, channels);
    WriteKv(Picture(channels), format, path);
    const int flags = channels == 1 ? cv::IMREAD_GRAYSCALE : cv::IMREAD_COLOR;
    for (auto _ : state) {
        const cv::Mat image = cv::imread(path, flags);
        if (image.empty()) state.SkipWithError("not read");
        benchmark::DoNotOptimize(image.data);
    }
    Count(state, channels);
}
BENCHMARK(BM_CvImread)->Apply(CvFileArgs);

#endif

#endif

}  // namespace
