#include "imaging/core/file_png.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "imaging/core/file_common.h"
#include "services/exception.h"

namespace {

// deflate expands at most about 1032 times: a file cannot hold more decoded bytes than that.
constexpr std::int64_t MaxInflation = 1032;

int ColourType(int channels) {
    switch (channels) {
        case 1:
            return PNG_COLOR_TYPE_GRAY;
        case 2:
            return PNG_COLOR_TYPE_GRAY_ALPHA;
        case 3:
            return PNG_COLOR_TYPE_RGB;
        case 4:
            return PNG_COLOR_TYPE_RGB_ALPHA;
        default:
            KvVerifyFun("0", __FILE__, __LINE__, nullptr);
            return PNG_COLOR_TYPE_GRAY;
    }
}

// What libpng said while reading or writing one file: its error, and its first warning,
// which is told only together with a failure. Nothing goes to the terminal.
struct PngMessages {
    char error[256] = "";
    char warning[256] = "";

    // The error, with the first warning after it when there was one.
    std::string Text() const {
        std::string text = error;
        if (warning[0] != '\0') text += std::string(" (") + warning + ")";
        return text;
    }
};

void OnError(png_structp png, png_const_charp text) {
    auto* messages = static_cast<PngMessages*>(png_get_error_ptr(png));
    std::snprintf(messages->error, sizeof messages->error, "%s", text);
    png_longjmp(png, 1);
}

void OnWarning(png_structp png, png_const_charp text) {
    auto* messages = static_cast<PngMessages*>(png_get_error_ptr(png));
    if (messages->warning[0] == '\0')
        std::snprintf(messages->warning, sizeof messages->warning, "%s", text);
}

// libpng's errors may not throw through its C frames: these functions set the jump and hold
// nothing that needs destroying; their callers throw.
bool Write(png_structp png, png_infop info, std::FILE* out, int w, int h, int channels,
           png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, w, h, 8, ColourType(channels), PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_init_io(png, out);
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

bool Read(png_structp png, png_infop info, std::FILE* in) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, in);
    png_read_png(png, info, PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_EXPAND, nullptr);
    return true;
}

std::uint32_t BigEndian32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Checks the header's size against the raster limit and the file's length before libpng
// allocates rows for it. Files that do not start with a header are left to libpng to refuse.
void CheckHeader(std::FILE* in, const char* path) {
    unsigned char head[29];
    const std::size_t got = std::fread(head, 1, sizeof head, in);
    std::rewind(in);
    if (got != sizeof head || png_sig_cmp(head, 0, 8) != 0 || std::memcmp(head + 12, "IHDR", 4))
        return;
    const std::int64_t w = BigEndian32(head + 16), h = BigEndian32(head + 20);
    const int depth = head[24], type = head[25];
    // Samples per pixel in the file and, at most, after expansion (a transparency chunk adds
    // alpha).
    const int stored = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
    const int expanded = type == 0 || type == 4 ? 2 : 4;
    const std::int64_t rowBytes = (w * stored * depth + 7) / 8 + 1;
    const std::int64_t size = detail::FileSize(path);
    if (!detail::FitsRaster(w, h, 1, 1, expanded) ||
        (size >= 0 && h * rowBytes > size * MaxInflation + 1024))
        throw KvExcepIOError("error reading \"%s\": %lld x %lld picture too large for its file",
                             path, static_cast<long long>(w), static_cast<long long>(h));
}

}  // namespace

