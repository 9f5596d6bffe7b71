// Device-independent bitmaps in memory, as every frame source hands them over: the 40-byte
// information header, its colour table, then the rows padded to 4 bytes (bottom-up when the
// header's height is positive, top-down when it is 0 or negative). The conversions into the
// grabber's buffers check the whole block first and write nothing when a check fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "services/platform/gdi.h"

namespace detail {

// The frame format a grabber reads once at creation.
struct DibFormat {
    std::int32_t width = 0;
    std::int32_t rows = 0;  // the row count, whatever the orientation
    bool topDown = false;
    int bitCount = 0;
};

// The format of a bitmap header.
DibFormat DibFormatOf(const BITMAPINFOHEADER& header);

// Bytes of one bitmap row with its padding.
std::uint64_t DibStride(int bitCount, std::int32_t width);

// Lays out a bitmap with this header in dib: the header, for 8 bits a table of 256 greys, then
// zeroed rows. Returns where the rows start.
std::uint8_t* MakeDib(const BITMAPINFOHEADER& header, std::vector<std::uint8_t>& dib);

// Converts the bitmap into planar bytes, top row first, no padding: 24 bits bottom-up give the
// planes red, green, blue; 24 bits top-down blue, green, red; 8 bits one plane of the indexes
// as stored. The output holds channels x width x rows bytes of the expected format. Null on
// success, else why nothing was written: a block shorter than its header, table and rows, a
// bitmap that is not uncompressed 8 or 24 bits, or one that differs from the expected format.
const char* DibToPlanes(const std::uint8_t* dib, std::size_t size, const DibFormat& expected,
                        std::uint8_t* out);

// Copies the bitmap's bits as stored (rows in their own order, with their padding): rows x
// padded row bytes, never more than the block holds. Null on success, else why nothing was
// written (a compressed bitmap, a short block, another format than the expected one).
const char* DibCopyBits(const std::uint8_t* dib, std::size_t size, const DibFormat& expected,
                        void* out);

}  // namespace detail
