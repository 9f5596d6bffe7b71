/*
 * Stores any non-pointer image in the library's own binary format, reads it back, and picks a
 * reader by file extension. A file holds a NUL-terminated magic string, a version, and the region
 * type's name with its eight box coordinates. Next come the pixel type code, the raster's five
 * origins, the channel count and five extents, then the raw pixel bytes. The writer either dumps
 * the whole underlying raster or stores only the region as a fresh block. Before allocating, the
 * reader checks each header value against the others and against the stream length, so a damaged
 * file throws instead of indexing outside the raster.
 */
#include "imaging/core/file_qlm.h"

#include <bit>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <typeinfo>

#include "imaging/core/file_bmp.h"
#include "imaging/core/file_common.h"
#include "imaging/core/file_jpeg.h"
#include "imaging/core/file_png.h"
#include "imaging/core/file_tiff.h"
#include "imaging/core/sweep.h"
#include "services/kernel/exception.h"
#include "services/kernel/paths.h"

// Integers and pixels are copied as their in-memory bytes; the assertion fixes that byte order as
// little-endian on every build.
static_assert(std::endian::native == std::endian::little, "pixels are stored as in memory");

namespace {

// Both names are written with their terminating NUL (sizeof includes it), which GetName uses as
// its end marker.
constexpr char Magic[] = "QelkImage";
constexpr char RectName[] = "QelRoDRect";
// Longer than either string with its NUL: a longer one is not a field of this format.
constexpr int NameLimit = 16;

void PutInt(std::ostream& out, std::int32_t v) {
    out.write(reinterpret_cast<const char*>(&v), sizeof v);
}

void ThrowDamaged(const char* what) {
    throw KvExcepIOError("QelReadQLM: %s", what);
}

std::int32_t GetInt(std::istream& in) {
    std::int32_t v;
    if (!in.read(reinterpret_cast<char*>(&v), sizeof v)) ThrowDamaged("file truncated in header");
    return v;
}

// Reads up to and including the next NUL; gives up after NameLimit bytes.
std::string GetName(std::istream& in) {
    std::string name;
    for (int i = 0; i < NameLimit; ++i) {
        const int c = in.get();
        if (c == std::char_traits<char>::eof()) ThrowDamaged("file truncated in header");
        if (c == 0) return name;
        name += static_cast<char>(c);
    }
    // A 16-byte run without a NUL returns a 16-character string, which can equal neither name,
    // since they are 9 and 10 characters long.
    return name;  // no NUL within the limit: matches no name
}

// The bytes left in the stream, or -1 when it cannot tell (it is not seekable).
std::int64_t Remaining(std::istream& in) {
    const std::istream::pos_type at = in.tellg();
    if (at == std::istream::pos_type(-1)) return -1;
    // The read position is restored either way, and a failed seek clears the error state so the
    // caller can still read. Example: at position 100 with the end at 1100, the result is 1000.
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    in.seekg(at);
    if (end == std::istream::pos_type(-1) || !in) {
        in.clear();
        in.seekg(at);
        return -1;
    }
    return static_cast<std::int64_t>(end - at);
}

}  // namespace

