#include "imaging/core/file_tiff.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <tiffio.h>

#include "imaging/core/file_common.h"
#include "imaging/core/mirror.h"
#include "imaging/core/sweep.h"
#include "services/exception.h"

namespace {

// The first error libtiff reported on one handle; libtiff returns a failure after reporting,
// and the code that called it throws.
struct TiffErrors {
    char module[64] = "";
    char message[256] = "";
    bool failed = false;
};

int QelTIFFErrorHandler(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* errors = static_cast<TiffErrors*>(user);
    if (!errors->failed) {
        errors->failed = true;
        std::snprintf(errors->module, sizeof errors->module, "%s", module ? module : "");
        std::vsnprintf(errors->message, sizeof errors->message, format, args);
    }
    return 1;
}

int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

[[noreturn]] void ThrowTiff(const TiffErrors& errors) {
    throw KvExcepIOError("TIFF Error: %s %s", errors.module, errors.message);
}

// Opens a file (or, with fd >= 0, that descriptor) with the handlers above.
TIFF* Open(const char* path, const char* mode, TiffErrors& errors, int fd = -1) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, QelTIFFErrorHandler, &errors);
    TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreWarning, nullptr);
    // No single buffer beyond what a raster may hold.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, QelSimpleRaster::MaxElements);
    TIFF* tif = fd >= 0 ? TIFFFdOpenExt(fd, path, mode, options) : TIFFOpenExt(path, mode, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

struct Closer {
    TIFF* tif;
    ~Closer() {
        if (tif) TIFFClose(tif);
    }
};

// A TIFF being written into memory, saved over the target once complete.
class MemoryTiff {
public:
    explicit MemoryTiff(const char* path) : m_Path(path) {
        m_Fd = memfd_create("qeltiff", MFD_CLOEXEC);
        const int handle = m_Fd >= 0 ? dup(m_Fd) : -1;
        m_Tif = handle >= 0 ? Open(path, "w", m_Errors, handle) : nullptr;
        if (!m_Tif) {
            if (handle >= 0) close(handle);
            throw KvExcepIOError("Error opening TIFF %s", path);
        }
    }
    MemoryTiff(const MemoryTiff&) = delete;
    MemoryTiff& operator=(const MemoryTiff&) = delete;
    ~MemoryTiff() {
        if (m_Tif) TIFFClose(m_Tif);
        if (m_Fd >= 0) close(m_Fd);
    }
    TIFF* Get() const { return m_Tif; }
    void Check(bool ok) const {
        if (!ok || m_Errors.failed) m_Errors.failed ? ThrowTiff(m_Errors) : ThrowWrite();
    }
    // Flushes, closes and saves the file.
    void Save() {
        Check(TIFFFlush(m_Tif) == 1);
        TIFFClose(m_Tif);
        m_Tif = nullptr;
        Check(true);
        struct stat info;
        if (fstat(m_Fd, &info) != 0) ThrowWrite();
        std::vector<char> bytes(info.st_size);
        if (pread(m_Fd, bytes.data(), bytes.size(), 0) != info.st_size) ThrowWrite();
        if (!detail::SaveFile(m_Path, bytes.data(), bytes.size()))
            throw KvExcepIOError("Error opening TIFF %s", m_Path);
    }

private:
    [[noreturn]] void ThrowWrite() const {
        throw KvExcepIOError("TIFF Error: %s could not be written", m_Path);
    }

    const char* m_Path;
    int m_Fd = -1;
    TIFF* m_Tif = nullptr;
    TiffErrors m_Errors;
};

void SetCommonTags(TIFF* tif, const QelGenericImage& image, int bits, int format, int planar) {
    const int n = image.GetCSz();
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.GetRoD().RoDXSz()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(image.GetRoD().RoDYSz()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, format);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, n);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, n == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
}

// How the samples of a file become pixels.
enum class Samples { Bits, Copy, Widen16 };

struct Layout {
    std::uint32_t w, h;
    std::uint16_t spp, bits;
    QelPixelType type;
    Samples samples;
};

