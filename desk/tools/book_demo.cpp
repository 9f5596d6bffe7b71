// An interpreter library for screenshots: instead of running scripts it shows a display book
// in the host's window (a grey ramp with a few drawn elements, y axis up), hands the window to
// the user and ends.
#include <cstdint>
#include <iostream>
#include <memory>

#include "services/book/kvdisplay.h"
#include "services/book/kvgraphbook.h"
#include "services/book/kvgraphbookprimitives.h"
#include "services/kernel/interpreter.h"

extern "C" std::uint32_t KvdeskMainInterpreterLoop(KvInterpreterStartRecord* record) {
    auto* ramp = new KvImage("ramp", 320, 240, 1);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) ramp->SetPixel(x, y, 0, (x + y) * 255 / 560);
    auto* book = new KvGraphBook(true);
    KvGraphPage* page = book->NewPage("ramp", ramp, true, false);
    page->PushBack(new KvGELine(10, 10, 310, 230, KvGLineStyle(RGB(255, 0, 0), 3, PS_SOLID)));
    page->PushBack(new KvGERect(40, 150, 140, 220, KvGLineStyle(RGB(0, 200, 0), 2, PS_SOLID)));
    page->PushBack(new KvGEEllipse(180, 30, 300, 110, KvGLineStyle(RGB(0, 0, 255), 2, PS_SOLID),
                                   KvGFillStyle(RGB(255, 255, 0), KvGFillStyle::DiagCross)));
    for (int i = 0; i < 5; ++i)
        page->PushBack(
            new KvGEMarker(40 + 60 * i, 120,
                           KvGMarkerStyle(i + 1, 6, KvGLineStyle(RGB(255, 0, 255), 1, PS_SOLID))));
    book->NewPage("second");

    detail::ShowBookDetached(std::unique_ptr<KvGraphBook>(book), "demo", "Book demo", 20, 20, 700,
                             560, true, true);
    *record->output << "BookDemo: book shown" << std::endl;
    return 0;
}
