// Kvdesk: the development environment.
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "desk/boxes.h"
#include "desk/kvdesk.h"
#include "services/kernel/display_link.h"
#include "services/kernel/paths.h"

namespace {

bool HasDisplay() {
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Asked for help, the program answers on the terminal and starts nothing (the argument is
    // not a file to open).
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(
                "Usage: Kvdesk [project.kdp | interpreter.dll | file to open] [/PORT=port]\n");
            return 0;
        }
    }
    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "Kvdesk: no display (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM); run it "
                     "under xvfb-run -a, or with QT_QPA_PLATFORM=offscreen\n");
        return 1;
    }
    KvSetCommandLine(argc, argv);
    QApplication qt(argc, argv);
    KvdeskInstallBoxHandler();
    int code = 1;
    {
        auto* app = new CKvdeskApp;  // never destroyed: interpreter threads may still run
        if (app->InitInstance()) code = qt.exec();
        // The display server goes before its frame.
        KvConnectIOWinServer(nullptr);
    }
    // Interpreter threads may still be running: end without static destructors.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    _exit(code);
}
