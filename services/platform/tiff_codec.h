// TIFF glue over libtiff for both libraries' readers and writers (service images and the image
// library's files).
//
// libtiff's errors are collected per file handle (TIFFOpenExt with handlers of the handle's own,
// never process-wide ones) and thrown as "TIFF Error: <module> <text>" once the call that met
// them returns; warnings are ignored. A reader checks that the file's data can really hold the
// picture before anything is allocated for it.
#pragma once

#include <cstdint>
#include <string>

#include <tiffio.h>

namespace detail {

// The first error libtiff reported on one handle.
struct TiffErrors {
    char module[64] = "";
    char message[256] = "";
    bool failed = false;
};

[[noreturn]] void ThrowTiff(const TiffErrors& errors);

// Opens a file (or, with fd >= 0, that descriptor, which the handle then owns) with the
// handlers above; no single buffer of libtiff's may exceed what an int counts. Null when it
// cannot be opened.
TIFF* OpenTiff(const char* path, const char* mode, TiffErrors& errors, int fd = -1);

// Closes a handle on leaving the scope.
struct TiffCloser {
    TIFF* tif;
    ~TiffCloser() {
        if (tif) TIFFClose(tif);
    }
};

// A TIFF being written into memory; the caller saves its bytes once it is complete. Errors
// throw "TIFF Error: ..." (KvExcepIOError); a handle that cannot be made throws
// "Error opening TIFF <path>".
class MemoryTiff {
public:
    explicit MemoryTiff(const char* path);
    MemoryTiff(const MemoryTiff&) = delete;
    MemoryTiff& operator=(const MemoryTiff&) = delete;
    ~MemoryTiff();
    TIFF* Get() const { return m_Tif; }
    // Throws the handle's error, or a plain write failure, when ok is false or libtiff failed.
    void Check(bool ok) const;
    // Flushes and closes the file and returns its bytes.
    std::string Finish();

private:
    [[noreturn]] void ThrowWrite() const;

    const char* m_Path;
    int m_Fd = -1;
    TIFF* m_Tif = nullptr;
    TiffErrors m_Errors;
};

// The tags of a w x h picture of n samples per pixel: bits per sample, sample format and planar
// configuration as given; minimum-is-black for one sample, RGB otherwise; LZW; no resolution
// unit; top-left orientation.
void SetTiffTags(TIFF* tif, std::uint32_t w, std::uint32_t h, int n, int bits, int format,
                 int planar);

// Refuses (KvExcepIOError) a w x h picture that the file's data cannot really hold, before
// anything is allocated for it: a compression with a greatest expansion is measured against
// the strips' byte counts (never more than the file); any other is decoded once on a handle of
// its own, into a buffer that grows only as data really decodes.
void CheckTiffAgainstFile(TIFF* tif, const TiffErrors& errors, const char* path, std::uint32_t w,
                          std::uint32_t h);

// Renders the picture as w x h RGBA words (red in the low byte), rows from the picture's bottom.
// False when libtiff cannot render it; its error, if it told one, is in errors.
bool ReadTiffRGBA(TIFF* tif, const TiffErrors& errors, std::uint32_t w, std::uint32_t h,
                  std::uint32_t* words);

}  // namespace detail