// The result pixel type for a sample format and size, or a refusal.
Layout ChooseType(std::uint32_t w, std::uint32_t h, std::uint16_t spp, std::uint16_t format,
                  std::uint16_t bits) {
    Layout l{w, h, spp, bits, QelPixelType::Byte, Samples::Copy};
    auto refuse = [&] { throw KvException("TIFFTAG_BITSPERSAMPLE not accepted %d", bits); };
    switch (format) {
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
        default:
            throw KvException("TIFFTAG_SAMPLEFORMAT not accepted %d", format);
    }
    return l;
}

// Stores samples [0, count) of a row (every step-th sample from first) into count pixels that
// lie pixelStep bytes apart.
void StoreSamples(const Layout& l, const unsigned char* row, std::size_t first, std::size_t step,
                  std::size_t count, unsigned char* out) {
    const int size = QelPixelTypeToSz(l.type);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t s = first + i * step;
        unsigned char* to = out + i * size;
        switch (l.samples) {
            case Samples::Bits:
                *to = (row[s >> 3] >> (7 - (s & 7))) & 1;
                break;
            case Samples::Copy:
                std::memcpy(to, row + s * size, size);
                break;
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
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (planar != PLANARCONFIG_CONTIG && planar != PLANARCONFIG_SEPARATE)
        throw KvException("TIFFTAG_PLANARCONFIG not accepted %d", planar);
    if (planar == PLANARCONFIG_CONTIG && l.samples == Samples::Bits && l.spp != 1)
        throw KvException("TIFFTAG_PLANARCONFIG not accepted %d", planar);
    const std::size_t perRow = planar == PLANARCONFIG_CONTIG ? std::size_t(l.w) * l.spp : l.w;
    const std::size_t needed = (perRow * l.bits + 7) / 8;
    const tmsize_t lineSz = TIFFScanlineSize(tif);
    if (lineSz <= 0 || static_cast<std::size_t>(lineSz) < needed) {
        if (errors.failed) ThrowTiff(errors);
        throw KvExcepIOError("TIFF Error: scanline of %lld bytes cannot hold %zu",
                             static_cast<long long>(lineSz), needed);
    }
    std::vector<unsigned char> line(lineSz);
    auto* data = static_cast<unsigned char*>(image.GetData());
    const int size = QelPixelTypeToSz(l.type);
    const std::size_t planeSz = std::size_t(l.w) * l.h;
    auto read = [&](std::uint32_t y, std::uint16_t sample) {
        if (TIFFReadScanline(tif, line.data(), y, sample) < 0 || errors.failed) {
            if (!errors.failed) throw KvExcepIOError("TIFF Error: row %u could not be read", y);
            ThrowTiff(errors);
        }
    };
    if (planar == PLANARCONFIG_CONTIG) {
        for (std::uint32_t y = 0; y < l.h; ++y) {
            read(y, 0);
            for (int c = 0; c < l.spp; ++c)
                StoreSamples(l, line.data(), c, l.spp, l.w, data + (c * planeSz + y * l.w) * size);
        }
    } else {
        for (int c = 0; c < l.spp; ++c)
            for (std::uint32_t y = 0; y < l.h; ++y) {
                read(y, static_cast<std::uint16_t>(c));
                StoreSamples(l, line.data(), 0, 1, l.w, data + (c * planeSz + y * l.w) * size);
            }
    }
}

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

void CheckSize(std::uint32_t w, std::uint32_t h, int n) {
    if (w == 0 || h == 0 || n == 0 || !detail::FitsRaster(w, h, 1, 1, n))
        throw KvExcepIOError("TIFF Error: %u x %u image of %d samples not readable", w, h, n);
}

// The greatest number of bytes one stored byte of a compression decodes to, 0 for the
// compressions that have no useful bound (ZSTD, LZMA, JPEG, fax codes...).
std::uint64_t GreatestExpansion(std::uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE:
            return 1;
        case COMPRESSION_PACKBITS:
            return 64;  // two bytes make at most 128
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
            return 1032;
        case COMPRESSION_LZW:
            return 3641;  // a 9-bit code makes at most 4096 bytes
        default:
            return 0;
    }
}

