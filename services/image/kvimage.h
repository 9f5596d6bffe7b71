// KvImage: the service-level image, a raster of one (grey) or three (colour) 8-bit channels laid
// out exactly as a device-independent bitmap, so it goes to a device context, a BMP file or the
// display server without conversion. It is the image that display books show and that the
// image library converts its own images into for display.
//
// Layout:
//   - stride = ceil(W·C / 4)·4 bytes (GetLineSize); the raster holds H·stride bytes
//     (GetRasterSize); padding bytes mean nothing, are copied by whole-raster operations and
//     never read as pixels.
//   - Rows are stored bottom-up: raster row r holds image row H-1-r (y grows downward).
//   - A colour pixel is the bytes blue, green, red; channel c is byte c of the pixel.
//   - Coordinates are image coordinates relative to the origin (ox, oy): channel c of (x, y) is
//     raster[(H-1-(y-oy))·stride + (x-ox)·C + c], and (x, y) is inside when
//     ox <= x < ox+W and oy <= y < oy+H.
//
// Colours are COLORREF values 0x00BBGGRR. Every painting member skips pixels outside the image
// silently. Images are created and deleted through the class's own operator new and delete, so
// an image made in one library can be deleted in another. An image has no lock: one thread uses
// it at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>

#include "services/platform/dc.h"
#include "services/platform/gdi.h"

class KvImage {
public:
    // Copies the name (null is taken as ""), allocates H·stride bytes without initialising them.
    // Any channel count is stored, but only 1 and 3 mean something to the rest of the system.
    // A raster larger than an int can count is refused with KvExcepOutOfMemory.
    KvImage(const char* name, unsigned width, unsigned height, unsigned channels, int ox = 0,
            int oy = 0);
    KvImage(const KvImage& other);  // deep copy: name and raster
    KvImage& operator=(const KvImage& other);
    ~KvImage();

    // The only way images are allocated and freed (through the global array forms).
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;

    const char* GetName() const { return m_Name; }
    int Width() const { return m_Width; }
    int GetszX() const { return m_Width; }
    int Height() const { return m_Height; }
    int GetszY() const { return m_Height; }
    int GetCha() const { return m_Channels; }
    int GetOrigenX() const { return m_OrigenX; }
    int GetOrigenY() const { return m_OrigenY; }
    void SetOrigen(int x, int y);
    std::uint8_t* GetRaster() { return m_Raster; }
    const std::uint8_t* GetRaster() const { return m_Raster; }
    int GetLineSize() const { return (m_Width * m_Channels + 3) / 4 * 4; }  // stride
    int GetRasterSize() const { return m_Height * GetLineSize(); }

    // ---- Pixels (image coordinates)

    // The byte of channel c, or -1 outside the image or the channel range.
    int GetPixel(int x, int y, int c) const;
    // Its address, or null under the same conditions.
    std::uint8_t* GetPixelAddress(int x, int y, int c);
    const std::uint8_t* GetPixelAddress(int x, int y, int c) const;
    // Stores the low byte of v; nothing outside.
    void SetPixel(int x, int y, int c, int v);
    // Colour images only (nothing on others or outside).
    void SetPixel(int x, int y, COLORREF colour);
    // Colour images only: each byte becomes old·alpha + component·(1 - alpha), truncated.
    void SetPixel(int x, int y, COLORREF colour, double alpha);
    // Every pixel of a grey image; "KvImage::SetPixels: the image is a color image" otherwise.
    void SetPixels(int v);
    // Every pixel of a colour image; "KvImage::SetPixels: the image is monochrome" otherwise.
    void SetPixels(int r, int g, int b);
    void SetPixels(COLORREF colour);
    // A new grey image "Channel" (same size and origin) holding channel c; the caller owns it.
    // A channel outside 0..C-1 is refused with a KvException naming it.
    KvImage* GetChannel(int c) const;

    // ---- Bitmaps and raw rasters

