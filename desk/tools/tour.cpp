// The tour's interpreter library (examples/tour/tour.kdp): instead of running scripts it runs the
// example pipeline (examples/app/pipeline.h) on a picture it makes, shows its steps in image
// windows and two display books (the histogram plotted with the threshold, the regions' centres
// marked on the picture), prints what it did, and then stays, reading its console, until the
// user types quit (which ends Kvdesk, as a Morvel run that is over does) or closes Kvdesk.
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "examples/app/pipeline.h"
#include "imaging/ops/drawing/display.h"
#include "imaging/ops/pointwise/maxcon.h"
#include "services/book/kvdisplay.h"
#include "services/book/kvgraphbook.h"
#include "services/book/kvgraphbookprimitives.h"
#include "services/kernel/display_link.h"
#include "services/kernel/interpreter.h"
#include "services/platform/request_sink.h"

namespace {

// The histogram plotted with the threshold marked; a plot, so its y axis points up.
std::unique_ptr<KvGraphBook> HistogramBook(const example::Pipeline& p) {
    auto book = std::make_unique<KvGraphBook>(true);
    KvGraphPage* plot = book->NewPage("Histogram", nullptr, false, true);
    std::vector<KvPoint> counts;
    for (int level = 0; level < 256; ++level) {
        counts.push_back(KvPoint(level, p.histogram.GetPixel(level, 0, 0, 0, 0)));
    }
    plot->PlotXY(counts.data(), int(counts.size()), KvGLineStyle(RGB(0, 0, 255), 1, PS_SOLID),
                 KvGMarkerStyle(KvGMarkerStyle::NoMarker));
    double top = 0;
    for (const KvPoint& c : counts) top = c.y > top ? c.y : top;
    plot->PushBack(
        KvGELine(p.threshold, 0, p.threshold, top, KvGLineStyle(RGB(255, 0, 0), 2, PS_SOLID)));
    return book;
}

// The picture with the regions' centres marked, in a book of its own whose y axis points down as
// the image windows' does, so the picture is the same way up there. No grid: its black labels
// would be lost on the dark ground, and a click reads the pixel out.
std::unique_ptr<KvGraphBook> CentresBook(const example::Pipeline& p) {
    auto book = std::make_unique<KvGraphBook>(false);
    KvGraphPage* centres = book->NewPage("Centres", QelByteImageToKvImage(p.picture), true, false);
    for (int label = p.first; label <= p.last; ++label) {
        centres->PushBack(KvGEMarker(
            p.centres.GetPixel(label, 0, 0, 0, 0), p.centres.GetPixel(label, 0, 0, 0, 1),
            KvGMarkerStyle(KvGMarkerStyle::Cross, 12, KvGLineStyle(RGB(255, 0, 0), 2, PS_SOLID))));
    }
    return book;
}

}  // namespace

extern "C" std::uint32_t KvdeskMainInterpreterLoop(KvInterpreterStartRecord* record) {
    std::ostream& out = *record->output;
    out << "Tour: the example pipeline on a picture made here" << std::endl;
    const example::Pipeline p = example::Run(example::MadePicture());
    QelDisplay("Tour: picture, smoothed", p.picture, p.smooth);
    QelDisplay("Tour: threshold and dilation, regions", QelMaxcon<QelBool>(p.mask),
               QelLabelColor(p.labels));
    detail::ShowBookDetached(HistogramBook(p), "tour histogram", "Tour: histogram", 560, 20, 1180,
                             520, false, false);
    detail::ShowBookDetached(CentresBook(p), "tour centres", "Tour: centres", 0, 230, 550, 660,
                             true, true);
    example::PrintSummary(out, p, "(made)");
    out << "Type quit to end the tour, or close Kvdesk." << std::endl;
    std::string line;
    while (std::getline(*record->input, line)) {
        if (line == "quit") break;
        out << "Tour: only quit is understood here" << std::endl;
    }
    // In Kvdesk the tour's end is the program's: the host ends on WM_QUIT (exit code 0). A
    // console host ends when this returns.
    if (record->console != nullptr)
        if (KvRequestSink* window = KvServerWindow) window->Post(WM_QUIT, 0, 0);
    return 0;
}
