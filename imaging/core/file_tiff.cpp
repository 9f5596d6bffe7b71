/*
 * Reads and writes TIFF files through libtiff and the glue in file_common. Both writers set the
 * tags with SetCommonTags, write one scanline per row, then Finish the in-memory file and save its
 * bytes to the path. The general reader reads the size and sample tags and picks a result type
 * with ChooseType. It checks the size, allocates an image at the origin, fills every plane through
 * ReadPlanes and StoreSamples, and mirrors the result for the orientation tag. The byte reader
 * instead has libtiff render RGBA words and unpacks one or three bytes of each word, flipping the
 * rows. Errors collected in TiffErrors are checked after the libtiff calls and thrown by
 * ThrowTiff.
 */
#include "imaging/core/file_tiff.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/file_common.h"
#include "imaging/core/mirror.h"
#include "imaging/core/sweep.h"
#include "services/kernel/exception.h"
#include "services/platform/tiff_codec.h"

namespace {

using detail::MemoryTiff;
using detail::ThrowTiff;
using detail::TiffCloser;
using detail::TiffErrors;

// The tags of the image's size and channels, the rest as the glue sets them.
void SetCommonTags(TIFF* tif, const QelGenericImage& image, int bits, int format, int planar) {
    // Width and height come from the region's box sizes and samples per pixel from the channel
    // count.
    detail::SetTiffTags(tif, static_cast<std::uint32_t>(image.GetRoD().RoDXSz()),
                        static_cast<std::uint32_t>(image.GetRoD().RoDYSz()), image.GetCSz(), bits,
                        format, planar);
}

// Flushes, closes and saves the file.
void Save(MemoryTiff& file, const char* path) {
    // Nothing reaches the path until every scanline has been written and the bytes are complete.
    const std::string bytes = file.Finish();
    if (!detail::SaveFile(path, bytes)) throw KvExcepIOError("Error opening TIFF %s", path);
}

// How the samples of a file become pixels.
enum class Samples { Bits, Copy, Widen16 };

// Size and samples per pixel from the file, with the result pixel type and the way each sample is
// converted.
struct Layout {
    std::uint32_t w, h;
    std::uint16_t spp, bits;
    QelPixelType type;
    Samples samples;
};

// The result pixel type for a sample format and size, or a refusal.
Layout ChooseType(std::uint32_t w, std::uint32_t h, std::uint16_t spp, std::uint16_t format,
                  std::uint16_t bits) {
    // Starts at Byte with a plain copy; each accepted case below overrides only what differs.
    Layout l{w, h, spp, bits, QelPixelType::Byte, Samples::Copy};
    auto refuse = [&] { throw KvException("TIFFTAG_BITSPERSAMPLE not accepted %d", bits); };
    switch (format) {
        // Unsigned 16-bit samples are widened into long, and unsigned 32-bit samples are copied
        // into long bit for bit.
        case SAMPLEFORMAT_UINT:
            if (bits == 1)
                l.type = QelPixelType::Bool, l.samples = Samples::Bits;
            else if (bits == 8)
                l.type = QelPixelType::Byte;
            else if (bits == 16)
                l.type = QelPixelType::Long, l.samples = Samples::Widen16;
            else if (bits == 32)
                l.type = QelPixelType::Long;
            else
                refuse();
            break;
        // Signed 8-bit samples are refused.
        case SAMPLEFORMAT_INT:
            if (bits == 16)
                l.type = QelPixelType::Short;
            else if (bits == 32)
                l.type = QelPixelType::Long;
            else
                refuse();
            break;
        case SAMPLEFORMAT_IEEEFP:
            if (bits == 32)
                l.type = QelPixelType::SReal;
            else if (bits == 64)
                l.type = QelPixelType::Real;
            else
                refuse();
            break;
        // A format outside the three cases is refused here, before any size check or allocation.
        default:
            throw KvException("TIFFTAG_SAMPLEFORMAT not accepted %d", format);
    }
    return l;
}

// Stores samples [0, count) of a row (every step-th sample from first) into count pixels that
// lie pixelStep bytes apart.
void StoreSamples(const Layout& l, const unsigned char* row, std::size_t first, std::size_t step,
                  std::size_t count, unsigned char* out) {
    // For Copy, each accepted case pairs a sample size with a type of the same size, so a sample
    // also takes size bytes in the row.
    const int size = QelPixelTypeToSz(l.type);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t s = first + i * step;
        unsigned char* to = out + i * size;
        switch (l.samples) {
            // Bits are packed with the most significant bit first: sample 10 is bit 7-2=5 of byte
            // 1.
            case Samples::Bits:
                *to = (row[s >> 3] >> (7 - (s & 7))) & 1;
                break;
            case Samples::Copy:
                std::memcpy(to, row + s * size, size);
                break;
            // The 16-bit sample is zero-extended to 32 bits, so 65535 stays 65535.
            case Samples::Widen16: {
                std::uint16_t v;
                std::memcpy(&v, row + s * 2, 2);
                const std::int32_t wide = v;
                std::memcpy(to, &wide, 4);
            }
        }
    }
}