void QelWriteQLM(const QelGenericImage& image, std::ostream& out, bool whole) {
    const QelRoDRef& rod = image.GetRoD();
    const QelRaster& raster = image.GetRaster();
    // A pointer means nothing in another process: such a file could never be read back.
    if (image.GetPixelType() == QelPixelType::Pointer)
        throw KvException("QelWriteQLM: pointer images cannot be stored in a file");
    // The pointer check runs before this first write and the region check after it, so a non-box
    // region leaves the magic and version already in out.
    out.write(Magic, sizeof Magic);
    PutInt(out, 1);
    const QelRegionOfDefinition& region = rod.RoD();
    if (!QelIsRoDRect(region))
        throw KvException("QelRegionOfDefinitionWrite for %s not yet implemeted",
                          typeid(region).name());
    out.write(RectName, sizeof RectName);
    for (int v : {rod.BeginX(), rod.BeginY(), rod.BeginZ(), rod.BeginT(), rod.EndX(), rod.EndY(),
                  rod.EndZ(), rod.EndT()})
        PutInt(out, v);
    PutInt(out, static_cast<std::int32_t>(image.GetPixelType()));
    const int n = image.GetCSz();
    // whole stores the raster as it is, with its own origins and sizes. Otherwise the region alone
    // is stored, as a block starting at its begin, with channel origin 0, sized to the region,
    // with n channels.
    if (whole) {
        const QelSimpleRaster& s = *raster.GetSimpleRaster();
        for (int v :
             {raster.GetMPX(), raster.GetMPY(), raster.GetMPZ(), raster.GetMPT(), raster.GetMPC(),
              n, s.GetXSz(), s.GetYSz(), s.GetZSz(), s.GetTSz(), s.GetCSz()})
            PutInt(out, v);
        // With no data, only the header is written.
        if (s.GetData())
            out.write(static_cast<const char*>(s.GetData()), s.GetSimpleRasterSz() * s.GetPixSz());
    } else {
        for (int v : {rod.BeginX(), rod.BeginY(), rod.BeginZ(), rod.BeginT(), 0, n, rod.RoDXSz(),
                      rod.RoDYSz(), rod.RoDZSz(), rod.RoDTSz(), n})
            PutInt(out, v);
        if (!rod.EmptyP()) {
            const int pixSz = raster.GetPixSz();
            for (QelGenericSweep1 s(rod, raster); s.GetStart1(); s.Next()) {
                const auto* start = static_cast<const char*>(s.GetStart1());
                // Each run is written from its first pixel through its last, hence the extra
                // pixSz: a run from byte 0 to byte 8 of 4-byte pixels is 12 bytes.
                out.write(start, static_cast<const char*>(s.GetEnd1()) - start + pixSz);
            }
        }
    }
    if (!out) throw KvExcepIOError("QelWriteQLM: Error writing image");
}

void QelWriteQLM(const QelGenericImage& image, const char* path, bool whole) {
    // The whole file is built in memory first, so a failing write leaves the file at path
    // untouched.
    std::ostringstream out(std::ios::binary);
    QelWriteQLM(image, out, whole);
    if (!detail::SaveFile(path, out.view().data(), out.view().size()))
        throw KvExcepIOError("QelWriteQLM: Error opening file %s", path);
}

static QelGenericImage QelReadQLMStreamUnguarded(std::istream& in) {
    if (GetName(in) != Magic) throw KvExcepIOError("QelReadQLM format error");
    const std::int32_t version = GetInt(in);
    // Any version up to 1 is accepted.
    if (version > 1) throw KvExcepIOError("QelReadQLM version %d not readable", version);
    const std::string name = GetName(in);
    if (name != RectName)
        throw KvExcepIOError("QelRegionOfDefinitionRead for %s not yet implemeted", name.c_str());
    std::int32_t box[8];
    for (std::int32_t& v : box) v = GetInt(in);
    const QelRoDRef rod(
        new QelRoDRect(box[0], box[1], box[2], box[3], box[4], box[5], box[6], box[7]));
    const std::int32_t code = GetInt(in);
    std::int32_t origin[5], count, extent[5];
    for (std::int32_t& v : origin) v = GetInt(in);
    count = GetInt(in);
    for (std::int32_t& v : extent) v = GetInt(in);

    const auto type = static_cast<QelPixelType>(code);
    // Pointer and unknown type codes are refused before the code is used to size anything.
    if (type == QelPixelType::Pointer) ThrowDamaged("pointer pixels cannot be read from a file");
    if (!QelPixelTypeValidP(type))
        throw KvExcepIOError("QelReadQLM: unknown pixel type %d", static_cast<int>(code));
    if (!detail::FitsRaster(extent[0], extent[1], extent[2], extent[3], extent[4]))
        ThrowDamaged("raster larger than the library allows");
    bool empty = false;
    QelRect block{};
    for (int axis = 0; axis < 4; ++axis) {
        // Ends are computed in 64 bits: origin 2147483000 with extent 1000 ends at 2147483999,
        // which is beyond INT32_MAX and is refused.
        const std::int64_t end = std::int64_t(origin[axis]) + extent[axis] - 1;
        if (extent[axis] >= 1 && end > INT32_MAX)
            ThrowDamaged("raster outside the coordinate range");
        (&block.BeginX)[axis] = origin[axis];
        (&block.EndX)[axis] = static_cast<int>(end);
        // Each axis's begin and end are filled by index from BeginX and EndX; an extent below 1 on
        // any axis or on the channels makes the whole raster empty.
        empty = empty || extent[axis] < 1;
    }
    empty = empty || extent[4] < 1;
    // An empty block: its EndX of -1 lies before its BeginX of 0.
    if (empty) block = QelRect{0, 0, 0, 0, -1, 0, 0, 0};
    // Byte count: 10 x 10 x 1 x 1 x 3 pixels of 4 bytes give 1200; the extents have already passed
    // FitsRaster.
    const std::int64_t bytes = empty ? 0
                                     : std::int64_t(extent[0]) * extent[1] * extent[2] * extent[3] *
                                           extent[4] * QelPixelTypeToSz(type);
    // Every pixel the image shows must lie in the stored block, or pixel access would leave it.
    if (count < 0) ThrowDamaged("negative channel count");
    // An empty region needs none of the containment checks.
    if (!rod.EmptyP()) {
        const QelRect r = rod.Rect();
        if (empty || r.BeginX < block.BeginX || r.EndX > block.EndX || r.BeginY < block.BeginY ||
            r.EndY > block.EndY || r.BeginZ < block.BeginZ || r.EndZ > block.EndZ ||
            r.BeginT < block.BeginT || r.EndT > block.EndT)
            ThrowDamaged("region outside the stored raster");
        // The channel origin must be 0 or negative, and the shown channels must end within the
        // stored ones: origin -1 with count 2 needs at least 3 stored channels.
        if (origin[4] > 0 || std::int64_t(count) - origin[4] > extent[4])
            ThrowDamaged("channels outside the stored raster");
    }
    const std::int64_t left = Remaining(in);
    // An unseekable stream (-1) skips this check and relies on the read below failing instead.
    if (left >= 0 && left < bytes) ThrowDamaged("file truncated in pixel data");

    QelRaster raster(block, empty ? 0 : extent[4], type);
    if (bytes > 0 && !in.read(static_cast<char*>(raster.GetData()), bytes))
        ThrowDamaged("file truncated in pixel data");
    // A bool pixel is 0 or 1 wherever it is used; any other byte stored for one means true.
    if (type == QelPixelType::Bool) {
        auto* pixel = static_cast<unsigned char*>(raster.GetData());
        // Example: a stored byte 7 becomes 1, and 0 stays 0.
        for (std::int64_t i = 0; i < bytes; ++i) pixel[i] = pixel[i] != 0;
    }
    // The origin and channel count are set after the pixels are read, and they fix which of the
    // stored channels the image shows.
    raster.SetMPC(origin[4]);
    raster.SetCSz(count);
    return QelGenericImage(rod, raster);
}

