#include "services/platform/tiff_codec.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "services/kernel/exception.h"
#include "services/platform/image_file.h"

namespace detail {
namespace {

int KvTIFFErrorHandler(TIFF*, void* user, const char* module, const char* format, va_list args) {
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

// What one stored byte of the compressions without a bound is taken to decode to at most.
constexpr std::uint64_t kUnboundedExpansion = 32768;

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

}  // namespace

void ThrowTiff(const TiffErrors& errors) {
    throw KvExcepIOError("TIFF Error: %s %s", errors.module, errors.message);
}

TIFF* OpenTiff(const char* path, const char* mode, TiffErrors& errors, int fd) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, KvTIFFErrorHandler, &errors);
    TIFFOpenOptionsSetWarningHandlerExtR(options, IgnoreWarning, nullptr);
    // No single buffer beyond what an image raster may hold.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, INT32_MAX);
    TIFF* tif = fd >= 0 ? TIFFFdOpenExt(fd, path, mode, options) : TIFFOpenExt(path, mode, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

MemoryTiff::MemoryTiff(const char* path) : m_Path(path) {
    m_Fd = memfd_create("kvtiff", MFD_CLOEXEC);
    const int handle = m_Fd >= 0 ? dup(m_Fd) : -1;
    m_Tif = handle >= 0 ? OpenTiff(path, "w", m_Errors, handle) : nullptr;
    if (!m_Tif) {
        if (handle >= 0) close(handle);
        throw KvExcepIOError("Error opening TIFF %s", path);
    }
}

MemoryTiff::~MemoryTiff() {
    if (m_Tif) TIFFClose(m_Tif);
    if (m_Fd >= 0) close(m_Fd);
}

void MemoryTiff::Check(bool ok) const {
    if (!ok || m_Errors.failed) m_Errors.failed ? ThrowTiff(m_Errors) : ThrowWrite();
}

std::string MemoryTiff::Finish() {
    Check(TIFFFlush(m_Tif) == 1);
    TIFFClose(m_Tif);
    m_Tif = nullptr;
    Check(true);
    struct stat info;
    if (fstat(m_Fd, &info) != 0) ThrowWrite();
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    if (pread(m_Fd, bytes.data(), bytes.size(), 0) != info.st_size) ThrowWrite();
    return bytes;
}

void MemoryTiff::ThrowWrite() const {
    throw KvExcepIOError("TIFF Error: %s could not be written", m_Path);
}

void SetTiffTags(TIFF* tif, std::uint32_t w, std::uint32_t h, int n, int bits, int format,
                 int planar) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, format);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, n);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, n == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
}

void CheckTiffAgainstFile(TIFF* tif, const TiffErrors& errors, const char* path, std::uint32_t w,
                          std::uint32_t h) {
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    const std::uint64_t ratio = GreatestExpansion(compression);
    if (ratio == 0) {
        // These codes can make gigabytes of a few hundred bytes, and the decoding below needs
        // a buffer as large as a strip: a picture is held to kUnboundedExpansion bytes per byte
        // of the file (a flat 4200 x 4200 ZSTD strip takes 688 bytes, 25,600 each).
        const std::int64_t fileSize = FileSize(path);
        const std::uint64_t decoded = DecodedBytes(tif, h);
        if (errors.failed) ThrowTiff(errors);
        if (fileSize >= 0 && decoded / kUnboundedExpansion > static_cast<std::uint64_t>(fileSize))
            throw KvExcepIOError("TIFF Error: %s holds less data than its %u x %u picture needs",
                                 path, w, h);
        TiffErrors decoding;
        TiffCloser check{OpenTiff(path, "r", decoding)};
        if (!check.tif || !DecodesWhole(check.tif, decoding)) {
            if (decoding.failed) ThrowTiff(decoding);
            throw KvExcepIOError("TIFF Error: %s could not be decoded", path);
        }
        return;
    }
    const std::uint64_t needed = DecodedBytes(tif, h);
    if (errors.failed) ThrowTiff(errors);
    const std::int64_t fileSize = FileSize(path);
    std::uint64_t stored = 0;
    const std::uint32_t strips = TIFFNumberOfStrips(tif);
    for (std::uint32_t i = 0; i < strips && stored * ratio < needed; ++i)
        stored += TIFFGetStrileByteCount(tif, i);
    if (fileSize >= 0 && stored > static_cast<std::uint64_t>(fileSize)) stored = fileSize;
    if (stored * ratio < needed)
        throw KvExcepIOError("TIFF Error: %s holds less data than its %u x %u picture needs", path,
                             w, h);
}

bool ReadTiffRGBA(TIFF* tif, const TiffErrors& errors, std::uint32_t w, std::uint32_t h,
                  std::uint32_t* words) {
    return TIFFReadRGBAImage(tif, w, h, words, 1) && !errors.failed;
}

}  // namespace detail