// Reads every plane of the open file into the new image's raster (the box from the origin).
void ReadPlanes(TIFF* tif, const TiffErrors& errors, const Layout& l,
                const QelGenericImage& image) {
    // A missing tag leaves the contiguous default.
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (planar != PLANARCONFIG_CONTIG && planar != PLANARCONFIG_SEPARATE)
        throw KvException("TIFFTAG_PLANARCONFIG not accepted %d", planar);
    // Bit samples interleaved over several channels are refused, because StoreSamples reads one
    // bit per sample at index first + i*step.
    if (planar == PLANARCONFIG_CONTIG && l.samples == Samples::Bits && l.spp != 1)
        throw KvException("TIFFTAG_PLANARCONFIG not accepted %d", planar);
    // A contiguous line holds all samples of a pixel; a separate line holds one sample per pixel.
    const std::size_t perRow = planar == PLANARCONFIG_CONTIG ? std::size_t(l.w) * l.spp : l.w;
    // Bytes the samples fill, rounded up: 9 one-bit samples need 2 bytes.
    const std::size_t needed = (perRow * l.bits + 7) / 8;
    const tmsize_t lineSz = TIFFScanlineSize(tif);
    // Refused before any read, so StoreSamples never reads past the scanline buffer.
    if (lineSz <= 0 || static_cast<std::size_t>(lineSz) < needed) {
        if (errors.failed) ThrowTiff(errors);
        throw KvExcepIOError("TIFF Error: scanline of %lld bytes cannot hold %zu",
                             static_cast<long long>(lineSz), needed);
    }
    std::vector<unsigned char> line(lineSz);
    auto* data = static_cast<unsigned char*>(image.GetData());
    const int size = QelPixelTypeToSz(l.type);
    // The image was made from a bare box at the origin, so channel c starts at c*planeSz pixels
    // and row y at y*w.
    const std::size_t planeSz = std::size_t(l.w) * l.h;
    // A row fails if libtiff returns a negative value or records an error during the call. A
    // recorded error is thrown in preference to the generic message.
    auto read = [&](std::uint32_t y, std::uint16_t sample) {
        if (TIFFReadScanline(tif, line.data(), y, sample) < 0 || errors.failed) {
            if (!errors.failed) throw KvExcepIOError("TIFF Error: row %u could not be read", y);
            ThrowTiff(errors);
        }
    };
    // Contiguous lines hold the samples interleaved, so sample c of pixel x is at c + x*spp.
    if (planar == PLANARCONFIG_CONTIG) {
        for (std::uint32_t y = 0; y < l.h; ++y) {
            read(y, 0);
            for (int c = 0; c < l.spp; ++c)
                StoreSamples(l, line.data(), c, l.spp, l.w, data + (c * planeSz + y * l.w) * size);
        }
    } else {
        // Separate planes are read plane by plane, with sample index c selecting the plane.
        for (int c = 0; c < l.spp; ++c)
            for (std::uint32_t y = 0; y < l.h; ++y) {
                read(y, static_cast<std::uint16_t>(c));
                StoreSamples(l, line.data(), 0, 1, l.w, data + (c * planeSz + y * l.w) * size);
            }
    }
}

