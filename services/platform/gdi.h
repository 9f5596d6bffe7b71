// The platform's small drawing types and constants, as the rest of the code calls them: integer
// points and rectangles, colours, device-independent bitmap headers and the GDI codes that
// service images and display books pass to a device context (services/platform/dc.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

// A 32-bit colour 0x00BBGGRR: red in bits 0-7, green in 8-15, blue in 16-23.
using COLORREF = std::uint32_t;

constexpr COLORREF RGB(int r, int g, int b) {
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c) {
    return static_cast<int>(c & 0xFF);
}
constexpr int GetGValue(COLORREF c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int GetBValue(COLORREF c) {
    return static_cast<int>((c >> 16) & 0xFF);
}

// An integer point of the device (or of a bitmap).
struct CPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;

    constexpr CPoint() = default;
    constexpr CPoint(std::int32_t px, std::int32_t py) : x(px), y(py) {}

    constexpr bool operator==(const CPoint&) const = default;
};

// An integer rectangle: left and top inside, right and bottom one past the last column and row.
struct CRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    constexpr CRect() = default;
    constexpr CRect(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b)
        : left(l), top(t), right(r), bottom(b) {}

    constexpr std::int32_t Width() const { return right - left; }
    constexpr std::int32_t Height() const { return bottom - top; }
    constexpr CPoint TopLeft() const { return {left, top}; }
    constexpr CPoint BottomRight() const { return {right, bottom}; }

    // Empty when it covers no pixel.
    constexpr bool IsRectEmpty() const { return right <= left || bottom <= top; }
    // Left and top inside, right and bottom outside.
    constexpr bool PtInRect(CPoint p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    // Swaps the sides that are the wrong way round.
    constexpr void NormalizeRect() {
        if (left > right) std::swap(left, right);
        if (top > bottom) std::swap(top, bottom);
    }
    // The smallest rectangle holding both (UnionRect: an empty one gives the other; both empty
    // give an all-zero one).
    constexpr CRect operator|(const CRect& r) const {
        if (IsRectEmpty()) return r.IsRectEmpty() ? CRect() : r;
        if (r.IsRectEmpty()) return *this;
        return {std::min(left, r.left), std::min(top, r.top), std::max(right, r.right),
                std::max(bottom, r.bottom)};
    }
    // The common part (IntersectRect: all zero when they do not overlap).
    constexpr CRect operator&(const CRect& r) const {
        const CRect common(std::max(left, r.left), std::max(top, r.top), std::min(right, r.right),
                           std::min(bottom, r.bottom));
        return common.IsRectEmpty() ? CRect() : common;
    }

    constexpr bool operator==(const CRect&) const = default;
};

// A size in device units.
struct CSize {
    std::int32_t cx = 0;
    std::int32_t cy = 0;

    constexpr CSize() = default;
    constexpr CSize(std::int32_t w, std::int32_t h) : cx(w), cy(h) {}

    constexpr bool operator==(const CSize&) const = default;
};

// "No colour": what reading a pixel outside the device gives.
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// Pen styles. A pen wider than one pixel draws every style but PS_NULL solid.
constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;        // 18 on, 6 off
constexpr int PS_DOT = 2;         // 3 on, 3 off
constexpr int PS_DASHDOT = 3;     // 9 on, 6 off, 3 on, 6 off
constexpr int PS_DASHDOTDOT = 4;  // 9 on, 3 off, 3 on, 3 off, 3 on, 3 off
constexpr int PS_NULL = 5;
constexpr int PS_INSIDEFRAME = 6;

// Hatch patterns of CreateHatchBrush (8 x 8 pixels, aligned to the device's origin).
constexpr int HS_HORIZONTAL = 0;
constexpr int HS_VERTICAL = 1;
constexpr int HS_FDIAGONAL = 2;  // top-left to bottom-right
constexpr int HS_BDIAGONAL = 3;  // bottom-left to top-right
constexpr int HS_CROSS = 4;
constexpr int HS_DIAGCROSS = 5;

// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;

// Background modes: whether the gaps of dashed pens and hatches and the cells of text are
// filled with the background colour.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// Raster operations of SetROP2: how the pen's colour P combines with the pixel D.
constexpr int R2_BLACK = 1;         // 0
constexpr int R2_NOTMERGEPEN = 2;   // ~(P | D)
constexpr int R2_MASKNOTPEN = 3;    // ~P & D
constexpr int R2_NOTCOPYPEN = 4;    // ~P
constexpr int R2_MASKPENNOT = 5;    // P & ~D
constexpr int R2_NOT = 6;           // ~D
constexpr int R2_XORPEN = 7;        // P ^ D
constexpr int R2_NOTMASKPEN = 8;    // ~(P & D)
constexpr int R2_MASKPEN = 9;       // P & D
constexpr int R2_NOTXORPEN = 10;    // ~(P ^ D)
constexpr int R2_NOP = 11;          // D
constexpr int R2_MERGENOTPEN = 12;  // ~P | D
constexpr int R2_COPYPEN = 13;      // P
constexpr int R2_MERGEPENNOT = 14;  // P | ~D
constexpr int R2_MERGEPEN = 15;     // P | D
constexpr int R2_WHITE = 16;        // 1

// Region kinds that the clipping calls return.
constexpr int RGN_ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;

// Mouse-message flags.
constexpr unsigned MK_LBUTTON = 0x0001;
constexpr unsigned MK_RBUTTON = 0x0002;
constexpr unsigned MK_SHIFT = 0x0004;
constexpr unsigned MK_CONTROL = 0x0008;
constexpr unsigned MK_MBUTTON = 0x0010;

// System colours. Only the window background is asked for; it is white here.
constexpr int COLOR_WINDOW = 5;
constexpr COLORREF GetSysColor(int index) {
    return index == COLOR_WINDOW ? RGB(255, 255, 255) : RGB(0, 0, 0);
}

// Device-independent bitmaps: the 40-byte information header and its colour table, laid out
// as in a BMP file.
struct RGBQUAD {
    std::uint8_t rgbBlue;
    std::uint8_t rgbGreen;
    std::uint8_t rgbRed;
    std::uint8_t rgbReserved;
};

struct BITMAPINFOHEADER {
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;  // positive: rows bottom-up; negative: top-down
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// The header followed by room for a full 256-entry colour table (the platform's structure
// declares one entry and callers allocate the rest; here the room is always there).
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];
};

// Compression codes.
constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_BITFIELDS = 3;

// Colour-table use of the DIB calls.
constexpr unsigned DIB_RGB_COLORS = 0;
constexpr unsigned DIB_PAL_COLORS = 1;

// Stretch modes: HALFTONE smooths, the others take the nearest source pixel.
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;
constexpr int STRETCH_ANDSCANS = BLACKONWHITE;
constexpr int STRETCH_ORSCANS = WHITEONBLACK;
constexpr int STRETCH_DELETESCANS = COLORONCOLOR;
constexpr int STRETCH_HALFTONE = HALFTONE;

// Raster operations.
constexpr std::uint32_t SRCCOPY = 0x00CC0020;

namespace detail {

// Truncation toward zero to an int, as the processor's conversion does it: values outside the
// int range (and NaN) give INT32_MIN rather than undefined behaviour.
constexpr std::int32_t TruncToInt(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

// Device coordinates and sizes made from display-book values (after the page transform):
// truncated toward zero and held within +-kDeviceLimit, NaN at the negative end. Far enough out
// that no window shows the difference, and near enough that the sums and differences drawing
// makes of a few of them (corners, widths, marker arms) stay within an int.
constexpr std::int32_t kDeviceLimit = std::int32_t{1} << 28;
constexpr std::int32_t DeviceInt(double v) {
    if (!(v > -kDeviceLimit)) return -kDeviceLimit;
    if (v >= kDeviceLimit) return kDeviceLimit;
    return static_cast<std::int32_t>(v);
}

}  // namespace detail
