// KvPainterDC: Kvbase's device context (services/platform/dc.h) drawn through a QPainter, and
// KvPainterBitmap, the bitmap it reads back. Service images and display books draw onto widgets
// and off-screen images through it.
//
// Device-independent bitmaps are shown as the platform showed them: 8-bit rasters through their
// colour table (service images pass a grey one), 24-bit rasters as blue, green, red bytes;
// bottom-up rasters with their top row on top; source rows of a bottom-up bitmap counted from
// its bottom. A destination extent whose sign differs from the source's mirrors along that
// axis, covering the area between the corner and corner + extent. HALFTONE smooths; every other
// stretch mode takes the nearest source pixel, so integer stretches repeat pixels exactly.
#pragma once

#include <QImage>
#include <QPainter>

#include "services/platform/dc.h"

// A bitmap held as a QImage: the target of off-screen drawing, read back with GetDIBits.
class KvPainterBitmap : public KvBitmap {
public:
    explicit KvPainterBitmap(QImage image);
    // A white w x h bitmap.
    KvPainterBitmap(int w, int h);
    ~KvPainterBitmap() override;

    int Width() const override;
    int Height() const override;
    QImage& Image() { return m_Image; }
    const QImage& Image() const { return m_Image; }

private:
    QImage m_Image;
};

class KvPainterDC : public KvDC {
public:
    // Draws through the painter, which must stay active while the device context is used.
    explicit KvPainterDC(QPainter& painter);
    ~KvPainterDC() override;

    QPainter& Painter() { return m_Painter; }

    int SetStretchBltMode(int mode) override;
    int StretchDIBits(int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                      int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* bmi,
                      unsigned usage, std::uint32_t rop) override;
    int SetDIBitsToDevice(int xDest, int yDest, unsigned w, unsigned h, int xSrc, int ySrc,
                          unsigned startScan, unsigned lines, const void* bits,
                          const BITMAPINFO* bmi, unsigned usage) override;
    // 24 bits: the bitmap's colours; 8 bits: grey levels, with a grey colour table.
    int GetDIBits(HBITMAP bitmap, unsigned startScan, unsigned lines, void* bits, BITMAPINFO* bmi,
                  unsigned usage) override;

private:
    QPainter& m_Painter;
    int m_StretchMode = BLACKONWHITE;
};