// Top-right mirrors along X, bottom-left along Y, and bottom-right along all axes. Rotated
// orientations are refused.
QelGenericImage Orient(const QelGenericImage& image, int orientation) {
    switch (orientation) {
        case ORIENTATION_TOPLEFT:
            return image;
        case ORIENTATION_TOPRIGHT:
            return detail::MirrorImage(image, detail::MirrorAxes::X);
        case ORIENTATION_BOTRIGHT:
            return detail::MirrorImage(image, detail::MirrorAxes::All);
        case ORIENTATION_BOTLEFT:
            return detail::MirrorImage(image, detail::MirrorAxes::Y);
        default:
            throw KvException("TIFFTAG_ORIENTATION not accepted %d", orientation);
    }
}

// Width and height, both required.
void ReadSize(TIFF* tif, std::uint32_t& w, std::uint32_t& h) {
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w))
        throw KvException("TIFFTAG_IMAGEWIDTH not found");
    if (!TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h))
        throw KvException("TIFFTAG_IMAGELENGTH not found");
}

// n is the number of samples per pixel. Zero in any dimension, or a raster FitsRaster rejects,
// throws before anything is allocated.
void CheckSize(std::uint32_t w, std::uint32_t h, int n) {
    if (w == 0 || h == 0 || n == 0 || !detail::FitsRaster(w, h, 1, 1, n))
        throw KvExcepIOError("TIFF Error: %u x %u image of %d samples not readable", w, h, n);
}

}  // namespace

void QelWriteTIFF(const QelGenericImage& image, const char* path) {
    detail::CheckFlatImage(image, "TIFF");
    const QelPixelType type = image.GetPixelType();
    // Any invalid type is refused as well, under the same message as Complex and Pointer.
    if (!QelPixelTypeValidP(type) || type == QelPixelType::Complex || type == QelPixelType::Pointer)
        throw KvException("QelWriteTIFF: don't accept QelComplex images");
    // Both tables are indexed by the pixel type's code, so their six entries follow the order of
    // the accepted types in the enum; bool is stored as 8-bit unsigned.
    static constexpr int Bits[] = {8, 8, 16, 32, 32, 64};
    static constexpr int Format[] = {SAMPLEFORMAT_UINT, SAMPLEFORMAT_UINT,   SAMPLEFORMAT_INT,
                                     SAMPLEFORMAT_INT,  SAMPLEFORMAT_IEEEFP, SAMPLEFORMAT_IEEEFP};
    const int code = static_cast<int>(type);
    MemoryTiff file(path);
    TIFF* tif = file.Get();
    SetCommonTags(tif, image, Bits[code], Format[code], PLANARCONFIG_SEPARATE);
    const int w = image.GetRoD().RoDXSz();
    // A strip holds about 8192 bytes: 2000 doubles per row give 16000/8192+1 = 2 rows per strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
                 static_cast<std::uint32_t>(QelPixelTypeToSz(type) * w / 8192 + 1));
    file.Check(true);
    // Rows by channel, top first: exactly the order of the region's sweep.
    const int h = image.GetRoD().RoDYSz();
    int row = 0;
    for (QelGenericSweep1 sweep(image.GetRoD(), image.GetRaster()); sweep.GetStart1();
         sweep.Next(), ++row)
        file.Check(TIFFWriteScanline(tif, sweep.GetStart1(), row % h,
                                     static_cast<std::uint16_t>(row / h)) == 1);
    Save(file, path);
}

// Writes the channels interleaved in a single plane, one scanline per region row.
void QelWriteByteTIFF(const QelImage<QelByte>& image, const char* path) {
    detail::CheckFlatImage(image, "TIFF");
    MemoryTiff file(path);
    TIFF* tif = file.Get();
    SetCommonTags(tif, image, 8, SAMPLEFORMAT_UINT, PLANARCONFIG_CONTIG);
    file.Check(true);
    const int n = image.GetCSz();
    // Only the first channel is swept; the other channels are reached from the same pointer at
    // multiples of planeSz.
    const QelImage<QelByte> first = image.Channel(0);
    const std::int64_t planeSz = first.GetRaster().GetChannelSz();
    // One line of interleaved samples: the region's width times the channel count.
    std::vector<unsigned char> buffer(std::size_t(image.GetRoD().RoDXSz()) * n);
    std::uint32_t row = 0;
    for (QelGenericSweep1 sweep(image.GetRoD(), first.GetRaster()); sweep.GetStart1();
         sweep.Next(), ++row) {
        const auto* p = static_cast<const QelByte*>(sweep.GetStart1());
        // Number of pixels in the current run, from its first to its last.
        const std::ptrdiff_t count = QelRunPixels<QelByte>(p, sweep.GetEnd1());
        for (std::ptrdiff_t i = 0; i < count; ++i)
            for (int c = 0; c < n; ++c) buffer[i * n + c] = p[i + c * planeSz];
        file.Check(TIFFWriteScanline(tif, buffer.data(), row, 0) == 1);
    }
    Save(file, path);
}

