/*
 * Writes 8-bit images of one or three channels as uncompressed bitmaps, and reads such files back
 * into a new image whose region starts at 0,0. QelWriteBMP builds the whole file in one string:
 * the headers, an optional grey palette and the padded rows. It then hands that string to
 * detail::SaveFile, so nothing reaches disk until every row is encoded. QelReadBMP only wraps
 * QelReadBMPUnguarded, which checks both headers, the data offset, the dimensions and the file
 * length before it allocates the image. It then splits each stored row into the image's separate
 * channel planes. The little-endian field helpers serve both directions.
 */
#include "imaging/core/file_bmp.h"

#include <climits>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "imaging/core/file_common.h"
#include "services/kernel/exception.h"

namespace {

constexpr std::uint16_t BmpType = 0x4D42;
// Byte sizes of the file header, of the 40-byte info header (the only size the reader accepts) and
// of a 256-entry palette of four bytes each.
constexpr int FileHeaderSz = 14, InfoHeaderSz = 40, PaletteSz = 1024;

void Put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
// Put16, Put32, Get16 and Get32 encode and decode little-endian fields byte by byte, so the result
// does not depend on the host's byte order.
void Put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
std::uint16_t Get16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t Get32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// Where the pixel data may start at the earliest: after both headers, the three bit-field
// masks of compression 3 and, up to 8 bits per pixel, the palette (the colours used, or all
// 2^bits when that count is 0 or larger).
std::uint32_t MinimumDataOffset(std::uint16_t bits, std::uint32_t compression,
                                std::uint32_t coloursUsed) {
    std::uint32_t offset = FileHeaderSz + InfoHeaderSz + (compression == 3 ? 12 : 0);
    if (bits <= 8) {
        const std::uint32_t all = 1u << bits;
        // Example: bits 8 with coloursUsed 0 give 54 + 4 * 256 = 1078; bits 24 with compression 3
        // give 54 + 12 = 66, with no palette.
        offset += 4 * (coloursUsed != 0 && coloursUsed < all ? coloursUsed : all);
    }
    return offset;
}

}  // namespace

void QelWriteBMP(const QelImage<QelByte>& image, const char* path) {
    detail::CheckFlatImage(image, "BMP");
    const QelRoDRef& rod = image.GetRoD();
    const QelRaster& raster = image.GetRaster();
    const int n = image.GetCSz();
    const int w = rod.RoDXSz(), h = rod.RoDYSz();
    // Rows are padded to a multiple of four bytes: w = 5 with n = 3 gives (15 + 3) / 4 * 4 = 16.
    const std::int64_t stride = (std::int64_t(w) * n + 3) / 4 * 4;
    const std::int64_t imageBytes = stride * h;
    const std::uint32_t offset = FileHeaderSz + InfoHeaderSz + (n == 1 ? PaletteSz : 0);
    // The size fields are 32 bits wide, so an image whose file total would not fit in one is
    // refused before anything is built.
    if (offset + imageBytes > UINT32_MAX)
        throw KvException("QelWriteBMP: image too large for a BMP file %s", path);

    std::string out;
    out.reserve(offset + imageBytes);
    Put16(out, BmpType);
    Put32(out, static_cast<std::uint32_t>(offset + imageBytes));
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, offset);
    Put32(out, InfoHeaderSz);
    Put32(out, static_cast<std::uint32_t>(w));
    // The height is positive, so the first stored row is the bottom one; the pixel loop below
    // writes from EndY down to BeginY.
    Put32(out, static_cast<std::uint32_t>(h));
    Put16(out, 1);
    Put16(out, static_cast<std::uint16_t>(8 * n));
    // Compression 0, then the pixel byte count; the four zeros after it fill the rest of the
    // 40-byte info header.
    Put32(out, 0);
    Put32(out, static_cast<std::uint32_t>(imageBytes));
    for (int i = 0; i < 4; ++i) Put32(out, 0);
    // Grey palette: entry i repeats i in its three colour bytes, e.g. 5 * 0x010101 = 0x050505, so
    // each index shows as that grey level.
    if (n == 1)
        for (int i = 0; i < 256; ++i) Put32(out, std::uint32_t(i) * 0x010101u);

    // The image's own plane: its region is one pixel deep along z and t.
    const int z = rod.BeginZ(), t = rod.BeginT(), x0 = rod.BeginX();
    const bool box = QelIsRoDRect(rod.RoD());
    // One row buffer serves every line: only its first w * n bytes are rewritten, so the padding
    // bytes stay zero.
    std::string row(stride, '\0');
    for (int y = rod.EndY(); y >= rod.BeginY(); --y) {
        // Pixels of a row are consecutive in x, and channel c of pixel i lies planeSz elements
        // after channel 0.
        const auto* planes = static_cast<const unsigned char*>(raster.PixelAddress(x0, y, z, t, 0));
        const std::int64_t planeSz = raster.GetChannelSz();
        for (int i = 0; i < w; ++i) {
            // Pixels outside a region that is not a box are written as 0; for a box the membership
            // test is skipped.
            const bool in = box || rod.InP(x0 + i, y, z, t);
            // Channels are stored in reverse order within a pixel: with n = 3, channel 0 lands in
            // the third byte and channel 2 in the first.
            for (int c = 0; c < n; ++c)
                row[i * n + (n - 1 - c)] = in ? static_cast<char>(planes[c * planeSz + i]) : 0;
        }
        out += row;
    }
    if (!detail::SaveFile(path, out)) throw KvExcepIOError("error when open file \"%s\"", path);
}

