// Inputs found by the fuzz drivers (services/fuzz/): each reader either reads them or refuses
// them with a KvException.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "services/image/kvimage.h"
#include "services/image/tests/kvimage_support.h"
#include "services/kernel/exception.h"
#include "services/platform/box.h"

using namespace kvtest;

namespace {

std::string Fixture(const std::string& name) {
    return std::string(KV_TEST_SOURCE_DIR) + "/data/" + name;
}

TEST(KvImageFiles, FuzzInputsAreReadOrRefused) {
    KvRecordingBoxHandler boxes;
    const struct {
        const char* folder;
        KvImage* (*read)(const std::string& path);
    } readers[] = {
        {"im", [](const std::string& p) { return KvReadImageIm(p.c_str()); }},
        {"bmp", [](const std::string& p) { return KvReadImageBMP(p.c_str()); }},
        {"jpeg", [](const std::string& p) { return KvReadImageJPEG(p.c_str()); }},
        {"png", [](const std::string& p) { return KvReadImagePNG(p.c_str()); }},
        {"tiff", [](const std::string& p) { return KvReadImageTIFF(p.c_str()); }},
        {"stream",
         [](const std::string& p) {
             std::ifstream in(p, std::ios::binary);
             return KvReadImage(in);
         }},
        {"stream",
         [](const std::string& p) {
             std::ifstream in(p, std::ios::binary);
             return KvReadImageIm(in);
         }},
    };
    int inputs = 0;
    for (const auto& r : readers)
        for (const auto& entry : std::filesystem::directory_iterator(Fixture("fuzz/") + r.folder)) {
            ++inputs;
            try {
                const ImagePtr image(r.read(entry.path().string()));
            } catch (const KvException&) {
            }
        }
    EXPECT_GT(inputs, 100);
}

// A 364-byte progressive arithmetic-coded JPEG whose header says 32781 x 56839: the decoder
// would take 3.7 GB for its coefficients before reading any data. Arithmetic-coded data is held
// to a bit per block like the rest.
TEST(KvImageCodecs, ArithmeticCodedPicturesAreBoundedByTheirFile) {
    const std::string bomb = Fixture("fuzz/jpeg/arith_progressive_32781x56839.jpg");
    EXPECT_EQ(ThrownMessage([&] { KvReadImageJPEG(bomb.c_str()); }),
              "KvReadImageJPEG: 32781 x 56839 picture larger than the file " + bomb + " holds");
}

// A 264-byte fax-coded TIFF of 26113 x 8 pixels with 15361 samples each: 401 MB that its codes
// could really make, decoded in buffers of up to 802 MB. Codes without a bound of their own are
// held to a bound by the file before anything is decoded.
TEST(KvImageCodecs, TiffCodesWithoutABoundAreBoundedByTheirFile) {
    const std::string bomb = Fixture("fuzz/tiff/b8599c7d8354a9ee4b70915fbcd8f38738ea1376");
    EXPECT_EQ(ThrownMessage([&] { KvReadImageTIFF(bomb.c_str()); }),
              "TIFF Error: " + bomb + " holds less data than its 26113 x 8 picture needs");
}

}  // namespace