static QelGenericImage QelReadTIFFUnguarded(const char* path) {
    TiffErrors errors;
    TiffCloser file{detail::OpenTiff(path, "r", errors)};
    if (!file.tif) throw KvException("Error opening TIFF file %s", path);
    std::uint32_t w, h;
    ReadSize(file.tif, w, h);
    // Defaults used when a tag is absent: one sample, unsigned format (1), one bit per sample,
    // top-left orientation.
    std::uint16_t spp = 1, format = 1, bits = 1, orientation = ORIENTATION_TOPLEFT;
    TIFFGetField(file.tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(file.tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetField(file.tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(file.tif, TIFFTAG_ORIENTATION, &orientation);
    // The format is judged before the size, so an unsupported sample type throws before any size
    // check.
    const Layout layout = ChooseType(w, h, spp, format, bits);
    CheckSize(w, h, spp);
    detail::CheckTiffAgainstFile(file.tif, errors, path, w, h);
    if (errors.failed) ThrowTiff(errors);
    // A null data pointer leaves the pixels unset; ReadPlanes then writes every sample of every
    // plane.
    const QelGenericImage image(QelRoDRef(QelRect{0, 0, 0, 0, int(w) - 1, int(h) - 1, 0, 0}), spp,
                                layout.type, nullptr);
    ReadPlanes(file.tif, errors, layout, image);
    // Returns the image as read for top-left; the other accepted orientations return a mirrored
    // image.
    return Orient(image, orientation);
}

static QelImage<QelByte> QelReadByteTIFFUnguarded(const char* path) {
    TiffErrors errors;
    TiffCloser file{detail::OpenTiff(path, "r", errors)};
    if (!file.tif) throw KvException("Error opening TIFF file %s", path);
    std::uint32_t w, h;
    ReadSize(file.tif, w, h);
    std::uint16_t spp = 1;
    TIFFGetField(file.tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    // Only one or three channels can be taken from the rendered words.
    if (spp != 1 && spp != 3) throw KvException("TIFF channels not accepted %d", spp);
    // The rendering needs one 32-bit word per pixel besides the image.
    CheckSize(w, h, 4);
    detail::CheckTiffAgainstFile(file.tif, errors, path, w, h);
    if (errors.failed) ThrowTiff(errors);
    // Every word is written by the rendering, or the rendering fails.
    const auto words = std::make_unique_for_overwrite<std::uint32_t[]>(std::size_t(w) * h);
    if (!detail::ReadTiffRGBA(file.tif, errors, w, h, words.get())) {
        if (errors.failed) ThrowTiff(errors);
        throw KvExcepIOError("TIFF Error: %s could not be rendered", path);
    }
    QelImage<QelByte> image(QelRect{0, 0, 0, 0, int(w) - 1, int(h) - 1, 0, 0}, spp,
                            QelUndefinedPixels<QelByte>());
    auto* data = static_cast<unsigned char*>(image.GetData());
    const std::size_t planeSz = std::size_t(w) * h;
    // The rendering's first row is the bottom of the picture.
    for (std::uint32_t r = 0; r < h; ++r) {
        const std::uint32_t* from = words.get() + std::size_t(h - 1 - r) * w;
        for (std::uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < spp; ++c)
                data[c * planeSz + std::size_t(r) * w + x] = (from[x] >> (8 * c)) & 0xFF;
    }
    return image;
}

QelGenericImage QelReadTIFF(const char* path) {
    // The guard covers the image and scanline allocations made during the read.
    return detail::OutOfMemoryAsKvException(path, [&] { return QelReadTIFFUnguarded(path); });
}

QelImage<QelByte> QelReadByteTIFF(const char* path) {
    // The guard also covers the w*h words of the rendering.
    return detail::OutOfMemoryAsKvException(path, [&] { return QelReadByteTIFFUnguarded(path); });
}
