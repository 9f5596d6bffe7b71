// KvImage files through the codecs: JPEG, TIFF and PNG (services/platform/*_codec.h).
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "services/image/kvimage.h"
#include "services/image/kvimage_files.h"
#include "services/kernel/exception.h"
#include "services/kernel/language.h"
#include "services/platform/image_file.h"
#include "services/platform/jpeg_codec.h"
#include "services/platform/png_codec.h"
#include "services/platform/tiff_codec.h"

namespace {

using detail::ImageHolder;

// Raster row of image row y (top first).
const std::uint8_t* TopRow(const KvImage& image, int y) {
    // The raster keeps the bottom row first, so top row y is raster row Height-1-y: with a height
    // of 4, y = 0 gives raster row 3 and y = 3 gives row 0.
    return image.GetRaster() +
           static_cast<std::size_t>(image.Height() - 1 - y) * image.GetLineSize();
}

[[noreturn]] void NotImplemented(const char* writer) {
    KvVerifyFun("0", __FILE__, __LINE__, "");
    throw KvExcepIOError("KvImage::%s: writing to a stream is not implemented", writer);
}

[[noreturn]] void CannotOpen(const char* path) {
    // The message is string-table entry KV_IDS_IMAGE_OPEN filled in with the path and passed as
    // the argument of "%s", so a percent sign in the path is not read as a format directive.
    throw KvExcepNotFound("%s", KvFormatString(KV_IDS_IMAGE_OPEN, path).c_str());
}

// Whether the file holds 8-bit grey or RGB samples, contiguous, in strips, top row first: what
// the RGBA rendering would give anyway, so the rows can be read as they are.
bool AsRendered(TIFF* tif, std::uint16_t spp) {
    // TIFFGetFieldDefaulted puts in libtiff's default for a tag the file lacks, so these four are
    // always set; the photometric tag has no such default, and a file without it goes to the RGBA
    // rendering instead.
    std::uint16_t bits = 0, format = 0, planar = 0, orientation = 0, photometric = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
    // Tiled files are left out because TIFFReadScanline reads strip images only. Since spp must
    // also agree with the photometric tag, the caller can use spp as the channel count.
    return !TIFFIsTiled(tif) && bits == 8 && format == SAMPLEFORMAT_UINT &&
           planar == PLANARCONFIG_CONTIG && orientation == ORIENTATION_TOPLEFT &&
           ((spp == 1 && photometric == PHOTOMETRIC_MINISBLACK) ||
            (spp == 3 && photometric == PHOTOMETRIC_RGB));
}

// The rows of such a file, straight into the raster; null when one cannot be decoded, as for a
// picture that cannot be rendered.
KvImage* ReadScanlines(TIFF* tif, const detail::TiffErrors& errors, const char* path,
                       std::uint32_t w, std::uint32_t h, int c) {
    // Bytes of one row that hold pixels, computed in size_t so that w times c cannot overflow an
    // int.
    const std::size_t used = std::size_t(w) * c;
    const tmsize_t line = TIFFScanlineSize(tif);
    // A scanline size libtiff cannot give, or one too short for w samples of c bytes, gives null
    // just as an undecodable row does.
    if (line <= 0 || static_cast<std::size_t>(line) < used) return nullptr;
    // The buffer has the full scanline size because TIFFReadScanline writes a whole scanline,
    // which may be longer than the used bytes.
    std::vector<std::uint8_t> buffer(line);
    // Held by ImageHolder so that each early null return below deletes the partly filled image.
    ImageHolder image(new KvImage(path, w, h, c));
    const std::size_t stride = image->GetLineSize();
    for (std::uint32_t y = 0; y < h; ++y) {
        // A problem reported to the error handler is recorded in errors even when the call itself
        // returns a non-negative value, so both are tested after every row.
        if (TIFFReadScanline(tif, buffer.data(), y, 0) < 0 || errors.failed) return nullptr;
        // File row y, counted from the top, lands in raster row h-1-y because the raster is stored
        // bottom first.
        std::uint8_t* out = image->GetRaster() + (h - 1 - y) * stride;
        if (c == 1) {
            std::memcpy(out, buffer.data(), used);
        } else {
            for (std::uint32_t x = 0; x < w; ++x) {
                // The file holds red, green, blue and the raster blue, green, red, so the first
                // and third bytes of each pixel trade places.
                out[3 * x] = buffer[3 * x + 2];
                out[3 * x + 1] = buffer[3 * x + 1];
                out[3 * x + 2] = buffer[3 * x];
            }
        }
        // The bytes between the used ones and the stride are zeroed so that each row's padding is
        // defined. With w = 5 and c = 3 there are 15 used bytes, and a stride rounded up to four,
        // as FitsImage counts it, leaves one byte to clear.
        std::memset(out + used, 0, stride - used);
    }
    return image.release();
}

}  // namespace

// ---- Writers

