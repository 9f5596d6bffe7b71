/*
 * Encodes and decodes PNG through libpng, with each libpng call wrapped in a small frame that sets
 * a jump point, so an error returns false there instead of unwinding through libpng. Each libpng
 * structure carries a PngMessages as its error pointer: OnError stores the text and jumps back,
 * OnWarning keeps the first warning. WritePngFile encodes into memory and replaces the file only
 * after encoding succeeds. PngReader checks the header first, then makes libpng's structures; Read
 * decodes the whole picture, and the accessors read the result from libpng's info structure.
 */
#include "services/platform/png_codec.h"

#include <cstdlib>
#include <cstring>

#include <png.h>

#include "services/kernel/exception.h"
#include "services/platform/file.h"
#include "services/platform/image_file.h"

namespace detail {
namespace {

// deflate expands at most about 1032 times: a file cannot hold more decoded bytes than that.
constexpr std::int64_t MaxInflation = 1032;

// Channel counts 1 to 4 map to grey, grey with alpha, RGB and RGBA; any other count is reported
// and falls back to grey.
int ColourType(int channels) {
    switch (channels) {
        case 1:
            return PNG_COLOR_TYPE_GRAY;
        case 2:
            return PNG_COLOR_TYPE_GRAY_ALPHA;
        case 3:
            return PNG_COLOR_TYPE_RGB;
        case 4:
            return PNG_COLOR_TYPE_RGB_ALPHA;
        default:
            KvVerifyFun("0", __FILE__, __LINE__, nullptr);
            return PNG_COLOR_TYPE_GRAY;
    }
}

// What libpng said while reading or writing one file: its error, and its first warning,
// which is told only together with a failure.
struct PngMessages {
    // Fixed buffers: snprintf cuts longer messages to 255 characters, and an empty string means
    // nothing was said.
    char error[256] = "";
    char warning[256] = "";

    // The error, with the first warning after it when there was one.
    std::string Text() const {
        std::string text = error;
        // An error "bad" with the warning "odd" gives "bad (odd)".
        if (warning[0] != '\0') text += std::string(" (") + warning + ")";
        return text;
    }
};

// png_longjmp does not return: control resumes at the setjmp in Write or Read, which then returns
// false.
void OnError(png_structp png, png_const_charp text) {
    auto* messages = static_cast<PngMessages*>(png_get_error_ptr(png));
    std::snprintf(messages->error, sizeof messages->error, "%s", text);
    png_longjmp(png, 1);
}

void OnWarning(png_structp png, png_const_charp text) {
    auto* messages = static_cast<PngMessages*>(png_get_error_ptr(png));
    // Only the first warning is kept; later ones are ignored.
    if (messages->warning[0] == '\0')
        std::snprintf(messages->warning, sizeof messages->warning, "%s", text);
}

// These functions set the jump and hold nothing that needs destroying; their callers throw.
bool Write(png_structp png, png_infop info, std::FILE* out, int w, int h, int channels,
           png_bytepp rows, int transforms) {
    // A nonzero return means OnError jumped back here from one of the libpng calls below.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, w, h, 8, ColourType(channels), PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_init_io(png, out);
    png_set_rows(png, info, rows);
    png_write_png(png, info, transforms, nullptr);
    return true;
}

bool Read(png_structp png, png_infop info, std::FILE* in, int transforms) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, in);
    png_read_png(png, info, transforms, nullptr);
    return true;
}

std::uint32_t BigEndian32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Checks the header's size against the limit and the file's length before libpng allocates
// rows for it. Files that do not start with a header are left to libpng to refuse.
void CheckHeader(std::FILE* in, const char* path, const PngReader::Fits& fits) {
    // 29 bytes cover the 8-byte signature, the chunk length and "IHDR" name, and the header data
    // up to colour type: width at 16, height at 20, bit depth at 24, type at 25.
    unsigned char head[29];
    const std::size_t got = std::fread(head, 1, sizeof head, in);
    // Rewound so libpng later reads the file from its start.
    std::rewind(in);
    if (got != sizeof head || png_sig_cmp(head, 0, 8) != 0 || std::memcmp(head + 12, "IHDR", 4))
        return;
    const std::int64_t w = BigEndian32(head + 16), h = BigEndian32(head + 20);
    const int depth = head[24], type = head[25];
    // Samples per pixel in the file and, at most, after expansion (a transparency chunk adds
    // alpha).
    const int stored = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
    // Grey types expand at most to grey with alpha (2); RGB, palette and RGBA types expand at most
    // to RGBA (4).
    const int expanded = type == 0 || type == 4 ? 2 : 4;
    // Bits per row rounded up to bytes, plus one filter byte: a 100-pixel RGB row of depth 8 gives
    // 2400 bits, so 300 + 1 = 301 bytes.
    const std::int64_t rowBytes = (w * stored * depth + 7) / 8 + 1;
    const std::int64_t size = FileSize(path);
    // A negative size means the length is unknown, and only fits applies. A 1000-byte file allows
    // 1000 * 1032 + 1024 = 1,033,024 decoded bytes, so 10000 rows of 30001 bytes are refused.
    if (!fits(w, h, expanded) || (size >= 0 && h * rowBytes > size * MaxInflation + 1024))
        throw KvExcepIOError("error reading \"%s\": %lld x %lld picture too large for its file",
                             path, static_cast<long long>(w), static_cast<long long>(h));
}

}  // namespace

