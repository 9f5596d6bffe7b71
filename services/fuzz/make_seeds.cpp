// Writes seed inputs for the service image fuzz drivers with the library's own writers:
// make_seeds <folder> makes <folder>/<reader>/ with a few files each.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "services/image/kvimage.h"

namespace {

// The pixel loop addresses x from 2 and y from -1, matching the last two constructor arguments, so
// every pixel of the image gets a value. For 13 x 7 the largest value is 12*9 + 6*5 + 2 = 140, and
// pixel (1, 2, 0) gets 19.
KvImage Picture(int w, int h, int c) {
    KvImage image("seed", w, h, c, 2, -1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < c; ++k) image.SetPixel(2 + x, y - 1, k, x * 9 + y * 5 + k);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly one argument, the output folder, is accepted; anything else prints the usage and
    // exits with 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    // One subfolder for each reader the drivers fuzz; create_directories also succeeds when a
    // folder already exists.
    for (const char* reader : {"im", "bmp", "jpeg", "png", "tiff", "stream"})
        std::filesystem::create_directories(root / reader);
    auto at = [&](const char* reader, const std::string& name) {
        return (root / reader / name).string();
    };
    // A one-channel and a three-channel picture, tagged "1" and "3", each written once in every
    // format.
    for (int c : {1, 3}) {
        const std::string tag = std::to_string(c);
        const KvImage image = Picture(13, 7, c);
        image.WriteIm(at("im", "a" + tag + ".im").c_str());
        image.WriteBMP(at("bmp", "a" + tag + ".bmp").c_str());
        image.WriteJpeg(at("jpeg", "a" + tag + ".jpg").c_str(), 80);
        image.WritePNG(at("png", "a" + tag + ".png").c_str());
        image.WriteTiff(at("tiff", "a" + tag + ".tif").c_str());
        // The stream folder gets both forms fuzz_stream.cpp reads: the object's own stream ("o")
        // and the .im stream ("i").
        std::ofstream object(at("stream", "o" + tag), std::ios::binary);
        image.Write(object);
        std::ofstream im(at("stream", "i" + tag), std::ios::binary);
        image.WriteIm(im);
    }
    // A header-less square.
    std::ofstream(at("im", "raw32.ima"), std::ios::binary) << std::string(32 * 32, '\x40');
    return 0;
}
