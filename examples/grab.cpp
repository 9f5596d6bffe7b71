// Grabs three frames from the frame-grabber plug-in and writes them as PNG files.
//
//     KvGrabExample [folder] [grabber text]      (defaults: the current folder, "VFW:test:320x240")
//
// "VFW:0" takes the first camera (/dev/video0). The plug-in needs a display window bound in the
// process, as Kvdesk binds its main frame; a minimal sink that ignores every request stands in.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/file_png.h"
#include "imaging/core/image.h"
#include "services/kernel/display_link.h"
#include "services/kernel/exception.h"
#include "services/kernel/plugin.h"
#include "services/platform/request_sink.h"

namespace {

class IgnoringSink : public KvRequestSink {
public:
    LRESULT Send(unsigned, WPARAM, LPARAM) override { return 0; }
    void Post(unsigned, WPARAM, LPARAM) override {}
};

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? std::string(argv[1]) + "/" : "";
    const char* text = argc > 2 ? argv[2] : "VFW:test:320x240";

    IgnoringSink sink;
    KvConnectIOWinServer(&sink);
    std::unique_ptr<KvFrameGrabber> grabber(KvInitFrameGrabber(text));
    if (grabber == nullptr) {
        std::fprintf(stderr, "No grabber for %s (the reason is in KvTrace.log)\n", text);
        return 1;
    }
    const int width = grabber->GetWidth();
    const int height = grabber->GetHeight();
    const int channels = grabber->GetChannels();
    std::vector<unsigned char> planes(static_cast<std::size_t>(channels) * width * height);
    try {
        for (int k = 0; k < 3; ++k) {
            if (grabber->Grab(planes.data()) == 0) {
                std::fprintf(stderr, "Frame %d not grabbed (the reason is in KvTrace.log)\n", k);
                return 1;
            }
            // Planar, top row first: the image's own sweep order on (0,0)-(W-1,H-1).
            const QelImage<QelByte> image(QelRect{0, 0, 0, 0, width - 1, height - 1, 0, 0},
                                          channels, planes.data());
            const std::string path = folder + "grab" + std::to_string(k) + ".png";
            QelWritePNG(image, path.c_str());
            std::printf("%s: %dx%d, %d channel(s)\n", path.c_str(), width, height, channels);
        }
    } catch (const KvException& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    grabber.reset();
    KvConnectIOWinServer(nullptr);
    return 0;
}
