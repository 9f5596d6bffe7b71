// Inputs found by the fuzz drivers (imaging/core/fuzz/): each reader either reads them or
// refuses them with a KvException.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "imaging/core/file_bmp.h"
#include "imaging/core/file_jpeg.h"
#include "imaging/core/file_png.h"
#include "imaging/core/file_qlm.h"
#include "imaging/core/file_text.h"
#include "imaging/core/file_tiff.h"
#include "imaging/core/tests/file_test_support.h"
#include "services/platform/box.h"

using namespace filetest;

namespace {

// A captureless lambda converts to a plain function pointer, so each reader is wrapped to drop its
// result. The "tiff" folder is listed twice, so both TIFF readers see the same inputs.
TEST(QelImageFiles, FuzzInputsAreReadOrRefused) {
    KvRecordingBoxHandler boxes;
    const struct {
        const char* folder;
        void (*read)(const char* path);
    } readers[] = {
        {"bmp", [](const char* p) { QelReadBMP(p); }},
        {"jpeg", [](const char* p) { QelReadJPEG(p); }},
        {"png", [](const char* p) { QelReadPNG(p); }},
        {"text", [](const char* p) { QelReadTxtImage(p); }},
        {"tiff", [](const char* p) { QelReadTIFF(p); }},
        {"tiff", [](const char* p) { QelReadByteTIFF(p); }},
        {"qlm",
         [](const char* p) {
             // A QLM input may hold several images back to back, so reading goes on until the next
             // byte is end of file. A refusal ends that file through the catch below.
             std::ifstream in(p, std::ios::binary);
             while (in.peek() != std::char_traits<char>::eof()) QelReadQLM(in);
         }},
    };
    // Whatever the readers print is captured here and dropped after the loop.
    testing::internal::CaptureStdout();
    int inputs = 0;
    for (const auto& r : readers)
        for (const auto& entry : std::filesystem::directory_iterator(Fixture("fuzz/") + r.folder)) {
            ++inputs;
            // Only a KvException counts as a refusal; any other exception fails the test.
            try {
                r.read(entry.path().c_str());
            } catch (const KvException&) {
            }
        }
    testing::internal::GetCapturedStdout();
    // The count keeps a missing or emptied fixture folder from passing unnoticed.
    EXPECT_GT(inputs, 100);
}

}  // namespace
