// The deterministic test source. Frame k of a source (counted from 0) shows, at column x and row
// y (top row 0): red (x + k), green (y + 2k), blue (x + y), each mod 256; with 8 bits the index
// (x + y + k) mod 256 under a grey palette.
#include <charconv>
#include <cstring>

#include "plugins/grabber-vfw/dib.h"
#include "plugins/grabber-vfw/frame_source.h"

namespace detail {
namespace {

// Keeps one frame well below the counted sizes a grabber's holder can allocate.
constexpr std::int64_t kMaxSide = 16384;
constexpr std::int64_t kMaxPixels = std::int64_t{64} << 20;

class TestSource final : public FrameSource {
public:
    TestSource(std::int32_t width, std::int32_t height, int bits, bool topDown) : m_Name("test") {
        m_Header = BITMAPINFOHEADER{};
        m_Header.biSize = sizeof(BITMAPINFOHEADER);
        m_Header.biWidth = width;
        m_Header.biHeight = topDown ? -height : height;
        m_Header.biPlanes = 1;
        m_Header.biBitCount = static_cast<std::uint16_t>(bits);
        m_Header.biCompression = BI_RGB;
        m_Header.biSizeImage = static_cast<std::uint32_t>(DibStride(bits, width) * height);
        m_Header.biClrUsed = 0;  // 8 bits: the full table of 256 greys
    }

    const std::string& Name() const override { return m_Name; }
    const BITMAPINFOHEADER& Format() const override { return m_Header; }

    bool Capture(std::vector<std::uint8_t>& dib) override {
        const int bits = m_Header.biBitCount;
        const std::size_t stride = static_cast<std::size_t>(DibStride(bits, m_Header.biWidth));
        const std::int32_t width = m_Header.biWidth;
        const bool topDown = m_Header.biHeight < 0;
        const std::int32_t rows = topDown ? -m_Header.biHeight : m_Header.biHeight;
        std::uint8_t* bitsStart = MakeDib(m_Header, dib);
        const unsigned k = m_Frame++;
        for (std::int32_t r = 0; r < rows; ++r) {
            const unsigned y = static_cast<unsigned>(topDown ? r : rows - 1 - r);
            std::uint8_t* row = bitsStart + static_cast<std::size_t>(r) * stride;
            for (unsigned x = 0; x < static_cast<unsigned>(width); ++x) {
                if (bits == 8) {
                    row[x] = static_cast<std::uint8_t>(x + y + k);
                    continue;
                }
                row[3 * x] = static_cast<std::uint8_t>(x + y);
                row[3 * x + 1] = static_cast<std::uint8_t>(y + 2 * k);
                row[3 * x + 2] = static_cast<std::uint8_t>(x + k);
            }
        }
        return true;
    }

private:
    std::string m_Name;
    BITMAPINFOHEADER m_Header;
    unsigned m_Frame = 0;
};

// A positive decimal number of at most kMaxSide, read up to stop.
bool ReadSide(const char*& p, const char* end, std::int64_t& value) {
    const auto [next, error] = std::from_chars(p, end, value);
    if (error != std::errc() || next == p || value <= 0 || value > kMaxSide) return false;
    p = next;
    return true;
}

}  // namespace

std::unique_ptr<FrameSource> OpenTestSource(const std::string& driver) {
    std::int64_t width = 640, height = 480, bits = 24;
    bool topDown = false;
    if (driver != "test") {
        // "test:<w>x<h>[x<bits>][,topdown]"
        const char* p = driver.c_str() + 5;
        const char* end = driver.c_str() + driver.size();
        bool good = ReadSide(p, end, width) && p < end && *p++ == 'x' && ReadSide(p, end, height);
        if (good && p < end && *p == 'x') {
            ++p;
            good = ReadSide(p, end, bits) && (bits == 8 || bits == 24);
        }
        if (good && p < end) {
            good = std::strcmp(p, ",topdown") == 0;
            topDown = good;
        }
        if (!good || width * height > kMaxPixels) {
            TraceGrabberFailure(driver, "bad test source (test[:<w>x<h>[x<bits>][,topdown]])");
            return nullptr;
        }
    }
    return std::make_unique<TestSource>(static_cast<std::int32_t>(width),
                                        static_cast<std::int32_t>(height), static_cast<int>(bits),
                                        topDown);
}

}  // namespace detail
