/*
 * Writes flat 8-bit images of one or three channels as JPEG, and reads JPEG files into a new image
 * at 0,0. The writer first copies the region into one interleaved buffer, which EncodeJpeg reads
 * row by row through a callback; the result is saved with detail::SaveFile. The reader opens the
 * file and lets JpegDecoder read the header. It checks the picture size against the raster limit,
 * starts decoding, and splits each decoded interleaved row into the image's channel planes.
 */
#include "imaging/core/file_jpeg.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/file_common.h"
#include "imaging/core/sweep.h"
#include "services/kernel/exception.h"
#include "services/platform/jpeg_codec.h"

namespace {

// Interleaved rows (channel 0, 1, 2 of each pixel) of a flat image, top row first.
std::vector<unsigned char> Interleave(const QelImage<QelByte>& image) {
    const QelRoDRef& rod = image.GetRoD();
    const int n = image.GetCSz();
    // The buffer holds the region's width times height times channels, filled in the order the
    // sweep visits the region.
    std::vector<unsigned char> pixels(std::size_t(rod.RoDXSz()) * rod.RoDYSz() * n);
    const QelImage<QelByte> first = image.Channel(0);
    const std::int64_t planeSz = first.GetRaster().GetChannelSz();
    unsigned char* out = pixels.data();
    for (QelGenericSweep1 sweep(rod, first.GetRaster()); sweep.GetStart1(); sweep.Next()) {
        const auto* p = static_cast<const QelByte*>(sweep.GetStart1());
        const std::ptrdiff_t count = QelRunPixels<QelByte>(p, sweep.GetEnd1());
        for (std::ptrdiff_t i = 0; i < count; ++i)
            for (int c = 0; c < n; ++c) *out++ = p[i + c * planeSz];
    }
    return pixels;
}

}  // namespace

void QelWriteJPEG(const QelImage<QelByte>& image, const char* path, int quality) {
    detail::CheckFlatImage(image, "JPEG");
    const std::vector<unsigned char> pixels = Interleave(image);
    const int w = image.GetRoD().RoDXSz();
    const std::size_t stride = std::size_t(w) * image.GetCSz();
    // Row y of the buffer starts stride * y bytes in: y = 2 with w = 10 and 3 channels starts at
    // byte 60.
    const std::string bytes =
        detail::EncodeJpeg(w, image.GetRoD().RoDYSz(), image.GetCSz(), quality, false,
                           [&](int y) { return pixels.data() + stride * y; });
    if (!detail::SaveFile(path, bytes))
        throw KvExcepIOError("No se ha podido escribir la imagen %s", path);
}

static QelImage<QelByte> QelReadJPEGUnguarded(const char* path) {
    detail::FileCloser file(std::fopen(path, "rb"));
    if (!file.Get()) throw KvExcepNotFound("Error opening %s", path);
    try {
        detail::JpegDecoder decoder(file.Get(), path, "ReadJPEG");
        // The decoder's buffers grow with the picture: refuse sizes beyond an image first.
        if (!detail::FitsRaster(decoder.Width(), decoder.Height(), 1, 1, decoder.Components()))
            throw KvExcepIOError("ReadJPEG: %u x %u picture too large in %s", decoder.Width(),
                                 decoder.Height(), path);
        const int n = decoder.Start(false);
        // Only one or three output channels are accepted, the same counts the writer allows.
        if (n != 1 && n != 3) throw KvException("ReadJPEG: Número de canales erroneo");
        detail::JpegRows rows = decoder.ReadRows();
        const int w = rows.Width(), h = rows.Height();
        QelImage<QelByte> image(QelRect{0, 0, 0, 0, w - 1, h - 1, 0, 0}, n,
                                static_cast<const QelByte*>(nullptr));
        auto* data = static_cast<unsigned char*>(image.GetData());
        const std::size_t planeSz = std::size_t(w) * h;
        // Drain hands over each decoded row with its y; a grey row is copied whole, while a colour
        // row's byte x * n + c goes to plane c.
        rows.Drain([&](int y, const std::uint8_t* row) {
            unsigned char* out = data + std::size_t(y) * w;
            if (n == 1)
                std::memcpy(out, row, w);
            else
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < n; ++c) out[c * planeSz + x] = row[x * n + c];
        });
        return image;
    } catch (const KvException&) {
        // Library exceptions pass unchanged; any other exception first shows a message box and is
        // then rethrown as it is.
        throw;
    } catch (...) {
        KvMessageBox("ERROR en JPEG", 0);
        throw;
    }
}

QelImage<QelByte> QelReadJPEG(const char* path) {
    return detail::OutOfMemoryAsKvException(path, [&] { return QelReadJPEGUnguarded(path); });
}
