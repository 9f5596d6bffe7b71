#include "services/gui/painter_dc.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// The rows of a DIB in memory order (row 0 is the first row in memory: the bottom row of a
// bottom-up bitmap), wrapped without copying. None for what cannot be shown: compressed or
// palette-relative bitmaps, depths other than 8 and 24, sizes that do not add up.
std::optional<QImage> WrapRows(const void* bits, const BITMAPINFO* bmi, std::int64_t rows,
                               unsigned usage) {
    if (bits == nullptr || bmi == nullptr || usage != DIB_RGB_COLORS) return std::nullopt;
    const BITMAPINFOHEADER& h = bmi->bmiHeader;
    const std::int64_t width = h.biWidth;
    if (h.biCompression != BI_RGB || width <= 0 || rows <= 0 || rows > INT32_MAX) {
        return std::nullopt;
    }
    if (h.biBitCount != 8 && h.biBitCount != 24) return std::nullopt;
    const std::int64_t stride = (width * h.biBitCount + 31) / 32 * 4;
    if (stride > INT32_MAX || stride * rows > INT32_MAX) return std::nullopt;
    const auto* data = static_cast<const uchar*>(bits);
    if (h.biBitCount == 24) {
        return QImage(data, static_cast<int>(width), static_cast<int>(rows),
                      static_cast<qsizetype>(stride), QImage::Format_BGR888);
    }
    QImage image(data, static_cast<int>(width), static_cast<int>(rows),
                 static_cast<qsizetype>(stride), QImage::Format_Indexed8);
    // Always 256 entries, so no index can fall outside the table.
    const unsigned used = h.biClrUsed == 0 ? 256u : std::min(h.biClrUsed, 256u);
    QList<QRgb> table(256, qRgb(0, 0, 0));
    for (unsigned i = 0; i < used; ++i) {
        const RGBQUAD& q = bmi->bmiColors[i];
        table[i] = qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    image.setColorTable(table);
    return image;
}

// One axis of a blit: the source interval [s, s + n) of a raster `limit` long goes onto the
// destination [d, d + m), reversed when flip. The source is clipped to the raster and the
// destination follows. False when nothing is left.
struct Axis {
    int a, b;       // clipped source
    double d0, d1;  // its destination
};

std::optional<Axis> MapAxis(std::int64_t s, std::int64_t n, std::int64_t d, std::int64_t m,
                            std::int64_t limit, bool flip) {
    const std::int64_t a = std::max<std::int64_t>(s, 0);
    const std::int64_t b = std::min<std::int64_t>(s + n, limit);
    if (n <= 0 || m <= 0 || a >= b) return std::nullopt;
    const double scale = static_cast<double>(m) / static_cast<double>(n);
    Axis axis{static_cast<int>(a), static_cast<int>(b), 0, 0};
    if (!flip) {
        axis.d0 = d + (a - s) * scale;
        axis.d1 = d + (b - s) * scale;
    } else {
        axis.d0 = d + m - (b - s) * scale;
        axis.d1 = d + m - (a - s) * scale;
    }
    return axis;
}

// A signed extent made positive: the start moves to the other corner and the sign is returned.
bool Normalise(std::int64_t& start, std::int64_t& extent) {
    if (extent >= 0) return false;
    start += extent;
    extent = -extent;
    return true;
}

// Draws the source rectangle of the raw rows (memory order) onto the destination rectangle;
// extents may be negative. bottomUp: the raw rows run from the picture's bottom.
int Blit(QPainter& painter, const QImage& raw, bool bottomUp, std::int64_t xs, std::int64_t ys,
         std::int64_t ws, std::int64_t hs, std::int64_t xd, std::int64_t yd, std::int64_t wd,
         std::int64_t hd, bool smooth) {
    const bool flip_x = Normalise(xs, ws) != Normalise(xd, wd);
    const bool flip_y = (Normalise(ys, hs) != Normalise(yd, hd)) != bottomUp;
    const auto x = MapAxis(xs, ws, xd, wd, raw.width(), flip_x);
    const auto y = MapAxis(ys, hs, yd, hd, raw.height(), flip_y);
    if (!x || !y) return 0;
    const QImage piece =
        raw.copy(QRect(x->a, y->a, x->b - x->a, y->b - y->a)).mirrored(flip_x, flip_y);
    const bool was_smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    painter.drawImage(QRectF(x->d0, y->d0, x->d1 - x->d0, y->d1 - y->d0), piece,
                      QRectF(piece.rect()));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, was_smooth);
    return y->b - y->a;
}

}  // namespace

