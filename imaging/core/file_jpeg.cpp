#include "imaging/core/file_jpeg.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>

#include "imaging/core/file_common.h"
#include "imaging/core/sweep.h"
#include "services/exception.h"

namespace {

// libjpeg calls back into C code only, so its errors may not throw: the error exit jumps back
// to the frame that called libjpeg, and that frame's caller throws. The functions that set the
// jump hold nothing that needs destroying.
struct JpegErrors {
    jpeg_error_mgr manager;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    enum class Kind { Error, Damaged, Scans } kind;  // what the message tells
    bool strict;          // a warning stops decoding (reading); otherwise it is ignored
    std::int64_t blocks;  // 8 x 8 blocks of every component, for the scan budget
};

void QelJPEGErrorExit(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// A warning means the data is damaged (a file that ends early is one): a reader stops at the
// first, before decoding anything more. Nothing is printed.
void QelJPEGMessage(j_common_ptr info, int level) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    if (level >= 0 || !errors->strict) return;
    errors->kind = JpegErrors::Kind::Damaged;
    QelJPEGErrorExit(info);
}

// Each scan of a multi-scan file may visit every block of the picture again, however few
// bytes it takes: a small file of many near-empty scans would keep the decoder busy for
// minutes. A picture may have 32 scans, and more while scans x blocks stay below 2^27.
int AllowedScans(std::int64_t blocks) {
    constexpr std::int64_t MaxBlockVisits = std::int64_t(1) << 27;
    return static_cast<int>(
        std::clamp<std::int64_t>(MaxBlockVisits / std::max<std::int64_t>(blocks, 1), 32, INT_MAX));
}

void QelJPEGProgress(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    const int scans = reinterpret_cast<j_decompress_ptr>(info)->input_scan_number;
    if (scans > AllowedScans(errors->blocks)) {
        std::snprintf(errors->message, sizeof errors->message, "%d scans over %lld blocks", scans,
                      static_cast<long long>(errors->blocks));
        errors->kind = JpegErrors::Kind::Scans;
        std::longjmp(errors->jump, 1);
    }
}

void SetUp(JpegErrors& errors, bool strict) {
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = QelJPEGErrorExit;
    errors.manager.emit_message = QelJPEGMessage;
    errors.progress = {};
    errors.progress.progress_monitor = QelJPEGProgress;
    errors.message[0] = '\0';
    errors.kind = JpegErrors::Kind::Error;
    errors.strict = strict;
    errors.blocks = 0;
}

[[noreturn]] void ThrowJpeg(const JpegErrors& errors, const char* path) {
    switch (errors.kind) {
        case JpegErrors::Kind::Damaged:
            throw KvExcepIOError("ReadJPEG: damaged file %s: %s", path, errors.message);
        case JpegErrors::Kind::Scans:
            throw KvExcepIOError("ReadJPEG: %s has more scans than its picture needs: %s", path,
                                 errors.message);
        default:
            throw KvExcepIOError("%s", errors.message);
    }
}

bool Compress(jpeg_compress_struct* cinfo, JpegErrors* errors, const unsigned char* pixels,
              int quality, unsigned char** out, unsigned long* size) {
    if (setjmp(errors->jump)) return false;
    jpeg_mem_dest(cinfo, out, size);
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    const std::size_t stride = std::size_t(cinfo->image_width) * cinfo->input_components;
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = const_cast<unsigned char*>(pixels) + stride * cinfo->next_scanline;
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

bool ReadHeader(jpeg_decompress_struct* cinfo, JpegErrors* errors, std::FILE* file) {
    if (setjmp(errors->jump)) return false;
    jpeg_stdio_src(cinfo, file);
    jpeg_read_header(cinfo, TRUE);
    return true;
}

bool Start(jpeg_decompress_struct* cinfo, JpegErrors* errors) {
    if (setjmp(errors->jump)) return false;
    jpeg_start_decompress(cinfo);
    return true;
}

// Reads the next rows, interleaved, one after another into out.
bool ReadRows(jpeg_decompress_struct* cinfo, JpegErrors* errors, unsigned char* out,
              JDIMENSION rows) {
    if (setjmp(errors->jump)) return false;
    const std::size_t stride = std::size_t(cinfo->output_width) * cinfo->output_components;
    for (JDIMENSION i = 0; i < rows; ++i) {
        JSAMPROW row = out + stride * i;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    return true;
}

bool Finish(jpeg_decompress_struct* cinfo, JpegErrors* errors) {
    if (setjmp(errors->jump)) return false;
    jpeg_finish_decompress(cinfo);
    return true;
}

// 8 x 8 blocks of one component, as the decoder stores them (whole MCUs).
std::int64_t StoredBlocks(const jpeg_component_info& c) {
    const auto roundUp = [](std::int64_t v, std::int64_t m) {
        return m > 0 ? (v + m - 1) / m * m : v;
    };
    return roundUp(c.width_in_blocks, c.h_samp_factor) *
           roundUp(c.height_in_blocks, c.v_samp_factor);
}

// Checks a header just read against the raster limit and against the file's length, before
// the decoder allocates anything for the picture, and bounds the decoder's own memory and
// scans by what the picture needs.
void CheckPicture(jpeg_decompress_struct& cinfo, JpegErrors& errors, const char* path) {
    // The decoder's buffers grow with the picture: refuse sizes beyond an image first.
    if (!detail::FitsRaster(cinfo.image_width, cinfo.image_height, 1, 1, cinfo.num_components))
        throw KvExcepIOError("ReadJPEG: %u x %u picture too large in %s", cinfo.image_width,
                             cinfo.image_height, path);
    // Huffman-coded data spends at least one bit on every 8 x 8 block of each component of its
    // first scan: sequential data two (the DC difference and the end of block), progressive
    // data one (its first scan must hold the first DC bits only). Arithmetic coding can code a
    // flat stretch in less, but it is held to one bit per block too: otherwise a file of a few
    // hundred bytes makes a picture of gigabytes, indistinguishable from a real one.
    if (cinfo.progressive_mode && (cinfo.Ss != 0 || cinfo.Ah != 0))
        throw KvExcepIOError("ReadJPEG: damaged file %s: the first scan holds no DC coefficients",
                             path);
    std::int64_t scanBlocks = 0;
    for (int i = 0; i < cinfo.comps_in_scan; ++i)
        scanBlocks += std::int64_t(cinfo.cur_comp_info[i]->width_in_blocks) *
                      cinfo.cur_comp_info[i]->height_in_blocks;
    const std::int64_t bits = scanBlocks * (cinfo.progressive_mode || cinfo.arith_code ? 1 : 2);
    const std::int64_t size = detail::FileSize(path);
    if (size >= 0 && bits > 8 * size)
        throw KvExcepIOError("ReadJPEG: %u x %u picture larger than the file %s holds",
                             cinfo.image_width, cinfo.image_height, path);
    // A file of several scans is decoded into coefficients of the whole picture: libjpeg may
    // take that much and some rows and tables more, never the rest of the machine.
    std::int64_t coefficients = 0;
    errors.blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        errors.blocks += StoredBlocks(cinfo.comp_info[c]);
        coefficients += StoredBlocks(cinfo.comp_info[c]) * std::int64_t(sizeof(JBLOCK));
    }
    constexpr std::int64_t Margin = std::int64_t(64) << 20;
    cinfo.mem->max_memory_to_use =
        static_cast<long>((jpeg_has_multiple_scans(&cinfo) ? coefficients : 0) + Margin);
    cinfo.progress = &errors.progress;
}

// Interleaved rows (channel 0, 1, 2 of each pixel) of a flat image, top row first.
std::vector<unsigned char> Interleave(const QelImage<QelByte>& image) {
    const QelRoDRef& rod = image.GetRoD();
    const int n = image.GetCSz();
    std::vector<unsigned char> pixels(std::size_t(rod.RoDXSz()) * rod.RoDYSz() * n);
    const QelImage<QelByte> first = image.Channel(0);
    const std::int64_t planeSz = first.GetRaster().GetChannelSz();
    unsigned char* out = pixels.data();
    for (QelGenericSweep1 sweep(rod, first.GetRaster()); sweep.GetStart1(); sweep.Next()) {
        const auto* p = static_cast<const QelByte*>(sweep.GetStart1());
        const std::ptrdiff_t count = QelRunPixels<QelByte>(p, sweep.GetEnd1());
        for (std::ptrdiff_t i = 0; i < count; ++i)
            for (int c = 0; c < n; ++c) *out++ = p[i + c * planeSz];
    }
    return pixels;
}

}  // namespace

void QelWriteJPEG(const QelImage<QelByte>& image, const char* path, int quality) {
    detail::CheckFlatImage(image, "JPEG");
    const std::vector<unsigned char> pixels = Interleave(image);
    JpegErrors errors;
    SetUp(errors, false);
    jpeg_compress_struct cinfo;
    cinfo.err = &errors.manager;
    jpeg_create_compress(&cinfo);
    cinfo.image_width = image.GetRoD().RoDXSz();
    cinfo.image_height = image.GetRoD().RoDYSz();
    cinfo.input_components = image.GetCSz();
    cinfo.in_color_space = image.GetCSz() == 1 ? JCS_GRAYSCALE : JCS_RGB;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool done = Compress(&cinfo, &errors, pixels.data(), quality, &out, &size);
    jpeg_destroy_compress(&cinfo);
    const bool saved = done && detail::SaveFile(path, out, size);
    std::free(out);
    if (!done) ThrowJpeg(errors, path);
    if (!saved) throw KvExcepIOError("No se ha podido escribir la imagen %s", path);
}

QelImage<QelByte> QelReadJPEG(const char* path) {
    detail::FileCloser file(std::fopen(path, "rb"));
    if (!file.Get()) throw KvExcepNotFound("Error opening %s", path);
    JpegErrors errors;
    SetUp(errors, true);
    jpeg_decompress_struct cinfo;
    cinfo.err = &errors.manager;
    jpeg_create_decompress(&cinfo);
    struct Destroy {
        jpeg_decompress_struct* cinfo;
        ~Destroy() { jpeg_destroy_decompress(cinfo); }
    } destroy{&cinfo};
    try {
        if (!ReadHeader(&cinfo, &errors, file.Get())) ThrowJpeg(errors, path);
        CheckPicture(cinfo, errors, path);
        if (!Start(&cinfo, &errors)) ThrowJpeg(errors, path);
        const int n = cinfo.output_components;
        if (n != 1 && n != 3) throw KvException("ReadJPEG: Número de canales erroneo");
        const int w = static_cast<int>(cinfo.output_width),
                  h = static_cast<int>(cinfo.output_height);
        // Rows are kept in pieces as they decode, so that memory grows only with data that
        // really decoded; the image is made once every row has.
        const std::size_t stride = std::size_t(w) * n;
        const int pieceRows = static_cast<int>(std::clamp<std::size_t>(
            (std::size_t(16) << 20) / stride, 1, static_cast<std::size_t>(h)));
        std::vector<std::unique_ptr<unsigned char[]>> pieces;
        for (int y = 0; y < h; y += pieceRows) {
            const int rows = std::min(pieceRows, h - y);
            pieces.push_back(std::make_unique_for_overwrite<unsigned char[]>(stride * rows));
            if (!ReadRows(&cinfo, &errors, pieces.back().get(), rows)) ThrowJpeg(errors, path);
        }
        if (!Finish(&cinfo, &errors)) ThrowJpeg(errors, path);
        QelImage<QelByte> image(QelRect{0, 0, 0, 0, w - 1, h - 1, 0, 0}, n,
                                QelUndefinedPixels<QelByte>());
        auto* data = static_cast<unsigned char*>(image.GetData());
        const std::size_t planeSz = std::size_t(w) * h;
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            const std::size_t first = p * pieceRows * std::size_t(w);
            const std::size_t count =
                std::min<std::size_t>(pieceRows * std::size_t(w), planeSz - first);
            const unsigned char* from = pieces[p].get();
            if (n == 1)
                std::memcpy(data + first, from, count);
            else
                for (std::size_t i = 0; i < count; ++i)
                    for (int c = 0; c < n; ++c) data[c * planeSz + first + i] = from[i * n + c];
            pieces[p].reset();
        }
        return image;
    } catch (const KvException&) {
        throw;
    } catch (...) {
        KvMessageBox("ERROR en JPEG", 0);
        throw;
    }
}
