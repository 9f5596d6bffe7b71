// KvImage: derived images (cuts, grey-level tables, quarter turns), in-place changes (look-up
// tables, mirrors, half turn) and painting (circles, discs, masks, flood fill).
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "services/image/kvimage.h"
#include "services/image/kvimage_ops_kernels.h"
#include "services/image/kvimage_pixels.h"
#include "services/kernel/exception.h"
#include "services/platform/cpu.h"

namespace {

// Rounds a row of width·channels bytes up to a multiple of four. For example, 7 colour pixels (21
// bytes) give 24, and 5 grey pixels give 8.
std::size_t Stride(std::size_t width, std::size_t channels) {
    return (width * channels + 3) / 4 * 4;
}

// dst[i] = table[src[i]] for n bytes (src may be dst). Eight bytes are looked up per step and
// stored as one word, which keeps the loop free of byte stores.
void LookUpPlain(const std::uint8_t* src, std::uint8_t* dst, std::size_t n,
                 const std::uint8_t* table) {
    std::size_t i = 0;
    // The word is built and stored with the same byte order it was loaded in, so byte k of the
    // result comes from byte k of the input on either endianness.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t in;
        std::memcpy(&in, src + i, 8);
        std::uint64_t out = 0;
        for (int k = 0; k < 8; ++k) {
            out |= static_cast<std::uint64_t>(table[(in >> (8 * k)) & 0xFF]) << (8 * k);
        }
        std::memcpy(dst + i, &out, 8);
    }
    // Finishes the last n mod 8 bytes, or all of them when n is below 8.
    for (; i < n; ++i) dst[i] = table[src[i]];
}

// The wide kernel does whole 64-byte blocks and reports how many bytes it did; the plain loop
// takes the rest. For n = 100, the kernel does 64, then the plain loop does four words (32 bytes)
// and 4 single bytes. The table must hold 256 entries because every byte value indexes it.
void LookUp(const std::uint8_t* src, std::uint8_t* dst, std::size_t n, const std::uint8_t* table) {
    std::size_t done = 0;
#if defined(__x86_64__)
    if (detail::VectorBuildP(detail::VectorBuild::Widest) && detail::HasAvx512Vbmi())
        done = detail::avx512vbmi::LookUp(src, dst, n, table);
#endif
    LookUpPlain(src + done, dst + done, n - done, table);
}

// Writes the w pixels of C bytes at src into dst in reverse order (dst must not overlap src).
template <int C>
void ReverseCopy(std::uint8_t* dst, const std::uint8_t* src, int w, int channels) {
    // C is fixed at compile time for 1 and 3 channels; 0 means the channel count is taken at run
    // time.
    const int c = C > 0 ? C : channels;
    const std::uint8_t* s = src + static_cast<std::size_t>(w - 1) * c;
    for (int x = 0; x < w; ++x, s -= c, dst += c) {
        for (int k = 0; k < c; ++k) dst[k] = s[k];
    }
}

// dst must not overlap src. The kernel fills the first x pixels of dst from the last x pixels of
// src, so the portable copy reads from the start of src and does w - x pixels. For a grey row of
// 40 pixels, the kernel writes dst[0..31] from src[8..39], and ReverseCopy writes dst[32..39] from
// src[7..0].
void ReversePixels(std::uint8_t* dst, const std::uint8_t* src, int w, int channels) {
    switch (channels) {
        case 1: {
            int x = 0;
#if defined(__x86_64__)
            if (detail::VectorBuildP(detail::VectorBuild::Wide))
                x = detail::avx2::ReverseGrey(dst, src, w);
#endif
            ReverseCopy<1>(dst + x, src, w - x, 1);
            break;
        }
        case 3: {
            int x = 0;
#if defined(__x86_64__)
            if (detail::VectorBuildP(detail::VectorBuild::Wide))
                x = detail::avx2::ReverseColour(dst, src, w);
#endif
            ReverseCopy<3>(dst + 3 * static_cast<std::size_t>(x), src, w - x, 3);
            break;
        }
        default:
            ReverseCopy<0>(dst, src, w, channels);
    }
}

