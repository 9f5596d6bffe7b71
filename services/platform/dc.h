// The device context: what service images (and display books) draw through. Kvbase knows only
// this interface and stays free of any GUI toolkit; libKvbaseGui implements it over a QPainter
// (KvPainterDC in services/gui/painter_dc.h), and tests implement recording ones.
//
// The calls keep the platform's names, arguments and coordinate rules, so drawing code reads as
// it would on the platform:
//   - Device-independent bitmaps (DIBs) are described by a BITMAPINFO: 8 bits per pixel (indices
//     into the colour table that follows the header) or 24 bits (blue, green, red bytes), rows
//     padded to four bytes, bottom-up when biHeight > 0 and top-down when it is negative.
//   - Source rectangles are in DIB coordinates: x from the left, y counted from the bitmap's
//     bottom row for a bottom-up bitmap and from its top row for a top-down one.
//   - A destination extent of the other sign than the source's mirrors the picture along that
//     axis; the area covered is the one between the corner and corner + extent, whichever way
//     round (a width of -w at x covers columns x - w .. x - 1).
//   - The stretch mode chooses the resampling: HALFTONE smooths, the other modes take the
//     nearest source pixel.
#pragma once

#include <cstdint>

#include "services/platform/gdi.h"

// A platform bitmap that a device context can read back (see KvDC::GetDIBits). Opaque here: each
// device-context implementation makes and recognises its own kind.
class KvBitmap {
public:
    virtual ~KvBitmap();
    virtual int Width() const = 0;
    virtual int Height() const = 0;
};
using HBITMAP = KvBitmap*;

class KvDC {
public:
    virtual ~KvDC();

    // Sets the stretch mode for the stretching calls below; returns the previous one.
    virtual int SetStretchBltMode(int mode) = 0;

    // Draws the source rectangle (xSrc, ySrc, srcWidth, srcHeight) of the DIB scaled onto the
    // destination rectangle (xDest, yDest, destWidth, destHeight). Only SRCCOPY is drawn.
    // Returns the number of scan lines drawn, 0 on failure.
    virtual int StretchDIBits(int xDest, int yDest, int destWidth, int destHeight, int xSrc,
                              int ySrc, int srcWidth, int srcHeight, const void* bits,
                              const BITMAPINFO* bmi, unsigned usage, std::uint32_t rop) = 0;

    // Copies the DIB's w x h rectangle at (xSrc, ySrc) unscaled with its top-left corner at
    // (xDest, yDest). bits hold the scan lines startScan .. startScan + lines - 1 (counted as
    // source rows). Returns the number of scan lines drawn, 0 on failure.
    virtual int SetDIBitsToDevice(int xDest, int yDest, unsigned w, unsigned h, int xSrc, int ySrc,
                                  unsigned startScan, unsigned lines, const void* bits,
                                  const BITMAPINFO* bmi, unsigned usage) = 0;

    // Reads the scan lines startScan .. startScan + lines - 1 of the bitmap into bits in the
    // format that bmi's header asks for (8 or 24 bits per pixel, bottom-up or top-down), and
    // fills bmi's colour table for 8 bits. Returns the number of lines read, 0 on failure (also
    // for a bitmap of another device-context kind).
    virtual int GetDIBits(HBITMAP bitmap, unsigned startScan, unsigned lines, void* bits,
                          BITMAPINFO* bmi, unsigned usage) = 0;
};
using HDC = KvDC*;
