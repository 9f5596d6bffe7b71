/*
 * Emulates a GDI-style device context on top of a QPainter that it does not own. StateChanged
 * records pending clip, colour and font changes; most drawing calls run Prepare first, which
 * pushes those changes and switches the composition mode when the pen's raster operation applies.
 * One-pixel pens are stepped pixel by pixel by StepSegment: when DirectTarget finds a plain 32-bit
 * image under an integer translation, the pixels are written straight into its memory, and
 * otherwise they are collected and drawn as points. Wider pens, fills and text go through
 * QPainter, and DIB calls wrap the caller's rows as QImages and blit them. A file-scope object
 * registers a factory for painter-backed off-screen surfaces.
 */
#include "services/gui/painter_dc.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintDevice>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "services/kernel/exception.h"

namespace {

// The rows of a DIB in memory order (row 0 is the first row in memory: the bottom row of a
// bottom-up bitmap), wrapped without copying. None for what cannot be shown: compressed or
// palette-relative bitmaps, depths other than 8 and 24, sizes that do not add up.
std::optional<QImage> WrapRows(const void* bits, const BITMAPINFO* bmi, std::int64_t rows,
                               unsigned usage) {
    // Only DIB_RGB_COLORS is accepted; palette-index usage is refused here.
    if (bits == nullptr || bmi == nullptr || usage != DIB_RGB_COLORS) return std::nullopt;
    const BITMAPINFOHEADER& h = bmi->bmiHeader;
    const std::int64_t width = h.biWidth;
    if (h.biCompression != BI_RGB || width <= 0 || rows <= 0 || rows > INT32_MAX) {
        return std::nullopt;
    }
    if (h.biBitCount != 8 && h.biBitCount != 24) return std::nullopt;
    // Rows are padded to a multiple of four bytes: for width 10 at 24 bits, (240 + 31) / 32 * 4
    // gives 32 bytes per row.
    const std::int64_t stride = (width * h.biBitCount + 31) / 32 * 4;
    // Both products are checked so that the int sizes QImage takes cannot overflow.
    if (stride > INT32_MAX || stride * rows > INT32_MAX) return std::nullopt;
    const auto* data = static_cast<const uchar*>(bits);
    if (h.biBitCount == 24) {
        // This QImage constructor refers to the caller's memory without copying, so the result is
        // only usable while bits stays valid.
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
    // The source is clamped to [0, limit), and the destination is scaled by the part cut off. For
    // example, s=-2, n=10, d=0, m=20, limit=5 gives a=0, b=5 and scale 2, so the destination is
    // [4, 14), or [6, 16) when flipped.
    const std::int64_t a = std::max<std::int64_t>(s, 0);
    const std::int64_t b = std::min<std::int64_t>(s + n, limit);
    // Extents are tested after clamping; a zero or negative extent, or an interval lying wholly
    // outside the raster, draws nothing.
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
    // For example, start 10 with extent -4 becomes start 6 with extent 4, and the call returns
    // true.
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
    // A flip is needed when exactly one of the source and destination extents was negative; the !=
    // acts as an exclusive or.
    const bool flip_x = Normalise(xs, ws) != Normalise(xd, wd);
    // Bottom-up raw rows run up the picture, so the vertical flip is toggled once more.
    const bool flip_y = (Normalise(ys, hs) != Normalise(yd, hd)) != bottomUp;
    const auto x = MapAxis(xs, ws, xd, wd, raw.width(), flip_x);
    const auto y = MapAxis(ys, hs, yd, hd, raw.height(), flip_y);
    if (!x || !y) return 0;
    const QImage piece =
        raw.copy(QRect(x->a, y->a, x->b - x->a, y->b - y->a)).mirrored(flip_x, flip_y);
    // The smoothing hint is set for this one draw and restored afterwards, so other drawing keeps
    // the painter's setting.
    const bool was_smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    painter.drawImage(QRectF(x->d0, y->d0, x->d1 - x->d0, y->d1 - y->d0), piece,
                      QRectF(piece.rect()));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, was_smooth);
    // Returns the number of source rows actually drawn after clipping.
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

int KvPainterDC::SetStretchBltMode(int mode) {
    // Only HALFTONE changes drawing, by turning on smooth scaling in StretchDIBits; other modes
    // are stored and returned but draw the same.
    const int previous = m_StretchMode;
    m_StretchMode = mode;
    return previous;
}

int KvPainterDC::StretchDIBits(int xDest, int yDest, int destWidth, int destHeight, int xSrc,
                               int ySrc, int srcWidth, int srcHeight, const void* bits,
                               const BITMAPINFO* bmi, unsigned usage, std::uint32_t rop) {
    // Raster operations other than SRCCOPY draw nothing and return 0.
    if (rop != SRCCOPY || bmi == nullptr) return 0;
    // The sign of biHeight gives the row order and its magnitude gives the row count.
    const std::int64_t height = bmi->bmiHeader.biHeight;
    const auto raw = WrapRows(bits, bmi, height < 0 ? -height : height, usage);
    if (!raw) return 0;
    // Prepare(false) puts the composition back to source-over, so the pen's raster operation does
    // not affect bitmap copies.
    Prepare(false);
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
    Prepare(false);
    // The band starts at scan line startScan, so ySrc is shifted into it: startScan 100 and ySrc
    // 120 read the band's row 20. Source and destination share w and h, so nothing is scaled.
    return Blit(m_Painter, *band, bmi->bmiHeader.biHeight > 0, xSrc,
                static_cast<std::int64_t>(ySrc) - startScan, w, h, xDest, yDest, w, h, false);
}

int KvPainterDC::GetDIBits(HBITMAP bitmap, unsigned startScan, unsigned lines, void* bits,
                           BITMAPINFO* bmi, unsigned usage) {
    // Only bitmaps backed by KvPainterBitmap can be read; any other handle returns 0.
    auto* source = dynamic_cast<KvPainterBitmap*>(bitmap);
    if (source == nullptr || bits == nullptr || bmi == nullptr || usage != DIB_RGB_COLORS) {
        return 0;
    }
    BITMAPINFOHEADER& h = bmi->bmiHeader;
    const int depth = h.biBitCount;
    if ((depth != 8 && depth != 24) || h.biCompression != BI_RGB || h.biWidth <= 0) return 0;
    // Converting to RGB32 lets each pixel be read as one QRgb.
    const QImage image = source->Image().convertToFormat(QImage::Format_RGB32);
    const bool bottom_up = h.biHeight > 0;
    const std::int64_t width = h.biWidth;
    const std::int64_t stride = (width * depth + 31) / 32 * 4;
    auto* out = static_cast<std::uint8_t*>(bits);
    int done = 0;
    for (unsigned i = 0; i < lines; ++i) {
        const std::int64_t scan = static_cast<std::int64_t>(startScan) + i;
        // In a bottom-up DIB, scan 0 is the picture's last row; for a height of 50, scan 0 reads
        // row 49.
        const std::int64_t row = bottom_up ? image.height() - 1 - scan : scan;
        std::uint8_t* d = out + i * stride;
        // Each output row is zeroed first; rows outside the picture stay zero and are not counted
        // in the result.
        std::memset(d, 0, stride);
        if (row < 0 || row >= image.height()) continue;
        const auto* line =
            reinterpret_cast<const QRgb*>(image.constScanLine(static_cast<int>(row)));
        // A requested width larger than the picture leaves zeros past the picture's right edge.
        const std::int64_t n = std::min<std::int64_t>(width, image.width());
        for (std::int64_t x = 0; x < n; ++x) {
            const QRgb p = line[x];
            if (depth == 24) {
                d[3 * x] = static_cast<std::uint8_t>(qBlue(p));
                d[3 * x + 1] = static_cast<std::uint8_t>(qGreen(p));
                d[3 * x + 2] = static_cast<std::uint8_t>(qRed(p));
            } else {
                // At 8 bits each pixel is stored as its grey level, which the grey-ramp table
                // written below turns back into a colour.
                d[x] = static_cast<std::uint8_t>(qGray(p));
            }
        }
        ++done;
    }
    // Entry i of the table is grey level i, so the stored indices read back as the same greys.
    if (depth == 8) {
        for (int i = 0; i < 256; ++i) {
            const auto v = static_cast<std::uint8_t>(i);
            bmi->bmiColors[i] = RGBQUAD{v, v, v, 0};
        }
    }
    return done;
}

// ---- Lines, shapes, pixels and text

namespace {

QColor ToQColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

QRgb ToQRgb(COLORREF c) {
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

COLORREF FromQRgb(QRgb c) {
    return RGB(qRed(c), qGreen(c), qBlue(c));
}

// The dash pattern of a one-pixel pen (on, off, on, off ...), or null for a solid one.
const std::vector<int>* Dashes(int style) {
    // Lengths are in pixels, alternating dash and gap.
    static const std::vector<int> dash{18, 6}, dot{3, 3}, dashDot{9, 6, 3, 6},
        dashDotDot{9, 3, 3, 3, 3, 3};
    switch (style) {
        case PS_DASH:
            return &dash;
        case PS_DOT:
            return &dot;
        case PS_DASHDOT:
            return &dashDot;
        case PS_DASHDOTDOT:
            return &dashDotDot;
        default:
            return nullptr;
    }
}

// Widths 0 and 1 both count as one-pixel pens.
bool ThinPen(const CPen& pen) {
    return pen.GetWidth() <= 1;
}

// The pixel a raster operation makes of the pen's colour p and the pixel d (RGB bits).
std::uint32_t ApplyRop(int rop, std::uint32_t p, std::uint32_t d) {
    // Works bitwise on the whole packed pixel. For example, R2_XORPEN of white 0xFFFFFF over
    // 0x123456 gives 0xEDCBA9.
    std::uint32_t v;
    switch (rop) {
        case R2_BLACK:
            v = 0;
            break;
        case R2_NOTMERGEPEN:
            v = ~(p | d);
            break;
        case R2_MASKNOTPEN:
            v = ~p & d;
            break;
        case R2_NOTCOPYPEN:
            v = ~p;
            break;
        case R2_MASKPENNOT:
            v = p & ~d;
            break;
        case R2_NOT:
            v = ~d;
            break;
        case R2_XORPEN:
            v = p ^ d;
            break;
        case R2_NOTMASKPEN:
            v = ~(p & d);
            break;
        case R2_MASKPEN:
            v = p & d;
            break;
        case R2_NOTXORPEN:
            v = ~(p ^ d);
            break;
        case R2_NOP:
            v = d;
            break;
        case R2_MERGENOTPEN:
            v = ~p | d;
            break;
        case R2_MERGEPENNOT:
            v = p | ~d;
            break;
        case R2_MERGEPEN:
            v = p | d;
            break;
        case R2_WHITE:
            v = ~0u;
            break;
        default:
            v = p;
            break;  // R2_COPYPEN
    }
    // The top byte is forced opaque, whatever the operation did to it.
    return 0xFF000000u | (v & 0xFFFFFFu);
}

// Maps each raster operation to the QPainter mode used when drawing goes through the painter.
// R2_COPYPEN and unknown values draw normally; callers return before drawing when the operation is
// R2_NOP.
QPainter::CompositionMode CompositionOf(int rop) {
    switch (rop) {
        case R2_BLACK:
            return QPainter::RasterOp_ClearDestination;
        case R2_NOTMERGEPEN:
            return QPainter::RasterOp_NotSourceAndNotDestination;
        case R2_MASKNOTPEN:
            return QPainter::RasterOp_NotSourceAndDestination;
        case R2_NOTCOPYPEN:
            return QPainter::RasterOp_NotSource;
        case R2_MASKPENNOT:
            return QPainter::RasterOp_SourceAndNotDestination;
        case R2_NOT:
            return QPainter::RasterOp_NotDestination;
        case R2_XORPEN:
            return QPainter::RasterOp_SourceXorDestination;
        case R2_NOTMASKPEN:
            return QPainter::RasterOp_NotSourceOrNotDestination;
        case R2_MASKPEN:
            return QPainter::RasterOp_SourceAndDestination;
        case R2_NOTXORPEN:
            return QPainter::RasterOp_NotSourceXorDestination;
        case R2_MERGENOTPEN:
            return QPainter::RasterOp_NotSourceOrDestination;
        case R2_MERGEPENNOT:
            return QPainter::RasterOp_SourceOrNotDestination;
        case R2_MERGEPEN:
            return QPainter::RasterOp_SourceOrDestination;
        case R2_WHITE:
            return QPainter::RasterOp_SetDestination;
        default:
            return QPainter::CompositionMode_SourceOver;
    }
}

// Where a one-pixel pen is in its pattern: whether the next pixel is in a dash or a gap. The
// pattern runs on over the segments of one call.
class DashState {
public:
    explicit DashState(const std::vector<int>* dashes)
        : m_Dashes(dashes), m_Left(dashes != nullptr ? (*dashes)[0] : 0) {
        if (dashes != nullptr)
            for (int d : *dashes) m_Period += d;
    }
    bool Next() {
        if (m_Dashes == nullptr) return true;
        // Even indices are dashes and odd ones are gaps. The state is read before counting down,
        // so {3, 3} gives three pixels on, then three off.
        const bool on = m_Dash % 2 == 0;
        if (--m_Left == 0) {
            m_Dash = (m_Dash + 1) % m_Dashes->size();
            m_Left = (*m_Dashes)[m_Dash];
        }
        return on;
    }
    // Passes over n pixels that are not drawn (the pattern repeats, so at most one period).
    void Skip(std::int64_t n) {
        if (m_Dashes == nullptr || n <= 0) return;
        // Only the remainder of a period is stepped. With {18, 6}, skipping 25 pixels steps 1.
        for (std::int64_t i = n % m_Period; i > 0; --i) Next();
    }

private:
    const std::vector<int>* m_Dashes;
    std::size_t m_Dash = 0;
    int m_Left;
    std::int64_t m_Period = 0;
};

// 128-bit arithmetic holds 2*k*d, which can exceed 64 bits when k and d both span the full int
// range.
__extension__ typedef __int128 Wide;

// Steps the segment from a towards b, b left out, calling plot(x, y, on) for each pixel inside
// visible (on: in a dash). Along the major axis one pixel per step; the minor coordinate is the
// nearest to the ideal line, a half staying on a's side. Only the pixels inside visible are
// stepped (the pattern is advanced over the others), so the cost follows what is shown, not the
// segment's length.
template <class Plot>
void StepSegment(CPoint a, CPoint b, const CRect& visible, DashState& dash, Plot&& plot) {
    const std::int64_t dx = std::abs(static_cast<std::int64_t>(b.x) - a.x);
    const std::int64_t dy = std::abs(static_cast<std::int64_t>(b.y) - a.y);
    // When dx equals dy, x is the major axis.
    const bool xMajor = dx >= dy;
    const std::int64_t n = xMajor ? dx : dy;  // pixels
    const std::int64_t d = xMajor ? dy : dx;  // minor span
    // A zero-length segment plots nothing, because b itself is left out.
    if (n == 0) return;
    const int sMajor = (xMajor ? b.x < a.x : b.y < a.y) ? -1 : 1;
    const int sMinor = (xMajor ? b.y < a.y : b.x < a.x) ? -1 : 1;
    const std::int64_t major0 = xMajor ? a.x : a.y, minor0 = xMajor ? a.y : a.x;
    const std::int64_t lo = xMajor ? visible.left : visible.top;
    const std::int64_t hi = xMajor ? visible.right : visible.bottom;  // past the end
    const std::int64_t minorLo = xMajor ? visible.top : visible.left;
    const std::int64_t minorHi = xMajor ? visible.bottom : visible.right;
    // The minor offset after k steps, as the stepping below reaches it.
    const auto minorAt = [&](std::int64_t k) {
        // Gives k*d/n rounded to nearest, with a half rounded down. With n=4 and d=2, k=1 gives 0
        // and k=3 gives 1, matching the error-term loop below.
        return static_cast<std::int64_t>((Wide{2} * k * d + n - 1) / (Wide{2} * n));
    };
    // The steps whose major coordinate is visible.
    std::int64_t first = 0, last = n - 1;
    // Step k sits at major0 + sMajor*k, so the visible major range [lo, hi) becomes a range of k
    // in each direction.
    if (sMajor > 0) {
        first = std::max(first, lo - major0);
        last = std::min(last, hi - 1 - major0);
    } else {
        first = std::max(first, major0 - (hi - 1));
        last = std::min(last, major0 - lo);
    }
    // And whose minor coordinate is: the offset grows with k, so these steps are a range too.
    const std::int64_t offLo = sMinor > 0 ? minorLo - minor0 : minor0 - (minorHi - 1);
    const std::int64_t offHi = sMinor > 0 ? minorHi - 1 - minor0 : minor0 - minorLo;
    // minorAt does not decrease as k grows, so a lower-bound binary search finds the first step
    // that reaches offLo.
    if (first <= last && minorAt(first) < offLo) {
        std::int64_t l = first, h = last + 1;  // the first step with an offset >= offLo
        while (l < h) {
            const std::int64_t mid = l + (h - l) / 2;
            if (minorAt(mid) < offLo)
                l = mid + 1;
            else
                h = mid;
        }
        first = l;
    }
    // A binary search for the last step whose offset stays within offHi.
    if (first <= last && minorAt(last) > offHi) {
        std::int64_t l = first - 1, h = last;  // the last step with an offset <= offHi
        while (l < h) {
            const std::int64_t mid = h - (h - l) / 2;
            if (minorAt(mid) > offHi)
                h = mid - 1;
            else
                l = mid;
        }
        last = l;
    }
    // A segment with no visible pixel still advances the pattern by its full length, so the next
    // segment continues it correctly.
    if (first > last) {
        dash.Skip(n);
        return;
    }
    dash.Skip(first);
    const std::int64_t m = minorAt(first);
    std::int64_t major = major0 + sMajor * first, minor = minor0 + sMinor * m;
    // The error term e = 2(k*d - m*n) resumes the stepping at step first, as though it had run
    // from a.
    std::int64_t e = 2 * (static_cast<std::int64_t>((Wide{first} * d - Wide{m} * n)));
    for (std::int64_t k = first; k <= last; ++k) {
        const bool on = dash.Next();
        if (xMajor)
            plot(static_cast<int>(major), static_cast<int>(minor), on);
        else
            plot(static_cast<int>(minor), static_cast<int>(major), on);
        e += 2 * d;
        // The strict comparison keeps an exact half on a's side, as minorAt does.
        if (e > n) {
            minor += sMinor;
            e -= 2 * n;
        }
        major += sMajor;
    }
    // The pattern ends up advanced by exactly n pixels for each segment, whatever was clipped.
    dash.Skip(n - 1 - last);
}

}  // namespace

// Where pixels can be written straight into the painter's image: its bits, the translation of
// the device context's coordinates to the image's, and the clip box in image coordinates.
struct KvPainterDC::Direct {
    // Points into the image's own pixels; each row is stride bytes long.
    uchar* bits = nullptr;
    qsizetype stride = 0;
    // Added to device context coordinates to give image coordinates.
    int dx = 0, dy = 0;
    // Already cut to the image's bounds, so any pixel inside it can be written.
    CRect clip;
};

// Antialiasing is turned off so that lines and text land on whole pixels. A clip the painter
// already has becomes the starting clip.
KvPainterDC::KvPainterDC(QPainter& painter) : m_Painter(painter) {
    m_Painter.setRenderHint(QPainter::Antialiasing, false);
    m_Painter.setRenderHint(QPainter::TextAntialiasing, false);
    if (m_Painter.hasClipping()) {
        const QRect r = m_Painter.clipBoundingRect().toAlignedRect();
        SetInitialClip(CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height()));
    }
}

KvPainterDC::~KvPainterDC() {
    // A raster-operation mode left on is reset, because the painter belongs to someone else and
    // keeps drawing after this context goes.
    if (m_Composition > 0 && m_Painter.isActive())
        m_Painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void KvPainterDC::StateChanged(unsigned changes) {
    m_Dirty |= changes;
    // A font change drops the cached QFont, so Font() rebuilds it on next use.
    if (changes & kFontChanged) m_FontValid = false;
}

CRect KvPainterDC::DeviceBounds() const {
    const QPaintDevice* device = m_Painter.device();
    if (device == nullptr) return CRect();
    // The device's pixel rectangle is mapped back through the inverse transform into device
    // context coordinates. Under CMemDC's translation for an area at (100, 50), the bounds start
    // at (100, 50).
    const QRect r = m_Painter.worldTransform().inverted().mapRect(
        QRect(0, 0, device->width(), device->height()));
    return CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
}

void KvPainterDC::Prepare(bool rop) {
    if (m_Dirty & kClipChanged) {
        if (HasClip()) {
            const CRect& c = ClipRect();
            // Negative extents are clamped to zero before the clip is set.
            m_Painter.setClipRect(
                QRect(c.left, c.top, std::max(0, c.Width()), std::max(0, c.Height())),
                Qt::ReplaceClip);
        } else {
            m_Painter.setClipping(false);
        }
    }
    if (m_Dirty & kColoursChanged) {
        m_Painter.setBackground(QBrush(ToQColor(GetBkColor())));
        m_Painter.setBackgroundMode(GetBkMode() == OPAQUE ? Qt::OpaqueMode : Qt::TransparentMode);
    }
    // Pending changes are cleared once they have been applied, so repeated calls do no work.
    m_Dirty = 0;
    // m_Composition caches the raster operation in use (0 for plain drawing), so the mode is only
    // set on the painter when it changes.
    const int mode = rop ? GetROP2() : 0;
    if (mode != m_Composition) {
        m_Painter.setCompositionMode(rop ? CompositionOf(mode)
                                         : QPainter::CompositionMode_SourceOver);
        m_Composition = mode;
    }
}

bool KvPainterDC::DirectTarget(Direct& direct) const {
    QPaintDevice* device = m_Painter.device();
    // Only 32-bit formats qualify, where one pixel is one uint32 that ApplyRop can read and write.
    if (device == nullptr || device->devType() != QInternal::Image) return false;
    auto* image = static_cast<QImage*>(device);
    const QImage::Format format = image->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        return false;
    // A pixel ratio of 1 and a pure integer translation are required, so one device context pixel
    // maps to exactly one image pixel.
    if (image->devicePixelRatio() != 1.0) return false;
    const QTransform& t = m_Painter.worldTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::trunc(t.dx()) ||
        t.dy() != std::trunc(t.dy()))
        return false;
    direct.dx = static_cast<int>(t.dx());
    direct.dy = static_cast<int>(t.dy());
    CRect box;
    // The clip box, in device context coordinates, is shifted by the translation and cut to the
    // image.
    GetClipBox(&box);
    direct.clip = CRect(box.left + direct.dx, box.top + direct.dy, box.right + direct.dx,
                        box.bottom + direct.dy) &
                  CRect(0, 0, image->width(), image->height());
    // The same memory the painter draws into (constBits does not detach).
    direct.bits = const_cast<uchar*>(image->constBits());
    direct.stride = image->bytesPerLine();
    return true;
}

void KvPainterDC::ThinPolyline(const CPoint* points, int count) {
    const CPen& pen = GetCurrentPen();
    const bool opaque = GetBkMode() == OPAQUE;
    // One dash state serves all segments, so the pattern runs on across vertices.
    DashState dash(Dashes(pen.GetStyle()));
    Direct direct;
    if (DirectTarget(direct)) {
        const int rop = GetROP2();
        // R2_NOP leaves every pixel as it is, so nothing is stepped.
        if (rop == R2_NOP) return;
        const std::uint32_t ink = ToQRgb(pen.GetColor());
        const std::uint32_t paper = ToQRgb(GetBkColor());
        // The direct clip, translated back to device context coordinates, makes StepSegment plot
        // only pixels that are inside both the image and the clip.
        const CRect visible(direct.clip.left - direct.dx, direct.clip.top - direct.dy,
                            direct.clip.right - direct.dx, direct.clip.bottom - direct.dy);
        auto plot = [&](int x, int y, bool on) {
            // Gap pixels are painted with the background colour only when the background mode is
            // opaque.
            if (!on && !opaque) return;
            x += direct.dx;
            y += direct.dy;
            auto* pixel = reinterpret_cast<std::uint32_t*>(direct.bits + y * direct.stride) + x;
            *pixel = ApplyRop(rop, on ? ink : paper, *pixel);
        };
        // Each segment leaves out its end point, so shared vertices are plotted once and the
        // polyline's last point is not drawn.
        for (int i = 0; i + 1 < count; ++i)
            StepSegment(points[i], points[i + 1], visible, dash, plot);
        return;
    }
    // The painter clips exactly; the box only has to hold what it shows (a scaling transform
    // rounds its edges), so it is one pixel wider on each side.
    CRect box;
    GetClipBox(&box);
    // Edges already at the int limits are kept, so widening them cannot overflow.
    const CRect visible(box.left == INT32_MIN ? box.left : box.left - 1,
                        box.top == INT32_MIN ? box.top : box.top - 1,
                        box.right == INT32_MAX ? box.right : box.right + 1,
                        box.bottom == INT32_MAX ? box.bottom : box.bottom + 1);
    std::vector<QPoint> ink, gaps;
    auto plot = [&](int x, int y, bool on) {
        if (on)
            ink.emplace_back(x, y);
        else if (opaque)
            gaps.emplace_back(x, y);
    };
    for (int i = 0; i + 1 < count; ++i) StepSegment(points[i], points[i + 1], visible, dash, plot);
    // The points are gathered before Prepare; the raster operation then applies as a composition
    // mode when they are drawn.
    Prepare(true);
    if (GetROP2() == R2_NOP) return;
    // A zero-width pen draws one-pixel points whatever the transform.
    m_Painter.setPen(QPen(ToQColor(pen.GetColor()), 0));
    m_Painter.drawPoints(ink.data(), static_cast<int>(ink.size()));
    if (!gaps.empty()) {
        m_Painter.setPen(QPen(ToQColor(GetBkColor()), 0));
        m_Painter.drawPoints(gaps.data(), static_cast<int>(gaps.size()));
    }
}

QPen KvPainterDC::ShapePen() const {
    const CPen& pen = GetCurrentPen();
    if (pen.GetStyle() == PS_NULL) return QPen(Qt::NoPen);
    const QColor colour = ToQColor(pen.GetColor());
    // Wide pens are always solid, with round caps and joins; dash styles apply only to thin pens.
    if (!ThinPen(pen))
        return QPen(colour, pen.GetWidth(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    QPen thin(colour, 0);
    if (const std::vector<int>* dashes = Dashes(pen.GetStyle())) {
        // Qt's dash lengths are in units of the pen width, which counts as one pixel for a
        // zero-width pen.
        thin.setDashPattern(QList<qreal>(dashes->begin(), dashes->end()));
    }
    return thin;
}

QBrush KvPainterDC::ShapeBrush(const CBrush& brush) const {
    const QColor colour = ToQColor(brush.GetColor());
    switch (brush.GetKind()) {
        case CBrush::Solid:
            return QBrush(colour);
        case CBrush::Hatched: {
            static constexpr Qt::BrushStyle kPatterns[] = {Qt::HorPattern,   Qt::VerPattern,
                                                           Qt::FDiagPattern, Qt::BDiagPattern,
                                                           Qt::CrossPattern, Qt::DiagCrossPattern};
            // The hatch index picks its Qt pattern by position in this table.
            return QBrush(colour, kPatterns[brush.GetHatch()]);
        }
        default:
            return QBrush(Qt::NoBrush);
    }
}

bool KvPainterDC::Polyline(const CPoint* points, int count) {
    if (points == nullptr || count < 2) return false;
    const CPen& pen = GetCurrentPen();
    // A null pen draws nothing, yet the call still succeeds.
    if (pen.GetStyle() == PS_NULL) return true;
    if (ThinPen(pen)) {
        ThinPolyline(points, count);
        return true;
    }
    Prepare(true);
    if (GetROP2() == R2_NOP) return true;
    std::vector<QPoint> q;
    q.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) q.emplace_back(points[i].x, points[i].y);
    m_Painter.setPen(ShapePen());
    m_Painter.drawPolyline(q.data(), count);
    return true;
}

bool KvPainterDC::Polygon(const CPoint* points, int count) {
    if (points == nullptr || count < 2) return false;
    std::vector<QPoint> q;
    q.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) q.emplace_back(points[i].x, points[i].y);
    Prepare(true);
    if (GetROP2() == R2_NOP) return true;
    const CPen& pen = GetCurrentPen();
    const QBrush brush = ShapeBrush(GetCurrentBrush());
    // The fill is drawn first with no pen, using alternate (odd-even) filling, and the outline is
    // then drawn over it.
    if (brush.style() != Qt::NoBrush) {
        m_Painter.setPen(Qt::NoPen);
        m_Painter.setBrush(brush);
        m_Painter.drawPolygon(q.data(), count, Qt::OddEvenFill);
    }
    if (pen.GetStyle() == PS_NULL) return true;
    if (ThinPen(pen)) {
        // Repeating the first point makes ThinPolyline step the closing edge as well; the repeated
        // point itself is not plotted twice.
        std::vector<CPoint> closed(points, points + count);
        closed.push_back(points[0]);
        ThinPolyline(closed.data(), count + 1);
    } else {
        m_Painter.setPen(ShapePen());
        m_Painter.setBrush(Qt::NoBrush);
        m_Painter.drawPolygon(q.data(), count);
    }
    return true;
}

bool KvPainterDC::Rectangle(int left, int top, int right, int bottom) {
    // The right and bottom edges are exclusive. With a thin pen, (0,0,4,3) has its outline through
    // (3,0) and (3,2), and the fill is the 2×1 area at (1,1).
    CRect r(left, top, right, bottom);
    r.NormalizeRect();
    Prepare(true);
    if (GetROP2() == R2_NOP) return true;
    const CPen& pen = GetCurrentPen();
    const QBrush brush = ShapeBrush(GetCurrentBrush());
    const bool noPen = pen.GetStyle() == PS_NULL;
    if (brush.style() != Qt::NoBrush) {
        // Inside the outline; with the null pen the rectangle is one pixel smaller.
        const QRect inside = noPen ? QRect(r.left, r.top, r.Width() - 1, r.Height() - 1)
                             : ThinPen(pen)
                                 ? QRect(r.left + 1, r.top + 1, r.Width() - 2, r.Height() - 2)
                                 : QRect(r.left, r.top, r.Width(), r.Height());
        if (inside.width() > 0 && inside.height() > 0) m_Painter.fillRect(inside, brush);
    }
    if (noPen || r.Width() < 1 || r.Height() < 1) return true;
    if (ThinPen(pen)) {
        const CPoint outline[5] = {{r.left, r.top},
                                   {r.right - 1, r.top},
                                   {r.right - 1, r.bottom - 1},
                                   {r.left, r.bottom - 1},
                                   {r.left, r.top}};
        ThinPolyline(outline, 5);
        // A rectangle one pixel wide or high has no closed outline to step; paint its end.
        if (r.Width() == 1 || r.Height() == 1) {
            const CPoint last[2] = {{r.right - 1, r.bottom - 1}, {r.right, r.bottom}};
            ThinPolyline(last, 2);
        }
        return true;
    }
    m_Painter.setPen(ShapePen());
    m_Painter.setBrush(Qt::NoBrush);
    // The wide outline is centred on pixel centres, half a pixel in from the edges, over a fill
    // that covers the whole rectangle.
    m_Painter.drawRect(QRectF(r.left + 0.5, r.top + 0.5, r.Width() - 1, r.Height() - 1));
    return true;
}

bool KvPainterDC::Ellipse(int left, int top, int right, int bottom) {
    CRect r(left, top, right, bottom);
    r.NormalizeRect();
    if (r.Width() < 1 || r.Height() < 1) return true;
    Prepare(true);
    if (GetROP2() == R2_NOP) return true;
    const CPen& pen = GetCurrentPen();
    m_Painter.setPen(ShapePen());
    m_Painter.setBrush(ShapeBrush(GetCurrentBrush()));
    // For thin and null pens the integer rectangle is one pixel smaller, so the ellipse stays
    // within the exclusive bounds.
    if (ThinPen(pen) || pen.GetStyle() == PS_NULL)
        m_Painter.drawEllipse(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1));
    else
        m_Painter.drawEllipse(QRectF(r.left + 0.5, r.top + 0.5, r.Width() - 1, r.Height() - 1));
    return true;
}

bool KvPainterDC::Arc(int left, int top, int right, int bottom, int xStart, int yStart, int xEnd,
                      int yEnd) {
    CRect r(left, top, right, bottom);
    r.NormalizeRect();
    if (r.Width() < 1 || r.Height() < 1) return true;
    Prepare(true);
    if (GetROP2() == R2_NOP || GetCurrentPen().GetStyle() == PS_NULL) return true;
    const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    // Angles counterclockwise from the positive x axis, y pointing up on the screen.
    const double a0 = std::atan2(cy - yStart, xStart - cx) * 180 / M_PI;
    const double a1 = std::atan2(cy - yEnd, xEnd - cx) * 180 / M_PI;
    double span = a1 - a0;
    while (span <= 0) span += 360;
    m_Painter.setPen(ShapePen());
    m_Painter.setBrush(Qt::NoBrush);
    // Qt takes angles in sixteenths of a degree.
    m_Painter.drawArc(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1),
                      static_cast<int>(std::lround(a0 * 16)),
                      static_cast<int>(std::lround(span * 16)));
    return true;
}

