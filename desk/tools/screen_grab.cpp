// Writes a PNG of the whole screen after a wait: KvdeskScreenGrab file.png [milliseconds]
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "use: KvdeskScreenGrab file.png [milliseconds]\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const int wait = argc > 2 ? std::atoi(argv[2]) : 0;
    // Stays 1 unless the grab and save both succeed.
    int code = 1;
    // The grab waits until the event loop runs, after wait milliseconds; atoi gives 0 when the
    // text is not a number.
    QTimer::singleShot(wait, [&] {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen != nullptr && screen->grabWindow(0).save(argv[1], "PNG"))
            code = 0;
        else
            std::fprintf(stderr, "KvdeskScreenGrab: cannot grab the screen into %s\n", argv[1]);
        // Quitting here lets exec return, so main returns code.
        app.quit();
    });
    app.exec();
    return code;
}