    // Fills the bitmap header (not the colour table): 40, W, H (bottom-up), 1 plane, 8 or 24
    // bits, BI_RGB, image size 0, resolutions 0, 256 colours used and important.
    void Get(BITMAPINFO& bmi) const;
    // Reads rows 0..H-1 of the device context's bitmap into the raster in the image's own
    // format (grey images get the device's 8-bit indices); the size is not changed.
    void Set(HDC dc, HBITMAP bitmap);
    // The whole raster, H·stride bytes unchanged.
    void CopyToBMPRaster(void* dst) const;
    // The cut [x0, x1) x [y0, y1) as a bottom-up raster with the cut's own stride (padding not
    // written). Bounds are checked (string-table entry 20); only 1 and 3 channels are copied.
    void CopyToBMPRaster(void* dst, int x0, int y0, int x1, int y1) const;
    // The planar, top-first layout of .im files: grey, H rows of W bytes; colour, the red, green
    // and blue planes of W·H bytes. Only 1 and 3 channels are copied.
    void CopyToImRaster(void* dst) const;
    void CopyToImRaster(void* dst, int x0, int y0, int x1, int y1) const;
    // The inverse of CopyToImRaster(dst); zeroes each row's padding.
    void SetImRaster(const std::uint8_t* src);

    // ---- Drawing on a device context (mode: the stretch mode; grey rasters go with a grey
    // colour table)

    // The whole image stretched onto (left, top)-(right, bottom).
    void Draw(HDC dc, int left, int top, int right, int bottom, int mode) const;
    // The source rectangle (sl, st)-(sr, sb), in bitmap coordinates (rows counted from the
    // raster's bottom), stretched onto (dl, dt)-(dr, db).
    void DrawRect(HDC dc, int dl, int dt, int dr, int db, int sl, int st, int sr, int sb,
                  int mode) const;
    // Unscaled, top-left corner at (x, y).
    void Draw(HDC dc, int x, int y, int mode) const;
    // Stretched from (left, top) with scales (right-left)/W and (bottom-top)/H, made equal (the
    // smaller) with keepAspect and limited to maxZoom when it is > 0; not centred.
    void DrawEx(HDC dc, int left, int top, int right, int bottom, bool keepAspect, double maxZoom,
                int mode) const;

    // ---- Derived images (the caller owns the result)

    // [x0, x1) x [y0, y1) as a new image "CUT" with origin (0, 0); bounds as CopyToBMPRaster.
    KvImage* Cut(int x0, int y0, int x1, int y1) const;
    // Copies with every raster byte b replaced by table[b]: trunc((b/255)^gamma·255 + 0.5), and
    // the sigmoid trunc(255 / (exp((bright - b)·contrast) + 1) + 0.5) (exponential in single
    // precision).
    KvImage* GammaCorrection(double gamma) const;
    KvImage* BrightContrast(int bright, double contrast) const;
    // Quarter turns: (x, y) goes to (H-1-y, x) (right) or (y, W-1-x) (left); the result is H wide
    // and W high, with the origin's coordinates swapped.
    KvImage* RotateRight() const;
    KvImage* RotateLeft() const;

    // ---- In-place changes

    void ApplyLUT(const std::uint8_t* table);  // every raster byte, padding included
    void FlipX();                              // left-right
    void FlipY();                              // top-bottom
    void Rotate180();
    // The quarter-turned raster (H wide, W high, bottom-up, stride ceil(H·C/4)·4) into dst;
    // dst's padding is not written.
    void CopyRotateRight(void* dst) const;
    void CopyRotateLeft(void* dst) const;

    // ---- Painting (midpoint circles; points outside the image are skipped)

    void DrawCircle(int cx, int cy, int r, int c, int v);
    void DrawCircle(int cx, int cy, int r, COLORREF colour);
    void DrawFilledCircle(int cx, int cy, int r, int c, int v);
    void DrawFilledCircle(int cx, int cy, int r, COLORREF colour);
    // Each disc pixel becomes src's pixel (same image coordinates)·alpha + colour·(1 - alpha);
    // disc pixels outside src are left as they are.
    void DrawFilledCircle(int cx, int cy, int r, KvImage* src, COLORREF colour, double alpha);
    // Each disc pixel copied back from src (three bytes in a colour image, one in a grey one).
    void EraseFilledCircle(int cx, int cy, int r, KvImage* src);
    // Every pixel whose byte in the grey mask (same origin and size) is not 0 gets the colour,
    // or old·alpha + colour·(1 - alpha).
    void DrawMask(KvImage* mask, COLORREF colour);
    void DrawMask(KvImage* mask, COLORREF colour, double alpha);
    // Four-connected flood fill of channel 0 from (x, y) with the low byte of value.
    void Fill(int x, int y, int value);
    // Same origin, size, channels and pixel bytes (padding and name not compared).
    bool Equal(KvImage* other) const;

    // ---- Files (see the readers below). Only one- and three-channel images are written; other
    // counts are refused with a KvException before anything is written. A file is replaced only
    // once it has been built completely; failures throw and leave an existing file untouched.

