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
//
// Lines of one-pixel pens are stepped here, so that they keep the platform's rule (first point
// painted, last point not) whichever way they run; their pixels go straight into the painter's
// image when it paints a 32-bit QImage without other transform than an integer translation,
// and through QPainter otherwise. Fills, ellipses, arcs, wide pens and text go through QPainter
// without antialiasing. Raster operations (SetROP2) apply to lines and shapes.
#pragma once

#include <QFont>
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
    // Draws through the painter, which must stay active while the device context is used. The
    // painter's antialiasing is turned off; a clip the painter has already becomes the device
    // context's starting clip.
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

    bool Polyline(const CPoint* points, int count) override;
    bool Polygon(const CPoint* points, int count) override;
    bool Rectangle(int left, int top, int right, int bottom) override;
    bool Ellipse(int left, int top, int right, int bottom) override;
    bool Arc(int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
             int yEnd) override;
    bool FillRect(const CRect& rect, const CBrush& brush) override;
    COLORREF SetPixel(int x, int y, COLORREF colour) override;
    COLORREF GetPixel(int x, int y) const override;
    // Text needs a QGuiApplication (fonts); without one these throw KvException.
    bool TextOut(int x, int y, const char* text, int length) override;
    CSize GetTextExtent(const char* text, int length) const override;

protected:
    void StateChanged(unsigned changes) override;
    CRect DeviceBounds() const override;

private:
    struct Direct;
    // Brings the painter's clip and background in line with the device context's state; with
    // rop the raster operation applies (lines and shapes), else plain copying (blits, text,
    // pixels, FillRect).
    void Prepare(bool rop);
    // One-pixel pen segments from points[0] through points[count - 1], the last point left out.
    void ThinPolyline(const CPoint* points, int count);
    QPen ShapePen() const;
    QBrush ShapeBrush(const CBrush& brush) const;
    const QFont& Font() const;
    // Where pixels may be written straight into the painter's image, or none.
    bool DirectTarget(Direct& direct) const;

    QPainter& m_Painter;
    int m_StretchMode = BLACKONWHITE;
    unsigned m_Dirty = ~0u;
    int m_Composition = -1;  // the painter's mode as last set: 0 copy, else the R2_ code
    mutable bool m_FontValid = false;
    mutable QFont m_Font;
};

// An off-screen picture: a KvPainterBitmap with a painter and a KvPainterDC on it. libKvbaseGui
// registers these as Kvbase's off-screen surfaces when it is loaded.
class KvPainterSurface : public KvOffscreenSurface {
public:
    // A white w x h picture.
    KvPainterSurface(int w, int h);
    ~KvPainterSurface() override;

    KvDC& DC() override { return m_DC; }
    HBITMAP Bitmap() override { return &m_Bitmap; }

private:
    KvPainterBitmap m_Bitmap;
    QPainter m_Painter;
    KvPainterDC m_DC;
};
