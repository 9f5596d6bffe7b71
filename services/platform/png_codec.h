// PNG coding through libpng for both libraries' readers and writers (service images and the
// image library's files), without exposing libpng itself.
//
// libpng's errors never throw through its C frames: they jump back to the frame that called it,
// and its caller throws. Nothing goes to the terminal: libpng's error and first warning are kept
// and told with the failure. A reader checks the header's picture against the file's length
// before libpng allocates rows for it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace detail {

// PNG colour types, as the header and the reader tell them.
constexpr int kPngGrey = 0;
constexpr int kPngRGB = 2;
constexpr int kPngPalette = 3;
constexpr int kPngGreyAlpha = 4;
constexpr int kPngRGBA = 6;

// Writes a PNG of w x h pixels of 1 to 4 channels (grey, grey and alpha, RGB, RGBA) with 8-bit
// samples, default compression and filters, rows[y] being row y, top first; with bgr, colour
// rows are blue, green, red. The file at path is replaced only once it is complete. Throws
// KvException "png_create_write_struct failed" or "png_create_info_struc failed" when libpng's
// structures cannot be made, KvExcepIOError "png_write failed \"<path>\": <libpng's text>" on a
// libpng error and "error opening \"<path>\"" when the file cannot be written.
void WritePngFile(const char* path, int w, int h, int channels, const std::uint8_t* const* rows,
                  bool bgr);

// A PNG file being read.
class PngReader {
public:
    // Whether a picture of w x h pixels of c channels may be read.
    using Fits = std::function<bool(std::int64_t w, std::int64_t h, std::int64_t c)>;

    // Checks the header of the open file (when it starts with one) against fits, for the channels
    // the picture may expand to, and against the file's length, then makes libpng's structures.
    // Throws KvExcepIOError "error reading \"<path>\": <w> x <h> picture too large for its file",
    // and KvException "error reading \"<path>\"" or "error \"<path>\" not found" when libpng's
    // read or information structure cannot be made.
    PngReader(std::FILE* file, const char* path, const Fits& fits);
    ~PngReader();
    // Whether the open file starts with the PNG signature; the file is rewound.
    static bool HasSignature(std::FILE* file);
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    // Reads the whole picture with 8-bit samples (16-bit samples stripped; palettes, low bit
    // depths and transparency expanded); dropAlpha removes alpha, bgr stores colour as blue,
    // green, red. False on a libpng error, with libpng's text in Error().
    bool Read(bool dropAlpha, bool bgr);
    std::string Error() const;

    // The picture as read.
    int Width() const;
    int Height() const;
    int ColourType() const;
    int BitDepth() const;
    std::size_t RowBytes() const;
    const std::uint8_t* Row(int y) const;

private:
    struct State;
    std::unique_ptr<State> m_State;
};

}  // namespace detail