// ---- KvPainterBitmap

KvPainterBitmap::KvPainterBitmap(QImage image) : m_Image(std::move(image)) {}

KvPainterBitmap::KvPainterBitmap(int w, int h) : m_Image(w, h, QImage::Format_RGB32) {
    m_Image.fill(Qt::white);
}

KvPainterBitmap::~KvPainterBitmap() = default;
int KvPainterBitmap::Width() const {
    return m_Image.width();
}
int KvPainterBitmap::Height() const {
    return m_Image.height();
}

// ---- KvPainterDC

KvPainterDC::KvPainterDC(QPainter& painter) : m_Painter(painter) {}
KvPainterDC::~KvPainterDC() = default;

int KvPainterDC::SetStretchBltMode(int mode) {
    const int previous = m_StretchMode;
    m_StretchMode = mode;
    return previous;
}

int KvPainterDC::StretchDIBits(int xDest, int yDest, int destWidth, int destHeight, int xSrc,
                               int ySrc, int srcWidth, int srcHeight, const void* bits,
                               const BITMAPINFO* bmi, unsigned usage, std::uint32_t rop) {
    if (rop != SRCCOPY || bmi == nullptr) return 0;
    const std::int64_t height = bmi->bmiHeader.biHeight;
    const auto raw = WrapRows(bits, bmi, height < 0 ? -height : height, usage);
    if (!raw) return 0;
    return Blit(m_Painter, *raw, height > 0, xSrc, ySrc, srcWidth, srcHeight, xDest, yDest,
                destWidth, destHeight, m_StretchMode == HALFTONE);
}

int KvPainterDC::SetDIBitsToDevice(int xDest, int yDest, unsigned w, unsigned h, int xSrc, int ySrc,
                                   unsigned startScan, unsigned lines, const void* bits,
                                   const BITMAPINFO* bmi, unsigned usage) {
    if (bmi == nullptr) return 0;
    // bits hold the scan lines startScan.. only; scan lines count in memory order.
    const auto band = WrapRows(bits, bmi, lines, usage);
    if (!band) return 0;
    return Blit(m_Painter, *band, bmi->bmiHeader.biHeight > 0, xSrc,
                static_cast<std::int64_t>(ySrc) - startScan, w, h, xDest, yDest, w, h, false);
}

int KvPainterDC::GetDIBits(HBITMAP bitmap, unsigned startScan, unsigned lines, void* bits,
                           BITMAPINFO* bmi, unsigned usage) {
    auto* source = dynamic_cast<KvPainterBitmap*>(bitmap);
    if (source == nullptr || bits == nullptr || bmi == nullptr || usage != DIB_RGB_COLORS) {
        return 0;
    }
    BITMAPINFOHEADER& h = bmi->bmiHeader;
    const int depth = h.biBitCount;
    if ((depth != 8 && depth != 24) || h.biCompression != BI_RGB || h.biWidth <= 0) return 0;
    const QImage image = source->Image().convertToFormat(QImage::Format_RGB32);
    const bool bottom_up = h.biHeight > 0;
    const std::int64_t width = h.biWidth;
    const std::int64_t stride = (width * depth + 31) / 32 * 4;
    auto* out = static_cast<std::uint8_t*>(bits);
    int done = 0;
    for (unsigned i = 0; i < lines; ++i) {
        const std::int64_t scan = static_cast<std::int64_t>(startScan) + i;
        const std::int64_t row = bottom_up ? image.height() - 1 - scan : scan;
        std::uint8_t* d = out + i * stride;
        std::memset(d, 0, stride);
        if (row < 0 || row >= image.height()) continue;
        const auto* line =
            reinterpret_cast<const QRgb*>(image.constScanLine(static_cast<int>(row)));
        const std::int64_t n = std::min<std::int64_t>(width, image.width());
        for (std::int64_t x = 0; x < n; ++x) {
            const QRgb p = line[x];
            if (depth == 24) {
                d[3 * x] = static_cast<std::uint8_t>(qBlue(p));
                d[3 * x + 1] = static_cast<std::uint8_t>(qGreen(p));
                d[3 * x + 2] = static_cast<std::uint8_t>(qRed(p));
            } else {
                d[x] = static_cast<std::uint8_t>(qGray(p));
            }
        }
        ++done;
    }
    if (depth == 8) {
        for (int i = 0; i < 256; ++i) {
            const auto v = static_cast<std::uint8_t>(i);
            bmi->bmiColors[i] = RGBQUAD{v, v, v, 0};
        }
    }
    return done;
}
