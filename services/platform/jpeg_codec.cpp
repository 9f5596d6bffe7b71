#include "services/platform/jpeg_codec.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "services/kernel/exception.h"
#include "services/platform/image_file.h"

namespace detail {
namespace {

// The functions that set the jump hold nothing that needs destroying.
struct JpegErrors {
    jpeg_error_mgr manager;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    enum class Kind { Error, Damaged, Scans } kind;  // what the message tells
    bool strict;          // a warning stops decoding (reading); otherwise it is ignored
    std::int64_t blocks;  // 8 x 8 blocks of every component, for the scan budget
};

void KvJPEGErrorExit(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// A warning means the data is damaged (a file that ends early is one): a reader stops at the
// first, before decoding anything more. Nothing is printed.
void KvJPEGMessage(j_common_ptr info, int level) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    if (level >= 0 || !errors->strict) return;
    errors->kind = JpegErrors::Kind::Damaged;
    KvJPEGErrorExit(info);
}

// Each scan of a multi-scan file may visit every block of the picture again, however few
// bytes it takes: a small file of many near-empty scans would keep the decoder busy for
// minutes. A picture may have 32 scans, and more while scans x blocks stay below 2^27.
int AllowedScans(std::int64_t blocks) {
    constexpr std::int64_t MaxBlockVisits = std::int64_t(1) << 27;
    return static_cast<int>(
        std::clamp<std::int64_t>(MaxBlockVisits / std::max<std::int64_t>(blocks, 1), 32, INT_MAX));
}

void KvJPEGProgress(j_common_ptr info) {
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
    errors.manager.error_exit = KvJPEGErrorExit;
    errors.manager.emit_message = KvJPEGMessage;
    errors.progress = {};
    errors.progress.progress_monitor = KvJPEGProgress;
    errors.message[0] = '\0';
    errors.kind = JpegErrors::Kind::Error;
    errors.strict = strict;
    errors.blocks = 0;
}

[[noreturn]] void ThrowJpeg(const JpegErrors& errors, const char* who, const char* path) {
    switch (errors.kind) {
        case JpegErrors::Kind::Damaged:
            throw KvExcepIOError("%s: damaged file %s: %s", who, path, errors.message);
        case JpegErrors::Kind::Scans:
            throw KvExcepIOError("%s: %s has more scans than its picture needs: %s", who, path,
                                 errors.message);
        default:
            throw KvExcepIOError("%s", errors.message);
    }
}

bool Compress(jpeg_compress_struct* cinfo, JpegErrors* errors, int quality,
              const std::function<const std::uint8_t*(int y)>* row, unsigned char** out,
              unsigned long* size) {
    if (setjmp(errors->jump)) return false;
    jpeg_mem_dest(cinfo, out, size);
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW line = const_cast<std::uint8_t*>((*row)(static_cast<int>(cinfo->next_scanline)));
        jpeg_write_scanlines(cinfo, &line, 1);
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

bool StartDecoding(jpeg_decompress_struct* cinfo, JpegErrors* errors) {
    if (setjmp(errors->jump)) return false;
    jpeg_start_decompress(cinfo);
    return true;
}

// Reads the next rows, interleaved, one after another into out.
bool ReadLines(jpeg_decompress_struct* cinfo, JpegErrors* errors, unsigned char* out,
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

// Checks a header just read against the file's length, before the decoder allocates anything
// for the picture, and bounds the decoder's own memory and scans by what the picture needs.
void CheckPicture(jpeg_decompress_struct& cinfo, JpegErrors& errors, const char* who,
                  const char* path) {
    // Huffman-coded data spends at least one bit on every 8 x 8 block of each component of its
    // first scan: sequential data two (the DC difference and the end of block), progressive
    // data one (its first scan must hold the first DC bits only). Arithmetic coding can code a
    // flat stretch in less, but it is held to one bit per block too: otherwise a file of a few
    // hundred bytes makes a picture of gigabytes, indistinguishable from a real one.
    if (cinfo.progressive_mode && (cinfo.Ss != 0 || cinfo.Ah != 0))
        throw KvExcepIOError("%s: damaged file %s: the first scan holds no DC coefficients", who,
                             path);
    std::int64_t scanBlocks = 0;
    for (int i = 0; i < cinfo.comps_in_scan; ++i)
        scanBlocks += std::int64_t(cinfo.cur_comp_info[i]->width_in_blocks) *
                      cinfo.cur_comp_info[i]->height_in_blocks;
    const std::int64_t bits = scanBlocks * (cinfo.progressive_mode || cinfo.arith_code ? 1 : 2);
    const std::int64_t size = FileSize(path);
    if (size >= 0 && bits > 8 * size)
        throw KvExcepIOError("%s: %u x %u picture larger than the file %s holds", who,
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

}  // namespace

std::string EncodeJpeg(int w, int h, int channels, int quality, bool bgr,
                       const std::function<const std::uint8_t*(int y)>& row) {
    JpegErrors errors;
    SetUp(errors, false);
    jpeg_compress_struct cinfo;
    cinfo.err = &errors.manager;
    jpeg_create_compress(&cinfo);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = channels;
    cinfo.in_color_space = channels == 1 ? JCS_GRAYSCALE : bgr ? JCS_EXT_BGR : JCS_RGB;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool done = Compress(&cinfo, &errors, quality, &row, &out, &size);
    jpeg_destroy_compress(&cinfo);
    std::string bytes;
    if (done) bytes.assign(reinterpret_cast<const char*>(out), size);
    std::free(out);
    if (!done) throw KvExcepIOError("%s", errors.message);
    return bytes;
}

// ---- JpegRows

JpegRows::JpegRows(int w, int h, int channels)
    : m_Width(w), m_Height(h), m_Channels(channels), m_PieceRows(1) {}
JpegRows::JpegRows(JpegRows&&) noexcept = default;
JpegRows& JpegRows::operator=(JpegRows&&) noexcept = default;
JpegRows::~JpegRows() = default;

void JpegRows::Drain(const std::function<void(int y, const std::uint8_t* row)>& take) {
    const std::size_t stride = std::size_t(m_Width) * m_Channels;
    for (std::size_t p = 0; p < m_Pieces.size(); ++p) {
        const int first = static_cast<int>(p) * m_PieceRows;
        const int rows = std::min(m_PieceRows, m_Height - first);
        for (int i = 0; i < rows; ++i) take(first + i, m_Pieces[p].get() + stride * i);
        m_Pieces[p].reset();
    }
}

// ---- JpegDecoder

struct JpegDecoder::State {
    JpegErrors errors;
    jpeg_decompress_struct cinfo;
};

JpegDecoder::JpegDecoder(std::FILE* file, const char* path, const char* who)
    : m_State(std::make_unique<State>()), m_Path(path), m_Who(who) {
    SetUp(m_State->errors, true);
    m_State->cinfo.err = &m_State->errors.manager;
    jpeg_create_decompress(&m_State->cinfo);
    if (!ReadHeader(&m_State->cinfo, &m_State->errors, file)) {
        jpeg_destroy_decompress(&m_State->cinfo);
        ThrowJpeg(m_State->errors, m_Who, m_Path);
    }
}

JpegDecoder::~JpegDecoder() {
    jpeg_destroy_decompress(&m_State->cinfo);
}

unsigned JpegDecoder::Width() const {
    return m_State->cinfo.image_width;
}
unsigned JpegDecoder::Height() const {
    return m_State->cinfo.image_height;
}
int JpegDecoder::Components() const {
    return m_State->cinfo.num_components;
}

int JpegDecoder::Start(bool bgr) {
    jpeg_decompress_struct& cinfo = m_State->cinfo;
    CheckPicture(cinfo, m_State->errors, m_Who, m_Path);
    if (bgr && cinfo.out_color_space == JCS_RGB) cinfo.out_color_space = JCS_EXT_BGR;
    if (!StartDecoding(&cinfo, &m_State->errors)) ThrowJpeg(m_State->errors, m_Who, m_Path);
    return cinfo.output_components;
}

JpegRows JpegDecoder::ReadRows() {
    jpeg_decompress_struct& cinfo = m_State->cinfo;
    const int w = static_cast<int>(cinfo.output_width);
    const int h = static_cast<int>(cinfo.output_height);
    JpegRows rows(w, h, cinfo.output_components);
    const std::size_t stride = std::size_t(w) * cinfo.output_components;
    rows.m_PieceRows = static_cast<int>(
        std::clamp<std::size_t>((std::size_t(16) << 20) / std::max<std::size_t>(stride, 1), 1,
                                static_cast<std::size_t>(std::max(h, 1))));
    for (int y = 0; y < h; y += rows.m_PieceRows) {
        const int n = std::min(rows.m_PieceRows, h - y);
        rows.m_Pieces.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(stride * n));
        if (!ReadLines(&cinfo, &m_State->errors, rows.m_Pieces.back().get(), n))
            ThrowJpeg(m_State->errors, m_Who, m_Path);
    }
    if (!Finish(&cinfo, &m_State->errors)) ThrowJpeg(m_State->errors, m_Who, m_Path);
    return rows;
}

}  // namespace detail
