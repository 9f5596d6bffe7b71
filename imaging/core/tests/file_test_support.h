// Shared by the image file tests: a temporary folder and whole-file reads and writes (those of
// the services tests), fields of a file's bytes and test pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "imaging/core/image.h"
#include "services/kernel/exception.h"
#include "services/testing/temp_files.h"
#include "services/testing/thrown_message.h"

namespace filetest {

using kvtest::ReadAll;
using kvtest::TempDir;
using kvtest::WriteAll;

inline std::string Fixture(const std::string& name) {
    return std::string(KV_TEST_SOURCE_DIR) + "/data/" + name;
}

// 32-bit little-endian fields of a file's bytes.
inline std::int32_t Int32At(const std::string& bytes, std::size_t offset) {
    std::int32_t v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}
inline void PutInt32At(std::string& bytes, std::size_t offset, std::int32_t v) {
    std::memcpy(bytes.data() + offset, &v, 4);
}

// Every pixel of two images' regions equal, with the same region and channels.
template <class T>
void ExpectSameImage(const QelImage<T>& a, const QelImage<T>& b) {
    ASSERT_EQ(a.GetRoD().Rect(), b.GetRoD().Rect());
    ASSERT_EQ(a.GetCSz(), b.GetCSz());
    const QelRect r = a.GetRoD().Rect();
    if (a.GetRoD().EmptyP()) return;
    for (int c = 0; c < a.GetCSz(); ++c)
        for (int t = r.BeginT; t <= r.EndT; ++t)
            for (int z = r.BeginZ; z <= r.EndZ; ++z)
                for (int y = r.BeginY; y <= r.EndY; ++y)
                    for (int x = r.BeginX; x <= r.EndX; ++x)
                        ASSERT_EQ(a(x, y, z, t, c), b(x, y, z, t, c))
                            << x << "," << y << "," << z << "," << t << "," << c;
}

// A w x h image on the box from (x0, y0) with n channels, pixel values from a formula.
template <class T>
QelImage<T> Pattern(int w, int h, int n, int x0 = 0, int y0 = 0) {
    QelImage<T> image(QelRect{x0, y0, 0, 0, x0 + w - 1, y0 + h - 1, 0, 0}, n,
                      QelUndefinedPixels<T>());
    for (int c = 0; c < n; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image(x0 + x, y0 + y, 0, 0, c) = static_cast<T>((x * 7 + y * 13 + c * 50) % 256);
    return image;
}

}  // namespace filetest