static QelImage<QelByte> QelReadBMPUnguarded(const char* path) {
    detail::FileCloser file(std::fopen(path, "rb"));
    if (!file.Get()) throw KvException("error \"%s\" not found", path);
    unsigned char header[FileHeaderSz + InfoHeaderSz];
    if (std::fread(header, 1, FileHeaderSz, file.Get()) != FileHeaderSz)
        throw KvExcepIOError("error reading file \"%s\"", path);
    const std::uint16_t type = Get16(header);
    if (type != BmpType) throw KvExcepIOError("error \"%s\" is not a BMP file", path);
    if (std::fread(header + FileHeaderSz, 1, InfoHeaderSz, file.Get()) != InfoHeaderSz)
        throw KvExcepIOError("error reading file \"%s\"", path);
    const unsigned char* info = header + FileHeaderSz;
    const std::uint32_t fileSize = Get32(header + 2), offset = Get32(header + 10);
    const std::uint32_t infoSize = Get32(info);
    const std::int32_t width = static_cast<std::int32_t>(Get32(info + 4));
    const std::int32_t height = static_cast<std::int32_t>(Get32(info + 8));
    const std::uint16_t planes = Get16(info + 12), bits = Get16(info + 14);
    const std::uint32_t compression = Get32(info + 16);
    // Only a 40-byte info header, a single plane, 1, 8, 24 or 32 bits and compression 0 or 3 are
    // read; for anything else the header fields are printed to standard output, one per line,
    // before the throw.
    if (infoSize != InfoHeaderSz || planes != 1 ||
        (bits != 1 && bits != 8 && bits != 24 && bits != 32) ||
        (compression != 0 && compression != 3)) {
        std::cout << type << std::endl
                  << fileSize << std::endl
                  << Get16(header + 6) << std::endl
                  << Get16(header + 8) << std::endl
                  << offset << std::endl
                  << infoSize << std::endl
                  << planes << std::endl
                  << bits << std::endl
                  << compression << std::endl;
        throw KvExcepIOError("error \"%s\" is a not readable BMP file", path);
    }
    // The pixels start after the headers, the bit-field masks and the palette: an offset
    // inside them would read header bytes as pixels.
    if (offset < MinimumDataOffset(bits, compression, Get32(info + 32)))
        throw KvExcepIOError("error \"%s\" is a not readable BMP file", path);
    // Sizes come from the file: check them against the file and the raster limit first.
    if (width <= 0 || height == 0 || height == INT_MIN)
        throw KvExcepIOError("error \"%s\" has invalid dimensions %d x %d", path, width, height);
    // A negative height marks rows stored top first; INT_MIN was refused above because its
    // negation does not fit in an int.
    const int w = width, h = height < 0 ? -height : height;
    // Up to 8 bits give one grey channel, and 24 or 32 bits give three; the fourth byte of a
    // 32-bit pixel is dropped.
    const int n = bits <= 8 ? 1 : 3;
    if (!detail::FitsRaster(w, h, 1, 1, n))
        throw KvExcepIOError("error \"%s\" is larger than an image may be", path);
    std::int64_t stride;
    // Stored row length, padded to four bytes: w = 10 at 1 bit gives (10 + 31) / 32 * 4 = 4, w = 5
    // at 24 bits gives 16, and 32-bit rows need no padding.
    switch (bits) {
        case 1:
            stride = (std::int64_t(w) + 31) / 32 * 4;
            break;
        case 8:
            stride = (std::int64_t(w) + 3) / 4 * 4;
            break;
        case 24:
            stride = (std::int64_t(w) * 3 + 3) / 4 * 4;
            break;
        default:
            stride = std::int64_t(w) * 4;
            break;
    }
    if (std::fseek(file.Get(), 0, SEEK_END) != 0)
        throw KvExcepIOError("error reading file \"%s\"", path);
    const long size = std::ftell(file.Get());
    // All h rows must fit between the offset and the end of the file, so a short file is refused
    // before the image its header asks for is allocated.
    if (size < 0 || offset > static_cast<std::uint64_t>(size) ||
        stride * h > static_cast<std::int64_t>(size - offset))
        throw KvExcepIOError("error reading file \"%s\": the file is truncated", path);
    // Seeking to offset skips the palette and the bit-field masks, and neither is used: 8-bit
    // bytes are kept as the stored indices, and channels are taken by byte position.
    if (std::fseek(file.Get(), offset, SEEK_SET) != 0)
        throw KvExcepIOError("error reading file \"%s\"", path);

    QelImage<QelByte> image(QelRect{0, 0, 0, 0, w - 1, h - 1, 0, 0}, n,
                            QelUndefinedPixels<QelByte>());
    auto* data = static_cast<unsigned char*>(image.GetData());
    const std::int64_t planeSz = std::int64_t(w) * h;
    std::vector<unsigned char> row(stride);
    for (int r = 0; r < h; ++r) {
        if (std::fread(row.data(), 1, stride, file.Get()) != static_cast<std::size_t>(stride))
            throw KvExcepIOError("error reading file \"%s\"", path);
        // Bottom-up files (positive height) fill the last y first: with h = 4, file row 0 goes to
        // y = 3.
        unsigned char* out = data + std::int64_t(height > 0 ? h - 1 - r : r) * w;
        switch (bits) {
            case 1:
                // Bits are read most significant first; a set bit becomes 255 and a clear one
                // becomes 0, whatever the palette holds.
                for (int x = 0; x < w; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
                break;
            case 8:
                std::memcpy(out, row.data(), w);
                break;
            default: {
                // step is 3 or 4 bytes per pixel; channel c comes from byte 2 - c, so the stored
                // byte order is reversed into channels 0, 1, 2.
                const int step = bits / 8;
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < 3; ++c) out[c * planeSz + x] = row[x * step + 2 - c];
            }
        }
    }
    return image;
}

QelImage<QelByte> QelReadBMP(const char* path) {
    // The reader runs inside detail::OutOfMemoryAsKvException, with the path passed along.
    return detail::OutOfMemoryAsKvException(path, [&] { return QelReadBMPUnguarded(path); });
}