// Reverses the w pixels of a row in place.
void ReverseInPlace(std::uint8_t* row, int w, int channels) {
    // left is the number of pixels already exchanged at each end by whole blocks. On other builds
    // it stays 0, and the loop below does the whole row.
    int left = 0;
#if defined(__x86_64__)
    if ((channels == 1 || channels == 3) && detail::VectorBuildP(detail::VectorBuild::Wide)) {
        left = detail::avx2::ReverseInPlace(row, w, channels);
    }
#endif
    // The middle that no whole blocks covered: pixel by pixel.
    const std::size_t c = channels;
    // a and b meet in the middle, so the centre pixel of an odd width is never swapped. For w = 0
    // or 1 the loop does not run.
    for (int a = left, b = w - 1 - left; a < b; ++a, --b) {
        std::swap_ranges(row + a * c, row + (a + 1) * c, row + b * c);
    }
}

// The quarter turn of a raster (rows bottom-up): source pixel (x, row r) goes to destination
// row W-1-x, column r when turning right, and to row x, column H-1-r when turning left. Done in
// square tiles, so that both the rows read and the rows written stay in the cache.
template <int C>
void Turn(const std::uint8_t* src, std::size_t stride, int w, int h, int channels,
          std::uint8_t* dst, std::size_t dst_stride, bool right) {
    // dst is read as w rows of dst_stride bytes, each holding h pixels.
    const int c = C > 0 ? C : channels;
    // Tiles of 32 rows by 32 columns bound the working set.
    constexpr int kTile = 32;
    for (int r0 = 0; r0 < h; r0 += kTile) {
        const int r1 = std::min(h, r0 + kTile);
        for (int x0 = 0; x0 < w; x0 += kTile) {
            const int x1 = std::min(w, x0 + kTile);
            for (int x = x0; x < x1; ++x) {
                const std::size_t out_row = right ? w - 1 - x : x;
                std::uint8_t* d = dst + out_row * dst_stride;
                const std::uint8_t* s = src + static_cast<std::size_t>(x) * c;
                for (int r = r0; r < r1; ++r) {
                    const std::size_t column = right ? r : h - 1 - r;
                    const std::uint8_t* p = s + r * stride;
                    for (int k = 0; k < c; ++k) d[column * c + k] = p[k];
                }
            }
        }
    }
}

// The destination is addressed with rows of Stride(h, c) bytes, so dst must hold w such rows. The
// channel switch picks a copy with a fixed inner length for 1 and 3 channels.
void TurnRaster(const KvImage& image, void* dst, bool right) {
    const int w = image.Width();
    const int h = image.Height();
    const int c = image.GetCha();
    const std::size_t stride = image.GetLineSize();
    const std::size_t out_stride = Stride(h, c);
    auto* out = static_cast<std::uint8_t*>(dst);
    switch (c) {
        case 1:
            Turn<1>(image.GetRaster(), stride, w, h, c, out, out_stride, right);
            break;
        case 3:
            Turn<3>(image.GetRaster(), stride, w, h, c, out, out_stride, right);
            break;
        default:
            Turn<0>(image.GetRaster(), stride, w, h, c, out, out_stride, right);
    }
}

// Sets the padding bytes of every row of the image to 0.
void ZeroPadding(KvImage& image) {
    // used is the pixel bytes of a row; the stride bytes after it are padding.
    const std::size_t used = static_cast<std::size_t>(image.Width()) * image.GetCha();
    const std::size_t stride = image.GetLineSize();
    // Rows with no padding have nothing to clear.
    if (used == stride) return;
    for (int r = 0; r < image.Height(); ++r) {
        std::memset(image.GetRaster() + r * stride + used, 0, stride - used);
    }
}

// The raster seen with coordinates relative to the origin, for the painting members.
struct PixelView {
    std::uint8_t* raster;
    std::int64_t w, h, c, stride, ox, oy;

    // The fields are widened to 64 bits, so coordinate and offset arithmetic on int inputs cannot
    // overflow.
    explicit PixelView(KvImage& image)
        : raster(image.GetRaster()),
          w(image.Width()),
          h(image.Height()),
          c(image.GetCha()),
          stride(image.GetLineSize()),
          ox(image.GetOrigenX()),
          oy(image.GetOrigenY()) {}

    // Pixel (x, y) of the image coordinates, or null outside.
    std::uint8_t* At(std::int64_t x, std::int64_t y) const {
        x -= ox;
        y -= oy;
        // The returned pointer maps image y into the stored rows reversed: with oy = 0 and h = 10,
        // y = 2 is raster row 7.
        if (x < 0 || x >= w || y < 0 || y >= h) return nullptr;
        return raster + (h - 1 - y) * stride + x * c;
    }

