// first: reads a picture, makes it grey, thresholds it and counts its regions.
//     first [picture.png]    (or .jpg, .bmp, .tif, .qlm; writes mask.png)
#include <cstdio>

#include "imaging/qelk.h"     // the image library: images and every operation
#include "services/kvbase.h"  // the services, KvException among them

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "picture.png";
    try {
        // A colour picture comes with three channels (R, G, B), a grey one with one. A PNG with
        // transparency has an alpha channel more: four (R, G, B, A), or two (grey, A).
        QelImage<QelByte> picture = QelReadImage(path);
        const int channels = picture.GetCSz();
        // Alpha says how opaque a pixel is, not how bright: keep the channels before it.
        if (channels == 2 || channels == 4) picture = picture.Channels(0, channels - 2);
        if (picture.GetCSz() != 1 && picture.GetCSz() != 3)
            throw KvException("%s has %d channels; grey or colour pictures have 1 to 4", path,
                              channels);
        // Histograms and thresholds take every channel there is: make the picture grey first.
        const QelImage<QelByte> grey = QelColorToBW(picture);
        // A plain number such as 0 does not say which pixel type is meant: name it.
        const QelImage<QelLong> histogram = QelHistogram(grey, 256, QelByte{0}, QelByte{255});
        const int level = QelHistogramOtsu(histogram);  // the first grey level of the objects
        const QelImage<QelBool> mask = QelThr<QelByte>(grey, level);
        QelLong next = 1;  // the first label; on return one past the last
        QelRegionLabel(mask, QelCon8, next);
        std::printf("threshold %d, %d regions\n", level, next - 1);
        QelWritePNG(QelMaxcon(mask), "mask.png");  // false black, true white
    } catch (const KvException& e) {
        // Every failure of the libraries, with a message that names the operation.
        std::fprintf(stderr, "first: %s\n", e.what());
        return 1;
    }
    return 0;
}
