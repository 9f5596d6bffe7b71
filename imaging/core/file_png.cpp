/*
 * Writes 8-bit images of one to four channels as PNG, and reads PNG files into a new image at 0,0.
 * The writer copies the region's plane into interleaved rows and passes an array of row pointers
 * to detail::WritePngFile. The reader lets PngReader decode the whole file, giving it a check of w
 * x h x channels against the raster limit. It then maps the colour type to a channel count and
 * splits each row into channel planes.
 */
#include "imaging/core/file_png.h"

#include <cstdio>
#include <vector>

#include "imaging/core/file_common.h"
#include "services/kernel/exception.h"
#include "services/platform/png_codec.h"

void QelWritePNG(const QelImage<QelByte>& image, const char* path) {
    const QelRoDRef& rod = image.GetRoD();
    const int n = image.GetCSz();
    // Unlike the BMP and JPEG writers, this one allows two and four channels; the region must
    // still be at most one pixel deep along z and t.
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
    std::vector<const std::uint8_t*> rows(h);
    const QelRaster& raster = image.GetRaster();
    const bool box = QelIsRoDRect(rod.RoD());
    const int x0 = rod.BeginX(), z = rod.BeginZ(), t = rod.BeginT();
    // Rows are stored top first: j = 0 is the region's BeginY.
    for (int j = 0; j < h; ++j) {
        const int y = rod.BeginY() + j;
        unsigned char* row = pixels.data() + stride * j;
        rows[j] = row;
        // As in the BMP writer, pixels of a row are consecutive in x, and channel c lies planeSz
        // elements after channel 0 in the raster.
        const auto* planes = static_cast<const unsigned char*>(raster.PixelAddress(x0, y, z, t, 0));
        const std::int64_t planeSz = raster.GetChannelSz();
        for (int i = 0; i < w; ++i) {
            const bool in = box || rod.InP(x0 + i, y, z, t);
            for (int c = 0; c < n; ++c) row[i * n + c] = in ? planes[c * planeSz + i] : 0;
        }
    }

    detail::WritePngFile(path, w, h, n, rows.data(), false);
}

static QelImage<QelByte> QelReadPNGUnguarded(const char* path) {
    detail::FileCloser file(std::fopen(path, "rb"));
    if (!file.Get()) throw KvException("error \"%s\" not found", path);
    detail::PngReader png(file.Get(), path, [](std::int64_t w, std::int64_t h, std::int64_t c) {
        return detail::FitsRaster(w, h, 1, 1, c);
    });
    // A false result from Read throws KvExcepIOError carrying the reader's error text.
    if (!png.Read(false, false))
        throw KvExcepIOError("error reading \"%s\": %s", path, png.Error().c_str());

    const int w = png.Width();
    const int h = png.Height();
    const int type = png.ColourType();
    int n;
    // Grey, grey with alpha, RGB and RGBA give 1 to 4 channels; any other colour type is refused.
    switch (type) {
        case detail::kPngGrey:
            n = 1;
            break;
        case detail::kPngGreyAlpha:
            n = 2;
            break;
        case detail::kPngRGB:
            n = 3;
            break;
        case detail::kPngRGBA:
            n = 4;
            break;
        default:
            throw KvException("error color type %d of \"%s\" not supported", type, path);
    }
    // The split below indexes row[x * n + c], so each row must be exactly w * n bytes of 8-bit
    // samples, e.g. 40 bytes for w = 10 in RGBA.
    if (png.BitDepth() != 8 || png.RowBytes() != std::size_t(w) * n)
        throw KvExcepIOError("error reading \"%s\": unexpected row layout", path);
    QelImage<QelByte> image(QelRect{0, 0, 0, 0, w - 1, h - 1, 0, 0}, n,
                            QelUndefinedPixels<QelByte>());
    auto* data = static_cast<unsigned char*>(image.GetData());
    const std::size_t planeSz = std::size_t(w) * h;
    for (int y = 0; y < h; ++y) {
        unsigned char* out = data + std::size_t(y) * w;
        const std::uint8_t* row = png.Row(y);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < n; ++c) out[c * planeSz + x] = row[x * n + c];
    }
    return image;
}

QelImage<QelByte> QelReadPNG(const char* path) {
    return detail::OutOfMemoryAsKvException(path, [&] { return QelReadPNGUnguarded(path); });
}
