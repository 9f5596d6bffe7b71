// Writes seed inputs for the fuzz drivers with the library's own writers:
// make_seeds <folder> makes <folder>/<reader>/ with a few files each.
#include <cstdio>
#include <filesystem>
#include <string>

#include "imaging/core/file_bmp.h"
#include "imaging/core/file_eps.h"
#include "imaging/core/file_jpeg.h"
#include "imaging/core/file_png.h"
#include "imaging/core/file_qlm.h"
#include "imaging/core/file_text.h"
#include "imaging/core/file_tiff.h"

namespace {

// Pixel value is x*9 + y*5 + c cast to T. In a 13 x 7 picture of three channels, the last pixel of
// channel 2 is 12*9 + 6*5 + 2 = 140. For bool, every pixel but (0,0) of channel 0 is true.
template <class T>
QelImage<T> Picture(int w, int h, int n) {
    QelImage<T> image(QelRect{0, 0, 0, 0, w - 1, h - 1, 0, 0}, n, QelUndefinedPixels<T>());
    for (int c = 0; c < n; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) image(x, y, 0, 0, c) = static_cast<T>(x * 9 + y * 5 + c);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    // A wrong argument count prints the usage and exits with 2, without creating anything.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    // One folder per reader, named as the drivers' seed folders; existing folders are kept.
    for (const char* reader : {"qlm", "text", "bmp", "jpeg", "png", "tiff"})
        std::filesystem::create_directories(root / reader);
    auto at = [&](const char* reader, const std::string& name) {
        return (root / reader / name).string();
    };
    // Each format that takes them gets a one-channel and a three-channel seed, tagged 1 and 3 in
    // the file names.
    for (int n : {1, 3}) {
        const std::string tag = std::to_string(n);
        const QelImage<QelByte> image = Picture<QelByte>(13, 7, n);
        QelWriteBMP(image, at("bmp", "a" + tag + ".bmp").c_str());
        QelWriteJPEG(image, at("jpeg", "a" + tag + ".jpg").c_str(), 80);
        QelWritePNG(image, at("png", "a" + tag + ".png").c_str());
        QelWriteByteTIFF(image, at("tiff", "b" + tag + ".tif").c_str());
        QelWriteTIFF(Picture<QelShort>(5, 4, n), at("tiff", "s" + tag + ".tif").c_str());
        QelWriteTIFF(Picture<QelReal>(5, 4, n), at("tiff", "d" + tag + ".tif").c_str());
        // The region-only form of a long picture, and one channel of the byte picture in the whole
        // form, give the .qlm reader both forms.
        QelWriteQLM(Picture<QelLong>(4, 3, n), at("qlm", "l" + tag + ".qlm").c_str(), false);
        QelWriteQLM(image.Channel(n - 1), at("qlm", "c" + tag + ".qlm").c_str(), true);
    }
    // PNG also gets two- and four-channel seeds.
    QelWritePNG(Picture<QelByte>(6, 4, 2), at("png", "a2.png").c_str());
    QelWritePNG(Picture<QelByte>(6, 4, 4), at("png", "a4.png").c_str());
    // A bool picture exercises the TIFF writer's bool path.
    QelWriteTIFF(Picture<QelBool>(9, 2, 1), at("tiff", "bool.tif").c_str());
    // The text writer takes only one channel of doubles.
    QelWriteTxtImage(Picture<QelReal>(4, 3, 1), at("text", "a.txt").c_str());
    return 0;
}