    // paint(pixel, x, y) for the pixels of row y from xa to xb (image coordinates) that lie inside.
    template <class Paint>
    void Span(std::int64_t y, std::int64_t xa, std::int64_t xb, Paint& paint) const {
        // Rows outside the image are skipped. xa and xb are clamped to the image columns, and when
        // the clamped span is empty (xa > xb) the loop does nothing.
        if (y < oy || y >= oy + h) return;
        xa = std::max(xa, ox);
        xb = std::min(xb, ox + w - 1);
        for (std::int64_t x = xa; x <= xb; ++x) paint(At(x, y), x, y);
    }

    template <class Paint>
    void Point(std::int64_t x, std::int64_t y, Paint& paint) const {
        if (std::uint8_t* p = At(x, y)) paint(p, x, y);
    }
};

// The midpoint circle: an outline calls point for each of its points, a disc calls span for each
// of its rows; points and rows may come more than once.
template <class OnPoint, class OnSpan>
void MidpointCircle(std::int64_t cx, std::int64_t cy, std::int64_t r, bool filled, OnPoint point,
                    OnSpan span) {
    // The four extreme points, or the middle row, are drawn before the loop, so r = 0 paints only
    // the centre.
    if (filled) {
        span(cy, cx - r, cx + r);
    } else {
        point(cx, cy + r);
        point(cx, cy - r);
        point(cx + r, cy);
        point(cx - r, cy);
    }
    if (r < 1) return;
    // d is the midpoint decision scaled by 4 to stay integral. For r = 2 it starts at -3. Step i =
    // 1 (d < 0) keeps y = 2 and gives d = 9. Step i = 2 (d ≥ 0) lowers y to 1 and gives d = 21,
    // and the loop ends. The outline is then (0,±2), (±2,0), (±1,±2) and (±2,±1).
    std::int64_t d = 5 - 4 * r;
    std::int64_t y = r;
    std::int64_t i = 0;
    while (i < y) {
        ++i;
        std::int64_t t;
        if (d >= 0) {
            --y;
            t = i - y;
        } else {
            t = i;
        }
        // Each step gives one point of the first octant. Mirroring it eight ways draws the whole
        // circle; a disc fills the rows between mirrored points instead.
        if (filled) {
            span(cy + y, cx - i, cx + i);
            span(cy - y, cx - i, cx + i);
            span(cy + i, cx - y, cx + y);
            span(cy - i, cx - y, cx + y);
        } else {
            for (const auto& [px, py] : {std::pair{i, y}, std::pair{y, i}}) {
                point(cx + px, cy + py);
                point(cx - px, cy + py);
                point(cx + px, cy - py);
                point(cx - px, cy - py);
            }
        }
        d += 8 * t + 4;
    }
}

template <class Paint>
void PaintCircle(KvImage& image, int cx, int cy, int r, bool filled, Paint paint) {
    // The two lambdas adapt the view's clipping helpers to the callbacks of MidpointCircle. paint
    // receives the pixel pointer and its image coordinates.
    const PixelView view(image);
    MidpointCircle(
        cx, cy, r, filled, [&](std::int64_t x, std::int64_t y) { view.Point(x, y, paint); },
        [&](std::int64_t y, std::int64_t xa, std::int64_t xb) { view.Span(y, xa, xb, paint); });
}

// The pixel of src at image coordinates (x, y), or null when src has none there.
const std::uint8_t* SourcePixel(const KvImage* src, std::int64_t x, std::int64_t y) {
    // Coordinates outside the int range give null before the narrowing cast, which could otherwise
    // wrap onto a valid pixel.
    if (src == nullptr || x < INT_MIN || x > INT_MAX || y < INT_MIN || y > INT_MAX) return nullptr;
    return src->GetPixelAddress(static_cast<int>(x), static_cast<int>(y), 0);
}

// Byte k of a source pixel; a source with fewer channels gives its first byte.
std::uint8_t SourceByte(const KvImage* src, const std::uint8_t* p, int k) {
    // A grey source repeats its one byte for each colour channel.
    return k < src->GetCha() ? p[k] : p[0];
}

}  // namespace

