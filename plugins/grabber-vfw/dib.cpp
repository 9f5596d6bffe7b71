/*
 * Reads and writes in-memory device-independent bitmaps. Locate is the shared first step of both
 * conversions: it copies the header out, checks its size and bit count, works out where the bits
 * start from the header size and colour count, and confirms the block holds every padded row.
 * DibToPlanes and DibCopyBits then refuse anything whose width, rows, orientation or bit count
 * differ from the expected format before writing anything. MakeDib goes the other way, building a
 * zeroed block for a frame source to fill.
 */
#include "plugins/grabber-vfw/dib.h"

#include <cstring>
#include <utility>

namespace detail {
namespace {

// Where a bitmap's bits are and how much of the block they take, each bound checked.
struct DibLayout {
    BITMAPINFOHEADER header;
    DibFormat format;
    std::uint64_t bitsOffset = 0;
    std::uint64_t stride = 0;
};

// Returns null on success or the reason text, with offsets kept in 64 bits. Example: 8 bits,
// biClrUsed 0 and biSize 40 give bitsOffset 40 + 256 x 4 = 1064.
const char* Locate(const std::uint8_t* dib, std::size_t size, DibLayout& layout) {
    if (dib == nullptr || size < sizeof(BITMAPINFOHEADER)) return "bitmap shorter than its header";
    // Copied rather than cast, since the block's bytes need not be aligned for the header type.
    std::memcpy(&layout.header, dib, sizeof layout.header);
    const BITMAPINFOHEADER& h = layout.header;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > size) return "bad bitmap header size";
    if (h.biWidth <= 0 || h.biHeight == INT32_MIN || h.biBitCount == 0 || h.biBitCount > 32)
        return "bad bitmap size or bit count";
    layout.format = DibFormatOf(h);
    // A colour count of 0 means a full table up to 8 bits, and none above.
    std::uint64_t colours = h.biClrUsed;
    if (colours == 0 && h.biBitCount <= 8) colours = std::uint64_t{1} << h.biBitCount;
    layout.bitsOffset = h.biSize + colours * sizeof(RGBQUAD);
    layout.stride = DibStride(h.biBitCount, h.biWidth);
    const std::uint64_t bits = layout.stride * static_cast<std::uint64_t>(layout.format.rows);
    // Comparing against size - bitsOffset instead of adding bitsOffset + bits keeps this check
    // from overflowing.
    if (layout.bitsOffset > size || bits > size - layout.bitsOffset)
        return "bitmap shorter than its rows";
    return nullptr;
}

bool SameFormat(const DibFormat& a, const DibFormat& b) {
    return a.width == b.width && a.rows == b.rows && a.topDown == b.topDown &&
           a.bitCount == b.bitCount;
}

constexpr const char* kOtherFormat = "frame size, orientation or bit count differs from the format";

}  // namespace

DibFormat DibFormatOf(const BITMAPINFOHEADER& header) {
    DibFormat format;
    format.width = header.biWidth;
    // A height of 0 counts as top-down with zero rows; INT32_MIN also gives 0 rows instead of
    // being negated.
    format.topDown = header.biHeight <= 0;
    format.rows = header.biHeight == INT32_MIN ? 0
                  : header.biHeight < 0        ? -header.biHeight
                                               : header.biHeight;
    format.bitCount = header.biBitCount;
    return format;
}

std::uint64_t DibStride(int bitCount, std::int32_t width) {
    // Rounds bits up to whole bytes, then pads to a multiple of 4: 24 bits x width 5 is 15 bytes,
    // padded to 16; 8 bits x width 5 is 5, padded to 8.
    const std::uint64_t rowBytes =
        (static_cast<std::uint64_t>(bitCount) * static_cast<std::uint64_t>(width) + 7) / 8;
    const std::uint64_t remainder = rowBytes % 4;
    return rowBytes + (remainder == 0 ? 0 : 4 - remainder);
}

std::uint8_t* MakeDib(const BITMAPINFOHEADER& header, std::vector<std::uint8_t>& dib) {
    const DibFormat format = DibFormatOf(header);
    // Only 8-bit frames get a colour table: 256 greys, with entry i setting blue, green and red to
    // i.
    const std::size_t colours = format.bitCount == 8 ? 256 : 0;
    const std::size_t offset = sizeof header + colours * sizeof(RGBQUAD);
    const auto stride = static_cast<std::size_t>(DibStride(format.bitCount, format.width));
    // assign zero-fills the whole block, so padding bytes and any rows a source leaves unwritten
    // read as 0.
    dib.assign(offset + stride * static_cast<std::size_t>(format.rows), 0);
    std::memcpy(dib.data(), &header, sizeof header);
    for (std::size_t i = 0; i < colours; ++i) {
        const auto grey = static_cast<std::uint8_t>(i);
        const RGBQUAD entry{grey, grey, grey, 0};
        std::memcpy(dib.data() + sizeof header + i * sizeof entry, &entry, sizeof entry);
    }
    return dib.data() + offset;
}

const char* DibToPlanes(const std::uint8_t* dib, std::size_t size, const DibFormat& expected,
                        std::uint8_t* out) {
    DibLayout layout;
    if (const char* why = Locate(dib, size, layout)) return why;
    const BITMAPINFOHEADER& h = layout.header;
    if (h.biCompression != BI_RGB || (h.biBitCount != 8 && h.biBitCount != 24))
        return "not an uncompressed 8- or 24-bit bitmap";
    // Checked before any write, so a frame whose shape changed leaves out untouched.
    if (!SameFormat(layout.format, expected)) return kOtherFormat;

    const std::size_t width = static_cast<std::size_t>(expected.width);
    const std::size_t rows = static_cast<std::size_t>(expected.rows);
    const std::size_t plane = width * rows;
    const std::uint8_t* bits = dib + layout.bitsOffset;
    for (std::size_t r = 0; r < rows; ++r) {
        const std::uint8_t* in = bits + r * layout.stride;
        // Bottom-up bitmaps store the picture's last row first.
        const std::size_t y = expected.topDown ? r : rows - 1 - r;
        if (h.biBitCount == 8) {
            std::memcpy(out + y * width, in, width);
            continue;
        }
        // Pixels are stored blue, green, red: top-down frames keep that plane order,
        // bottom-up ones give red, green, blue.
        std::uint8_t* p0 = out + y * width;
        std::uint8_t* p1 = p0 + plane;
        std::uint8_t* p2 = p1 + plane;
        // Swapping the first and last plane pointers turns the stored blue, green, red into red,
        // green, blue for bottom-up frames.
        if (!expected.topDown) std::swap(p0, p2);
        for (std::size_t x = 0; x < width; ++x, in += 3) {
            p0[x] = in[0];
            p1[x] = in[1];
            p2[x] = in[2];
        }
    }
    return nullptr;
}

const char* DibCopyBits(const std::uint8_t* dib, std::size_t size, const DibFormat& expected,
                        void* out) {
    DibLayout layout;
    if (const char* why = Locate(dib, size, layout)) return why;
    if (layout.header.biCompression != BI_RGB) return "compressed bitmap";
    if (!SameFormat(layout.format, expected)) return kOtherFormat;
    // Copies stride x rows bytes, padding included, an amount Locate has already checked against
    // the block; biSizeImage is not consulted.
    std::memcpy(
        out, dib + layout.bitsOffset,
        static_cast<std::size_t>(layout.stride * static_cast<std::uint64_t>(layout.format.rows)));
    return nullptr;
}

}  // namespace detail
