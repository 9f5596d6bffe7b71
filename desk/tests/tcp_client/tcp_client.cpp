// A display client in a process of its own, for the tests of Kvdesk's display service. It
// reaches the server named by the Kvbase.ini beside it (SERVER=LOCALHOST:<port>, RUN empty).
//
//   KvdeskTcpClient probe   connects, sends only the probe (code 0) and leaves
//   KvdeskTcpClient show    opens an image window "tcp image" (64 x 48, colour, pixel (x, y) =
//                           (4x, 5y, 200) as R, G, B) and a book window "tcp book" (100 x 100
//                           world, its y axis up, a red line (10, 10)-(90, 90), a blue
//                           rectangle (20, 60)-(80, 90)), prints both ids and leaves them
//                           detached
#include <cstdio>
#include <cstring>

#include "services/book/kvdisplay.h"
#include "services/book/kvgraphbook.h"
#include "services/book/kvgraphbookprimitives.h"
#include "services/image/kvimage.h"
#include "services/kernel/display_link.h"
#include "services/kernel/exception.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: KvdeskTcpClient probe|show\n");
        return 2;
    }
    try {
        if (std::strcmp(argv[1], "probe") == 0) {
            KvConnectIOTCPDefaultServer();
            KvReconnectIOTCPDefaultServer();  // the probe, on the link just made
            KvDisconnectIOServer();
            return 0;
        }
        if (std::strcmp(argv[1], "show") == 0) {
            auto* image = new KvImage("tcp image", 64, 48, 3, 0, 0);
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x)
                    image->SetPixel(x, y, static_cast<COLORREF>(RGB(4 * x, 5 * y, 200)));
            KvImage* images[] = {image, nullptr};
            KvDisplayImage window;
            window.Open("tcp image", "tcp image", 0, 0, 300, 250, images, true);

            auto* book = new KvGraphBook(true);
            KvGraphPage* page = book->NewPage("page");
            page->PushBack(new KvGELine(10, 10, 90, 90, KvGLineStyle(RGB(255, 0, 0), 3, 0)));
            page->PushBack(new KvGERect(20, 60, 80, 90, KvGLineStyle(RGB(0, 0, 255), 3, 0)));
            KvGraphBookDisplay display;
            display.Open("tcp book", "tcp book", 320, 0, 720, 400, book, true, true, true);
            const auto imageId = window.GetId(), bookId = display.GetId();
            std::printf("%lld %lld\n", static_cast<long long>(imageId),
                        static_cast<long long>(bookId));
            window.Detach();
            display.Detach();
            KvDisconnectIOServer();
            return imageId != 0 && bookId != 0 ? 0 : 1;
        }
    } catch (const KvException& e) {
        std::fprintf(stderr, "KvdeskTcpClient: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "KvdeskTcpClient: unknown mode %s\n", argv[1]);
    return 2;
}
