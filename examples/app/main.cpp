// A short inspection pipeline on one picture (pipeline.h): Gaussian smoothing, a threshold
// chosen from the histogram, a dilation, then the regions labelled and measured.
//
//     kavrion-app [picture.png|picture.jpg] [--out folder] [--show]
//
// Without a picture it makes one (bright discs on a shaded ground). A colour picture is made
// grey, a PNG's alpha channel left out. It writes smooth.png, mask.png and labels.png into the
// folder (default: the current one) and prints a summary; --show also sends the pictures to a
// display server (a running Kvdesk, or the one the [TCP_DISPLAY_SERVER] settings of Kvbase.ini
// start).
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "imaging/qelk.h"
#include "matrix/kvmatrix.h"
#include "pipeline.h"
#include "services/kvbase.h"

namespace {

void Write(const QelImage<QelByte>& image, const std::string& folder, const char* name) {
    const std::string path = folder + name;
    QelWritePNG(image, path.c_str());
    std::printf("wrote %s\n", path.c_str());
}

// The picture in one grey channel. A PNG with transparency brings an alpha channel after the
// grey or the colours (two or four channels); alpha says how opaque a pixel is, not how bright,
// so it is left out.
QelImage<QelByte> Grey(QelImage<QelByte> picture, const char* name) {
    const int channels = picture.GetCSz();
    if (channels == 2 || channels == 4) picture = picture.Channels(0, channels - 2);
    if (picture.GetCSz() == 3) return QelColorToBW(picture);
    if (picture.GetCSz() != 1)
        throw KvException("%s has %d channels; grey or colour pictures have 1 to 4", name,
                          channels);
    return picture;
}

}  // namespace

int main(int argc, char** argv) {
    const char* input = nullptr;
    std::string folder;
    bool show = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--show") == 0) {
            show = true;
        } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            folder = std::string(argv[++i]) + "/";
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr, "usage: kavrion-app [picture] [--out folder] [--show]\n");
            return 2;
        } else {
            input = argv[i];
        }
    }
    try {
        const QelImage<QelByte> picture =
            input != nullptr ? Grey(QelReadImage(input), input) : example::MadePicture();
        const example::Pipeline p = example::Run(picture);
        example::PrintSummary(std::cout, p, input != nullptr ? input : "(made)");
        std::cout.flush();

        const QelImage<QelByte> mask = QelMaxcon<QelBool>(p.mask);
        const QelImage<QelByte> labels = QelLabelColor(p.labels);
        Write(p.smooth, folder, "smooth.png");
        Write(mask, folder, "mask.png");
        Write(labels, folder, "labels.png");
        if (show) {
            KvConnectIOTCPDefaultServer();
            QelDisplay("kavrion-app", p.picture, p.smooth, mask, labels);
        }
    } catch (const KvException& e) {
        std::fprintf(stderr, "kavrion-app: %s\n", e.what());
        return 1;
    }
    return 0;
}