// ---- Derived images

KvImage* KvImage::Cut(int x0, int y0, int x1, int y1) const {
    // The cut is x1 - x0 by y1 - y0 pixels, named "CUT", with its origin at 0, 0.
    CheckCut(x0, y0, x1, y1);
    auto* cut = new KvImage("CUT", x1 - x0, y1 - y0, m_Channels, 0, 0);
    if (m_Channels == 1 || m_Channels == 3) {
        CopyToBMPRaster(cut->m_Raster, x0, y0, x1, y1);
        // The copy leaves padding to this call, so the padding bytes of the cut end up zero.
        ZeroPadding(*cut);
    } else if (cut->GetRasterSize() != 0) {
        // For channel counts other than 1 and 3, the cut holds only zeros.
        std::memset(cut->m_Raster, 0, cut->GetRasterSize());
    }
    return cut;
}

KvImage* KvImage::WithTable(const std::uint8_t* table) const {
    // The result keeps the name, size and origin of this image. The whole raster, padding
    // included, passes through the table.
    auto* result = new KvImage(m_Name, m_Width, m_Height, m_Channels, m_OrigenX, m_OrigenY);
    LookUp(m_Raster, result->m_Raster, GetRasterSize(), table);
    return result;
}

KvImage* KvImage::GammaCorrection(double gamma) const {
    std::uint8_t table[256];
    // The +0.5 before TruncToInt rounds to the nearest value. With gamma 2, i = 128 gives
    // (128/255)² · 255 = 64.25, so the entry is 64. A gamma below 1 raises the mid-tones.
    for (int i = 0; i < 256; ++i) {
        table[i] =
            static_cast<std::uint8_t>(detail::TruncToInt(std::pow(i / 255.0, gamma) * 255 + 0.5));
    }
    return WithTable(table);
}

KvImage* KvImage::BrightContrast(int bright, double contrast) const {
    std::uint8_t table[256];
    for (int i = 0; i < 256; ++i) {
        // The product in double, the exponential and the sum in single precision.
        const float e = std::exp(static_cast<float>((bright - i) * contrast));
        const float divisor = e + 1.0f;
        table[i] =
            static_cast<std::uint8_t>(detail::TruncToInt(255 / static_cast<double>(divisor) + 0.5));
    }
    return WithTable(table);
}

KvImage* KvImage::RotateRight() const {
    // Width and height are exchanged, and so are the origin coordinates.
    auto* turned = new KvImage(m_Name, m_Height, m_Width, m_Channels, m_OrigenY, m_OrigenX);
    // The turn writes only pixel bytes, so the padding is cleared beforehand.
    ZeroPadding(*turned);
    CopyRotateRight(turned->m_Raster);
    return turned;
}

KvImage* KvImage::RotateLeft() const {
    auto* turned = new KvImage(m_Name, m_Height, m_Width, m_Channels, m_OrigenY, m_OrigenX);
    ZeroPadding(*turned);
    CopyRotateLeft(turned->m_Raster);
    return turned;
}

// ---- In-place changes

void KvImage::ApplyLUT(const std::uint8_t* table) {
    // This works in place because the lookup reads each byte before writing it. Padding bytes are
    // mapped as well.
    LookUp(m_Raster, m_Raster, GetRasterSize(), table);
}

void KvImage::FlipX() {
    const std::size_t stride = GetLineSize();
    // Each row is reversed separately; its padding stays where it is.
    for (int r = 0; r < m_Height; ++r) ReverseInPlace(m_Raster + r * stride, m_Width, m_Channels);
}

void KvImage::FlipY() {
    const std::size_t stride = GetLineSize();
    for (int a = 0, b = m_Height - 1; a < b; ++a, --b) {
        // Whole strides are exchanged, padding included. The middle row of an odd height stays
        // put.
        std::swap_ranges(m_Raster + a * stride, m_Raster + (a + 1) * stride, m_Raster + b * stride);
    }
}