void WritePngFile(const char* path, int w, int h, int channels, const std::uint8_t* const* rows,
                  bool bgr) {
    PngMessages messages;
    // messages lives on this frame and outlives every libpng call that may write to it.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &messages, OnError, OnWarning);
    if (!png) throw KvException("png_create_write_struct failed");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw KvException("png_create_info_struc failed");
    }
    char* bytes = nullptr;
    std::size_t size = 0;
    // Encoding into memory keeps the file at path untouched until the whole PNG exists.
    std::FILE* out = open_memstream(&bytes, &size);
    const bool done = out && Write(png, info, out, w, h, channels, const_cast<png_bytepp>(rows),
                                   bgr ? PNG_TRANSFORM_BGR : PNG_TRANSFORM_IDENTITY);
    // Freed before either throw below, whatever the outcome.
    png_destroy_write_struct(&png, &info);
    // The stream is closed before bytes and size are used, since open_memstream updates them on
    // close.
    const bool closed = out && std::fclose(out) == 0;
    std::string error;
    // ReplaceFile runs only after encoding and closing both succeeded.
    const bool saved = done && closed && ReplaceFile(path, bytes, size, error);
    std::free(bytes);
    // A libpng failure is told before a failure to write the file.
    if (!done) throw KvExcepIOError("png_write failed \"%s\": %s", path, messages.Text().c_str());
    if (!saved) throw KvExcepIOError("error opening \"%s\"", path);
}

struct PngReader::State {
    std::FILE* file;
    PngMessages messages;
    png_structp png = nullptr;
    png_infop info = nullptr;
};

PngReader::PngReader(std::FILE* file, const char* path, const Fits& fits)
    : m_State(std::make_unique<State>()) {
    // The reader does not own the file: the destructor leaves it open.
    m_State->file = file;
    // Runs before any libpng structure exists, so its throw leaves nothing to free.
    CheckHeader(file, path, fits);
    m_State->png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &m_State->messages, OnError, OnWarning);
    if (!m_State->png) throw KvException("error reading \"%s\"", path);
    m_State->info = png_create_info_struct(m_State->png);
    if (!m_State->info) {
        // A throwing constructor skips the destructor, so the read structure is freed here.
        png_destroy_read_struct(&m_State->png, nullptr, nullptr);
        throw KvException("error \"%s\" not found", path);
    }
}

bool PngReader::HasSignature(std::FILE* file) {
    unsigned char head[8];
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    // Rewound so a reader made next sees the whole file.
    std::rewind(file);
    return got == sizeof head && png_sig_cmp(head, 0, 8) == 0;
}

PngReader::~PngReader() {
    png_destroy_read_struct(&m_State->png, &m_State->info, nullptr);
}

bool PngReader::Read(bool dropAlpha, bool bgr) {
    // Every picture comes out with 8-bit samples: 16-bit ones are stripped, and palettes, low
    // depths and transparency are expanded.
    int transforms = PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_EXPAND;
    if (dropAlpha) transforms |= PNG_TRANSFORM_STRIP_ALPHA;
    if (bgr) transforms |= PNG_TRANSFORM_BGR;
    // Qualified, since the member Read would otherwise hide the free function.
    return detail::Read(m_State->png, m_State->info, m_State->file, transforms);
}

std::string PngReader::Error() const {
    return m_State->messages.Text();
}
int PngReader::Width() const {
    return png_get_image_width(m_State->png, m_State->info);
}
int PngReader::Height() const {
    return png_get_image_height(m_State->png, m_State->info);
}
int PngReader::ColourType() const {
    return png_get_color_type(m_State->png, m_State->info);
}
int PngReader::BitDepth() const {
    return png_get_bit_depth(m_State->png, m_State->info);
}
std::size_t PngReader::RowBytes() const {
    return png_get_rowbytes(m_State->png, m_State->info);
}

// The row pointers belong to libpng's info structure and stay valid until the reader is destroyed;
// y is not checked and must be from 0 to Height() - 1.
const std::uint8_t* PngReader::Row(int y) const {
    return png_get_rows(m_State->png, m_State->info)[y];
}

}  // namespace detail
