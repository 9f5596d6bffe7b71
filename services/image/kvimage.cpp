// KvImage: construction, pixels, bitmaps and drawing on a device context.
#include "services/image/kvimage.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>

#include "services/image/kvimage_pixels.h"
#include "services/kernel/exception.h"
#include "services/kernel/language.h"
#include "services/kernel/memory.h"

namespace {

// Null is taken as "", and the NUL is copied with the text; the caller owns the copy and frees it
// with delete[], as Release does.
char* CopyName(const char* name) {
    if (name == nullptr) name = "";
    const std::size_t n = std::strlen(name) + 1;
    char* copy = new char[n];
    std::memcpy(copy, name, n);
    return copy;
}

// Rasters of a megabyte and more come from the store of reusable blocks: the next image of
// about the same size (a display window's next picture, an operation's next result) takes
// warm pages instead of a page fault per 4 KiB.
std::uint8_t* NewRaster(std::size_t size) {
    // A block from here goes back only through detail::UncountedFree, which is why Release and
    // RasterFree use it rather than delete[].
    return static_cast<std::uint8_t*>(detail::UncountedAlloc(size));
}

// Deleter that lets CopyFrom hold a new raster in a unique_ptr, so it returns to the same store if
// anything throws before the image adopts it.
struct RasterFree {
    void operator()(std::uint8_t* raster) const { detail::UncountedFree(raster); }
};

// a - b as the processor computes it: wrapping, never undefined.
int Diff(int a, int b) {
    // For example, Diff(100, 40) is 60, while Diff(INT_MIN, 1) wraps to INT_MAX instead of
    // overflowing a signed subtraction.
    return static_cast<int>(static_cast<unsigned>(a) - static_cast<unsigned>(b));
}

}  // namespace

// ---- Construction

KvImage::KvImage(const char* name, unsigned width, unsigned height, unsigned channels, int ox,
                 int oy)
    : m_Width(0),
      m_Height(0),
      m_Channels(0),
      m_Raster(nullptr),
      m_OrigenX(ox),
      m_OrigenY(oy),
      m_Name(nullptr) {
    // Computed in 64 bits so that W·C cannot wrap. For example, W 5 and C 3 give (15 + 3) / 4 · 4
    // = 16 bytes per row.
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * channels + 3) / 4 * 4;
    // Every size must fit an int because the members and GetLineSize use int arithmetic. For
    // example, 70000 x 70000 grey has a stride of 70000 but 4.9e9 bytes, so it is refused.
    if (width > INT_MAX || height > INT_MAX || channels > INT_MAX || stride > INT_MAX ||
        stride * height > INT_MAX) {
        throw KvExcepOutOfMemory("KvImage: an image of %u x %u pixels and %u channels is too large",
                                 width, height, channels);
    }
    // The name is held by a unique_ptr until the raster exists, so an exception from the
    // allocation does not leak it. The sizes are set only after both allocations, so they never
    // describe a missing raster.
    std::unique_ptr<char[]> copy(CopyName(name));
    m_Raster = NewRaster(stride * height);
    m_Name = copy.release();
    m_Width = static_cast<int>(width);
    m_Height = static_cast<int>(height);
    m_Channels = static_cast<int>(channels);
}

// Every member starts null or zero, so the Release inside CopyFrom meets null pointers rather than
// indeterminate ones.
KvImage::KvImage(const KvImage& other)
    : m_Width(0),
      m_Height(0),
      m_Channels(0),
      m_Raster(nullptr),
      m_OrigenX(0),
      m_OrigenY(0),
      m_Name(nullptr) {
    CopyFrom(other);
}

KvImage& KvImage::operator=(const KvImage& other) {
    // Self-assignment is skipped only to avoid a needless copy; CopyFrom copies before it
    // releases, so it would cope anyway.
    if (this != &other) CopyFrom(other);
    return *this;
}

KvImage::~KvImage() {
    Release();
}