void KvImage::Rotate180() {
    const std::size_t stride = GetLineSize();
    const std::size_t used = static_cast<std::size_t>(m_Width) * m_Channels;
    std::vector<std::uint8_t> row(used);
    // Rows a and b are paired from both ends. The buffer keeps a reversed before a is overwritten
    // with b reversed, and b then takes the buffer. When a == b (the middle row of an odd height),
    // the trip through the buffer reverses that row without an overlapping copy. A height of 0
    // runs no step.
    for (int a = 0, b = m_Height - 1; a <= b; ++a, --b) {
        std::uint8_t* pa = m_Raster + a * stride;
        std::uint8_t* pb = m_Raster + b * stride;
        ReversePixels(row.data(), pa, m_Width, m_Channels);
        if (a != b) ReversePixels(pa, pb, m_Width, m_Channels);
        // Only the used bytes are copied, so padding is not moved.
        std::memcpy(pb, row.data(), used);
    }
}

void KvImage::CopyRotateRight(void* dst) const {
    TurnRaster(*this, dst, true);
}
void KvImage::CopyRotateLeft(void* dst) const {
    TurnRaster(*this, dst, false);
}

// ---- Painting

void KvImage::DrawCircle(int cx, int cy, int r, int c, int v) {
    // Both checks run before any pixel is touched. Only the low byte of v is stored, in channel c
    // of each outline pixel.
    if (c < 0 || c >= m_Channels) throw KvException("KvImage::DrawCircle: Out of channel range");
    if (r < 0) throw KvException("KvImage::DrawCircle: Radius less than zero");
    const auto byte = static_cast<std::uint8_t>(v);
    PaintCircle(*this, cx, cy, r, false, [&](std::uint8_t* p, auto, auto) { p[c] = byte; });
}

void KvImage::DrawCircle(int cx, int cy, int r, COLORREF colour) {
    // Only three-byte pixels can take a colour.
    if (m_Channels != 3) throw KvException("KvImage::DrawCircle: Out of channel range");
    if (r < 0) throw KvException("KvImage::DrawCircle: Radius less than zero");
    PaintCircle(*this, cx, cy, r, false,
                [&](std::uint8_t* p, auto, auto) { detail::StorePixel(p, colour); });
}

void KvImage::DrawFilledCircle(int cx, int cy, int r, int c, int v) {
    if (c < 0 || c >= m_Channels) {
        throw KvException("KvImage::DrawFilledCircle: Out of channel range");
    }
    if (r < 0) throw KvException("KvImage::DrawFilledCircle: Radius less than zero");
    const auto byte = static_cast<std::uint8_t>(v);
    PaintCircle(*this, cx, cy, r, true, [&](std::uint8_t* p, auto, auto) { p[c] = byte; });
}

void KvImage::DrawFilledCircle(int cx, int cy, int r, COLORREF colour) {
    if (m_Channels != 3) throw KvException("KvImage::DrawFilledCircle: Out of channel range");
    if (r < 0) throw KvException("KvImage::DrawFilledCircle: Radius less than zero");
    PaintCircle(*this, cx, cy, r, true,
                [&](std::uint8_t* p, auto, auto) { detail::StorePixel(p, colour); });
}

void KvImage::DrawFilledCircle(int cx, int cy, int r, KvImage* src, COLORREF colour, double alpha) {
    if (m_Channels != 3) throw KvException("KvImage::DrawFilledCircle: Out of channel range");
    if (r < 0) throw KvException("KvImage::DrawFilledCircle: Radius less than zero");
    // The components are ordered blue, green, red, the same byte order as the stored pixels.
    const int components[3] = {GetBValue(colour), GetGValue(colour), GetRValue(colour)};
    PaintCircle(*this, cx, cy, r, true, [&](std::uint8_t* p, std::int64_t x, std::int64_t y) {
        const std::uint8_t* s = SourcePixel(src, x, y);
        // Disc pixels where src has no pixel, or all of them when src is null, are left unchanged.
        if (s == nullptr) return;
        for (int k = 0; k < 3; ++k)
            p[k] = detail::Blend(SourceByte(src, s, k), components[k], alpha);
    });
}

void KvImage::EraseFilledCircle(int cx, int cy, int r, KvImage* src) {
    if (r < 0) throw KvException("KvImage::EraseFilledCircle: Radius less than zero");
    // Three bytes are restored for colour images; for any other channel count, only the first byte
    // is restored.
    const int bytes = m_Channels == 3 ? 3 : 1;
    PaintCircle(*this, cx, cy, r, true, [&](std::uint8_t* p, std::int64_t x, std::int64_t y) {
        const std::uint8_t* s = SourcePixel(src, x, y);
        if (s == nullptr) return;
        for (int k = 0; k < bytes; ++k) p[k] = SourceByte(src, s, k);
    });
}

