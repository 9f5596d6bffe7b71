// KvImage files: the system's own .im format, BMP, the stream form of the whole object, and the
// choice of reader and writer by extension.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "services/image/kvimage.h"
#include "services/image/kvimage_files.h"
#include "services/kernel/exception.h"
#include "services/kernel/language.h"
#include "services/platform/box.h"
#include "services/platform/file.h"
#include "services/platform/image_file.h"

namespace detail {

// Only the last component is searched for a dot, so "dir.v2/file" gives "", "C:\Pics\A.JPG" gives
// ".jpg" and "name." gives ".".
std::string ImageExtension(const char* path) {
    const std::string p = path != nullptr ? path : "";
    const std::size_t slash = p.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return "";
    std::string extension = name.substr(dot);
    // tolower gets the byte as unsigned char because a negative char other than EOF is undefined
    // for it.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

void CheckWritable(const KvImage& image, const char* writer) {
    if (image.GetCha() != 1 && image.GetCha() != 3) {
        throw KvException("KvImage::%s: an image of %d channels cannot be written", writer,
                          image.GetCha());
    }
}

void SaveImageFile(const char* path, const std::string& bytes) {
    // The single-block form writes the bytes as the header, followed by a null block of size 0.
    SaveImageFile(path, bytes, nullptr, 0);
}

void SaveImageFile(const char* path, const std::string& header, const void* data,
                   std::size_t size) {
    std::string error;
    // The steps run in order and the first failure ends the chain. Its error text is dropped, and
    // the string-table message with the path is thrown instead.
    ReplacingFile file;
    if (!file.Open(path != nullptr ? path : "", error) ||
        !file.Write(header.data(), header.size(), error) || !file.Write(data, size, error) ||
        !file.Commit(error)) {
        throw KvExcepIOError("%s", KvFormatString(KV_IDS_IMAGE_WRITE, path).c_str());
    }
}

bool FitsImage(std::int64_t w, std::int64_t h, std::int64_t c) {
    // Each size is limited to INT32_MAX first, so w*c cannot overflow int64.
    if (w < 0 || h < 0 || c < 0 || w > INT32_MAX || h > INT32_MAX || c > INT32_MAX) return false;
    // Rows are padded to a multiple of four bytes: w = 5 and c = 3 give 15 bytes and a stride of
    // 16, and h = 10 then gives a raster of 160.
    const std::int64_t stride = (w * c + 3) / 4 * 4;
    // The stride test comes first, so stride*h is formed only when both factors are at most
    // INT32_MAX.
    return stride <= INT32_MAX && stride * h <= INT32_MAX;
}

void ReleaseImage::operator()(KvImage* image) const {
    // Defined here, where KvImage is complete, since the header only declares the class.
    delete image;
}

}  // namespace detail

namespace {

using detail::ImageHolder;

void PutLE32(std::string& out, std::uint32_t v) {
    // Least significant byte first: 0x12345678 goes out as 78 56 34 12.
    for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

void PutLE16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

std::uint32_t LE32(const std::uint8_t* p) {
    // The top byte is widened to uint32 before the 24-bit shift, so a byte of 0x80 or more does
    // not overflow a signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t LE16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

[[noreturn]] void ThrowString(unsigned id, const char* path = nullptr) {
    throw KvException("%s", KvFormatString(id, path).c_str());
}

bool ReadFully(std::FILE* file, void* data, std::size_t n) {
    // A zero count succeeds without calling fread.
    return n == 0 || std::fread(data, 1, n, file) == n;
}

// n bytes from the stream, read a block at a time so that what is held grows only with what
// really arrived. False on a short read.
bool ReadChunked(std::istream& is, std::uint64_t n, std::vector<std::uint8_t>& out) {
    // Blocks of 1 MiB: n = 2.5 MiB is read as 1, 1 and 0.5 MiB, and a stream that ends early fails
    // having grown out by at most one block beyond what arrived.
    constexpr std::uint64_t kBlock = 1 << 20;
    out.clear();
    while (out.size() < n) {
        const std::size_t at = out.size();
        const std::size_t step = static_cast<std::size_t>(std::min(kBlock, n - at));
        out.resize(at + step);
        is.read(reinterpret_cast<char*>(out.data() + at), static_cast<std::streamsize>(step));
        if (static_cast<std::size_t>(is.gcount()) != step) return false;
    }
    return true;
}

void WriteStream(std::ostream& os, const std::string& bytes, const char* writer) {
    os.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Any failure state left on the stream after the write throws.
    if (!os) throw KvExcepIOError("KvImage::%s: the stream could not be written", writer);
}

// ---- .im

constexpr std::uint32_t kImMark = 0x12345678;
// The mark as read when the file's byte order is the reverse of the reader's.
constexpr std::uint32_t kImMarkSwapped = 0x78563412;

std::string ImBytes(const KvImage& image) {
    std::string bytes;
    // Eight little-endian fields: the mark, 0, 1, width, height, 1, channel count, 1.
    // ParseImHeader requires the second to be 0 and the third and sixth to be 1.
    for (std::uint32_t v : {kImMark, 0u, 1u, static_cast<std::uint32_t>(image.Width()),
                            static_cast<std::uint32_t>(image.Height()), 1u,
                            static_cast<std::uint32_t>(image.GetCha()), 1u}) {
        PutLE32(bytes, v);
    }
    const std::size_t header = bytes.size();
    bytes.resize(header +
                 static_cast<std::size_t>(image.Width()) * image.Height() * image.GetCha());
    // The pixels follow as w*h*c bytes with no row padding, in the order CopyToImRaster gives
    // them.
    image.CopyToImRaster(bytes.data() + header);
    return bytes;
}

// Image means usable fields; BadFields means the mark is there but the fields are refused;
// NotImage means there is no mark, which the file reader then tries as a headerless square.
enum class ImHeader { Image, BadFields, NotImage };

// Reads the eight fields (either byte order) and says what they describe.
ImHeader ParseImHeader(const std::uint8_t* head, std::int64_t& w, std::int64_t& h,
                       std::int64_t& c) {
    std::uint32_t f[8];
    for (int i = 0; i < 8; ++i) f[i] = LE32(head + 4 * i);
    // A swapped mark with a zero second field means the whole header is in the other byte order,
    // so all eight fields are swapped back.
    if (f[0] == kImMarkSwapped && f[1] == 0) {
        for (std::uint32_t& v : f) v = __builtin_bswap32(v);
    }
    if (f[0] != kImMark || f[1] != 0) return ImHeader::NotImage;
    // Sizes are read as int32, so a field of 0x80000000 or more turns negative and the callers' w
    // < 1 tests refuse it.
    w = static_cast<std::int32_t>(f[3]);
    h = static_cast<std::int32_t>(f[4]);
    c = static_cast<std::int32_t>(f[6]);
    // w, h and c are set even for BadFields; only Image gives them meaning.
    if (f[2] != 1 || f[5] != f[2] || (c != 1 && c != 3)) return ImHeader::BadFields;
    return ImHeader::Image;
}

// An image of the planar top-first pixels.
ImageHolder FromPlanes(const char* name, int w, int h, int c, const std::uint8_t* planes) {
    ImageHolder image(new KvImage(name, w, h, c));
    image->SetImRaster(planes);
    return image;
}

// ---- BMP

constexpr std::uint32_t kBmpHeaders = 14 + 40;

// The BMP headers (and palette); the raster follows them as it is.
std::string BmpHeaders(const KvImage& image) {
    // Grey files get a 256-entry palette of 4 bytes each, so their pixels start at 54 + 1024 =
    // 1078 instead of 54.
    const bool grey = image.GetCha() == 1;
    const std::uint32_t offset = kBmpHeaders + (grey ? 1024 : 0);
    const auto raster = static_cast<std::uint32_t>(image.GetRasterSize());
    std::string bytes = "BM";
    PutLE32(bytes, raster + offset);
    PutLE16(bytes, 0);
    PutLE16(bytes, 0);
    PutLE32(bytes, offset);
    PutLE32(bytes, 40);
    PutLE32(bytes, static_cast<std::uint32_t>(image.Width()));
    // A positive height marks rows that run from the bottom, which is how the raster lies, so the
    // raster needs no reordering.
    PutLE32(bytes, static_cast<std::uint32_t>(image.Height()));
    PutLE16(bytes, 1);
    PutLE16(bytes, grey ? 8 : 24);
    // Compression 0 is the uncompressed form. It is followed by the raster size and four zeroed
    // fields.
    PutLE32(bytes, 0);
    PutLE32(bytes, raster);
    for (int i = 0; i < 4; ++i) PutLE32(bytes, 0);
    if (grey) {
        // Entry i is i*0x010101, stored as bytes i, i, i, 0: the identity grey ramp that
        // KvReadImageBMP recognises as grey.
        for (int i = 0; i < 256; ++i) PutLE32(bytes, static_cast<std::uint32_t>(i * 0x010101));
    }
    return bytes;
}

// Sets the padding bytes of one raster row to 0.
void ZeroRowPadding(KvImage& image, std::uint8_t* row) {
    const int used = image.Width() * image.GetCha();
    std::memset(row + used, 0, image.GetLineSize() - used);
}

}  // namespace

// ---- Writers

void KvImage::Write(const char* path) const {
    const std::string extension = detail::ImageExtension(path);
    // The extension arrives in lower case, so ".JPG" also chooses JPEG, which is written at
    // quality 75. Any unlisted extension throws.
    if (extension == ".im" || extension == ".ima") {
        WriteIm(path);
    } else if (extension == ".bmp") {
        WriteBMP(path);
    } else if (extension == ".jpg" || extension == ".jpeg") {
        WriteJpeg(path, 75);
    } else if (extension == ".tif" || extension == ".tiff") {
        WriteTiff(path);
    } else if (extension == ".png") {
        WritePNG(path);
    } else {
        throw KvException("KvImage::Write: Extensión de imagen desconocida");
    }
}

void KvImage::WriteIm(const char* path) const {
    detail::CheckWritable(*this, "WriteIm");
    detail::SaveImageFile(path, ImBytes(*this));
}

void KvImage::WriteIm(std::ostream& os) const {
    detail::CheckWritable(*this, "WriteIm");
    WriteStream(os, ImBytes(*this), "WriteIm");
}

void KvImage::Write(std::ostream& os) const {
    // Six little-endian fields follow: width, height, channels, origin x and y, and the name
    // length with its terminator. Then come the name and the raster as it lies in memory, padding
    // included. KvReadImage(std::istream&) reads this layout back.
    detail::CheckWritable(*this, "Write");
    std::string bytes;
    // The +1 writes the terminating zero, which the stream reader requires as the last name byte.
    const std::size_t name = std::strlen(m_Name) + 1;
    for (std::uint32_t v :
         {static_cast<std::uint32_t>(m_Width), static_cast<std::uint32_t>(m_Height),
          static_cast<std::uint32_t>(m_Channels), static_cast<std::uint32_t>(m_OrigenX),
          static_cast<std::uint32_t>(m_OrigenY), static_cast<std::uint32_t>(name)}) {
        PutLE32(bytes, v);
    }
    bytes.append(m_Name, name);
    WriteStream(os, bytes, "Write");
    os.write(reinterpret_cast<const char*>(m_Raster), GetRasterSize());
    if (!os) throw KvExcepIOError("KvImage::Write: the stream could not be written");
}

void KvImage::WriteBMP(const char* path) const {
    detail::CheckWritable(*this, "WriteBMP");
    detail::SaveImageFile(path, BmpHeaders(*this), m_Raster, GetRasterSize());
}

void KvImage::WriteRaw(const char*) const {
    KvVerifyFun("0", __FILE__, __LINE__, "");
    throw KvExcepIOError("KvImage::WriteRaw: not implemented");
}

void KvImage::WriteRaw(std::ostream&) const {
    KvVerifyFun("0", __FILE__, __LINE__, "");
    throw KvExcepIOError("KvImage::WriteRaw: not implemented");
}

// ---- Readers

KvImage* KvReadImage(const char* path) {
    // Extensions are chosen as in Write, but an unknown one gives null rather than an exception;
    // ".qlm" shows a message box first.
    const std::string extension = detail::ImageExtension(path);
    if (extension == ".im" || extension == ".ima") return KvReadImageIm(path);
    if (extension == ".bmp") return KvReadImageBMP(path);
    if (extension == ".jpg" || extension == ".jpeg") return KvReadImageJPEG(path);
    if (extension == ".tif" || extension == ".tiff") return KvReadImageTIFF(path);
    if (extension == ".png") return KvReadImagePNG(path);
    if (extension == ".qlm") {
        KvMessageBox("La lectura de imagenes QLM no está implementada en Kvbase", MB_OK);
    }
    return nullptr;
}

static KvImage* KvReadImageImUnguarded(const char* path) {
    detail::FileCloser file(std::fopen(path, "rb"));
    if (file.Get() == nullptr) {
        throw KvExcepNotFound("%s", KvFormatString(KV_IDS_IMAGE_OPEN, path).c_str());
    }
    // Whether the file holds what its header asks for is checked before allocating, so a file
    // whose size cannot be told is not read.
    const std::int64_t size = detail::RemainingBytes(file.Get());
    if (size < 0) return nullptr;
    std::uint8_t head[32];
    std::int64_t w = 0, h = 0, c = 0, offset = 32;
    // A file shorter than 32 bytes, or one whose header cannot be read, is tried as a headerless
    // square.
    const ImHeader kind = size >= 32 && ReadFully(file.Get(), head, 32)
                              ? ParseImHeader(head, w, h, c)
                              : ImHeader::NotImage;
    if (kind == ImHeader::BadFields) return nullptr;
    if (kind == ImHeader::NotImage) {
        // A raw grey square.
        w = 0;
        // The file must be exactly n*n bytes for a power of two n from 32 to 4096: 65536 bytes
        // give a 256 x 256 grey image, and 1000 bytes give null.
        for (std::int64_t n = 32; n <= 4096; n *= 2) {
            if (n * n == size) w = n;
        }
        if (w == 0) return nullptr;
        h = w;
        c = 1;
        // With offset 0, the bytes already read as a header are pixels too.
        offset = 0;
    }
    // FitsImage bounds w*h*c, so the comparison with what the file holds cannot overflow, and a
    // file too short for its header is refused before the image is allocated.
    if (w < 1 || h < 1 || !detail::FitsImage(w, h, c) || w * h * c > size - offset) return nullptr;
    // The seek moves past the 32 header bytes, or back to 0 for a square, since 32 bytes were
    // already consumed.
    if (std::fseek(file.Get(), offset, SEEK_SET) != 0) return nullptr;
    ImageHolder image(new KvImage(path, w, h, c));
    const std::size_t stride = image->GetLineSize();
    if (c == 1) {
        for (std::int64_t y = 0; y < h; ++y) {
            // Grey rows are stored top first; file row y is read straight into raster row h-1-y.
            std::uint8_t* row = image->GetRaster() + (h - 1 - y) * stride;
            if (!ReadFully(file.Get(), row, w)) return nullptr;
            ZeroRowPadding(*image, row);
        }
    } else {
        // Colour pixels are planar, so they are read whole and rearranged by SetImRaster.
        std::vector<std::uint8_t> planes(static_cast<std::size_t>(w * h * c));
        if (!ReadFully(file.Get(), planes.data(), planes.size())) return nullptr;
        image->SetImRaster(planes.data());
    }
    return image.release();
}

static KvImage* KvReadImageImStreamUnguarded(std::istream& is) {
    std::uint8_t head[32];
    // A stream has no size to check against, so ReadChunked below limits growth to what arrives.
    if (!is.read(reinterpret_cast<char*>(head), 32)) ThrowString(KV_IDS_IMAGE_READ);
    std::int64_t w = 0, h = 0, c = 0;
    switch (ParseImHeader(head, w, h, c)) {
        case ImHeader::NotImage:
            // ThrowString does not return, so no case falls through.
            ThrowString(KV_IDS_NOT_AN_IMAGE);
        case ImHeader::BadFields:
            ThrowString(KV_IDS_IMAGE_READ);
        case ImHeader::Image:
            break;
    }
    if (w < 1 || h < 1 || !detail::FitsImage(w, h, c)) ThrowString(KV_IDS_IMAGE_READ);
    std::vector<std::uint8_t> planes;
    if (!ReadChunked(is, w * h * c, planes)) ThrowString(KV_IDS_IMAGE_READ);
    // The image is named "ReadIm" because a stream has no path.
    return FromPlanes("ReadIm", w, h, c, planes.data()).release();
}

static KvImage* KvReadImageStreamUnguarded(std::istream& is) {
    // Name lengths above 4096 are refused, so the fixed buffer holds any accepted name.
    constexpr std::int64_t kMaxName = 4096;
    std::uint8_t head[24];
    if (!is.read(reinterpret_cast<char*>(head), 24)) ThrowString(KV_IDS_IMAGE_READ);
    const auto field = [&](int i) { return static_cast<std::int32_t>(LE32(head + 4 * i)); };
    const std::int64_t w = field(0), h = field(1), c = field(2), n = field(5);
    // A zero width or height passes here and gives an image with an empty raster.
    if (w < 0 || h < 0 || (c != 1 && c != 3) || n < 1 || n > kMaxName ||
        !detail::FitsImage(w, h, c)) {
        ThrowString(KV_IDS_IMAGE_READ);
    }
    char name[kMaxName];
    // n counts the terminator, so the last byte read must be '\0' for name to be a string.
    if (!is.read(name, n) || name[n - 1] != '\0') ThrowString(KV_IDS_IMAGE_READ);
    // The padded stride, counted as FitsImage counts it, because Write sends the raster with its
    // padding: w = 5 and c = 3 give 16.
    const std::int64_t stride = (w * c + 3) / 4 * 4;
    std::vector<std::uint8_t> raster;
    if (!ReadChunked(is, stride * h, raster)) ThrowString(KV_IDS_IMAGE_READ);
    auto* image = new KvImage(name, w, h, c, field(3), field(4));
    // The copy is skipped for an empty raster, whose data() may be null.
    if (!raster.empty()) std::memcpy(image->GetRaster(), raster.data(), raster.size());
    return image;
}

static KvImage* KvReadImageBMPUnguarded(const char* path) {
    detail::FileCloser file(std::fopen(path, "rb"));
    if (file.Get() == nullptr) {
        throw KvExcepNotFound("%s", KvFormatString(KV_IDS_IMAGE_OPEN, path).c_str());
    }
    // Format faults throw KvExcepNotFound with the format string, while short reads later throw
    // the BMP read string.
    const auto refuse = [&] {
        throw KvExcepNotFound("%s", KvFormatString(KV_IDS_IMAGE_FORMAT, path).c_str());
    };
    std::uint8_t head[kBmpHeaders];
    // Reads 54 bytes: the 14-byte file header and the 40-byte info header.
    if (!ReadFully(file.Get(), head, sizeof head)) refuse();
    const std::uint32_t offset = LE32(head + 10);
    const int bits = LE16(head + 28);
    const std::uint32_t compression = LE32(head + 30);
    // Requires the "BM" signature, an info header of 40 bytes, one plane, 1, 8, 24 or 32 bits, and
    // BI_RGB or BI_BITFIELDS. The pixel offset is at byte 10, width at 18, height at 22, planes at
    // 26, bits at 28 and compression at 30.
    if (LE16(head) != 0x4D42 || LE32(head + 14) != 40 || LE16(head + 26) != 1 ||
        (bits != 1 && bits != 8 && bits != 24 && bits != 32) ||
        (compression != BI_RGB && compression != BI_BITFIELDS)) {
        refuse();
    }
    const std::int64_t w = static_cast<std::int32_t>(LE32(head + 18));
    const std::int64_t height = static_cast<std::int32_t>(LE32(head + 22));
    // A negative height means rows run from the top; its magnitude is the height, and negating in
    // int64 cannot overflow.
    const std::int64_t h = height < 0 ? -height : height;
    const bool top_down = height < 0;

    // Eight bits: the palette decides between grey and colour.
    std::uint8_t palette[1024];
    // A 1-bit file is always grey, and its palette is not consulted.
    bool grey = bits == 1;
    if (bits == 8) {
        // The palette is read straight after the 54 header bytes.
        if (!ReadFully(file.Get(), palette, sizeof palette)) ThrowString(KV_IDS_IMAGE_READ_BMP);
        grey = true;
        for (int i = 0; i < 256 && grey; ++i) {
            // The image is grey only when every entry's first three bytes equal its index; the
            // fourth byte is ignored.
            grey = palette[4 * i] == i && palette[4 * i + 1] == i && palette[4 * i + 2] == i;
        }
    }
    const int c = grey ? 1 : 3;
    if (w < 1 || h < 1 || !detail::FitsImage(w, h, c)) refuse();

    // The bytes of one file row, and those the reader takes from each.
    const std::int64_t stride = (w * c + 3) / 4 * 4;
    std::int64_t row_length = stride;
    std::int64_t row_used = stride;
    if (bits == 1) {
        // 1-bit rows are padded to 32 bits: w = 10 gives 4 bytes per file row, 2 of them used.
        row_length = (w + 31) / 32 * 4;
        row_used = (w + 7) / 8;
    } else if (bits == 8 && !grey) {
        // 8-bit colour rows hold one index per pixel, padded to four bytes.
        row_length = (w + 3) / 4 * 4;
        row_used = w;
    } else if (bits == 32) {
        row_length = row_used = 4 * w;
    }
    if (std::fseek(file.Get(), offset, SEEK_SET) != 0) ThrowString(KV_IDS_IMAGE_READ_BMP);
    const std::int64_t remaining = detail::RemainingBytes(file.Get());
    // The file must hold h-1 full rows plus the used part of the last one, matching what the loop
    // reads: bits 1, w 10 and h 3 need 2*4+2 = 10 bytes.
    if (remaining < 0 || remaining < (h - 1) * row_length + row_used) {
        ThrowString(KV_IDS_IMAGE_READ_BMP);
    }

    ImageHolder image(new KvImage(path, w, h, c));
    std::uint8_t* raster = image->GetRaster();
    const auto raster_row = [&](std::int64_t i) {
        // Bottom-up file row i goes to raster row i, and top-down row i to raster row h-1-i.
        return raster + (top_down ? h - 1 - i : i) * stride;
    };
    // Grey and 24-bit files hold the raster as it lies in memory.
    const bool as_raster = bits == 24 || (bits == 8 && grey);
    // A bottom-up file in raster layout is read in one block straight into the raster.
    if (as_raster && !top_down) {
        if (!ReadFully(file.Get(), raster, h * stride)) ThrowString(KV_IDS_IMAGE_READ_BMP);
        return image.release();
    }
    std::vector<std::uint8_t> line(row_length);
    for (std::int64_t i = 0; i < h; ++i) {
        std::uint8_t* out = raster_row(i);
        // The last row is read only up to its used bytes, so a file without trailing padding still
        // reads.
        const std::int64_t take = i + 1 < h ? row_length : row_used;
        // Raster-layout rows go straight to their place; other rows go through line to be
        // converted.
        if (!ReadFully(file.Get(), as_raster ? out : line.data(), take)) {
            ThrowString(KV_IDS_IMAGE_READ_BMP);
        }
        if (bits == 1) {
            for (std::int64_t x = 0; x < w; ++x) {
                // Bits are taken most significant first; a set bit gives 255 and a clear one 0,
                // whatever the palette holds.
                out[x] = (line[x / 8] & (0x80 >> (x % 8))) != 0 ? 255 : 0;
            }
        } else if (bits == 8 && !grey) {
            // Copies the first three bytes of the entry, in the palette's blue, green, red order,
            // which is the raster's order.
            for (std::int64_t x = 0; x < w; ++x) std::memcpy(out + 3 * x, palette + 4 * line[x], 3);
        } else if (bits == 32) {
            // Keeps the first three bytes of each four and drops the fourth.
            for (std::int64_t x = 0; x < w; ++x) std::memcpy(out + 3 * x, line.data() + 4 * x, 3);
        }
        // Converted rows get their padding zeroed; raster-layout rows took theirs from the file.
        if (!as_raster) ZeroRowPadding(*image, out);
    }
    return image.release();
}

KvImage* KvReadImageIm(const char* path) {
    return detail::OutOfMemoryAsKvException(path, [&] { return KvReadImageImUnguarded(path); });
}

// Stream readers give the wrapper "(stream)" in place of a path.
KvImage* KvReadImageIm(std::istream& is) {
    return detail::OutOfMemoryAsKvException("(stream)",
                                            [&] { return KvReadImageImStreamUnguarded(is); });
}

KvImage* KvReadImage(std::istream& is) {
    return detail::OutOfMemoryAsKvException("(stream)",
                                            [&] { return KvReadImageStreamUnguarded(is); });
}

KvImage* KvReadImageBMP(const char* path) {
    return detail::OutOfMemoryAsKvException(path, [&] { return KvReadImageBMPUnguarded(path); });
}