bool KvPainterDC::FillRect(const CRect& rect, const CBrush& brush) {
    CRect r = rect;
    r.NormalizeRect();
    // Fills ignore the pen's raster operation, because Prepare(false) draws with source-over.
    Prepare(false);
    const QBrush fill = ShapeBrush(brush);
    if (fill.style() != Qt::NoBrush && !r.IsRectEmpty())
        m_Painter.fillRect(QRect(r.left, r.top, r.Width(), r.Height()), fill);
    return brush.GetSafeHandle();
}

COLORREF KvPainterDC::SetPixel(int x, int y, COLORREF colour) {
    CRect box;
    GetClipBox(&box);
    // A point outside the clip box draws nothing and returns CLR_INVALID.
    if (!box.PtInRect(CPoint(x, y))) return CLR_INVALID;
    Direct direct;
    if (DirectTarget(direct)) {
        // The direct write stores the colour as an opaque pixel and ignores the raster operation.
        auto* row = reinterpret_cast<std::uint32_t*>(direct.bits + (y + direct.dy) * direct.stride);
        row[x + direct.dx] = ToQRgb(colour);
        return colour;
    }
    Prepare(false);
    m_Painter.fillRect(QRect(x, y, 1, 1), ToQColor(colour));
    return colour;
}

COLORREF KvPainterDC::GetPixel(int x, int y) const {
    const QPaintDevice* device = m_Painter.device();
    if (device == nullptr || device->devType() != QInternal::Image) return CLR_INVALID;
    const auto* image = static_cast<const QImage*>(device);
    // The point is mapped through the world transform. A paint device that is not a QImage, or a
    // point outside it, gives CLR_INVALID.
    const QPoint p = m_Painter.worldTransform().map(QPoint(x, y));
    if (!image->valid(p)) return CLR_INVALID;
    return FromQRgb(image->pixel(p));
}