// The bytes the strips or tiles of the picture decode to (subsampled colour included).
std::uint64_t DecodedBytes(TIFF* tif, std::uint32_t h) {
    if (TIFFIsTiled(tif)) return std::uint64_t(TIFFNumberOfTiles(tif)) * TIFFTileSize64(tif);
    std::uint16_t planar = PLANARCONFIG_CONTIG, spp = 1;
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    return (planar == PLANARCONFIG_SEPARATE ? spp : 1) * TIFFVStripSize64(tif, h);
}

// Decodes every strip or tile of a file once, into a scratch buffer that grows only as far as
// data really decoded: a strip is decoded first in part (16 MiB of rows), then in twice as
// many rows, up to its whole. A libtiff error is left in errors; false then.
bool DecodesWhole(TIFF* tif, const TiffErrors& errors) {
    const bool tiled = TIFFIsTiled(tif);
    std::uint32_t rowsPerPiece = 0;
    if (tiled)
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &rowsPerPiece);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerPiece);
    const auto piecesBytes = [&](std::uint32_t rows) {
        return static_cast<std::uint64_t>(tiled ? TIFFVTileSize64(tif, rows)
                                                : TIFFVStripSize64(tif, rows));
    };
    const std::uint64_t rowBytes = piecesBytes(1);
    if (rowBytes == 0 || rowsPerPiece == 0 || errors.failed) return false;
    const std::uint32_t firstRows = static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>((std::uint64_t(16) << 20) / rowBytes, 1, rowsPerPiece));
    std::unique_ptr<unsigned char[]> buffer;
    std::uint64_t bufferSz = 0;
    const std::uint32_t pieces = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    for (std::uint32_t piece = 0; piece < pieces; ++piece) {
        for (std::uint32_t rows = firstRows;;
             rows = rows > rowsPerPiece / 2 ? rowsPerPiece : 2 * rows) {
            const std::uint64_t wanted = piecesBytes(rows);
            if (wanted == 0 || errors.failed) return false;
            if (wanted > bufferSz) {
                buffer.reset();
                buffer = std::make_unique_for_overwrite<unsigned char[]>(wanted);
                bufferSz = wanted;
            }
            const tmsize_t got =
                tiled
                    ? TIFFReadEncodedTile(tif, piece, buffer.get(), static_cast<tmsize_t>(wanted))
                    : TIFFReadEncodedStrip(tif, piece, buffer.get(), static_cast<tmsize_t>(wanted));
            if (got < 0 || errors.failed) return false;
            // A whole strip or tile has decoded (the last strip may be shorter).
            if (rows >= rowsPerPiece || static_cast<std::uint64_t>(got) < wanted) break;
        }
    }
    return true;
}

// Refuses a picture that the file's data cannot really hold, before anything is allocated for
// it: a compression with a greatest expansion is measured against the strips' byte counts
// (never more than the file); any other is decoded once (DecodesWhole) on a handle of its own.
void CheckAgainstFile(TIFF* tif, const TiffErrors& errors, const char* path, std::uint32_t w,
                      std::uint32_t h) {
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    const std::uint64_t ratio = GreatestExpansion(compression);
    if (ratio == 0) {
        TiffErrors decoding;
        Closer check{Open(path, "r", decoding)};
        if (!check.tif || !DecodesWhole(check.tif, decoding)) {
            if (decoding.failed) ThrowTiff(decoding);
            throw KvExcepIOError("TIFF Error: %s could not be decoded", path);
        }
        return;
    }
    const std::uint64_t needed = DecodedBytes(tif, h);
    if (errors.failed) ThrowTiff(errors);
    const std::int64_t fileSize = detail::FileSize(path);
    std::uint64_t stored = 0;
    const std::uint32_t strips = TIFFNumberOfStrips(tif);
    for (std::uint32_t i = 0; i < strips && stored * ratio < needed; ++i)
        stored += TIFFGetStrileByteCount(tif, i);
    if (fileSize >= 0 && stored > static_cast<std::uint64_t>(fileSize)) stored = fileSize;
    if (stored * ratio < needed)
        throw KvExcepIOError("TIFF Error: %s holds less data than its %u x %u picture needs", path,
                             w, h);
}

}  // namespace

