// Shared by the service image tests: images from literal pixel values, pixels read back, and the
// user-interface language set for one test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "services/image/kvimage.h"
#include "services/kernel/language.h"
#include "services/testing/thrown_message.h"

namespace kvtest {

struct ImageDeleter {
    void operator()(KvImage* image) const { delete image; }
};
using ImagePtr = std::unique_ptr<KvImage, ImageDeleter>;

// A w x h image with c channels whose pixel bytes, top row first, each pixel's channels in
// raster order (blue, green, red for colour), are the values given. Padding bytes are 0xEE, so
// a test sees any that leak into pixels.
inline ImagePtr MakeImage(int w, int h, int c, const std::vector<int>& values, int ox = 0,
                          int oy = 0, const char* name = "test") {
    ImagePtr image(new KvImage(name, w, h, c, ox, oy));
    std::fill_n(image->GetRaster(), image->GetRasterSize(), 0xEE);
    EXPECT_EQ(values.size(), static_cast<std::size_t>(w) * h * c);
    std::size_t i = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < c; ++k) image->SetPixel(ox + x, oy + y, k, values.at(i++));
    return image;
}

// The pixel bytes of an image in the order MakeImage takes them.
inline std::vector<int> Pixels(const KvImage& image) {
    std::vector<int> values;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            for (int k = 0; k < image.GetCha(); ++k)
                values.push_back(image.GetPixel(image.GetOrigenX() + x, image.GetOrigenY() + y, k));
    return values;
}

// Makes the calling thread use the language for its texts, for the lifetime of the object.
class ScopedLanguage {
public:
    explicit ScopedLanguage(std::uint32_t language) : m_Saved(KvMultiLanguage::m_ActiveLanguage) {
        KvMultiLanguage::m_ActiveLanguage = language;
        KvMultiLanguage::ActivateLanguage();
    }
    ~ScopedLanguage() {
        // The thread goes back to the saved language, or to English when none was chosen.
        KvMultiLanguage::m_ActiveLanguage = m_Saved != 0xFFFFFFFFu ? m_Saved : KV_LANG_ENGLISH;
        KvMultiLanguage::ActivateLanguage();
        KvMultiLanguage::m_ActiveLanguage = m_Saved;
    }
    ScopedLanguage(const ScopedLanguage&) = delete;
    ScopedLanguage& operator=(const ScopedLanguage&) = delete;

private:
    std::uint32_t m_Saved;
};

}  // namespace kvtest