// Both pointers are left null so that a later CopyFrom or the destructor does not free them a
// second time.
void KvImage::Release() {
    delete[] m_Name;
    detail::UncountedFree(m_Raster);
    m_Name = nullptr;
    m_Raster = nullptr;
}

// Both copies are taken before anything is released, so if either allocation throws, this image is
// unchanged.
void KvImage::CopyFrom(const KvImage& other) {
    // Both copies are made before anything of this image is released.
    std::unique_ptr<char[]> name(CopyName(other.m_Name));
    // GetRasterSize is H·stride, padding included. A zero size skips memcpy, whose pointers may be
    // null then.
    const std::size_t size = static_cast<std::size_t>(other.GetRasterSize());
    std::unique_ptr<std::uint8_t, RasterFree> raster(NewRaster(size));
    if (size != 0) std::memcpy(raster.get(), other.m_Raster, size);
    Release();
    m_Name = name.release();
    m_Raster = raster.release();
    m_Width = other.m_Width;
    m_Height = other.m_Height;
    m_Channels = other.m_Channels;
    m_OrigenX = other.m_OrigenX;
    m_OrigenY = other.m_OrigenY;
}

// The array forms here must stay paired with operator delete below; mixing them with the plain
// global forms would mismatch the allocation.
void* KvImage::operator new(std::size_t size) {
    return ::operator new[](size);
}
void KvImage::operator delete(void* p) noexcept {
    ::operator delete[](p);
}

void KvImage::SetOrigen(int x, int y) {
    m_OrigenX = x;
    m_OrigenY = y;
}

// ---- Pixels

std::int64_t KvImage::PixelOffset(int x, int y) const {
    // 64-bit differences keep x - ox from overflowing, for example x = INT_MAX with ox = -1.
    const std::int64_t dx = static_cast<std::int64_t>(x) - m_OrigenX;
    const std::int64_t dy = static_cast<std::int64_t>(y) - m_OrigenY;
    if (dx < 0 || dx >= m_Width || dy < 0 || dy >= m_Height) return -1;
    // Rows are bottom-up. For example, with W 5, H 4, C 3, a stride of 16 and origin (0, 0), pixel
    // (2, 1) starts at (4 - 1 - 1)·16 + 2·3 = 38.
    return (m_Height - 1 - dy) * GetLineSize() + dx * m_Channels;
}

int KvImage::GetPixel(int x, int y, int c) const {
    const std::uint8_t* p = GetPixelAddress(x, y, c);
    // Returning -1 tells an outside pixel apart from every real byte 0..255.
    return p != nullptr ? *p : -1;
}

const std::uint8_t* KvImage::GetPixelAddress(int x, int y, int c) const {
    if (c < 0 || c >= m_Channels) return nullptr;
    const std::int64_t offset = PixelOffset(x, y);
    return offset < 0 ? nullptr : m_Raster + offset + c;
}

std::uint8_t* KvImage::GetPixelAddress(int x, int y, int c) {
    // Shares the const version's channel and bounds checks; the cast is sound because this object
    // is not const.
    return const_cast<std::uint8_t*>(std::as_const(*this).GetPixelAddress(x, y, c));
}

void KvImage::SetPixel(int x, int y, int c, int v) {
    // Only the low byte is kept: v = 300 stores 44 and v = -1 stores 255.
    if (std::uint8_t* p = GetPixelAddress(x, y, c)) *p = static_cast<std::uint8_t>(v);
}

void KvImage::SetPixel(int x, int y, COLORREF colour) {
    // The COLORREF forms do nothing on images whose channel count is not 3. The offset points at
    // the pixel's blue byte, where StorePixel writes.
    if (m_Channels != 3) return;
    const std::int64_t offset = PixelOffset(x, y);
    if (offset < 0) return;
    detail::StorePixel(m_Raster + offset, colour);
}

