// Helpers shared by the KvImage file sources (not part of the interface).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class KvImage;

namespace detail {

// The extension of the path's last component ("/" or "\" separated), dot included, in lower
// case; empty when it has none.
std::string ImageExtension(const char* path);

// Refuses, before anything is written, an image whose channel count is neither 1 nor 3.
void CheckWritable(const KvImage& image, const char* writer);

// Replaces the file at path with the bytes; KvExcepIOError with string-table entry 22 when the
// file cannot be written (an existing one is then untouched).
void SaveImageFile(const char* path, const std::string& bytes);
// The same for a header followed by a block of bytes.
void SaveImageFile(const char* path, const std::string& header, const void* data, std::size_t size);

// Whether a w x h image of c channels can be made: sizes not negative and a raster an int counts.
bool FitsImage(std::int64_t w, std::int64_t h, std::int64_t c);

// An image that a reader releases when it fails before handing it over.
struct ReleaseImage {
    void operator()(KvImage* image) const;
};
using ImageHolder = std::unique_ptr<KvImage, ReleaseImage>;

}  // namespace detail