void KvImage::WriteJpeg(const char* path, int quality) const {
    detail::CheckWritable(*this, "WriteJpeg");
    // Colour rows go to the coder as they lie, blue, green, red.
    const std::string bytes = detail::EncodeJpeg(m_Width, m_Height, m_Channels, quality, true,
                                                 [&](int y) { return TopRow(*this, y); });
    // The whole encoded file is held in a string first and handed to SaveImageFile in one piece.
    detail::SaveImageFile(path, bytes);
}

void KvImage::WriteTiff(const char* path) const {
    detail::CheckWritable(*this, "WriteTiff");
    detail::MemoryTiff file(path != nullptr ? path : "");
    TIFF* tif = file.Get();
    detail::SetTiffTags(tif, m_Width, m_Height, m_Channels, 8, SAMPLEFORMAT_UINT,
                        PLANARCONFIG_CONTIG);
    file.Check(true);
    // Rows from the top, colour pixels as red, green, blue.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(m_Width) * m_Channels);
    for (int y = 0; y < m_Height; ++y) {
        const std::uint8_t* from = TopRow(*this, y);
        if (m_Channels == 1) {
            std::memcpy(row.data(), from, row.size());
        } else {
            for (int x = 0; x < m_Width; ++x) {
                row[3 * x] = from[3 * x + 2];
                row[3 * x + 1] = from[3 * x + 1];
                row[3 * x + 2] = from[3 * x];
            }
        }
        // TIFFWriteScanline returns 1 on success and -1 on failure, so anything but 1 fails the
        // check.
        file.Check(TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) == 1);
    }
    // Finish gives the completed file bytes, which are saved only after every row has been
    // written.
    detail::SaveImageFile(path, file.Finish());
}

void KvImage::WritePNG(const char* path) const {
    detail::CheckWritable(*this, "WritePNG");
    // Row pointers run top first and point into the raster itself, so no pixels are copied before
    // WritePngFile.
    std::vector<const std::uint8_t*> rows(m_Height);
    for (int y = 0; y < m_Height; ++y) rows[y] = TopRow(*this, y);
    detail::WritePngFile(path != nullptr ? path : "", m_Width, m_Height, m_Channels, rows.data(),
                         true);
}

void KvImage::WriteJpeg(std::ostream&, int) const {
    NotImplemented("WriteJpeg");
}
void KvImage::WriteTiff(std::ostream&) const {
    NotImplemented("WriteTiff");
}
void KvImage::WritePNG(std::ostream&) const {
    NotImplemented("WritePNG");
}

// ---- Readers

static KvImage* KvReadImageJPEGUnguarded(const char* path) {
    // FileCloser owns the FILE, so it is closed on every return and every throw below.
    detail::FileCloser file(std::fopen(path, "rb"));
    if (file.Get() == nullptr) CannotOpen(path);
    detail::JpegDecoder decoder(file.Get(), path, "KvReadImageJPEG");
    const int components = decoder.Components();
    // The header's component count is checked before any pixel memory is sized.
    if (components != 1 && components != 3) {
        throw KvExcepIOError("KvReadImageJPEG: %s has %d components; only 1 or 3 are read", path,
                             components);
    }
    // Size is checked on the header values, so a picture too large for an int-counted raster
    // throws before any image is made.
    if (!detail::FitsImage(decoder.Width(), decoder.Height(), components)) {
        throw KvExcepIOError("KvReadImageJPEG: %u x %u picture too large in %s", decoder.Width(),
                             decoder.Height(), path);
    }
    // The image is built with the count that Start returns, not the header's, so that count is
    // checked again.
    const int c = decoder.Start(true);
    if (c != 1 && c != 3) {
        throw KvExcepIOError("KvReadImageJPEG: %s decodes to %d components; only 1 or 3 are read",
                             path, c);
    }
    detail::JpegRows rows = decoder.ReadRows();
    // The image takes its size from the decoded rows, not from the header.
    ImageHolder image(new KvImage(path, rows.Width(), rows.Height(), c));
    const std::size_t used = static_cast<std::size_t>(rows.Width()) * c;
    const std::size_t stride = image->GetLineSize();
    rows.Drain([&](int y, const std::uint8_t* row) {
        // Row y goes to raster row Height-1-y, and the padding after the used bytes is cleared.
        std::uint8_t* out = image->GetRaster() + (rows.Height() - 1 - y) * stride;
        std::memcpy(out, row, used);
        std::memset(out + used, 0, stride - used);
    });
    return image.release();
}