static QelGenericImage QelReadQLMUnguarded(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw KvException("QelReadQLM: Error opening file %s", path);
    // This calls the stream overload, which runs inside OutOfMemoryAsKvException itself, so this
    // wrapper surrounds a second one.
    return QelReadQLM(in);
}

namespace {

// An image of unsigned char pixels, or the typed image's type error naming the file and what
// it holds.
QelImage<QelByte> ByteImage(const QelGenericImage& image, const char* path) {
    // Only the pixel type is checked; the return converts the generic image to QelImage<QelByte>.
    if (image.GetPixelType() != QelPixelType::Byte)
        throw KvException("Type Error on construction QelImage<QelByte>: \"%s\" holds %s pixels",
                          path, QelPixelTypeName(image.GetPixelType()));
    return image;
}

}  // namespace

QelImage<QelByte> QelReadImage(const char* path) {
    std::string ext(detail::PathExtension(path));
    // The extension is lowercased and compared with its dot, so "PHOTO.JPG" matches ".jpg".
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".qlm") return ByteImage(QelReadQLM(path), path);
    if (ext == ".bmp") return QelReadBMP(path);
    if (ext == ".jpg" || ext == ".jpeg") return QelReadJPEG(path);
    // The QLM and TIFF readers return generic images, accepted here only when they hold byte
    // pixels; the other readers return byte images directly.
    if (ext == ".tif" || ext == ".tiff") return ByteImage(QelReadTIFF(path), path);
    if (ext == ".png") return QelReadPNG(path);
    throw KvException("QelReadImage: Image file extension not recognized %s", ext.c_str());
}

QelGenericImage QelReadQLM(std::istream& in) {
    // Passes "(stream)" where the path overloads pass the path.
    return detail::OutOfMemoryAsKvException("(stream)",
                                            [&] { return QelReadQLMStreamUnguarded(in); });
}

QelGenericImage QelReadQLM(const char* path) {
    return detail::OutOfMemoryAsKvException(path, [&] { return QelReadQLMUnguarded(path); });
}
