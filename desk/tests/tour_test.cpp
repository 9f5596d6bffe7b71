// The tour project's interpreter (desk/tools/tour.cpp) in Kvdesk: its picture with the regions'
// centres is shown the way up of its image windows, and typing quit in its console ends the
// program. A process loads an interpreter once (none is unloaded), so one test follows the tour
// from its windows to its end.
#include <QImage>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "desk/book_doc.h"
#include "desk/book_view.h"
#include "desk/console_doc.h"
#include "desk/tests/desk_fixture.h"
#include "services/book/kvgraphbook.h"

namespace {

using TourTest = DeskTest;

// The console waiting for a line, or null.
CConsoleDoc* ReadingConsole(CKvdeskApp& app) {
    for (KvdeskDocument* document : app.GetConsoleTemplate()->GetDocuments())
        if (auto* console = dynamic_cast<CConsoleDoc*>(document); console && console->IsReading())
            return console;
    return nullptr;
}

// The book window whose first page has the name, or null.
CGraphBookDoc* BookWithPage(CKvdeskApp& app, const char* name) {
    for (KvdeskDocument* document : app.GetGraphBookTemplate()->GetDocuments())
        if (auto* book = dynamic_cast<CGraphBookDoc*>(document);
            book && book->GetBook() && book->GetBook()->GetFirstPage() &&
            std::string(book->GetBook()->GetFirstPage()->GetName()) == name)
            return book;
    return nullptr;
}

// The red pixels of the crosses in a square of the given half side around the point.
int RedPixels(const QImage& shot, QPoint centre, int half) {
    int count = 0;
    for (int y = centre.y() - half; y <= centre.y() + half; ++y)
        for (int x = centre.x() - half; x <= centre.x() + half; ++x) {
            const QColor c = shot.pixelColor(x, y);
            count += c.red() > 180 && c.green() < 90 && c.blue() < 90;
        }
    return count;
}

TEST_F(TourTest, ShowsTheCentresTheWayUpOfTheImageWindowsAndEndsOnQuit) {
    app->endOnQuit = true;
    app->LoadInterpreter("KvdeskTour.dll");
    ASSERT_TRUE(ServeUntil([&] { return ReadingConsole(*app) != nullptr; }));

    // The made picture, 256 x 192: a disc of grey 220 and radius 20 at (50, 50), near the top,
    // and none at (50, 141), where a page turned upside down would draw it; the ground is 30 to
    // 61.
    CGraphBookDoc* centres = BookWithPage(*app, "Centres");
    ASSERT_NE(centres, nullptr);
    CGraphBookView& view = centres->FirstView();
    view.resize(512, 384);
    view.SetZoomToWindow(true);
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The picture's box on the page, whichever way up it is drawn.
    const KvViewTransform& t = view.GetViewTransform();
    const KvPoint a = t.Apply(KvPoint(-0.5, -0.5)), b = t.Apply(KvPoint(255.5, 191.5));
    const double left = std::min(a.x, b.x), top = std::min(a.y, b.y);
    const double scale = std::abs(b.x - a.x) / 256;
    ASSERT_GT(scale, 1.5);
    ASSERT_NEAR(std::abs(b.y - a.y) / 192, scale, 1e-9);
    // Where pixel (x, y) of the picture belongs when row 0 is at the top, as in image windows.
    auto at = [&](int x, int y) {
        return QPoint(int(std::lround(left + (x + 0.5) * scale)),
                      int(std::lround(top + (y + 0.5) * scale)));
    };
    EXPECT_GT(qGray(shot.pixel(at(50, 36))), 180);  // in the disc, above its cross
    EXPECT_LT(qGray(shot.pixel(at(50, 155))), 80);  // the ground
    EXPECT_GT(RedPixels(shot, at(50, 50), 8), 10);  // the disc's cross on it
    EXPECT_EQ(RedPixels(shot, at(50, 141), 8), 0);
    // A click reads out the pixel drawn there.
    EXPECT_EQ(view.ReadoutAt(CPoint(at(50, 36).x(), at(50, 36).y())).status, "Centres[50,36]=220");
    // No grid: its black labels would sit on the dark ground.
    int black = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) black += qGray(shot.pixel(x, y)) < 20;
    EXPECT_EQ(black, 0);
    // The histogram stays a plot with its y axis up, in a window of its own.
    CGraphBookDoc* histogram = BookWithPage(*app, "Histogram");
    ASSERT_NE(histogram, nullptr);
    EXPECT_TRUE(histogram->GetBook()->YAxisUpP());

    bool typed = false;
    QTimer typist;
    QObject::connect(&typist, &QTimer::timeout, [&] {
        CConsoleDoc* console = ReadingConsole(*app);
        if (typed || console == nullptr) return;
        for (char c : std::string("quit\r")) console->KeyIn(static_cast<unsigned char>(c));
        typed = true;
    });
    typist.start(5);
    // A tour that never ends fails here instead of hanging the test program.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(120000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(typed);
    EXPECT_EQ(app->quits, 1);
}

}  // namespace