static KvImage* KvReadImageTIFFUnguarded(const char* path) {
    // Collects what libtiff reports for this file. It is tested after the file checks and again
    // while rows are read.
    detail::TiffErrors errors;
    detail::TiffCloser file{detail::OpenTiff(path, "r", errors)};
    if (file.tif == nullptr) CannotOpen(path);
    std::uint32_t w = 0, h = 0;
    std::uint16_t spp = 0;
    TIFFGetField(file.tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(file.tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(file.tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    // A file with no pixels gives null rather than an exception.
    if (w < 1 || h < 1) return nullptr;
    // Grey for one or two samples (the second is alpha), colour for more.
    const int c = spp >= 3 ? 3 : 1;
    // The rendering needs one 32-bit word per pixel besides the image.
    if (!detail::FitsImage(w, h, 4)) {
        throw KvExcepIOError("TIFF Error: %u x %u image of %d samples not readable", w, h, spp);
    }
    // These checks run before the large rendering buffer is allocated, and any error they record
    // is thrown through ThrowTiff.
    detail::CheckTiffAgainstFile(file.tif, errors, path, w, h);
    if (errors.failed) detail::ThrowTiff(errors);
    // spp is passed as the channel count here; AsRendered accepts only 1 or 3, so it equals c.
    if (AsRendered(file.tif, spp)) return ReadScanlines(file.tif, errors, path, w, h, spp);
    // The buffer is not zeroed because ReadTiffRGBA is to write it. Its w*h words are within
    // bounds since FitsImage(w, h, 4) kept four bytes per pixel under INT32_MAX.
    const auto words = std::make_unique_for_overwrite<std::uint32_t[]>(std::size_t(w) * h);
    // A picture libtiff cannot render gives no image.
    if (!detail::ReadTiffRGBA(file.tif, errors, w, h, words.get())) return nullptr;
    ImageHolder image(new KvImage(path, w, h, c));
    const std::size_t stride = image->GetLineSize();
    // The rendering's rows run from the picture's bottom, as the raster's do.
    for (std::uint32_t r = 0; r < h; ++r) {
        const std::uint32_t* from = words.get() + std::size_t(r) * w;
        std::uint8_t* out = image->GetRaster() + r * stride;
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint32_t rgba = from[x];
            if (c == 1) {
                // Grey takes only bits 16 to 23 of each word.
                out[x] = static_cast<std::uint8_t>(rgba >> 16);
            } else {
                // Bits 16 to 23 go to the first byte, 8 to 15 to the second and 0 to 7 to the
                // third.
                out[3 * x] = static_cast<std::uint8_t>(rgba >> 16);
                out[3 * x + 1] = static_cast<std::uint8_t>(rgba >> 8);
                out[3 * x + 2] = static_cast<std::uint8_t>(rgba);
            }
        }
        // Row padding after the w*c converted bytes is zeroed.
        std::memset(out + std::size_t(w) * c, 0, stride - std::size_t(w) * c);
    }
    return image.release();
}

static KvImage* KvReadImagePNGUnguarded(const char* path) {
    detail::FileCloser file(std::fopen(path, "rb"));
    // A file that cannot be opened is reported as not found, with its path in quotes.
    if (file.Get() == nullptr) throw KvException("error \"%s\" not found", path);
    // The file is there: say what is wrong with it rather than that it is missing.
    if (!detail::PngReader::HasSignature(file.Get())) {
        throw KvException("error \"%s\" is not a PNG file", path);
    }
    // The reader is given FitsImage to test the picture's size with.
    detail::PngReader png(file.Get(), path, detail::FitsImage);
    // A failed Read gets the same not-found message as a missing file.
    if (!png.Read(true, true)) throw KvException("error \"%s\" not found", path);
    const int type = png.ColourType();
    // Only the two plain colour types are read; any other type throws with its number.
    if (type != detail::kPngGrey && type != detail::kPngRGB) {
        throw KvException("error color type %d of \"%s\" not supported", type, path);
    }
    const int w = png.Width();
    const int h = png.Height();
    const int c = type == detail::kPngGrey ? 1 : 3;
    const std::size_t used = static_cast<std::size_t>(w) * c;
    // Only 8-bit samples are taken, and each row must be exactly w*c bytes so that one memcpy
    // moves a whole row; a mismatch throws the not-found message.
    if (png.BitDepth() != 8 || png.RowBytes() != used) {
        throw KvException("error \"%s\" not found", path);
    }
    ImageHolder image(new KvImage(path, w, h, c));
    const std::size_t stride = image->GetLineSize();
    for (int y = 0; y < h; ++y) {
        // PNG row y, counted from the top, goes to raster row h-1-y.
        std::uint8_t* out = image->GetRaster() + (h - 1 - y) * stride;
        std::memcpy(out, png.Row(y), used);
        std::memset(out + used, 0, stride - used);
    }
    return image.release();
}

KvImage* KvReadImageJPEG(const char* path) {
    return detail::OutOfMemoryAsKvException(path, [&] { return KvReadImageJPEGUnguarded(path); });
}

KvImage* KvReadImageTIFF(const char* path) {
    return detail::OutOfMemoryAsKvException(path, [&] { return KvReadImageTIFFUnguarded(path); });
}

KvImage* KvReadImagePNG(const char* path) {
    return detail::OutOfMemoryAsKvException(path, [&] { return KvReadImagePNGUnguarded(path); });
}
