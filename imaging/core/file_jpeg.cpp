#include "imaging/core/file_jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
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
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    char warning[JMSG_LENGTH_MAX];
};

void QelJPEGErrorExit(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// A warning means the data was damaged (a file that ends early is one): keep the first.
void QelJPEGMessage(j_common_ptr info, int level) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    if (level < 0 && errors->warning[0] == '\0')
        (*info->err->format_message)(info, errors->warning);
}

void SetUp(JpegErrors& errors) {
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = QelJPEGErrorExit;
    errors.manager.emit_message = QelJPEGMessage;
    errors.message[0] = errors.warning[0] = '\0';
}

[[noreturn]] void ThrowJpeg(const JpegErrors& errors) {
    std::cout << "ERROR JPEG" << errors.message << std::endl;
    throw KvExcepIOError("%s", errors.message);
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

bool ReadRows(jpeg_decompress_struct* cinfo, JpegErrors* errors, unsigned char* pixels) {
    if (setjmp(errors->jump)) return false;
    const std::size_t stride = std::size_t(cinfo->output_width) * cinfo->output_components;
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = pixels + stride * cinfo->output_scanline;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    return true;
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
    SetUp(errors);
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
    if (!done) ThrowJpeg(errors);
    if (!saved) throw KvExcepIOError("No se ha podido escribir la imagen %s", path);
}

QelImage<QelByte> QelReadJPEG(const char* path) {
    detail::FileCloser file(std::fopen(path, "rb"));
    if (!file.Get()) throw KvExcepNotFound("Error opening %s", path);
    JpegErrors errors;
    SetUp(errors);
    jpeg_decompress_struct cinfo;
    cinfo.err = &errors.manager;
    jpeg_create_decompress(&cinfo);
    struct Destroy {
        jpeg_decompress_struct* cinfo;
        ~Destroy() { jpeg_destroy_decompress(cinfo); }
    } destroy{&cinfo};
    try {
        if (!ReadHeader(&cinfo, &errors, file.Get())) ThrowJpeg(errors);
        // The decoder's buffers grow with the picture: refuse sizes beyond an image first.
        if (!detail::FitsRaster(cinfo.image_width, cinfo.image_height, 1, 1, cinfo.num_components))
            throw KvExcepIOError("ReadJPEG: %u x %u picture too large in %s", cinfo.image_width,
                                 cinfo.image_height, path);
        // Huffman-coded sequential data spends at least two bits on every 8 x 8 block of its
        // fullest component (the DC difference and the end of block): a picture the file
        // cannot hold is refused before the decoder allocates for it. Progressive and
        // arithmetic-coded data have no such floor.
        const std::int64_t blocks = (std::int64_t(cinfo.image_width) + 7) / 8 *
                                    ((std::int64_t(cinfo.image_height) + 7) / 8);
        const std::int64_t size = detail::FileSize(path);
        if (!cinfo.progressive_mode && !cinfo.arith_code && size >= 0 && blocks > 4 * size)
            throw KvExcepIOError("ReadJPEG: %u x %u picture larger than the file %s holds",
                                 cinfo.image_width, cinfo.image_height, path);
        if (!Start(&cinfo, &errors)) ThrowJpeg(errors);
        const int n = cinfo.output_components;
        if (n != 1 && n != 3) throw KvException("ReadJPEG: Número de canales erroneo");
        const int w = static_cast<int>(cinfo.output_width),
                  h = static_cast<int>(cinfo.output_height);
        std::vector<unsigned char> pixels(std::size_t(w) * h * n);
        if (!ReadRows(&cinfo, &errors, pixels.data())) ThrowJpeg(errors);
        if (errors.warning[0])
            throw KvExcepIOError("ReadJPEG: damaged file %s: %s", path, errors.warning);
        QelImage<QelByte> image(QelRect{0, 0, 0, 0, w - 1, h - 1, 0, 0}, n,
                                static_cast<const QelByte*>(nullptr));
        auto* data = static_cast<unsigned char*>(image.GetData());
        const std::size_t planeSz = std::size_t(w) * h;
        for (std::size_t i = 0; i < planeSz; ++i)
            for (int c = 0; c < n; ++c) data[c * planeSz + i] = pixels[i * n + c];
        return image;
    } catch (const KvException&) {
        throw;
    } catch (...) {
        KvMessageBox("ERROR en JPEG", 0);
        throw;
    }
}