const QFont& KvPainterDC::Font() const {
    // QFont and QFontMetrics need a QGuiApplication, so without one text calls throw KvException.
    if (QGuiApplication::instance() == nullptr)
        throw KvException("KvPainterDC: drawing text needs a running QGuiApplication");
    if (!m_FontValid) {
        const CFont& font = GetCurrentFont();
        const QString face = QString::fromStdString(font.GetFaceName());
        // A face name that is not installed falls back to a fixed monospace family; the pixel
        // height is at least 1.
        m_Font = QFont(QFontDatabase::hasFamily(face) ? face : QStringLiteral("DejaVu Sans Mono"));
        m_Font.setPixelSize(std::max(1, font.GetPixelHeight()));
        m_Font.setStyleStrategy(QFont::NoAntialias);
        // Whole-pixel advances, as the platform measures text.
        m_Font.setHintingPreference(QFont::PreferFullHinting);
        m_FontValid = true;
    }
    return m_Font;
}

bool KvPainterDC::TextOut(int x, int y, const char* text, int length) {
    if (text == nullptr || length <= 0) return true;
    // length counts UTF-8 bytes, not characters.
    const QString string = QString::fromUtf8(text, length);
    const QFontMetrics metrics(Font());
    Prepare(false);
    // (x, y) is the top-left of the text cell; an opaque background fills the text's advance by
    // the font height there, and the baseline below is at y plus the ascent.
    if (GetBkMode() == OPAQUE)
        m_Painter.fillRect(QRect(x, y, metrics.horizontalAdvance(string), metrics.height()),
                           ToQColor(GetBkColor()));
    // The cell is filled above; Qt's own text background would differ from it.
    m_Painter.setBackgroundMode(Qt::TransparentMode);
    // Marks the colours as changed so that the next Prepare restores the device context's own
    // background mode.
    m_Dirty |= kColoursChanged;
    m_Painter.setFont(Font());
    m_Painter.setPen(QPen(ToQColor(GetTextColor()), 0));
    m_Painter.drawText(QPoint(x, y + metrics.ascent()), string);
    return true;
}

CSize KvPainterDC::GetTextExtent(const char* text, int length) const {
    // Empty or null text has zero width but still reports the font's height.
    if (text == nullptr || length <= 0) return CSize(0, QFontMetrics(Font()).height());
    const QFontMetrics metrics(Font());
    return CSize(metrics.horizontalAdvance(QString::fromUtf8(text, length)), metrics.height());
}

// ---- Off-screen surfaces

KvPainterSurface::KvPainterSurface(int w, int h)
    : m_Bitmap(w, h), m_Painter(&m_Bitmap.Image()), m_DC(m_Painter) {}

KvPainterSurface::~KvPainterSurface() = default;

namespace {

std::unique_ptr<KvOffscreenSurface> MakeSurface(int width, int height) {
    return std::make_unique<KvPainterSurface>(width, height);
}

// Kvbase draws off-screen through this library once it is loaded.
struct SurfaceRegistration {
    // The factory is registered when this library loads and cleared again when it unloads.
    SurfaceRegistration() { KvSetOffscreenSurfaceFactory(&MakeSurface); }
    ~SurfaceRegistration() { KvSetOffscreenSurfaceFactory(nullptr); }
} g_SurfaceRegistration;

}  // namespace