    // Chooses the writer by the extension of the path's last component, in lower case: .im and
    // .ima, .bmp, .jpg and .jpeg (quality 75), .tif and .tiff, .png; any other throws
    // "KvImage::Write: Extensión de imagen desconocida".
    void Write(const char* path) const;
    // .im: eight little-endian 32-bit integers {0x12345678, 0, 1, W, H, 1, C, 1}, then the
    // pixels planar and top row first (grey: H rows of W bytes; colour: red, green and blue
    // planes). KvExcepIOError with string-table entry 22 when the file cannot be written.
    void WriteIm(const char* path) const;
    void WriteIm(std::ostream& os) const;
    // The stream form: W, H, C, origin x, origin y, the name's length n with its NUL (little-endian
    // 32-bit integers), the n bytes of the name, then the raster as it lies in memory.
    void Write(std::ostream& os) const;
    // BMP: file and information headers, a grey ramp palette for grey images, the raster as it is.
    void WriteBMP(const char* path) const;
    // JPEG through libjpeg at the quality (0-100), grey or RGB.
    void WriteJpeg(const char* path, int quality) const;
    // TIFF through libtiff: 8 bits per sample, LZW, contiguous, top-left orientation.
    void WriteTiff(const char* path) const;
    // PNG through libpng: 8 bits per sample, grey or RGB. Its failures keep libpng's texts
    // ("error opening ...", "png_write failed", ...).
    void WritePNG(const char* path) const;

    // Not implemented: each reports a failing verification, then throws KvExcepIOError.
    void WriteRaw(const char* path) const;
    void WriteRaw(std::ostream& os) const;
    void WriteJpeg(std::ostream& os, int quality = 75) const;
    void WriteTiff(std::ostream& os) const;
    void WritePNG(std::ostream& os) const;

private:
    // Where pixel (x, y) starts, or -1 when it is outside.
    std::int64_t PixelOffset(int x, int y) const;
    void CheckCut(int x0, int y0, int x1, int y1) const;
    void Release();
    void CopyFrom(const KvImage& other);
    KvImage* WithTable(const std::uint8_t* table) const;
    void Stretch(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                 int srcWidth, int srcHeight, int mode) const;

    int m_Width;
    int m_Height;
    int m_Channels;
    std::uint8_t* m_Raster;
    int m_OrigenX;
    int m_OrigenY;
    char* m_Name;
};

// ---- Readers: a new image that the caller owns, or null. Images read from files are named
// with the path and have origin (0, 0). Sizes read from a file are checked before anything is
// allocated: width, height and channels must be positive and fit an image, and the file must
// hold the pixels they ask for.

// Chooses the reader by the lower-cased extension of the path's last component (as Write);
// .qlm shows "La lectura de imagenes QLM no está implementada en Kvbase" and gives null, any
// other extension gives null.
KvImage* KvReadImage(const char* path);
// .im (either byte order), or a header-less grey square of n·n bytes, n a power of two from 32
// to 4096. A file that cannot be opened throws KvExcepNotFound (entry 23); anything unreadable
// in it gives null.
KvImage* KvReadImageIm(const char* path);
// .im from a stream, named "ReadIm": "It is not an image" (entry 25) for another mark, "Error
// reading image" (entry 24) for wrong fields or missing pixels.
KvImage* KvReadImageIm(std::istream& is);
// The stream form written by KvImage::Write(std::ostream&): sizes at least 0, 1 or 3 channels,
// a name of at most 4096 bytes ending in NUL and the whole raster, else entry 24.
KvImage* KvReadImage(std::istream& is);
// BMP of 1, 8, 24 or 32 bits per pixel, bottom-up or top-down. A refused header throws
// KvExcepNotFound "Image format %1 not accepted" (entry 26), missing pixels "Error reading image
// (in KvReadImageBMP)" (entry 27). Eight-bit files with the grey ramp palette are grey, others
// colour; one-bit files are grey 0 and 255.
KvImage* KvReadImageBMP(const char* path);
// JPEG of one or three components (others are refused); a decoder error throws its message.
KvImage* KvReadImageJPEG(const char* path);
// TIFF through libtiff's RGBA reader: one or two samples per pixel read as grey, three or four as
// colour; null when the picture has no size or cannot be decoded.
KvImage* KvReadImageTIFF(const char* path);
// PNG, expanded to 8 bits per sample: grey or colour, alpha dropped.
KvImage* KvReadImagePNG(const char* path);
