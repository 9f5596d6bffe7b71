// The tour project's interpreter (desk/tools/tour.cpp) in Kvdesk: typing quit in its console
// ends the program.
#include <QTimer>

#include "desk/console_doc.h"
#include "desk/tests/desk_fixture.h"

namespace {

using TourTest = DeskTest;

// The console waiting for a line, or null.
CConsoleDoc* ReadingConsole(CKvdeskApp& app) {
    for (KvdeskDocument* document : app.GetConsoleTemplate()->GetDocuments())
        if (auto* console = dynamic_cast<CConsoleDoc*>(document); console && console->IsReading())
            return console;
    return nullptr;
}

TEST_F(TourTest, QuitTypedInTheConsoleEndsKvdeskWithCodeZero) {
    app->endOnQuit = true;
    app->LoadInterpreter("KvdeskTour.dll");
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