namespace {

void CheckMask(const KvImage& image, const KvImage* mask) {
    // The mask is checked first, so a null mask is rejected before it would be read.
    if (mask == nullptr || mask->GetCha() != 1) {
        throw KvException("KvImage::DrawMask: mask image isn't monochrome image");
    }
    if (image.GetCha() != 3) throw KvException("KvImage::DrawMask: image isn't color image");
    // Equal origin and size let ForMasked pair the rows and columns by index alone.
    if (mask->GetOrigenX() != image.GetOrigenX() || mask->GetOrigenY() != image.GetOrigenY() ||
        mask->Width() != image.Width() || mask->Height() != image.Height()) {
        throw KvException("KvImage::DrawMask: mask and image has different sizes");
    }
}

// paint(pixel) for every pixel of the image whose mask byte is not 0.
template <class Paint>
void ForMasked(KvImage& image, const KvImage& mask, Paint paint) {
    const std::size_t stride = image.GetLineSize();
    const std::size_t mask_stride = mask.GetLineSize();
    for (int r = 0; r < image.Height(); ++r) {
        std::uint8_t* p = image.GetRaster() + r * stride;
        const std::uint8_t* m = mask.GetRaster() + r * mask_stride;
        // Pixels are taken as three bytes, which CheckMask guarantees; the mask has one byte per
        // pixel.
        for (int x = 0; x < image.Width(); ++x, p += 3) {
            if (m[x] != 0) paint(p);
        }
    }
}

}  // namespace

void KvImage::DrawMask(KvImage* mask, COLORREF colour) {
    CheckMask(*this, mask);
    ForMasked(*this, *mask, [&](std::uint8_t* p) { detail::StorePixel(p, colour); });
}

void KvImage::DrawMask(KvImage* mask, COLORREF colour, double alpha) {
    CheckMask(*this, mask);
    ForMasked(*this, *mask, [&](std::uint8_t* p) { detail::BlendPixel(p, colour, alpha); });
}

void KvImage::Fill(int x, int y, int value) {
    std::uint8_t* start = GetPixelAddress(x, y, 0);
    const auto fill = static_cast<std::uint8_t>(value);
    // The early return when the seed already equals fill is needed: painting is what marks a pixel
    // as visited, and an unchanged pixel would be pushed again forever.
    if (start == nullptr || *start == fill) return;
    const std::uint8_t seed = *start;
    const PixelView view(*this);
    // Coordinates relative to the origin, on an explicit stack: the most recent point first.
    std::vector<std::pair<int, int>> stack;
    *start = fill;
    stack.emplace_back(x - m_OrigenX, y - m_OrigenY);
    // A 4-connected walk: neighbours outside the image are skipped. Only the first byte of each
    // pixel is compared and written. Each pixel is painted before it is pushed, so it enters the
    // stack at most once.
    const auto visit = [&](int px, int py) {
        if (px < 0 || px >= m_Width || py < 0 || py >= m_Height) return;
        std::uint8_t* p = view.At(px + view.ox, py + view.oy);
        if (*p != seed) return;
        *p = fill;
        stack.emplace_back(px, py);
    };
    while (!stack.empty()) {
        const auto [px, py] = stack.back();
        stack.pop_back();
        visit(px - 1, py);
        visit(px + 1, py);
        visit(px, py - 1);
        visit(px, py + 1);
    }
}

bool KvImage::Equal(KvImage* other) const {
    // The fields are compared before the rasters, so images of different shapes, or a null other,
    // are never read.
    if (other == nullptr || other->m_OrigenX != m_OrigenX || other->m_OrigenY != m_OrigenY ||
        other->m_Width != m_Width || other->m_Height != m_Height ||
        other->m_Channels != m_Channels) {
        return false;
    }
    // One stride serves both images because their widths and channel counts match. Only the used
    // bytes of each row are compared, so padding differences are ignored.
    const std::size_t stride = GetLineSize();
    const std::size_t used = static_cast<std::size_t>(m_Width) * m_Channels;
    for (int r = 0; r < m_Height; ++r) {
        if (std::memcmp(m_Raster + r * stride, other->m_Raster + r * stride, used) != 0) {
            return false;
        }
    }
    return true;
}