void QelWriteTIFF(const QelGenericImage& image, const char* path) {
    detail::CheckFlatImage(image, "TIFF");
    const QelPixelType type = image.GetPixelType();
    if (!QelPixelTypeValidP(type) || type == QelPixelType::Complex || type == QelPixelType::Pointer)
        throw KvException("QelWriteTIFF: don't accept QelComplex images");
    static constexpr int Bits[] = {8, 8, 16, 32, 32, 64};
    static constexpr int Format[] = {SAMPLEFORMAT_UINT, SAMPLEFORMAT_UINT,   SAMPLEFORMAT_INT,
                                     SAMPLEFORMAT_INT,  SAMPLEFORMAT_IEEEFP, SAMPLEFORMAT_IEEEFP};
    const int code = static_cast<int>(type);
    MemoryTiff file(path);
    TIFF* tif = file.Get();
    SetCommonTags(tif, image, Bits[code], Format[code], PLANARCONFIG_SEPARATE);
    const int w = image.GetRoD().RoDXSz();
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
    file.Save();
}

void QelWriteByteTIFF(const QelImage<QelByte>& image, const char* path) {
    detail::CheckFlatImage(image, "TIFF");
    MemoryTiff file(path);
    TIFF* tif = file.Get();
    SetCommonTags(tif, image, 8, SAMPLEFORMAT_UINT, PLANARCONFIG_CONTIG);
    file.Check(true);
    const int n = image.GetCSz();
    const QelImage<QelByte> first = image.Channel(0);
    const std::int64_t planeSz = first.GetRaster().GetChannelSz();
    std::vector<unsigned char> buffer(std::size_t(image.GetRoD().RoDXSz()) * n);
    std::uint32_t row = 0;
    for (QelGenericSweep1 sweep(image.GetRoD(), first.GetRaster()); sweep.GetStart1();
         sweep.Next(), ++row) {
        const auto* p = static_cast<const QelByte*>(sweep.GetStart1());
        const std::ptrdiff_t count = QelRunPixels<QelByte>(p, sweep.GetEnd1());
        for (std::ptrdiff_t i = 0; i < count; ++i)
            for (int c = 0; c < n; ++c) buffer[i * n + c] = p[i + c * planeSz];
        file.Check(TIFFWriteScanline(tif, buffer.data(), row, 0) == 1);
    }
    file.Save();
}

QelGenericImage QelReadTIFF(const char* path) {
    TiffErrors errors;
    Closer file{Open(path, "r", errors)};
    if (!file.tif) throw KvException("Error opening TIFF file %s", path);
    std::uint32_t w, h;
    ReadSize(file.tif, w, h);
    std::uint16_t spp = 1, format = 1, bits = 1, orientation = ORIENTATION_TOPLEFT;
    TIFFGetField(file.tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(file.tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetField(file.tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(file.tif, TIFFTAG_ORIENTATION, &orientation);
    const Layout layout = ChooseType(w, h, spp, format, bits);
    CheckSize(w, h, spp);
    CheckAgainstFile(file.tif, errors, path, w, h);
    if (errors.failed) ThrowTiff(errors);
    const QelGenericImage image(QelRoDRef(QelRect{0, 0, 0, 0, int(w) - 1, int(h) - 1, 0, 0}), spp,
                                layout.type, nullptr);
    ReadPlanes(file.tif, errors, layout, image);
    return Orient(image, orientation);
}

QelImage<QelByte> QelReadByteTIFF(const char* path) {
    TiffErrors errors;
    Closer file{Open(path, "r", errors)};
    if (!file.tif) throw KvException("Error opening TIFF file %s", path);
    std::uint32_t w, h;
    ReadSize(file.tif, w, h);
    std::uint16_t spp = 1;
    TIFFGetField(file.tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    if (spp != 1 && spp != 3) throw KvException("TIFF channels not accepted %d", spp);
    // The rendering needs one 32-bit word per pixel besides the image.
    CheckSize(w, h, 4);
    CheckAgainstFile(file.tif, errors, path, w, h);
    if (errors.failed) ThrowTiff(errors);
    // Every word is written by the rendering, or the rendering fails.
    const auto words = std::make_unique_for_overwrite<std::uint32_t[]>(std::size_t(w) * h);
    if (!TIFFReadRGBAImage(file.tif, w, h, words.get(), 1) || errors.failed) {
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