void KvImage::SetPixel(int x, int y, COLORREF colour, double alpha) {
    if (m_Channels != 3) return;
    const std::int64_t offset = PixelOffset(x, y);
    if (offset >= 0) detail::BlendPixel(m_Raster + offset, colour, alpha);
}

// Each row is filled for W bytes only, so its padding keeps whatever it held. Any count other than
// 1 channel throws.
void KvImage::SetPixels(int v) {
    if (m_Channels != 1) throw KvException("KvImage::SetPixels: the image is a color image");
    const int stride = GetLineSize();
    for (int r = 0; r < m_Height; ++r) {
        std::memset(m_Raster + static_cast<std::size_t>(r) * stride, static_cast<std::uint8_t>(v),
                    m_Width);
    }
}

// The bytes are stored blue, green, red, as the raster layout requires, whatever the argument
// order is.
void KvImage::SetPixels(int r, int g, int b) {
    if (m_Channels != 3) throw KvException("KvImage::SetPixels: the image is monochrome");
    const int stride = GetLineSize();
    for (int row = 0; row < m_Height; ++row) {
        std::uint8_t* p = m_Raster + static_cast<std::size_t>(row) * stride;
        for (int x = 0; x < m_Width; ++x, p += 3) {
            p[0] = static_cast<std::uint8_t>(b);
            p[1] = static_cast<std::uint8_t>(g);
            p[2] = static_cast<std::uint8_t>(r);
        }
    }
}