void QelWritePNG(const QelImage<QelByte>& image, const char* path) {
    const QelRoDRef& rod = image.GetRoD();
    const int n = image.GetCSz();
    if (n > 4) throw KvException("WritePNG: Image with more of4 channeles are not allowed");
    if (rod.RoDZSz() > 1) throw KvException("WritePNG: 3D images are not allowed");
    if (rod.RoDTSz() > 1) throw KvException("WritePNG: multiframe images are not allowed");
    // A PNG holds at least one pixel of at least one channel.
    if (n < 1)
        throw KvException("WritePNG: \"%s\": an image without channels is not allowed", path);
    if (rod.EmptyP()) throw KvException("WritePNG: \"%s\": an empty image is not allowed", path);

    // The rows, interleaved, from the region's own plane; pixels outside a region that is not a
    // box are 0.
    const int w = rod.RoDXSz(), h = rod.RoDYSz();
    const std::size_t stride = std::size_t(w) * n;
    std::vector<unsigned char> pixels(stride * h);
    std::vector<png_bytep> rows(h);
    const QelRaster& raster = image.GetRaster();
    const bool box = QelIsRoDRect(rod.RoD());
    const int x0 = rod.BeginX(), z = rod.BeginZ(), t = rod.BeginT();
    for (int j = 0; j < h; ++j) {
        const int y = rod.BeginY() + j;
        unsigned char* row = pixels.data() + stride * j;
        rows[j] = row;
        const auto* planes = static_cast<const unsigned char*>(raster.PixelAddress(x0, y, z, t, 0));
        const std::int64_t planeSz = raster.GetChannelSz();
        for (int i = 0; i < w; ++i) {
            const bool in = box || rod.InP(x0 + i, y, z, t);
            for (int c = 0; c < n; ++c) row[i * n + c] = in ? planes[c * planeSz + i] : 0;
        }
    }

    PngMessages messages;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &messages, OnError, OnWarning);
    if (!png) throw KvException("png_create_write_struct failed");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw KvException("png_create_info_struc failed");
    }
    char* bytes = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&bytes, &size);
    const bool done = out && Write(png, info, out, w, h, n, rows.data());
    png_destroy_write_struct(&png, &info);
    const bool closed = out && std::fclose(out) == 0;
    const bool saved = done && closed && detail::SaveFile(path, bytes, size);
    std::free(bytes);
    if (!done) throw KvExcepIOError("png_write failed \"%s\": %s", path, messages.Text().c_str());
    if (!saved) throw KvExcepIOError("error opening \"%s\"", path);
}

QelImage<QelByte> QelReadPNG(const char* path) {
    detail::FileCloser file(std::fopen(path, "rb"));
    if (!file.Get()) throw KvException("error \"%s\" not found", path);
    CheckHeader(file.Get(), path);
    PngMessages messages;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &messages, OnError, OnWarning);
    if (!png) throw KvException("error reading \"%s\"", path);
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw KvException("error \"%s\" not found", path);
    }
    struct Destroy {
        png_structp png;
        png_infop info;
        ~Destroy() { png_destroy_read_struct(&png, &info, nullptr); }
    } destroy{png, info};
    if (!Read(png, info, file.Get()))
        throw KvExcepIOError("error reading \"%s\": %s", path, messages.Text().c_str());

    const int w = static_cast<int>(png_get_image_width(png, info));
    const int h = static_cast<int>(png_get_image_height(png, info));
    const int type = png_get_color_type(png, info);
    int n;
    switch (type) {
        case PNG_COLOR_TYPE_GRAY:
            n = 1;
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            n = 2;
            break;
        case PNG_COLOR_TYPE_RGB:
            n = 3;
            break;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            n = 4;
            break;
        default:
            throw KvException("error color type %d of \"%s\" not supported", type, path);
    }
    if (png_get_bit_depth(png, info) != 8 || png_get_rowbytes(png, info) != std::size_t(w) * n)
        throw KvExcepIOError("error reading \"%s\": unexpected row layout", path);
    png_bytepp rows = png_get_rows(png, info);
    QelImage<QelByte> image(QelRect{0, 0, 0, 0, w - 1, h - 1, 0, 0}, n,
                            QelUndefinedPixels<QelByte>());
    auto* data = static_cast<unsigned char*>(image.GetData());
    const std::size_t planeSz = std::size_t(w) * h;
    for (int y = 0; y < h; ++y) {
        unsigned char* out = data + std::size_t(y) * w;
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < n; ++c) out[c * planeSz + x] = rows[y][x * n + c];
    }
    return image;
}