void KvImage::SetPixels(COLORREF colour) {
    SetPixels(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

// The channel is checked before anything is allocated. The new image is returned to the caller,
// who deletes it.
KvImage* KvImage::GetChannel(int c) const {
    if (c < 0 || c >= m_Channels) {
        throw KvException("KvImage::GetChannel: channel %d out of image", c);
    }
    auto* channel = new KvImage("Channel", m_Width, m_Height, 1, m_OrigenX, m_OrigenY);
    const int stride = GetLineSize();
    const int out_stride = channel->GetLineSize();
    for (int r = 0; r < m_Height; ++r) {
        const std::uint8_t* src = m_Raster + static_cast<std::size_t>(r) * stride + c;
        std::uint8_t* dst = channel->m_Raster + static_cast<std::size_t>(r) * out_stride;
        // The source steps C bytes per pixel, starting at byte c of the row.
        for (int x = 0; x < m_Width; ++x) dst[x] = src[static_cast<std::size_t>(x) * m_Channels];
        // The new grey rows are zeroed past W; for example, W 5 has a stride of 8 and 3 padding
        // bytes.
        std::memset(dst + m_Width, 0, out_stride - m_Width);
    }
    return channel;
}

// ---- Bitmaps and raw rasters

void KvImage::Get(BITMAPINFO& bmi) const {
    BITMAPINFOHEADER& h = bmi.bmiHeader;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = m_Width;
    // A positive height marks the bitmap as bottom-up, which matches the raster's row order.
    h.biHeight = m_Height;
    h.biPlanes = 1;
    h.biBitCount = m_Channels == 1 ? 8 : 24;
    h.biCompression = BI_RGB;
    h.biSizeImage = 0;
    h.biXPelsPerMeter = 0;
    h.biYPelsPerMeter = 0;
    // 256 is written for grey and colour images alike; DrawingInfo fills the table when the image
    // is drawn.
    h.biClrUsed = 256;
    h.biClrImportant = 256;
}

void KvImage::Set(HDC dc, HBITMAP bitmap) {
    // A null device context returns at once and leaves the raster as it was.
    if (dc == nullptr) return;
    // The colour table the device returns for a grey image is not kept.
    auto bmi = std::make_unique<BITMAPINFO>();
    Get(*bmi);
    // Fills H rows straight into the raster, which must already be H·stride bytes in the format
    // Get describes.
    dc->GetDIBits(bitmap, 0, m_Height, m_Raster, bmi.get(), DIB_RGB_COLORS);
}

void KvImage::CopyToBMPRaster(void* dst) const {
    // Copies the whole raster, padding included, so dst needs GetRasterSize bytes.
    if (GetRasterSize() != 0) std::memcpy(dst, m_Raster, GetRasterSize());
}

void KvImage::CheckCut(int x0, int y0, int x1, int y1) const {
    // Accepts a non-empty half-open box inside the image; the right and bottom limits are summed
    // in 64 bits. For example, with origin (10, 20) and W 5, x0 may be 10 and x1 up to 15.
    if (x0 < x1 && y0 < y1 && x0 >= m_OrigenX && y0 >= m_OrigenY &&
        x1 <= static_cast<std::int64_t>(m_OrigenX) + m_Width &&
        y1 <= static_cast<std::int64_t>(m_OrigenY) + m_Height) {
        return;
    }
    throw KvException("%s", KvFormatString(KV_IDS_CUT_BOUNDS).c_str());
}

void KvImage::CopyToBMPRaster(void* dst, int x0, int y0, int x1, int y1) const {
    CheckCut(x0, y0, x1, y1);
    // Other channel counts pass the bounds check but copy nothing.
    if (m_Channels != 1 && m_Channels != 3) return;
    const std::size_t row = static_cast<std::size_t>(x1 - x0) * m_Channels;
    // Each output row is padded to 4 bytes: a grey cut 3 wide uses 3 bytes of a 4-byte row.
    const std::size_t out_stride = (row + 3) / 4 * 4;
    const int rows = y1 - y0;
    auto* out = static_cast<std::uint8_t*>(dst);
    for (int j = 0; j < rows; ++j) {
        // The cut's top row goes to the destination's last row.
        std::memcpy(out + (rows - 1 - j) * out_stride, GetPixelAddress(x0, y0 + j, 0), row);
    }
}

namespace {

// The planar top-first layout of the w x h block whose top-left pixel lies at top (rows below
// it at -stride).
void ToPlanes(std::uint8_t* dst, const std::uint8_t* top, std::ptrdiff_t stride, int w, int h,
              int channels) {
    const std::size_t plane = static_cast<std::size_t>(w) * h;
    // Subtracting the stride moves one image row down, because the raster holds rows bottom-up.
    for (int y = 0; y < h; ++y, top -= stride) {
        std::uint8_t* d = dst + static_cast<std::size_t>(y) * w;
        if (channels == 1) {
            std::memcpy(d, top, w);
            continue;
        }
        for (int x = 0; x < w; ++x) {
            // Byte 2 of a pixel is red, so planes come out red, green, blue: the reverse of the
            // byte order.
            d[x] = top[3 * x + 2];
            d[plane + x] = top[3 * x + 1];
            d[2 * plane + x] = top[3 * x];
        }
    }
}

}  // namespace

void KvImage::CopyToImRaster(void* dst) const {
    if (m_Channels != 1 && m_Channels != 3) return;
    // An empty image returns here, before GetPixelAddress would return null for the origin.
    if (m_Width == 0 || m_Height == 0) return;
    // The origin is the image's top-left pixel, which lies in the raster's last row.
    ToPlanes(static_cast<std::uint8_t*>(dst), GetPixelAddress(m_OrigenX, m_OrigenY, 0),
             GetLineSize(), m_Width, m_Height, m_Channels);
}

void KvImage::CopyToImRaster(void* dst, int x0, int y0, int x1, int y1) const {
    CheckCut(x0, y0, x1, y1);
    if (m_Channels != 1 && m_Channels != 3) return;
    // CheckCut has already guaranteed a non-empty box, so this address is not null.
    ToPlanes(static_cast<std::uint8_t*>(dst), GetPixelAddress(x0, y0, 0), GetLineSize(), x1 - x0,
             y1 - y0, m_Channels);
}

// src must hold W·H·C bytes in the planar, top-first layout.
void KvImage::SetImRaster(const std::uint8_t* src) {
    if (m_Channels != 1 && m_Channels != 3) return;
    const int stride = GetLineSize();
    const std::size_t plane = static_cast<std::size_t>(m_Width) * m_Height;
    for (int y = 0; y < m_Height; ++y) {
        // Image row y goes to raster row H-1-y, keeping the raster bottom-up.
        std::uint8_t* row = m_Raster + static_cast<std::size_t>(m_Height - 1 - y) * stride;
        const std::uint8_t* s = src + static_cast<std::size_t>(y) * m_Width;
        if (m_Channels == 1) {
            std::memcpy(row, s, m_Width);
        } else {
            for (int x = 0; x < m_Width; ++x) {
                row[3 * x] = s[2 * plane + x];
                row[3 * x + 1] = s[plane + x];
                row[3 * x + 2] = s[x];
            }
        }
        const int used = m_Width * m_Channels;
        // Padding is zeroed so that whole-raster copies carry no stale bytes.
        std::memset(row + used, 0, stride - used);
    }
}

// ---- Drawing on a device context

namespace {

// The header of the image and a grey colour table, which colour rasters do not use.
std::unique_ptr<BITMAPINFO> DrawingInfo(const KvImage& image) {
    auto bmi = std::make_unique<BITMAPINFO>();
    image.Get(*bmi);
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        // Entry i is grey i, so an 8-bit raster byte is drawn as that grey level.
        bmi->bmiColors[i] = RGBQUAD{v, v, v, 0};
    }
    return bmi;
}

}  // namespace

void KvImage::Stretch(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc,
                      int ySrc, int srcWidth, int srcHeight, int mode) const {
    // Source coordinates are bitmap coordinates; because the header height is positive, ySrc
    // counts rows from the raster's bottom.
    const auto bmi = DrawingInfo(*this);
    dc->SetStretchBltMode(mode);
    dc->StretchDIBits(xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight,
                      m_Raster, bmi.get(), DIB_RGB_COLORS, SRCCOPY);
}

void KvImage::Draw(HDC dc, int left, int top, int right, int bottom, int mode) const {
    // Diff gives the width and height from the corners without signed overflow.
    Stretch(dc, left, top, Diff(right, left), Diff(bottom, top), 0, 0, m_Width, m_Height, mode);
}

void KvImage::DrawRect(HDC dc, int dl, int dt, int dr, int db, int sl, int st, int sr, int sb,
                       int mode) const {
    Stretch(dc, dl, dt, Diff(dr, dl), Diff(db, dt), sl, st, Diff(sr, sl), Diff(sb, st), mode);
}

void KvImage::Draw(HDC dc, int x, int y, int mode) const {
    const auto bmi = DrawingInfo(*this);
    dc->SetStretchBltMode(mode);
    dc->SetDIBitsToDevice(x, y, m_Width, m_Height, 0, 0, 0, m_Height, m_Raster, bmi.get(),
                          DIB_RGB_COLORS);
}

void KvImage::DrawEx(HDC dc, int left, int top, int right, int bottom, bool keepAspect,
                     double maxZoom, int mode) const {
    // For example, a 200 x 100 box and a 400 x 100 image give sx 0.5 and sy 1. keepAspect makes
    // both 0.5, and a maxZoom of 0.25 would lower both to 0.25.
    double sx = static_cast<double>(Diff(right, left)) / m_Width;
    double sy = static_cast<double>(Diff(bottom, top)) / m_Height;
    if (keepAspect) sx = sy = std::min(sx, sy);
    if (maxZoom > 0) {
        sx = std::min(maxZoom, sx);
        sy = std::min(maxZoom, sy);
    }
    // The scaled size is added to left before truncating and then taken off again. For example,
    // left 10 and W·sx 100.7 give 110 - 10 = 100.
    const int width = Diff(detail::TruncToInt(m_Width * sx + left), left);
    const int height = Diff(detail::TruncToInt(m_Height * sy + top), top);
    Stretch(dc, left, top, width, height, 0, 0, m_Width, m_Height, mode);
}
